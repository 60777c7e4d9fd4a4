// A chain of folder objects as deep as a search reaches, on a thread with a small stack:
// building a path, re-filing, finding the top, marking deleted (all of it or the parts gone
// from disk), letting go of unheld objects and destroying the chain each take the same stack
// at any depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QorEnumVariant.h"
#include "QorFolderTreeFixture.h"
#include "QorIAFiles.h"
#include "QorTestChain.h"

namespace {

// Far deeper than a small stack would allow one frame per level, and a path still short
// enough for the temporary directory to remove.
constexpr int kLevels = 1500;
constexpr std::size_t kStackBytes = 128 << 10;

// The longest path a folder keeps: as made (the chain's paths pass it part-way down), and so
// short that below the first levels of the chain no folder keeps its own.
class QorDeepFolderChainTest : public QorFolderTreeTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    QorMakeTestChain(temp.Path(), kLevels, "x");
    QorIAFolderImpl::SetLongestKeptPath(GetParam());
  }
  void TearDown() override {
    QorIAFileComponentImpl::SetUnheldBound(QorIAFileComponentImpl::kDefaultUnheldBound);
    QorIAFolderImpl::SetLongestKeptPath(QorIAFolderImpl::kDefaultLongestKeptPath);
  }

  // The path of the file at the bottom of the chain whose first folder is `first`.
  std::string Bottom(const std::string& first) const {
    std::string path = temp.Child(first);
    for (int level = 1; level < kLevels; ++level) path += "/d";
    return path + "/leaf";
  }

  // The one file that a search of the whole tree finds.
  QorAutoRelease<QorIAFile> FindBottom() {
    QorAutoRelease<QorIAFiles> files;
    EXPECT_EQ(Folder(temp.Path())->FindFiles(QorTestBSTR("le?f").get(), VARIANT_TRUE, files.out()),
              S_OK);
    QorAutoRelease<QorIAFile> file;
    if (files) {
      EXPECT_EQ(files->Item(1, file.out()), S_OK);
    }
    return file;
  }
};

TEST_P(QorDeepFolderChainTest, EveryOperationOnTheChainRunsOnASmallStack) {
  QorOnSmallStack(
      [&] {
        // The path of a file found at the bottom, before and after the chain's first folder
        // is renamed; the identity of the object stays.
        QorAutoRelease<QorIAFile> file = FindBottom();
        ASSERT_TRUE(file);
        EXPECT_EQ(PathOf(file.get()), Bottom("d"));
        std::int32_t size = 0;
        EXPECT_EQ(file->get_Size(size), S_OK);
        EXPECT_EQ(size, 1);
        ASSERT_EQ(Folder(temp.Child("d"))->put_Name(QorTestBSTR("e").get()), S_OK);
        EXPECT_EQ(PathOf(file.get()), Bottom("e"));
        EXPECT_EQ(File(Bottom("e")).get(), file.get());
        file.reset();

        // Unheld, the chain leaves the cache folder by folder, the deepest first.
        QorIAFileComponentImpl::SetUnheldBound(1);
        EXPECT_LE(QorIAFileComponentImpl::UnheldCount(), 1u);
        file = FindBottom();
        ASSERT_TRUE(file);
        EXPECT_EQ(PathOf(file.get()), Bottom("e"));
        file.reset();
        EXPECT_LE(QorIAFileComponentImpl::UnheldCount(), 1u);
        QorIAFileComponentImpl::SetUnheldBound(QorIAFileComponentImpl::kDefaultUnheldBound);

        // A walk for the parts gone from disk reaches the bottom, and only the file went.
        file = FindBottom();
        ASSERT_TRUE(file);
        ASSERT_EQ(std::remove(Bottom("e").c_str()), 0);
        QorAutoRelease<QorIAFolder> first = Folder(temp.Child("e"));
        ImplOf<QorIAFolderImpl>(first)->MarkGoneParts();
        EXPECT_TRUE(ImplOf<QorIAFileImpl>(file)->IsDeleted());
        EXPECT_FALSE(ImplOf<QorIAFolderImpl>(first)->IsDeleted());
        first.reset();
        file.reset();
        QorWriteTestFile(Bottom("e"), "x");

        // Marking the first folder deleted marks the whole cached chain, a held file too.
        file = FindBottom();
        ASSERT_TRUE(file);
        ASSERT_EQ(ImplOf<QorIAFolderImpl>(Folder(temp.Child("e")))->MarkDeleted(), S_OK);
        EXPECT_TRUE(ImplOf<QorIAFileImpl>(file)->IsDeleted());
        BSTR path = nullptr;
        EXPECT_EQ(file->get_Path(path), E_FAIL);
        file.reset();

        // The top folder goes with the whole chain cached below it.
        ASSERT_EQ(std::rename(temp.Child("e").c_str(), temp.Child("d").c_str()), 0);
        file = FindBottom();
        ASSERT_TRUE(file);
        EXPECT_EQ(PathOf(file.get()), Bottom("d"));
        file.reset();
        top->Release();
        top = nullptr;
      },
      kStackBytes);
}

// A search of a chain with a file at every level, which the walk finds down the chain and back
// up it: each file has the path of its own level and is the object of that path.
TEST_P(QorDeepFolderChainTest, ASearchFindsAFileAtEveryLevelUnderItsOwnPath) {
  std::set<std::string> expected;
  std::string level = temp.Child("d");
  for (int depth = 1; depth < kLevels; ++depth, level += "/d") {
    QorWriteTestFile(level + "/f", "");
    expected.insert(level + "/f");
  }
  QorAutoRelease<QorIAFiles> files;
  ASSERT_EQ(Folder(temp.Path())->FindFiles(QorTestBSTR("f").get(), VARIANT_TRUE, files.out()),
            S_OK);
  std::set<std::string> found;
  std::vector<std::pair<std::size_t, QorAutoRelease<QorIAFile>>> held;
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(files->get__NewEnum(unknown.out()), S_OK);
  auto enumerator = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
  VARIANT value;
  ULONG fetched = 0;
  int checked = 0;
  while (enumerator->Next(1, &value, &fetched) == S_OK) {
    QorAutoRelease<QorIAFile> file =
        QorAutoRelease<QorBaseDispatch>(value.pdispVal).As<QorIAFile>(IID_QorIAFile);
    const std::string path = PathOf(file.get());
    if (++checked % 100 == 0) {
      EXPECT_EQ(File(path).get(), file.get()) << path.size();
    }
    EXPECT_TRUE(found.insert(path).second) << path.size();
    held.emplace_back(path.size(), std::move(file));
  }
  EXPECT_EQ(found, expected);
  // Their paths asked again from the bottom up and from the top down, each next to the last.
  std::sort(held.begin(), held.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> byDepth;
  for (std::string path = temp.Child("d") + "/f"; byDepth.size() < expected.size();
       path.insert(path.size() - 1, "d/"))
    byDepth.push_back(path);
  for (std::size_t i = held.size(); i-- > 0;)
    EXPECT_EQ(PathOf(held[i].second.get()), byDepth[i]) << i;
  QorIAFileComponentImpl::PathsChanged();
  for (std::size_t i = 0; i < held.size(); ++i)
    EXPECT_EQ(PathOf(held[i].second.get()), byDepth[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(LongestKeptPath, QorDeepFolderChainTest,
                         ::testing::Values(QorIAFolderImpl::kDefaultLongestKeptPath, 256),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == QorIAFolderImpl::kDefaultLongestKeptPath
                                      ? std::string("AsMade")
                                      : std::string("Short");
                         });

}  // namespace
