// A folder's search for files by a shell pattern: which files it finds (links, special files,
// depth), that its items are the cached objects of their paths, how it meets folders it cannot
// read and a tree that changes under it, and memory running out anywhere in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "QorAllocationSweep.h"
#include "QorEnumVariant.h"
#include "QorFolderTreeFixture.h"
#include "QorIAFiles.h"
#include "QorTestChain.h"
#include "QorTestHooks.h"

namespace {

class QorFindFilesTest : public QorFolderTreeTest {
 protected:
  // temp: a.log, b.txt, data_01.csv, data_1.csv, .hidden.log, sub/c.log, sub/deep/d.log,
  // sub/deep/e.txt, a link to sub (never entered), a link to b.txt, a link to nothing, a FIFO.
  void SetUp() override {
    for (const char* name : {"a.log", "b.txt", "data_01.csv", "data_1.csv", ".hidden.log"})
      QorWriteTestFile(temp.Child(name), "x");
    std::filesystem::create_directories(temp.Child("sub/deep"));
    for (const char* name : {"sub/c.log", "sub/deep/d.log", "sub/deep/e.txt"})
      QorWriteTestFile(temp.Child(name), "yy");
    std::filesystem::create_directory_symlink(temp.Child("sub"), temp.Child("linked-sub"));
    std::filesystem::create_symlink(temp.Child("b.txt"), temp.Child("linked-b.log"));
    std::filesystem::create_symlink(temp.Child("nowhere"), temp.Child("dangling.log"));
    ASSERT_EQ(mkfifo(temp.Child("pipe.log").c_str(), 0600), 0);
  }

  QorAutoRelease<QorIAFiles> Find(const std::string& folder, const char* pattern, bool recursive) {
    QorAutoRelease<QorIAFiles> files;
    EXPECT_EQ(Folder(folder)->FindFiles(QorTestBSTR(pattern).get(),
                                        recursive ? VARIANT_TRUE : VARIANT_FALSE, files.out()),
              S_OK);
    return files;
  }

  // The items of one enumeration, as paths below temp, and the objects themselves.
  std::vector<std::string> Enumerate(QorIAFiles* files,
                                     std::vector<QorAutoRelease<QorIAFile>>* objects = nullptr) {
    QorAutoRelease<QorBaseUnknown> unknown;
    EXPECT_EQ(files->get__NewEnum(unknown.out()), S_OK);
    std::vector<std::string> paths;
    if (!unknown) return paths;
    auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
    VARIANT item;
    ULONG fetched = 0;
    while (enumerator->Next(1, &item, &fetched) == S_OK) {
      QorAutoRelease<QorBaseDispatch> dispatch(item.pdispVal);
      QorAutoRelease<QorIAFile> file = dispatch.As<QorIAFile>(IID_QorIAFile);
      paths.push_back(PathOf(file.get()).substr(temp.Path().size() + 1));
      if (objects) objects->push_back(file);
    }
    return paths;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

TEST_F(QorFindFilesTest, FindsTheFilesWhoseNamesMatchNeverThroughALinkToAFolder) {
  struct Case {
    const char* pattern;
    bool recursive;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"*.log", false, {".hidden.log", "a.log", "linked-b.log"}},
      {"*.log", true, {".hidden.log", "a.log", "linked-b.log", "sub/c.log", "sub/deep/d.log"}},
      {"data_??.csv", true, {"data_01.csv"}},
      {"[de].*", true, {"sub/deep/d.log", "sub/deep/e.txt"}},
      {"*", false, {".hidden.log", "a.log", "b.txt", "data_01.csv", "data_1.csv", "linked-b.log"}},
      {"nothing*", true, {}},
  };
  // Folders read in their usual batch, and one or two names at a time.
  for (const std::size_t batch : {std::size_t{0}, std::size_t{1}, std::size_t{2}})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.pattern) + (c.recursive ? " recursive" : "") + " batch " +
                   std::to_string(batch));
      QorSetListingBatchForTest(batch);
      QorAutoRelease<QorIAFiles> files = Find(temp.Path(), c.pattern, c.recursive);
      EXPECT_EQ(Sorted(Enumerate(files.get())), c.found);
      std::int32_t count = -1;
      EXPECT_EQ(files->get_Count(count), S_OK);
      EXPECT_EQ(count, static_cast<std::int32_t>(c.found.size()));
      std::int32_t skipped = -1;
      EXPECT_EQ(files->get_SkippedFolders(skipped), S_OK);
      EXPECT_EQ(skipped, 0);
    }
  QorSetListingBatchForTest(0);
}

