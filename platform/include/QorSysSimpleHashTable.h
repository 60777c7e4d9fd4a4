// A table of pointers with caller-supplied hash and equality. It owns nothing: elements are
// the caller's. It grows past its estimated size; Get(i) follows a stable order between
// changes (insertion order, except that Remove moves the last element into the gap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "QorExport.h"
#include "QorGrowingArray.h"

class QOR_PLATFORM_API QorSysSimpleHashTable {
 public:
  using HashFunction = std::uint32_t (*)(void* element);
  // Non-zero means "equal".
  using CompareFunction = int (*)(void* a, void* b);
  // Non-zero when the stored `element` is the one that `key` (which need not be an element)
  // stands for.
  using MatchFunction = int (*)(void* element, const void* key);

  // `estimatedSize` is how many elements the table is meant for; its memory is taken as they
  // come (from room for a few, doubling), so that the many tables that hold one or two
  // elements stay small. Reserve makes room ahead.
  QorSysSimpleHashTable(int estimatedSize, HashFunction hash, CompareFunction compare);
  ~QorSysSimpleHashTable();
  QorSysSimpleHashTable(const QorSysSimpleHashTable&) = delete;
  QorSysSimpleHashTable& operator=(const QorSysSimpleHashTable&) = delete;

  // Tables come from the framework's allocator (QorAllocate): null when memory runs out,
  // so that a caller's path for a missing table can be tested with fault injection.
  static void* operator new(std::size_t size) noexcept;
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  // Where a LocateMatch that found nothing ended its search: the element it looked for goes
  // there, as long as that table has not changed since (a miss of another table counts as
  // none).
  struct Miss {
    const QorSysSimpleHashTable* table = nullptr;  // none recorded
    std::size_t bucket = 0;
    std::uint64_t changes = 0;
  };

  // 0 on success, 1 when an equal element is already stored (nothing inserted),
  // -1 for a null element or when memory runs out.
  int Insert(void* element);
  // The same for an element whose hash the caller has already: `hash` must be what the
  // hash function gives for it.
  int InsertHashed(void* element, std::uint32_t hash);
  // The same after `miss`, from a LocateMatch of `hash` for a key that stands for `element`
  // (so no equal element is stored): while the table is as the search left it, the element
  // goes where the search ended without a second search.
  int InsertHashed(void* element, std::uint32_t hash, const Miss& miss);
  // Makes room for `count` elements in all: while the table holds fewer, Insert needs no
  // memory and fails only for a null or an equal element. 0, or -1 when memory runs out.
  int Reserve(int count);
  // The stored element equal to `key`, or null.
  void* Locate(void* key) const;
  // The stored element that `matches` accepts for `key`, or null; `hash` is the value that
  // the hash function gives for that element. Finds what Locate finds without an element
  // made to search with.
  void* LocateMatch(std::uint32_t hash, const void* key, MatchFunction matches) const;
  // The same, recording in `miss` where a search that finds nothing ends.
  void* LocateMatch(std::uint32_t hash, const void* key, MatchFunction matches, Miss& miss) const;
  // Removes the stored element equal to `element`; 0 when removed, -1 when absent.
  int Remove(void* element);
  // Removes `element` itself, never another element equal to it; 0 when removed, -1 when it
  // is not stored. One hash and one search, where Locate then Remove take two.
  int RemoveStored(void* element);
  // Element at position `index` (from 0), or null when out of range.
  void* Get(int index) const;
  int Size() const;
  void RemoveAll();

 private:
  static constexpr std::int32_t kEmpty = -1;
  // The bucket of the element of `hash` that `matches` accepts, or the empty bucket that
  // ends its probe.
  template <typename Match>
  std::size_t ProbeFor(std::uint32_t hash, Match matches) const;
  // The bucket holding the element equal to `key`, or the empty bucket where it would go.
  std::size_t FindBucket(void* key, std::uint32_t hash) const;
  std::size_t BucketOf(std::int32_t elementIndex) const;
  void Rehash(std::size_t bucketCount);
  // Stores `element` as the last element, in the empty `bucket`; may throw (then nothing
  // changed).
  void Append(void* element, std::uint32_t hash, std::size_t bucket);
  void EraseBucket(std::size_t bucket);
  // Removes the element that `bucket` holds.
  void RemoveAt(std::size_t bucket);
  std::uint32_t HashOf(void* element) const;
  bool Equal(void* stored, void* key) const;

  HashFunction hash_;
  CompareFunction compare_;
  // Grown in place: a big folder cache's arrays keep their pages when they grow.
  QorGrowingArray<void*> elements_;        // dense; Get walks it
  QorGrowingArray<std::uint32_t> hashes_;  // hash of elements_[i]
  QorGrowingArray<std::int32_t> buckets_;  // open addressing: index into elements_, kEmpty
  std::uint64_t changes_ = 0;              // counts the changes of buckets_, for Miss
};
