// Narrow (UTF-8) to wide (UTF-16) and back, and wide to narrow and back: every text that has
// a form comes back exactly, bytes that are not UTF-8 included (they travel as the escapes
// U+DC80..U+DCFF). The input is read both ways: as narrow bytes, and as UTF-16 code units.
// The block conversion of every instruction set the machine has gives what the conversions'
// own code gives alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "QorBSTR.h"
#include "QorFuzzSupport.h"
#include "QorTestHooks.h"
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

// The piecewise narrow form in `room` bytes, with the answer of each piece.
std::string NarrowPieces(const std::u16string& wide, std::size_t room) {
  std::string pieces;
  std::string buffer(room, '\0');
  std::size_t done = 0;
  while (done < wide.size()) {
    std::size_t taken = 0;
    std::size_t written = 0;
    const bool more = QorWideToNarrowPiece(wide.data() + done, wide.size() - done, buffer.data(),
                                           room, taken, written);
    pieces.append(buffer, 0, written);
    pieces += more ? '+' : '-';
    done += taken;
    if (!more || taken == 0) break;
  }
  return pieces;
}

// Each instruction set's blocks against the conversions' own code, widening into a buffer of
// exactly the promised size (the sanitizer sees a block stored past it) and narrowing in
// the room of a long write and of a short one.
void CheckBlocks(const std::string& bytes, const std::u16string& units) {
  QOR_FUZZ_CHECK(QorSetTextBlocksForTest(0));
  std::u16string exactWide(bytes.size(), u'\0');
  exactWide.resize(QorNarrowToWideInto(bytes.data(), bytes.size(), exactWide.data()));
  const std::string exactLong = NarrowPieces(units, units.size() * 3 + 4);
  const std::string exactShort = NarrowPieces(units, 40);
  for (const int level : {1, 2}) {
    if (!QorSetTextBlocksForTest(level)) continue;
    std::unique_ptr<char16_t[]> wide(new char16_t[bytes.size() + 1]);
    const std::size_t count = QorNarrowToWideInto(bytes.data(), bytes.size(), wide.get());
    QOR_FUZZ_CHECK(std::u16string(wide.get(), count) == exactWide);
    QOR_FUZZ_CHECK(NarrowPieces(units, units.size() * 3 + 4) == exactLong);
    QOR_FUZZ_CHECK(NarrowPieces(units, 40) == exactShort);
  }
  QorSetTextBlocksForTest(-1);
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
  CheckBlocks(bytes, units);
  return 0;
}
