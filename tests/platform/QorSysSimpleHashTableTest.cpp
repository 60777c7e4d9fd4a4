#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "QorAllocator.h"
#include "QorSysSimpleHashTable.h"
#include "QorTestHooks.h"

namespace {

struct Item {
  int key;
};

// The key is its own hash, so the tests can tell what hash belongs to an element.
std::uint32_t HashItem(void* element) {
  return static_cast<std::uint32_t>(static_cast<Item*>(element)->key);
}
int SameKey(void* a, void* b) { return static_cast<Item*>(a)->key == static_cast<Item*>(b)->key; }
// Every element in one bucket chain: probing and removal must still be right.
std::uint32_t CollidingHash(void*) { return 7; }
// A search by a bare key instead of an element.
int HasKey(void* element, const void* key) {
  return static_cast<Item*>(element)->key == *static_cast<const int*>(key);
}

class QorSysSimpleHashTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table keeps the addresses of these items, so the vector gets its full size before any
    // insertion and is not resized later. After the loop, the item at index k has key k.
    items_.resize(10000);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      items_[i].key = i;
    }
  }
  // The set of keys reachable through Get(0..Size()-1), each once.
  static std::multiset<int> KeysByPosition(const QorSysSimpleHashTable& table) {
    // A multiset keeps repeats, so an element reachable at two positions would not go unnoticed.
    std::multiset<int> keys;
    for (int i = 0; i < table.Size(); ++i) {
      keys.insert(static_cast<Item*>(table.Get(i))->key);
    }
    return keys;
  }
  std::vector<Item> items_;
};

TEST_F(QorSysSimpleHashTableTest, GrowsPastItsEstimateAndFindsEveryElement) {
  // The estimate of 100 is a hundredth of what follows, so the table has to grow several times
  // without losing an element.
  QorSysSimpleHashTable table(100, HashItem, SameKey);
  for (Item& item : items_) {
    ASSERT_EQ(table.Insert(&item), 0);
  }
  EXPECT_EQ(table.Size(), 10000);
  for (int key = 0; key < 10000; key += 37) {
    // The probe is a different object with an equal key. The search must return the stored
    // element's address and not the probe's.
    Item probe{key};
    EXPECT_EQ(table.Locate(&probe), &items_[key]);
    EXPECT_EQ(table.LocateMatch(HashItem(&probe), &key, HasKey), &items_[key]);
  }
  Item absent{10000};
  EXPECT_EQ(table.Locate(&absent), nullptr);
  EXPECT_EQ(table.LocateMatch(HashItem(&absent), &absent.key, HasKey), nullptr);
  // The hash decides where the search looks: a wrong one finds nothing.
  const int seven = 7;
  EXPECT_EQ(table.LocateMatch(8, &seven, HasKey), nullptr);
  // Insertion order before any removal.
  for (int i = 0; i < 10000; i += 999) {
    EXPECT_EQ(table.Get(i), &items_[i]);
  }
  // Positions run from 0 to Size() - 1; one step outside at either end gives null.
  EXPECT_EQ(table.Get(-1), nullptr);
  EXPECT_EQ(table.Get(10000), nullptr);
}

TEST_F(QorSysSimpleHashTableTest, EqualElementIsNotInsertedTwice) {
  QorSysSimpleHashTable table(100, HashItem, SameKey);
  Item twin{items_[5].key};
  EXPECT_EQ(table.Insert(&items_[5]), 0);
  // Insert returns 0 for a new element, 1 if an equal one is present and -1 for null. The element
  // stored first stays, as the lookup by the twin shows.
  EXPECT_EQ(table.Insert(&twin), 1);
  EXPECT_EQ(table.Insert(nullptr), -1);
  EXPECT_EQ(table.Size(), 1);
  EXPECT_EQ(table.Locate(&twin), &items_[5]);
  // With the hash given, alike.
  EXPECT_EQ(table.InsertHashed(&twin, HashItem(&twin)), 1);
  EXPECT_EQ(table.InsertHashed(nullptr, 0), -1);
  EXPECT_EQ(table.InsertHashed(&items_[6], HashItem(&items_[6])), 0);
  EXPECT_EQ(table.Size(), 2);
  EXPECT_EQ(table.Locate(&items_[6]), &items_[6]);
  // The refused duplicates used up no position, so the second element accepted is at position 1.
  EXPECT_EQ(table.Get(1), &items_[6]);
}

