// Every operation of every automation interface that the module implements, reached by name
// through late-bound dispatch, as a script engine reaches it. The table comes from the
// interface descriptions, so an operation added to an interface is tested here at once.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KyvAppRoot.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorCallOnExit.h"
#include "QorDispatchCall.h"
#include "QorIAFileSystemImpl.h"
#include "QorIAFiles.h"
#include "QorIAFolders.h"
#include "QorIARootApp.h"
#include "QorIASettingControllers.h"
#include "QorIASystemConfiguration.h"
#include "QorIASystemConfigurationImpl.h"
#include "QorIATextStream.h"
#include "QorInterfaceDescription.h"
#include "QorRecordingObserver.h"
#include "QorTestFiles.h"
#include "QorTieRuntime.h"
#include "QorUnicodeString.h"

namespace {

// The module's automation interfaces, and whether their ties report calls to the hooks.
struct Implemented {
  const char* interfaceName;
  // Selects the check made after the call: true demands exactly one recorded call with the
  // operation's method number, false demands no recorded call and a result of S_OK or E_FAIL.
  bool hooked;
};
// Each name here needs a matching Keep in SetUp, because the test body fetches its object with
// objects.at, which throws for a name that is not in the map.
constexpr Implemented kImplemented[] = {
    {"QorIAFileSystem", true},
    {"QorIAFileComponent", true},
    {"QorIAFile", true},
    {"QorIAFolder", true},
    {"QorIAFiles", true},
    {"QorIAFolders", true},
    {"QorIATextStream", true},
    {"QorIASystemConfiguration", false},
    {"QorIASettingControllers", true},
    {"QorIARootApp", true},
};

struct Operation {
  std::string interfaceName;
  bool hooked;
  // Borrowed from the operations array of the interface description, so that array has to outlive
  // the test parameters that copy this pointer.
  const QorOperationDescription* op;
};

std::vector<Operation> AllOperations() {
  std::vector<Operation> operations;
  for (const Implemented& i : kImplemented) {
    // A name without a description is reported and skipped, so the other interfaces still
    // contribute their operations.
    const QorInterfaceDescription* description = QorFindInterfaceDescription(i.interfaceName);
    if (!description) {
      ADD_FAILURE() << "no description of " << i.interfaceName;
      continue;
    }
    for (int k = 0; k < description->operationCount; ++k)
      operations.push_back({i.interfaceName, i.hooked, &description->operations[k]});
  }
  return operations;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Operation; a failing parameter then prints as interface and operation name instead of raw bytes.
void PrintTo(const Operation& o, std::ostream* os) { *os << o.interfaceName << "." << o.op->name; }

// A tree with a file and a folder, and one object of each interface on it.
class DispatchTable : public ::testing::TestWithParam<Operation> {
 protected:
  // The objects stay in local holders until the last assertion has passed. A failed ASSERT returns
  // early and the holders release what was obtained so far; TearDown still runs and finds an empty
  // map.
  void SetUp() override {
    QorMakeTestDirectory(temp.Child("sub"));
    QorWriteTestFile(file, "first line\nsecond line\n");
    QorAutoRelease<QorIAFileSystem> fs;
    ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK);
    QorAutoRelease<QorIAFolder> folder;
    ASSERT_EQ(fs->GetFolder(Text(temp.Path()), folder.out()), S_OK);
    QorAutoRelease<QorIAFile> f;
    ASSERT_EQ(fs->GetFile(Text(file), f.out()), S_OK);
    QorAutoRelease<QorIAFiles> files;
    ASSERT_EQ(folder->get_Files(files.out()), S_OK);
    QorAutoRelease<QorIAFolders> folders;
    ASSERT_EQ(folder->get_SubFolders(folders.out()), S_OK);
    QorAutoRelease<QorIATextStream> stream;
    ASSERT_EQ(f->OpenAsTextStream(Text("ForReading"), stream.out()), S_OK);
    QorAutoRelease<QorIASystemConfigurationImpl> configurationImpl(
        new QorIASystemConfigurationImpl());
    QorAutoRelease<QorIASystemConfiguration> configuration;
    ASSERT_EQ(
        configurationImpl->QueryInterface(IID_QorIASystemConfiguration, configuration.out_void()),
        S_OK);
    root.reset(new KyvAppRoot());
    // The global gets a borrowed pointer; the member root stays the owner.
    _KyvAppRoot = root.get();
    QorAutoRelease<QorIARootApp> rootApp;
    ASSERT_EQ(root->QueryInterface(IID_QorIARootApp, rootApp.out_void()), S_OK);
    QorAutoRelease<QorIASettingControllers> controllers;
    ASSERT_EQ(rootApp->get_SettingControllers(controllers.out()), S_OK);

    // This has to come before folder is detached below, since it asks the folder for another
    // interface. The map then holds the folder under two names, with one reference to release for
    // each.
    Keep("QorIAFileComponent", folder.As<QorBaseUnknown>(IID_QorIAFileComponent).detach());
    Keep("QorIAFileSystem", fs.detach());
    Keep("QorIAFolder", folder.detach());
    Keep("QorIAFile", f.detach());
    Keep("QorIAFiles", files.detach());
    Keep("QorIAFolders", folders.detach());
    Keep("QorIATextStream", stream.detach());
    Keep("QorIASystemConfiguration", configuration.detach());
    Keep("QorIARootApp", rootApp.detach());
    Keep("QorIASettingControllers", controllers.detach());
  }

  // By now the locals of the test body, the outcome with its result among them, are destroyed. The
  // kept objects go first, then whatever the exit functions drop, then the root; counting earlier
  // would include ties that are still held for good reason. A reference leaked by the dispatched
  // operation shows up as a count above zero.
  void TearDown() override {
    for (auto& [name, object] : objects) object->Release();
    objects.clear();
    QorRunExitFunctions();
    root.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  // Takes over the caller's reference. The ASSERT leaves only this function, so after a null
  // object SetUp goes on with the next one. Use each name once: a second Keep would replace the
  // pointer without releasing it.
  void Keep(const char* interfaceName, QorBaseUnknown* object) {
    ASSERT_NE(object, nullptr) << interfaceName;
    objects[interfaceName] = object;
  }

  // An automation string that lives until the test ends.
  const BSTR& Text(const std::string& utf8) {
    texts.emplace_back(utf8.c_str());
    bstrs.push_back(texts.back().ConvertToBSTR());
    return bstrs.back();
  }
  // Runs after TearDown, so the strings outlive the objects they were passed to.
  ~DispatchTable() override {
    for (BSTR text : bstrs) QorFreeString(text);
  }

  QorTempDirectory temp;
  // Initialised from temp, so it must stay declared after it.
  std::string file = temp.Child("f.txt");
  QorAutoRelease<KyvAppRoot> root;
  std::map<std::string, QorBaseUnknown*> objects;
  std::deque<QorUnicodeString> texts;
  std::deque<BSTR> bstrs;  // a deque: references to its elements stay valid
};

TEST_P(DispatchTable, EveryOperationIsReachedByName) {
  const Operation& o = GetParam();
  QorBaseUnknown* object = objects.at(o.interfaceName);
  // Plausible arguments of each type; what the operation makes of them is not the point.
  QorTestArguments arguments;
  // Inputs are added in declaration order and outputs are left out, because an output comes back
  // in outcome.result. An operation with two strings and a boolean as inputs gets file, file and
  // false.
  for (int p = 0; p < o.op->parameterCount; ++p) {
    const QorParameterDescription& parameter = o.op->parameters[p];
    if (parameter.output) continue;
    switch (parameter.type) {
      case QorParameterType::Boolean:
        arguments.Bool(false);
        break;
      case QorParameterType::Integer:
        arguments.Int(1);
        break;
      case QorParameterType::Integer64:
        arguments.Long(1);
        break;
      case QorParameterType::Double:
        arguments.Double(1.0);
        break;
      case QorParameterType::String:
        arguments.Text(file);
        break;
      case QorParameterType::Object:
        arguments.Object(objects.at("QorIAFolder"));
        break;
    }
  }
  WORD flags = o.op->kind == QorOperationKind::Method    ? DISPATCH_METHOD
               : o.op->kind == QorOperationKind::PropGet ? DISPATCH_PROPERTYGET
                                                         : DISPATCH_PROPERTYPUT;
  // Created after SetUp has made its own calls, so the list can be compared with the single call
  // below.
  QorRecordingObserver observer;
  QorTestOutcome outcome;
  QorTestInvoke(object, o.op->memberName, flags, arguments, outcome);
  // These codes mean that the call broke down in dispatch: name, member kind, argument count or
  // argument type. For a hooked interface other failures are accepted, since the operation may
  // well refuse such arguments.
  for (HRESULT dispatchError : {DISP_E_UNKNOWNNAME, DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT,
                                DISP_E_TYPEMISMATCH, DISP_E_PARAMNOTFOUND, DISP_E_NONAMEDARGS})
    EXPECT_NE(outcome.rc, dispatchError);
  if (o.hooked) {
    // Comparing whole vectors catches a missing call, a wrong method number and an additional
    // reported call alike.
    EXPECT_EQ(observer.Methods(), std::vector<int>{o.op->methodNumber});
    // The expectation above does not stop the test, so the list may be empty here and must not be
    // indexed.
    if (!observer.calls.empty()) {
      EXPECT_EQ(observer.calls[0].tie, object);
    }
  } else {
    // The dispatch layer never answers E_FAIL or S_OK itself: either code is the operation's.
    EXPECT_TRUE(observer.calls.empty());
    EXPECT_TRUE(outcome.rc == S_OK || outcome.rc == E_FAIL) << std::hex << outcome.rc;
  }
  // A successful output arrives in its automation form.
  if (QorSucceeded(outcome.rc) && o.op->parameterCount > o.op->inputCount) {
    // The output is taken to be the last parameter: with three parameters and two inputs, index 2
    // is examined.
    switch (o.op->parameters[o.op->parameterCount - 1].type) {
      case QorParameterType::Boolean:
        EXPECT_EQ(outcome.result.vt, VT_BOOL);
        break;
      case QorParameterType::Integer:
        EXPECT_EQ(outcome.result.vt, VT_I4);
        break;
      case QorParameterType::Integer64:
        EXPECT_EQ(outcome.result.vt, VT_I8);
        break;
      case QorParameterType::Double:
        EXPECT_EQ(outcome.result.vt, VT_R8);
        break;
      case QorParameterType::String:
        EXPECT_EQ(outcome.result.vt, VT_BSTR);
        break;
      case QorParameterType::Object:
        EXPECT_TRUE(outcome.result.vt == VT_DISPATCH || outcome.result.vt == VT_UNKNOWN);
        break;
    }
  }
}

// The reference and help() show these names: each says what the argument is.
TEST(DispatchTableNames, EveryParameterIsNamedOnceInItsOperation) {
  for (const Operation& o : AllOperations()) {
    std::set<std::string> seen;
    for (int p = 0; p < o.op->parameterCount; ++p) {
      // A null name becomes an empty string, which fails the check below with a message instead of
      // crashing; the empty test also comes first there, before name[0] is read.
      std::string name = o.op->parameters[p].name ? o.op->parameters[p].name : "";
      EXPECT_TRUE(!name.empty() && std::islower(static_cast<unsigned char>(name[0])) &&
                  name.find_first_of("0123456789") == std::string::npos)
          << o.interfaceName << "." << o.op->name << " parameter " << p << ": '" << name << "'";
      // The set is new for each operation, so two operations may share a parameter name but one
      // operation may not repeat it.
      EXPECT_TRUE(seen.insert(name).second) << o.interfaceName << "." << o.op->name << ": " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, DispatchTable, ::testing::ValuesIn(AllOperations()),
                         [](const auto& info) {
                           // GoogleTest wants unique names of letters, digits and underscores,
                           // hence no dot as in PrintTo. The interface prefix keeps apart
                           // operations that several interfaces have in common.
                           return info.param.interfaceName + "_" + info.param.op->name;
                         });

}  // namespace
