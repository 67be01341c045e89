/*
** Tests of MultiByteToWideChar and WideCharToMultiByte: UTF-8 (CP_ACP too),
** Windows-1252 and ASCII, ill-formed input, sizes and too-small buffers.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ole.h"

namespace {

// Zero is also what SetLastError(0) leaves before a call, so a row's error field alone decides
// whether a test body stops after the size query or goes on to convert.
const DWORD kOk = 0; /* expected error of a successful row: none */

// Turns text into hex so that a failed comparison shows exact code units; lone surrogates and
// ill-formed bytes have no readable form of their own.
std::string Hex(const std::u16string& s) {
  std::string out;
  // A 16-bit unit prints as four digits, a space and the terminator: 6 of these 8 bytes.
  char unit[8];
  for (char16_t c : s) {
    snprintf(unit, sizeof unit, "%04X ", (unsigned)c);
    out += unit;
  }
  return out;
}

std::string Hex(const std::string& s) {
  std::string out;
  // Exactly the room for two digits, a space and the terminator. This relies on the loop variable
  // being unsigned char: a signed 0xE9 would widen to a negative int and print as more than two
  // digits.
  char byte[4];
  for (unsigned char c : s) {
    snprintf(byte, sizeof byte, "%02X ", c);
    out += byte;
  }
  return out;
}

/* ---- multi-byte to wide ---------------------------------------------- */

struct ToWideCase {
  // Becomes the last part of the gtest name, so it must be unique within the table and hold no
  // spaces or punctuation.
  const char* name;
  UINT codePage;
  DWORD flags;
  std::string input;
  bool nulTerminated; /* pass -1 instead of the length */
  // With nulTerminated set this must include the terminator, which the conversion counts: "abc"
  // then expects 4 units, hence the explicit length in that row.
  std::u16string expected;
  DWORD error;
};

class ToWideTest : public ::testing::TestWithParam<ToWideCase> {};

