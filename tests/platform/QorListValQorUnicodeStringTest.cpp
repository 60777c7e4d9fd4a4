/*
 * Checks that the string list copies what is appended, counts positions from 1 and can be written
 * through its index.
 */
#include <gtest/gtest.h>

#include "QorListValQorUnicodeString.h"

namespace {

TEST(QorListValQorUnicodeString, KeepsCopiesFromPositionOne) {
  QorListValQorUnicodeString list;
  EXPECT_EQ(list.Size(), 0);
  QorUnicodeString value("first");
  list.Append(value);
  // A list that shared its source would now read "changed" at position 1.
  value = "changed";
  list.Append("second");
  ASSERT_EQ(list.Size(), 2);
  EXPECT_EQ(list[1], "first");
  EXPECT_EQ(list[2], "second");
  list[2] = "third";
  EXPECT_EQ(static_cast<const QorListValQorUnicodeString&>(list)[2], "third");
  list.RemoveAll();
  EXPECT_EQ(list.Size(), 0);
}

}  // namespace
