// Descriptions of automation interfaces for late-bound calls: each operation's name, member
// identifier, kind, method number, parameter names and types and the function that calls it with
// variant arguments. A description is generated from the interface's list of operations
// (QorDescribeInterface.h) and registered under the interface's identifier; the ties'
// GetIDsOfNames and Invoke read it.
//
// Member identifiers: a property's get and put share one identifier, named after the
// property ("Name" for get_Name and put_Name); a method is named as it is declared. `Item`
// is the default member (DISPID_VALUE), `_NewEnum` the enumerator (DISPID_NEWENUM); the
// others are numbered from 1 in the order of the table of operations.
#pragma once

#include "QorInterfaceMacros.h"
#include "QorTypes.h"
#include "QorVariant.h"

// What a parameter carries: Integer is 32-bit, Integer64 64-bit, Double a double.
enum class QorParameterType : std::uint8_t { Boolean, Integer, String, Object, Integer64, Double };

struct QorParameterDescription {
  QorParameterType type;
  bool output;
  // For Object parameters, the interface's name ("QorIAFolder"); null otherwise.
  const char* (*interfaceName)();
  // The name that the interface's list of operations gives it ("path", "overwrite").
  const char* name = nullptr;
};

// Converts the arguments of `params` (already checked against the operation's count, in
// reverse order) to the operation's parameter types, calls the operation on `object` (a
// pointer to the described interface) and stores its output in `result` (may be null).
// A conversion failure sets *argumentError to the argument's index in rgvarg.
using QorInvokeFunction = HRESULT (*)(QorBaseUnknown* object, const DISPPARAMS& params,
                                      VARIANT* result, unsigned* argumentError);

struct QorOperationDescription {
  const char* name;        // "get_Name"
  const char* memberName;  // "Name"
  DISPID memberId;
  QorOperationKind kind;
  int methodNumber;  // the number under which the ties report the call to the hooks
  const QorParameterDescription* parameters;
  int parameterCount;
  int inputCount;  // parameters that come from the caller; the output (at most one) is last
  QorInvokeFunction invoke;
};

struct QorInterfaceDescription {
  const char* name;
  const IID* iid;
  const QorOperationDescription* operations;
  int operationCount;
};

// A registration: constructing one (a static object) adds its description to the
// process-wide list. Nothing is allocated, so registering cannot fail.
class QOR_PLATFORM_API QorInterfaceDescriptionEntry {
 public:
  explicit QorInterfaceDescriptionEntry(const QorInterfaceDescription& description);
  ~QorInterfaceDescriptionEntry();
  QorInterfaceDescriptionEntry(const QorInterfaceDescriptionEntry&) = delete;
  QorInterfaceDescriptionEntry& operator=(const QorInterfaceDescriptionEntry&) = delete;

  const QorInterfaceDescription& description;
  QorInterfaceDescriptionEntry* next = nullptr;
};

// The description registered for an interface identifier or name; null when there is none.
QOR_PLATFORM_API const QorInterfaceDescription* QorFindInterfaceDescription(const IID& iid);
QOR_PLATFORM_API const QorInterfaceDescription* QorFindInterfaceDescription(const char* name);
// The registered descriptions in the order of registration; null past the last.
QOR_PLATFORM_API const QorInterfaceDescription* QorInterfaceDescriptionAt(int index);

// The member identifier of `name`, matched without regard to (ASCII) letter case;
// DISPID_UNKNOWN when the interface has no such member.
QOR_PLATFORM_API DISPID QorFindMemberId(const QorInterfaceDescription& description,
                                        const OLECHAR* name);
// The operation of member `id` that a call with `flags` means: a put for
// DISPATCH_PROPERTYPUT, otherwise a method for DISPATCH_METHOD or a get for
// DISPATCH_PROPERTYGET. Null when the member has no operation of that kind.
QOR_PLATFORM_API const QorOperationDescription* QorFindOperation(
    const QorInterfaceDescription& description, DISPID id, WORD flags);
// The operation that a call of member `id` with `flags` reaches on the interface registered
// under `iid` (its description's lookup and QorFindOperation in one); null when there is no
// such interface or operation. A late-bound call remembers its answers by the tie's class
// (QorInterfaceDescriptionGeneration tells it when they no longer hold).
QOR_PLATFORM_API const QorOperationDescription* QorFindInterfaceOperation(const IID& iid, DISPID id,
                                                                          WORD flags);

// Changes whenever a description is registered or goes away: an answer of the lookups
// above that a caller remembers holds while this stays the same.
QOR_PLATFORM_API unsigned QorInterfaceDescriptionGeneration();

// The operation reported to the hooks under `methodNumber`, or null.
QOR_PLATFORM_API const QorOperationDescription* QorFindOperationByNumber(
    const QorInterfaceDescription& description, int methodNumber);

// Conversions of variant arguments, shared by every generated invoker. Each gives S_OK,
// DISP_E_TYPEMISMATCH for a value of another kind or DISP_E_OVERFLOW for a number out of the
// parameter's range, records why (the value as the subject), and leaves `out` as it was on
// failure.
// Integers: empty (0), 16-, 32- and 64-bit integers, booleans (-1, 0) and doubles with an
// integral value, each in the range of 32 or 64 bits; a double with a fraction is refused.
QOR_PLATFORM_API HRESULT QorVariantToInteger(const VARIANT& value, std::int32_t& out) noexcept;
QOR_PLATFORM_API HRESULT QorVariantToInteger64(const VARIANT& value, std::int64_t& out) noexcept;
// Doubles: empty (0), doubles, integers (a 64-bit one beyond 2^53 rounded to the nearest
// double) and booleans (-1, 0).
QOR_PLATFORM_API HRESULT QorVariantToDouble(const VARIANT& value, double& out) noexcept;
// A double as the messages and the trace write it: in the fewer of 15 or 17 significant
// digits that read back as the same number ("3000000000", "0.1", "1e+300").
QOR_PLATFORM_API void QorNumberText(double value, char (&text)[32]) noexcept;
// Booleans: empty (false), booleans, integers and integral doubles (non-zero is true).
QOR_PLATFORM_API HRESULT QorVariantToBoolean(const VARIANT& value, VARIANT_BOOL& out) noexcept;
// Strings: a string variant (used in place, `owned` stays null) or empty (a new empty string
// in `owned`, which the caller frees). E_OUTOFMEMORY when that string cannot be had.
QOR_PLATFORM_API HRESULT QorVariantToString(const VARIANT& value, BSTR& view, BSTR& owned) noexcept;
// Interfaces: empty or a null pointer give null; a dispatch or unknown pointer is asked for
// `iid` and `out` carries the new reference. E_OUTOFMEMORY when the object has the
// interface but its tie cannot be made.
QOR_PLATFORM_API HRESULT QorVariantToInterface(const VARIANT& value, const IID& iid,
                                               void*& out) noexcept;
