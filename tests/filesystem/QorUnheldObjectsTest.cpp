// Cached objects that nobody holds leave the cache beyond a bound, least recently used first,
// while every object a client holds keeps its identity, its place and its folders above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QorCallOnExit.h"
#include "QorEnumVariant.h"
#include "QorFolderTreeFixture.h"
#include "QorFreshProcess.h"
#include "QorIAFilesImpl.h"

namespace {

class QorUnheldObjectsTest : public QorFolderTreeTest {
 protected:
  void SetUp() override {
    // The list is the process's: what the file-system root kept cached for earlier tests
    // stays on it until the exit routines let that root go.
    QorRunExitFunctions();
    ASSERT_EQ(QorIAFileComponentImpl::UnheldCount(), 0u);
    QorIAFileComponentImpl::SetUnheldBound(kBound);
  }
  void TearDown() override {
    QorIAFileComponentImpl::SetUnheldBound(QorIAFileComponentImpl::kDefaultUnheldBound);
  }

  static std::string Name(int i) {
    return std::string("f").append(std::to_string(i)).append(".txt");
  }

  // The files of `folder`, in one enumeration of its files collection.
  std::vector<QorAutoRelease<QorIAFile>> Walk(QorIAFolder* folder) {
    std::vector<QorAutoRelease<QorIAFile>> items;
    QorAutoRelease<QorIAFiles> files;
    EXPECT_EQ(folder->get_Files(files.out()), S_OK);
    QorAutoRelease<QorBaseUnknown> unknown;
    EXPECT_EQ(files->get__NewEnum(unknown.out()), S_OK);
    auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
    VARIANT item;
    ULONG fetched = 0;
    while (enumerator->Next(1, &item, &fetched) == S_OK && fetched == 1) {
      QorAutoRelease<QorIAFile> file;
      EXPECT_EQ(item.punkVal->QueryInterface(IID_QorIAFile, file.out_void()), S_OK);
      QorVariantClear(item);
      items.push_back(std::move(file));
    }
    return items;
  }

  static constexpr std::size_t kBound = 8;
};

// Every 50th file of a listing held, the rest dropped at once: the held ones are handed out
// again as themselves in every later walk, the others left the cache and come back new.
TEST_F(QorUnheldObjectsTest, HeldObjectsKeepTheirIdentityAcrossHeavyEviction) {
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) QorWriteTestFile(temp.Child(Name(i)), "x");
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  auto* impl = ImplOf<QorIAFolderImpl>(folder);

  std::map<int, QorAutoRelease<QorIAFile>> held;
  for (auto& file : Walk(folder.get()))
    if (const int i = std::stoi(NameOf(file.get()).substr(1)); i % 50 == 0) held[i] = file;
  ASSERT_EQ(held.size(), kFiles / 50u);
  EXPECT_LE(QorIAFileComponentImpl::UnheldCount(), kBound);

  for (int pass = 0; pass < 2; ++pass) {
    int cachedBefore = 0;
    for (int i = 0; i < kFiles; ++i)
      cachedBefore += impl->FindCachedFile(QorUnicodeString((Name(i)).c_str())) ? 1 : 0;
    EXPECT_LE(cachedBefore, static_cast<int>(held.size() + kBound)) << pass;
    int same = 0;
    for (auto& file : Walk(folder.get())) {
      const std::string name = NameOf(file.get());
      if (const int i = std::stoi(name.substr(1)); i % 50 == 0) {
        EXPECT_EQ(file.get(), held[i].get()) << name;
        ++same;
      }
      EXPECT_EQ(impl->FindCachedFile(QorUnicodeString((name).c_str())), file->GetImpl(0)) << name;
    }
    EXPECT_EQ(same, static_cast<int>(held.size()));
    EXPECT_LE(QorIAFileComponentImpl::UnheldCount(), kBound);
  }
  for (auto& [i, file] : held) EXPECT_EQ(File(PathOf(file.get())).get(), file.get());
}

