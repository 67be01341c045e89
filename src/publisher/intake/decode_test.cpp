/*
** Decoding sources: byte order marks, <meta> charsets as browsers read
** them, and the UTF-8 / Windows-1252 fallback.
*/
#include "publisher/intake/decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecodeTest, EncodingDetection) {
  struct Case {
    std::string bytes, encoding, text;
  } const kCases[] = {
      {"\xEF\xBB\xBF<p>caf\xC3\xA9", "utf-8", "<p>caf\xC3\xA9"},
      {std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10), "utf-16le", "<p>\xC3\xA9"},
      {std::string("\xFE\xFF\0<\0p\0>\0\xE9", 10), "utf-16be", "<p>\xC3\xA9"},
      {"<meta charset=\"iso-8859-2\"><p>\xB1", "iso-8859-2",
       "<meta charset=\"iso-8859-2\"><p>\xC4\x85"},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">\xC6",
       "windows-1251",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">\xD0\x96"},
      {"<meta charset=latin1><p>\x93q\x94", "windows-1252",
       "<meta charset=latin1><p>\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"<p>caf\xC3\xA9 \xE2\x82\xAC", "utf-8", "<p>caf\xC3\xA9 \xE2\x82\xAC"},
      {"<p>caf\xE9 \x80", "windows-1252", "<p>caf\xC3\xA9 \xE2\x82\xAC"},
      {"<p>\xED\xA0\x80 surrogate", "windows-1252", "<p>\xC3\xAD\xC2\xA0\xE2\x82\xAC surrogate"},
      {"<meta charset=\"no-such-charset\"><p>\xE9", "windows-1252",
       "<meta charset=\"no-such-charset\"><p>\xC3\xA9"},
      {"<meta charset=utf-16><p>plain", "utf-8", "<meta charset=utf-16><p>plain"},
  };
  for (const Case& c : kCases) {
    std::string encoding, ignored;
    EXPECT_EQ(pub::DecodeHtml(c.bytes, &encoding, &ignored), c.text) << c.bytes;
    EXPECT_EQ(encoding, c.encoding) << c.bytes;
    EXPECT_EQ(ignored, "") << c.bytes;
  }
}

/* A label the bytes plainly contradict loses to them: UTF-8 text declared
   as a single-byte charset would otherwise become pairs of wrong letters.
   A label the bytes could be, or a multi-byte one, still holds. */
TEST(DecodeTest, BytesThatContradictTheirLabelWin) {
  struct Case {
    std::string bytes, encoding, ignored, text;
  } const kCases[] = {
      {"<meta charset=iso-8859-1><p>caf\xC3\xA9", "utf-8", "windows-1252",
       "<meta charset=iso-8859-1><p>caf\xC3\xA9"},
      {"<meta charset=koi8-r><p>\xD0\x96", "utf-8", "koi8-r", "<meta charset=koi8-r><p>\xD0\x96"},
      {"<meta charset=iso-8859-1><p>caf\xE9", "windows-1252", "",
       "<meta charset=iso-8859-1><p>caf\xC3\xA9"},
      {"<meta charset=iso-8859-1><p>plain", "windows-1252", "", "<meta charset=iso-8859-1><p>plain"},
      {"<meta charset=shift_jis><p>\xE3\x81\x82", "shift_jis", "",
       "<meta charset=shift_jis><p>\xE7\xB8\xBA\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    std::string encoding, ignored;
    EXPECT_EQ(pub::DecodeHtml(c.bytes, &encoding, &ignored), c.text) << c.bytes;
    EXPECT_EQ(encoding, c.encoding) << c.bytes;
    EXPECT_EQ(ignored, c.ignored) << c.bytes;
  }
}

}  // namespace
