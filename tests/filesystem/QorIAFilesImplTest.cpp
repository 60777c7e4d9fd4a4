// The files and folders collections over real directories: counts and positions in listing
// order, identity of the items, the enumerator's one listing as it goes, failures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorBSTR.h"
#include "QorEnumVariant.h"
#include "QorIAApplication.h"
#include "QorIAFileImpl.h"
#include "QorIAFiles.h"
#include "QorIAFilesImpl.h"
#include "QorIAFolderImpl.h"
#include "QorIAFolders.h"
#include "QorIAFoldersImpl.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorSystem.h"
#include "QorTestFiles.h"
#include "QorTestHooks.h"
#include "QorTestText.h"
#include "QorTieRuntime.h"

namespace {

// An address that is never dereferenced. A get_Parent call must replace it with an object or with
// null, so a call that left its out parameter alone would show in the checks.
QorBaseDispatch* const kDispatchSentinel = reinterpret_cast<QorBaseDispatch*>(0x5e7);

// What differs between the two collections, for typed tests.
struct FilesKind {
  using Collection = QorIAFiles;
  using Impl = QorIAFilesImpl;
  using Item = QorIAFile;
  // Handed to ListedNames to pick the expected entries, and tested with if constexpr where the two
  // kinds need different calls.
  static constexpr bool kDirectories = false;
  static const IID& Iid() { return IID_QorIAFiles; }
};
struct FoldersKind {
  using Collection = QorIAFolders;
  using Impl = QorIAFoldersImpl;
  using Item = QorIAFolder;
  static constexpr bool kDirectories = true;
  static const IID& Iid() { return IID_QorIAFolders; }
};

// The names of the directory's entries of one kind, in the system's listing order.
std::vector<std::string> ListedNames(const std::string& path, bool directories) {
  // Expected values are read straight from the system rather than through the collections. The
  // order is whatever readdir gives, which need not be the order of creation, so tests compare
  // against this list and not against a sequence written out by hand. A directory that can't be
  // opened gives an empty list.
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    // Copied at once, because the next readdir may overwrite the entry.
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    // stat, not lstat: a link counts as what it points to. A dangling link fails here and belongs
    // to neither kind.
    if (stat((path + "/" + name).c_str(), &status) != 0) continue;
    // Whatever is not a directory counts as a file, so a FIFO lands among the files.
    if (S_ISDIR(status.st_mode) == directories) names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Uses EXPECT because ASSERT macros return without a value and so can't stand in a function that
// returns one.
std::string NameOf(QorIAFileComponent* item) {
  BSTR name = nullptr;
  EXPECT_EQ(item->get_Name(name), S_OK);
  return QorTakeString(name);
}

// A top folder of its own, and collections over folders of a fresh temporary directory.
class CollectionFixture : public ::testing::Test {
 protected:
  // The test body's smart pointers have gone by now, so after the top folder's release a live tie
  // left over means that something leaked a reference.
  void TearDown() override {
    top->Release();
    EXPECT_EQ(QorLiveTieCount(), 0);
  }

  QorAutoRelease<QorIAFolder> Folder(const std::string& path) {
    QorAutoRelease<QorIAFolder> folder;
    EXPECT_EQ(top->GetFolderObject(QorUnicodeString(path.c_str()), folder.out()), S_OK) << path;
    return folder;
  }
  // The cast is unchecked: the object passed in must be a folder's.
  static QorIAFolderImpl* ImplOf(QorBaseUnknown* object) {
    return static_cast<QorIAFolderImpl*>(object->GetImpl(0));
  }
  template <class Kind>
  QorAutoRelease<typename Kind::Collection> Collection(const std::string& path) {
    // The reference returned by Folder lasts only to the end of this statement. From then on the
    // collection depends on the one it took itself, which
    // CollectionHoldsItsFolderAndStillWorksWithoutTheScriptsReference counts.
    auto* impl = new typename Kind::Impl(ImplOf(Folder(path).get()));
    QorAutoRelease<typename Kind::Collection> collection;
    EXPECT_EQ(impl->QueryInterface(Kind::Iid(), collection.out_void()), S_OK);
    // new gave one reference and QueryInterface a second. Dropping the first leaves the returned
    // pointer as the only owner.
    impl->Release();
    return collection;
  }

  // A raw pointer, made anew for each test. Some tests release it and put a new tree in its place;
  // TearDown releases whichever is current, so it must not be left pointing to a released folder.
  QorIAFolderImpl* top = new QorIAFolderImpl(nullptr, QorUnicodeString("ROOT"));
  QorTempDirectory dir;
};

// A directory holding every kind of entry that listing meets.
class MixedDirectory : public CollectionFixture {
 protected:
  // Eight entries in all: four that count as files, three as folders and the dangling link as
  // neither. The kinds are created in turn, so that a position within one kind differs from a
  // position in the whole directory.
  void SetUp() override {
    QorWriteTestFile(dir.Child("a.txt"), "a");
    QorMakeTestDirectory(dir.Child("sub1"));
    QorWriteTestFile(dir.Child("b.txt"), "bb");
    QorMakeTestDirectory(dir.Child("sub2"));
    QorMakeTestSymlink(dir.Child("missing"), dir.Child("dangling"));
    // Links are followed to tell files from folders.
    QorMakeTestSymlink(dir.Child("sub1"), dir.Child("linkToFolder"));
    QorMakeTestSymlink(dir.Child("a.txt"), dir.Child("linkToFile"));
    ASSERT_EQ(mkfifo(dir.Child("fifo").c_str(), 0600), 0);
  }
};

template <class Kind>
class EveryCollection : public MixedDirectory {};
using Kinds = ::testing::Types<FilesKind, FoldersKind>;
// Gives the typed tests readable suffixes, "Files" and "Folders", in place of the type's index,
// which is the ignored int argument.
class KindNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, FilesKind> ? "Files" : "Folders";
  }
};
TYPED_TEST_SUITE(EveryCollection, Kinds, KindNames);

