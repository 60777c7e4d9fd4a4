// Narrow (UTF-8) to wide (UTF-16) and back, and wide to narrow and back: every text that has
// a form comes back exactly, bytes that are not UTF-8 included (they travel as the escapes
// U+DC80..U+DCFF). The input is read both ways: as narrow bytes, and as UTF-16 code units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "QorBSTR.h"
#include "QorFuzzSupport.h"
#include "QorUnicodeString.h"

namespace {

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsEscape(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// What a wide text must do on its way to narrow: well-formed UTF-16 always has a form, a lone
// surrogate that is no escape never has one; escapes have one unless they spell UTF-8.
enum class Expected { Form, NoForm, Either };

Expected Classify(const std::u16string& text) {
  Expected expected = Expected::Form;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
      ++i;
    } else if (IsEscape(text[i])) {
      expected = Expected::Either;
    } else if (IsHigh(text[i]) || IsLow(text[i])) {
      return Expected::NoForm;
    }
  }
  return expected;
}

// The string class gives the same narrow form as the conversion it is built on.
void CheckStringClass(const std::u16string& wide, bool narrowable, const std::string& narrow) {
  QorUnicodeString text;
  QOR_FUZZ_CHECK(text.BuildFromWChar(wide.data(), static_cast<int>(wide.size())) >= 0);
  QOR_FUZZ_CHECK(text.Wide() == wide);
  QOR_FUZZ_CHECK(text.IsNarrowable() == narrowable);
  if (narrowable) {
    QOR_FUZZ_CHECK(text.GetLengthInByte() == static_cast<int>(narrow.size()));
    QOR_FUZZ_CHECK(std::memcmp(text.CastToCharPtr(), narrow.data(), narrow.size()) == 0);
  }
  // And an automation string carries the wide text whole, NULs included.
  BSTR automation = text.ConvertToBSTR();
  QOR_FUZZ_CHECK(automation != nullptr);
  QorUnicodeString back;
  QOR_FUZZ_CHECK(back.BuildFromBSTR(automation) >= 0);
  QOR_FUZZ_CHECK(back.Wide() == wide);
  QorFreeString(automation);
}

// Plain text (no escape, no lone surrogate) converts piece by piece, in little room, into the
// bytes of the whole conversion; other text is never taken past its first non-plain unit.
void CheckPieces(const std::u16string& wide, bool narrowable, const std::string& narrow) {
  const bool plain = QorIsPlainWide(wide.data(), wide.size());
  QOR_FUZZ_CHECK(!plain || narrowable);
  std::string pieces;
  char room[7];
  std::size_t done = 0;
  while (done < wide.size()) {
    std::size_t taken = 0;
    std::size_t written = 0;
    const bool more = QorWideToNarrowPiece(wide.data() + done, wide.size() - done, room,
                                           sizeof room, taken, written);
    QOR_FUZZ_CHECK(written <= sizeof room);
    pieces.append(room, written);
    done += taken;
    if (!more) break;
    QOR_FUZZ_CHECK(taken > 0);
  }
  QOR_FUZZ_CHECK(plain == (done == wide.size()));
  if (plain) QOR_FUZZ_CHECK(pieces == narrow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Any bytes are narrow text, and come back unchanged.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = QorNarrowToWide(bytes.data(), bytes.size());
  std::string narrow;
  QOR_FUZZ_CHECK(QorWideToNarrow(wide.data(), wide.size(), narrow));
  QOR_FUZZ_CHECK(narrow == bytes);
  CheckStringClass(wide, true, bytes);
  // Straight into an automation string, the same text.
  BSTR direct = QorNarrowToBSTR(bytes.data(), bytes.size());
  QOR_FUZZ_CHECK(direct != nullptr);
  QOR_FUZZ_CHECK(std::u16string(direct, QorStringLength(direct)) == wide);
  QorFreeString(direct);

  // The same bytes as UTF-16 code units: those that have a narrow form come back unchanged.
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
  std::string unitsNarrow;
  const bool hasForm = QorWideToNarrow(units.data(), units.size(), unitsNarrow);
  const Expected expected = Classify(units);
  QOR_FUZZ_CHECK(expected != Expected::Form || hasForm);
  QOR_FUZZ_CHECK(expected != Expected::NoForm || !hasForm);
  if (hasForm) {
    QOR_FUZZ_CHECK(QorNarrowToWide(unitsNarrow.data(), unitsNarrow.size()) == units);
  } else {
    QOR_FUZZ_CHECK(unitsNarrow.empty());
  }
  CheckStringClass(units, hasForm, unitsNarrow);
  CheckPieces(units, hasForm, unitsNarrow);
  return 0;
}
