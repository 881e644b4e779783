#include "userlib/text_buffer.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TextBufferTest, CapacityIsClampedAndRoundedUp) {
  const struct {
    size_t requested;
    size_t capacity;
  } cases[] = {{0, 1024},          {1, 1024},          {1023, 1024},       {1024, 1024},
               {1025, 2048},       {2048, 2048},       {2049, 3072},       {1047553, 1048576},
               {1048576, 1048576}, {1048577, 1048576}, {50000000, 1048576}};
  for (const auto& c : cases) {
    EXPECT_EQ(TextBuffer::ClampCapacity(c.requested), c.capacity) << c.requested;
    TextBuffer buffer(c.requested);
    EXPECT_TRUE(buffer.valid());
    EXPECT_EQ(buffer.capacity(), c.capacity);
    EXPECT_EQ(buffer.growth_step(), c.capacity);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.Text(), "");
  }
}

TEST(TextBufferTest, GrowsInWholeStepsAndKeepsRoomForTheZero) {
  TextBuffer buffer(2048);
  std::string expected(2047, 'a');
  ASSERT_TRUE(buffer.Append(expected));
  EXPECT_EQ(buffer.capacity(), 2048u);  // 2047 bytes and the zero fit exactly
  ASSERT_TRUE(buffer.Append("b"));
  expected += "b";
  EXPECT_EQ(buffer.capacity(), 4096u);
  const std::string big(5000, 'c');
  ASSERT_TRUE(buffer.Append(big));
  expected += big;
  EXPECT_EQ(buffer.capacity(), 8192u);  // 7049 bytes need four steps of 2048
  EXPECT_EQ(buffer.growth_step(), 2048u);
  EXPECT_EQ(buffer.length(), expected.size());
  EXPECT_EQ(buffer.Text(), expected);
  EXPECT_EQ(buffer.View(), expected);
  ASSERT_TRUE(buffer.Append(""));
  EXPECT_EQ(buffer.Text(), expected);
}

TEST(TextBufferTest, SmallestAndLargestStepsGrowTheSameWay) {
  TextBuffer small(10);
  ASSERT_TRUE(small.Append(std::string(1024, 'x')));
  EXPECT_EQ(small.capacity(), 2048u);
  TextBuffer large(5u << 20);
  ASSERT_TRUE(large.Append(std::string(2u << 20, 'y')));
  EXPECT_EQ(large.capacity(), 3u << 20);  // beyond the clamp: the limit binds only the start
  EXPECT_EQ(large.length(), 2u << 20);
}

}  // namespace
