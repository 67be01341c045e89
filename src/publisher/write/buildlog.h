/*
** The build log: what a build tells the user besides success or failure,
** one note per line; the error log writes it out when the project asks.
*/
#ifndef QV_PUBLISHER_BUILDLOG_H
#define QV_PUBLISHER_BUILDLOG_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace pub {

/* The most bytes of a value that a log line quotes. */
inline constexpr size_t kLogQuoteBytes = 160;

/*
** value as every log line quotes it: in double quotes, control characters
** (C0 and DEL) as '?', at most kLogQuoteBytes of it, cut at a character
** boundary and followed by "..." and the value's size when it is longer. A
** source's href, src, fragment or language tag may be any size (a data:
** URI of many megabytes): the log copies only this short prefix of it.
*/
inline std::string LogQuote(const std::string& value) {
  size_t cut = value.size() > kLogQuoteBytes ? kLogQuoteBytes : value.size();
  /* back to the start of a UTF-8 character */
  while (cut < value.size() && cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
    cut--;
  std::string out = "\"";
  for (size_t i = 0; i < cut; i++) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    out += c < 0x20 || c == 0x7f ? '?' : char(c);
  }
  out += '"';
  if (cut < value.size()) out += "... (" + std::to_string(value.size()) + " bytes)";
  return out;
}

/* Warnings about left-out resources, removed scripts, broken links, in the
   order they were noted; each value in a line is quoted by LogQuote. */
struct BuildLog {
  std::vector<std::string> lines;
  void note(std::string line) { lines.push_back(std::move(line)); }
};

}  // namespace pub

#endif /* QV_PUBLISHER_BUILDLOG_H */
