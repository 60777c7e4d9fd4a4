// Weak references to components.
#pragma once

#include <cstddef>

#include "QorTypes.h"

class QorBaseUnknown;

// A weak reference: it does not keep its object alive. One block per object, shared by
// the object and every holder of a weak reference to it; it goes when the last of them does.
class QOR_PLATFORM_API QorSysWeakRef {
 public:
  QorSysWeakRef(const QorSysWeakRef&) = delete;
  QorSysWeakRef& operator=(const QorSysWeakRef&) = delete;

  // The object with a new reference, or null once it is gone (or being destroyed).
  QorBaseUnknown* GetComponent() const;
  // The same without a reference: for a caller that is done with the object before anything
  // can release it.
  QorBaseUnknown* Peek() const { return object_; }
  // Gives back one weak reference (each holder calls this once).
  void Release();

  // For QorBaseUnknown: the block of `object`, made in `block` when there is none yet, with
  // one more holder (null when memory runs out); the object's destruction beginning (weak
  // references fail from then on); and its end, which gives back the object's own hold.
  static QorSysWeakRef* Share(QorBaseUnknown* object, QorSysWeakRef*& block);
  static void ObjectDying(QorSysWeakRef* block);
  static void ObjectGone(QorSysWeakRef*& block);

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

 private:
  explicit QorSysWeakRef(QorBaseUnknown* object) : object_(object) {}
  ~QorSysWeakRef() = default;
  QorBaseUnknown* object_;
  long holders_ = 1;  // the object (while alive) and every weak reference handed out
};
