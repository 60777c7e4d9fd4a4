// A small owning pointer for interfaces in tests: releases on scope exit.
#pragma once

#include <utility>

#include "QorBaseUnknown.h"

template <class T>
class QorTestPtr {
 public:
  QorTestPtr() = default;
  explicit QorTestPtr(T* p) : p_(p) {}
  QorTestPtr(const QorTestPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  QorTestPtr(QorTestPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  QorTestPtr& operator=(QorTestPtr other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~QorTestPtr() { reset(); }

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

  // Queries the held object for another interface.
  template <class U>
  QorTestPtr<U> As(const IID& iid) const {
    QorTestPtr<U> other;
    if (p_) p_->QueryInterface(iid, other.out_void());
    return other;
  }

 private:
  T* p_ = nullptr;
};
