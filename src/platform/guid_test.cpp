/*
** Tests of GUID text in both directions, the well-known IIDs and task memory.
*/
#include <gtest/gtest.h>

#include <string>

#include "platform/ole.h"

namespace {

// Converts GUIDs to text and back and compares the results with fixed strings and one sample
// value. The sample is both the expected result of parsing and a non-null start value for outputs,
// so a parse that fails without clearing its output is noticed. CLSIDFromString and IIDFromString
// get the same texts, because they report malformed text with different codes. The task memory
// test at the end stands apart from the rest.
const GUID kSample = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// StringFromGUID2 counts the terminator in its result, 39 for a GUID, so 64 units are ample. On a
// result of 0 the buffer is not read and the string is empty, which equals none of the expected
// texts.
std::u16string GuidText(REFGUID guid) {
  OLECHAR buffer[64];
  int n = StringFromGUID2(guid, buffer, 64);
  return n > 0 ? std::u16string(buffer) : std::u16string();
}

TEST(GuidTest, WellKnownIidsHaveTheirWindowsValues) {
  struct Row {
    const IID* iid;
    const char16_t* text;
  };
  const Row rows[] = {
      {&IID_NULL, u"{00000000-0000-0000-0000-000000000000}"},
      {&IID_IUnknown, u"{00000000-0000-0000-C000-000000000046}"},
      {&IID_IDispatch, u"{00020400-0000-0000-C000-000000000046}"},
      {&IID_IClassFactory, u"{00000001-0000-0000-C000-000000000046}"},
      {&IID_IEnumVARIANT, u"{00020404-0000-0000-C000-000000000046}"},
      {&IID_IPersist, u"{0000010C-0000-0000-C000-000000000046}"},
      {&IID_IPersistFile, u"{0000010B-0000-0000-C000-000000000046}"},
  };
  for (const Row& row : rows) EXPECT_EQ(GuidText(*row.iid), row.text);
}

TEST(GuidTest, TextRoundTripsInEitherCase) {
  const char16_t* texts[] = {
      u"{12345678-9ABC-DEF0-0123-456789ABCDEF}",
      u"{12345678-9abc-def0-0123-456789abcdef}",
      u"{12345678-9aBc-DeF0-0123-456789aBcDeF}",
  };
  for (const char16_t* text : texts) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString(text, &clsid), S_OK) << std::string(text, text + 38);
    EXPECT_TRUE(clsid == kSample);
    IID iid;
    ASSERT_EQ(IIDFromString(text, &iid), S_OK);
    EXPECT_TRUE(iid == kSample);
  }
  // Output is upper case whatever case was parsed, so only the first of the three texts comes back
  // unchanged.
  EXPECT_EQ(GuidText(kSample), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  CLSID back;
  ASSERT_EQ(CLSIDFromString(GuidText(IID_IPersistFile).c_str(), &back), S_OK);
  EXPECT_TRUE(back == IID_IPersistFile);
}

TEST(GuidTest, MalformedTextIsRefusedAndClearsTheOutput) {
  // Five rows have the right length of 38 and are wrong in content alone, such as the misplaced
  // dash, whose groups hold 8-4-4-5-11 digits. A check of the length would let them through.
  const char16_t* texts[] = {
      u"",
      u"{",
      u"{12345678-9ABC-DEF0-0123-456789ABCDEF",   /* no closing brace */
      u"{12345678-9ABC-DEF0-0123-456789ABCDEF}x", /* trailing text */
      u"{12345678-9ABC-DEF0-0123-456789ABCDE}",   /* one digit short */
      u"{12345678-9ABC-DEF0-0123-456789ABCDEFA}", /* one digit too many */
      u"{12345678_9ABC-DEF0-0123-456789ABCDEF}",  /* wrong separator */
      u"{1234567G-9ABC-DEF0-0123-456789ABCDEF}",  /* not hex */
      u"{12345678-9ABC-DEF0-01234-56789ABCDEF}",  /* dash misplaced */
      u"{ 2345678-9ABC-DEF0-0123-456789ABCDEF}",  /* blank */
      u"(12345678-9ABC-DEF0-0123-456789ABCDEF)",  /* parentheses */
      u"12345678-9ABC-DEF0-0123-456789ABCDEF",    /* no braces: not a ProgID either */
  };
  for (const char16_t* text : texts) {
    CLSID clsid = kSample;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING) << std::u16string(text).size();
    EXPECT_TRUE(clsid == CLSID_NULL);
    IID iid = kSample;
    EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    EXPECT_TRUE(iid == IID_NULL);
  }
}

TEST(GuidTest, NullArguments) {
  CLSID clsid = kSample;
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK); /* Windows: CLSID_NULL */
  EXPECT_TRUE(clsid == CLSID_NULL);
  // Null text stands for the null GUID, but a null output is an error even with well-formed text.
  EXPECT_EQ(CLSIDFromString(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", nullptr), E_INVALIDARG);
  IID iid = kSample;
  EXPECT_EQ(IIDFromString(nullptr, &iid), S_OK);
  EXPECT_TRUE(iid == IID_NULL);
  EXPECT_EQ(IIDFromString(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", nullptr), E_INVALIDARG);
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidTest, StringFromGuid2NeedsRoomForTheTerminator) {
  // One unit more than the 39 needed (38 characters and the terminator), so the last '#' shows
  // that nothing is written past the end.
  OLECHAR buffer[40];
  for (int i = 0; i < 40; i++) buffer[i] = u'#';
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'#'); /* nothing written */
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  EXPECT_EQ(buffer[38], 0);
  EXPECT_EQ(buffer[39], u'#');
}

TEST(GuidTest, TaskMemory) {
  // A request for zero bytes must still yield a block, which is freed like others.
  void* block = CoTaskMemAlloc(0);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
  char* text = static_cast<char*>(CoTaskMemAlloc(100));
  ASSERT_NE(text, nullptr);
  for (int i = 0; i < 100; i++) text[i] = (char)i;
  CoTaskMemFree(text);
  CoTaskMemFree(nullptr);
}

}  // namespace
