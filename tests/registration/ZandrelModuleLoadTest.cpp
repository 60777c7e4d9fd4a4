// The module as the application loads it: its marker, its exported factories and the
// dictionary entries that loading makes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QorFillDictionary.h"
#include "QorMetaClass.h"

namespace {

const char* const kFactories[] = {
    "CreateTIEQorIAFileComponentQorIAFileComponentImpl",
    "CreateTIEQorIAFileQorIAFileImpl",
    "CreateTIEQorIAFileSystemQorIAFileSystemImpl",
    "CreateTIEQorIAFilesQorIAFilesImpl",
    "CreateTIEQorIAFolderQorIAFolderImpl",
    "CreateTIEQorIAFoldersQorIAFoldersImpl",
    "CreateTIEQorIASettingControllersQorIASettingControllersImpl",
    "CreateTIEQorIASystemConfigurationQorIASystemConfigurationImpl",
    "CreateTIEQorIATextStreamQorIATextStreamImpl",
    "CreateTIEQorIARootAppKyvAppRootImpl",
    "CreateTIEQorIGenTracKyvAppRootImpl",
};

// The registration table as loading leaves it, in order: each row's class, interface and
// late type (for a data extension).
const std::vector<std::string> kRows = {
    "QorIAFileComponentImpl QorIAFileComponent",
    "QorIAFileImpl QorIAFile",
    "QorIAFileSystemImpl QorIAFileSystem",
    "QorIAFilesImpl QorIAFiles",
    "QorIAFolderImpl QorIAFolder",
    "QorIAFoldersImpl QorIAFolders",
    "QorIASettingControllersImpl QorIASettingControllers QorApplicationFrame",
    "QorIASystemConfigurationImpl QorIASystemConfiguration",
    "QorIATextStreamImpl QorIATextStream",
    "KyvAppRootImpl QorIARootApp KyvAppRoot",
    "QorIASettingControllersImpl QorIASettingControllers KyvAppRoot",
    "KyvAppRootImpl QorIGenTrac KyvAppRoot",
};

// The mangled name of the static `Class::MetaObject()`.
std::string MetaObjectSymbol(const std::string& className) {
  return "_ZN" + std::to_string(className.size()) + className + "10MetaObjectEv";
}

TEST(ModuleLoad, MarkerFactoriesAndTwelveEntries) {
  EXPECT_EQ(QorDictionaryCountForModule("Zandrel"), 0);
  void* module = dlopen(ZANDREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto marker = reinterpret_cast<int (*)()>(dlsym(module, "MERVANE_ZOLT2_INTERNAL_Zandrel"));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker(), 1);
  for (const char* factory : kFactories) {
    EXPECT_NE(dlsym(module, factory), nullptr) << factory;
    // Each tie class's meta-class accessor is exported with its factory.
    const std::string tie = std::string(factory).substr(std::strlen("Create"));
    EXPECT_NE(dlsym(module, MetaObjectSymbol(tie).c_str()), nullptr) << tie;
  }
  // The three exported classes carry their members; the other classes stay hidden.
  for (const char* exported :
       {"QorIAFileSystemImpl", "QorIASystemConfigurationImpl", "QorIASettingControllersImpl"})
    EXPECT_NE(dlsym(module, MetaObjectSymbol(exported).c_str()), nullptr) << exported;
  for (const char* hidden : {"QorIAFileImpl", "QorIAFolderImpl", "KyvAppRootImpl"})
    EXPECT_EQ(dlsym(module, MetaObjectSymbol(hidden).c_str()), nullptr) << hidden;
  EXPECT_EQ(QorDictionaryCountForModule("Zandrel"), 12);
  std::vector<std::string> rows;
  for (int i = 0; i < QorDictionarySize(); ++i) {
    const QorDictionaryEntry* entry = QorDictionaryEntryAt(i);
    if (std::strcmp(entry->implementation->GetModuleName(), "Zandrel") != 0) continue;
    std::string row = std::string(entry->implementation->GetClassName()) + " " +
                      entry->interfaceMeta->GetClassName();
    if (entry->lateType) row.append(" ").append(entry->lateType);
    rows.push_back(row);
  }
  EXPECT_EQ(rows, kRows);
  // The module stays loaded: its exit routines run at process end.
}

}  // namespace
