/*
 * Checks how the folder tree turns absolute paths into cached objects, one per path, and keeps
 * them in step with directories on the disk. Tests ask for objects through the fixture's Folder
 * and File helpers, which hand out ties, then use ImplOf to reach the implementation behind a tie
 * and look into its cache. The cache hangs from the shared top folder: "/" is cached under it, and
 * further path parts under "/". Counts and positions are read from the disk, while names and paths
 * come from the objects, so several tests change one side and then check the other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QorFolderTreeFixture.h"
#include "QorSystem.h"

namespace {

class QorIAFolderImplTest : public QorFolderTreeTest {
 protected:
  // temp: a.txt, b.txt, sub/ (and sub/inner.txt).
  void MakeListing() {
    QorWriteTestFile(temp.Child("a.txt"), "a");
    QorWriteTestFile(temp.Child("b.txt"), "bb");
    // The directory has to exist before inner.txt can be written into it. That file lies one level
    // down, so a listing of temp still has two files and one folder.
    QorMakeTestDirectory(temp.Child("sub"));
    QorWriteTestFile(temp.Child("sub/inner.txt"), "");
  }
};

TEST_F(QorIAFolderImplTest, OnePathGivesOneObjectCachedRootPartFirst) {
  QorAutoRelease<QorIAFolder> deep = Folder("/alpha/beta");
  ASSERT_TRUE(deep);

  // Nothing was cached before: "/", "alpha" and "beta" were made, in one chain.
  QorIAFolderImpl* slash = top->FindCachedFolder("/");
  ASSERT_NE(slash, nullptr);
  QorIAFolderImpl* alpha = slash->FindCachedFolder("alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->FindCachedFolder("beta"), ImplOf<QorIAFolderImpl>(deep));
  EXPECT_EQ(PathOf(deep.get()), "/alpha/beta");

  QorAutoRelease<QorIAFolder> again = Folder("/alpha/beta");
  EXPECT_EQ(again.get(), deep.get());  // the same object, and so the same tie
  QorAutoRelease<QorIAFolder> parent;
  ASSERT_EQ(deep->get_ParentFolder(parent.out()), S_OK);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(parent), alpha);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(Folder("/alpha")), alpha);

  // The root folder is the top object above "/", not "/" itself, and the top folder is its own
  // root.
  EXPECT_EQ(top->GetRootFolder(), top);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(deep)->GetRootFolder(), top);
  EXPECT_NE(ImplOf<QorIAFolderImpl>(deep)->IsAKindOf("QorIAFileComponentImpl"), 0);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(deep)->IsAKindOf("QorIAFileImpl"), 0);
}

TEST_F(QorIAFolderImplTest, NamesAreComparedExactly) {
  QorAutoRelease<QorIAFolder> lower = Folder("/alpha/beta");
  QorAutoRelease<QorIAFolder> upper = Folder("/alpha/Beta");
  // Both ties are held here, so the two objects exist together and different addresses prove that
  // they are different objects.
  EXPECT_NE(ImplOf<QorIAFolderImpl>(lower), ImplOf<QorIAFolderImpl>(upper));
}

TEST_F(QorIAFolderImplTest, LocatingWithoutCreationCreatesNothing) {
  QorAutoRelease<QorIAFolder> alpha = Folder("/alpha");
  // The pointer is never followed. It starts non-null so that the null check below proves the call
  // wrote to it.
  QorIAFileImpl* file = reinterpret_cast<QorIAFileImpl*>(0x1);
  // A path that is not cached is no error when creation is off: the answer is S_OK with a null
  // pointer, so callers must test the pointer as well as the result.
  EXPECT_EQ(top->LocateFile("/alpha/beta/c.txt", false, file), S_OK);
  EXPECT_EQ(file, nullptr);
  // The search got as far as alpha, which is cached, and must not leave a beta behind on its way
  // to c.txt.
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(alpha)->FindCachedFolder("beta"), nullptr);

  QorIAFolderImpl* folder = reinterpret_cast<QorIAFolderImpl*>(0x1);
  EXPECT_EQ(top->LocateFolder("/gamma", false, folder), S_OK);
  EXPECT_EQ(folder, nullptr);
  EXPECT_EQ(top->FindCachedFolder("/")->FindCachedFolder("gamma"), nullptr);
}

// The tree files absolute paths spelled without "." and "..": another spelling would name
// another file once the current directory changes, or be a second object for one path.
TEST_F(QorIAFolderImplTest, OnlyPlainAbsolutePathsAreFiled) {
  for (const char* path : {"", "relative", "relative/a.txt", "/a/./b", "/a/../b", "/a/.."}) {
    auto* sentinel = reinterpret_cast<QorIAFile*>(0x1);
    QorIAFile* file = sentinel;
    EXPECT_EQ(top->GetFileObject(path, file), E_INVALIDARG) << path;
    EXPECT_EQ(file, nullptr) << path;
    QorAutoRelease<QorIAFolder> folder;
    EXPECT_EQ(top->GetFolderObject(path, folder.out()), E_INVALIDARG) << path;
    EXPECT_FALSE(folder) << path;
  }
  EXPECT_EQ(top->FindCachedFolder("relative"), nullptr);
  // Even "/" is absent, so a path like "/a/./b" is refused before the first part of its chain is
  // made.
  EXPECT_EQ(top->FindCachedFolder("/"), nullptr);
}

TEST_F(QorIAFolderImplTest, CountsAndPositionsFollowTheListing) {
  MakeListing();
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  auto* impl = ImplOf<QorIAFolderImpl>(folder);

  std::int32_t count = -7;
  // The number of directory opens so far is the baseline for the checks below, which pin down how
  // often the disk is read.
  const long opened = QorDirectoryOpenCount();
  EXPECT_EQ(impl->CountChildren(QorItemKind::File, count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(impl->CountChildren(QorItemKind::Folder, count), S_OK);
  EXPECT_EQ(count, 1);
  // Two counts cost two opens: each call lists the directory anew and keeps no earlier result.
  EXPECT_EQ(QorDirectoryOpenCount(), opened + 2);

  QorAutoRelease<QorBaseUnknown> first;
  // Positions start at 1 and run within one kind, so file 1 and folder 1 are different entries.
  ASSERT_EQ(impl->GetChildAt(1, QorItemKind::File, first.out()), S_OK);
  QorAutoRelease<QorBaseUnknown> again;
  ASSERT_EQ(impl->GetChildAt(1, QorItemKind::File, again.out()), S_OK);
  EXPECT_EQ(first.get(), again.get());
  auto* file = dynamic_cast<QorIAFile*>(first.get());
  ASSERT_NE(file, nullptr);
  const std::string path = PathOf(file);
  // The order of a directory listing is not fixed, so position 1 may be either file.
  EXPECT_TRUE(path == temp.Child("a.txt") || path == temp.Child("b.txt")) << path;
  // Asking by path gives the object that the listing gave, because both go through the same cache.
  EXPECT_EQ(File(path).get(), file);

  QorAutoRelease<QorBaseUnknown> sub;
  ASSERT_EQ(impl->GetChildAt(1, QorItemKind::Folder, sub.out()), S_OK);
  auto* subFolder = dynamic_cast<QorIAFolder*>(sub.get());
  ASSERT_NE(subFolder, nullptr);
  EXPECT_EQ(PathOf(subFolder), temp.Child("sub"));
  EXPECT_EQ(impl->FindCachedFolder("sub"), sub->GetImpl(0));
  // Two counts and three GetChildAt calls make five opens. The lookup by path in between opened no
  // directory.
  EXPECT_EQ(QorDirectoryOpenCount(), opened + 5);
}

TEST_F(QorIAFolderImplTest, PositionsThatNameNoEntryFailAndCreateNothing) {
  MakeListing();
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  auto* impl = ImplOf<QorIAFolderImpl>(folder);
  struct Case {
    std::int32_t index;
    QorItemKind kind;
  };
  const QorItemKind files = QorItemKind::File, folders = QorItemKind::Folder;
  // With two files and one folder, 0 and -1 lie before the first position, 3 is past the files,
  // and 2 is past the folders although temp has three entries in all.
  for (const Case& c : {Case{0, files}, Case{-1, files}, Case{3, files}, Case{2, folders}}) {
    auto* sentinel = reinterpret_cast<QorBaseUnknown*>(0x1);
    QorBaseUnknown* out = sentinel;
    EXPECT_EQ(impl->GetChildAt(c.index, c.kind, out), E_FAIL)
        << c.index << (c.kind == files ? " file" : " folder");
    EXPECT_EQ(out, nullptr);
  }
  for (const char* name : {"a.txt", "b.txt", "sub"}) {
    EXPECT_EQ(impl->FindCachedFile(name), nullptr) << name;
    EXPECT_EQ(impl->FindCachedFolder(name), nullptr) << name;
  }

  std::int32_t count = -7;
  // A folder object can be had for a path with nothing on the disk. Only listing it fails, and the
  // count is then set to 0 rather than left at -7.
  QorAutoRelease<QorIAFolder> missing = Folder(temp.Child("missing"));
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(missing)->CountChildren(QorItemKind::File, count), E_FAIL);
  EXPECT_EQ(count, 0);
}

TEST_F(QorIAFolderImplTest, AFileRemovedOutsideLeavesTheCountButNotTheCache) {
  MakeListing();
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  QorAutoRelease<QorIAFile> file = File(temp.Child("a.txt"));
  // The file is removed behind the tree's back, so no object is told. The count drops to 1 because
  // it reads the disk, while the held object still answers from the tree.
  ASSERT_EQ(std::remove(temp.Child("a.txt").c_str()), 0);
  std::int32_t count = -7;
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(folder)->CountChildren(QorItemKind::File, count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(NameOf(file.get()), "a.txt");
  EXPECT_EQ(PathOf(file.get()), temp.Child("a.txt"));
}

// The separator root "/" already ends with the separator: its children's paths get none
// added, and land in the objects that their own paths give.
TEST_F(QorIAFolderImplTest, TheSeparatorRootListsIntoTheObjectsOfTheChildPaths) {
  QorAutoRelease<QorIAFolder> slash = Folder("/");
  auto* impl = ImplOf<QorIAFolderImpl>(slash);
  std::int32_t count = 0;
  ASSERT_EQ(impl->CountChildren(QorItemKind::Folder, count), S_OK);
  ASSERT_GT(count, 0);
  std::vector<std::string> seen;
  for (std::int32_t i = 1; i <= count; ++i) {
    QorAutoRelease<QorBaseUnknown> child;
    ASSERT_EQ(impl->GetChildAt(i, QorItemKind::Folder, child.out()), S_OK);
    auto* folder = dynamic_cast<QorIAFolder*>(child.get());
    const std::string path = PathOf(folder);
    // The only separator must be the leading one: "/etc" gives 0 here, while a doubled "//etc"
    // would give 1.
    ASSERT_EQ(path.rfind('/'), 0u) << path;
    EXPECT_EQ(Folder(path).get(), folder) << path;
    seen.push_back(path);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "/etc"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "/tmp"), seen.end());
}

TEST_F(QorIAFolderImplTest, MarkingDeletedTakesTheWholeCachedSubtreeOut) {
  MakeListing();
  QorMakeTestDirectory(temp.Child("sub/deeper"));
  QorAutoRelease<QorIAFolder> held = Folder(temp.Child("sub"));
  QorAutoRelease<QorIAFile> heldFile = File(temp.Child("sub/inner.txt"));
  QorAutoRelease<QorIAFolder> deeper = Folder(temp.Child("sub/deeper"));
  File(temp.Child("sub/deeper/gone.txt"));  // cached only
  auto* sub = ImplOf<QorIAFolderImpl>(held);
  auto* parent = ImplOf<QorIAFolderImpl>(Folder(temp.Path()));
  // Taken while sub is still cached, so that the drop of exactly one below can be put down to the
  // cache letting go.
  const long subReferences = sub->GetRefCount();

  std::filesystem::remove_all(temp.Child("sub"));
  EXPECT_EQ(sub->MarkDeleted(), S_OK);

  EXPECT_TRUE(sub->IsDeleted());
  EXPECT_TRUE(ImplOf<QorIAFileImpl>(heldFile)->IsDeleted());
  EXPECT_TRUE(ImplOf<QorIAFolderImpl>(deeper)->IsDeleted());
  EXPECT_EQ(parent->FindCachedFolder("sub"), nullptr);
  EXPECT_EQ(sub->FindCachedFile("inner.txt"), nullptr);
  EXPECT_EQ(sub->FindCachedFolder("deeper"), nullptr);
  // gone.txt sits two levels below sub, which shows that the marking goes down through deeper and
  // empties its cache too.
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(deeper)->FindCachedFile("gone.txt"), nullptr);
  EXPECT_EQ(sub->GetRefCount(), subReferences - 1);  // the cache's reference went

  BSTR name = nullptr;
  EXPECT_EQ(held->get_Name(name), E_FAIL);
  EXPECT_EQ(heldFile->get_Name(name), E_FAIL);
  QorAutoRelease<QorIAFiles> files;
  EXPECT_EQ(held->get_Files(files.out()), E_FAIL);
  EXPECT_FALSE(files);
  QorAutoRelease<QorIAFolders> folders;
  EXPECT_EQ(held->get_SubFolders(folders.out()), E_FAIL);
  EXPECT_FALSE(folders);

  // Once more: refused, and no second release.
  EXPECT_EQ(sub->MarkDeleted(), E_FAIL);
  EXPECT_EQ(sub->GetRefCount(), subReferences - 1);

  QorMakeTestDirectory(temp.Child("sub"));
  QorAutoRelease<QorIAFolder> remade = Folder(temp.Child("sub"));
  // held still keeps the old object alive, so its address cannot have been reused and the
  // comparison is meaningful.
  EXPECT_NE(ImplOf<QorIAFolderImpl>(remade), sub);
}

TEST_F(QorIAFolderImplTest, EveryRequestMakesANewCollection) {
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  QorAutoRelease<QorIAFiles> first;
  ASSERT_EQ(folder->get_Files(first.out()), S_OK);
  QorAutoRelease<QorIAFiles> second;
  ASSERT_EQ(folder->get_Files(second.out()), S_OK);
  // Both collections are alive at this point, so different addresses mean two objects.
  EXPECT_NE(first->GetImpl(0), second->GetImpl(0));
  QorAutoRelease<QorIAFolders> folders;
  ASSERT_EQ(folder->get_SubFolders(folders.out()), S_OK);
  QorAutoRelease<QorBaseDispatch> parent;
  ASSERT_EQ(folders->get_Parent(parent.out()), S_OK);
  EXPECT_EQ(parent.get(), folder.get());
}

// The top folder stands for no directory: it lists nothing, not even a directory "ROOT" in
// the current directory.
TEST_F(QorIAFolderImplTest, TheTopFolderListsNothing) {
  QorMakeTestDirectory(temp.Child("ROOT"));
  QorWriteTestFile(temp.Child("ROOT/x.txt"), "");
  // From here the relative path "ROOT" names the directory just made. A listing by the top
  // folder's bare name would find x.txt and count 1.
  QorTestCurrentDirectory cwd(temp.Path());
  std::int32_t count = -1;
  EXPECT_EQ(top->CountChildren(QorItemKind::File, count), E_FAIL);
  EXPECT_EQ(count, 0);
  auto* sentinel = reinterpret_cast<QorBaseUnknown*>(0x1);
  QorBaseUnknown* child = sentinel;
  EXPECT_EQ(top->GetChildAt(1, QorItemKind::File, child), E_FAIL);
  EXPECT_EQ(child, nullptr);
}

// With its folders gone, a held file names no file at all; in particular not the file of
// its bare name in the current directory.
TEST_F(QorIAFolderImplTest, AFileOutlivingItsFoldersTouchesNothing) {
  QorMakeTestDirectory(temp.Child("tree"));
  QorMakeTestDirectory(temp.Child("cwd"));
  QorWriteTestFile(temp.Child("tree/kept.txt"), "in the tree");
  // The two files share a name but not their contents, so the reads at the end tell which of them
  // was touched.
  QorWriteTestFile(temp.Child("cwd/kept.txt"), "in the current directory");
  QorTestCurrentDirectory cwd(temp.Child("cwd"));
  QorAutoRelease<QorIAFile> held = File(temp.Child("tree/kept.txt"));
  File(temp.Child("tree/dropped.txt"));
  // This drops the tree while held keeps only the file object. The pointer is cleared so that
  // nothing reaches the released folder through it.
  top->Release();
  top = nullptr;

  auto* sentinel = reinterpret_cast<BSTR>(0x1);
  BSTR path = sentinel;
  EXPECT_EQ(held->get_Path(path), E_FAIL);
  // On failure the path argument is left as it was, unlike the object lookups, which set theirs to
  // null.
  EXPECT_EQ(path, sentinel);
  QorAutoRelease<QorIAFolder> parent;
  EXPECT_EQ(held->get_ParentFolder(parent.out()), E_FAIL);
  QorAutoRelease<QorIATextStream> stream;
  // Opening for writing would normally empty a file, so a stream opened on the bare name would
  // show up in the contents read below.
  EXPECT_EQ(held->OpenAsTextStream(QorTestBSTR("ForWriting").get(), stream.out()), E_FAIL);
  EXPECT_FALSE(stream);
  EXPECT_EQ(QorReadTestFile(temp.Child("cwd/kept.txt")), "in the current directory");
  EXPECT_EQ(QorReadTestFile(temp.Child("tree/kept.txt")), "in the tree");
}

// Folders in the middle of a chain renamed and moved while objects below them are held, with
// the paths as long as folders keep and so long that below the first levels none keeps its
// own: each held object's path, asked in turn with another branch's, follows the disk, and
// its facts read there.
TEST_F(QorIAFolderImplTest, HeldObjectsBelowARenameOrAMoveInAChainFollowTheDisk) {
  for (const bool shortKept : {false, true}) {
    SCOPED_TRACE(shortKept ? "short" : "as made");
    // With the short limit of ten characters past temp, "/short" adds 6 and "/short/l0" adds 9,
    // which fit, but "/short/l0/l1" adds 12. From l1 down, paths have to be put together from the
    // folders above.
    QorIAFolderImpl::SetLongestKeptPath(shortKept ? static_cast<int>(temp.Path().size()) + 10
                                                  : QorIAFolderImpl::kDefaultLongestKeptPath);
    // Inside the loop this string hides the fixture's top folder. Each round has its own
    // directory, so the second meets nothing left by the first.
    const std::string top = temp.Child(shortKept ? "short" : "made");
    std::string bottom = top;
    for (int i = 0; i < 12; ++i) bottom += "/l" + std::to_string(i);
    // The side branch leaves the main chain at l5, so f and g share the folders down to there and
    // then part.
    const std::string side = top + "/l0/l1/l2/l3/l4/l5/side";
    std::filesystem::create_directories(bottom);
    std::filesystem::create_directories(side);
    std::filesystem::create_directories(top + "/o");
    QorWriteTestFile(bottom + "/f", "f");
    QorWriteTestFile(side + "/g", "g");
    QorAutoRelease<QorIAFile> f = File(bottom + "/f");
    QorAutoRelease<QorIAFile> g = File(side + "/g");
    QorAutoRelease<QorIAFolder> middle = Folder(top + "/l0/l1/l2/l3/l4/l5/l6");
    auto expect = [&](const std::string& fPath, const std::string& gPath,
                      const std::string& middlePath) {
      // The second round asks again after each path has been worked out once, so a wrongly kept
      // result would show as well.
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(PathOf(f.get()), fPath);
        EXPECT_EQ(PathOf(g.get()), gPath);
        EXPECT_EQ(PathOf(middle.get()), middlePath);
      }
      std::int32_t size = 0;
      EXPECT_EQ(f->get_Size(size), S_OK);
      EXPECT_EQ(g->get_Size(size), S_OK);
      // Looking up the new path must find the held object, so the cache has to know the renamed or
      // moved folder by its new place.
      EXPECT_EQ(File(fPath).get(), f.get());
      EXPECT_EQ(File(gPath).get(), g.get());
    };
    // l3 lies above all three held objects, so this one rename changes every path that is checked.
    ASSERT_EQ(Folder(top + "/l0/l1/l2/l3")->put_Name(QorTestBSTR("R").get()), S_OK);
    const std::string renamed = top + "/l0/l1/l2/R";
    expect(renamed + "/l4/l5/l6/l7/l8/l9/l10/l11/f", renamed + "/l4/l5/side/g",
           renamed + "/l4/l5/l6");
    // l8 is below l6 and off the side branch, so only the path of f changes. The moved folder
    // keeps its name and lands at "/o/l8".
    ASSERT_EQ(Folder(renamed + "/l4/l5/l6/l7/l8")->Move(Folder(top + "/o").get()), S_OK);
    expect(top + "/o/l8/l9/l10/l11/f", renamed + "/l4/l5/side/g", renamed + "/l4/l5/l6");
  }
  // The limit is static and shared by all folders, so it would otherwise carry over into tests run
  // later in the same process.
  QorIAFolderImpl::SetLongestKeptPath(QorIAFolderImpl::kDefaultLongestKeptPath);
}

}  // namespace
