/*
** The CSS filter (tokenizer, parser, selector and declaration checks) over
** sheets of 0.5 to 8 MB of three shapes: one rule with a list of millions
** of selectors, many rules of many declarations, and nested functions in
** selectors. Complexity() fits the time against the sheet's size; it
** should come out O(N).
*/
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "publisher/css/cssfilter.h"
#include "publisher/css/csstokens.h"

namespace {

std::string Sheet(int shape, size_t bytes) {
  static const char* const kPieces[] = {
      "a,",
      "p.note > a[href$='.pdf']:hover { color: red; margin: 0 1em; -webkit-hyphens: auto }\n",
      ".x:not(:nth-child(2n+1)) :where(span) ~ li,",
  };
  std::string piece = kPieces[shape], css;
  css.reserve(bytes + 64);
  while (css.size() < bytes) css += piece;
  return css + "b { color: red }\n";
}

void BM_Filter(benchmark::State& state, int shape) {
  std::string css = Sheet(shape, size_t(state.range(0)));
  for (auto _ : state) {
    pub::css::TokenList t = pub::css::Tokenize(css);
    std::vector<std::string> images;
    pub::CssFilter f{pub::kListImages, nullptr, nullptr, 0, "/nonexistent", false, &t};
    f.images = &images;
    std::string out;
    pub::KeepRules(&f, t.all(), true, 0, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
  state.SetComplexityN(state.range(0));
}

#define QV_CSS_BENCH(name, shape)           \
  BENCHMARK_CAPTURE(BM_Filter, name, shape) \
      ->RangeMultiplier(2)                  \
      ->Range(1 << 19, 1 << 23)             \
      ->Unit(benchmark::kMillisecond)       \
      ->Complexity(benchmark::oN)

QV_CSS_BENCH(selector_list, 0);
QV_CSS_BENCH(declarations, 1);
QV_CSS_BENCH(nested_selectors, 2);

}  // namespace

BENCHMARK_MAIN();
