/*
** The engine's small text helpers (text.h).
*/
#include "publisher/support/text.h"

namespace pub {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) b++;
  while (e > b && IsSpace(s[e - 1])) e--;
  // For an all-blank s both b and e equal s.size(), where substr still gives "" instead of
  // throwing.
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUtf8(const std::string& s) {
  static const unsigned long kMin[5] = {0, 0, 0x80, 0x800, 0x10000}; /* below: overlong */
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // 0 stands for a byte that cannot lead: a continuation byte, or 0xf8 and above.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    // The mask keeps the lead byte's payload: 0xe2 with len 3 is masked by 0x0f, leaving 2.
    unsigned long cp = len == 1 ? c : (c & (0x7f >> len));
    for (int k = 1; k < len; k++) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // C0 AF decodes to 0x2f, below kMin[2], so it is refused here.
    if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

char32_t NextCodePoint(const std::string& s, size_t* i) {
  auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte((*i)++);
  if (c < 0x80) return c;
  int len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
  if (!len) return 0xfffd;
  /* the second byte's range excludes overlong forms, surrogates and what
     lies above U+10FFFF */
  unsigned char lo = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
  char32_t cp = c & (0x7f >> len);
  // The narrowed range holds for the second byte only; later ones take any continuation byte.
  for (int k = 1; k < len; k++, lo = 0x80, hi = 0xbf) {
    // The byte that does not fit stays unread, so the next call starts at it: E2 82 'x' gives
    // U+FFFD, then 'x'.
    if (*i >= s.size() || byte(*i) < lo || byte(*i) > hi) return 0xfffd;
    cp = (cp << 6) | (byte((*i)++) & 0x3f);
  }
  return cp;
}

}  // namespace pub