TYPED_TEST(EveryCollection, CountsAndPositionsFollowTheListingOfOneKind) {
  const std::vector<std::string> expected = ListedNames(this->dir.Path(), TypeParam::kDirectories);
  // Files: a.txt, b.txt, the FIFO and the link to a.txt; folders: sub1, sub2 and the link
  // to sub1. The dangling link has no status and is left out.
  ASSERT_EQ(expected.size(), TypeParam::kDirectories ? 3u : 4u);
  auto collection = this->template Collection<TypeParam>(this->dir.Path());

  // No real count is negative, so a call that reported success without writing would be noticed.
  std::int32_t count = -7;
  ASSERT_EQ(collection->get_Count(count), S_OK);
  ASSERT_EQ(count, static_cast<std::int32_t>(expected.size()));
  // Positions start at 1 and the vector at 0, so Item(1) has to match expected[0].
  for (std::int32_t i = 1; i <= count; ++i) {
    QorAutoRelease<typename TypeParam::Item> item;
    ASSERT_EQ(collection->Item(i, item.out()), S_OK) << i;
    BSTR name = nullptr;
    ASSERT_EQ(item->get_Name(name), S_OK);
    EXPECT_EQ(QorTakeString(name), expected[i - 1]) << i;
  }
  // Just outside the range on both sides, so 4 for the folders and 5 for the files, and the two
  // extremes, where subtracting or adding one in a careless range check would overflow.
  for (std::int32_t bad : {0, -1, INT32_MIN, count + 1, INT32_MAX}) {
    // Starts as a junk address, so a null afterwards proves that the failing call cleared it.
    auto* item = reinterpret_cast<typename TypeParam::Item*>(0x5e7);
    EXPECT_EQ(collection->Item(bad, item), E_FAIL) << bad;
    EXPECT_EQ(item, nullptr) << bad;
  }
}

