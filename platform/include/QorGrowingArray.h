// A growing array of plain values (moved by copying their bytes), in the framework
// allocator's sized blocks: a small one from its lists of freed blocks, a large one grown by
// the system allocator's realloc, so that past the size at which the system allocator maps a
// block on its own a growth moves the block's pages instead of copying them into a second
// set of fresh pages. Fails as std::vector does, by throwing std::bad_alloc, and then changes
// nothing; the allocator's fault injection reaches every growth.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "QorAllocator.h"

template <class T>
class QorGrowingArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "the values are moved by their bytes");

 public:
  QorGrowingArray() = default;
  ~QorGrowingArray() { Free(); }
  QorGrowingArray(const QorGrowingArray&) = delete;
  QorGrowingArray& operator=(const QorGrowingArray&) = delete;
  QorGrowingArray(QorGrowingArray&& other) noexcept { swap(other); }
  QorGrowingArray& operator=(QorGrowingArray&& other) noexcept {
    QorGrowingArray(std::move(other)).swap(*this);
    return *this;
  }
  void swap(QorGrowingArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t index) { return data_[index]; }
  const T& operator[](std::size_t index) const { return data_[index]; }
  T& back() { return data_[size_ - 1]; }

  // Room for `count` values in all.
  void reserve(std::size_t count) {
    if (count > capacity_) Reallocate(count);
  }
  // `value` is taken by copy: it may lie in the block that moves.
  void push_back(T value) {
    if (size_ == capacity_) Reallocate(capacity_ < 8 ? 8 : 2 * capacity_);
    data_[size_++] = value;
  }
  void pop_back() { --size_; }
  // Keeps the room, as std::vector does.
  void clear() { size_ = 0; }
  // `count` copies of `value` and nothing else, in a block of exactly that room: the old
  // block is resized, its pages reused, rather than a new one made beside it.
  void assign(std::size_t count, T value) {
    if (count != capacity_) {
      if (count == 0) {
        Free();
        data_ = nullptr;
        size_ = capacity_ = 0;
        return;
      }
      Reallocate(count);
    }
    for (std::size_t i = 0; i < count; ++i) data_[i] = value;
    size_ = count;
  }

 private:
  void Free() {
    if (data_) QorDeallocateSized(data_, capacity_ * sizeof(T));
  }
  void Reallocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* moved = data_ ? QorResizeSized(data_, capacity_ * sizeof(T), count * sizeof(T))
                        : QorAllocateSized(count * sizeof(T));
    if (!moved) throw std::bad_alloc();
    data_ = static_cast<T*>(moved);
    capacity_ = count;
    if (size_ > count) size_ = count;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
