// velmora-listing: serves the sample proxy listing on 127.0.0.1, so that the
// program built for the default address has a listing to read.
//
//   velmora-listing [--port N] [--pages N] [--rows N] [--charset utf-8|gbk] [--log]
//                   [--print-kept]
//
// --log prints the path of every request on standard output as it comes.
// --print-kept prints the rows a correct collection run keeps, one per line with
// tab-separated columns (serial, IP, port, location, type, speed, connection time,
// verification time), and exits. The run reads as many pages as the first page's
// pager names by the program's own rule; a pager without the gap (fewer than 11
// pages) names none, so nothing is printed and the reason goes to stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "collect/collector.h"
#include "collect/listing.h"
#include "text/charset.h"
#include "text/extract.h"
#include "tools/listing-server/stop_request.h"
#include "tools/listing/listing_server.h"

namespace {

// The name the tool was started by, for its messages.
const char* programName = "velmora-listing";

int Usage() {
  std::fprintf(stderr,
               "usage: %s [--port N] [--pages N] [--rows N] [--charset utf-8|gbk] [--log] "
               "[--print-kept]\n",
               programName);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] && *argv[0]) {
    const std::size_t cut = std::string_view(argv[0]).find_last_of("/\\");
    programName = argv[0] + (cut == std::string_view::npos ? 0 : cut + 1);
  }
  velmora::sample::StopRequest stop;
  velmora::sample::Options options;
  int port = 8089;
  bool printKept = false;
  bool log = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--print-kept") {
      printKept = true;
    } else if (arg == "--log") {
      log = true;
    } else if (value && arg == "--port") {
      port = std::atoi(value), ++i;
    } else if (value && arg == "--pages") {
      options.pages = std::atoi(value), ++i;
    } else if (value && arg == "--rows") {
      options.rowsPerPage = std::atoi(value), ++i;
    } else if (value && arg == "--charset") {
      options.gbk = std::string_view(value) == "gbk", ++i;
    } else {
      return Usage();
    }
  }
  velmora::sample::SampleListing listing(options);
  // The pages the program walks: the count it reads from the first page as the
  // fetch hands it over, in GBK.
  const std::string& first = listing.FirstPage();
  const velmora::Text firstPage = options.gbk ? velmora::Text(first) : velmora::Utf8ToGbk(first);
  const int walked = velmora::PageCount(
      velmora::TextBetween(firstPage, velmora::PagerStartMarker(), velmora::PagerEndMarker()));
  if (walked == 0) {
    std::fprintf(stderr,
                 "%s: the pager of a listing of %d pages has no gap (it has one "
                 "from 11 pages on), so velmora reads no page count, walks no page and keeps "
                 "no row\n",
                 programName, options.pages);
  }
  if (printKept) {
    int serial = 0;
    for (const auto& row : listing.KeptRows()) {
      if (row.page > walked) break;
      std::printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", ++serial, row.ip.c_str(), row.port.c_str(),
                  row.location.c_str(), row.type.c_str(), row.speed.c_str(),
                  row.connectTime.c_str(), row.verified.c_str());
    }
    return 0;
  }
  // Logging stands in no reply of its own: the listing answers every request.
  velmora::sample::ListingServer::Override logRequest;
  if (log) {
    logRequest = [](const std::string& path) -> std::optional<std::pair<int, std::string>> {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      return std::nullopt;
    };
  }
  velmora::sample::ListingServer server(listing, port, logRequest);
  if (!server.ok()) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", programName, port);
    return 1;
  }
  std::fprintf(stderr, "%s: %d pages of %d rows at %s\n", programName, options.pages,
               options.rowsPerPage, server.BaseUrl().c_str());
  stop.Wait();
  return 0;
}