// A held file keeps the chain of folders above it, though nobody holds them and everything
// around them left: its parent link, path, rename and move all still work on those objects.
TEST_F(QorUnheldObjectsTest, AHeldFileKeepsItsUnheldFoldersAndMovesAndRenames) {
  std::filesystem::create_directories(temp.Child("a/b"));
  QorMakeTestDirectory(temp.Child("to"));
  QorWriteTestFile(temp.Child("a/b/kept.txt"), "k");
  for (int i = 0; i < 40; ++i) QorWriteTestFile(temp.Child("a/b/" + Name(i)), "x");
  QorAutoRelease<QorIAFile> kept = File(temp.Child("a/b/kept.txt"));
  auto* keptImpl = ImplOf<QorIAFileImpl>(kept);
  QorAutoRelease<QorIAFolder> b = Folder(temp.Child("a/b"));
  auto* bImpl = ImplOf<QorIAFolderImpl>(b);
  Walk(b.get());
  b.reset();
  // Its siblings went; the unheld folders above it stayed.
  EXPECT_EQ(bImpl->FindCachedFile(QorUnicodeString((Name(0)).c_str())), nullptr);
  EXPECT_LE(QorIAFileComponentImpl::UnheldCount(), kBound);
  QorAutoRelease<QorIAFolder> parent;
  ASSERT_EQ(kept->get_ParentFolder(parent.out()), S_OK);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(parent), bImpl);
  EXPECT_EQ(Folder(temp.Child("a/b")).get(), parent.get());
  parent.reset();

  ASSERT_EQ(kept->put_Name(QorTestBSTR("renamed.txt").get()), S_OK);
  EXPECT_EQ(bImpl->FindCachedFile("renamed.txt"), keptImpl);
  EXPECT_EQ(File(temp.Child("a/b/renamed.txt")).get(), kept.get());
  Walk(Folder(temp.Child("a/b")).get());  // the siblings come and go again

  QorAutoRelease<QorIAFolder> to = Folder(temp.Child("to"));
  ASSERT_EQ(kept->Move(to.get()), S_OK);
  to.reset();
  Walk(Folder(temp.Child("a/b")).get());
  EXPECT_EQ(PathOf(kept.get()), temp.Child("to/renamed.txt"));
  EXPECT_EQ(File(temp.Child("to/renamed.txt")).get(), kept.get());
  EXPECT_TRUE(std::filesystem::exists(temp.Child("to/renamed.txt")));

  // The folder it left, no longer above anything held, may go: a later lookup makes anew.
  QorAutoRelease<QorIAFolder> again = Folder(temp.Child("a/b"));
  EXPECT_EQ(again->GetImpl(0)->IsAKindOf("QorIAFolderImpl") != 0, true);
  EXPECT_FALSE(keptImpl->IsDeleted());
}

// A held folder renamed after its unheld children went: what is asked for below it later
// has the new path; a held child below it follows the rename.
TEST_F(QorUnheldObjectsTest, RenamingAHeldFolderWhoseChildrenWentKeepsTheHeldOnesBelow) {
  QorMakeTestDirectory(temp.Child("d"));
  for (int i = 0; i < 40; ++i) QorWriteTestFile(temp.Child("d/" + Name(i)), "x");
  QorAutoRelease<QorIAFolder> d = Folder(temp.Child("d"));
  QorAutoRelease<QorIAFile> one = File(temp.Child("d/" + Name(3)));
  Walk(d.get());
  ASSERT_EQ(d->put_Name(QorTestBSTR("e").get()), S_OK);
  EXPECT_EQ(PathOf(one.get()), temp.Child("e/" + Name(3)));
  EXPECT_EQ(File(temp.Child("e/" + Name(3))).get(), one.get());
  EXPECT_EQ(PathOf(File(temp.Child("e/" + Name(7))).get()), temp.Child("e/" + Name(7)));
  EXPECT_EQ(Folder(temp.Child("e")).get(), d.get());
}

