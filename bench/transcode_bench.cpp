// UTF-8 to GBK of one listing page as the page fetch converts it (100 rows, the
// walk's pages, about 51 KB in UTF-8; also 120 rows, about 61 KB), beside the
// converter over the whole buffer in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fetch/transcode.h"
#include "text/charset.h"
#include "text/text.h"
#include "tools/listing/sample_listing.h"

namespace velmora {
namespace {

std::string Utf8Page(int rows) {
  sample::SampleListing listing({.pages = 1, .rowsPerPage = rows, .gbk = false});
  return listing.Page(1);
}

void Report(benchmark::State& state, const std::string& page) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

// TranscodeBytes with its defaults, as the response half calls it.
void BM_Utf8ToGbkPage(benchmark::State& state) {
  const std::string utf8 = Utf8Page(static_cast<int>(state.range(0)));
  const Bytes page{std::string_view(utf8)};
  for (auto _ : state) {
    Bytes gbk = TranscodeBytes(page);
    benchmark::DoNotOptimize(gbk.data());
  }
  Report(state, utf8);
}
BENCHMARK(BM_Utf8ToGbkPage)->Arg(100)->Arg(120)->Unit(benchmark::kMicrosecond);

// Every byte through the converter: the reference the page conversion equals.
void BM_Utf8ToGbkWholeBuffer(benchmark::State& state) {
  const std::string page = Utf8Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto gbk = ConvertCharsetWhole(page, "UTF-8", "GBK");
    benchmark::DoNotOptimize(gbk->data());
  }
  Report(state, page);
}
BENCHMARK(BM_Utf8ToGbkWholeBuffer)->Arg(100)->Arg(120)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora
