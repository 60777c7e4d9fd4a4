#include <gtest/gtest.h>

#include <new>
#include <string>

#include "QorAllocator.h"
#include "QorItemName.h"
#include "QorTestHooks.h"

namespace {

// Every unit kept as it came, whatever the text and its length (past the pooled sizes too),
// and the block given back.
TEST(QorItemName, KeepsEveryUnit) {
  const std::u16string texts[] = {
      u"",
      u"a",
      u"file0000001.txt",
      std::u16string(u"a\0b", 3),
      u"\xDC80\xD800x",
      std::u16string(300, u'\x00E9'),
  };
  for (const std::u16string& text : texts) {
    const long live = QorLiveAllocationCount();
    {
      QorItemName name(text);
      EXPECT_EQ(name.View(), text);
      EXPECT_EQ(name.Length(), text.size());
      EXPECT_EQ(name.Text().Wide(), text);
    }
    EXPECT_EQ(QorLiveAllocationCount(), live);
  }
}

TEST(QorItemName, SwapExchangesTheTexts) {
  QorItemName a(u"first"), b(u"second, longer");
  a.swap(b);
  EXPECT_EQ(a.View(), u"second, longer");
  EXPECT_EQ(b.View(), u"first");
}

TEST(QorItemName, ThrowsWhenItsMemoryCannotBeHad) {
  const long live = QorLiveAllocationCount();
  QorFailNthAllocation(1);
  EXPECT_THROW(QorItemName(u"name"), std::bad_alloc);
  EXPECT_EQ(QorLiveAllocationCount(), live);
  // An empty name needs no memory.
  QorFailNthAllocation(1);
  EXPECT_NO_THROW(QorItemName(u""));
  QorFailNthAllocation(0);
}

}  // namespace
