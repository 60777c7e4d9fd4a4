// The root's string operations on paths, which touch no disk: each case against Python's
// pathlib and posixpath on the same text, with every place where we answer otherwise on
// purpose written down beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorIAFileSystemImpl.h"
#include "QorPython.h"
#include "QorTestFiles.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

// What the four operations give for a path, in the order FileName, BaseName, ExtensionName,
// ParentFolderName, and where Python answers otherwise (field index and Python's answer).
struct PieceCase {
  const char* path;
  const char* pieces[4];
  std::vector<std::pair<int, const char*>> pythonDiffers = {};
};

constexpr int kName = 0, kBase = 1, kExtension = 2, kParent = 3;

// Python's answers: pathlib's name, stem and suffix (without its dot), and the parent as
// pathlib gives it.
constexpr const char* kPythonPieces = R"py(
import os, sys, pathlib
out = []
for path in sys.argv[1:]:
    p = pathlib.PurePosixPath(path)
    out.append("\x1f".join([p.name, p.stem, p.suffix[1:], str(p.parent)]))
sys.stdout.buffer.write("\n".join(out).encode("utf-8", "surrogateescape"))
)py";

const std::vector<PieceCase> kPieceCases = {
    {"a/b.txt", {"b.txt", "b", "txt", "a"}},
    {"/usr/lib/x.so.6", {"x.so.6", "x.so", "6", "/usr/lib"}},
    {"archive.tar.gz", {"archive.tar.gz", "archive.tar", "gz", ""}, {{kParent, "."}}},
    {"a/b/", {"b", "b", "", "a"}},
    {"a//b///", {"b", "b", "", "a"}},
    {"/a", {"a", "a", "", "/"}},
    {"/a.d/c", {"c", "c", "", "/a.d"}},
    // A name that begins with its only dot has no extension, as pathlib says.
    {".bashrc", {".bashrc", ".bashrc", "", ""}, {{kParent, "."}}},
    {"home/.config.d", {".config.d", ".config", "d", "home"}},
    // Nor has a name that ends with its last dot.
    {"a.", {"a.", "a.", "", ""}, {{kParent, "."}}},
    {"..", {"..", "..", "", ""}, {{kParent, "."}}},
    {"a/..", {"..", "..", "", "a"}},
    {"a..b", {"a..b", "a.", "b", ""}, {{kParent, "."}}},
    {"g r\xc3\xbc\xc3\x9f"
     "e.t\xc3\xa4xt",
     {"g r\xc3\xbc\xc3\x9f"
      "e.t\xc3\xa4xt",
      "g r\xc3\xbc\xc3\x9f"
      "e",
      "t\xc3\xa4xt", ""},
     {{kParent, "."}}},
    // The top of the tree has no parent, so that a walk up the parents ends with "".
    {"/", {"", "", "", ""}, {{kParent, "/"}}},
    {"", {"", "", "", ""}, {{kParent, "."}}},
    // "." is a name like any other: pathlib drops it.
    {".", {".", ".", "", ""}, {{kName, ""}, {kBase, ""}, {kParent, "."}}},
    {"a/.", {".", ".", "", "a"}, {{kName, "a"}, {kBase, "a"}, {kParent, "."}}},
    {"a/./b", {"b", "b", "", "a/."}, {{kParent, "a"}}},
    // Doubled separators separate once, also at the start (pathlib keeps "//").
    {"//a", {"a", "a", "", "/"}, {{kParent, "//"}}},
};

class QorPathText : public ::testing::Test {
 protected:
  QorPathText() { EXPECT_EQ(QorIAFileSystemImpl::CreateFileSystem(root.out()), S_OK); }
  ~QorPathText() override {
    root.reset();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }
  QorIAFileSystemImpl* Root() { return dynamic_cast<QorIAFileSystemImpl*>(root->GetImpl(0)); }

  // One operation's answer, or the failure's code in words.
  std::string Piece(int which, const std::string& path) {
    BSTR out = nullptr;
    const QorTestBSTR text(path);
    HRESULT rc = which == kName        ? root->GetFileName(text.get(), out)
                 : which == kBase      ? root->GetBaseName(text.get(), out)
                 : which == kExtension ? root->GetExtensionName(text.get(), out)
                                       : root->GetParentFolderName(text.get(), out);
    EXPECT_EQ(rc, S_OK) << path;
    return QorTakeString(out);
  }

  QorAutoRelease<QorIAFileSystem> root;
};

