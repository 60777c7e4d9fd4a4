#include "QorSysSimpleHashTable.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "QorAllocator.h"

namespace {

constexpr std::size_t kMinimumBuckets = 16;

// A power of two at least twice `count`, so the table stays at most half full.
std::size_t BucketCountFor(std::size_t count) {
  // Doubling from 16 keeps the count a power of two, which `hash & mask` in the probes relies on:
  // a count of 8 gives 16 buckets, 9 gives 32.
  std::size_t buckets = kMinimumBuckets;
  while (buckets < 2 * count) {
    buckets *= 2;
  }
  return buckets;
}

}  // namespace

QorSysSimpleHashTable::QorSysSimpleHashTable(int /*estimatedSize*/, HashFunction hash,
                                             CompareFunction compare)
    : hash_(hash), compare_(compare) {}

QorSysSimpleHashTable::~QorSysSimpleHashTable() = default;

// Because this is noexcept, a null from QorAllocate makes the new expression yield null without
// running the constructor.
void* QorSysSimpleHashTable::operator new(std::size_t size) noexcept { return QorAllocate(size); }
void* QorSysSimpleHashTable::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return QorAllocate(size);
}
void QorSysSimpleHashTable::operator delete(void* block) noexcept { QorDeallocate(block); }
void QorSysSimpleHashTable::operator delete(void* block, const std::nothrow_t&) noexcept {
  QorDeallocate(block);
}

std::uint32_t QorSysSimpleHashTable::HashOf(void* element) const {
  if (hash_ != nullptr) {
    return hash_(element);
  }
  // With no hash function the pointer is its own hash, the upper half folded into the lower:
  // 0x0000000100000010 gives 0x00000011.
  const auto bits = reinterpret_cast<std::uintptr_t>(element);
  return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

bool QorSysSimpleHashTable::Equal(void* stored, void* key) const {
  // The compare function answers nonzero for equal, the opposite of strcmp.
  return compare_ != nullptr ? compare_(stored, key) != 0 : stored == key;
}

// Gives the bucket of the match, or the empty bucket where such an element belongs. buckets_ must
// not be empty, and the loop ends only because the table is kept at most half full. Comparing
// hashes first spares most calls of `matches`.
template <typename Match>
std::size_t QorSysSimpleHashTable::ProbeFor(std::uint32_t hash, Match matches) const {
  const std::size_t mask = buckets_.size() - 1;
  std::size_t bucket = hash & mask;
  while (buckets_[bucket] != kEmpty) {
    const std::int32_t index = buckets_[bucket];
    if (hashes_[index] == hash && matches(elements_[index])) {
      break;
    }
    bucket = (bucket + 1) & mask;
  }
  return bucket;
}

std::size_t QorSysSimpleHashTable::FindBucket(void* key, std::uint32_t hash) const {
  return ProbeFor(hash, [&](void* stored) { return Equal(stored, key); });
}

// Searches for the index itself, so no compare function runs. The index must be in some bucket, as
// the loop does not stop at an empty one.
std::size_t QorSysSimpleHashTable::BucketOf(std::int32_t elementIndex) const {
  const std::size_t mask = buckets_.size() - 1;
  std::size_t bucket = hashes_[elementIndex] & mask;
  while (buckets_[bucket] != elementIndex) {
    bucket = (bucket + 1) & mask;
  }
  return bucket;
}

void QorSysSimpleHashTable::Rehash(std::size_t bucketCount) {
  // The buckets are filled again from the hashes alone, so their array is resized in place
  // (a failure leaves it as it was) rather than a new one filled beside it.
  buckets_.assign(bucketCount, kEmpty);
  const std::size_t mask = bucketCount - 1;
  // The elements are already known to differ, so each one just takes the first empty bucket from
  // its home; their indexes do not change.
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    std::size_t bucket = hashes_[i] & mask;
    while (buckets_[bucket] != kEmpty) {
      bucket = (bucket + 1) & mask;
    }
    buckets_[bucket] = static_cast<std::int32_t>(i);
  }
  ++changes_;
}

void QorSysSimpleHashTable::Append(void* element, std::uint32_t hash, std::size_t bucket) {
  // The arrays grow geometrically; a failure of the second leaves the table as it was.
  elements_.push_back(element);
  try {
    hashes_.push_back(hash);
  } catch (const std::bad_alloc&) {
    elements_.pop_back();
    throw;
  }
  // Written only after both arrays have grown, so no bucket can name an element that was not
  // stored.
  buckets_[bucket] = static_cast<std::int32_t>(elements_.size() - 1);
  ++changes_;
}

// Backward-shift deletion: later members of the probe run move up, so no tombstones pile up.
void QorSysSimpleHashTable::EraseBucket(std::size_t bucket) {
  const std::size_t mask = buckets_.size() - 1;
  std::size_t hole = bucket;
  for (std::size_t next = (hole + 1) & mask; buckets_[next] != kEmpty; next = (next + 1) & mask) {
    // With 16 buckets and the hole at 15, an entry in bucket 0 whose home is 15 moves into the
    // hole, which is then 0. An entry in bucket 1 whose home is 1 stays, since a search for it
    // never passes bucket 0.
    const std::size_t home = hashes_[buckets_[next]] & mask;
    // The entry may fill the hole unless its home lies cyclically in (hole, next].
    const bool homeAfterHole =
        hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (!homeAfterHole) {
      buckets_[hole] = buckets_[next];
      hole = next;
    }
  }
  buckets_[hole] = kEmpty;
}

