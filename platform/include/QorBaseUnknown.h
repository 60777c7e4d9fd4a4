// Root of every component and every tie.
#pragma once

#include <cstddef>

#include "QorAutoRelease.h"  // the smart pointer for interfaces, one include away
#include "QorResult.h"
#include "QorSysWeakRef.h"  // what GetComponentWeakRef hands out
#include "QorTypes.h"

class QorMetaClass;

// The identifier that every component and tie answers with itself.
QOR_PLATFORM_API extern const IID IID_QorBaseUnknown;

class QOR_PLATFORM_API QorBaseUnknown {
 public:
  // A new component holds one reference: its creator's. Inline: every component and every tie
  // begins here.
  QorBaseUnknown() = default;
  // A copy is a new component: it starts with its own creator's reference and no ties.
  QorBaseUnknown(const QorBaseUnknown& other);
  // Assignment copies no identity: reference count, weak references and ties stay.
  QorBaseUnknown& operator=(const QorBaseUnknown& other);

  // 1. By identifier: IID_QorBaseUnknown gives the object itself; any other identifier is
  // looked up in the dictionary for the object's class (and its bases, then the data
  // extensions of its class name), and the entry's tie factory builds the answer. With no
  // entry: E_NOINTERFACE and a null output.
  virtual HRESULT QueryInterface(const IID& iid, void** out);
  virtual ULONG AddRef();
  // The last Release destroys the object.
  virtual ULONG Release();
  // 4-7. Late-bound access; a plain component is not dispatch-capable and answers
  // E_NOTIMPL (the ties of automation interfaces override these).
  virtual HRESULT GetTypeInfoCount(unsigned* count);
  virtual HRESULT GetTypeInfo(unsigned index, LCID locale, ITypeInfo** info);
  virtual HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, unsigned count, LCID locale,
                                DISPID* ids);
  virtual HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, unsigned* argumentError);
  // 8. By interface name: the interface whose meta-class bears that name, with a new
  // reference, or null.
  virtual QorBaseUnknown* QueryInterface(const char* interfaceName) const;
  // 9.
  virtual ~QorBaseUnknown();
  // 10-12. Class information from the meta-class.
  virtual QorMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* className) const;
  // 13-14. The implementation object behind an interface: a tie answers the object it
  // forwards to, a component itself. The argument is reserved (0).
  virtual QorBaseUnknown* GetImpl(int reserved = 0) const;
  virtual void SetImpl(QorBaseUnknown* impl);
  // 15. Non-zero when there is no implementation object behind this pointer.
  virtual int IsNull() const;
  // 16. Non-zero when both pointers stand for the same implementation object.
  virtual int IsEqual(const QorBaseUnknown* other) const;
  // 17. Records a change of the component's life-cycle state (ENUMComponentState).
  virtual void ChangeComponentState(int newState);

  static QorMetaClass* meta_object;
  static QorMetaClass* MetaObject();
  static const char* ClassName();

  // A weak reference to this object, owned by the caller, who releases it once (null when
  // memory runs out). All weak references to one object may share one block.
  QorSysWeakRef* GetComponentWeakRef();
  int GetComponentState() const { return state_; }
  // Current reference count, for tests and diagnostics.
  long GetRefCount() const { return refCount_; }

  // The tie run time's record of the one live tie that is found again for an interface,
  // kept in the component for its first such interface (see Tie_Link); a copy has none.
  struct TieLink {
    const IID* iid = nullptr;
    QorBaseUnknown* tie = nullptr;
  };
  TieLink& TieLinkRecord() { return tieLink_; }

  // The framework's allocator (QorAllocateSized): null on failure, so `new` yields null and
  // the constructor does not run. The virtual destructor gives the object's size back.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size) noexcept;

 private:
  long refCount_ = 1;
  QorSysWeakRef* weak_ = nullptr;  // the shared block of the weak references, once asked for
  QorBaseUnknown* impl_ = nullptr;
  int state_ = 0;
  TieLink tieLink_;
};
