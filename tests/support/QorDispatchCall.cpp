#include "QorDispatchCall.h"

#include <new>
#include <utility>

#include "QorBSTR.h"
#include "QorResult.h"
#include "QorUnicodeString.h"

// The source ends up empty, so its destructor clears nothing that now belongs here. The reversed
// copy and the parameter block do not move along; Params builds them afresh.
QorTestArguments::QorTestArguments(QorTestArguments&& other) noexcept
    : values_(std::move(other.values_)) {
  other.values_.clear();
}

QorTestArguments::~QorTestArguments() {
  for (VARIANT& value : values_) QorVariantClear(value);
}

QorTestArguments& QorTestArguments::Empty() {
  values_.emplace_back();
  return *this;
}

QorTestArguments& QorTestArguments::Null() {
  values_.emplace_back().vt = VT_NULL;
  return *this;
}

QorTestArguments& QorTestArguments::Short(std::int16_t value) {
  VARIANT& v = values_.emplace_back();
  v.vt = VT_I2;
  v.iVal = value;
  return *this;
}

QorTestArguments& QorTestArguments::Int(std::int32_t value) {
  VARIANT& v = values_.emplace_back();
  v.vt = VT_I4;
  v.lVal = value;
  return *this;
}

QorTestArguments& QorTestArguments::Long(std::int64_t value) {
  VARIANT& v = values_.emplace_back();
  v.vt = VT_I8;
  v.llVal = value;
  return *this;
}

QorTestArguments& QorTestArguments::Double(double value) {
  VARIANT& v = values_.emplace_back();
  v.vt = VT_R8;
  v.dblVal = value;
  return *this;
}

QorTestArguments& QorTestArguments::Bool(bool value) {
  VARIANT& v = values_.emplace_back();
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the bool cannot be stored as it is.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return *this;
}

QorTestArguments& QorTestArguments::Text(const std::string& utf8) {
  // The string first: should making it throw, no half-made argument is left to clear.
  BSTR text = QorUnicodeString(utf8.c_str()).ConvertToBSTR();
  try {
    // Growing the vector can throw while nothing owns the string yet, hence the handler that frees
    // it.
    values_.emplace_back();
  } catch (...) {
    QorFreeString(text);
    throw;
  }
  VARIANT& v = values_.back();
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return *this;
}

QorTestArguments& QorTestArguments::Object(QorBaseUnknown* object, bool asDispatch) {
  VARIANT& v = values_.emplace_back();
  // Taken after the vector has grown, so a throwing emplace_back leaves no stray reference. A null
  // object is stored as a null pointer.
  if (object) object->AddRef();
  if (asDispatch) {
    v.vt = VT_DISPATCH;
    v.pdispVal = reinterpret_cast<QorBaseDispatch*>(object);
  } else {
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
  }
  return *this;
}

DISPPARAMS& QorTestArguments::Params(bool propertyPut) {
  // Invoke expects the last argument first: a, b, c becomes c, b, a, which puts the value of a put
  // at rgvarg[0], where putId_ names it. These copies are never cleared, only values_ is, and a
  // later Params call overwrites them.
  reversed_.assign(values_.rbegin(), values_.rend());
  params_.rgvarg = reversed_.data();
  params_.cArgs = static_cast<unsigned>(reversed_.size());
  params_.rgdispidNamedArgs = propertyPut ? &putId_ : nullptr;
  params_.cNamedArgs = propertyPut ? 1 : 0;
  return params_;
}

QorTestOutcome::QorTestOutcome() {
  // A sentinel that Invoke must overwrite, never free.
  result.vt = VT_ERROR;
  result.scode = 0x0badf00d;
}

QorTestOutcome::~QorTestOutcome() { QorVariantClear(result); }

namespace {
// The test's own work around a call may meet an allocation-failure sweep as well; it gives
// up quietly, so that only what the module does is judged.
template <class Body>
bool TestSide(Body&& body) {
  try {
    body();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
}  // namespace

DISPID QorTestMemberId(QorBaseUnknown* object, const std::string& name) {
  QorUnicodeString wide;
  // GetIDsOfNames runs outside the guard, so an exception that the module lets out still reaches
  // the test.
  if (!TestSide([&] { wide = name.c_str(); })) return DISPID_UNKNOWN;
  OLECHAR* names[1] = {const_cast<OLECHAR*>(wide.ConvertToUCChar())};
  DISPID id = 12345;
  object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return id;
}

void QorTestInvoke(QorBaseUnknown* object, const std::string& name, WORD flags,
                   QorTestArguments& arguments, QorTestOutcome& outcome) {
  DISPID id = QorTestMemberId(object, name);
  if (id == DISPID_UNKNOWN) {
    // Both early returns leave the result and argumentError at their initial marks, since Invoke
    // is not reached.
    outcome.rc = DISP_E_UNKNOWNNAME;
    return;
  }
  DISPPARAMS* params = nullptr;
  if (!TestSide([&] { params = &arguments.Params(flags == DISPATCH_PROPERTYPUT); })) {
    outcome.rc = E_OUTOFMEMORY;
    return;
  }
  outcome.rc = object->Invoke(id, IID_NULL, 0, flags, params, &outcome.result, nullptr,
                              &outcome.argumentError);
}

std::string QorTestText(const VARIANT& value) {
  if (value.vt != VT_BSTR) return "<not a string>";
  QorUnicodeString text;
  text.BuildFromBSTR(value.bstrVal);
  return text.CastToCharPtr();
}