// Runs each row twice: a size query without a buffer, then a conversion given exactly the size
// reported. A row that expects an error ends after the query, which must already report it.
TEST_P(ToWideTest, ConvertsAsWindowsDoes) {
  const ToWideCase& c = GetParam();
  int length = c.nulTerminated ? -1 : (int)c.input.size();
  // Clears the thread's last error so that a value left by an earlier call cannot pass for this
  // one's.
  SetLastError(0);
  int needed = MultiByteToWideChar(c.codePage, c.flags, c.input.c_str(), length, nullptr, 0);
  if (c.error != kOk) {
    EXPECT_EQ(needed, 0);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  // Must stop the test on a mismatch, since needed is passed on as the capacity of a buffer sized
  // from expected.
  ASSERT_EQ(needed, (int)c.expected.size()) << "size query";
  // The four spare units keep out[written] inside the vector, and the fill value makes a write
  // beyond the count visible.
  std::vector<WCHAR> out(c.expected.size() + 4, 0x5A5A);
  int written =
      MultiByteToWideChar(c.codePage, c.flags, c.input.c_str(), length, out.data(), needed);
  ASSERT_EQ(written, needed);
  EXPECT_EQ(Hex(std::u16string(out.data(), written)), Hex(c.expected));
  EXPECT_EQ(out[written], 0x5A5A) << "nothing written past the count";
}

// The ill-formed rows pin down how many replacements appear. E2 82 at the end is one valid prefix
// and gives one U+FFFD; E0 80 80 fails at its second byte, which must be at least A0 after E0, so
// each of the three bytes gives its own. On CP_ACP the same kind of input gives one escape per
// byte: E0 80 becomes U+DCE0 U+DC80. Literals are split where a following letter such as A would
// be read as another digit of the hex escape.
const ToWideCase kToWideCases[] = {
    {"Ascii", CP_UTF8, 0, "abc", false, u"abc", kOk},
    {"MinusOneCountsTerminator", CP_UTF8, 0, "abc", true, std::u16string(u"abc\0", 4), kOk},
    {"TwoByte", CP_UTF8, 0, "\xC3\xA9", false, u"\u00E9", kOk},
    {"ThreeByte", CP_UTF8, 0, "\xE2\x82\xAC", false, u"\u20AC", kOk},
    {"FourByteToPair", CP_UTF8, 0, "\xF0\x9F\x98\x80", false, u"\U0001F600", kOk},
    {"LargestCodePoint", CP_UTF8, 0, "\xF4\x8F\xBF\xBF", false, u"\U0010FFFF", kOk},
    {"LoneContinuation", CP_UTF8, 0, "a\x80z", false, u"a\uFFFDz", kOk},
    {"TruncatedAtEnd", CP_UTF8, 0, "a\xE2\x82", false, u"a\uFFFD", kOk},
    {"TruncatedBeforeAscii", CP_UTF8, 0,
     "\xE2\x82"
     "A",
     false, u"\uFFFDA", kOk},
    {"OverlongTwoByte", CP_UTF8, 0, "\xC0\xAF", false, u"\uFFFD\uFFFD", kOk},
    {"OverlongThreeByte", CP_UTF8, 0, "\xE0\x80\x80", false, u"\uFFFD\uFFFD\uFFFD", kOk},
    {"EncodedSurrogate", CP_UTF8, 0, "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD", kOk},
    {"AboveUnicode", CP_UTF8, 0, "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD", kOk},
    {"ByteFF", CP_UTF8, 0, "\xFF", false, u"\uFFFD", kOk},
    {"TruncatedFourByteLength", CP_UTF8, 0, "\xF0\x9F\x98", false, u"\uFFFD", kOk},
    {"ExplicitLengthStopsEarly", CP_UTF8, 0, "\xC3\xA9", false, u"\u00E9", kOk},
    {"StrictRefusesIllFormed", CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", false, u"",
     ERROR_NO_UNICODE_TRANSLATION},
    {"StrictAcceptsWellFormed", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", false, u"\u00E9", kOk},
    {"AnsiKeepsFileNameBytes", CP_ACP, 0, "\xE2\x82\xAC\xFF", false, u"\u20AC\xDCFF", kOk},
    {"AnsiEscapesEachByteOfIllFormed", CP_ACP, 0, "\xE0\x80" "a", false, u"\xDCE0\xDC80" u"a", kOk},
    {"OemKeepsFileNameBytes", CP_OEMCP, 0, "\x80", false, u"\xDC80", kOk},
    {"AnsiStrict", CP_ACP, MB_ERR_INVALID_CHARS, "\xFF", false, u"", ERROR_NO_UNICODE_TRANSLATION},
    {"Utf8RefusesOtherFlags", CP_UTF8, MB_PRECOMPOSED, "a", false, u"", ERROR_INVALID_FLAGS},
    {"Page1252", 1252, 0, "\x80\xE9\x9F\x41", false, u"\u20AC\u00E9\u0178A", kOk},
    {"Page1252Undefined", 1252, 0, "\x81\x8D", false, u"\u0081\u008D", kOk},
    {"Page1252Precomposed", 1252, MB_PRECOMPOSED, "\xE9", false, u"\u00E9", kOk},
    {"Page1252Composite", 1252, MB_COMPOSITE, "\xE9", false, u"", ERROR_INVALID_FLAGS},
    {"AsciiPage", 20127, 0, "Az\xC3", false, u"Az\uFFFD", kOk},
    {"AsciiPageStrict", 20127, MB_ERR_INVALID_CHARS, "\xC3", false, u"",
     ERROR_NO_UNICODE_TRANSLATION},
    {"UnknownPage", 932, 0, "a", false, u"", ERROR_INVALID_PARAMETER},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToWideTest, ::testing::ValuesIn(kToWideCases),
                         [](const auto& info) { return std::string(info.param.name); });

/* ---- wide to multi-byte ---------------------------------------------- */

struct ToMultiByteCase {
  const char* name;
  UINT codePage;
  DWORD flags;
  std::u16string input;
  // Null selects '?' on the single-byte pages; the UTF-8 kinds refuse a non-null pointer.
  const char* defaultChar;
  std::string expected;
  // Compared for pages 1252 and 20127 only; in the other rows it is a filler.
  BOOL usedDefault;
  DWORD error;
};

class ToMultiByteTest : public ::testing::TestWithParam<ToMultiByteCase> {};

TEST_P(ToMultiByteTest, ConvertsAsWindowsDoes) {
  const ToMultiByteCase& c = GetParam();
  // The UTF-8 kinds fail with ERROR_INVALID_PARAMETER when given a used-default pointer, so only
  // the single-byte pages receive one.
  bool singleByte = c.codePage == 1252 || c.codePage == 20127;
  // Neither TRUE nor FALSE, so the check at the end fails if the conversion leaves the flag
  // unwritten.
  BOOL used = 77;
  LPBOOL usedOut = singleByte ? &used : nullptr;
  int length = (int)c.input.size();
  SetLastError(0);
  int needed = WideCharToMultiByte(c.codePage, c.flags, c.input.data(), length, nullptr, 0,
                                   c.defaultChar, usedOut);
  if (c.error != kOk) {
    EXPECT_EQ(needed, 0);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  ASSERT_EQ(needed, (int)c.expected.size()) << "size query";
  std::string out(c.expected.size() + 4, 'Z');
  int written = WideCharToMultiByte(c.codePage, c.flags, c.input.data(), length, out.data(), needed,
                                    c.defaultChar, usedOut);
  ASSERT_EQ(written, needed);
  EXPECT_EQ(Hex(out.substr(0, written)), Hex(c.expected));
  EXPECT_EQ(out[written], 'Z') << "nothing written past the count";
  if (singleByte) {
    EXPECT_EQ(used, c.usedDefault);
  }
}

// A high surrogate without its partner takes one unit, so the "a" after U+D800 survives the
// replacement. On CP_ACP only U+DC80-U+DCFF are escapes: U+DC00 becomes EF BF BD, while U+DCFF
// becomes byte FF even under WC_ERR_INVALID_CHARS, because escapes are handled before that flag is
// looked at. A surrogate pair is decoded to one code point first, so page 1252 gives one '?' for
// it, not two.
const ToMultiByteCase kToMultiByteCases[] = {
    {"Ascii", CP_UTF8, 0, u"abc", nullptr, "abc", FALSE, kOk},
    {"TwoByte", CP_UTF8, 0, u"\u00E9", nullptr, "\xC3\xA9", FALSE, kOk},
    {"ThreeByte", CP_UTF8, 0, u"\u20AC", nullptr, "\xE2\x82\xAC", FALSE, kOk},
    {"PairToFourByte", CP_UTF8, 0, u"\U0001F600", nullptr, "\xF0\x9F\x98\x80", FALSE, kOk},
    {"LoneHighSurrogate", CP_UTF8, 0,
     u"\xD800"
     u"a",
     nullptr,
     "\xEF\xBF\xBD"
     "a",
     FALSE, kOk},
    {"LoneLowSurrogate", CP_UTF8, 0, u"\xDC00", nullptr, "\xEF\xBF\xBD", FALSE, kOk},
    {"HighSurrogateAtEnd", CP_UTF8, 0, u"a\xD83D", nullptr, "a\xEF\xBF\xBD", FALSE, kOk},
    {"ReversedPair", CP_UTF8, 0, u"\xDE00\xD83D", nullptr, "\xEF\xBF\xBD\xEF\xBF\xBD", FALSE, kOk},
    {"StrictRefusesLoneSurrogate", CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", nullptr, "", FALSE,
     ERROR_NO_UNICODE_TRANSLATION},
    {"StrictAcceptsPair", CP_UTF8, WC_ERR_INVALID_CHARS, u"\U0001F600", nullptr, "\xF0\x9F\x98\x80",
     FALSE, kOk},
    {"AnsiIsUtf8", CP_ACP, 0, u"\u20AC\xDC00", nullptr, "\xE2\x82\xAC\xEF\xBF\xBD", FALSE, kOk},
    {"AnsiEscapesAreBytes", CP_ACP, WC_ERR_INVALID_CHARS, u"a\xDCFF\xDC80", nullptr, "a\xFF\x80",
     FALSE, kOk},
    {"Utf8KeepsEscapesAsText", CP_UTF8, 0, u"\xDCFF", nullptr, "\xEF\xBF\xBD", FALSE, kOk},
    {"Utf8RefusesDefaultChar", CP_UTF8, 0, u"a", "?", "", FALSE, ERROR_INVALID_PARAMETER},
    {"Utf8RefusesOtherFlags", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", nullptr, "", FALSE,
     ERROR_INVALID_FLAGS},
    {"Page1252", 1252, 0, u"\u20AC\u00E9\u0178A", nullptr,
     "\x80\xE9\x9F"
     "A",
     FALSE, kOk},
    {"Page1252Unmappable", 1252, 0, u"a\u0100b", nullptr, "a?b", TRUE, kOk},
    {"Page1252OwnDefault", 1252, WC_NO_BEST_FIT_CHARS, u"\u0100", "*", "*", TRUE, kOk},
    {"Page1252PairIsOneDefault", 1252, 0, u"\U0001F600", nullptr, "?", TRUE, kOk},
    {"Page1252RefusesStrictFlag", 1252, WC_ERR_INVALID_CHARS, u"a", nullptr, "", FALSE,
     ERROR_INVALID_FLAGS},
    {"AsciiPage", 20127, 0, u"A\u00E9", nullptr, "A?", TRUE, kOk},
    {"UnknownPage", 932, 0, u"a", nullptr, "", FALSE, ERROR_INVALID_PARAMETER},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToMultiByteTest, ::testing::ValuesIn(kToMultiByteCases),
                         [](const auto& info) { return std::string(info.param.name); });

/* ---- argument checks, sizes and short buffers -------------------------- */

TEST(CodePageTest, BadArgumentsFailWithInvalidParameter) {
  // The buffers are static because the lambdas below must capture nothing: only then do they
  // convert to the plain function pointer in Row.
  static char bytes[8] = "abc";
  static WCHAR wide[8] = u"abc";
  static BOOL used;
  struct Row {
    const char* name;
    int (*call)();
  };
  // Each row spoils one argument and keeps the others valid, so a failure points to a single
  // check.
  const Row rows[] = {
      {"mb null source", [] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 8); }},
      {"mb zero length", [] { return MultiByteToWideChar(CP_UTF8, 0, bytes, 0, wide, 8); }},
      {"mb length -2", [] { return MultiByteToWideChar(CP_UTF8, 0, bytes, -2, wide, 8); }},
      {"mb negative size", [] { return MultiByteToWideChar(CP_UTF8, 0, bytes, 3, wide, -1); }},
      {"mb null buffer", [] { return MultiByteToWideChar(CP_UTF8, 0, bytes, 3, nullptr, 8); }},
      {"mb same buffer",
       [] { return MultiByteToWideChar(CP_UTF8, 0, bytes, 3, (LPWSTR)(void*)bytes, 4); }},
      {"wc null source",
       [] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, 3, bytes, 8, nullptr, nullptr); }},
      {"wc zero length",
       [] { return WideCharToMultiByte(CP_UTF8, 0, wide, 0, bytes, 8, nullptr, nullptr); }},
      {"wc length -2",
       [] { return WideCharToMultiByte(CP_UTF8, 0, wide, -2, bytes, 8, nullptr, nullptr); }},
      {"wc negative size",
       [] { return WideCharToMultiByte(CP_UTF8, 0, wide, 3, bytes, -1, nullptr, nullptr); }},
      {"wc null buffer",
       [] { return WideCharToMultiByte(CP_UTF8, 0, wide, 3, nullptr, 8, nullptr, nullptr); }},
      {"wc used-default for UTF-8",
       [] { return WideCharToMultiByte(CP_UTF8, 0, wide, 3, bytes, 8, nullptr, &used); }},
  };
  for (const Row& row : rows) {
    // Reset for each row; otherwise the error of the row before would satisfy the check.
    SetLastError(0);
    EXPECT_EQ(row.call(), 0) << row.name;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << row.name;
  }
}

