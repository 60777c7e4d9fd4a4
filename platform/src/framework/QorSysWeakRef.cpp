/*
 * Lets holders reach an object without keeping it alive, through a counted block whose pointer to
 * the object is cleared when the object goes.
 */
#include "QorSysWeakRef.h"

#include "QorAllocator.h"
#include "QorBaseUnknown.h"

QorBaseUnknown* QorSysWeakRef::GetComponent() const {
  if (!object_) return nullptr;
  object_->AddRef();
  return object_;
}

// The class's operator new is noexcept, so a null allocation skips the constructor and arrives
// here as null.
QorSysWeakRef* QorSysWeakRef::Share(QorBaseUnknown* object, QorSysWeakRef*& block) {
  if (!block) {
    block = new QorSysWeakRef(object);
    if (!block) return nullptr;
  }
  ++block->holders_;
  return block;
}

void QorSysWeakRef::ObjectDying(QorSysWeakRef* block) {
  if (block) block->object_ = nullptr;
}

// Clears the pointer before Release, which may delete the block.
void QorSysWeakRef::ObjectGone(QorSysWeakRef*& block) {
  if (!block) return;
  block->object_ = nullptr;
  block->Release();
  block = nullptr;
}

void QorSysWeakRef::Release() {
  if (--holders_ == 0) delete this;
}

void* QorSysWeakRef::operator new(std::size_t size) noexcept { return QorAllocate(size); }
void QorSysWeakRef::operator delete(void* block) noexcept { QorDeallocate(block); }
