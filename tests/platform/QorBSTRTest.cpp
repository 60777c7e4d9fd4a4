#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "QorBSTR.h"

namespace {

// Lengths around the allocator's size classes and beyond them: each string keeps its
// characters, its count and its terminating zero, also after a truncation.
TEST(AutomationStrings, KeepTheirCharactersAndCountAcrossSizes) {
  for (std::uint32_t length : {0u, 1u, 3u, 4u, 11u, 12u, 250u, 251u, 252u, 3000u}) {
    std::u16string text;
    for (std::uint32_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'a' + i % 26);
    BSTR made = QorAllocString(text.data(), length);
    ASSERT_NE(made, nullptr) << length;
    EXPECT_EQ(QorStringLength(made), length);
    EXPECT_EQ(std::u16string(made, length), text);
    EXPECT_EQ(made[length], 0);
    QorTruncateString(made, length / 2);
    EXPECT_EQ(QorStringLength(made), length / 2);
    EXPECT_EQ(made[length / 2], 0);
    QorFreeString(made);
  }
  EXPECT_EQ(QorStringLength(nullptr), 0u);
  QorFreeString(nullptr);
}

// A truncated string goes back at the size it was made with: making, truncating and dropping
// strings for ever does not grow the heap.
TEST(AutomationStrings, TruncatedOnesGiveTheirWholeBlockBack) {
  auto churn = [] {
    std::vector<BSTR> strings(200);
    for (BSTR& text : strings) {
      text = QorAllocStringUnfilled(100);
      ASSERT_NE(text, nullptr);
      QorTruncateString(text, 60);
    }
    for (BSTR text : strings) QorFreeString(text);
  };
  churn();
  const std::size_t heap = mallinfo2().uordblks;
  for (int round = 0; round < 200; ++round) churn();
  EXPECT_LE(mallinfo2().uordblks, heap + 4096);
}

}  // namespace