// A delete through the object model marks what is held below the folder, however much of the
// cached tree around it had left.
TEST_F(QorUnheldObjectsTest, ADeleteMarksTheHeldObjectsBelow) {
  std::filesystem::create_directories(temp.Child("gone/deep"));
  for (int i = 0; i < 40; ++i) QorWriteTestFile(temp.Child("gone/deep/" + Name(i)), "x");
  QorAutoRelease<QorIAFile> held = File(temp.Child("gone/deep/" + Name(5)));
  QorAutoRelease<QorIAFolder> deep = Folder(temp.Child("gone/deep"));
  Walk(deep.get());
  deep.reset();
  QorAutoRelease<QorIAFolder> gone = Folder(temp.Child("gone"));
  std::filesystem::remove_all(temp.Child("gone"));
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(gone)->MarkDeleted(), S_OK);
  EXPECT_TRUE(ImplOf<QorIAFileImpl>(held)->IsDeleted());
  BSTR path = nullptr;
  EXPECT_EQ(held->get_Path(path), E_FAIL);
  EXPECT_EQ(ImplOf<QorIAFolderImpl>(Folder(temp.Path()))->FindCachedFolder("gone"), nullptr);
}

// Lowering the bound lets the oldest go at once; every unheld object that leaves is
// destroyed, and one that is asked for again is new.
TEST_F(QorUnheldObjectsTest, TheOldestGoFirst) {
  for (int i = 0; i < 6; ++i) QorWriteTestFile(temp.Child(Name(i)), "x");
  QorIAFileComponentImpl::SetUnheldBound(100);
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  auto* impl = ImplOf<QorIAFolderImpl>(folder);
  for (int i = 0; i < 6; ++i) File(temp.Child(Name(i)));  // each let go at once, in order
  File(temp.Child(Name(0)));                              // used again: now the newest
  const std::size_t before = QorIAFileComponentImpl::UnheldCount();
  QorIAFileComponentImpl::SetUnheldBound(before - 3);
  EXPECT_EQ(QorIAFileComponentImpl::UnheldCount(), before - 3);
  for (int i : {1, 2, 3})
    EXPECT_EQ(impl->FindCachedFile(QorUnicodeString((Name(i)).c_str())), nullptr) << i;
  for (int i : {0, 4, 5})
    EXPECT_NE(impl->FindCachedFile(QorUnicodeString((Name(i)).c_str())), nullptr) << i;
}

// The smallest bound: every item taken by position and let go leaves before the next comes,
// and a folder that the first such departure leaves empty goes before the new item does.
TEST_F(QorUnheldObjectsTest, ItemsByPositionWithTheSmallestBound) {
  for (int i = 0; i < 150; ++i) QorWriteTestFile(temp.Child(Name(i)), "x");
  QorMakeTestDirectory(temp.Child("old"));
  QorWriteTestFile(temp.Child("old/x.txt"), "x");
  QorIAFileComponentImpl::SetUnheldBound(1);
  File(temp.Child("old/x.txt"));
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  QorAutoRelease<QorIAFiles> files;
  ASSERT_EQ(folder->get_Files(files.out()), S_OK);
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= 150; ++i) {
      QorAutoRelease<QorIAFile> file;
      ASSERT_EQ(files->Item(i, file.out()), S_OK) << i;
      EXPECT_EQ(NameOf(file.get()).substr(0, 1), "f");
      EXPECT_LE(QorIAFileComponentImpl::UnheldCount(), 1u);
    }
  }
}

