/*
 * Renames, moves and deletes file and folder objects over a real temporary directory and checks
 * the outcome on three sides: the disk, the cache of the parent folder, and the name and path the
 * object reports. Objects are fetched through the fixture's top folder, acted on through their
 * interfaces, and then compared by identity with what the folder caches hold. Refused operations
 * must leave all three sides as they were. The trace tests at the end work on process-wide state,
 * so they build their own small trees in fresh processes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "QorFolderTreeFixture.h"
#include "QorFreshProcess.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorScriptEnvironment.h"

namespace {

class QorIAFileComponentImplTest : public QorFolderTreeTest {};

// The folder directly below the top one is itself named "/", so joining must not add a second
// separator after it: "/", "x" and "y.txt" give "/x/y.txt", not "//x/y.txt".
TEST_F(QorIAFileComponentImplTest, PathsJoinTheNamesBelowTheTopFolder) {
  EXPECT_EQ(PathOf(Folder("/").get()), "/");
  EXPECT_EQ(PathOf(File("/x/y.txt").get()), "/x/y.txt");
  // The top folder stands for no directory: it has no path of its own.
  QorUnicodeString topPath("untouched");
  // A failing call must leave the output string alone, which the preset text shows.
  EXPECT_EQ(top->GetFullPath(topPath), E_FAIL);
  EXPECT_EQ(topPath, "untouched");

  // Nothing lies above the folders directly below it.
  auto* dispatchSentinel = reinterpret_cast<QorBaseDispatch*>(0x1);
  // The value 0x1 is never dereferenced. Starting from a non-null pointer proves that the call
  // itself wrote the null, which here comes with S_OK: having no parent is an answer, not an
  // error.
  QorBaseDispatch* parent = dispatchSentinel;
  EXPECT_EQ(Folder("/")->get_Parent(parent), S_OK);
  EXPECT_EQ(parent, nullptr);
  auto* folderSentinel = reinterpret_cast<QorIAFolder*>(0x1);
  QorIAFolder* parentFolder = folderSentinel;
  EXPECT_EQ(Folder("/")->get_ParentFolder(parentFolder), S_OK);
  EXPECT_EQ(parentFolder, nullptr);
}

TEST_F(QorIAFileComponentImplTest, RenameRefilesTheObjectUnderItsNewName) {
  QorWriteTestFile(temp.Child("old.txt"), "kept");
  QorAutoRelease<QorIAFile> file = File(temp.Child("old.txt"));
  // The temporary handle is gone after this statement. The raw pointer stays usable because the
  // tree's cache still holds the folder.
  auto* folder = ImplOf<QorIAFolderImpl>(Folder(temp.Path()));

  ASSERT_EQ(file->put_Name(QorTestBSTR("new.txt").get()), S_OK);

  // The cache stores implementations while the handle holds an interface, so identity is compared
  // through GetImpl.
  EXPECT_EQ(folder->FindCachedFile("new.txt"), file->GetImpl(0));
  EXPECT_EQ(folder->FindCachedFile("old.txt"), nullptr);
  EXPECT_EQ(NameOf(file.get()), "new.txt");
  EXPECT_FALSE(QorTestPathExists(temp.Child("old.txt")));
  EXPECT_EQ(QorReadTestFile(temp.Child("new.txt")), "kept");
  // Looking up the new path must return the same object. A second one for the same file would mean
  // that the rename left the cache out of step.
  EXPECT_EQ(File(temp.Child("new.txt")).get(), file.get());
}

// The paths below were asked for before, and the folder renamed lies two levels up.
TEST_F(QorIAFileComponentImplTest, RenamingAFolderRenamesThePathsBelowIt) {
  QorMakeTestDirectory(temp.Child("dir"));
  QorMakeTestDirectory(temp.Child("dir/sub"));
  QorWriteTestFile(temp.Child("dir/sub/a.txt"), "a");
  QorAutoRelease<QorIAFolder> dir = Folder(temp.Child("dir"));
  QorAutoRelease<QorIAFile> file = File(temp.Child("dir/sub/a.txt"));
  // Asking for the path before the rename gives the object something to remember, so that an
  // outdated path would show up further down.
  EXPECT_EQ(PathOf(file.get()), temp.Child("dir/sub/a.txt"));
  std::int32_t size = -1;
  // This leaves size at 1, the very value expected after the rename, which is why it is reset to
  // -1 before the second reading.
  ASSERT_EQ(file->get_Size(size), S_OK);
  ASSERT_EQ(dir->put_Name(QorTestBSTR("renamed").get()), S_OK);
  // A new file at the old place: what the object reads must come from the new one.
  QorMakeTestDirectory(temp.Child("dir"));
  QorMakeTestDirectory(temp.Child("dir/sub"));
  QorWriteTestFile(temp.Child("dir/sub/a.txt"), "old");
  EXPECT_EQ(PathOf(file.get()), temp.Child("renamed/sub/a.txt"));
  size = -1;
  // The moved file holds "a", one byte, and the newcomer at the old path holds "old", three bytes.
  // A result of 1 therefore proves that the renamed path was read.
  EXPECT_EQ(file->get_Size(size), S_OK);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(Folder(temp.Path()))->FindCachedFolder("renamed"),
            dir->GetImpl(0));
}

// One row per refused name. Names that are no single path component expect E_INVALIDARG;
// well-formed names that are already in use expect E_FAIL.
struct RefusedRename {
  const char* label;
  const char* newName;
  HRESULT expected;
};
// GoogleTest finds this overload by argument type and prints the label in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const RefusedRename& c, std::ostream* os) { *os << c.label; }

class QorRefusedRenameTest : public QorFolderTreeTest,
                             public ::testing::WithParamInterface<RefusedRename> {};

// Nothing changes: not the disk, not the name, not the cache.
TEST_P(QorRefusedRenameTest, LeavesEverythingAsItWas) {
  // The three entries serve the table rows: a.txt is the item to rename, b.txt a name held by a
  // file, and sub both a name held by a folder and a way into another directory.
  QorWriteTestFile(temp.Child("a.txt"), "first");
  QorWriteTestFile(temp.Child("b.txt"), "second");
  QorMakeTestDirectory(temp.Child("sub"));
  QorAutoRelease<QorIAFile> file = File(temp.Child("a.txt"));
  auto* folder = ImplOf<QorIAFolderImpl>(Folder(temp.Path()));

  EXPECT_EQ(file->put_Name(QorTestBSTR(GetParam().newName).get()), GetParam().expected);

  EXPECT_EQ(NameOf(file.get()), "a.txt");
  EXPECT_EQ(folder->FindCachedFile("a.txt"), file->GetImpl(0));
  EXPECT_EQ(QorReadTestFile(temp.Child("a.txt")), "first");
  // POSIX rename silently replaces an existing file, so the target has to be checked before the
  // disk is touched. Without that check, b.txt would now read "first".
  EXPECT_EQ(QorReadTestFile(temp.Child("b.txt")), "second");
  // Guards the rows "sub" and "sub/a.txt": neither may turn a rename into a move to another
  // folder.
  EXPECT_FALSE(QorTestPathExists(temp.Child("sub/a.txt")));
}

// SameName is refused like any taken name, because a.txt itself occupies it. The labels become
// part of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Names, QorRefusedRenameTest,
                         ::testing::Values(RefusedRename{"ExistingFile", "b.txt", E_FAIL},
                                           RefusedRename{"ExistingFolder", "sub", E_FAIL},
                                           RefusedRename{"SameName", "a.txt", E_FAIL},
                                           RefusedRename{"Empty", "", E_INVALIDARG},
                                           RefusedRename{"IntoSubFolder", "sub/a.txt",
                                                         E_INVALIDARG},
                                           RefusedRename{"Dot", ".", E_INVALIDARG},
                                           RefusedRename{"DotDot", "..", E_INVALIDARG}),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the folder is moved, but the file below it was fetched beforehand and must follow: same
// object, new path.
TEST_F(QorIAFileComponentImplTest, MoveFilesTheItemInTheDestinationAndKeepsTheSubtree) {
  QorMakeTestDirectory(temp.Child("from"));
  QorMakeTestDirectory(temp.Child("from/dir"));
  QorMakeTestDirectory(temp.Child("to"));
  QorWriteTestFile(temp.Child("from/dir/a.txt"), "a");
  QorAutoRelease<QorIAFolder> dir = Folder(temp.Child("from/dir"));
  QorAutoRelease<QorIAFile> file = File(temp.Child("from/dir/a.txt"));
  QorAutoRelease<QorIAFolder> to = Folder(temp.Child("to"));
  // Makes the path known before the move, so an outdated remembered path would be caught
  // afterwards.
  EXPECT_EQ(PathOf(file.get()), temp.Child("from/dir/a.txt"));

  ASSERT_EQ(dir->Move(to.get()), S_OK);

  EXPECT_EQ(QorReadTestFile(temp.Child("to/dir/a.txt")), "a");
  EXPECT_FALSE(QorTestPathExists(temp.Child("from/dir")));
  EXPECT_EQ(PathOf(dir.get()), temp.Child("to/dir"));
  EXPECT_EQ(PathOf(file.get()), temp.Child("to/dir/a.txt"));
  // The item must change caches completely: filed under the destination and gone from the source.
  // An entry left in the source would still answer for the old path.
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(to)->FindCachedFolder("dir"), dir->GetImpl(0));
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(Folder(temp.Child("from")))->FindCachedFolder("dir"), nullptr);
  QorAutoRelease<QorIAFolder> parent;
  ASSERT_EQ(dir->get_ParentFolder(parent.out()), S_OK);
  EXPECT_EQ(parent.get(), to.get());
  // The lookup walks through to and dir down to a.txt. Getting the original object back shows that
  // the moved folder kept its own cache.
  EXPECT_EQ(File(temp.Child("to/dir/a.txt")).get(), file.get());
}

// Four destinations are refused in turn with one and the same file, so a refusal that changed
// something would also upset the later calls. The state is checked once at the end.
TEST_F(QorIAFileComponentImplTest, RefusedMovesChangeNothing) {
  QorWriteTestFile(temp.Child("a.txt"), "a");
  QorMakeTestDirectory(temp.Child("to"));
  QorWriteTestFile(temp.Child("to/a.txt"), "taken");
  QorAutoRelease<QorIAFile> file = File(temp.Child("a.txt"));
  auto* folder = ImplOf<QorIAFolderImpl>(Folder(temp.Path()));

  EXPECT_EQ(file->Move(nullptr), E_FAIL);
  EXPECT_EQ(file->Move(Folder(temp.Child("to")).get()), E_FAIL);  // name taken there
  EXPECT_EQ(file->Move(Folder(temp.Path()).get()), E_FAIL);       // where it already is
  QorAutoRelease<QorIAFolder> topFolder;
  // Move takes an interface, whereas top is an implementation pointer. The query adds a reference,
  // which topFolder gives back.
  ASSERT_EQ(top->QueryInterface(IID_QorIAFolder, topFolder.out_void()), S_OK);
  EXPECT_EQ(file->Move(topFolder.get()), E_FAIL);  // the top folder names no directory

  EXPECT_EQ(QorReadTestFile(temp.Child("a.txt")), "a");
  EXPECT_EQ(QorReadTestFile(temp.Child("to/a.txt")), "taken");
  EXPECT_EQ(folder->FindCachedFile("a.txt"), file->GetImpl(0));
  EXPECT_EQ(PathOf(file.get()), temp.Child("a.txt"));
}

// A name freed on disk outside the object model stays cached under its stale object. The
// item that takes the name through the object model is filed in its place; the stale one has
// lost its place: it leaves the cache with its reference and is marked deleted, so it can
// touch nothing, and no other object's cache entry is disturbed by it.
TEST_F(QorIAFileComponentImplTest, AnItemTakingANameFreedOutsideReplacesTheStaleObject) {
  QorWriteTestFile(temp.Child("a.txt"), "a");
  QorWriteTestFile(temp.Child("b.txt"), "stale");
  QorMakeTestDirectory(temp.Child("to"));
  QorWriteTestFile(temp.Child("to/b.txt"), "stale too");
  QorAutoRelease<QorIAFile> stale = File(temp.Child("b.txt"));
  // The handle dies with this statement, so the cache is left as the sole holder. The later move
  // into that folder thus displaces an object nobody else refers to, while the rename displaces
  // one the test still holds.
  File(temp.Child("to/b.txt"));  // cached only
  ASSERT_EQ(std::remove(temp.Child("b.txt").c_str()), 0);
  ASSERT_EQ(std::remove(temp.Child("to/b.txt").c_str()), 0);
  QorAutoRelease<QorIAFile> file = File(temp.Child("a.txt"));
  auto* folder = ImplOf<QorIAFolderImpl>(Folder(temp.Path()));
  auto* staleImpl = ImplOf<QorIAFileImpl>(stale);
  // Taken before the rename, so that the loss of exactly one reference, the one held by the cache,
  // can be measured.
  const long staleReferences = staleImpl->GetRefCount();

  ASSERT_EQ(file->put_Name(QorTestBSTR("b.txt").get()), S_OK);
  EXPECT_EQ(folder->FindCachedFile("b.txt"), file->GetImpl(0));
  EXPECT_EQ(File(temp.Child("b.txt")).get(), file.get());
  // One less, not two: the reference behind the test's own handle must survive the displacement.
  EXPECT_EQ(staleImpl->GetRefCount(), staleReferences - 1);
  EXPECT_TRUE(staleImpl->IsDeleted());
  // Out of the cache, the stale object does not take the new one out with it.
  EXPECT_EQ(QorIAFolderImpl::RemoveCachedFile(folder, staleImpl), S_FALSE);
  // Both objects go by the name b.txt, yet removing the stale one answered S_FALSE and left this
  // entry in place. Removal therefore has to compare the object and not just its name.
  EXPECT_EQ(folder->FindCachedFile("b.txt"), file->GetImpl(0));

  QorAutoRelease<QorIAFolder> to = Folder(temp.Child("to"));
  // The same replacement by way of a move: to still caches an object for the b.txt that was
  // removed from its directory.
  ASSERT_EQ(file->Move(to.get()), S_OK);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(to)->FindCachedFile("b.txt"), file->GetImpl(0));
  EXPECT_EQ(File(temp.Child("to/b.txt")).get(), file.get());

  // The stale object renames nothing, though a file has its old name again.
  QorWriteTestFile(temp.Child("b.txt"), "again");
  // The disk would allow this rename, since b.txt exists once more and c.txt is free. The deleted
  // mark alone stops it; otherwise the stale object would rename a file that is not its own.
  EXPECT_EQ(stale->put_Name(QorTestBSTR("c.txt").get()), E_FAIL);
  EXPECT_EQ(QorReadTestFile(temp.Child("b.txt")), "again");
  EXPECT_FALSE(QorTestPathExists(temp.Child("c.txt")));
  // A refused rename must not release the cache's reference a second time.
  EXPECT_EQ(staleImpl->GetRefCount(), staleReferences - 1);
}

// The stale object under the new name may be of the other kind: a folder removed outside
// whose name a file then takes.
TEST_F(QorIAFileComponentImplTest, AFileTakingTheNameOfAStaleFolderReplacesIt) {
  QorMakeTestDirectory(temp.Child("x"));
  QorWriteTestFile(temp.Child("a.txt"), "a");
  QorAutoRelease<QorIAFolder> stale = Folder(temp.Child("x"));
  ASSERT_EQ(::rmdir(temp.Child("x").c_str()), 0);
  QorAutoRelease<QorIAFile> file = File(temp.Child("a.txt"));
  auto* folder = ImplOf<QorIAFolderImpl>(Folder(temp.Path()));
  auto* staleImpl = ImplOf<QorIAFolderImpl>(stale);
  // Makes sure that the folder is cached beforehand, without which the null expected after the
  // rename would prove nothing.
  ASSERT_EQ(folder->FindCachedFolder("x"), staleImpl);
  const long staleReferences = staleImpl->GetRefCount();

  ASSERT_EQ(file->put_Name(QorTestBSTR("x").get()), S_OK);
  EXPECT_EQ(folder->FindCachedFile("x"), file->GetImpl(0));
  // Files and folders are looked up by separate calls, so replacing a name has to clear the entry
  // of the other kind too. Otherwise x would be found both as a file and as a folder.
  EXPECT_EQ(folder->FindCachedFolder("x"), nullptr);
  EXPECT_TRUE(staleImpl->IsDeleted());
  EXPECT_EQ(staleImpl->GetRefCount(), staleReferences - 1);
  EXPECT_EQ(QorReadTestFile(temp.Child("x")), "a");
}

TEST_F(QorIAFileComponentImplTest, ADeletedItemAnswersOnlyTheInheritedOperations) {
  QorWriteTestFile(temp.Child("a.txt"), "a");
  QorAutoRelease<QorIAFile> file = File(temp.Child("a.txt"));
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  // Marks the object alone and leaves the disk as it is: a.txt is still there at the end, so the
  // refusals in between come from the mark and not from a missing file.
  ASSERT_EQ(ImplOf<QorIAFileImpl>(file)->MarkDeleted(), S_OK);

  auto* sentinel = reinterpret_cast<BSTR>(0x1);
  BSTR text = sentinel;
  EXPECT_EQ(file->get_Name(text), E_FAIL);
  EXPECT_EQ(file->get_Path(text), E_FAIL);
  // Neither getter may write its output on failure. A caller that frees or follows the value
  // afterwards must find what it put there itself.
  EXPECT_EQ(text, sentinel);
  auto* parentSentinel = reinterpret_cast<QorBaseDispatch*>(0x1);
  QorBaseDispatch* parent = parentSentinel;
  EXPECT_EQ(file->get_Parent(parent), E_FAIL);
  EXPECT_EQ(parent, parentSentinel);
  auto* folderSentinel = reinterpret_cast<QorIAFolder*>(0x1);
  QorIAFolder* parentFolder = folderSentinel;
  EXPECT_EQ(file->get_ParentFolder(parentFolder), E_FAIL);
  EXPECT_EQ(parentFolder, folderSentinel);
  EXPECT_EQ(file->put_Name(QorTestBSTR("b.txt").get()), E_FAIL);
  EXPECT_EQ(file->Move(folder.get()), E_FAIL);
  EXPECT_TRUE(QorTestPathExists(temp.Child("a.txt")));

  QorAutoRelease<QorBaseDispatch> item;
  // GetItem with the name of an interface hands back the object itself, and it still does so after
  // the mark.
  EXPECT_EQ(file->GetItem(QorTestBSTR("QorIAFile").get(), item.out()), S_OK);
  EXPECT_EQ(item.get(), file.get());
}

// Only a folder's deleted mark can change a path that a folder remembers: a file's keeps
// them, so deleting files one by one makes no folder build its path again.
TEST_F(QorIAFileComponentImplTest, OnlyAFoldersDeletedMarkDropsTheRememberedPaths) {
  QorMakeTestDirectory(temp.Child("sub"));
  QorWriteTestFile(temp.Child("sub/a.txt"), "a");
  QorAutoRelease<QorIAFile> file = File(temp.Child("sub/a.txt"));
  QorAutoRelease<QorIAFolder> sub = Folder(temp.Child("sub"));
  // The counter is static and moves with other objects' changes as well, so it is compared with an
  // earlier reading and not with a fixed number.
  const std::uint64_t before = QorIAFileComponentImpl::pathsVersion;
  ASSERT_EQ(ImplOf<QorIAFileImpl>(file)->MarkDeleted(), S_OK);
  EXPECT_EQ(QorIAFileComponentImpl::pathsVersion, before);
  ASSERT_EQ(ImplOf<QorIAFolderImpl>(sub)->MarkDeleted(), S_OK);
  EXPECT_NE(QorIAFileComponentImpl::pathsVersion, before);
  // With the old folder object marked deleted, the lookup has to supply another one, whose path is
  // built correctly from scratch.
  EXPECT_EQ(PathOf(Folder(temp.Child("sub")).get()), temp.Child("sub"));
}

// Each interface numbers its own operations first, then its parent's, then the base ones.
TEST_F(QorIAFileComponentImplTest, TiesReportTheMethodNumbersOfTheirInterface) {
  QorAutoRelease<QorIAFile> file = File("/x/a.txt");
  QorAutoRelease<QorIAFolder> folder = Folder("/x");
  // A second interface on the same file object. The same two getters are called through it later
  // and must report the numbers of this interface, not those of QorIAFile.
  QorAutoRelease<QorIAFileComponent> component =
      file.As<QorIAFileComponent>(IID_QorIAFileComponent);
  ASSERT_TRUE(component);
  // Created after the lookups, just before the calls whose numbers are to be compared.
  QorRecordingObserver observer;
  BSTR text = nullptr;
  std::int32_t size = 0;
  // The results are ignored because only the reported numbers matter. Each text is freed before
  // the next call overwrites the pointer, which would otherwise leak it.
  file->get_Size(size);
  file->get_Path(text);
  QorFreeString(text);
  file->get_Name(text);
  QorFreeString(text);
  folder->get_Path(text);
  QorFreeString(text);
  folder->get_Name(text);
  QorFreeString(text);
  component->get_Path(text);
  QorFreeString(text);
  component->get_Name(text);
  QorFreeString(text);
  // Built in the order of the calls above: three numbers for the file, then two for the folder and
  // two for the component. The comparison covers the order as well as the values.
  std::vector<int> expected =
      QorPublishedNumbers("QorIAFile", {"get_Size", "get_Path", "get_Name"});
  for (const char* interfaceName : {"QorIAFolder", "QorIAFileComponent"})
    for (int number : QorPublishedNumbers(interfaceName, {"get_Path", "get_Name"}))
      expected.push_back(number);
  EXPECT_EQ(observer.Methods(), expected);
}

// Names are single path components of any bytes but the separator.
class QorOddNameTest : public QorFolderTreeTest,
                       public ::testing::WithParamInterface<std::pair<const char*, std::string>> {};

// The first object comes from the directory listing and not from a path given by the test, so the
// bytes of the name must survive the way from disk into the object, back out, and through a rename
// and a move.
TEST_P(QorOddNameTest, TravelsThroughTheObjectModel) {
  const std::string name = GetParam().second;
  QorMakeTestDirectory(temp.Child("d"));
  QorWriteTestFile(temp.Child("d/" + name), "12345");
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Child("d"));
  auto* impl = ImplOf<QorIAFolderImpl>(folder);

  QorAutoRelease<QorBaseUnknown> child;
  // Positions count from 1, and d holds a single file.
  ASSERT_EQ(impl->GetChildAt(1, QorItemKind::File, child.out()), S_OK);
  // A borrowed pointer: child keeps the reference and has to outlive the uses of file below.
  auto* file = dynamic_cast<QorIAFile*>(child.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(NameOf(file), name);
  EXPECT_EQ(PathOf(file), temp.Child("d/" + name));
  std::int32_t size = -1;
  EXPECT_EQ(file->get_Size(size), S_OK);
  EXPECT_EQ(size, 5);

  const std::string renamed = name + " again";
  ASSERT_EQ(file->put_Name(QorTestBSTR(renamed).get()), S_OK);
  EXPECT_EQ(QorReadTestFile(temp.Child("d/" + renamed)), "12345");
  QorMakeTestDirectory(temp.Child("e"));
  ASSERT_EQ(file->Move(Folder(temp.Child("e")).get()), S_OK);
  EXPECT_EQ(QorReadTestFile(temp.Child("e/" + renamed)), "12345");
  // After both changes the lookup by path must still lead to the object that was first listed.
  EXPECT_EQ(File(temp.Child("e/" + renamed)).get(), file);
}

// Each row breaks a tempting shortcut: decoding names as UTF-8, trimming blanks, treating a name
// as one line of text, or taking the backslash for a separator.
INSTANTIATE_TEST_SUITE_P(
    Names, QorOddNameTest,
    ::testing::Values(std::make_pair("NotUtf8", std::string("caf\xe9\xff.txt")),
                      std::make_pair("Spaces", std::string(" two  spaces ")),
                      std::make_pair("Newline", std::string("line\nbreak")),
                      std::make_pair("Backslash", std::string("back\\slash\\"))),
    [](const auto& info) { return std::string(info.param.first); });

// The trace switches are read once per process: each test traces in a process of its own.
TEST(QorFileComponentTraceTest, PrintsOneLinePerConstructionAndDestruction) {
  QorRunInAFreshProcess([] {
    setenv("QORIA_FILE_SYSTEM_DEBUG", "", 1);
    testing::internal::CaptureStdout();
    auto* file = new QorIAFileImpl(nullptr, "a.txt");
    file->Release();
    // The number after the bar is the live count once the step is done: 1 after construction, 0
    // after destruction.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ">>> QorIAFileComponentImpl(a.txt) | 1\n<<< ~QorIAFileComponentImpl(a.txt) | 0\n");

    auto* top = new QorIAFolderImpl(nullptr, "ROOT");
    QorIAFolderImpl* slash = nullptr;
    EXPECT_EQ(top->LocateFolder("/", true, slash), S_OK);
    QorIAFileImpl* found = nullptr;
    // Capturing starts after ROOT and "/" were built, so their lines stay out and the count stands
    // at 2.
    testing::internal::CaptureStdout();
    EXPECT_EQ(top->LocateFile("/x.txt", false, found), S_OK);
    // A search constructs a temporary key with the name it looks for, raising the count from 2 to
    // 3 and back to 2. Passing false creates nothing, so no lasting object for x.txt is added.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ">>> QorIAFileComponentImpl(/) | 3\n<<< ~QorIAFileComponentImpl(/) | 2\n"
              ">>> QorIAFileComponentImpl(x.txt) | 3\n<<< ~QorIAFileComponentImpl(x.txt) | 2\n");
    // One key per cache searched: the folder "d" on the way, then the file.
    QorIAFolderImpl* folder = nullptr;
    // Passing true adds the folder "d" for good, so the keys of the next search count from 3 to 4.
    EXPECT_EQ(top->LocateFolder("/d", true, folder), S_OK);
    testing::internal::CaptureStdout();
    EXPECT_EQ(top->LocateFile("/d/y.txt", false, found), S_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ">>> QorIAFileComponentImpl(/) | 4\n<<< ~QorIAFileComponentImpl(/) | 3\n"
              ">>> QorIAFileComponentImpl(d) | 4\n<<< ~QorIAFileComponentImpl(d) | 3\n"
              ">>> QorIAFileComponentImpl(y.txt) | 4\n<<< ~QorIAFileComponentImpl(y.txt) | 3\n");
    testing::internal::CaptureStdout();
    top->Release();
    // Children go before their parents, because the line is printed by the base class destructor,
    // which runs after the derived part is done. Releasing ROOT alone brings the count to 0: the
    // pointers handed out by LocateFolder are borrowed and must not be released.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<<< ~QorIAFileComponentImpl(d) | 2\n<<< ~QorIAFileComponentImpl(/) | 1\n"
              "<<< ~QorIAFileComponentImpl(ROOT) | 0\n");
    EXPECT_EQ(QorIAFileComponentImpl::liveCount, 0);
    unsetenv("QORIA_FILE_SYSTEM_DEBUG");
  });
}

TEST(QorFileComponentTraceTest, IsSettledByTheFirstConstructionAndDestruction) {
  QorRunInAFreshProcess([] {
    unsetenv("QORIA_FILE_SYSTEM_DEBUG");
    testing::internal::CaptureStdout();
    (new QorIAFileImpl(nullptr, "quiet"))->Release();
    // Comes too late: the first object was built and destroyed without the variable, which settled
    // both switches for this process.
    setenv("QORIA_FILE_SYSTEM_DEBUG", "1", 1);
    (new QorIAFileImpl(nullptr, "still quiet"))->Release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Untraced objects are not counted at all, so zero is expected here without any line having
    // been printed.
    EXPECT_EQ(QorIAFileComponentImpl::liveCount, 0);
    unsetenv("QORIA_FILE_SYSTEM_DEBUG");
  });
}

// The destructor's switch is its own, settled at the first destruction.
TEST(QorFileComponentTraceTest, TheTwoSwitchesSettleApart) {
  QorRunInAFreshProcess([] {
    setenv("QORIA_FILE_SYSTEM_DEBUG", "1", 1);
    testing::internal::CaptureStdout();
    auto* file = new QorIAFileImpl(nullptr, "a.txt");
    // Falls between the first construction and the first destruction: the constructor's switch is
    // already on, while the destructor's will settle as off.
    unsetenv("QORIA_FILE_SYSTEM_DEBUG");
    file->Release();
    (new QorIAFileImpl(nullptr, "b.txt"))->Release();
    // The second line says 2 although a.txt is already gone. The count drops only in a traced
    // destruction, so with that switch off it keeps growing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ">>> QorIAFileComponentImpl(a.txt) | 1\n>>> QorIAFileComponentImpl(b.txt) | 2\n");
  });
}

}  // namespace
