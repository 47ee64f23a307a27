// velmora-listing: serves the sample proxy listing on 127.0.0.1, so that the
// program built for the default address has a listing to read.
//
//   velmora-listing [--port N] [--pages N] [--rows N] [--charset utf-8|gbk] [--log]
//                   [--print-kept] [--help]
//
// --help says what each option does, its default and its range. Every argument
// is read before anything is made: a number that is not whole or out of its
// range, a charset the listing cannot serve, an option without its value or one
// the tool does not know ends it with one line on stderr and status 2.
// --print-kept prints the rows a correct collection run keeps and exits. The run
// reads as many pages as the first page's pager names by the program's own rule;
// a pager without the gap (fewer than 11 pages) names none, so nothing is printed
// and the reason goes to stderr.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "collect/collector.h"
#include "collect/listing.h"
#include "text/charset.h"
#include "text/extract.h"
#include "text/text.h"
#include "tools/listing-server/stop_request.h"
#include "tools/listing/listing_server.h"

namespace {

// The name the tool was started by, for its messages.
const char* programName = "velmora-listing";

struct Range {
  int min;
  int max;
};
// Every page is made in memory before the first request is served, at about
// 0.6 KB a row: 2,000 pages of 100 rows (a listing larger than the real one)
// take some 125 MB.
constexpr Range kPortRange{0, 65535};
constexpr Range kPagesRange{1, 2000};
constexpr Range kRowsRange{0, 100};

struct Settings {
  int port = 8089;
  int pages = velmora::sample::Options{}.pages;
  int rows = velmora::sample::Options{}.rowsPerPage;
  bool gbk = false;
  bool log = false;
  bool printKept = false;
};

struct NumberOption {
  std::string_view name;
  int Settings::*field;
  Range range;
};

constexpr NumberOption kNumberOptions[] = {
    {"--port", &Settings::port, kPortRange},
    {"--pages", &Settings::pages, kPagesRange},
    {"--rows", &Settings::rows, kRowsRange},
};

// `text` as a decimal number when all of it is one and it lies in `range`.
std::optional<int> ReadNumber(std::string_view text, Range range) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < range.min ||
      value > range.max) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "%s: %s (see %s --help)\n", programName, why.c_str(), programName);
  return 2;
}

void PrintHelp(const Settings& defaults) {
  std::printf(
      "usage: %s [--port N] [--pages N] [--rows N] [--charset utf-8|gbk] [--log] "
      "[--print-kept]\n"
      "\n"
      "Serves a made-up proxy listing over HTTP on 127.0.0.1 in the shape velmora reads:\n"
      "the first page at /nn/ and page i at /nn/i, the same on every start, until it is\n"
      "stopped with Ctrl+C. Nothing listens beyond this machine.\n"
      "\n"
      "  --port N             the port to listen on, %d to %d (0: any free port);\n"
      "                       default %d, the address a default build of velmora reads\n"
      "  --pages N            the number of numbered pages, which the first page's pager\n"
      "                       names, %d to %d; default %d. velmora reads the page count\n"
      "                       only from a pager with a gap, which comes from 11 pages on\n"
      "  --rows N             proxy rows on each page, %d to %d; default %d\n"
      "  --charset utf-8|gbk  the pages' character set; default utf-8\n"
      "  --log                print the path of every request on stdout as it comes\n"
      "  --print-kept         print the rows a run of velmora keeps from this listing,\n"
      "                       one a line, tab-separated (serial, IP, port, location,\n"
      "                       type, speed, connection time, verification time), and exit\n"
      "  --help               print this help and exit\n"
      "\n"
      "Exit status: 0 after --help or --print-kept and when stopped; 1 when the port\n"
      "cannot be listened on; 2 for an unknown option, a missing value or a value out\n"
      "of its range.\n",
      programName, kPortRange.min, kPortRange.max, defaults.port, kPagesRange.min, kPagesRange.max,
      defaults.pages, kRowsRange.min, kRowsRange.max, defaults.rows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] && *argv[0]) {
    const std::size_t cut = std::string_view(argv[0]).find_last_of("/\\");
    programName = argv[0] + (cut == std::string_view::npos ? 0 : cut + 1);
  }
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      PrintHelp(Settings{});
      return 0;
    }
    if (arg == "--print-kept") {
      settings.printKept = true;
      continue;
    }
    if (arg == "--log") {
      settings.log = true;
      continue;
    }
    if (arg == "--charset") {
      if (i + 1 == argc) return Refuse("--charset needs a value: utf-8 or gbk");
      const std::string_view value = argv[++i];
      const velmora::Text charset = velmora::ToLowerCase(velmora::Text(value));
      if (charset != "utf-8" && charset != "gbk") {
        return Refuse("--charset '" + std::string(value) + "' is not utf-8 or gbk");
      }
      settings.gbk = charset == "gbk";
      continue;
    }
    const NumberOption* option = nullptr;
    for (const NumberOption& candidate : kNumberOptions) {
      if (arg == candidate.name) option = &candidate;
    }
    if (!option) return Refuse("unknown argument '" + arg + "'");
    const std::string range = "a whole number from " + std::to_string(option->range.min) + " to " +
                              std::to_string(option->range.max);
    if (i + 1 == argc) return Refuse(arg + " needs a value: " + range);
    const std::string_view value = argv[++i];
    const std::optional<int> number = ReadNumber(value, option->range);
    if (!number) return Refuse(arg + " '" + std::string(value) + "' is not " + range);
    settings.*option->field = *number;
  }

  const velmora::sample::Options options{
      .pages = settings.pages, .rowsPerPage = settings.rows, .gbk = settings.gbk};
  velmora::sample::SampleListing listing(options);
  // The pages the program walks: the count it reads from the first page as the
  // fetch hands it over, in GBK.
  const std::string& first = listing.FirstPage();
  const velmora::Text firstPage = options.gbk ? velmora::Text(first) : velmora::Utf8ToGbk(first);
  const int walked = velmora::PageCount(
      velmora::TextBetween(firstPage, velmora::PagerStartMarker(), velmora::PagerEndMarker()));
  auto sayWhyNoRowIsKept = [&] {
    if (walked > 0) return;
    std::fprintf(stderr,
                 "%s: the pager of a listing of %d pages has no gap (it has one "
                 "from 11 pages on), so velmora reads no page count, walks no page and keeps "
                 "no row\n",
                 programName, options.pages);
  };
  if (settings.printKept) {
    sayWhyNoRowIsKept();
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
  if (settings.log) {
    logRequest = [](const std::string& path) -> std::optional<std::pair<int, std::string>> {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      return std::nullopt;
    };
  }
  // Taken before the server's thread starts, which inherits what it sets up;
  // until then a Ctrl+C ends the tool at once, while the pages are being made.
  velmora::sample::StopRequest stop;
  velmora::sample::ListingServer server(listing, settings.port, logRequest);
  if (!server.ok()) {
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", programName, settings.port);
    return 1;
  }
  sayWhyNoRowIsKept();
  std::fprintf(stderr, "%s: %d pages of %d rows at %s\n", programName, options.pages,
               options.rowsPerPage, server.BaseUrl().c_str());
  stop.Wait();
  return 0;
}