TYPED_TEST(EveryCollection, ItemsAreTheCachedObjectsOfTheirPaths) {
  const std::vector<std::string> expected = ListedNames(this->dir.Path(), TypeParam::kDirectories);
  auto collection = this->template Collection<TypeParam>(this->dir.Path());
  QorAutoRelease<typename TypeParam::Item> first, again;
  ASSERT_EQ(collection->Item(1, first.out()), S_OK);
  ASSERT_EQ(collection->Item(1, again.out()), S_OK);
  EXPECT_TRUE(first->IsEqual(again.get()));

  // Position 1 is expected[0], so asking the tree for that path must lead to the same object.
  QorUnicodeString path(this->dir.Child(expected[0]).c_str());
  QorAutoRelease<typename TypeParam::Item> direct;
  // Only the branch for the current kind is compiled; the other would not accept this type of out
  // pointer.
  if constexpr (TypeParam::kDirectories)
    ASSERT_EQ(this->top->GetFolderObject(path, direct.out()), S_OK);
  else
    ASSERT_EQ(this->top->GetFileObject(path, direct.out()), S_OK);
  EXPECT_TRUE(first->IsEqual(direct.get()));

  // The enumerator hands out the same objects.
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(collection->get__NewEnum(unknown.out()), S_OK);
  auto enumerator = unknown.template As<IEnumVARIANT>(IID_IEnumVARIANT);
  ASSERT_TRUE(enumerator);
  VARIANT value;
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(1, &value, &fetched), S_OK);
  ASSERT_EQ(fetched, 1u);
  // The VARIANT holds a union, so its type is checked before pdispVal is read.
  ASSERT_EQ(value.vt, VT_DISPATCH);
  EXPECT_TRUE(value.pdispVal->IsEqual(first.get()));
  // Next hands over a reference with the value, and a plain VARIANT does not release it by itself.
  value.pdispVal->Release();
}

TYPED_TEST(EveryCollection, ParentIsTheFolderAndThereIsNoName) {
  auto folder = this->Folder(this->dir.Path());
  auto collection = this->template Collection<TypeParam>(this->dir.Path());
  QorBaseDispatch* parent = kDispatchSentinel;
  ASSERT_EQ(collection->get_Parent(parent), S_OK);
  ASSERT_NE(parent, nullptr);
  EXPECT_TRUE(parent->IsEqual(folder.get()));
  parent->Release();
  // Unlike Item and get__NewEnum, which clear their out parameter on failure, get_Name leaves it
  // as it was.
  BSTR name = reinterpret_cast<BSTR>(0x5e7);
  EXPECT_EQ(collection->get_Name(name), E_FAIL);
  EXPECT_EQ(name, reinterpret_cast<BSTR>(0x5e7));
}

