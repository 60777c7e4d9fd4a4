// The table of value types: every parameter type the interfaces use has its row, a variant
// type without one is refused rather than read as nil, and Lua values are taken as each
// parameter type wants them.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "QorBSTR.h"
#include "QorInterfaceDescription.h"
#include "QorLuaValues.h"
#include "QorUnicodeString.h"
#include "QorValueTypes.h"

namespace {

using qor_lua::Pushed;
using qor_lua::Taken;
using qor_lua::ValueTypeOf;
using qor_lua::ValueTypeOfVariant;

// Three nested walks reach each parameter of each operation of each described interface. The check
// runs both ways: the parameter type must find a row that carries that same type, and the variant
// type belonging to it must lead back to that very row.
TEST(LuaValueTypes, EveryParameterOfEveryInterfaceHasItsRow) {
  int parameters = 0;
  // The list of descriptions has no stored length: a null description ends the loop.
  for (int i = 0; const QorInterfaceDescription* description = QorInterfaceDescriptionAt(i); ++i)
    for (int o = 0; o < description->operationCount; ++o) {
      const QorOperationDescription& op = description->operations[o];
      for (int p = 0; p < op.parameterCount; ++p, ++parameters) {
        SCOPED_TRACE(std::string(description->name) + "." + op.name);
        // Held by reference, because the check below compares addresses: an equal copy of the row
        // would not do.
        const qor_lua::ValueType& row = ValueTypeOf(op.parameters[p].type);
        EXPECT_EQ(row.type, op.parameters[p].type);
        // A result of this type comes back to the same row.
        EXPECT_EQ(ValueTypeOfVariant(QorValueTypeOf(row.type).vt), &row);
      }
    }
  // With an empty list of descriptions the loops would check nothing and pass; this count rules
  // that out.
  EXPECT_GT(parameters, 20);
}

TEST(LuaValueTypes, AVariantWithoutARowHasNoLuaForm) {
  lua_State* L = luaL_newstate();
  for (VARTYPE vt : {VARTYPE{VT_NULL}, VARTYPE{VT_ERROR}, VARTYPE{0x777}}) {
    VARIANT value;
    value.vt = vt;
    EXPECT_EQ(qor_lua::PushVariant(L, value), Pushed::NoLuaForm) << vt;
    // A refusal pushes nothing, not even a nil, so the stack is as empty as before the call.
    EXPECT_EQ(lua_gettop(L), 0);
  }
  lua_close(L);
}

struct TakeCase {
  const char* name;
  const char* lua;  // an expression
  QorParameterType type;
  Taken taken;
  const char* got;   // what a type error says was given
  std::string text;  // what was taken: the text, or the number's variant type and value
};

// Each case evaluates a Lua expression, hands the value at stack index 1 to the row's take
// function and compares the outcome, the variant and the words for a type error.
class LuaValueTake : public testing::TestWithParam<TakeCase> {};

TEST_P(LuaValueTake, TakesWhatEachTypeWants) {
  const TakeCase& c = GetParam();
  lua_State* L = luaL_newstate();
  ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.lua).c_str()), LUA_OK);
  // An expression may give no value at all; a nil then fills index 1, so that the reads below have
  // a slot to look at.
  if (lua_gettop(L) == 0) lua_pushnil(L);
  // Lua's own number-to-string conversion changes the stack slot in place. The type noted here
  // shows whether taking 42 as a string has turned the script's number into one.
  const int type = lua_type(L, 1);
  VARIANT value;
  EXPECT_EQ(ValueTypeOf(c.type).take(L, 1, value), c.taken);
  EXPECT_EQ(lua_type(L, 1), type);  // the script's value is left as it was
  EXPECT_EQ(qor_lua::GotText(L, 1), c.got);
  if (c.taken == Taken::Value) {
    // Stays empty for a variant type not handled below, so an unexpected type fails the
    // comparison. std::to_string writes six decimals, which is why 3.0 is expected as "R8
    // 3.000000".
    std::string text;
    if (value.vt == VT_BSTR)
      ASSERT_TRUE(QorWideToNarrow(value.bstrVal, QorStringLength(value.bstrVal), text));
    else if (value.vt == VT_I4)
      text = "I4 " + std::to_string(value.lVal);
    else if (value.vt == VT_I8)
      text = "I8 " + std::to_string(value.llVal);
    else if (value.vt == VT_R8)
      text = "R8 " + std::to_string(value.dblVal);
    else if (value.vt == VT_BOOL)
      text = value.boolVal ? "true" : "false";
    EXPECT_EQ(text, c.text);
  } else {
    // A mismatch must leave the variant empty, so the clearing below has nothing to release.
    EXPECT_EQ(value.vt, VT_EMPTY);
  }
  QorVariantClear(value);
  lua_close(L);
}

