/*
 * Expands the one list QOR_VALUE_TYPES into compile-time checks, row numbers, the table of rows
 * and a switch, so that a type's number and its place in the table cannot drift apart. A parameter
 * type reaches its row through the switch, a variant type by a scan of the table. The Show
 * functions write hooked arguments as script text, and the last two functions put into words what
 * a parameter wants.
 */
#include "QorValueTypes.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "QorBSTR.h"
#include "QorDescribeInterface.h"
#include "QorQuotedText.h"
#include "QorUnicodeString.h"

namespace {

void ShowBoolean(const void* argument, const QorParameterDescription&, std::string& out) {
  // Any nonzero value counts as true, VARIANT_TRUE (-1) among them.
  out += *static_cast<const VARIANT_BOOL*>(argument) ? "true" : "false";
}

void ShowInteger(const void* argument, const QorParameterDescription&, std::string& out) {
  out += std::to_string(*static_cast<const std::int32_t*>(argument));
}

void ShowInteger64(const void* argument, const QorParameterDescription&, std::string& out) {
  out += std::to_string(*static_cast<const std::int64_t*>(argument));
}

void ShowDouble(const void* argument, const QorParameterDescription&, std::string& out) {
  char number[32];
  QorNumberText(*static_cast<const double*>(argument), number);
  out += number;
}

void ShowString(const void* argument, const QorParameterDescription&, std::string& out) {
  BSTR text = *static_cast<const BSTR*>(argument);
  std::string narrow;
  if (QorWideToNarrow(text, QorStringLength(text), narrow))
    QorAppendQuoted(out, narrow.data(), narrow.size());
  else
    out += "<text without UTF-8 form>";
}

void ShowObject(const void* argument, const QorParameterDescription& parameter, std::string& out) {
  // Here the argument is the object pointer itself, not the address of one. It is only tested for
  // null; the words come from the parameter's description, so the object is never called.
  out += argument ? parameter.interfaceName() : "nil";
}

// Each row's C++ type is the one whose parameters the interface descriptions give its type.
#define QOR_CHECK_ROW(cpp, kind, vt, name, wanted)                                        \
  static_assert(qor_describe::Argument<cpp>::kDescription.type == QorParameterType::kind, \
                "the row of " name " names the C++ type of its parameters");
QOR_VALUE_TYPES(QOR_CHECK_ROW)
#undef QOR_CHECK_ROW

#define QOR_ROW_INDEX(cpp, kind, vt, name, wanted) k##kind,
enum RowIndex { QOR_VALUE_TYPES(QOR_ROW_INDEX) kRowCount };
static_assert(kRowCount == kQorValueTypeCount);
#undef QOR_ROW_INDEX

// The row's kind is pasted into the function name, so a new row in the list needs a Show function
// of that name above.
#define QOR_ROW(cpp, kind, vt, name, wanted) \
  {QorParameterType::kind, vt, name, wanted, &Show##kind},
const QorValueType kRows[kRowCount] = {QOR_VALUE_TYPES(QOR_ROW)};
#undef QOR_ROW

// What stands for a parameter type no row describes, should one ever reach a binding.
void ShowNothing(const void*, const QorParameterDescription&, std::string& out) { out += "?"; }
const QorValueType kUnknownRow{QorParameterType::Object, VT_EMPTY, "?",
                               "a value of a type unknown here", &ShowNothing};

}  // namespace

int QorValueTypeIndex(QorParameterType type) {
  // No default: a parameter type without a row is a build error here (-Werror=switch).
  switch (type) {
#define QOR_ROW_CASE(cpp, kind, vt, name, wanted) \
  case QorParameterType::kind:                    \
    return k##kind;
    QOR_VALUE_TYPES(QOR_ROW_CASE)
#undef QOR_ROW_CASE
  }
  // Reached only by a value that is none of the enumerators; QorValueTypeOf turns it into
  // kUnknownRow.
  return -1;
}

const QorValueType& QorValueTypeOf(QorParameterType type) {
  const int index = QorValueTypeIndex(type);
  return index < 0 ? kUnknownRow : kRows[index];
}

const QorValueType* QorValueTypeOfVariant(VARTYPE vt) {
  if (vt == VT_UNKNOWN) return &kRows[kObject];  // an object that late binding cannot call
  for (const QorValueType& row : kRows)
    if (row.vt == vt) return &row;
  return nullptr;
}

std::string QorInterfaceWords(const char* name) {
  std::string_view text = name ? name : "";
  if (text == "Object" || text == "Unknown" || text.empty()) return "an object";
  // The longer prefix has to come first: taking "Qor" from "QorIATextStream" would leave
  // "IATextStream". A name that is nothing but a prefix is kept whole, so `text` is never empty
  // below.
  for (std::string_view prefix : {"QorIA", "Qor"})
    if (text.starts_with(prefix) && text.size() > prefix.size()) {
      text.remove_prefix(prefix.size());
      break;
    }
  std::string words;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool upper = c >= 'A' && c <= 'Z';
    // Only the first capital of a run starts a word: "TextStream" becomes "text stream", while
    // "URL" stays together as "url".
    if (upper && i > 0 && !(text[i - 1] >= 'A' && text[i - 1] <= 'Z')) words += ' ';
    words += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // strchr also finds the terminating zero, so this relies on `words` not being empty.
  const bool vowel = std::strchr("aeiou", words[0]) != nullptr;
  return (vowel ? "an " : "a ") + words + " object";
}

std::string QorWantedText(const QorParameterDescription& parameter) {
  if (parameter.type == QorParameterType::Object)
    return QorInterfaceWords(parameter.interfaceName());
  return QorValueTypeOf(parameter.type).wanted;
}
