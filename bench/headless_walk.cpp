// The headless walk alone, one plain program for every platform the program is
// built for, so a run can set the two side by side: the sample listing, walked
// by the collection worker into a table in memory, round after round; prints
// the median time per page. The listing is served on 127.0.0.1 by this process,
// or, with --url, by a listing server that both builds can share (the same
// --pages and --rows), so the comparison is of the walk alone. Then the same
// pages fetched alone, without matching or table, so a run can tell the
// fetch's share of the walk from the rest; and the socket floor: the same
// requests written and their responses read over one kept-alive connection with
// plain blocking socket calls, the least any fetch of a page costs on the
// platform (or under an emulated socket layer).
//
//   headless_walk [--pages N] [--rows N] [--rounds N] [--url http://127.0.0.1:PORT/nn/]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collect/collector.h"
#include "fetch/fetch_page.h"
#include "tests/support/memory_window.h"
#include "tests/support/socket.h"
#include "text/text.h"
#include "tools/listing/listing_server.h"
#include "tools/listing/sample_listing.h"

namespace {

using velmora::test_support::Socket;

// One GET of `path` and its whole response (headers and a body of announced
// length) over `connection`; false when the exchange failed.
bool Exchange(Socket connection, const std::string& path, std::string& response) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (std::size_t sent = 0; sent < request.size();) {
    const long n =
        velmora::test_support::SendSome(connection, request.data() + sent, request.size() - sent);
    if (n < 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  response.clear();
  std::size_t whole = std::string::npos;
  char buffer[128 * 1024];
  while (response.size() < whole) {
    const long n = velmora::test_support::Receive(connection, buffer, sizeof buffer);
    if (n <= 0) return false;
    response.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = response.find("\r\n\r\n");
    const std::size_t length = response.find("Content-Length: ");
    if (whole == std::string::npos && end != std::string::npos && length < end) {
      whole = end + 4 + std::strtoul(response.c_str() + length + 16, nullptr, 10);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 200, rows = 100, rounds = 9;
  std::string url;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--pages") pages = value;
    if (flag == "--rows") rows = value;
    if (flag == "--rounds") rounds = value;
    if (flag == "--url") url = argv[i + 1];
  }
  velmora::InitializeFetch();
  const velmora::sample::SampleListing listing({.pages = pages, .rowsPerPage = rows});
  std::unique_ptr<velmora::sample::ListingServer> server;
  if (url.empty()) {
    server = std::make_unique<velmora::sample::ListingServer>(listing);
    if (!server->ok()) {
      std::fprintf(stderr, "headless_walk: no port to serve the listing on\n");
      return 1;
    }
    url = server->BaseUrl();
  }
  const velmora::Text base(url);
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
  std::vector<double> fetchPerPage;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    velmora::Text last = velmora::FetchPage(base);
    for (int i = 1; i <= pages; ++i) {
      last = velmora::FetchPage(velmora::JoinText(base, velmora::IntToText(i)));
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    fetchPerPage.push_back(took.count() / (pages + 1));
    exact = exact && !last.empty();
  }
  // The port of "http://127.0.0.1:PORT/nn/".
  const std::size_t colon = url.rfind(':');
  const int port = colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
  const std::size_t slash = url.find('/', colon);
  const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  std::vector<double> floorPerPage;
  std::string response;
  for (int r = 0; r < rounds; ++r) {
    const Socket connection = velmora::test_support::ConnectToLoopback(port);
    if (connection == velmora::test_support::kNoSocket) break;
    const auto start = std::chrono::steady_clock::now();
    bool whole = Exchange(connection, path, response);
    for (int i = 1; whole && i <= pages; ++i) {
      whole = Exchange(connection, path + std::to_string(i), response);
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    velmora::test_support::CloseSocket(connection);
    if (!whole) break;
    floorPerPage.push_back(took.count() / (pages + 1));
  }
  exact = exact && floorPerPage.size() == static_cast<std::size_t>(rounds);
  auto median = [](std::vector<double>& values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::printf("headless walk: %d pages of %d rows, %.1f us a page (median of %d rounds), rows %s\n",
              pages, rows, median(perPage), rounds, exact ? "exact" : "WRONG");
  std::printf("fetch alone: %.1f us a page (median of %d rounds)\n", median(fetchPerPage), rounds);
  std::printf("socket floor: %.1f us a page (median of %d rounds)\n", median(floorPerPage), rounds);
  return exact ? 0 : 1;
}
