// The shared machinery of tie classes. A tie carries an interface's table of operations and
// forwards each call to its implementation object; every tie class is a thin declaration
// over QorTieBase, with one line per operation generated from the interface's list.
#pragma once

#include <memory>
#include <type_traits>

#include "QorCallHooks.h"
#include "QorErrorDescription.h"
#include "QorFillDictionary.h"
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

// What a tie class does beyond forwarding. A tie found again is the one live tie of its
// component for the interface (Tie_Link); a new one is made on every request. A dispatch tie
// answers late-bound calls; a plain one does not. A hooked tie brackets each call with the
// call hooks under the operation's method number.
enum class QorTieVariant {
  FoundAgainHooked = 1,  // dispatch, found again, hooked
  NewHooked = 2,         // dispatch, new on every request, hooked
  NewUnhooked = 3,       // dispatch, new on every request, without hooks
  PlainFoundAgain = 4,   // plain (not dispatch-capable), found again, without hooks
};

template <class Interface, class Impl, class Derived, QorTieVariant Variant>
class QorTieBase : public Interface {
 public:
  using InterfaceType = Interface;
  using ImplType = Impl;
  static constexpr bool kLinks =
      Variant == QorTieVariant::FoundAgainHooked || Variant == QorTieVariant::PlainFoundAgain;
  static constexpr bool kDispatch = Variant != QorTieVariant::PlainFoundAgain;
  static constexpr bool kHooked =
      Variant == QorTieVariant::FoundAgainHooked || Variant == QorTieVariant::NewHooked;
  static constexpr ENUMTypeOfClass kTieKind = kLinks ? TIEchain : TIE;
  // What the factory returns: the interface, or for a plain tie the unknown it is.
  using FactoryResult = std::conditional_t<kDispatch, Interface, QorBaseUnknown>*;

  QorTieBase() = default;
  ~QorTieBase() override { Tie_Destruct(this, &impl_, kTieKind, count_); }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    // The tie's own interface, the one asked most, answered here as Tie_Query answers it: its
    // meta-class, once made, carries the interface's identifier.
    if (out && Derived::tieMetaObject && iid == Interface::ClassId()) {
      Tie_AddRef(impl_, kTieKind, &count_);
      *out = this;
      return S_OK;
    }
    return Tie_Query(this, impl_, second_, Derived::MetaObject(),
                     kDispatch ? QorTieQueryDispatch : QorTieQueryPlain, iid, out);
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
    if constexpr (!kDispatch) return QorBaseUnknown::GetTypeInfoCount(count);
    return Tie_GetTypeInfoCount(this, Derived::MetaObject(), count);
  }
  HRESULT GetTypeInfo(unsigned index, LCID locale, ITypeInfo** info) override {
    if constexpr (!kDispatch) return QorBaseUnknown::GetTypeInfo(index, locale, info);
    return Tie_GetTypeInfo(this, Derived::MetaObject(), index, locale, info);
  }
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, unsigned count, LCID locale,
                        DISPID* ids) override {
    if constexpr (!kDispatch) return QorBaseUnknown::GetIDsOfNames(iid, names, count, locale, ids);
    return Tie_GetIDsOfNames(this, Derived::MetaObject(), iid, names, count, locale, ids);
  }
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, unsigned* argumentError) override {
    if constexpr (!kDispatch)
      return QorBaseUnknown::Invoke(member, iid, locale, flags, params, result, exception,
                                    argumentError);
    // A tie exists only once its meta-class does: read in place, not through the call.
    QorMetaClass* meta = Derived::tieMetaObject ? Derived::tieMetaObject : Derived::MetaObject();
    return Tie_Invoke(this, meta, member, iid, locale, flags, params, result, exception,
                      argumentError);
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
  template <class C, class R, class... P, class... A>
  R Plain(R (C::*operation)(P...), A&... arguments) {
    return (static_cast<Impl*>(impl_)->*operation)(arguments...);
  }
  template <class C, class R, class... P, class... A>
  R Plain(R (C::*operation)(P...) const, A&... arguments) {
    return (static_cast<const Impl*>(impl_)->*operation)(arguments...);
  }
  // Every forwarded call starts with no reason recorded: a failure's words are its own.
  template <int Number, class Declared, class Operation, class... A>
  auto Forward(Declared declared, Operation operation, A&... arguments) {
    QorClearErrorDescription();
    if constexpr (kHooked)
      return Hooked<Number>(declared, operation, arguments...);
    else
      return Plain(operation, arguments...);
  }
};