TEST_F(QorPathText, PiecesAnswerAsPathlibSaveWhereListed) {
  std::vector<std::string> paths;
  for (const PieceCase& c : kPieceCases) paths.push_back(c.path);
  const std::vector<std::string> lines = QorSplitText(QorRunPython(kPythonPieces, paths), '\n');
  ASSERT_EQ(lines.size(), kPieceCases.size());
  for (std::size_t i = 0; i < kPieceCases.size(); ++i) {
    const PieceCase& c = kPieceCases[i];
    const std::vector<std::string> python = QorSplitText(lines[i], '\x1f');
    ASSERT_EQ(python.size(), 4u) << c.path;
    for (int which = 0; which < 4; ++which) {
      SCOPED_TRACE(std::string("\"") + c.path + "\", piece " + std::to_string(which));
      EXPECT_EQ(Piece(which, c.path), c.pieces[which]);
      std::string expected = c.pieces[which];
      for (const auto& [field, answer] : c.pythonDiffers)
        if (field == which) expected = answer;
      EXPECT_EQ(python[which], expected) << "Python's answer";
    }
  }
}

// BuildPath against posixpath.join, which drops the first part before an absolute second.
TEST_F(QorPathText, BuildPathAddsOneSeparatorWhereNeitherPartHasOne) {
  struct BuildCase {
    const char* path;
    const char* name;
    const char* joined;
    const char* python;  // null: as ours
  };
  const std::vector<BuildCase> cases = {
      {"a", "b", "a/b", nullptr},        {"a/", "b", "a/b", nullptr},
      {"/", "etc", "/etc", nullptr},     {"", "b", "b", nullptr},
      {"a", "", "a/", nullptr},          {"a\\b", "c.txt", "a\\b/c.txt", nullptr},
      {"a//", "b/c", "a//b/c", nullptr}, {"a", "/b", "a/b", "/b"},
      {"a/", "/b", "a//b", "/b"},
  };
  std::vector<std::string> arguments;
  for (const BuildCase& c : cases) {
    arguments.push_back(c.path);
    arguments.push_back(c.name);
  }
  const std::vector<std::string> python = QorSplitText(
      QorRunPython("import sys, posixpath\n"
                   "a = sys.argv[1:]\n"
                   "print('\\n'.join(posixpath.join(a[i], a[i + 1]) for i in range(0, len(a), 2)))",
                   arguments),
      '\n');
  ASSERT_EQ(python.size(), cases.size() + 1);  // print's line end
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BuildCase& c = cases[i];
    BSTR out = nullptr;
    ASSERT_EQ(root->BuildPath(QorTestBSTR(c.path).get(), QorTestBSTR(c.name).get(), out), S_OK);
    EXPECT_EQ(QorTakeString(out), c.joined) << c.path << " + " << c.name;
    EXPECT_EQ(python[i], c.python ? c.python : c.joined) << c.path << " + " << c.name;
  }
}

TEST_F(QorPathText, AbsolutePathNameIsTheTreesSpellingOfAPathThatNeedNotExist) {
  char current[PATH_MAX];
  ASSERT_NE(::getcwd(current, sizeof current), nullptr);
  const std::string cwd = current;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/no/such/./place//", "/no/such/place"},
      {"relative/name", (cwd == "/" ? "" : cwd) + "/relative/name"},
      {"", cwd},
      {"/", "/"},
  };
  for (const auto& [path, absolute] : cases) {
    BSTR out = nullptr;
    ASSERT_EQ(root->GetAbsolutePathName(QorTestBSTR(path).get(), out), S_OK) << path;
    EXPECT_EQ(QorTakeString(out), absolute) << path;
  }
  // The tree files a folder's object under the same spelling.
  QorTempDirectory temp;
  QorAutoRelease<QorIAFolder> folder;
  ASSERT_EQ(root->GetFolder(QorTestBSTR(temp.Path() + "/./").get(), folder.out()), S_OK);
  BSTR path = nullptr, absolute = nullptr;
  ASSERT_EQ(folder->get_Path(path), S_OK);
  ASSERT_EQ(root->GetAbsolutePathName(QorTestBSTR(temp.Path() + "/./").get(), absolute), S_OK);
  EXPECT_EQ(QorTakeString(absolute), QorTakeString(path));
}

TEST_F(QorPathText, TempNamesAreFreshNamesWithoutASeparator) {
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) {
    BSTR out = nullptr;
    ASSERT_EQ(root->GetTempName(out), S_OK);
    const std::string name = QorTakeString(out);
    EXPECT_TRUE(std::regex_match(name, std::regex("tmp[0-9a-f]{16}\\.tmp"))) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 100u);
}

}  // namespace