// Integers go into the smallest fitting variant: -7 is an I4, while 1 << 31 is 2147483648, one
// past the largest 32-bit value, and becomes an I8. A numeric string such as '12' is taken as I4
// 12, yet an error would still call it "a string".
INSTANTIATE_TEST_SUITE_P(
    Cases, LuaValueTake,
    testing::Values(
        TakeCase{"StringAsString", "'a b'", QorParameterType::String, Taken::Value, "a string",
                 "a b"},
        TakeCase{"IntegerAsString", "42", QorParameterType::String, Taken::Value, "42", "42"},
        TakeCase{"FloatAsString", "1.5", QorParameterType::String, Taken::Value, "1.5", "1.5"},
        TakeCase{"IntegralFloatAsString", "2.0", QorParameterType::String, Taken::Value, "2.0",
                 "2.0"},
        TakeCase{"NilAsString", "nil", QorParameterType::String, Taken::Mismatch, "nil", ""},
        TakeCase{"TableAsString", "{}", QorParameterType::String, Taken::Mismatch, "a table", ""},
        TakeCase{"BooleanAsString", "true", QorParameterType::String, Taken::Mismatch, "true", ""},
        // Numbers go in the variant that holds them; the call refuses what its parameter cannot.
        TakeCase{"Integer", "-7", QorParameterType::Integer, Taken::Value, "-7", "I4 -7"},
        TakeCase{"IntegralFloat", "3.0", QorParameterType::Integer, Taken::Value, "3.0",
                 "R8 3.000000"},
        TakeCase{"NumericString", "'12'", QorParameterType::Integer, Taken::Value, "a string",
                 "I4 12"},
        TakeCase{"FractionString", "'0.5'", QorParameterType::Double, Taken::Value, "a string",
                 "R8 0.500000"},
        TakeCase{"PastInt32", "1 << 31", QorParameterType::Integer64, Taken::Value, "2147483648",
                 "I8 2147483648"},
        TakeCase{"Fraction", "1.5", QorParameterType::Double, Taken::Value, "1.5", "R8 1.500000"},
        TakeCase{"WordAsInteger", "'x'", QorParameterType::Integer, Taken::Mismatch, "a string",
                 ""},
        TakeCase{"BooleanAsBoolean", "false", QorParameterType::Boolean, Taken::Value, "false",
                 "false"},
        TakeCase{"NumberAsBoolean", "0", QorParameterType::Boolean, Taken::Mismatch, "0", ""},
        TakeCase{"NilAsBoolean", "nil", QorParameterType::Boolean, Taken::Mismatch, "nil", ""},
        TakeCase{"StringAsObject", "'archive'", QorParameterType::Object, Taken::Mismatch,
                 "a string", ""},
        TakeCase{"NilAsObject", "nil", QorParameterType::Object, Taken::Mismatch, "nil", ""}),
    [](const testing::TestParamInfo<TakeCase>& info) { return info.param.name; });

// The expected words drop the QorIA prefix, part at the capitals, go to lower case and take "an"
// before a vowel, so QorIATextStream gives "a text stream object". A name without the prefix is
// put into words the same way.
TEST(LuaValueTypes, InterfacesAreNamedInWords) {
  EXPECT_EQ(QorInterfaceWords("QorIAFolder"), "a folder object");
  EXPECT_EQ(QorInterfaceWords("QorIATextStream"), "a text stream object");
  EXPECT_EQ(QorInterfaceWords("QorIAApplication"), "an application object");
  EXPECT_EQ(QorInterfaceWords("Object"), "an object");
}

}  // namespace