TEST(CodePageTest, ShortWideBufferFailsAndWritesOnlyWhatFits) {
  const char* text = "a\xF0\x9F\x98\x80"; /* 'a' and a pair: 3 units */
  WCHAR out[4] = {0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A};
  SetLastError(0);
  // The text needs 1 + 2 + 1 units. The first three fill the buffer, and the terminator then finds
  // no room, so the result is 0 although the text itself was written.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 3), 0) << "terminator does not fit";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out[3], 0x5A5A) << "never past the buffer";
  WCHAR half[2] = {0x5A5A, 0x5A5A};
  // Length 5 leaves out the terminator. After 'a' one unit is free and the pair needs two, so the
  // call fails before copying either half.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 5, half, 2), 0);
  EXPECT_EQ(half[0], u'a');
  EXPECT_EQ(half[1], 0x5A5A) << "a pair is not split";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 4), 4) << "exact fit";
}

TEST(CodePageTest, ShortByteBufferFailsAndWritesOnlyWhatFits) {
  const WCHAR* text = u"a\u00E9"; /* 1 + 2 bytes, 4 with the terminator */
  // Index 3 is the last 'Z' and lies just beyond the capacity of 3 passed below, so it acts as a
  // guard.
  char out[5] = "ZZZZ";
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out[3], 'Z') << "never past the buffer";
  char two[3] = "ZZ";
  // After 'a' one byte is free, but U+00E9 needs C3 A9, so neither byte is copied.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 2, two, 2, nullptr, nullptr), 0);
  EXPECT_EQ(two[0], 'a');
  EXPECT_EQ(two[1], 'Z') << "a character is not split";
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 4, nullptr, nullptr), 4);
  // Can compare as a C string because length -1 made the conversion write the terminator as its
  // fourth byte.
  EXPECT_STREQ(out, "a\xC3\xA9");
}

