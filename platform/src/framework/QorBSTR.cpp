/*
 * Makes and frees counted strings: a 32-bit byte count, then the characters, then a terminating
 * zero. Callers hold a pointer to the characters, and Header steps back to the count, which is
 * also the start of the allocated block.
 */
#include "QorBSTR.h"

#include <cstring>

#include "QorAllocator.h"

namespace {
// The byte count of the characters precedes them, as automation strings do.
std::uint32_t* Header(const OLECHAR* text) {
  return reinterpret_cast<std::uint32_t*>(const_cast<OLECHAR*>(text)) - 1;
}
}  // namespace

BSTR QorAllocStringUnfilled(std::uint32_t length) noexcept {
  // Keeps the byte count within 31 bits, with room for the count itself and the terminator.
  if (length > (0x7FFFFFFFu - 8) / sizeof(OLECHAR)) return nullptr;
  std::size_t bytes = sizeof(std::uint32_t) + (length + 1) * sizeof(OLECHAR);
  auto* block = static_cast<std::uint32_t*>(QorAllocate(bytes));
  if (!block) return nullptr;
  // The count leaves out the terminator: three two-byte characters store 6 in a 12-byte block.
  block[0] = length * sizeof(OLECHAR);
  auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
  chars[length] = 0;
  return chars;
}

// Shortens in place and never grows; the block keeps its allocated size.
void QorTruncateString(BSTR text, std::uint32_t length) noexcept {
  if (!text || length >= QorStringLength(text)) return;
  *Header(text) = length * sizeof(OLECHAR);
  text[length] = 0;
}

BSTR QorAllocString(const OLECHAR* text, std::uint32_t length) noexcept {
  BSTR chars = QorAllocStringUnfilled(length);
  if (!chars) return nullptr;
  // Null text gives `length` zero characters rather than a failure.
  if (text)
    std::memcpy(chars, text, length * sizeof(OLECHAR));
  else
    std::memset(chars, 0, length * sizeof(OLECHAR));
  return chars;
}

BSTR QorAllocStringZ(const OLECHAR* text) noexcept {
  std::uint32_t length = 0;
  if (text)
    while (text[length]) ++length;
  return QorAllocString(text, length);
}

void QorFreeString(BSTR text) noexcept {
  if (text) QorDeallocate(Header(text));
}

std::uint32_t QorStringLength(const OLECHAR* text) noexcept {
  return text ? *Header(text) / sizeof(OLECHAR) : 0;
}
