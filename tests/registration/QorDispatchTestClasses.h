// Test-only interfaces for late-bound calls: an object whose operations take every kind of
// parameter, and a collection of such objects.
#pragma once

#include "QorBaseCollection.h"
#include "QorBaseObject.h"
#include "QorIABase.h"
#include "QorIACollection.h"
#include "QorTie.h"
#include "ZandrelClassMembers.h"

extern const IID IID_QorITestCalc;
extern const IID IID_QorITestBag;
class QorITestCalc;
class QorITestBag;

#define QOR_OWN_OPERATIONS_QorITestCalc(OP, n)                                             \
  OP((n) + 1, Method, Add, (std::int32_t left, std::int32_t right, std::int32_t & sum),    \
     (left, right, sum))                                                                   \
  OP((n) + 2, Method, Not, (VARIANT_BOOL value, VARIANT_BOOL & negated), (value, negated)) \
  OP((n) + 3, Method, Join, (const BSTR& a1, const BSTR& a2, BSTR& a3), (a1, a2, a3))      \
  OP((n) + 4, PropGet, get_Twin, (QorITestCalc * &a1), (a1))                               \
  OP((n) + 5, Method, Same, (QorITestCalc * a1, VARIANT_BOOL & a2), (a1, a2))              \
  OP((n) + 6, Method, Fail, (), ())                                                        \
  OP((n) + 7, Method, FailWithOutput, (BSTR & a1), (a1))                                   \
  OP((n) + 8, PropGet, get_Bag, (QorITestBag * &a1), (a1))
// clang-format off
#define QOR_LATER_OPERATIONS_QorITestCalc(OP, n)                                                   \
  OP((n) + 1, Method, Minus, (std::int32_t left, std::int32_t right, std::int32_t & rest),         \
     (left, right, rest))                                                                          \
  OP((n) + 2, Method, Widen, (std::int64_t value, std::int64_t & same), (value, same))             \
  OP((n) + 3, Method, Halve, (double value, double & half), (value, half))                         \
  /* end of the list */
// clang-format on
#define QOR_OPERATIONS_QorITestCalc(OP) QOR_LEAF_OBJECT_OPERATIONS(OP, QorITestCalc)

class QorITestCalc : public QorIABase {
  QOR_DECLARE_INTERFACE(QorITestCalc)
  QOR_LEAF_PURE_OPERATIONS(QorITestCalc)
};

#define QOR_OWN_OPERATIONS_QorITestBag(OP, n) \
  OP((n) + 1, Method, Item, (std::int32_t a1, QorITestCalc * &a2), (a1, a2))
#define QOR_OPERATIONS_QorITestBag(OP) QOR_COLLECTION_OPERATIONS(OP, QorITestBag)

class QorITestBag : public QorIACollection {
  QOR_DECLARE_INTERFACE(QorITestBag)
  QOR_OWN_OPERATIONS_QorITestBag(QOR_PURE_OPERATION, 0)
};

// Objects alive, for the leak checks of the tests.
struct QorDispatchTestLog {
  // Shared by both implementation classes, so zero means that neither calculators nor bags are
  // left.
  static int alive;
};

class QorTestCalcImpl : public QorBaseObject {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestCalcImpl)
 public:
  QorTestCalcImpl() { ++QorDispatchTestLog::alive; }
  ~QorTestCalcImpl() override { --QorDispatchTestLog::alive; }
  HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t& sum);
  HRESULT Not(VARIANT_BOOL value, VARIANT_BOOL& result);
  HRESULT Join(const BSTR& a, const BSTR& b, BSTR& joined);
  HRESULT get_Twin(QorITestCalc*& twin);
  HRESULT Same(QorITestCalc* other, VARIANT_BOOL& same);
  HRESULT Fail();
  HRESULT FailWithOutput(BSTR& text);
  HRESULT get_Bag(QorITestBag*& bag);
  HRESULT Minus(std::int32_t left, std::int32_t right, std::int32_t& rest);
  HRESULT Widen(std::int64_t value, std::int64_t& same);
  HRESULT Halve(double value, double& half);
};

// Two fresh calculators, one after the other.
class QorTestBagImpl : public QorBaseCollection {
  ZANDREL_DECLARE_CLASS_MEMBERS(QorTestBagImpl)
 public:
  QorTestBagImpl() { ++QorDispatchTestLog::alive; }
  ~QorTestBagImpl() override { --QorDispatchTestLog::alive; }
  HRESULT get_Name(BSTR& name);
  HRESULT get_Count(std::int32_t& count);
  HRESULT get__NewEnum(QorBaseUnknown*& enumerator);
  // Makes a new calculator on each call, so asking twice for the same index gives two different
  // objects.
  HRESULT Item(std::int32_t index, QorITestCalc*& item);
};

QOR_DECLARE_TIE(, NewHooked, QorITestCalc, QorTestCalcImpl)
QOR_DECLARE_TIE(, FoundAgainHooked, QorITestBag, QorTestBagImpl)
