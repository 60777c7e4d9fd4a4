// Late-bound calls through dispatch ties, on test-only interfaces: names, member
// identifiers, the parameter block, conversions, results and every error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QorAllocator.h"
#include "QorAutoRelease.h"
#include "QorDispatchCall.h"
#include "QorDispatchTestClasses.h"
#include "QorEnumVariant.h"
#include "QorErrorDescription.h"
#include "QorInterfaceDescription.h"
#include "QorPublishedOperations.h"
#include "QorRecordingObserver.h"
#include "QorTestHooks.h"

namespace {

// The kinds of call a client can ask for. kMethodOrGet sets both bits, as clients do whose syntax
// cannot tell a method call from a property read; the tests below send it to the method Add and to
// the property Name and expect both to answer.
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethodOrGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Gives each test a new calculator and the bag that the calculator hands out, and fails the test
// afterwards if an object or tie outlives them. The tests therefore need no leak checks of their
// own: a reference that Invoke keeps by mistake shows up in TearDown.
class Dispatch : public ::testing::Test {
 protected:
  // The bag is reached through calc, so calc has to be filled first. A failed ASSERT here makes
  // gtest skip the test body but still run TearDown, which then finds one or both pointers empty.
  void SetUp() override {
    QorAutoRelease<QorTestCalcImpl> impl(new QorTestCalcImpl());
    ASSERT_EQ(impl->QueryInterface(IID_QorITestCalc, calc.out_void()), S_OK);
    ASSERT_EQ(calc->get_Bag(bag.out()), S_OK);
  }
  // The pointers are reset by hand because the fixture's members are destroyed only after TearDown
  // returns; without the resets both counts would still include what the members hold. Locals of
  // the test body are already gone by now.
  void TearDown() override {
    calc.reset();
    bag.reset();
    EXPECT_EQ(QorDispatchTestLog::alive, 0);
    EXPECT_EQ(QorLiveTieCount(), 0);
  }
  // The calculator's operation reported under `number`, or null.
  static const QorOperationDescription* CalcOperation(int number) {
    // The lookup gives null for an interface without a registered description, and that null is
    // passed on, so callers assert the result before they use it.
    const QorInterfaceDescription* description = QorFindInterfaceDescription(IID_QorITestCalc);
    return description ? QorFindOperationByNumber(*description, number) : nullptr;
  }