// What an operation returns, as the interface declares it.
template <class Operation>
struct QorOperationResult;
template <class C, class R, class... P>
struct QorOperationResult<R (C::*)(P...)> {
  using Type = R;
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
typename Tie::FactoryResult QorCreateTie(QorBaseUnknown* component, QorBaseUnknown* second) {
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
  Tie::constructionCache = Tie_Construct(
      tie, tieMeta, &tie->impl_, 1, component, implMeta->GetClassId(), implMeta->GetTypeOfClass(),
      Tie::constructionCache, &Tie::ImplType::CreateItself, second, &tie->second_);
  if (!Tie::constructionCache) {
    delete tie;
    return nullptr;
  }
  return tie;
}

// Adapts a tie factory, which returns its interface, to the dictionary's factory type.
template <auto Factory>
QorBaseUnknown* QorDictionaryFactory(QorBaseUnknown* component, QorBaseUnknown* second) {
  return Factory(component, second);
}

// One forwarder of a tie class; the variant decides whether the hooks see the call.
#define QOR_TIE_OPERATION(number, kind, name, params, args)                                     \
  auto name params->QorOperationResult<decltype(&InterfaceType::name)>::Type override {         \
    return this->template Forward<number>(&InterfaceType::name, &ImplType::name QOR_ARGS args); \
  }

// Declares the tie class TIE<Interface><Impl> of the variant QorTieVariant::Variant and its
// factory CreateTIE<Interface><Impl>.
#define QOR_DECLARE_TIE(EXPORT, Variant, Interface, Impl)                                  \
  class TIE##Interface##Impl final                                                         \
      : public QorTieBase<Interface, Impl, TIE##Interface##Impl, QorTieVariant::Variant> { \
   public:                                                                                 \
    using ImplType = Impl;                                                                 \
    QOR_CHECK_METHOD_NUMBERS(Interface);                                                   \
    EXPORT static QorMetaClass* MetaObject();                                              \
    static QorMetaClass* tieMetaObject;                                                    \
    static QorBaseUnknown* constructionCache;                                              \
    QOR_OPERATIONS_##Interface(QOR_TIE_OPERATION)                                          \
  };                                                                                       \
  extern "C" EXPORT TIE##Interface##Impl::FactoryResult CreateTIE##Interface##Impl(        \
      QorBaseUnknown* component, QorBaseUnknown* second);

// Defines the statics, MetaObject and the factory of a tie class declared with QOR_DECLARE_TIE.
#define QOR_DEFINE_TIE(Interface, Impl)                                      \
  QorMetaClass* TIE##Interface##Impl::tieMetaObject = nullptr;               \
  QorBaseUnknown* TIE##Interface##Impl::constructionCache = nullptr;         \
  QorMetaClass* TIE##Interface##Impl::MetaObject() {                         \
    return QorTieMetaObject<TIE##Interface##Impl>(tieMetaObject);            \
  }                                                                          \
  extern "C" TIE##Interface##Impl::FactoryResult CreateTIE##Interface##Impl( \
      QorBaseUnknown* component, QorBaseUnknown* second) {                   \
    return QorCreateTie<TIE##Interface##Impl>(component, second);            \
  }

// The dictionary entry of Impl for Interface, reached through Impl's tie on Interface; with a
// late type, the entry of a data extension of the components of that class.
#define QOR_TIE_ENTRY(Interface, Impl)                           \
  QorFillDictionary(Impl::MetaObject(), Interface::MetaObject(), \
                    &QorDictionaryFactory<&CreateTIE##Interface##Impl>, nullptr, 1)
#define QOR_TIE_EXTENSION_ENTRY(Interface, Impl, lateType)                 \
  QorFillDictionary(Impl::MetaObject(), Interface::MetaObject(), lateType, \
                    &QorDictionaryFactory<&CreateTIE##Interface##Impl>)
