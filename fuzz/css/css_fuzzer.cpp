/*
** Fuzz target: the CSS filter over any bytes taken as a stylesheet. What
** it writes must be valid UTF-8 and pass the filter again with nothing
** left out (a construct the filter blocks never survives in another
** form), and the second pass must keep as much as the first.
*/
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "publisher/css/cssfilter.h"
#include "publisher/css/csstokens.h"

namespace {

/* One pass over css as a sheet; *kept counts what it kept. */
std::string Filter(const std::string& css, pub::CssDrops* drops, int* kept) {
  pub::css::TokenList t = pub::css::Tokenize(css);
  std::vector<std::string> images;
  pub::CssFilter f{pub::kListImages, nullptr, nullptr, 0, "/nonexistent-fuzz-folder", false, &t};
  f.images = &images;
  std::string out;
  pub::KeepRules(&f, t.all(), true, 0, &out);
  *drops = f.drops;
  *kept = f.kept;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string css(reinterpret_cast<const char*>(data), size);
  pub::CssDrops drops, again_drops;
  int kept = 0, again_kept = 0;
  std::string out = Filter(css, &drops, &kept);
  if (pub::css::Tokenize(out).text != out) abort(); /* not valid UTF-8, or controls */
  Filter(out, &again_drops, &again_kept);
  if (again_drops.any() || again_kept != kept) abort();
  return 0;
}
