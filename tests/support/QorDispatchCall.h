// Late-bound calls in tests: arguments in script order, the call's outcome, and names.
#pragma once

#include <string>
#include <vector>

#include "QorBaseUnknown.h"
#include "QorVariant.h"

// Variant arguments, given in the order a script writes them and owned until destruction.
class QorTestArguments {
 public:
  QorTestArguments() = default;
  QorTestArguments(const QorTestArguments&) = delete;
  QorTestArguments& operator=(const QorTestArguments&) = delete;
  QorTestArguments(QorTestArguments&& other) noexcept;
  ~QorTestArguments();

  QorTestArguments& Empty();
  QorTestArguments& Null();
  QorTestArguments& Short(std::int16_t value);
  QorTestArguments& Int(std::int32_t value);
  QorTestArguments& Long(std::int64_t value);
  QorTestArguments& Double(double value);
  QorTestArguments& Bool(bool value);
  QorTestArguments& Text(const std::string& utf8);
  // A reference of the arguments' own, as VT_DISPATCH or VT_UNKNOWN.
  QorTestArguments& Object(QorBaseUnknown* object, bool asDispatch = true);

  std::size_t Size() const { return values_.size(); }
  // The conventional parameter block: arguments reversed; a put names its value.
  DISPPARAMS& Params(bool propertyPut = false);

 private:
  std::vector<VARIANT> values_;
  std::vector<VARIANT> reversed_;
  DISPID putId_ = DISPID_PROPERTYPUT;
  DISPPARAMS params_;
};

// What one Invoke gave back; the result variant is cleared on destruction.
struct QorTestOutcome {
  static constexpr unsigned kUntouched = 0xdeadbeef;
  HRESULT rc = 0x12345678;
  VARIANT result;
  unsigned argumentError = kUntouched;
  QorTestOutcome();
  QorTestOutcome(const QorTestOutcome&) = delete;
  QorTestOutcome& operator=(const QorTestOutcome&) = delete;
  ~QorTestOutcome();
};

// The member identifier of `name` (UTF-8), or DISPID_UNKNOWN.
DISPID QorTestMemberId(QorBaseUnknown* object, const std::string& name);
// GetIDsOfNames then Invoke; an unknown name gives DISP_E_UNKNOWNNAME in `outcome.rc`.
void QorTestInvoke(QorBaseUnknown* object, const std::string& name, WORD flags,
                   QorTestArguments& arguments, QorTestOutcome& outcome);
// The UTF-8 text of a string variant ("<not a string>" otherwise).
std::string QorTestText(const VARIANT& value);
