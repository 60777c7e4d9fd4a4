// Generates an interface's description from its list of operations, once:
//   QOR_DEFINE_INTERFACE_DESCRIPTION(QorIAFileSystem)
// in one source file (with every interface that the operations name complete) makes the
// table and registers it. The invoker of each operation is a template over the member
// function pointer `&Interface::name`: it calls the operation on the interface pointer, so
// a tie runs its own forwarder and the hooks see the call under its method number.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "QorBSTR.h"
#include "QorBaseDispatch.h"
#include "QorIAApplication.h"  // every object and collection interface hands it out
#include "QorInterfaceDescription.h"
#include "QorResult.h"

namespace qor_describe {

// Descriptions hold the address of a function that gives the class name, not the name itself, so a
// table can be a constant without T::ClassName being called while it is built.
constexpr const char* NoName() { return nullptr; }
constexpr const char* AnyObject() { return "Object"; }
constexpr const char* AnyUnknown() { return "Unknown"; }

// The two base interfaces get generic names; any other T must be a complete type here, because its
// ClassName is looked up.
template <class T>
constexpr auto InterfaceName() {
  if constexpr (std::is_same_v<T, QorBaseDispatch>)
    return &AnyObject;
  else if constexpr (std::is_same_v<T, QorBaseUnknown>)
    return &AnyUnknown;
  else
    return &T::ClassName;
}

// How one parameter type travels: Load reads an input from its variant, Pass gives what the
// operation takes, Store moves an output into the result; the destructor frees what is left.
template <class P>
struct Argument;

// A value taken by value: Convert reads it from its variant.
template <class T, QorParameterType Type, HRESULT (*Convert)(const VARIANT&, T&) noexcept>
struct ValueInput {
  static constexpr QorParameterDescription kDescription{Type, false, &NoName};
  T value{};
  HRESULT Load(const VARIANT& v) { return Convert(v, value); }
  T& Pass() { return value; }
};

// A value handed out: it travels in the variant's member `Member` under `Vt`.
template <class T, QorParameterType Type, VARTYPE Vt, T VARIANT::*Member>
struct ValueOutput {
  static constexpr QorParameterDescription kDescription{Type, true, &NoName};
  T value{};
  T& Pass() { return value; }
  void Store(VARIANT& result) {
    result.vt = Vt;
    result.*Member = value;
  }
};

// The value types, one row each for an input and for an output: the C++ type, what the
// descriptions call it, how an argument is read and how a result travels.
template <>
struct Argument<VARIANT_BOOL>
    : ValueInput<VARIANT_BOOL, QorParameterType::Boolean, &QorVariantToBoolean> {};
template <>
struct Argument<VARIANT_BOOL&>
    : ValueOutput<VARIANT_BOOL, QorParameterType::Boolean, VT_BOOL, &VARIANT::boolVal> {
  void Store(VARIANT& result) {
    result.vt = VT_BOOL;
    result.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
};
template <>
struct Argument<std::int32_t>
    : ValueInput<std::int32_t, QorParameterType::Integer, &QorVariantToInteger> {};
template <>
struct Argument<std::int32_t&>
    : ValueOutput<std::int32_t, QorParameterType::Integer, VT_I4, &VARIANT::lVal> {};
template <>
struct Argument<std::int64_t>
    : ValueInput<std::int64_t, QorParameterType::Integer64, &QorVariantToInteger64> {};
template <>
struct Argument<std::int64_t&>
    : ValueOutput<std::int64_t, QorParameterType::Integer64, VT_I8, &VARIANT::llVal> {};
template <>
struct Argument<double> : ValueInput<double, QorParameterType::Double, &QorVariantToDouble> {};
template <>
struct Argument<double&> : ValueOutput<double, QorParameterType::Double, VT_R8, &VARIANT::dblVal> {
};

template <>
struct Argument<const BSTR&> {
  static constexpr QorParameterDescription kDescription{QorParameterType::String, false, &NoName};
  // The operation reads view, but only owned is freed. A string made just for this call must
  // therefore be in owned, and a view borrowed from the caller's variant must not.
  BSTR view = nullptr;
  BSTR owned = nullptr;
  Argument() = default;
  // A copy would free the same string a second time.
  Argument(const Argument&) = delete;
  ~Argument() { QorFreeString(owned); }
  HRESULT Load(const VARIANT& v) { return QorVariantToString(v, view, owned); }
  const BSTR& Pass() { return view; }
};

template <>
struct Argument<BSTR&> {
  static constexpr QorParameterDescription kDescription{QorParameterType::String, true, &NoName};
  BSTR value = nullptr;
  Argument() = default;
  Argument(const Argument&) = delete;
  ~Argument() { QorFreeString(value); }
  BSTR& Pass() { return value; }
  void Store(VARIANT& result) {
    result.vt = VT_BSTR;
    // Ownership moves to the result, and the null left behind gives the destructor nothing to
    // free. When Store does not run, because the operation failed or the caller wants no result,
    // the destructor frees the string instead.
    result.bstrVal = std::exchange(value, nullptr);
  }
};

// An interface argument holds the reference it carries until the call is over.
template <class T>
struct HeldInterface {
  T* value = nullptr;
  HeldInterface() = default;
  HeldInterface(const HeldInterface&) = delete;
  // For an input this gives back the reference that Load obtained; for an output, the one the
  // operation handed out, unless Store has moved it into the result.
  ~HeldInterface() {
    if (value) value->Release();
  }
  T*& Pass() { return value; }
};

template <class T>
struct Argument<T*> : HeldInterface<T> {
  static constexpr QorParameterDescription kDescription{QorParameterType::Object, false,
                                                        InterfaceName<T>()};
  HRESULT Load(const VARIANT& v) {
    void* p = nullptr;
    HRESULT rc = QorVariantToInterface(v, T::ClassId(), p);
    // The pointer is kept even when rc is a failure, so p must then be null or carry a reference,
    // since the destructor releases it. The cast from void* adjusts nothing: p has to address the
    // T itself.
    this->value = static_cast<T*>(p);
    return rc;
  }
};

template <class T>
struct Argument<T*&> : HeldInterface<T> {
  static constexpr QorParameterDescription kDescription{QorParameterType::Object, true,
                                                        InterfaceName<T>()};
  void Store(VARIANT& result) {
    // The variant's tag is chosen at compile time from T's bases, so the receiver knows whether it
    // may make late-bound calls on the pointer.
    if constexpr (std::is_base_of_v<QorBaseDispatch, T>) {
      result.vt = VT_DISPATCH;
      result.pdispVal = std::exchange(this->value, nullptr);
    } else {
      result.vt = VT_UNKNOWN;
      result.punkVal = std::exchange(this->value, nullptr);
    }
  }
};

template <class A>
HRESULT LoadInput(A& argument, const DISPPARAMS& params, unsigned& nextInput,
                  unsigned* argumentError) {
  if constexpr (A::kDescription.output) {
    return S_OK;
  } else {
    // Automation passes arguments last first. With cArgs 3, the inputs in signature order read
    // positions 2, 1 and 0. Outputs return above without advancing nextInput, so they take up no
    // position. The caller must supply at least kInputs arguments, or the unsigned subtraction
    // wraps.
    unsigned position = params.cArgs - 1 - nextInput++;
    HRESULT rc = argument.Load(params.rgvarg[position]);
    // The position reported is the index in rgvarg, not the place in the signature. Running out of
    // memory is not blamed on an argument.
    if (QorFailed(rc) && rc != E_OUTOFMEMORY && argumentError) *argumentError = position;
    return rc;
  }
}

template <class A>
void StoreOutput(A& argument, VARIANT& result) {
  if constexpr (A::kDescription.output) argument.Store(result);
}

template <class Interface, class Operation>
struct Invoker;

// C is the class that declares the operation, which may be a base of Interface; hence the two
// separate parameters.
template <class Interface, class C, class... P>
struct Invoker<Interface, HRESULT (C::*)(P...)> {
  static constexpr int kOutputs = (0 + ... + (Argument<P>::kDescription.output ? 1 : 0));
  static_assert(kOutputs <= 1, "a described operation has at most one output");
  static constexpr std::array<QorParameterDescription, sizeof...(P)> kParameters{
      Argument<P>::kDescription...};
  static constexpr int kInputs = static_cast<int>(sizeof...(P)) - kOutputs;

  template <HRESULT (C::*Operation)(P...), std::size_t... I>
  static HRESULT Call(std::index_sequence<I...>, QorBaseUnknown* object, const DISPPARAMS& params,
                      VARIANT* result, [[maybe_unused]] unsigned* argumentError) {
    // The holders live until Call returns, so every return path, early ones included, frees the
    // strings and references still held.
    std::tuple<Argument<P>...> arguments;
    [[maybe_unused]] unsigned nextInput = 0;
    HRESULT rc = S_OK;
    // The fold runs left to right and stops at the first failure, with that code in rc. The order
    // matters because LoadInput advances nextInput. With no parameters the fold is simply true.
    if (!(true && ... &&
          QorSucceeded(rc = LoadInput(std::get<I>(arguments), params, nextInput, argumentError))))
      return rc;
    // The downcast is unchecked: object must really be an Interface.
    rc = (static_cast<Interface*>(object)->*Operation)(std::get<I>(arguments).Pass()...);
    // Nothing is stored after a failure. As there is at most one output, the result is written at
    // most once; for an operation without one it stays untouched.
    if (QorSucceeded(rc) && result) (StoreOutput(std::get<I>(arguments), *result), ...);
    return rc;
  }

  template <HRESULT (C::*Operation)(P...)>
  static HRESULT Invoke(QorBaseUnknown* object, const DISPPARAMS& params, VARIANT* result,
                        unsigned* argumentError) {
    // All operations share this signature whatever their parameters, which lets Describe put the
    // address of Invoke in the table.
    return Call<Operation>(std::index_sequence_for<P...>{}, object, params, result, argumentError);
  }
};

// A property's get_Name and put_Name both become "Name", which is how AssignMemberIds later gives
// them one identifier. A method keeps such a prefix.
constexpr const char* MemberName(const char* name, QorOperationKind kind) {
  std::string_view text(name);
  if (kind != QorOperationKind::Method && (text.starts_with("get_") || text.starts_with("put_")))
    return name + 4;
  return name;
}

// An operation's argument names as its list writes them, "(path, folder)", kept with every
// separator turned into a terminating zero so that each name is a string of its own.
template <std::size_t N>
struct NameList {
  // Public, because a type used as a template argument may have no private members.
  char text[N] = {};
  constexpr NameList(const char (&list)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      char c = list[i];
      text[i] = c == '(' || c == ')' || c == ',' || c == ' ' ? '\0' : c;
    }
  }
  // Where name `index` begins; N - 1 (the final zero) past the last.
  constexpr std::size_t Start(std::size_t index) const {
    // For "(path, folder)", N is 15: Start(0) is 1, Start(1) is 7 and Start(2) is 14, the final
    // zero.
    std::size_t at = 0;
    for (std::size_t seen = 0;; ++seen) {
      while (at + 1 < N && text[at] == '\0') ++at;
      if (seen == index || at + 1 >= N) return at;
      while (at + 1 < N && text[at] != '\0') ++at;
    }
  }
};

// The parameters of one operation: their types from the signature, their names from the list.
template <class Interface, auto Operation, NameList names>
struct NamedParameters {
  using Traits = Invoker<Interface, decltype(Operation)>;
  static constexpr NameList kNames = names;
  static constexpr std::size_t kCount = Traits::kParameters.size();
  // The first test rejects too many names, the second too few. For two names, kCount 1 fails the
  // first because Start(1) is 7, not 14; kCount 3 fails the second because Start(2) is already the
  // final zero.
  static_assert(kNames.Start(kCount) + 1 == sizeof(kNames.text) &&
                    (kCount == 0 || kNames.Start(kCount - 1) + 1 < sizeof(kNames.text)),
                "an operation names as many arguments as it has parameters");
  // Works on a copy, since operations with the same signature share Traits::kParameters but name
  // their arguments differently. The names point into kNames, whose static storage keeps them
  // valid.
  static constexpr auto kParameters = [] {
    auto parameters = Traits::kParameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
      parameters[i].name = &kNames.text[kNames.Start(i)];
    return parameters;
  }();
};

template <class Interface, auto Operation, NameList names>
constexpr QorOperationDescription Describe(int number, QorOperationKind kind, const char* name) {
  using Traits = Invoker<Interface, decltype(Operation)>;
  using Parameters = NamedParameters<Interface, Operation, names>;
  return {name,
          MemberName(name, kind),
          0,
          kind,
          number,
          Parameters::kParameters.data(),
          static_cast<int>(Parameters::kParameters.size()),
          Traits::kInputs,
          &Traits::template Invoke<Operation>};
}

// Gives every operation its member identifier (see QorInterfaceDescription.h).
template <std::size_t N>
constexpr std::array<QorOperationDescription, N> AssignMemberIds(
    std::array<QorOperationDescription, N> operations) {
  // Numbers follow list order: get_Name, put_Name, Delete get 1, 1, 2. Inserting a new member
  // before others shifts the identifiers after it. Item and _NewEnum take their fixed values and
  // use up no number.
  DISPID next = 1;
  for (std::size_t i = 0; i < N; ++i) {
    std::string_view member(operations[i].memberName);
    if (member == "Item") {
      operations[i].memberId = DISPID_VALUE;
      continue;
    }
    if (member == "_NewEnum") {
      operations[i].memberId = DISPID_NEWENUM;
      continue;
    }
    // Zero means no earlier operation has this member name, which works because next starts at 1.
    DISPID id = 0;
    for (std::size_t j = 0; j < i && id == 0; ++j)
      if (member == operations[j].memberName) id = operations[j].memberId;
    operations[i].memberId = id ? id : next++;
  }
  return operations;
}

}  // namespace qor_describe

