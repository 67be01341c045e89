/*
** The engine's small text helpers: ASCII character classes, blanks, case,
** hexadecimal digits and UTF-8 well-formedness. None depends on the locale.
*/
#ifndef QV_PUBLISHER_TEXT_H
#define QV_PUBLISHER_TEXT_H

#include <string>

namespace pub {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAlnum(char c) { return IsDigit(c) || IsAlpha(c); }

/* HTML's white space: space, tab, line feed, carriage return, form feed. */
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

/* s without the white space (IsSpace) at either end. */
std::string Trim(const std::string& s);

/* s with its ASCII letters in lower case; other bytes as they are. */
std::string Lower(std::string s);

/* The value of a hexadecimal digit (either case), -1 for any other byte. */
int HexValue(char c);

/* True when s is well-formed UTF-8: no overlong forms, no surrogates, nothing
   above U+10FFFF, no sequence cut short. */
bool IsUtf8(const std::string& s);

/* The code point of the UTF-8 sequence at s[*i] (*i < s.size()), moving *i
   past it. An ill-formed sequence gives U+FFFD and moves past its maximal
   subpart, one replacement for each, as a reading system decodes it. */
char32_t NextCodePoint(const std::string& s, size_t* i);

}  // namespace pub

#endif /* QV_PUBLISHER_TEXT_H */