TEST(CodePageTest, EveryScalarValueRoundTripsThroughUtf8) {
  std::u16string wide;
  for (uint32_t cp = 1; cp <= 0x10FFFF; cp++) {
    // Surrogates are not scalar values, and a lone one would make the strict conversion below
    // fail.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      wide += (char16_t)cp;
    } else {
      // Builds the pair by hand, independently of the code under test: U+1F600 minus 0x10000 is
      // 0xF600, which gives D83D and DE00.
      wide += (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
      wide += (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  // The strict flags in both directions turn a wrongly decoded character into a failure instead of
  // a silent U+FFFD.
  int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), (int)wide.size(),
                                  nullptr, 0, nullptr, nullptr);
  ASSERT_GT(bytes, 0);
  std::string utf8(bytes, 0);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), (int)wide.size(),
                                utf8.data(), bytes, nullptr, nullptr),
            bytes);
  // Sized to the exact unit count, so a surplus unit would end in ERROR_INSUFFICIENT_BUFFER.
  std::u16string back(wide.size(), 0);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), bytes, back.data(),
                                (int)back.size()),
            (int)wide.size());
  // Comparing to a bool keeps a failure from printing strings of more than two million units.
  EXPECT_TRUE(back == wide);
}

TEST(CodePageTest, Every1252ByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; b++) all += (char)b;
  WCHAR wide[256];
  // The strict flag passes because page 1252 maps every byte, including the undefined ones: 0x81
  // becomes U+0081 and is found again in the table on the way back.
  ASSERT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, all.data(), 255, wide, 256), 255);
  char back[256];
  // Starts as TRUE so that the FALSE expected below must have been written by the call.
  BOOL used = TRUE;
  ASSERT_EQ(WideCharToMultiByte(1252, 0, wide, 255, back, 256, nullptr, &used), 255);
  EXPECT_FALSE(used);
  EXPECT_EQ(std::string(back, 255), all);
}

