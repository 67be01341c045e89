/*
** Decoding an HTML source (decode.h): byte order marks, <meta> charsets as
** browsers read them, and iconv for the conversion itself.
*/
#include "publisher/intake/decode.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>

#include "publisher/support/text.h"

namespace pub {
namespace {

/* Converts with iconv; a byte sequence the charset does not define becomes
   U+FFFD. False when iconv does not know the charset. */
bool Iconv(const char* from, const std::string& in, size_t unit, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char buf[4096];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out->append(buf, op - buf);
    if (r == size_t(-1) && errno != E2BIG) {
      out->append("\xEF\xBF\xBD");
      size_t skip = il < unit ? il : unit;
      ip += skip;
      il -= skip;
    }
  }
  iconv_close(cd);
  return true;
}

/* The charset a <meta> in the first 1024 bytes declares, lower case. */
std::string MetaCharset(const std::string& bytes) {
  std::string head = Lower(bytes.substr(0, 1024));
  for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    size_t end = head.find('>', at);
    std::string tag = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t c = tag.find("charset");
    if (c == std::string::npos) continue;
    c += 7;
    while (c < tag.size() && IsSpace(tag[c])) c++;
    if (c >= tag.size() || tag[c] != '=') continue;
    c++;
    while (c < tag.size() && (IsSpace(tag[c]) || tag[c] == '"' || tag[c] == '\'')) c++;
    size_t e = c;
    while (e < tag.size() && (IsAlnum(tag[e]) || strchr("-_.:", tag[e]))) e++;
    if (e > c) return tag.substr(c, e - c);
  }
  return "";
}

/* Maps a declared label to the charset used, as browsers do: the Latin-1
   family means Windows-1252, a UTF-16 label in an 8-bit file means UTF-8. */
std::string CanonicalCharset(const std::string& label) {
  static const char* const kUtf8[] = {
      "utf-8", "utf8", "unicode-1-1-utf-8", "utf-16", "utf-16le", "utf-16be", "unicode"};
  static const char* const kLatin1[] = {"iso-8859-1", "iso8859-1",    "iso_8859-1", "latin1",
                                        "l1",         "us-ascii",     "ascii",      "cp1252",
                                        "x-cp1252",   "windows-1252", "cp819",      "ibm819"};
  for (const char* l : kUtf8)
    if (label == l) return "utf-8";
  for (const char* l : kLatin1)
    if (label == l) return "windows-1252";
  return label;
}

/* Whether a charset (canonical, lower case) gives one character per byte:
   every one iconv knows but the Unicode forms and the multi-byte East Asian
   ones. */
bool IsSingleByte(const std::string& charset) {
  static const char* const kMultiByte[] = {"utf-", "ucs-", "shift", "sjis", "euc-", "gb", "big5",
                                           "iso-2022", "cp932", "cp936", "cp949", "cp950",
                                           "windows-31j", "ks_c", "hz-"};
  for (const char* prefix : kMultiByte)
    if (charset.compare(0, strlen(prefix), prefix) == 0) return false;
  return true;
}

bool HasMultiByte(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

std::string DecodeHtml(const std::string& bytes, std::string* encoding, std::string* ignored) {
  std::string out;
  if (ignored) ignored->clear();
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    *encoding = "utf-8";
    return bytes.substr(3);
  }
  if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
    *encoding = bytes[0] == '\xFF' ? "utf-16le" : "utf-16be";
    Iconv(bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE", bytes.substr(2), 2, &out);
    return out;
  }
  std::string declared = CanonicalCharset(MetaCharset(bytes));
  if (declared == "utf-8") {
    *encoding = declared;
    return bytes; /* gumbo turns invalid sequences into U+FFFD */
  }
  if (!declared.empty() && IsSingleByte(declared) && HasMultiByte(bytes) && IsUtf8(bytes)) {
    if (ignored) *ignored = declared;
    *encoding = "utf-8";
    return bytes;
  }
  if (!declared.empty() && Iconv(declared.c_str(), bytes, 1, &out)) {
    *encoding = declared;
    return out;
  }
  if (IsUtf8(bytes)) {
    *encoding = "utf-8";
    return bytes;
  }
  *encoding = "windows-1252";
  Iconv("WINDOWS-1252", bytes, 1, &out);
  return out;
}

}  // namespace pub
