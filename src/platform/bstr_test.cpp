/*
** Tests of the layer's BSTRs: the length-prefixed layout, the terminator,
** byte-length strings, null BSTRs, reallocation and allocation failure.
*/
#include <gtest/gtest.h>
#include <string.h>

#include "platform/ole.h"
#include "platform/testhooks.h"

namespace {

/* The byte count stored in the 4 bytes right before the text. */
DWORD Prefix(BSTR s) {
  DWORD n;
  // The count is copied out bytewise, the way AllocBytes stores it, so no DWORD pointer is formed
  // into the block.
  memcpy(&n, (const char*)s - 4, sizeof n);
  return n;
}

/* Whether the two bytes after byteLen bytes of text are zero. */
bool Terminated(BSTR s, UINT byteLen) {
  // Indexing is by byte, not by OLECHAR, because byteLen may be odd: for 7 bytes the terminator
  // sits at bytes 7 and 8.
  const unsigned char* p = (const unsigned char*)s;
  return p[byteLen] == 0 && p[byteLen + 1] == 0;
}

class BstrTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early, so a pending allocation failure cannot leak into
  // the next test.
  void TearDown() override { PlatFailAllocation(0, FALSE); }
};

TEST_F(BstrTest, LayoutOfAllocatedStrings) {
  // There is no terminator here, and SysAllocString would stop after the first unit, so the length
  // 3 has to be passed explicitly.
  static const OLECHAR kEmbedded[] = {u'a', 0, u'b'};
  struct Row {
    const char* name;
    BSTR s;
    UINT chars;
    const OLECHAR* text;
  } rows[] = {
      {"SysAllocString", SysAllocString(u"h\u00e9llo"), 5, u"h\u00e9llo"},
      {"empty", SysAllocString(u""), 0, u""},
      {"SysAllocStringLen prefix", SysAllocStringLen(u"abcdef", 3), 3, u"abc"},
      {"embedded NUL", SysAllocStringLen(kEmbedded, 3), 3, kEmbedded},
      {"no source", SysAllocStringLen(nullptr, 4), 4, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.s, nullptr);
    EXPECT_EQ(Prefix(r.s), r.chars * 2u);
    EXPECT_EQ(SysStringLen(r.s), r.chars);
    EXPECT_EQ(SysStringByteLen(r.s), r.chars * 2u);
    EXPECT_TRUE(Terminated(r.s, r.chars * 2u));
    // Without a source the text is uninitialised, so only its length and terminator can be
    // checked.
    if (r.text != nullptr) {
      EXPECT_EQ(memcmp(r.s, r.text, r.chars * 2u), 0);
    }
    SysFreeString(r.s);
  }
}

TEST_F(BstrTest, ByteLengthStrings) {
  // Length 0 must still give a non-null BSTR, and the odd lengths show that the prefix counts
  // bytes: 7 is stored as 7, while SysStringLen gives 3.
  for (UINT len : {0u, 1u, 3u, 4u, 7u}) {
    SCOPED_TRACE(len);
    BSTR s = SysAllocStringByteLen("abcdefgh", len);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Prefix(s), len);
    EXPECT_EQ(SysStringByteLen(s), len);
    EXPECT_EQ(SysStringLen(s), len / 2) << "an odd byte is no whole character";
    EXPECT_EQ(memcmp(s, "abcdefgh", len), 0);
    EXPECT_TRUE(Terminated(s, len));
    SysFreeString(s);
  }
  BSTR blank = SysAllocStringByteLen(nullptr, 5);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringByteLen(blank), 5u);
  EXPECT_TRUE(Terminated(blank, 5));
  SysFreeString(blank);
}

TEST_F(BstrTest, NullIsAnEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST_F(BstrTest, TooLongFailsWithoutAllocating) {
  unsigned long before = PlatAllocationCount();
  // Doubling 0x80000000 would wrap to 0 in 32 bits and yield an empty string, so SysAllocStringLen
  // must check the limit before it multiplies.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(PlatAllocationCount(), before);
}

TEST_F(BstrTest, ReAllocReplacesTheString) {
  BSTR s = SysAllocString(u"first");
  ASSERT_TRUE(SysReAllocString(&s, u"second text"));
  EXPECT_EQ(SysStringLen(s), 11u);
  EXPECT_EQ(memcmp(s, u"second text", 22), 0);
  /* From its own text: the old string is read before it is freed. */
  ASSERT_TRUE(SysReAllocString(&s, s + 7));
  // The seven units of "second " are skipped, which leaves 4 units, or 8 bytes.
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(memcmp(s, u"text", 8), 0);
  // A null source counts as success: the old string is freed and s becomes null, which the next
  // call accepts as its starting value.
  ASSERT_TRUE(SysReAllocString(&s, nullptr));
  EXPECT_EQ(s, nullptr);
  ASSERT_TRUE(SysReAllocString(&s, u"x"));
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  SysFreeString(s);
}

TEST_F(BstrTest, AllocationFailure) {
  PlatFailAllocation(1, FALSE);
  EXPECT_EQ(SysAllocString(u"abc"), nullptr);
  BSTR again = SysAllocString(u"abc");
  EXPECT_NE(again, nullptr) << "only the first allocation failed";
  // With TRUE the failure persists, so all three calls below fail until the hook is reset.
  PlatFailAllocation(1, TRUE);
  EXPECT_EQ(SysAllocStringLen(u"abc", 2), nullptr);
  EXPECT_EQ(SysAllocStringByteLen("abc", 3), nullptr);
  EXPECT_FALSE(SysReAllocString(&again, u"other"));
  EXPECT_EQ(memcmp(again, u"abc", 6), 0) << "a failed reallocation keeps the old string";
  PlatFailAllocation(0, FALSE);
  SysFreeString(again);
}

}  // namespace