int QorSysSimpleHashTable::Insert(void* element) {
  return element == nullptr ? -1 : InsertHashed(element, HashOf(element));
}

int QorSysSimpleHashTable::InsertHashed(void* element, std::uint32_t hash) {
  if (element == nullptr) {
    return -1;
  }
  try {
    if (buckets_.empty() || 2 * (elements_.size() + 1) > buckets_.size()) {
      Rehash(BucketCountFor(elements_.size() + 1));
    }
    const std::size_t bucket = FindBucket(element, hash);
    if (buckets_[bucket] != kEmpty) {
      return 1;
    }
    Append(element, hash, bucket);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

// Saves the second search after a failed LocateMatch. The hash must be the one searched for and
// the element one that the search would have matched, since this short path compares nothing and
// so never reports a duplicate.
int QorSysSimpleHashTable::InsertHashed(void* element, std::uint32_t hash, const Miss& miss) {
  // A table that must grow first rehashes: the search's bucket is gone then.
  if (element == nullptr || miss.table != this || miss.changes != changes_ ||
      2 * (elements_.size() + 1) > buckets_.size()) {
    return InsertHashed(element, hash);
  }
  try {
    Append(element, hash, miss.bucket);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int QorSysSimpleHashTable::Reserve(int count) {
  const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  try {
    // The same test as Insert's, so that an insertion within the room never rehashes.
    if (buckets_.empty() || 2 * wanted > buckets_.size()) {
      Rehash(BucketCountFor(wanted));
    }
    // Room that grows by doubling, as the appends' own does: a caller making room for one
    // more before each insertion copies the arrays a logarithmic number of times, not each time.
    // Both arrays are looked at: a call that ran out of memory may have grown only the first.
    if (wanted > elements_.capacity() || wanted > hashes_.capacity()) {
      const std::size_t room =
          std::max(wanted, 2 * std::min(elements_.capacity(), hashes_.capacity()));
      elements_.reserve(room);
      hashes_.reserve(room);
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void* QorSysSimpleHashTable::Locate(void* key) const {
  // The emptiness test also keeps FindBucket away from a table whose buckets were never allocated.
  if (key == nullptr || elements_.empty()) {
    return nullptr;
  }
  const std::int32_t index = buckets_[FindBucket(key, HashOf(key))];
  return index == kEmpty ? nullptr : elements_[index];
}

void* QorSysSimpleHashTable::LocateMatch(std::uint32_t hash, const void* key,
                                         MatchFunction matches) const {
  Miss ignored;
  return LocateMatch(hash, key, matches, ignored);
}

void* QorSysSimpleHashTable::LocateMatch(std::uint32_t hash, const void* key, MatchFunction matches,
                                         Miss& miss) const {
  miss = Miss{};
  if (matches == nullptr || elements_.empty()) {
    return nullptr;
  }
  const std::size_t bucket =
      ProbeFor(hash, [&](void* stored) { return matches(stored, key) != 0; });
  const std::int32_t index = buckets_[bucket];
  if (index != kEmpty) {
    return elements_[index];
  }
  miss = {this, bucket, changes_};
  return nullptr;
}

int QorSysSimpleHashTable::Remove(void* element) {
  if (element == nullptr || elements_.empty()) {
    return -1;
  }
  const std::size_t bucket = FindBucket(element, HashOf(element));
  if (buckets_[bucket] == kEmpty) {
    return -1;
  }
  RemoveAt(bucket);
  return 0;
}

int QorSysSimpleHashTable::RemoveStored(void* element) {
  if (element == nullptr || elements_.empty()) {
    return -1;
  }
  const std::size_t bucket =
      ProbeFor(HashOf(element), [&](void* stored) { return stored == element; });
  if (buckets_[bucket] == kEmpty) {
    return -1;
  }
  RemoveAt(bucket);
  return 0;
}

void QorSysSimpleHashTable::RemoveAt(std::size_t bucket) {
  const std::int32_t index = buckets_[bucket];
  EraseBucket(bucket);
  const auto last = static_cast<std::int32_t>(elements_.size() - 1);
  if (index != last) {
    buckets_[BucketOf(last)] = index;
    elements_[index] = elements_[last];
    hashes_[index] = hashes_[last];
  }
  elements_.pop_back();
  hashes_.pop_back();
  ++changes_;
}

void* QorSysSimpleHashTable::Get(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= elements_.size()) {
    return nullptr;
  }
  return elements_[index];
}

int QorSysSimpleHashTable::Size() const { return static_cast<int>(elements_.size()); }

void QorSysSimpleHashTable::RemoveAll() {
  elements_.clear();
  hashes_.clear();
  // With no buckets left, the next insertion allocates them again from the estimated size.
  buckets_.clear();
  ++changes_;
}
