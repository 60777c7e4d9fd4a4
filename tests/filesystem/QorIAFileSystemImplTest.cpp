/*
 * Drives a file system root object through its interface against a real temporary directory, and
 * checks return codes, out parameters and the disk together. The base fixture creates the root and
 * writes a small tree; the parameterized suites derive from it and run one table row per test on a
 * fresh tree. Outputs are often preset to values no call would produce, so a call that leaves them
 * alone can be told from one that wrote them. The later tests turn to state that outlives a single
 * root: the live root pointer, the top folder shared between roots, and the exit routine. Teardown
 * has to release the root before it counts the remaining ties.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KyvAppRoot.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorCallOnExit.h"
#include "QorErrorDescription.h"
#include "QorFolderTreeFixture.h"
#include "QorIAApplication.h"
#include "QorIAFileSystemImpl.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorScriptEnvironment.h"
#include "QorSystem.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestWatchdog.h"
#include "QorTieRuntime.h"

// The root's class state, as a derived class sees it (the class is never made as one).
struct QorIAFileSystemImplState : QorIAFileSystemImpl {
  using QorIAFileSystemImpl::_Cleanup;
  using QorIAFileSystemImpl::_fileSystemImpl;
  using QorIAFileSystemImpl::_globalRootFolderImpl;
};

// Base of the suites in this file. googletest builds a new instance per test, so a test may change
// or delete parts of the tree without disturbing the next one.
class QorIAFileSystemImplTest : public ::testing::Test {
 protected:
  QorIAFileSystemImplTest() {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // cannot stand in a constructor. After a failure here the test body still runs.
    EXPECT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK);
    // A tree of known content.
    QorWriteTestFile(temp.Child("a.txt"), "alpha");
    QorWriteTestFile(temp.Child("b.txt"), "beta");
    // The directory has to exist before inner.txt can be written into it.
    QorMakeTestDirectory(temp.Child("dir"));
    QorWriteTestFile(temp.Child("dir/inner.txt"), "inner");
  }
  ~QorIAFileSystemImplTest() override {
    // Members are destroyed only after this body has run, so without the reset the fixture would
    // still hold the root when the ties are counted.
    fs.reset();
    // Clears the separator that QorConcatenateTest sets. Done here, it also covers a test body
    // that ended early on a failed ASSERT.
    QorSetSlashForTest(nullptr);
    // Locals of the test body are gone by now, so a nonzero count means that a reference taken
    // during the test was not given back.
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  // Goes through the derived struct, whose using-declarations make these names reachable from
  // here. No instance is needed, since this function and both pointers below are static.
  static int Cleanup() { return QorIAFileSystemImplState::_Cleanup(0); }
  // Returns a borrowed pointer: no reference is taken, so a caller may compare it or read its
  // count but must not release it.
  static QorIAFolderImpl* GlobalRoot() { return QorIAFileSystemImplState::_globalRootFolderImpl; }
  static QorIAFileSystemImpl* LiveRoot() { return QorIAFileSystemImplState::_fileSystemImpl; }

  std::string C(const char* relative) const { return temp.Child(relative); }
  // Returns the preset 7 if the call wrote nothing, which then matches neither VARIANT_TRUE nor
  // VARIANT_FALSE in the caller's check.
  VARIANT_BOOL FileExists(const std::string& path) {
    VARIANT_BOOL exists = 7;
    EXPECT_EQ(fs->FileExists(QorTestBSTR(path).get(), exists), S_OK) << path;
    return exists;
  }

  // Declared before fs, so it is constructed first and destroyed last: the directory is there for
  // as long as the root may use it.
  QorTempDirectory temp;
  QorAutoRelease<QorIAFileSystem> fs;
};

namespace {

struct ExistenceCase {
  // Doubles as the test name suffix through the lambda at the instantiation, so it must be unique
  // in the table and made of letters, digits or underscores.
  const char* label;
  const char* relativePath;  // null: the empty string
  // The expected answers of FileExists and FolderExists for the same path. At most one of them is
  // VARIANT_TRUE in a row.
  VARIANT_BOOL file;
  VARIANT_BOOL folder;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. A failing row is then reported by its label instead of its raw bytes.
void PrintTo(const ExistenceCase& c, std::ostream* os) { *os << c.label; }

class QorExistenceTest : public QorIAFileSystemImplTest,
                         public ::testing::WithParamInterface<ExistenceCase> {};

// Puts one path to both existence tests. A "no" is an answer and not an error: for "a.txt/b",
// where a file stands in the place of a folder, both calls return S_OK with VARIANT_FALSE.
TEST_P(QorExistenceTest, AnswersOnlyAClearYes) {
  // A null entry selects the empty string itself, not a path below the temporary directory.
  const std::string path = GetParam().relativePath ? C(GetParam().relativePath) : "";
  VARIANT_BOOL exists = 7;
  EXPECT_EQ(fs->FileExists(QorTestBSTR(path).get(), exists), S_OK);
  EXPECT_EQ(exists, GetParam().file);
  // Preset again, or the answer of the first call could pass for that of the second.
  exists = 7;
  EXPECT_EQ(fs->FolderExists(QorTestBSTR(path).get(), exists), S_OK);
  EXPECT_EQ(exists, GetParam().folder);
}

// The label completes the test name, as in Paths/QorExistenceTest.AnswersOnlyAClearYes/File, which
// can be used to filter for a single row.
INSTANTIATE_TEST_SUITE_P(
    Paths, QorExistenceTest,
    ::testing::Values(ExistenceCase{"File", "a.txt", VARIANT_TRUE, VARIANT_FALSE},
                      ExistenceCase{"Folder", "dir", VARIANT_FALSE, VARIANT_TRUE},
                      ExistenceCase{"Missing", "missing", VARIANT_FALSE, VARIANT_FALSE},
                      ExistenceCase{"ThroughAFile", "a.txt/b", VARIANT_FALSE, VARIANT_FALSE},
                      ExistenceCase{"Empty", nullptr, VARIANT_FALSE, VARIANT_FALSE}),
    [](const auto& info) { return std::string(info.param.label); });

// Compares raw pointers to show that a path leads to one object, whichever call it is reached by.
// The objects compared are held at the same time, so equal addresses cannot come from reused
// memory.
TEST_F(QorIAFileSystemImplTest, HandsOutOneObjectPerPath) {
  QorAutoRelease<QorIAFolder> first;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(temp.Path()).get(), first.out()), S_OK);
  QorAutoRelease<QorIAFolder> second;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(temp.Path()).get(), second.out()), S_OK);
  EXPECT_EQ(first.get(), second.get());

  QorAutoRelease<QorIAFile> file;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(C("dir/inner.txt")).get(), file.out()), S_OK);
  QorAutoRelease<QorIAFolder> parent;
  ASSERT_EQ(file->get_ParentFolder(parent.out()), S_OK);
  QorAutoRelease<QorIAFolder> dir;
  ASSERT_EQ(fs->CreateFolder(QorTestBSTR(C("dir")).get(), dir.out()), S_OK);  // exists: handed out
  // One pointer was reached upwards from the file and the other from the path, so this ties
  // get_ParentFolder to the same set of objects that the root hands out.
  EXPECT_EQ(parent.get(), dir.get());

  // The wrong kind, or nothing at the path: E_FAIL and a null output.
  QorIAFolder* folderOut = reinterpret_cast<QorIAFolder*>(0x1);
  // The preset address 1 is never dereferenced. It proves that a failing call writes null instead
  // of leaving the caller's pointer as it was.
  EXPECT_EQ(fs->GetFolder(QorTestBSTR(C("a.txt")).get(), folderOut), E_FAIL);
  EXPECT_EQ(folderOut, nullptr);
  QorIAFile* fileOut = reinterpret_cast<QorIAFile*>(0x1);
  EXPECT_EQ(fs->GetFile(QorTestBSTR(C("dir")).get(), fileOut), E_FAIL);
  EXPECT_EQ(fileOut, nullptr);
  fileOut = reinterpret_cast<QorIAFile*>(0x1);
  EXPECT_EQ(fs->GetFile(QorTestBSTR(C("missing")).get(), fileOut), E_FAIL);
  EXPECT_EQ(fileOut, nullptr);
}

// Spellings of one directory, with the current directory in the test's tree (a.txt, b.txt,
// dir/inner.txt, and here x/y, d/sub, d/x and a link l to d/sub), against the path of the one
// object they must give.
struct SpellingCase {
  const char* name;
  const char* spelling;  // "@" stands for the tree's absolute path
  // Appended to the tree's path without a separator, so it is either empty, meaning the tree
  // itself, or starts with "/".
  const char* object;    // relative to the tree
};
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

class QorSpellingTest : public QorIAFileSystemImplTest,
                        public ::testing::WithParamInterface<SpellingCase> {};

// Asks for a folder under the row's spelling, reads back its path, then asks again under the
// expected absolute path and requires the same object.
TEST_P(QorSpellingTest, GivesTheObjectOfTheAbsolutePath) {
  // Parents come before their children in this list, as "x" does before "x/y".
  for (const char* folder : {"x", "x/y", "d", "d/sub", "d/x"}) QorMakeTestDirectory(C(folder));
  QorMakeTestSymlink(C("d/sub"), C("l"));
  // The current directory is reported with its links resolved, so the expectation starts from the
  // canonical path too. Otherwise a temporary directory that is itself reached through a link
  // would compare unequal.
  const std::string tree = std::filesystem::canonical(temp.Path()).string();
  const std::string expected = tree + GetParam().object;
  std::string spelling = GetParam().spelling;
  // Turns "@/x" into the tree's path followed by "/x". front() requires a non-empty spelling,
  // which holds for the rows below.
  if (spelling.front() == '@') spelling = tree + spelling.substr(1);

  QorAutoRelease<QorIAFolder> folder;
  {
    // Limited to the block, so that the relative spelling is resolved inside the tree while the
    // path is read after the scope has ended.
    QorTestCurrentDirectory cwd(tree);
    ASSERT_EQ(fs->GetFolder(QorTestBSTR(spelling).get(), folder.out()), S_OK);
  }
  // Absolute, so the path holds whatever the current directory is now.
  BSTR path = nullptr;
  ASSERT_EQ(folder->get_Path(path), S_OK);
  EXPECT_EQ(QorTakeString(path), expected);
  QorAutoRelease<QorIAFolder> same;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(expected).get(), same.out()), S_OK);
  // folder is still held, so this lookup has to find the existing object and not make another one.
  EXPECT_EQ(same.get(), folder.get());
}

// With the tree at T, "l/../x" goes to T/d/sub, up to T/d and on to T/d/x. Cancelling "l" against
// ".." as text would give T/x, which exists as well, so the row can tell the two readings apart.
INSTANTIATE_TEST_SUITE_P(
    Spellings, QorSpellingTest,
    ::testing::Values(
        SpellingCase{"Dot", ".", ""}, SpellingCase{"DotSlash", "./x", "/x"},
        SpellingCase{"TrailingSeparator", "x/", "/x"},
        SpellingCase{"DoubledSeparator", "x//y", "/x/y"}, SpellingCase{"UpAndBack", "x/../x", "/x"},
        SpellingCase{"UpToTheCurrentDirectory", "x/..", ""},
        // After a link, ".." is the parent of the link's target, as the kernel has it.
        SpellingCase{"UpAndBackThroughALink", "l/../x", "/d/x"},
        SpellingCase{"Absolute", "@/x", "/x"},
        SpellingCase{"AbsoluteWithDots", "@/./x/../x/y/", "/x/y"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file is filed under the same absolute spelling; created, deleted and found alike.
TEST_F(QorIAFileSystemImplTest, RelativeFilePathsAreFiledAbsolute) {
  // Stays in force to the end of the test, since the creation and the deletion further down use
  // relative paths as well.
  QorTestCurrentDirectory cwd(temp.Path());
  QorAutoRelease<QorIAFile> relative;
  ASSERT_EQ(fs->GetFile(QorTestBSTR("./dir//inner.txt").get(), relative.out()), S_OK);
  QorAutoRelease<QorIAFile> absolute;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(C("dir/inner.txt")).get(), absolute.out()), S_OK);
  EXPECT_EQ(relative.get(), absolute.get());

  QorAutoRelease<QorIAFile> made;
  // Created as "dir/../made.txt" but deleted below as "made.txt". The deletion marks the held
  // object only if both spellings come to the same absolute path.
  ASSERT_EQ(fs->CreateFileW(QorTestBSTR("dir/../made.txt").get(), VARIANT_FALSE, made.out()), S_OK);
  BSTR path = nullptr;
  ASSERT_EQ(made->get_Path(path), S_OK);
  EXPECT_EQ(QorTakeString(path), std::filesystem::canonical(temp.Path()).string() + "/made.txt");
  ASSERT_EQ(fs->DeleteFileW(QorTestBSTR("made.txt").get()), S_OK);
  EXPECT_FALSE(QorTestPathExists(C("made.txt")));
  BSTR name = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(made->get_Name(name), E_FAIL);  // marked deleted
}

TEST_F(QorIAFileSystemImplTest, CreatesFoldersAndFiles) {
  QorAutoRelease<QorIAFolder> made;
  ASSERT_EQ(fs->CreateFolder(QorTestBSTR(C("new")).get(), made.out()), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(C("new")));
  QorIAFolder* folderOut = reinterpret_cast<QorIAFolder*>(0x1);
  // A file already has the name. An existing folder would have been handed out with S_OK, but a
  // file is refused and keeps its contents.
  EXPECT_EQ(fs->CreateFolder(QorTestBSTR(C("a.txt")).get(), folderOut), E_FAIL);
  EXPECT_EQ(folderOut, nullptr);
  EXPECT_EQ(QorReadTestFile(C("a.txt")), "alpha");

  QorAutoRelease<QorIAFile> file;
  ASSERT_EQ(fs->CreateFileW(QorTestBSTR(C("new/c.txt")).get(), VARIANT_FALSE, file.out()), S_OK);
  EXPECT_EQ(QorReadTestFile(C("new/c.txt")), "");
  QorAutoRelease<QorIAFile> again;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(C("new/c.txt")).get(), again.out()), S_OK);
  // The file object returned by the creation is the one a later lookup finds, so creating also
  // files the object under its path.
  EXPECT_EQ(again.get(), file.get());
}

struct CreateFileCase {
  const char* label;
  const char* relativePath;
  // Passed on unchanged, which lets a row use a nonzero value other than VARIANT_TRUE.
  VARIANT_BOOL overwrite;
  HRESULT expected;
  const char* contentsAfter;  // of the path; null: nothing there, or a folder
};
void PrintTo(const CreateFileCase& c, std::ostream* os) { *os << c.label; }

class QorCreateFileTest : public QorIAFileSystemImplTest,
                          public ::testing::WithParamInterface<CreateFileCase> {};

// Runs one creation and checks its code, its output and what is on disk afterwards, for refused
// rows as well as successful ones.
TEST_P(QorCreateFileTest, OverwritesOnlyWhenAsked) {
  const CreateFileCase& c = GetParam();
  QorIAFile* out = reinterpret_cast<QorIAFile*>(0x1);
  EXPECT_EQ(fs->CreateFileW(QorTestBSTR(C(c.relativePath)).get(), c.overwrite, out), c.expected);
  // Takes over the returned reference so that it is released at the end of the test. This relies
  // on a failing call having replaced the preset address 1 with null.
  QorAutoRelease<QorIAFile> file(out);
  // An object comes back exactly when the call succeeded.
  EXPECT_EQ(out != nullptr, c.expected == S_OK);
  if (c.contentsAfter) {
    EXPECT_EQ(QorReadTestFile(C(c.relativePath)), c.contentsAfter);
  }
  // Checked after each row, but aimed at the one that names "dir" with overwriting on: the folder
  // must be neither replaced nor emptied.
  EXPECT_TRUE(std::filesystem::is_directory(C("dir")));
  EXPECT_EQ(QorReadTestFile(C("dir/inner.txt")), "inner");
}

// Overwriting empties the file, so a.txt goes from "alpha" to "". The row passing 1 shows that the
// flag is tested against zero and not compared with VARIANT_TRUE.
INSTANTIATE_TEST_SUITE_P(
    Cases, QorCreateFileTest,
    ::testing::Values(CreateFileCase{"ExistingKept", "a.txt", VARIANT_FALSE, E_FAIL, "alpha"},
                      CreateFileCase{"ExistingEmptied", "a.txt", VARIANT_TRUE, S_OK, ""},
                      CreateFileCase{"AnyNonZeroOverwrites", "a.txt", 1, S_OK, ""},
                      CreateFileCase{"New", "c.txt", VARIANT_FALSE, S_OK, ""},
                      CreateFileCase{"OntoAFolder", "dir", VARIANT_TRUE, E_FAIL, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

struct CopyFileCase {
  const char* label;
  const char* source;
  const char* destination;
  VARIANT_BOOL overwrite;
  HRESULT expected;
  // Checked for refused rows too, where it is the content the destination had before the call.
  const char* destinationAfter;  // contents; null: a folder stays
};
void PrintTo(const CopyFileCase& c, std::ostream* os) { *os << c.label; }

class QorCopyFileTest : public QorIAFileSystemImplTest,
                        public ::testing::WithParamInterface<CopyFileCase> {};

// Copies one path to another, then checks the destination and both files that no row may alter.
TEST_P(QorCopyFileTest, CopiesFilesOntoFilePathsOnly) {
  const CopyFileCase& c = GetParam();
  EXPECT_EQ(fs->CopyFileW(QorTestBSTR(C(c.source)).get(), QorTestBSTR(C(c.destination)).get(),
                          c.overwrite),
            c.expected);
  if (c.destinationAfter) {
    EXPECT_EQ(QorReadTestFile(C(c.destination)), c.destinationAfter);
  } else {
    EXPECT_TRUE(std::filesystem::is_directory(C(c.destination)));
  }
  // Holds in each row, also where a.txt is source and destination at once. Opening the destination
  // for truncation before noticing that would leave the file empty.
  EXPECT_EQ(QorReadTestFile(C("a.txt")), "alpha");
  EXPECT_EQ(QorReadTestFile(C("dir/inner.txt")), "inner");
}

// The row with a folder as source allows overwriting, yet b.txt keeps "beta": the source has to be
// refused before the destination is opened for writing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QorCopyFileTest,
    ::testing::Values(
        CopyFileCase{"New", "a.txt", "c.txt", VARIANT_FALSE, S_OK, "alpha"},
        CopyFileCase{"ExistingKept", "a.txt", "b.txt", VARIANT_FALSE, E_FAIL, "beta"},
        CopyFileCase{"ExistingReplaced", "a.txt", "b.txt", VARIANT_TRUE, S_OK, "alpha"},
        CopyFileCase{"FolderSource", "dir", "b.txt", VARIANT_TRUE, E_FAIL, "beta"},
        CopyFileCase{"FolderDestination", "a.txt", "dir", VARIANT_TRUE, E_FAIL, nullptr},
        CopyFileCase{"OntoItself", "a.txt", "a.txt", VARIANT_TRUE, E_INVALIDARG, "alpha"}),
    [](const auto& info) { return std::string(info.param.label); });

// A FIFO passes the existence tests as a file; copying from it or onto it must not wait for
// its other end.
TEST_F(QorIAFileSystemImplTest, CopyFileNeverWaitsOnAFifo) {
  QorMakeTestFifo(C("fifo"));
  // Opening a FIFO normally blocks until its other end is opened too, so a mistake in the copy
  // would hang the run instead of failing it. The watchdog therefore has to exist before the first
  // call that touches the FIFO.
  QorTestWatchdog watchdog;
  EXPECT_EQ(FileExists(C("fifo")), VARIANT_TRUE);
  EXPECT_EQ(
      fs->CopyFileW(QorTestBSTR(C("fifo")).get(), QorTestBSTR(C("copy")).get(), VARIANT_FALSE),
      E_BAD_FILE_TYPE);
  // The refusal must come before the destination is created, or an empty file would stay behind.
  EXPECT_FALSE(QorTestPathExists(C("copy")));
  // Overwriting is allowed here, so the refusal rests on the kind of the destination and not on
  // its being there already.
  EXPECT_EQ(
      fs->CopyFileW(QorTestBSTR(C("a.txt")).get(), QorTestBSTR(C("fifo")).get(), VARIANT_TRUE),
      E_BAD_FILE_TYPE);
  EXPECT_EQ(QorReadTestFile(C("a.txt")), "alpha");
}

// Unlike CopyFileW, CopyFolder takes no overwrite flag: a destination that exists is refused, with
// E_ALREADY_EXISTS for a folder and E_FAIL for a file.
TEST_F(QorIAFileSystemImplTest, CopiesFoldersOnlyOntoFreePaths) {
  ASSERT_EQ(fs->CopyFolder(QorTestBSTR(C("dir")).get(), QorTestBSTR(C("copy")).get()), S_OK);
  EXPECT_EQ(QorReadTestFile(C("copy/inner.txt")), "inner");

  QorMakeTestDirectory(C("taken"));
  QorWriteTestFile(C("taken/own.txt"), "own");
  EXPECT_EQ(fs->CopyFolder(QorTestBSTR(C("dir")).get(), QorTestBSTR(C("taken")).get()),
            E_ALREADY_EXISTS);
  // The source holds inner.txt, so its absence shows that the two folders were not merged, not
  // even in part.
  EXPECT_FALSE(QorTestPathExists(C("taken/inner.txt")));
  EXPECT_EQ(QorReadTestFile(C("taken/own.txt")), "own");
  EXPECT_EQ(fs->CopyFolder(QorTestBSTR(C("dir")).get(), QorTestBSTR(C("a.txt")).get()), E_FAIL);
  EXPECT_EQ(QorReadTestFile(C("a.txt")), "alpha");
  EXPECT_EQ(fs->CopyFolder(QorTestBSTR(C("a.txt")).get(), QorTestBSTR(C("copy2")).get()), E_FAIL);
  EXPECT_FALSE(QorTestPathExists(C("copy2")));
}

TEST_F(QorIAFileSystemImplTest, DeletingAFileMarksItsHeldObject) {
  QorAutoRelease<QorIAFile> held;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(C("a.txt")).get(), held.out()), S_OK);
  ASSERT_EQ(fs->DeleteFileW(QorTestBSTR(C("a.txt")).get()), S_OK);
  EXPECT_FALSE(QorTestPathExists(C("a.txt")));
  BSTR name = nullptr;
  // The object outlives its file because the test holds it, but it answers with failure from now
  // on.
  EXPECT_EQ(held->get_Name(name), E_FAIL);

  QorWriteTestFile(C("a.txt"), "again");
  QorAutoRelease<QorIAFile> renewed;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(C("a.txt")).get(), renewed.out()), S_OK);
  // A new file under the old name does not revive the marked object. Both are held here, so their
  // implementations cannot share an address by reuse.
  EXPECT_NE(renewed->GetImpl(0), held->GetImpl(0));

  // The wrong kind deletes nothing.
  EXPECT_EQ(fs->DeleteFileW(QorTestBSTR(C("dir")).get()), E_FAIL);
  // Both deletions name something that exists, but of the other kind. The failure codes alone
  // would not prove that nothing was removed, hence the two content checks at the end.
  EXPECT_EQ(fs->DeleteFolder(QorTestBSTR(C("b.txt")).get()), E_FAIL);
  EXPECT_EQ(fs->DeleteFileW(QorTestBSTR(C("missing")).get()), E_FAIL);
  EXPECT_EQ(QorReadTestFile(C("dir/inner.txt")), "inner");
  EXPECT_EQ(QorReadTestFile(C("b.txt")), "beta");
}

TEST_F(QorIAFileSystemImplTest, DeletingAFolderRemovesTheTreeAndMarksItsObjects) {
  QorAutoRelease<QorIAFolder> dir;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(C("dir")).get(), dir.out()), S_OK);
  // Held on its own, to show that the marking reaches the objects below the deleted folder and not
  // just the one that was named.
  QorAutoRelease<QorIAFile> inner;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(C("dir/inner.txt")).get(), inner.out()), S_OK);
  ASSERT_EQ(fs->DeleteFolder(QorTestBSTR(C("dir")).get()), S_OK);
  EXPECT_FALSE(QorTestPathExists(C("dir")));
  BSTR text = nullptr;
  EXPECT_EQ(dir->get_Path(text), E_FAIL);
  EXPECT_EQ(inner->get_Path(text), E_FAIL);
  EXPECT_EQ(fs->DeleteFolder(QorTestBSTR(C("dir")).get()), E_FAIL);
}

// Bad input fails clearly before anything on disk changes, and never reaches another path.
struct BadPathCase {
  const char* label;
  // A counted string, so that an embedded NUL and an unpaired surrogate reach the call intact.
  std::u16string suffix;  // appended to the temporary directory's path and "/"
  bool whole;             // the path is the suffix alone
};
void PrintTo(const BadPathCase& c, std::ostream* os) { *os << c.label; }

class QorBadPathTest : public QorIAFileSystemImplTest,
                       public ::testing::WithParamInterface<BadPathCase> {
 protected:
  // Builds the row's path as a newly allocated string that the caller must free. The length is
  // passed explicitly, since a search for the terminator would stop at the embedded NUL.
  BSTR MakePath() {
    std::u16string text;
    if (!GetParam().whole) {
      QorUnicodeString base(temp.Path().c_str());
      text = base.Wide() + u"/";
    }
    text += GetParam().suffix;
    return QorAllocString(text.data(), static_cast<std::uint32_t>(text.size()));
  }
};

// Sends one bad path through the existence tests, the creations, the deletions, the lookups and
// the destination side of both copies, then checks that the tree is unchanged.
TEST_P(QorBadPathTest, FailsAndChangesNothing) {
  BSTR path = MakePath();
  // A second name for the same string, not a copy, used where the path is a destination. The
  // string is freed once, through path.
  const BSTR other = path;
  VARIANT_BOOL exists = 7;
  EXPECT_EQ(fs->FileExists(path, exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
  exists = 7;
  EXPECT_EQ(fs->FolderExists(path, exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);

  QorIAFolder* folder = reinterpret_cast<QorIAFolder*>(0x1);
  // Asks for some failing HRESULT, a negative value, because the exact code may differ from row to
  // row.
  EXPECT_LT(fs->CreateFolder(path, folder), 0);
  EXPECT_EQ(folder, nullptr);
  QorIAFile* file = reinterpret_cast<QorIAFile*>(0x1);
  // Overwriting is on to make a mistake visible: a call that cut the path at the NUL would reach
  // a.txt and empty it.
  EXPECT_LT(fs->CreateFileW(path, VARIANT_TRUE, file), 0);
  EXPECT_EQ(file, nullptr);
  EXPECT_LT(fs->DeleteFolder(path), 0);
  EXPECT_LT(fs->DeleteFileW(path), 0);
  QorTestBSTR dir(C("dir"));
  QorTestBSTR a(C("a.txt"));
  // The source is valid in both copies, so the failure can be put down to the destination.
  EXPECT_LT(fs->CopyFolder(dir.get(), other), 0);
  EXPECT_LT(fs->CopyFileW(a.get(), other, VARIANT_TRUE), 0);
  EXPECT_LT(fs->GetFolder(path, folder), 0);
  EXPECT_LT(fs->GetFile(path, file), 0);
  QorFreeString(path);

  // The tree is as it was: nothing made, nothing removed.
  std::size_t entries = 0;
  // Not recursive, so it counts a.txt, b.txt and dir, which gives 3. What lies inside dir is
  // checked separately below.
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);
  EXPECT_EQ(QorReadTestFile(C("a.txt")), "alpha");
  EXPECT_EQ(QorReadTestFile(C("dir/inner.txt")), "inner");
}

// The lengths 5 and 7 count the NUL and the character after it; without them the string would end
// at the NUL. Cut there, the paths would name the existing "dir" and "a.txt", and the calls would
// act on those.
INSTANTIATE_TEST_SUITE_P(
    Paths, QorBadPathTest,
    ::testing::Values(BadPathCase{"Empty", u"", true},
                      BadPathCase{"NulCutsToAFolder", std::u16string(u"dir\0x", 5), false},
                      BadPathCase{"NulCutsToAFile", std::u16string(u"a.txt\0x", 7), false},
                      BadPathCase{"UnpairedSurrogate", u"bad\xD800name", false},
                      BadPathCase{"TenThousandCharacters", std::u16string(10000, u'n'), false},
                      BadPathCase{"ThroughAFile", u"a.txt/b", false}),
    [](const auto& info) { return std::string(info.param.label); });

// A null string gets a plain "no" from FileExists, while CreateFolder and DeleteFolder report
// E_INVALIDARG.
TEST_F(QorIAFileSystemImplTest, ANullPathIsRefused) {
  const BSTR null = nullptr;
  VARIANT_BOOL exists = 7;
  EXPECT_EQ(fs->FileExists(null, exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
  QorIAFolder* folder = reinterpret_cast<QorIAFolder*>(0x1);
  EXPECT_EQ(fs->CreateFolder(null, folder), E_INVALIDARG);
  EXPECT_EQ(folder, nullptr);
  EXPECT_EQ(fs->DeleteFolder(null), E_INVALIDARG);
}

TEST_F(QorIAFileSystemImplTest, SeparatorsAndTheTemporaryDirectory) {
  BSTR text = nullptr;
  ASSERT_EQ(fs->get_FileSeparator(text), S_OK);
  EXPECT_EQ(QorTakeString(text), "/");
  ASSERT_EQ(fs->get_PathSeparator(text), S_OK);
  EXPECT_EQ(QorTakeString(text), ":");

  QorAutoRelease<QorIAFolder> tmp;
  ASSERT_EQ(fs->get_TemporaryDirectory(tmp.out()), S_OK);
  ASSERT_EQ(tmp->get_Path(text), S_OK);
  EXPECT_EQ(QorTakeString(text), QorGetTempDirectory());
}

struct ConcatenateCase {
  const char* label;
  const char* slash;  // the native separator reported
  const char* first;
  const char* second;
  HRESULT expected;
  // Null in the rows that are refused, where the output is compared with the sentinel instead.
  const char* joined;
};
void PrintTo(const ConcatenateCase& c, std::ostream* os) { *os << c.label; }

class QorConcatenateTest : public QorIAFileSystemImplTest,
                           public ::testing::WithParamInterface<ConcatenateCase> {};

// Joins the two texts under the row's native separator. A refusal must leave the output as it was,
// unlike the calls that return objects, which set theirs to null.
TEST_P(QorConcatenateTest, JoinsWithOneNativeSeparator) {
  const ConcatenateCase& c = GetParam();
  QorSetSlashForTest(c.slash);
  QorTestBSTR sentinel("untouched");
  // On success the call replaces this pointer with a new string, while sentinel still owns the old
  // one.
  BSTR out = sentinel.get();
  EXPECT_EQ(fs->ConcatenatePaths(QorTestBSTR(c.first).get(), QorTestBSTR(c.second).get(), out),
            c.expected);
  if (c.expected == S_OK) {
    EXPECT_EQ(QorTakeString(out), c.joined);
  } else {
    EXPECT_EQ(out, sentinel.get());
  }
  // A refused rewriting names the text and the component it would make.
  if (c.expected == E_INVALIDARG) {
    const char* why = QorGetErrorDescription(E_INVALIDARG);
    ASSERT_NE(why, nullptr);
    // In the table "a\.." is the one first part that is refused for itself; in the other
    // E_INVALIDARG rows the second part is to blame.
    const std::string text = std::string(c.first) == "a\\.." ? c.first : c.second;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(std::string(why).rfind(text + ": turning ", 0), 0u) << why;
    // The searched text ends right after the first dot, so it fits a message about "." as well as
    // one about "..".
    EXPECT_NE(std::string(why).find("into the separator would make a \"."), std::string::npos)
        << why;
  }
}

// A separator is put in even after a trailing one or an empty first part, so "a/" and "c" give
// "a//c". In "x..\.y\...\z" the pieces are "x..", ".y" and "...", none of them exactly "." or
// "..", so the text is accepted. In "x/.\y", rewriting the backslash would leave "." standing
// alone between two separators, so that is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, QorConcatenateTest,
    ::testing::Values(
        ConcatenateCase{"Relative", "/", "a/b", "c", S_OK, "a/b/c"},
        ConcatenateCase{"BackslashesBecomeNative", "/", "a\\b", "c\\d", S_OK, "a/b/c/d"},
        ConcatenateCase{"TrailingSeparatorDoubles", "/", "a/", "c", S_OK, "a//c"},
        ConcatenateCase{"EmptyFirst", "/", "", "/c", S_OK, "//c"},
        ConcatenateCase{"AbsoluteSecond", "/", "a", "/c", E_FAIL, nullptr},
        ConcatenateCase{"BackslashNative", "\\", "a/b", "c/d", S_OK, "a\\b\\c\\d"},
        ConcatenateCase{"BackslashNativeEmptyFirst", "\\", "", "c", S_OK, "\\c"},
        ConcatenateCase{"BackslashNativeTrailing", "\\", "a\\", "c", S_OK, "a\\\\c"},
        ConcatenateCase{"BackslashNativeAbsolute", "\\", "a", "/c", E_FAIL, nullptr},
        // Dot components: kept where the text has them, refused where turning
        // the other separator into the native one would make them.
        ConcatenateCase{"DotsAlreadyThere", "/", "a/..", "../b/./c", S_OK, "a/../../b/./c"},
        ConcatenateCase{"DotsInsideNames", "/", "a", "x..\\.y\\...\\z", S_OK, "a/x../.y/.../z"},
        ConcatenateCase{"NameClimbingOut", "/", "inbox", "..\\..\\victim.txt", E_INVALIDARG,
                        nullptr},
        ConcatenateCase{"DotDotAtTheEnd", "/", "inbox", "x\\..", E_INVALIDARG, nullptr},
        ConcatenateCase{"DotBetweenBothSeparators", "/", "inbox", "x/.\\y", E_INVALIDARG, nullptr},
        ConcatenateCase{"DotsMadeInTheFirst", "/", "a\\..", "b", E_INVALIDARG, nullptr},
        ConcatenateCase{"SlashesOfBackslashNative", "\\", "inbox", "../x", E_INVALIDARG, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(QorIAFileSystemImplTest, ConcatenateRefusesTextWithoutANarrowForm) {
  // Begins with "/" on purpose. As a second part that alone would give E_FAIL, so the expected
  // E_INVALIDARG shows that the unpaired surrogate takes precedence.
  const OLECHAR absoluteWithLoneSurrogate[] = {u'/', 0xD800, u'x', 0};
  BSTR second = QorAllocStringZ(absoluteWithLoneSurrogate);
  QorTestBSTR sentinel("untouched");
  BSTR out = sentinel.get();
  EXPECT_EQ(fs->ConcatenatePaths(QorTestBSTR("a").get(), second, out), E_INVALIDARG);
  EXPECT_EQ(fs->ConcatenatePaths(second, QorTestBSTR("c").get(), out), E_INVALIDARG);
  EXPECT_EQ(out, sentinel.get());
  // Reached in any case, because the checks above are EXPECTs and do not leave the function.
  QorFreeString(second);
}

TEST_F(QorIAFileSystemImplTest, OneRootWhileHeldAndANewOneSharingTheTree) {
  QorIAFileSystemImpl* live = LiveRoot();
  ASSERT_NE(live, nullptr);
  QorAutoRelease<QorIAFileSystem> second;
  ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(second.out()), S_OK);
  // While a root is held, CreateFileSystem hands out that same object again.
  EXPECT_EQ(second.get(), fs.get());
  QorAutoRelease<QorIAFolder> dir;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(C("dir")).get(), dir.out()), S_OK);
  QorIAFolderImpl* top = GlobalRoot();

  // Both holders have to let go before the live root pointer becomes null. dir stays held
  // throughout, so the lookup through the next root has an object to find again.
  second.reset();
  fs.reset();
  EXPECT_EQ(LiveRoot(), nullptr);
  ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK);
  // The top folder outlives the root because the class keeps a reference of its own, so the new
  // root continues with the same tree and its objects.
  EXPECT_EQ(GlobalRoot(), top);
  QorAutoRelease<QorIAFolder> again;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(C("dir")).get(), again.out()), S_OK);
  EXPECT_EQ(again.get(), dir.get());

  // Created after the setup calls, so the record starts with the three calls below.
  QorRecordingObserver observer;
  VARIANT_BOOL exists = 0;
  ASSERT_EQ(fs->GetFolder(QorTestBSTR(C("dir")).get(), again.out()), S_OK);
  // The result is ignored; the call is made for the entry it leaves with the observer.
  fs->FileExists(QorTestBSTR(C("a.txt")).get(), exists);
  QorAutoRelease<QorIAFolder> tmp;
  ASSERT_EQ(fs->get_TemporaryDirectory(tmp.out()), S_OK);
  // The existence tests and GetFolder inside the operations are the object's own calls,
  // unseen by the hooks.
  EXPECT_EQ(observer.Methods(), QorPublishedNumbers("QorIAFileSystem", {"GetFolder", "FileExists",
                                                                        "get_TemporaryDirectory"}));
}

// A copy holds a reference of its own on the top folder; it going away leaves the live
// root the live root.
TEST_F(QorIAFileSystemImplTest, ACopySharesTheTopFolderAndLeavesTheLiveRootInPlace) {
  QorIAFileSystemImpl* live = LiveRoot();
  QorIAFolderImpl* top = GlobalRoot();
  // Taken as a baseline, so the checks below speak of changes and do not depend on how many
  // holders there are.
  const long references = top->GetRefCount();
  // On the heap because it is ended with Release below, which gives up the reference the copy was
  // created with.
  auto* copy = new QorIAFileSystemImpl(*live);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(top->GetRefCount(), references + 1);
  *copy = *live;
  // Both objects already share this top folder, so the assignment must add as many references as
  // it drops.
  EXPECT_EQ(top->GetRefCount(), references + 1);
  // This ends a root object that is not the live one, so it must not clear the class's pointer to
  // the live root.
  copy->Release();
  EXPECT_EQ(top->GetRefCount(), references);
  EXPECT_EQ(LiveRoot(), live);
  QorAutoRelease<QorIAFileSystem> same;
  ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(same.out()), S_OK);
  EXPECT_EQ(same.get(), fs.get());
}

TEST_F(QorIAFileSystemImplTest, CleanupReleasesTheTopFolderOnce) {
  QorIAFolderImpl* top = GlobalRoot();
  ASSERT_NE(top, nullptr);
  const long references = top->GetRefCount();  // the class's and the live root's
  EXPECT_EQ(Cleanup(), 0);
  EXPECT_EQ(GlobalRoot(), nullptr);
  // Reading the count through top is valid after the cleanup because the live root still holds its
  // own reference.
  EXPECT_EQ(top->GetRefCount(), references - 1);
  // The second call finds the class pointer already null. Releasing again would take away the
  // reference that belongs to the live root.
  EXPECT_EQ(Cleanup(), 0);
  EXPECT_EQ(top->GetRefCount(), references - 1);
  // The live root still works on its tree.
  QorAutoRelease<QorIAFolder> dir;
  EXPECT_EQ(fs->GetFolder(QorTestBSTR(C("dir")).get(), dir.out()), S_OK);
}

TEST_F(QorIAFileSystemImplTest, TheExitRoutineIsRegisteredWithTheFirstRoot) {
  QorAutoRelease<QorIAFile> held;
  ASSERT_EQ(fs->GetFile(QorTestBSTR(C("a.txt")).get(), held.out()), S_OK);
  // The root goes first, so that the exit routine gives up the last reference on the top folder
  // instead of leaving it to a live root.
  fs.reset();
  QorRunExitFunctions();
  EXPECT_EQ(GlobalRoot(), nullptr);
  // The tree went with the top folder; the held file lives on and names no file.
  auto* sentinel = reinterpret_cast<BSTR>(0x1);
  BSTR path = sentinel;
  EXPECT_EQ(held->get_Path(path), E_FAIL);
  // A string output stays untouched on failure, so the preset address is still there.
  EXPECT_EQ(path, sentinel);

  // A root made after that makes a new top folder and registers the routine again.
  ASSERT_EQ(QorIAFileSystemImpl::CreateFileSystem(fs.out()), S_OK);
  ASSERT_NE(GlobalRoot(), nullptr);
  fs.reset();
  // The routine has to be registered once more by the second root; otherwise this run would leave
  // the new top folder in place.
  QorRunExitFunctions();
  EXPECT_EQ(GlobalRoot(), nullptr);
}

// The root's parent is the application object.
TEST_F(QorIAFileSystemImplTest, ParentIsTheApplication) {
  auto* appRoot = new KyvAppRoot();
  // Published through the global before the root is asked, since the application is looked up at
  // the time of the call.
  _KyvAppRoot = appRoot;
  {
    // Held in an inner block so that the application object is let go before appRoot is released.
    QorAutoRelease<QorIAApplication> application;
    ASSERT_EQ(fs->get_Application(application.out()), S_OK);
    QorBaseDispatch* parent = reinterpret_cast<QorBaseDispatch*>(0x1);
    ASSERT_EQ(fs->get_Parent(parent), S_OK);
    EXPECT_EQ(parent, application.get());
    // get_Parent returns a counted reference in a raw pointer, which has to be given back by hand.
    if (parent) parent->Release();
  }
  appRoot->Release();

  // Without an application there is no parent either.
  QorBaseDispatch* parent = reinterpret_cast<QorBaseDispatch*>(0x1);
  // After the release above there is no application to find, so the call fails and replaces the
  // preset address with null.
  EXPECT_EQ(fs->get_Parent(parent), E_FAIL);
  EXPECT_EQ(parent, nullptr);
}

}  // namespace
