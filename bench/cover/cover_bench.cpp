/*
** The drawn cover at the sizes books get (the three device profiles and
** the full 1600 x 2400): its drawing, and its drawing followed by what the
** book does with it (the colour count that decides a flat image, the JPEG
** or PNG writing). Times are processor time a cover; the budget is 30 ms
** for the drawing.
*/
#include <benchmark/benchmark.h>

#include <vector>

#include "publisher/images/cover.h"
#include "publisher/images/imageencode.h"
#include "publisher/images/raster.h"

namespace {

const pub::CoverText kText{"A Field Guide to the Rivers and Valleys of the North", "Ann Author",
                           "Example Press"};

const struct {
  int w, h;
  bool grey;
} kSizes[] = {{1072, 1448, false}, {758, 1024, true}, {600, 800, true}, {1600, 2400, false}};

void BM_Draw(benchmark::State& state) {
  const auto& s = kSizes[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(pub::DrawCover(kText, s.w, s.h, s.grey));
  state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h) + (s.grey ? " grey" : ""));
}

void BM_DrawAndWrite(benchmark::State& state) {
  const auto& s = kSizes[state.range(0)];
  for (auto _ : state) {
    pub::Raster r = pub::DrawCover(kText, s.w, s.h, s.grey);
    std::vector<uint32_t> colours;
    bool flat = pub::FewColours(r, &colours);
    pub::WrittenImage out;
    pub::EncodeRaster(&r, "image/png", true, flat, &out);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetLabel(std::to_string(s.w) + "x" + std::to_string(s.h) + (s.grey ? " grey" : ""));
}

BENCHMARK(BM_Draw)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAndWrite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