/* File names are bytes: any byte string, valid UTF-8 or not, comes back
   unchanged from the ANSI page through UTF-16. */
TEST(CodePageTest, AnyFileNameRoundTripsThroughTheAnsiPage) {
  // A fixed seed gives the same names on every run, so a reported round number can be reproduced.
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; round++) {
    std::string name;
    // Lengths run from 1 to 40, so the source is not empty, which the conversion would refuse.
    int length = 1 + round % 40;
    for (int i = 0; i < length; i++) {
      seed = seed * 1103515245u + 12345u;
      unsigned char b = (unsigned char)(seed >> 16);
      // Zero is replaced because a POSIX file name cannot contain it.
      name += (char)(b == 0 ? 'x' : b);
    }
    WCHAR wide[64];
    // 64 units are enough, since a name has at most 40 bytes and yields no more units than bytes.
    // Bytes that spell an encoded escape stay distinct: ED B2 80 is ill-formed, so it becomes
    // U+DCED U+DCB2 U+DC80 and not U+DC80.
    int units = MultiByteToWideChar(CP_ACP, 0, name.data(), (int)name.size(), wide, 64);
    ASSERT_GT(units, 0);
    // A single unit encodes to at most 3 bytes and a pair to 4, so 40 units need no more than 120.
    char back[256];
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, back, sizeof back, nullptr, nullptr);
    // A failed conversion yields an empty string here, which differs from the non-empty name and
    // stops the test at that round.
    ASSERT_EQ(std::string(back, (size_t)(bytes > 0 ? bytes : 0)), name) << "round " << round;
  }
}

}  // namespace