// A folder read a few names at a time, with a chain below it deeper than the walk keeps open:
// the rest of its names is read before its listing closes, and every file is found once.
TEST_F(QorFindFilesTest, AFolderReadInBatchesGoesOnAfterAChainBelowIt) {
  std::set<std::string> expected;
  std::string level = temp.Child("top");
  for (int depth = 0; depth < 20; ++depth, level += "/d") {
    QorMakeTestDirectory(level);
    for (const char* name : {"x.dat", "y.dat", "z.dat"}) {
      QorWriteTestFile(level + "/" + name, "");
      expected.insert(level.substr(temp.Path().size() + 1) + "/" + name);
    }
  }
  for (int i = 0; i < 10; ++i) {
    const std::string name = "top/" + std::to_string(i) + ".dat";
    QorWriteTestFile(temp.Child(name), "");
    expected.insert(name);
  }
  QorSetListingBatchForTest(2);
  const std::vector<std::string> found = Enumerate(Find(temp.Child("top"), "*.dat", true).get());
  QorSetListingBatchForTest(0);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
  EXPECT_EQ(found.size(), expected.size());
}

// Items by position and by enumeration are the objects the tree hands out for their paths.
TEST_F(QorFindFilesTest, ItemsAreTheCachedObjectsOfTheirPaths) {
  QorAutoRelease<QorIAFiles> files = Find(temp.Path(), "*.log", true);
  std::vector<QorAutoRelease<QorIAFile>> objects;
  const std::vector<std::string> paths = Enumerate(files.get(), &objects);
  ASSERT_EQ(paths.size(), 5u);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(File(temp.Child(paths[i])).get(), objects[i].get()) << paths[i];
    QorAutoRelease<QorIAFile> byPosition;
    ASSERT_EQ(files->Item(static_cast<std::int32_t>(i + 1), byPosition.out()), S_OK);
    EXPECT_EQ(byPosition.get(), objects[i].get()) << paths[i];
  }
  for (std::int32_t index : {0, -1, 6}) {
    auto* sentinel = reinterpret_cast<QorIAFile*>(0x5e7);
    QorIAFile* item = sentinel;
    EXPECT_EQ(files->Item(index, item), E_FAIL) << index;
    EXPECT_EQ(item, nullptr) << index;
  }
  // A plain files collection passes no folder by.
  QorAutoRelease<QorIAFiles> own;
  ASSERT_EQ(Folder(temp.Path())->get_Files(own.out()), S_OK);
  std::int32_t skipped = -1;
  EXPECT_EQ(own->get_SkippedFolders(skipped), S_OK);
  EXPECT_EQ(skipped, 0);
}

