// The shared machinery of tie classes. A tie carries an interface's table of operations and
// forwards each call to its implementation object; every tie class is a thin declaration
// over QorTieBase, with one line per operation generated from the interface's list.
//
// Variants: 1 dispatch tie found again while it lives (Tie_Link), with hooks; 2 dispatch
// tie made anew on every request, with hooks; 3 dispatch tie made anew, without hooks;
// 4 plain (not dispatch-capable) tie found again, without hooks.
#pragma once

#include <memory>
#include <type_traits>

#include "QorCallHooks.h"
#include "QorInterfaceMacros.h"
#include "QorMetaClass.h"
#include "QorTieRuntime.h"

// What the call hooks receive for an argument that the interface declares as `Declared`.
template <class Declared, class A>
void* QorHookAddress(A& argument) {
  if constexpr (std::is_pointer_v<Declared>)
    return const_cast<void*>(static_cast<const void*>(argument));
  else
    return const_cast<void*>(static_cast<const void*>(std::addressof(argument)));
}

template <class Interface, class Impl, class Derived, int Variant>
class QorTieBase : public Interface {
 public:
  using InterfaceType = Interface;
  using ImplType = Impl;
  static constexpr ENUMTypeOfClass kTieKind = (Variant == 1 || Variant == 4) ? TIEchain : TIE;
  static constexpr bool kLinks = Variant == 1 || Variant == 4;

  QorTieBase() = default;
  ~QorTieBase() override { Tie_Destruct(this, &impl_, kTieKind, count_); }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    return Tie_Query(this, impl_, second_, Derived::MetaObject(), Variant == 4 ? 1 : 2, iid, out);
  }
  using Interface::QueryInterface;
  ULONG AddRef() override { return Tie_AddRef(impl_, kTieKind, &count_); }
  ULONG Release() override {
    int destroy = 0;
    ULONG remaining = Tie_Release(&destroy, &impl_, second_, kTieKind, &count_);
    if (destroy) delete this;
    return remaining;
  }
  HRESULT GetTypeInfoCount(unsigned* count) override {
    if constexpr (Variant == 4) return QorBaseUnknown::GetTypeInfoCount(count);
    return Tie_GetTypeInfoCount(this, Derived::MetaObject(), count);
  }
  HRESULT GetTypeInfo(unsigned index, LCID locale, ITypeInfo** info) override {
    if constexpr (Variant == 4) return QorBaseUnknown::GetTypeInfo(index, locale, info);
    return Tie_GetTypeInfo(this, Derived::MetaObject(), index, locale, info);
  }
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, unsigned count, LCID locale,
                        DISPID* ids) override {
    if constexpr (Variant == 4) return QorBaseUnknown::GetIDsOfNames(iid, names, count, locale, ids);
    return Tie_GetIDsOfNames(this, Derived::MetaObject(), iid, names, count, locale, ids);
  }
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, unsigned* argumentError) override {
    if constexpr (Variant == 4)
      return QorBaseUnknown::Invoke(member, iid, locale, flags, params, result, exception,
                                    argumentError);
    return Tie_Invoke(this, Derived::MetaObject(), member, iid, locale, flags, params, result,
                      exception, argumentError);
  }
  QorMetaClass* GetMetaObject() const override { return Derived::MetaObject(); }

  // The tie's state, filled by Tie_Construct: the implementation object it calls, its
  // reference count (the run time's to keep) and the component the client reached.
  QorBaseUnknown* impl_ = nullptr;
  long count_ = 1;
  QorBaseUnknown* second_ = nullptr;

 protected:
  // A forwarder with hooks. The hooks see each argument as the interface declares it (the
  // first argument): a pointer as the pointer itself, a reference as the address it stands
  // for, a by-value argument as the address of this forwarder's own parameter, which the
  // implementation then receives. The after-hook may change the result code.
  template <int Number, class I, class... D, class C, class... P, class... A>
  HRESULT Hooked(HRESULT (I::*)(D...), HRESULT (C::*operation)(P...), A&... arguments) {
    void* context = nullptr;
    ExitBeforeCall(this, Number, &context, QorHookAddress<D>(arguments)...);
    HRESULT result = (static_cast<Impl*>(impl_)->*operation)(arguments...);
    ExitAfterCall(this, Number, context, &result, QorHookAddress<D>(arguments)...);
    return result;
  }
  template <int Number, class I, class... D, class C, class... P, class... A>
  HRESULT Hooked(HRESULT (I::*)(D...), HRESULT (C::*operation)(P...) const, A&... arguments) {
    void* context = nullptr;
    ExitBeforeCall(this, Number, &context, QorHookAddress<D>(arguments)...);
    HRESULT result = (static_cast<const Impl*>(impl_)->*operation)(arguments...);
    ExitAfterCall(this, Number, context, &result, QorHookAddress<D>(arguments)...);
    return result;
  }
  template <class C, class... P, class... A>
  HRESULT Plain(HRESULT (C::*operation)(P...), A&... arguments) {
    return (static_cast<Impl*>(impl_)->*operation)(arguments...);
  }
  template <class C, class... P, class... A>
  HRESULT Plain(HRESULT (C::*operation)(P...) const, A&... arguments) {
    return (static_cast<const Impl*>(impl_)->*operation)(arguments...);
  }
};