TEST_F(QorSysSimpleHashTableTest, RemoveKeepsTheRestReachable) {
  QorSysSimpleHashTable table(100, HashItem, SameKey);
  for (Item& item : items_) {
    table.Insert(&item);
  }
  std::multiset<int> expected;
  for (int key = 0; key < 10000; ++key) {
    // Takes out 0, 3, 6 and so on up to 9999, which is 3334 elements, and leaves 6666.
    if (key % 3 == 0) {
      Item probe{key};
      ASSERT_EQ(table.Remove(&probe), 0) << key;
    } else {
      expected.insert(key);
    }
  }
  Item gone{3};
  EXPECT_EQ(table.Remove(&gone), -1);
  EXPECT_EQ(table.Locate(&gone), nullptr);
  EXPECT_EQ(table.Size(), static_cast<int>(expected.size()));
  for (int key = 1; key < 10000; key += 3) {
    Item probe{key};
    EXPECT_EQ(table.Locate(&probe), &items_[key]) << key;
  }
  // Compared as sets, because a removal may move elements to other positions. This also covers the
  // keys with remainder 2, which the loop above does not look up.
  EXPECT_EQ(KeysByPosition(table), expected);
  // Positions stay put while nothing changes.
  EXPECT_EQ(table.Get(17), table.Get(17));
}

TEST_F(QorSysSimpleHashTableTest, CollidingHashesStillWork) {
  QorSysSimpleHashTable table(4, CollidingHash, SameKey);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(table.Insert(&items_[i]), 0);
  }
  // Removes every second member of a single collision run, so a search for an odd key must get
  // past the gaps. An implementation that stopped at a gap would lose the elements behind it.
  for (int i = 0; i < 200; i += 2) {
    ASSERT_EQ(table.Remove(&items_[i]), 0);
  }
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(table.Locate(&items_[i]), i % 2 ? &items_[i] : nullptr) << i;
    EXPECT_EQ(table.LocateMatch(7, &items_[i].key, HasKey), i % 2 ? &items_[i] : nullptr) << i;
  }
  EXPECT_EQ(table.Size(), 100);
}

TEST_F(QorSysSimpleHashTableTest, RemoveStoredTakesOutTheElementItselfOnly) {
  // One chain for all, so that the search passes over other elements on its way.
  QorSysSimpleHashTable table(4, CollidingHash, SameKey);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(table.Insert(&items_[i]), 0);
  }
  // An equal element that is not the stored one stays where it is.
  Item twin{items_[40].key};
  EXPECT_EQ(table.RemoveStored(&twin), -1);
  EXPECT_EQ(table.RemoveStored(nullptr), -1);
  EXPECT_EQ(table.Locate(&twin), &items_[40]);
  std::multiset<int> expected;
  for (int i = 0; i < 100; ++i) {
    if (i % 4 == 0) {
      ASSERT_EQ(table.RemoveStored(&items_[i]), 0) << i;
    } else {
      expected.insert(i);
    }
  }
  EXPECT_EQ(table.RemoveStored(&items_[0]), -1);
  EXPECT_EQ(KeysByPosition(table), expected);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(table.Locate(&items_[i]), i % 4 ? &items_[i] : nullptr) << i;
  }
}

TEST_F(QorSysSimpleHashTableTest, RemoveAllEmptiesAndTheTableStaysUsable) {
  QorSysSimpleHashTable table(100, HashItem, SameKey);
  table.Insert(&items_[1]);
  table.Insert(&items_[2]);
  table.RemoveAll();
  EXPECT_EQ(table.Size(), 0);
  EXPECT_EQ(table.Locate(&items_[1]), nullptr);
  EXPECT_EQ(table.Get(0), nullptr);
  EXPECT_EQ(table.Insert(&items_[1]), 0);
  // After RemoveAll the positions start from 0 again.
  EXPECT_EQ(table.Get(0), &items_[1]);
}