TEST_F(QorFindFilesTest, RefusesWhatItCannotSearch) {
  QorAutoRelease<QorIAFolder> missing = Folder(temp.Child("missing"));
  QorAutoRelease<QorIAFiles> files;
  ASSERT_EQ(missing->FindFiles(QorTestBSTR("*").get(), VARIANT_TRUE, files.out()), S_OK);
  std::int32_t count = -1;
  EXPECT_LT(files->get_Count(count), 0);
  QorBaseUnknown* enumerator = reinterpret_cast<QorBaseUnknown*>(0x5e7);
  EXPECT_LT(files->get__NewEnum(enumerator), 0);
  EXPECT_EQ(enumerator, nullptr);
  // A pattern with a NUL in it has no narrow form to match with.
  QorIAFiles* none = reinterpret_cast<QorIAFiles*>(0x5e7);
  BSTR withNul = QorAllocString(u"a\0b", 3);
  EXPECT_EQ(Folder(temp.Path())->FindFiles(withNul, VARIANT_TRUE, none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  QorFreeString(withNul);
}

// A folder that cannot be read is passed by and counted; the search goes on around it. Run
// as the user nobody where the test may switch to it (as root), else as the test's own user.
TEST_F(QorFindFilesTest, PassesByFoldersItCannotReadAndCountsThem) {
  std::filesystem::create_directories(temp.Child("locked/inner"));
  QorWriteTestFile(temp.Child("locked/inner/hidden.log"), "z");
  ASSERT_EQ(chmod(temp.Child("locked").c_str(), 0), 0);
  auto search = [&] {
    QorAutoRelease<QorIAFiles> files = Find(temp.Path(), "*.log", true);
    const std::vector<std::string> found = Sorted(Enumerate(files.get()));
    std::int32_t skipped = -1;
    files->get_SkippedFolders(skipped);
    return found.size() == 5 && skipped == 1 &&
           std::find(found.begin(), found.end(), "sub/c.log") != found.end();
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(search());
  } else {
    // Everyone may walk the tree but the locked folder.
    for (const std::string& path : {temp.Path(), temp.Child("sub"), temp.Child("sub/deep")})
      ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && search() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(chmod(temp.Child("locked").c_str(), 0700), 0);
}

// Folders removed, renamed or moved out of the tree while the search walks it: it never hands
// out a file outside the tree, and goes on or stops with a failure code, never crashing.
TEST_F(QorFindFilesTest, ATreeChangingUnderTheSearchNeverLetsItOut) {
  // A chain deeper than the walk keeps open, with a file at every level, and a folder outside.
  std::string chain = temp.Child("chain");
  for (int level = 0; level < 12; ++level) {
    std::filesystem::create_directories(chain);
    QorWriteTestFile(chain + "/f" + std::to_string(level) + ".log", "c");
    chain += "/l";
  }
  QorTempDirectory outside;
  QorWriteTestFile(outside.Child("outside.log"), "o");
  QorAutoRelease<QorIAFiles> files = Find(temp.Path(), "*.log", true);
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(files->get__NewEnum(unknown.out()), S_OK);
  auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
  bool moved = false;
  HRESULT rc = S_OK;
  for (int calls = 0; calls < 100; ++calls) {
    VARIANT item;
    ULONG fetched = 0;
    rc = enumerator->Next(1, &item, &fetched);
    if (rc != S_OK) break;
    QorAutoRelease<QorBaseDispatch> dispatch(item.pdispVal);
    const std::string path = PathOf(dispatch.As<QorIAFile>(IID_QorIAFile).get());
    EXPECT_EQ(path.rfind(temp.Path() + "/", 0), 0u) << path;
    EXPECT_EQ(path.find("outside"), std::string::npos) << path;
    if (!moved && path.find("f11.log") != std::string::npos) {
      // At the bottom: the chain's second level goes outside, and sub goes away.
      ASSERT_EQ(std::rename(temp.Child("chain/l").c_str(), outside.Child("l").c_str()), 0);
      std::filesystem::remove_all(temp.Child("sub"));
      moved = true;
    }
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(rc == S_FALSE || rc < 0) << std::hex << rc;
}

// A walk that has to stop part-way, because a level it went far below was moved away meanwhile,
// ends its enumeration with a failure, not as if it had seen the whole tree, even when it
// stops in the middle of a run of objects read ahead.
TEST_F(QorFindFilesTest, AWalkThatStopsPartWayEndsWithAFailure) {
  QorMakeTestDirectory(temp.Child("c"));
  QorMakeTestChain(temp.Child("c"), 12, "leaf");
  std::string bottom = temp.Child("c");
  for (int level = 0; level < 12; ++level) bottom += "/d";
  for (int i = 0; i < 40; ++i) QorWriteTestFile(bottom + "/f" + std::to_string(i) + ".log", "");
  QorAutoRelease<QorIAFiles> files = Find(temp.Child("c"), "*.log", true);
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(files->get__NewEnum(unknown.out()), S_OK);
  auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
  VARIANT item;
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(1, &item, &fetched), S_OK);
  QorAutoRelease<QorBaseDispatch>{item.pdispVal};
  // Out of the folder above it, whose descriptor the walk has closed by now.
  ASSERT_EQ(std::rename(temp.Child("c/d/d/d/d/d").c_str(), temp.Child("moved").c_str()), 0);
  int given = 1;
  HRESULT rc;
  while ((rc = enumerator->Next(1, &item, &fetched)) == S_OK) {
    QorAutoRelease<QorBaseDispatch>{item.pdispVal};
    ++given;
  }
  EXPECT_EQ(given, 40);
  EXPECT_LT(rc, 0) << std::hex << rc;
}

// A folder whose files the search has handed out, moved elsewhere through its object before
// the search goes back up: the files that follow in the folder above are that folder's, not
// the moved one's new parent's. The move falls where a run of objects read ahead ends.
TEST_F(QorFindFilesTest, AFolderMovedAwayAfterItsFilesLeavesTheFolderAboveItsOwnFiles) {
  const std::string a = temp.Child("s/a");
  std::filesystem::create_directories(a);
  QorMakeTestDirectory(temp.Child("elsewhere"));
  for (int i = 0; i < 40; ++i) QorWriteTestFile(a + "/g" + std::to_string(i) + ".dat", "");
  // A sub-folder that some file follows in the listing, and how many files come before it.
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(a))
      names.push_back(entry.path().filename().string());
    return names;
  };
  std::string sub;
  std::size_t before = 0;
  for (int attempt = 0; sub.empty() && attempt < 8; ++attempt) {
    const std::string name = "sub" + std::to_string(attempt);
    QorMakeTestDirectory(a + "/" + name);
    const std::vector<std::string> names = listing();
    const auto at = std::find(names.begin(), names.end(), name);
    if (at + 1 == names.end()) {
      std::filesystem::remove(a + "/" + name);
      continue;
    }
    sub = name;
    before = static_cast<std::size_t>(at - names.begin());
  }
  ASSERT_FALSE(sub.empty());
  // Its files end the run of 32 objects read ahead in which they come.
  const std::size_t inSub = 32 - before % 32;
  for (std::size_t i = 0; i < inSub; ++i)
    QorWriteTestFile(a + "/" + sub + "/h" + std::to_string(i) + ".dat", "");
  QorAutoRelease<QorIAFiles> files = Find(temp.Child("s"), "*.dat", true);
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(files->get__NewEnum(unknown.out()), S_OK);
  auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
  std::vector<std::string> after;
  VARIANT item;
  ULONG fetched = 0;
  for (std::size_t given = 0; enumerator->Next(1, &item, &fetched) == S_OK; ++given) {
    QorAutoRelease<QorBaseDispatch> dispatch(item.pdispVal);
    if (given >= before + inSub)
      after.push_back(PathOf(dispatch.As<QorIAFile>(IID_QorIAFile).get()));
    if (given + 1 == before + inSub) {
      ASSERT_EQ(Folder(a + "/" + sub)->Move(Folder(temp.Child("elsewhere")).get()), S_OK);
    }
  }
  ASSERT_EQ(after.size(), 40 - before);
  for (const std::string& path : after) {
    EXPECT_EQ(path.rfind(a + "/g", 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
}

// Wherever memory runs out in a search, its count and enumeration fail or give every file;
// nothing is left alive.
TEST_F(QorFindFilesTest, OutOfMemoryAnywhereFailsCleanly) {
  const std::vector<std::string> expected = {".hidden.log", "a.log", "linked-b.log", "sub/c.log",
                                             "sub/deep/d.log"};
  QorAutoRelease<QorIAFolder> folder = Folder(temp.Path());
  const long ties = QorLiveTieCount();
  auto request = [&] {
    QorAutoRelease<QorIAFiles> files;
    if (folder->FindFiles(QorTestBSTR("*.log").get(), VARIANT_TRUE, files.out()) < 0) return false;
    std::int32_t count = 0;
    if (files->get_Count(count) < 0 || count != 5) return false;
    QorAutoRelease<QorBaseUnknown> unknown;
    if (files->get__NewEnum(unknown.out()) < 0) return false;
    auto* enumerator = static_cast<IEnumVARIANT*>(unknown.get());
    std::vector<std::string> paths;
    VARIANT item;
    ULONG fetched = 0;
    HRESULT rc;
    while ((rc = enumerator->Next(1, &item, &fetched)) == S_OK) {
      QorAutoRelease<QorBaseDispatch> dispatch(item.pdispVal);
      BSTR path = nullptr;
      if (dispatch.As<QorIAFile>(IID_QorIAFile)->get_Path(path) < 0) return false;
      paths.push_back(QorTakeString(path).substr(temp.Path().size() + 1));
    }
    return rc == S_FALSE && Sorted(paths) == expected;
  };
  EXPECT_GT(QorSweepAllocationFailures(request, ties), 5);
  EXPECT_TRUE(request());
  EXPECT_EQ(QorLiveTieCount(), ties);
}

}  // namespace