// The types come from &Described::name, so params goes unused and the name must not be overloaded.
// The trailing comma makes each expansion one element of the initializer list.
#define QOR_DESCRIBE_OPERATION(number, kind, name, params, args) \
  qor_describe::Describe<Described, &Described::name, #args>(number, QorOperationKind::kind, #name),

// The struct supplies the name Described that QOR_DESCRIBE_OPERATION relies on. The tables are
// compile-time constants holding the identifier's address, not its value, so they do not depend on
// when the IID is initialized. The entry object is constructed during static initialization.
#define QOR_DEFINE_INTERFACE_DESCRIPTION(Interface)                                              \
  QOR_CHECK_METHOD_NUMBERS(Interface);                                                           \
  namespace {                                                                                    \
  struct QorDescriptionOf##Interface {                                                           \
    using Described = Interface;                                                                 \
    static constexpr auto kOperations =                                                          \
        qor_describe::AssignMemberIds(std::to_array<QorOperationDescription>(                    \
            {QOR_OPERATIONS_##Interface(QOR_DESCRIBE_OPERATION)}));                              \
    static constexpr QorInterfaceDescription kDescription{                                       \
        #Interface, &IID_##Interface, kOperations.data(), static_cast<int>(kOperations.size())}; \
  };                                                                                             \
  QorInterfaceDescriptionEntry qorDescriptionEntry##Interface(                                   \
      QorDescriptionOf##Interface::kDescription);                                                \
  }
