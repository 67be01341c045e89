/*
** The build log's quoting of values: short values whole, long ones as a
** short prefix cut at a character boundary with their size, and never a
** control character that could break a line.
*/
#include "publisher/write/buildlog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BuildLogTest, LogQuoteKeepsLinesShortAndWhole) {
  const std::string limit(pub::kLogQuoteBytes, 'a');
  /* a three-byte character that straddles the limit */
  const std::string straddle = std::string(pub::kLogQuoteBytes - 1, 'b') + "\xE2\x82\xAC" + "tail";
  struct {
    std::string value, quoted;
  } const kCases[] = {
      {"", "\"\""},
      {"page.html#top", "\"page.html#top\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"line\nbreak\r\ttab\x1b[2J\x7f", "\"line?break??tab?[2J?\""},
      {limit, "\"" + limit + "\""},
      {limit + "z", "\"" + limit + "\"... (" + std::to_string(limit.size() + 1) + " bytes)"},
      {straddle, "\"" + std::string(pub::kLogQuoteBytes - 1, 'b') + "\"... (" +
                     std::to_string(straddle.size()) + " bytes)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::LogQuote(c.value), c.quoted) << c.value;
  /* a 40 MB data: URI costs the log a short line */
  std::string uri = "data:image/png;base64," + std::string(40 << 20, 'A');
  std::string quoted = pub::LogQuote(uri);
  EXPECT_LT(quoted.size(), pub::kLogQuoteBytes + 40);
  EXPECT_EQ(quoted.rfind("\"data:image/png;base64,AAAA", 0), 0u);
  EXPECT_NE(quoted.find("... (41943062 bytes)"), std::string::npos) << quoted;
}

}  // namespace