// A search down and back up a tree with the smallest bound, each item let go of at once but
// every seventh: the folders it steps between stay while it stands in them, and every item,
// held or not, is the object of its own path.
TEST_F(QorUnheldObjectsTest, ASearchWithTheSmallestBoundHandsOutTheObjectsOfTheirPaths) {
  std::vector<std::string> expected;
  for (const char* folder : {"a", "a/b", "a/b/c", "a/d", "e"}) {
    std::filesystem::create_directories(temp.Child(folder));
    for (int i = 0; i < 5; ++i) {
      QorWriteTestFile(temp.Child(std::string(folder) + "/" + Name(i)), "x");
      expected.push_back(temp.Child(std::string(folder) + "/" + Name(i)));
    }
  }
  QorIAFileComponentImpl::SetUnheldBound(1);
  QorAutoRelease<QorIAFiles> files;
  ASSERT_EQ(Folder(temp.Path())->FindFiles(QorTestBSTR("*.txt").get(), VARIANT_TRUE, files.out()),
            S_OK);
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(files->get__NewEnum(unknown.out()), S_OK);
  auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
  std::vector<std::string> found;
  std::vector<std::pair<std::string, QorAutoRelease<QorIAFile>>> held;
  VARIANT item;
  ULONG fetched = 0;
  while (enumerator->Next(1, &item, &fetched) == S_OK) {
    QorAutoRelease<QorIAFile> file;
    ASSERT_EQ(item.punkVal->QueryInterface(IID_QorIAFile, file.out_void()), S_OK);
    QorVariantClear(item);
    const std::string path = PathOf(file.get());
    EXPECT_EQ(File(path).get(), file.get()) << path;
    found.push_back(path);
    if (found.size() % 7 == 0) held.emplace_back(path, std::move(file));
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  unknown.reset();
  files.reset();
  for (auto& [path, file] : held) {
    EXPECT_EQ(PathOf(file.get()), path);
    EXPECT_EQ(File(path).get(), file.get()) << path;
  }
}

// The trace prints one construction and one destruction per object, also for the objects
// that leave the cache, and its count stays the number of objects alive. The trace switches
// are read once per process: it traces in a process of its own.
TEST(QorUnheldTraceTest, CountsStayExactWhileUnheldObjectsLeave) {
  QorRunInAFreshProcess([] {
    setenv("QORIA_FILE_SYSTEM_DEBUG", "", 1);
    QorIAFileComponentImpl::SetUnheldBound(2);
    QorTempDirectory temp;
    testing::internal::CaptureStdout();
    auto* top = new QorIAFolderImpl(nullptr, "ROOT");
    QorIAFolderImpl* folder = nullptr;
    ASSERT_EQ(top->LocateFolder(QorUnicodeString(temp.Path().c_str()), true, folder), S_OK);
    const std::string folders = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) {
      QorIAFile* file = nullptr;
      ASSERT_EQ(
          top->GetFileObject(
              QorUnicodeString(temp.Child(std::string("f").append(std::to_string(i))).c_str()),
              file),
          S_OK);
      file->Release();
    }
    const std::int32_t alive = QorIAFileComponentImpl::liveCount;
    const std::string walk = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    top->Release();
    const std::string end = folders + walk + testing::internal::GetCapturedStdout();
    QorIAFileComponentImpl::SetUnheldBound(QorIAFileComponentImpl::kDefaultUnheldBound);
    unsetenv("QORIA_FILE_SYSTEM_DEBUG");

    auto lines = [](const std::string& trace, const std::string& start) {
      int n = 0;
      for (std::size_t at = 0; (at = trace.find(start, at)) != std::string::npos; ++at) ++n;
      return n;
    };
    EXPECT_EQ(lines(end, ">>> "), lines(end, "<<< "));
    EXPECT_EQ(QorIAFileComponentImpl::liveCount, 0);
    // The top folder, the folders of the temporary path and the two newest files were alive
    // before the top folder went; the older files had gone, each with its destruction line
    // beside its search key's pair.
    const std::string& base = temp.Path();
    const int above = 1 + static_cast<int>(std::count(base.begin(), base.end(), '/'));
    EXPECT_EQ(alive, 1 + above + 2);
    for (int i = 0; i < 10; ++i) {
      const std::string name =
          std::string("QorIAFileComponentImpl(f").append(std::to_string(i)).append(") | ");
      EXPECT_EQ(lines(walk, ">>> " + name), 2) << i;
      EXPECT_EQ(lines(walk, "<<< ~" + name), i < 8 ? 2 : 1) << i;
    }
  });
}

}  // namespace