// An insertion where a search ended must leave the table as a plain insertion does (the same
// positions, every element found), also when the table changed in between: a bucket kept
// past a change, even one that leaves the size as it was, would lose or overwrite an element.
TEST_F(QorSysSimpleHashTableTest, InsertionAfterAMissMatchesAPlainInsertion) {
  enum class Between { Nothing, InsertOther, RemoveOther, RemoveAndInsertOther, RemoveAll };
  for (auto hash : {&HashItem, &CollidingHash}) {
    for (int before : {1, 5, 8, 20}) {  // 8: the next insertion grows the table
      for (Between between : {Between::Nothing, Between::InsertOther, Between::RemoveOther,
                              Between::RemoveAndInsertOther, Between::RemoveAll}) {
        SCOPED_TRACE(testing::Message()
                     << "before " << before << ", change " << static_cast<int>(between)
                     << (hash == &HashItem ? "" : ", colliding"));
        // Two tables with the same history: one inserts through the recorded miss, the other
        // searches afresh and serves as the model.
        QorSysSimpleHashTable table(0, hash, SameKey), plain(0, hash, SameKey);
        for (int i = 0; i < before; ++i) {
          ASSERT_EQ(table.Insert(&items_[i]), 0);
          ASSERT_EQ(plain.Insert(&items_[i]), 0);
        }
        Item& wanted = items_[1000];
        Item& other = items_[2000];
        QorSysSimpleHashTable::Miss miss;
        // The miss is recorded before the change below, so in four of the five variants it is out
        // of date when it is used.
        ASSERT_EQ(table.LocateMatch(hash(&wanted), &wanted.key, HasKey, miss), nullptr);
        for (QorSysSimpleHashTable* t : {&table, &plain}) {
          if (between == Between::InsertOther || between == Between::RemoveAndInsertOther) {
            ASSERT_EQ(t->Insert(&other), 0);
          }
          if (between == Between::RemoveOther || between == Between::RemoveAndInsertOther) {
            // Together with the insertion above, the size goes from 5 to 6 and back to 5, for
            // example. A miss checked by size alone would wrongly pass for current.
            ASSERT_EQ(t->Remove(&items_[0]), 0);
          }
          if (between == Between::RemoveAll) t->RemoveAll();
        }
        // An outdated miss is no error: the insertion must still succeed, by finding the place
        // anew.
        ASSERT_EQ(table.InsertHashed(&wanted, hash(&wanted), miss), 0);
        ASSERT_EQ(plain.Insert(&wanted), 0);
        ASSERT_EQ(table.Size(), plain.Size());
        for (int i = 0; i < plain.Size(); ++i) {
          EXPECT_EQ(table.Get(i), plain.Get(i)) << i;
          auto* item = static_cast<Item*>(plain.Get(i));
          EXPECT_EQ(table.LocateMatch(hash(item), &item->key, HasKey), item) << i;
        }
      }
    }
  }
}

// A miss recorded by another table, even one with as many changes behind it, is no place to
// store: taken, it would overwrite one of this table's elements.
TEST_F(QorSysSimpleHashTableTest, AMissOfAnotherTableIsNotTaken) {
  // Sixty-four different hashes vary the recorded place, so that some of them should fall where
  // this table already has an element.
  for (int wanted = 1000; wanted < 1064; ++wanted) {
    SCOPED_TRACE(wanted);
    // Both tables receive five insertions, so a count of changes cannot tell them apart; the miss
    // must also be tied to its table.
    QorSysSimpleHashTable table(0, HashItem, SameKey), other(0, HashItem, SameKey);
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(table.Insert(&items_[i]), 0);
      ASSERT_EQ(other.Insert(&items_[100 + i]), 0);
    }
    Item& item = items_[wanted];
    QorSysSimpleHashTable::Miss miss;
    ASSERT_EQ(other.LocateMatch(HashItem(&item), &item.key, HasKey, miss), nullptr);
    ASSERT_EQ(table.InsertHashed(&item, HashItem(&item), miss), 0);
    ASSERT_EQ(table.Size(), 6);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(table.LocateMatch(HashItem(&items_[i]), &items_[i].key, HasKey), &items_[i]);
    EXPECT_EQ(table.LocateMatch(HashItem(&item), &item.key, HasKey), &item);
  }
}

// Room that Reserve reports is room, whichever of its allocations failed in an earlier call:
// the insertion after a rename on disk must need no memory.
TEST_F(QorSysSimpleHashTableTest, ReservedRoomHoldsAfterAnEarlierReserveFailedPartWay) {
  for (long n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    QorSysSimpleHashTable table(100, HashItem, SameKey);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(table.Insert(&items_[i]), 0);
    QorFailNthAllocation(n);
    table.Reserve(9);
    QorFailNthAllocation(0);
    ASSERT_EQ(table.Reserve(9), 0);
    QorFailNthAllocation(1);
    EXPECT_EQ(table.Insert(&items_[8]), 0);
    QorFailNthAllocation(0);
    EXPECT_EQ(table.Locate(&items_[8]), &items_[8]);
  }
}

TEST(QorSysSimpleHashTableAllocation, ComesFromTheFrameworkAllocator) {
  const long live = QorLiveAllocationCount();
  QorFailNthAllocation(1);
  EXPECT_EQ(new (std::nothrow) QorSysSimpleHashTable(100, &HashItem, &SameKey), nullptr);
  QorFailNthAllocation(1);
  // Plain new gives null here as well and does not throw, so users of this class have to test the
  // result of either form.
  EXPECT_EQ(new QorSysSimpleHashTable(100, &HashItem, &SameKey), nullptr);
  auto* table = new (std::nothrow) QorSysSimpleHashTable(100, &HashItem, &SameKey);
  ASSERT_NE(table, nullptr);
  // The count rises by one for the new table, in spite of the estimate of 100, and deleting it
  // brings the count back.
  EXPECT_EQ(QorLiveAllocationCount(), live + 1);
  delete table;
  EXPECT_EQ(QorLiveAllocationCount(), live);
}

}  // namespace
