// The headless walk alone, one plain program for every platform the program is
// built for, so a run can set the two side by side: the sample listing served on
// 127.0.0.1 by this process, walked by the collection worker into a table in
// memory, round after round; prints the median time per page.
//
//   headless_walk [--pages N] [--rows N] [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "collect/collector.h"
#include "fetch/fetch_page.h"
#include "tests/support/memory_window.h"
#include "tools/listing/listing_server.h"
#include "tools/listing/sample_listing.h"

int main(int argc, char** argv) {
  int pages = 200, rows = 100, rounds = 9;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--pages") pages = value;
    if (flag == "--rows") rows = value;
    if (flag == "--rounds") rounds = value;
  }
  velmora::InitializeFetch();
  const velmora::sample::SampleListing listing({.pages = pages, .rowsPerPage = rows});
  velmora::sample::ListingServer server(listing);
  if (!server.ok()) {
    std::fprintf(stderr, "headless_walk: no port to serve the listing on\n");
    return 1;
  }
  const velmora::Text base(server.BaseUrl());
  std::vector<double> perPage;
  bool exact = true;
  for (int r = 0; r < rounds; ++r) {
    velmora::MemoryWindow table;
    const auto start = std::chrono::steady_clock::now();
    velmora::CollectProxies(table, base);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    perPage.push_back(took.count() / (pages + 1));  // the first page, then pages 1 to N
    exact = exact && static_cast<std::size_t>(table.RowCount()) == listing.KeptRows().size();
  }
  std::sort(perPage.begin(), perPage.end());
  std::printf("headless walk: %d pages of %d rows, %.1f us a page (median of %d rounds), rows %s\n",
              pages, rows, perPage[perPage.size() / 2], rounds, exact ? "exact" : "WRONG");
  return exact ? 0 : 1;
}