TYPED_TEST(EveryCollection, ListingFailuresGiveNothing) {
  // One file and one folder inside, so that both kinds count 1 before the removal.
  const std::string gone = this->dir.Child("gone");
  QorMakeTestDirectory(gone);
  QorWriteTestFile(gone + "/x", "");
  QorMakeTestDirectory(gone + "/y");
  // Made while the directory still exists, so the later failures come from listing it and not from
  // creating the collection.
  auto collection = this->template Collection<TypeParam>(gone);
  std::int32_t count = -7;
  ASSERT_EQ(collection->get_Count(count), S_OK);
  ASSERT_EQ(count, 1);
  // rmdir takes only empty directories, so the contents go first.
  ASSERT_EQ(std::remove((gone + "/x").c_str()), 0);
  ASSERT_EQ(rmdir((gone + "/y").c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);

  // Set again so that the 0 below must have been written by the failing call. Here the folder
  // exists and its listing fails; with no folder at all the count stays -7, as the next test
  // shows.
  count = -7;
  EXPECT_EQ(collection->get_Count(count), E_FAIL);
  EXPECT_EQ(count, 0);
  auto* item = reinterpret_cast<typename TypeParam::Item*>(0x5e7);
  EXPECT_EQ(collection->Item(1, item), E_FAIL);
  EXPECT_EQ(item, nullptr);
  auto* enumerator = reinterpret_cast<QorBaseUnknown*>(0x5e7);
  EXPECT_EQ(collection->get__NewEnum(enumerator), E_FAIL);
  EXPECT_EQ(enumerator, nullptr);
}

// A collection made without a folder fails everything it would ask the folder; the count
// is left as it was.
TYPED_TEST(EveryCollection, WithoutAFolderEveryOperationFails) {
  // Called directly on the implementation, whose single reference from new is released at the end.
  auto* impl = new typename TypeParam::Impl(nullptr);
  QorBaseDispatch* parent = kDispatchSentinel;
  EXPECT_EQ(impl->get_Parent(parent), E_FAIL);
  EXPECT_EQ(parent, nullptr);
  std::int32_t count = -7;
  EXPECT_EQ(impl->get_Count(count), E_FAIL);
  EXPECT_EQ(count, -7);
  auto* item = reinterpret_cast<typename TypeParam::Item*>(0x5e7);
  EXPECT_EQ(impl->Item(1, item), E_FAIL);
  EXPECT_EQ(item, nullptr);
  auto* enumerator = reinterpret_cast<QorBaseUnknown*>(0x5e7);
  EXPECT_EQ(impl->get__NewEnum(enumerator), E_FAIL);
  EXPECT_EQ(enumerator, nullptr);
  impl->Release();
}

// The hooks see every operation under its published number.
TYPED_TEST(EveryCollection, HooksSeeTheMethodNumbers) {
  // Made before the observer, so that the calls needed to build it are not among those recorded.
  auto collection = this->template Collection<TypeParam>(this->dir.Path());
  QorRecordingObserver observer;
  // The results are not checked, since only the sequence of calls matters here. Whatever is handed
  // out still has to be released, or TearDown finds live ties.
  QorIAApplication* application = nullptr;
  collection->get_Application(application);
  if (application) application->Release();
  QorBaseDispatch* dispatch = nullptr;
  collection->get_Parent(dispatch);
  if (dispatch) dispatch->Release();
  collection->GetItem(QorTestBSTR("x").get(), dispatch);
  if (dispatch) dispatch->Release();
  BSTR text = nullptr;
  collection->get_Name(text);
  std::int32_t count = 0;
  collection->get_Count(count);
  QorBaseUnknown* enumerator = nullptr;
  collection->get__NewEnum(enumerator);
  if (enumerator) enumerator->Release();
  typename TypeParam::Item* item = nullptr;
  collection->Item(1, item);
  if (item) item->Release();
  // The names stand in the order of the calls above; a call added or moved there must be added or
  // moved here too.
  EXPECT_EQ(observer.Methods(),
            QorPublishedNumbers(TypeParam::Collection::ClassName(),
                                {"get_Application", "get_Parent", "GetItem", "get_Name",
                                 "get_Count", "get__NewEnum", "Item"}));
}

// An enumeration runs one listing, however many items: counting and then listing once per
// item would read a folder of 10,000 files 10,001 times.
TEST_F(CollectionFixture, EnumerationListsTheDirectoryOnce) {
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i)
    QorWriteTestFile(dir.Child(std::string("f").append(std::to_string(i))), "");
  // A folder among the files, which the enumeration must leave out.
  QorMakeTestDirectory(dir.Child("sub"));
  const std::vector<std::string> expected = ListedNames(dir.Path(), false);
  auto files = Collection<FilesKind>(dir.Path());

  // Taken after ListedNames has opened the directory for itself, and compared as a difference
  // because the counter is not set back to zero here.
  const long before = QorDirectoryOpenCount();
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(files->get__NewEnum(unknown.out()), S_OK);
  EXPECT_EQ(QorDirectoryOpenCount() - before, 1);

  auto enumerator = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
  ASSERT_TRUE(enumerator);
  std::vector<std::string> names;
  // Not a divisor of 10,000: nineteen full batches give 9,728 names and the twentieth call brings
  // the last 272.
  std::vector<VARIANT> batch(512);
  for (;;) {
    ULONG fetched = 0;
    HRESULT rc = enumerator->Next(static_cast<ULONG>(batch.size()), batch.data(), &fetched);
    // The items are taken before rc is looked at, because the last, partly filled batch arrives
    // together with a result other than S_OK.
    for (ULONG i = 0; i < fetched; ++i) {
      // The inner pointer takes over the batch's reference and drops it at the end of the
      // statement, leaving file with its own.
      QorAutoRelease<QorIAFile> file =
          QorAutoRelease<QorBaseDispatch>(batch[i].pdispVal).As<QorIAFile>(IID_QorIAFile);
      BSTR name = nullptr;
      ASSERT_EQ(file->get_Name(name), S_OK);
      names.push_back(QorTakeString(name));
    }
    if (rc != S_OK) break;
  }
  EXPECT_EQ(names, expected);
}

TEST_F(CollectionFixture, EnumeratorOfAnEmptyFolderYieldsNothing) {
  // The collection is a temporary that ends with its statement, so the enumerator also has to work
  // without it.
  for (bool folders : {false, true}) {
    QorAutoRelease<QorBaseUnknown> unknown;
    if (folders)
      ASSERT_EQ(Collection<FoldersKind>(dir.Path())->get__NewEnum(unknown.out()), S_OK);
    else
      ASSERT_EQ(Collection<FilesKind>(dir.Path())->get__NewEnum(unknown.out()), S_OK);
    auto enumerator = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
    ASSERT_TRUE(enumerator);
    VARIANT value;
    // Starts away from 0 to show that Next writes the number even when it has nothing to give.
    ULONG fetched = 7;
    EXPECT_EQ(enumerator->Next(1, &value, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
  }
}

// The enumerator lists as it goes and keeps its folder: its items are the cached objects of
// their paths, without the collection; once the folder's tree is gone, it fails.
TEST_F(CollectionFixture, EnumeratorKeepsItsFolderAndFailsOnceTheTreeIsGone) {
  // Two files, so that one is still to come when the tree goes. The E_FAIL below can't then be
  // mistaken for the ordinary end of the listing.
  QorWriteTestFile(dir.Child("first.txt"), "");
  QorWriteTestFile(dir.Child("second.txt"), "");
  auto files = Collection<FilesKind>(dir.Path());
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(files->get__NewEnum(unknown.out()), S_OK);
  auto enumerator = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
  // Leaves the enumerator's own references as the only ones this test holds on the listing.
  files.reset();
  unknown.reset();

  VARIANT value;
  ULONG fetched = 0;
  ASSERT_EQ(enumerator->Next(1, &value, &fetched), S_OK);
  ASSERT_EQ(fetched, 1u);
  QorAutoRelease<QorIAFile> file =
      QorAutoRelease<QorBaseDispatch>(value.pdispVal).As<QorIAFile>(IID_QorIAFile);
  QorAutoRelease<QorIAFile> direct;
  // Either file may be listed first, so the path is built from the name that came back.
  ASSERT_EQ(
      top->GetFileObject(QorUnicodeString(dir.Child(NameOf(file.get())).c_str()), direct.out()),
      S_OK);
  EXPECT_EQ(direct.get(), file.get());
  direct.reset();

  // The old tree goes: its objects name no file any more, and the enumeration stops.
  top->Release();
  // Replaced at once, because TearDown releases top.
  top = new QorIAFolderImpl(nullptr, QorUnicodeString("ROOT"));
  EXPECT_TRUE(dynamic_cast<QorIAFileImpl*>(file->GetImpl(0))->IsDeleted());
  fetched = 7;
  EXPECT_EQ(enumerator->Next(1, &value, &fetched), E_FAIL);
  EXPECT_EQ(fetched, 0u);
}

// Entries read ahead of the caller whose items are deleted through the object model before
// their turn are not handed out, as entries gone before the listing reached them, nor counted
// by Skip; the rest are.
TEST_F(CollectionFixture, ItemsDeletedBeforeTheirTurnAreNotHandedOut) {
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skip" : "next");
    // Each round needs the same four files. The two that survive are removed at its end, and the
    // other two go during it.
    for (const char* name : {"a", "b", "c", "d"}) QorWriteTestFile(dir.Child(name), "");
    const std::vector<std::string> listed = ListedNames(dir.Path(), false);
    QorAutoRelease<QorBaseUnknown> unknown;
    ASSERT_EQ(Collection<FilesKind>(dir.Path())->get__NewEnum(unknown.out()), S_OK);
    auto enumerator = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
    // Sets the name only on S_OK and otherwise leaves it alone, so callers look at the result
    // first.
    auto next = [&](std::string& name) {
      VARIANT value;
      ULONG fetched = 0;
      const HRESULT rc = enumerator->Next(1, &value, &fetched);
      if (rc == S_OK) {
        name = NameOf(
            QorAutoRelease<QorBaseDispatch>(value.pdispVal).As<QorIAFile>(IID_QorIAFile).get());
      }
      return rc;
    };
    std::string first;
    ASSERT_EQ(next(first), S_OK);
    // Keeps listing order. If the system lists c, a, d, b, then first is c and rest is a, d, b; a
    // and b are deleted and only d may still come.
    std::vector<std::string> rest;
    for (const std::string& name : listed)
      if (name != first) rest.push_back(name);
    ASSERT_EQ(rest.size(), 3u);
    // Two of the three still to come go, as a delete of the tree's root takes them.
    for (const std::string& gone : {rest[0], rest[2]}) {
      // The object is fetched while its file exists. Then the file leaves the disk and the object
      // is marked, so both agree that it is gone.
      QorAutoRelease<QorIAFile> file;
      ASSERT_EQ(top->GetFileObject(QorUnicodeString(dir.Child(gone).c_str()), file.out()), S_OK);
      ASSERT_EQ(std::remove(dir.Child(gone).c_str()), 0);
      ASSERT_EQ(dynamic_cast<QorIAFileImpl*>(file->GetImpl(0))->MarkDeleted(), S_OK);
    }
    std::string name;
    if (skip) {
      // Must pass over rest[1]. Had the deleted rest[0] used up the one step, the call to next
      // below would return rest[1] instead of S_FALSE.
      EXPECT_EQ(enumerator->Skip(1), S_OK);
    } else {
      ASSERT_EQ(next(name), S_OK);
      EXPECT_EQ(name, rest[1]);
    }
    EXPECT_EQ(next(name), S_FALSE);
    std::remove(dir.Child(first).c_str());
    std::remove(dir.Child(rest[1]).c_str());
  }
}

// Reset starts the listing again, Skip passes entries by, and a clone goes on from where
// its original stands.
TEST_F(CollectionFixture, EnumeratorResetsSkipsAndClones) {
  for (const char* name : {"a", "b", "c"}) QorWriteTestFile(dir.Child(name), "");
  const std::vector<std::string> expected = ListedNames(dir.Path(), false);
  QorAutoRelease<QorBaseUnknown> unknown;
  ASSERT_EQ(Collection<FilesKind>(dir.Path())->get__NewEnum(unknown.out()), S_OK);
  auto enumerator = unknown.As<IEnumVARIANT>(IID_IEnumVARIANT);
  auto nextName = [&](IEnumVARIANT* from) {
    VARIANT value;
    ULONG fetched = 0;
    // A text that matches none of the three names, so a missing item shows as a failed comparison
    // and the unset VARIANT is never read.
    if (from->Next(1, &value, &fetched) != S_OK || fetched != 1) return std::string("(none)");
    QorAutoRelease<QorBaseDispatch> item(value.pdispVal);
    return NameOf(item.As<QorIAFile>(IID_QorIAFile).get());
  };
  EXPECT_EQ(nextName(enumerator.get()), expected[0]);
  QorAutoRelease<IEnumVARIANT> clone;
  // The clone is taken after one item, so it stands before expected[1]. The original then skips
  // that entry and reads expected[2], while the clone still gives expected[1]: the two positions
  // are independent.
  ASSERT_EQ(enumerator->Clone(&clone.out()), S_OK);
  EXPECT_EQ(enumerator->Skip(1), S_OK);
  EXPECT_EQ(nextName(enumerator.get()), expected[2]);
  EXPECT_EQ(nextName(clone.get()), expected[1]);
  // The original has passed all three entries, so there is nothing left to skip.
  EXPECT_EQ(enumerator->Skip(1), S_FALSE);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(nextName(enumerator.get()), expected[0]);
}

TEST_F(CollectionFixture, CollectionHoldsItsFolderAndStillWorksWithoutTheScriptsReference) {
  QorMakeTestDirectory(dir.Child("sub"));
  auto folder = Folder(dir.Path());
  QorIAFolderImpl* impl = ImplOf(folder.get());
  const long held = impl->GetRefCount();
  auto folders = Collection<FoldersKind>(dir.Path());
  // The temporary reference used to build the collection is already gone, so the one extra is the
  // collection's own.
  EXPECT_EQ(impl->GetRefCount(), held + 1);
  folder.reset();

  std::int32_t count = -7;
  EXPECT_EQ(folders->get_Count(count), S_OK);
  EXPECT_EQ(count, 1);
  QorBaseDispatch* parent = kDispatchSentinel;
  ASSERT_EQ(folders->get_Parent(parent), S_OK);
  EXPECT_EQ(parent->GetImpl(0), impl);
  parent->Release();
  // Counted afresh, since dropping the folder pointer above changed the number.
  const long withCollection = impl->GetRefCount();
  folders.reset();
  EXPECT_EQ(impl->GetRefCount(), withCollection - 1);
}

// Wherever memory runs out during an enumeration, the failing call hands out nothing and
// the next call goes on with the entry that failed: no entry is lost, nothing is kept.
TEST_F(CollectionFixture, EnumerationOutOfMemoryLosesNoEntryAndKeepsNothing) {
  for (int i = 0; i < 4; ++i)
    QorWriteTestFile(dir.Child(std::string("f").append(std::to_string(i))), "");
  const std::vector<std::string> expected = ListedNames(dir.Path(), false);
  auto files = Collection<FilesKind>(dir.Path());
  // The baseline counts the top folder, its tree and the collection. Each round ends with the same
  // set newly built, so a higher number means that a failed call kept something.
  const long liveTies = QorLiveTieCount();
  int failures = 0;
  // n says which allocation fails, counted from just before get__NewEnum. Low values strike while
  // the enumerator is being made and later ones in Next; once n exceeds what a round allocates,
  // the round runs without failure.
  for (long n = 1; n <= 300; ++n) {
    auto* enumerator = reinterpret_cast<QorBaseUnknown*>(0x5e7);
    QorFailNthAllocation(n);
    HRESULT rc = files->get__NewEnum(enumerator);
    std::vector<std::string> names;
    // Failure codes are negative; S_FALSE is positive and must not be taken for one.
    if (rc < 0) {
      ++failures;
      EXPECT_EQ(enumerator, nullptr) << n;
    } else {
      auto* items = static_cast<IEnumVARIANT*>(enumerator);
      // Four items, one failed call and the closing S_FALSE make six calls. The bound only keeps
      // an enumerator that never ends from hanging the test.
      for (int calls = 0; calls < 20; ++calls) {
        VARIANT value;
        ULONG fetched = 7;
        rc = items->Next(1, &value, &fetched);
        if (rc < 0) {
          ++failures;
          EXPECT_EQ(fetched, 0u) << n;
          // Switched off, so that the repeated call can succeed and must deliver the entry that
          // failed.
          QorFailNthAllocation(0);
          continue;
        }
        if (rc != S_OK) break;
        QorAutoRelease<QorBaseDispatch> item(value.pdispVal);
        // Switched off before the name is read, so that the test's own allocations can't be the
        // ones that fail.
        QorFailNthAllocation(0);
        names.push_back(NameOf(item.As<QorIAFile>(IID_QorIAFile).get()));
      }
      // Holds for rounds with a failed Next as well: a skipped entry would be missing here and a
      // repeated one would appear twice.
      EXPECT_EQ(names, expected) << n;
      enumerator->Release();
    }
    // When get__NewEnum failed, nothing above has switched the failure off, and the rebuilding
    // below has to allocate.
    QorFailNthAllocation(0);
    // A fresh top folder: the next round makes its objects anew.
    top->Release();
    top = new QorIAFolderImpl(nullptr, QorUnicodeString("ROOT"));
    files = Collection<FilesKind>(dir.Path());
    EXPECT_EQ(QorLiveTieCount(), liveTies) << n;
  }
  // Guards against a run in which no allocation ever failed, which would pass every check above
  // without testing anything.
  EXPECT_GT(failures, 0);
}

}  // namespace
