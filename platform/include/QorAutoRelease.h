// The smart pointer for interfaces: holds one reference and gives it back on scope exit.
// For the temporaries an operation takes; the references that the design hands out or
// keeps (caches, weak parents) stay explicit.
#pragma once

#include <utility>

#include "QorTypes.h"

template <class T>
class QorAutoRelease {
 public:
  QorAutoRelease() = default;
  // Takes over the reference that `p` carries.
  explicit QorAutoRelease(T* p) : p_(p) {}
  QorAutoRelease(const QorAutoRelease& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  QorAutoRelease(QorAutoRelease&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  QorAutoRelease& operator=(QorAutoRelease other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~QorAutoRelease() { reset(); }

  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The slot for an output argument; whatever was held is released first.
  T*& out() {
    reset();
    return p_;
  }
  void** out_void() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }
  T* detach() { return std::exchange(p_, nullptr); }

  // Queries the held object for another interface; empty when it has none.
  template <class U>
  QorAutoRelease<U> As(const IID& iid) const {
    QorAutoRelease<U> other;
    if (p_) p_->QueryInterface(iid, other.out_void());
    return other;
  }

 private:
  T* p_ = nullptr;
};