// The tie meta-class, made on first need; stays null (and is tried again) when memory runs out.
template <class Tie>
QorMetaClass* QorTieMetaObject(QorMetaClass*& slot) {
  if (!slot) {
    using I = typename Tie::InterfaceType;
    slot = new QorMetaClass(I::ClassId(), I::ClassName(), I::MetaObject(),
                            Tie::ImplType::MetaObject(), Tie::kTieKind);
  }
  return slot;
}

// The factory of every tie class.
template <class Tie>
typename Tie::InterfaceType* QorCreateTie(QorBaseUnknown* component, QorBaseUnknown* second) {
  using I = typename Tie::InterfaceType;
  if constexpr (Tie::kLinks) {
    if (QorBaseUnknown* existing = Tie_Link(component, second, I::ClassId()))
      return static_cast<I*>(existing);
  }
  Tie* tie = new Tie();
  if (!tie) return nullptr;
  QorMetaClass* tieMeta = Tie::MetaObject();
  QorMetaClass* implMeta = tieMeta ? Tie::ImplType::MetaObject() : nullptr;
  if (!implMeta) {
    delete tie;
    return nullptr;
  }
  Tie::constructionCache = Tie_Construct(tie, tieMeta, &tie->impl_, 1, component,
                                         implMeta->GetClassId(), implMeta->GetTypeOfClass(),
                                         Tie::constructionCache, &Tie::ImplType::CreateItself,
                                         second, &tie->second_);
  if (!Tie::constructionCache) {
    delete tie;
    return nullptr;
  }
  return tie;
}

#define QOR_TIE_HOOKED_OPERATION(number, kind, name, params, args)                             \
  HRESULT name params override {                                                               \
    return this->template Hooked<number>(&InterfaceType::name, &ImplType::name QOR_ARGS args); \
  }
#define QOR_TIE_PLAIN_OPERATION(number, kind, name, params, args) \
  HRESULT name params override { return this->Plain(&ImplType::name QOR_ARGS args); }

// Declares the tie class TIE<Interface><Impl> and its factory CreateTIE<Interface><Impl>.
// OPERATION is QOR_TIE_HOOKED_OPERATION or QOR_TIE_PLAIN_OPERATION.
#define QOR_DECLARE_TIE(EXPORT, Variant, Interface, Impl, OPERATION)                          \
  class TIE##Interface##Impl final                                                            \
      : public QorTieBase<Interface, Impl, TIE##Interface##Impl, Variant> {                   \
   public:                                                                                    \
    using ImplType = Impl;                                                                    \
    EXPORT static QorMetaClass* MetaObject();                                                 \
    static QorMetaClass* tieMetaObject;                                                       \
    static QorBaseUnknown* constructionCache;                                                 \
    QOR_OPERATIONS_##Interface(OPERATION)                                                     \
  };                                                                                          \
  extern "C" EXPORT Interface* CreateTIE##Interface##Impl(QorBaseUnknown* component,         \
                                                          QorBaseUnknown* second);

// Defines the statics, MetaObject and the factory of a tie class declared with QOR_DECLARE_TIE.
#define QOR_DEFINE_TIE(Interface, Impl)                                                        \
  QorMetaClass* TIE##Interface##Impl::tieMetaObject = nullptr;                                \
  QorBaseUnknown* TIE##Interface##Impl::constructionCache = nullptr;                          \
  QorMetaClass* TIE##Interface##Impl::MetaObject() {                                          \
    return QorTieMetaObject<TIE##Interface##Impl>(tieMetaObject);                             \
  }                                                                                           \
  extern "C" Interface* CreateTIE##Interface##Impl(QorBaseUnknown* component,                \
                                                   QorBaseUnknown* second) {                  \
    return QorCreateTie<TIE##Interface##Impl>(component, second);                             \
  }