  QorAutoRelease<QorITestCalc> calc;
  QorAutoRelease<QorITestBag> bag;
};

TEST_F(Dispatch, NoTypeInformationObjectsExist) {
  // Starts at a value that the call must overwrite, so that the 0 below proves a write and not an
  // untouched variable.
  unsigned count = 77;
  EXPECT_EQ(calc->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(calc->GetTypeInfoCount(nullptr), E_INVALIDARG);
  // A non-null marker that is compared but never dereferenced. It shows that the failing call
  // still sets its output to null.
  auto* sentinel = reinterpret_cast<ITypeInfo*>(0x1);
  ITypeInfo* info = sentinel;
  EXPECT_EQ(calc->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
}

TEST_F(Dispatch, NamesMatchWithoutRegardToCaseAndPropertiesShareOneIdentifier) {
  const QorOperationDescription* getName = CalcOperation(11);
  const QorOperationDescription* putName = CalcOperation(12);
  ASSERT_NE(getName, nullptr);
  ASSERT_NE(putName, nullptr);
  EXPECT_STREQ(getName->name, "get_Name");
  EXPECT_STREQ(putName->name, "put_Name");
  // One identifier stands for the property, so only the kind of call separates get (number 11)
  // from put (number 12). Clients ask for it as "Name", without the get_ or put_ prefix.
  EXPECT_EQ(getName->memberId, putName->memberId);
  EXPECT_EQ(QorTestMemberId(calc.get(), "Name"), getName->memberId);
  EXPECT_EQ(QorTestMemberId(calc.get(), "nAME"), getName->memberId);
  DISPID add = QorTestMemberId(calc.get(), "Add");
  // Ordinary members must stay above 0, because 0 is DISPID_VALUE, the default member, and
  // negative identifiers are reserved for standard members such as DISPID_NEWENUM.
  EXPECT_GT(add, 0);
  EXPECT_EQ(QorTestMemberId(calc.get(), "ADD"), add);
  EXPECT_NE(add, getName->memberId);
  // Collections: the default member and the enumerator.
  EXPECT_EQ(QorTestMemberId(bag.get(), "item"), DISPID_VALUE);
  EXPECT_EQ(QorTestMemberId(bag.get(), "_newenum"), DISPID_NEWENUM);
  EXPECT_GT(QorTestMemberId(bag.get(), "Count"), 0);
}

// The lookup that every late-bound call makes answers by interface, member and kind of call,
// and never from memory for a description that is gone.
TEST_F(Dispatch, OperationsAreFoundByMemberAndKindWhileTheirDescriptionIsRegistered) {
  const QorOperationDescription* getName = CalcOperation(11);
  const QorOperationDescription* putName = CalcOperation(12);
  ASSERT_NE(getName, nullptr);
  ASSERT_NE(putName, nullptr);
  // The second round repeats every question after the others have been asked, so an answer
  // remembered from the first round must still be the right one for its own member and kind.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(QorFindInterfaceOperation(IID_QorITestCalc, getName->memberId, kGet), getName);
    EXPECT_EQ(QorFindInterfaceOperation(IID_QorITestCalc, getName->memberId, kPut), putName);
    // The member exists, but only as a property: a lookup by identifier that ignored the kind
    // would wrongly find one of its accessors here.
    EXPECT_EQ(QorFindInterfaceOperation(IID_QorITestCalc, getName->memberId, kMethod), nullptr);
  }

  // An identifier of this test's own, so that nothing is registered under it before the inner
  // block or after it.
  const IID iid = {0x7e57a11e, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const QorOperationDescription operations[] = {
      {"get_Thing", "Thing", 1, QorOperationKind::PropGet, 7, nullptr, 0, 0, nullptr}};
  const QorInterfaceDescription description{"QorITestPassing", &iid, operations, 1};
  // Asked once before registration so that a remembered "not found" would show: the same question
  // has to succeed as soon as the entry exists.
  EXPECT_EQ(QorFindInterfaceOperation(iid, 1, kGet), nullptr);
  {
    // The registration lasts as long as this object, hence the inner block. The description, its
    // operations and the identifier are declared outside and outlive it, so the entry never refers
    // to something already destroyed.
    QorInterfaceDescriptionEntry entry(description);
    // Compares addresses, not contents: the lookup hands out the registered entry itself and no
    // copy, so a result is good only while the description lives.
    EXPECT_EQ(QorFindInterfaceOperation(iid, 1, kGet), &operations[0]);
    EXPECT_EQ(QorFindInterfaceOperation(iid, 1, kGet), &operations[0]);
  }
  // The array is still in scope here, so a stale pointer would look perfectly valid. Only the null
  // result proves that the end of the registration also ended the remembered answer.
  EXPECT_EQ(QorFindInterfaceOperation(iid, 1, kGet), nullptr);
}

// Turns one entry of an operation list into the vtable slot of that method. Only the name is used;
// the trailing comma lets the expanded entries stand side by side in a braced initializer.
#define QOR_CALC_SLOT(number, kind, name, params, args) QorVtableSlot(&QorITestCalc::name),

// An operation added later follows all the others: the next method number, the last entry of
// the table with the next member identifier, the last vtable slot.
TEST_F(Dispatch, AnOperationAddedLaterFollowsEveryOther) {
  const QorInterfaceDescription* description = QorFindInterfaceDescription(IID_QorITestCalc);
  ASSERT_NE(description, nullptr);
  // The last entry's method number is expected to equal this count. Halve is called as number 16
  // in the cases below, so the table has 16 entries.
  const int count = description->operationCount;
  const QorOperationDescription& last = description->operations[count - 1];
  EXPECT_STREQ(last.name, "Halve");
  EXPECT_EQ(last.methodNumber, count);
  // Joins the slots of the interface's own list and of the base list. The two lists need not be in
  // slot order, so the highest slot is searched for and not taken from the end.
  const std::vector<int> earlier = {QOR_OWN_OPERATIONS_QorITestCalc(QOR_CALC_SLOT, 0)
                                        QOR_OBJECT_BASE_OPERATIONS(QOR_CALC_SLOT, 0)};
  const int lastEarlier = *std::max_element(earlier.begin(), earlier.end());
  EXPECT_EQ(QorVtableSlot(&QorITestCalc::Minus), lastEarlier + 1);
  // The slot distance follows the method numbers: Minus is 14 and takes the first slot after the
  // earlier ones, Halve is 16 and takes the third. Clients built against the earlier slots keep
  // working only while additions go to the end.
  EXPECT_EQ(QorVtableSlot(&QorITestCalc::Halve), lastEarlier + 3);
  // Strictly less: the new operation may not share an identifier with an earlier one, as the two
  // accessors of a property do with each other.
  for (int i = 0; i < count - 1; ++i) EXPECT_LT(description->operations[i].memberId, last.memberId);
}

// The names come from the list of operations, each a string of its own.
TEST_F(Dispatch, DescriptionsNameTheParametersAsTheListDoes) {
  const QorInterfaceDescription* description = QorFindInterfaceDescription(IID_QorITestCalc);
  ASSERT_NE(description, nullptr);
  struct Expected {
    int methodNumber;
    std::vector<std::string> names;
  };
  // Operation 1 lists "sum" too, so a description counts outputs as parameters although a
  // late-bound caller of Add passes only two arguments. Operation 6 covers the empty list, for
  // which the loop below runs zero times.
  for (const Expected& e : {Expected{1, {"left", "right", "sum"}},
                            Expected{2, {"value", "negated"}}, Expected{6, {}}}) {
    const QorOperationDescription* op = QorFindOperationByNumber(*description, e.methodNumber);
    ASSERT_NE(op, nullptr);
    std::vector<std::string> names;
    for (int p = 0; p < op->parameterCount; ++p) names.push_back(op->parameters[p].name);
    EXPECT_EQ(names, e.names) << op->name;
  }
}

TEST_F(Dispatch, UnknownNamesAndNamedParametersAreRefused) {
  // Mutable strings, because GetIDsOfNames takes pointers to non-const characters and a literal
  // could not be passed.
  std::u16string unknown = u"Subtract", add = u"Add", parameter = u"a1", accented = u"\u00c4dd";
  OLECHAR* names[2] = {unknown.data(), parameter.data()};
  DISPID ids[2] = {123, 456};
  // Only one name is asked for although the array has two, so the second identifier must keep its
  // 456: the call may not write past the count it was given.
  EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], 456);
  names[0] = add.data();
  // The first name is the member and the second one of its parameters. The member is still
  // resolved when the parameter is refused, so the caller can see from the identifiers which name
  // failed.
  EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], QorTestMemberId(calc.get(), "Add"));
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // Only the first letter differs from "Add", by its accent. Ignoring case must not turn into
  // ignoring accents.
  names[0] = accented.data();
  EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
  // The interface argument is reserved and has to be IID_NULL. The array still holds the unknown
  // accented name, so this result also shows that the interface is checked before any name is
  // looked up.
  const IID other = IID_QorITestCalc;
  EXPECT_EQ(calc->GetIDsOfNames(other, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
}

// One successful call: its arguments (made from the fixture), the method number that the
// hooks must see, and the result.
struct CallCase {
  // Also becomes the gtest name of the case, so it must be unique within the suite and made of
  // letters and digits only.
  const char* label;
  const char* name;
  WORD flags;
  std::function<void(QorTestArguments&, QorITestCalc* calc, QorITestBag* bag)> arguments;
  int methodNumber;
  VARTYPE resultType;
  // For VT_BOOL this holds VARIANT_TRUE, which is -1, or VARIANT_FALSE, which is 0, and not the
  // C++ values of true and false.
  std::int64_t number;  // VT_I4, VT_I8, VT_BOOL
  // For VT_DISPATCH it is the interface name that IsA must return.
  const char* text;     // VT_BSTR
  double real = 0;      // VT_R8
};

// gtest finds this by argument-dependent lookup and shows the label in its messages; without it,
// the raw bytes of the case would be printed.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.label; }

class DispatchCall : public Dispatch, public ::testing::WithParamInterface<CallCase> {};

TEST_P(DispatchCall, ReachesTheOperationUnderItsMethodNumberAndConvertsTheResult) {
  const CallCase& c = GetParam();
  QorTestArguments arguments;
  c.arguments(arguments, calc.get(), bag.get());
  // Created after the arguments and just before the call, so that the recorded calls belong to the
  // invocation alone.
  QorRecordingObserver observer;
  QorTestOutcome outcome;
  QorTestInvoke(calc.get(), c.name, c.flags, arguments, outcome);
  ASSERT_EQ(outcome.rc, S_OK);
  EXPECT_EQ(outcome.argumentError, QorTestOutcome::kUntouched);
  // An operation that ran leaves two records. The count is asserted because the next lines read
  // the first record.
  ASSERT_EQ(observer.calls.size(), 2u);
  EXPECT_EQ(observer.calls[0].tie, calc.get());
  EXPECT_EQ(observer.calls[0].method, c.methodNumber);
  // Must be fatal: the switch reads the union field chosen by the expected type, and that field
  // means nothing if the result has another type.
  ASSERT_EQ(outcome.result.vt, c.resultType);
  switch (c.resultType) {
    case VT_I4:
      EXPECT_EQ(outcome.result.lVal, c.number);
      break;
    case VT_BOOL:
      EXPECT_EQ(outcome.result.boolVal, c.number);
      break;
    case VT_I8:
      EXPECT_EQ(outcome.result.llVal, c.number);
      break;
    case VT_R8:
      // Exact comparison is right here, since 1.5, -1.5 and 2 to the power 59 have exact binary
      // representations.
      EXPECT_EQ(outcome.result.dblVal, c.real);
      break;
    case VT_BSTR:
      EXPECT_EQ(QorTestText(outcome.result), c.text);
      break;
    case VT_DISPATCH:
      // Fatal, because the next line calls through the pointer.
      ASSERT_NE(outcome.result.pdispVal, nullptr);
      EXPECT_STREQ(outcome.result.pdispVal->IsA(), c.text);
      break;
    // Reached by the property put, whose expected type VT_EMPTY already says everything: there is
    // no value to compare.
    default:
      break;
  }
}

using Args = QorTestArguments;
// Each case fixes one rule of conversion. An empty argument counts as 0 and true as -1, so
// EmptyAndBoolean gives 0 + -1 = -1; as a string, empty becomes "", and as an interface, null. Any
// non-zero integer is true, so Not of 7 is VARIANT_FALSE. A double passes for an integer if it is
// integral and in range: -9223372036854775808.0 is exactly the lowest 64-bit value and is
// accepted. Arguments are written in the order of the parameters: Minus of 2 and 44 is -42.
INSTANTIATE_TEST_SUITE_P(
    Conversions, DispatchCall,
    ::testing::Values(
        CallCase{"Integers", "Add", kMethod, [](Args& a, auto, auto) { a.Int(2).Int(40); }, 1,
                 VT_I4, 42, nullptr},
        CallCase{"ShortAndIntegralDouble", "add", kMethodOrGet,
                 [](Args& a, auto, auto) { a.Short(-4).Double(10.0); }, 1, VT_I4, 6, nullptr},
        CallCase{"EmptyAndBoolean", "Add", kMethod,
                 [](Args& a, auto, auto) { a.Empty().Bool(true); }, 1, VT_I4, -1, nullptr},
        CallCase{"Boolean", "Not", kMethod, [](Args& a, auto, auto) { a.Bool(false); }, 2, VT_BOOL,
                 VARIANT_TRUE, nullptr},
        CallCase{"IntegerAsBoolean", "Not", kMethod, [](Args& a, auto, auto) { a.Int(7); }, 2,
                 VT_BOOL, VARIANT_FALSE, nullptr},
        CallCase{"Strings", "Join", kMethod,
                 [](Args& a, auto, auto) { a.Text("Zo\xc3\xa9 ").Text("\xe2\x82\xac"); }, 3,
                 VT_BSTR, 0, "Zo\xc3\xa9 \xe2\x82\xac"},
        CallCase{"EmptyAsString", "Join", kMethod, [](Args& a, auto, auto) { a.Empty().Text("x"); },
                 3, VT_BSTR, 0, "x"},
        CallCase{"InterfaceOutput", "Twin", kGet, [](Args&, auto, auto) {}, 4, VT_DISPATCH, 0,
                 "QorITestCalc"},
        CallCase{"DispatchArgument", "Same", kMethod,
                 [](Args& a, QorITestCalc* calc, auto) { a.Object(calc); }, 5, VT_BOOL,
                 VARIANT_TRUE, nullptr},
        CallCase{"UnknownArgument", "Same", kMethod,
                 [](Args& a, QorITestCalc* calc, auto) { a.Object(calc, false); }, 5, VT_BOOL,
                 VARIANT_TRUE, nullptr},
        CallCase{"EmptyAsInterface", "Same", kMethod, [](Args& a, auto, auto) { a.Empty(); }, 5,
                 VT_BOOL, VARIANT_FALSE, nullptr},
        CallCase{"AddedLater", "Minus", kMethod, [](Args& a, auto, auto) { a.Int(2).Int(44); }, 14,
                 VT_I4, -42, nullptr},
        CallCase{"Integer64", "Widen", kMethod,
                 [](Args& a, auto, auto) { a.Long(std::int64_t{-1} << 62); }, 15, VT_I8,
                 std::int64_t{-1} << 62, nullptr},
        CallCase{"Integer64FromInteger", "Widen", kMethod, [](Args& a, auto, auto) { a.Int(7); },
                 15, VT_I8, 7, nullptr},
        CallCase{"Integer64FromIntegralDouble", "Widen", kMethod,
                 [](Args& a, auto, auto) { a.Double(9007199254740992.0); }, 15, VT_I8,
                 9007199254740992, nullptr},
        CallCase{"Integer64Lowest", "Widen", kMethod,
                 [](Args& a, auto, auto) { a.Double(-9223372036854775808.0); }, 15, VT_I8,
                 std::numeric_limits<std::int64_t>::min(), nullptr},
        CallCase{"Double", "Halve", kMethod, [](Args& a, auto, auto) { a.Double(3.0); }, 16, VT_R8,
                 0, nullptr, 1.5},
        CallCase{"DoubleFromInteger", "Halve", kMethod, [](Args& a, auto, auto) { a.Int(-3); }, 16,
                 VT_R8, 0, nullptr, -1.5},
        CallCase{"DoubleFromInteger64", "Halve", kMethod,
                 [](Args& a, auto, auto) { a.Long(std::int64_t{1} << 60); }, 16, VT_R8, 0, nullptr,
                 std::ldexp(1.0, 59)},
        CallCase{"BaseProperty", "NAME", kGet, [](Args&, auto, auto) {}, 11, VT_BSTR, 0, ""},
        CallCase{"PropertyPut", "Name", kPut, [](Args& a, auto, auto) { a.Text("n"); }, 12,
                 VT_EMPTY, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// One failed call: what the client gets, and whether the operation ran at all.
struct ErrorCase {
  const char* label;
  const char* name;  // null: the member identifier 999
  WORD flags;
  std::function<void(QorTestArguments&, QorITestBag* bag)> arguments;
  bool named;  // the block names its last argument DISPID_PROPERTYPUT
  HRESULT rc;
  // Index of the offending argument within the block, or kNone when the error belongs to no single
  // argument.
  unsigned argumentError;
  // Separates refusals made before the operation is entered from failures that the operation
  // itself returned.
  bool operationRan;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class DispatchError : public Dispatch, public ::testing::WithParamInterface<ErrorCase> {};

// Calls Invoke directly, because these cases need an identifier that no name leads to, or a block
// that does or does not name its last argument.
TEST_P(DispatchError, GivesTheConventionalCodeAndLeavesNothingBehind) {
  const ErrorCase& c = GetParam();
  QorTestArguments arguments;
  c.arguments(arguments, bag.get());
  QorRecordingObserver observer;
  QorTestOutcome outcome;
  DISPID id = c.name ? QorTestMemberId(calc.get(), c.name) : 999;
  outcome.rc = calc->Invoke(id, IID_NULL, 0, c.flags, &arguments.Params(c.named), &outcome.result,
                            nullptr, &outcome.argumentError);
  EXPECT_EQ(outcome.rc, c.rc);
  EXPECT_EQ(outcome.argumentError, c.argumentError);
  // Holds even for FailWithOutput, where the operation ran: a client that gets an error never
  // finds a value in the result as well.
  EXPECT_EQ(outcome.result.vt, VT_EMPTY);
  // All arguments are converted before the operation is entered, so a bad second argument after a
  // good first one still leaves no record.
  EXPECT_EQ(observer.calls.size(), c.operationRan ? 2u : 0u);
}

constexpr unsigned kNone = QorTestOutcome::kUntouched;
auto NoArguments = [](Args&, auto) {};
// The number cases sit at the edges: 1 << 31 is 2147483648, one more than a 32-bit integer holds,
// and 9223372036854775808.0 is one more than the highest 64-bit value. Both overflow, while a
// fraction or a NaN is a type mismatch. Strings are not parsed into numbers, nor numbers formatted
// into strings. A put must name its value, and a method must have no named argument. PutOfMethod
// and PutOfReadOnlyProperty do name theirs, so that their error can come only from the missing put
// accessor.
INSTANTIATE_TEST_SUITE_P(
    Errors, DispatchError,
    ::testing::Values(
        ErrorCase{"NoSuchMember", nullptr, kMethodOrGet, NoArguments, false, DISP_E_MEMBERNOTFOUND,
                  kNone, false},
        ErrorCase{"GetOfMethod", "Add", kGet, [](Args& a, auto) { a.Int(1).Int(2); }, false,
                  DISP_E_MEMBERNOTFOUND, kNone, false},
        ErrorCase{"PutOfMethod", "Not", kPut, [](Args& a, auto) { a.Bool(true); }, true,
                  DISP_E_MEMBERNOTFOUND, kNone, false},
        ErrorCase{"PutOfReadOnlyProperty", "Twin", kPut, [](Args& a, auto) { a.Int(1); }, true,
                  DISP_E_MEMBERNOTFOUND, kNone, false},
        ErrorCase{"MethodCallOfProperty", "Twin", kMethod, NoArguments, false,
                  DISP_E_MEMBERNOTFOUND, kNone, false},
        ErrorCase{"TooFewArguments", "Add", kMethod, [](Args& a, auto) { a.Int(1); }, false,
                  DISP_E_BADPARAMCOUNT, kNone, false},
        ErrorCase{"TooManyArguments", "Not", kMethod,
                  [](Args& a, auto) { a.Bool(true).Bool(true); }, false, DISP_E_BADPARAMCOUNT,
                  kNone, false},
        ErrorCase{"ArgumentsToProperty", "Twin", kGet, [](Args& a, auto) { a.Int(1); }, false,
                  DISP_E_BADPARAMCOUNT, kNone, false},
        // Positions are indexes into the reversed block: the first of two arguments is 1.
        ErrorCase{"FractionalDouble", "Add", kMethod, [](Args& a, auto) { a.Double(1.5).Int(2); },
                  false, DISP_E_TYPEMISMATCH, 1, false},
        ErrorCase{"DoubleOutOfRange", "Add", kMethod, [](Args& a, auto) { a.Int(0).Double(3e9); },
                  false, DISP_E_OVERFLOW, 0, false},
        ErrorCase{"Integer64OutOfRange", "Add", kMethod,
                  [](Args& a, auto) { a.Long(std::int64_t{1} << 31).Int(0); }, false,
                  DISP_E_OVERFLOW, 1, false},
        ErrorCase{"FractionForInteger64", "Widen", kMethod, [](Args& a, auto) { a.Double(0.5); },
                  false, DISP_E_TYPEMISMATCH, 0, false},
        ErrorCase{"DoubleBeyondInteger64", "Widen", kMethod,
                  [](Args& a, auto) { a.Double(9223372036854775808.0); }, false, DISP_E_OVERFLOW, 0,
                  false},
        ErrorCase{"NotANumberForInteger64", "Widen", kMethod,
                  [](Args& a, auto) { a.Double(std::nan("")); }, false, DISP_E_TYPEMISMATCH, 0,
                  false},
        ErrorCase{"StringForDouble", "Halve", kMethod, [](Args& a, auto) { a.Text("1.5"); }, false,
                  DISP_E_TYPEMISMATCH, 0, false},
        ErrorCase{"StringForInteger", "Add", kMethod, [](Args& a, auto) { a.Int(1).Text("2"); },
                  false, DISP_E_TYPEMISMATCH, 0, false},
        ErrorCase{"NullForInteger", "Add", kMethod, [](Args& a, auto) { a.Null().Int(2); }, false,
                  DISP_E_TYPEMISMATCH, 1, false},
        ErrorCase{"IntegerForString", "Join", kMethod, [](Args& a, auto) { a.Text("a").Int(1); },
                  false, DISP_E_TYPEMISMATCH, 0, false},
        // The empty string made for the first argument goes when the second one fails.
        ErrorCase{"MismatchAfterAStringWasMade", "Join", kMethod,
                  [](Args& a, auto) { a.Empty().Int(1); }, false, DISP_E_TYPEMISMATCH, 0, false},
        ErrorCase{"StringForBoolean", "Not", kMethod, [](Args& a, auto) { a.Text("yes"); }, false,
                  DISP_E_TYPEMISMATCH, 0, false},
        ErrorCase{"ObjectOfAnotherInterface", "Same", kMethod,
                  [](Args& a, QorITestBag* bag) { a.Object(bag); }, false, DISP_E_TYPEMISMATCH, 0,
                  false},
        ErrorCase{"IntegerForInterface", "Same", kMethod, [](Args& a, auto) { a.Int(1); }, false,
                  DISP_E_TYPEMISMATCH, 0, false},
        ErrorCase{"NamedArgumentToMethod", "Not", kMethod, [](Args& a, auto) { a.Bool(true); },
                  true, DISP_E_NONAMEDARGS, kNone, false},
        ErrorCase{"PutWithoutNamedValue", "Name", kPut, [](Args& a, auto) { a.Text("n"); }, false,
                  DISP_E_PARAMNOTFOUND, kNone, false},
        ErrorCase{"OperationFailureUnchanged", "Fail", kMethod, NoArguments, false, E_ACCESSDENIED,
                  kNone, true},
        ErrorCase{"FailedOperationsOutputIsDropped", "FailWithOutput", kMethod, NoArguments, false,
                  E_FAIL, kNone, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A refused number is named with the reason, for the client to show.
TEST_F(Dispatch, ARefusedNumberSaysWhy) {
  struct Case {
    const char* name;
    double value;
    HRESULT rc;
    const char* why;
  };
  // The S_OK entry checks that old words disappear; the other two check the words of a fresh
  // refusal. The expected texts also fix the number format: 3e9 is written out as 3000000000, but
  // 1e19 as 1e+19.
  for (const Case& c :
       {Case{"Halve", 0, S_OK, nullptr},
        Case{"Widen", 2.5, DISP_E_TYPEMISMATCH,
             "2.5: a number with a fraction where an integer is wanted"},
        Case{"Widen", 1e19, DISP_E_OVERFLOW, "1e+19: out of the range of a 64-bit integer"}}) {
    QorTestArguments arguments;
    // Widen takes one number, while the other branch builds the two integers that Minus needs.
    if (std::string(c.name) == "Widen")
      arguments.Double(c.value);
    else
      arguments.Int(0).Int(0);
    if (c.rc == S_OK) {
      // First a refusal from Add, whose words the next call must not show.
      QorTestArguments refused;
      refused.Double(3e9).Int(0);
      QorTestOutcome outcome;
      QorTestInvoke(calc.get(), "Add", kMethod, refused, outcome);
      // Fatal, because the check after Minus proves something only if a description was really
      // left behind by this refusal.
      ASSERT_EQ(outcome.rc, DISP_E_OVERFLOW);
      EXPECT_STREQ(QorGetErrorDescription(DISP_E_OVERFLOW),
                   "3000000000: out of the range of a 32-bit integer");
      QorTestOutcome next;
      QorTestInvoke(calc.get(), "Minus", kMethod, arguments, next);
      EXPECT_EQ(next.rc, S_OK);
      // The successful call in between has removed the words, so a client cannot show an old
      // reason beside a later error with the same code.
      EXPECT_EQ(QorGetErrorDescription(DISP_E_OVERFLOW), nullptr);
      continue;
    }
    QorTestOutcome outcome;
    QorTestInvoke(calc.get(), c.name, kMethod, arguments, outcome);
    EXPECT_EQ(outcome.rc, c.rc);
    // Read directly after the refused call, with no other call in between, as a later one may
    // remove the text.
    EXPECT_STREQ(QorGetErrorDescription(c.rc), c.why);
  }
}

TEST_F(Dispatch, PutThenGetAndNoResultVariantWanted) {
  DISPID name = QorTestMemberId(calc.get(), "Name");
  QorTestArguments value;
  value.Text("Zo\xc3\xa9");
  // The result, the exception information and the argument index are all optional, and a put
  // passes none of them. Params(true) names the value, without which the put would be refused with
  // DISP_E_PARAMNOTFOUND.
  EXPECT_EQ(calc->Invoke(name, IID_NULL, 0, kPut, &value.Params(true), nullptr, nullptr, nullptr),
            S_OK);
  QorTestArguments none;
  QorTestOutcome outcome;
  QorTestInvoke(calc.get(), "name", kMethodOrGet, none, outcome);
  ASSERT_EQ(outcome.rc, S_OK);
  EXPECT_EQ(QorTestText(outcome.result), "Zo\xc3\xa9");
  // Outputs that nobody takes are freed (strings) and released (interfaces).
  EXPECT_EQ(calc->Invoke(name, IID_NULL, 0, kGet, &none.Params(), nullptr, nullptr, nullptr), S_OK);
  DISPID twin = QorTestMemberId(calc.get(), "Twin");
  // Twin returns an interface that nobody takes here. If Invoke did not release it, the live
  // counts in TearDown would not come back to 0.
  EXPECT_EQ(calc->Invoke(twin, IID_NULL, 0, kGet, &none.Params(), nullptr, nullptr, nullptr), S_OK);
  // The same call as before except for the reserved interface argument, which must be IID_NULL for
  // Invoke as it must for GetIDsOfNames.
  EXPECT_EQ(
      calc->Invoke(twin, IID_QorITestCalc, 0, kGet, &none.Params(), nullptr, nullptr, nullptr),
      DISP_E_UNKNOWNINTERFACE);
  // The parameter block is required even for a property that takes no arguments; an empty block is
  // accepted, a null pointer is not.
  EXPECT_EQ(calc->Invoke(twin, IID_NULL, 0, kGet, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
}

TEST_F(Dispatch, CollectionAnswersItsDefaultMemberAndEnumerator) {
  QorTestArguments index;
  // The bag reports a count of 2 below, so this index has to be accepted as an element and not
  // refused as one past the end.
  index.Int(2);
  QorTestOutcome item;
  // Goes by the standard identifier, as a client does that indexes the collection without naming a
  // member.
  item.rc = bag->Invoke(DISPID_VALUE, IID_NULL, 0, kMethodOrGet, &index.Params(), &item.result,
                        nullptr, &item.argumentError);
  ASSERT_EQ(item.rc, S_OK);
  ASSERT_EQ(item.result.vt, VT_DISPATCH);
  EXPECT_STREQ(item.result.pdispVal->IsA(), "QorITestCalc");

  QorTestArguments none;
  QorTestOutcome count;
  QorTestInvoke(bag.get(), "count", kGet, none, count);
  EXPECT_EQ(count.rc, S_OK);
  EXPECT_EQ(count.result.lVal, 2);

  QorTestOutcome enumerator;
  enumerator.rc = bag->Invoke(DISPID_NEWENUM, IID_NULL, 0, kMethodOrGet, &none.Params(),
                              &enumerator.result, nullptr, nullptr);
  ASSERT_EQ(enumerator.rc, S_OK);
  // The enumerator comes as a plain IUnknown, not as a dispatch interface, so the client has to
  // query it for IEnumVARIANT.
  ASSERT_EQ(enumerator.result.vt, VT_UNKNOWN);
  QorAutoRelease<IEnumVARIANT> items;
  ASSERT_EQ(enumerator.result.punkVal->QueryInterface(IID_IEnumVARIANT, items.out_void()), S_OK);
  // Left uninitialized, since Next fills only the entries it counts in fetched. The third must not
  // be read or cleared.
  VARIANT got[3];
  ULONG fetched = 0;
  // Asks for one more than the bag holds: S_FALSE says that fewer elements came than were wanted,
  // which is not an error.
  EXPECT_EQ(items->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(got[i].vt, VT_DISPATCH);
    // Each fetched variant holds a reference that now belongs to the caller. Without this the
    // objects would still be counted as alive in TearDown.
    QorVariantClear(got[i]);
  }
}

TEST_F(Dispatch, OutOfMemoryInAConversionIsReportedAsSuch) {
  QorTestArguments arguments;
  arguments.Empty().Text("x");
  QorTestOutcome outcome;
  // Looked up, like the arguments are built, before the failure is armed, so that no allocation of
  // the preparation can use it up.
  DISPID join = QorTestMemberId(calc.get(), "Join");
  QorFailNthAllocation(1);  // the empty string that stands for the empty argument
  outcome.rc = calc->Invoke(join, IID_NULL, 0, kMethod, &arguments.Params(), &outcome.result,
                            nullptr, &outcome.argumentError);
  // Switched off again before the checks, whose own allocations must not fail.
  QorFailNthAllocation(0);
  EXPECT_EQ(outcome.rc, E_OUTOFMEMORY);
  // The allocation failed while an argument was being converted, yet no argument is blamed: the
  // client's value was fine, unlike with a type mismatch.
  EXPECT_EQ(outcome.argumentError, QorTestOutcome::kUntouched);
  EXPECT_EQ(outcome.result.vt, VT_EMPTY);

  // The implementation object has the interface; only the tie for it cannot be made.
  QorTestArguments object;
  // Passes the implementation itself and not its tie, as a plain IUnknown. Same needs the
  // calculator interface, so Invoke has to make a tie, and that is the allocation which fails.
  object.Object(calc->GetImpl(0), false);
  QorTestOutcome same;
  DISPID sameId = QorTestMemberId(calc.get(), "Same");
  QorFailNthAllocation(1);
  same.rc = calc->Invoke(sameId, IID_NULL, 0, kMethod, &object.Params(), &same.result, nullptr,
                         &same.argumentError);
  QorFailNthAllocation(0);
  // Must not turn into DISP_E_TYPEMISMATCH, the answer for an object that lacks the interface: the
  // client would wrongly conclude that it passed the wrong object.
  EXPECT_EQ(same.rc, E_OUTOFMEMORY);
  EXPECT_EQ(same.argumentError, QorTestOutcome::kUntouched);
  EXPECT_EQ(same.result.vt, VT_EMPTY);
}

}  // namespace
