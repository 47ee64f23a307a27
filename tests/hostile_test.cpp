// Servers that misbehave on purpose, each on its own port of 127.0.0.1 (the
// scripted server): every fetch from them ends with an empty or partial page,
// the worker finishes its walk, and the server's threads are gone when the test
// ends.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>  // the memory limit of the out-of-memory test
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collect/collector.h"
#include "collect/listing.h"
#include "fetch/fetch_page.h"
#include "fetch/fetch_settings.h"
#include "regex/regex_object.h"
#include "tests/support/memory_limit.h"
#include "tests/support/memory_window.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_servers.h"
#include "text/charset.h"
#include "tools/listing/listing_server.h"

namespace velmora {
namespace {

using test_support::Drip;
using test_support::ScriptedServer;
using Reply = ScriptedServer::Reply;

// Restores the fetch settings a test changed.
class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = fetch_internal::Settings(); }
  void TearDown() override { fetch_internal::Settings() = saved_; }

 private:
  fetch_internal::FetchSettings saved_;
};

const std::string kOkHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";

TEST_F(HostileServer, BodyThatNeverEndsStopsAtTheCap) {
  // The real 64 MiB cap: the server writes until the client hangs up.
  ScriptedServer server([](const std::string&) {
    return Reply{.bytes = kOkHead, .pieces = {{{}, std::string(64 * 1024, 'x')}}, .repeat = true};
  });
  Text headers;
  Text page = FetchPage(Text(server.url()), {.headersOut = &headers});
  // The transfer ends at the cap and the page is what was read up to it.
  EXPECT_EQ(static_cast<std::size_t>(page.size()), fetch_internal::kMaxBodyBytes);
  EXPECT_EQ(page.view().find_first_not_of('x'), std::string_view::npos);
  // Socket buffers hold some of what was sent.
  EXPECT_GE(server.bytesSent(), fetch_internal::kMaxBodyBytes - (std::size_t{4} << 20));
  EXPECT_NE(FindText(headers, "200 OK"), -1);
}

TEST_F(HostileServer, AnnouncedHugeBodyIsReadUpToTheCap) {
  // A length of 1 TiB, then a body that never ends: the page is what came up to
  // the cap, and the header block stands, as with any body the cap cuts.
  fetch_internal::Settings().maxBodyBytes = 5000;
  ScriptedServer server([](const std::string&) {
    return Reply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n",
                 .pieces = {{{}, std::string(1024, 'x')}},
                 .repeat = true};
  });
  Text headers;
  EXPECT_EQ(FetchPage(Text(server.url()), {.headersOut = &headers}), Text(std::string(5000, 'x')));
  EXPECT_EQ(headers, Text("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n"));
}

TEST_F(HostileServer, OneByteASecondEndsAtTheStallTimeOut) {
  fetch_internal::Settings().stallTimeout = std::chrono::milliseconds(300);
  ScriptedServer server([](const std::string&) {
    return Reply{.pieces = Drip(kOkHead + "<html>slow</html>", std::chrono::seconds(1))};
  });
  EXPECT_EQ(FetchPage(Text(server.url())), Text());
}

TEST_F(HostileServer, SlowBodyThatNeverStallsIsReadWhole) {
  // 40 bytes at 20 bytes a second: far below any rate a guard would ask for, but
  // a byte comes every 50 ms, well within the stall time-out.
  fetch_internal::Settings().stallTimeout = std::chrono::milliseconds(300);
  const std::string body = "<html>" + std::string(27, 's') + "</html>";
  ScriptedServer server([&](const std::string&) {
    return Reply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n",
                 .pieces = Drip(body, std::chrono::milliseconds(50))};
  });
  ASSERT_EQ(body.size(), 40u);
  EXPECT_EQ(FetchPage(Text(server.url())), Text(body));
}

TEST_F(HostileServer, HeaderBlockOfOneMebibyte) {
  struct Case {
    const char* what;
    std::string head;
  };
  std::string manyLines = "HTTP/1.1 200 OK\r\n";
  while (manyLines.size() < (std::size_t{1} << 20))
    manyLines += "X-Pad: " + std::string(100, 'p') + "\r\n";
  const Case cases[] = {
      {"many lines", manyLines + "Set-Cookie: a=1; path=/\r\nContent-Length: 5\r\n\r\nhello"},
      {"one line", "HTTP/1.1 200 OK\r\nSet-Cookie: b=2; path=/\r\nX-Big: " +
                       std::string(std::size_t{1} << 20, 'b') +
                       "\r\nContent-Length: 5\r\n\r\nhello"},
      {"cut off inside the block", "HTTP/1.1 200 OK\r\nSet-Cookie: c=3; path=/\r\nContent-Le"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server([&](const std::string&) { return Reply{c.head, true}; });
    Text cookies, headers = "old";
    // curl refuses a block over 300 KB and a line over 100 KB. A block that is
    // not read whole is refused whole: no page, no cookie, no header block.
    EXPECT_EQ(FetchPage(Text(server.url()), {.cookiesOut = &cookies, .headersOut = &headers}),
              Text());
    EXPECT_EQ(cookies, Text());
    EXPECT_EQ(headers, Text());
  }
}

TEST_F(HostileServer, RedirectLoopEndsAfterThirtyHops) {
  ScriptedServer server([](const std::string&) {
    return Reply{"HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 4\r\n\r\nloop"};
  });
  EXPECT_EQ(FetchPage(Text(server.url("/loop"))), Text());
  EXPECT_EQ(server.requests().size(), 31u);  // the first request and thirty redirects
}

TEST_F(HostileServer, RedirectToAFileAddressIsNotFollowed) {
  test_support::TempDir dir;
  const std::string secret = dir.file("secret");
  std::FILE* file = std::fopen(secret.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("secret", file);
  std::fclose(file);
  ScriptedServer server([&](const std::string&) {
    return Reply{
        "HTTP/1.1 302 Found\r\nLocation: file://" + secret + "\r\nContent-Length: 5\r\n\r\nmoved",
        true};
  });
  Text location;
  Text page = FetchPage(Text(server.url()), {.locationOut = &location});
  EXPECT_EQ(FindText(page, "secret"), -1);
  EXPECT_EQ(page, Text());
  EXPECT_EQ(location, Text("file://" + secret));
}

TEST_F(HostileServer, ResponseCutOffMidBodyKeepsWhatArrived) {
  struct Case {
    const char* what;
    std::string reply;
    std::string page;
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"closed before the length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789",
       "0123456789"},
      {"chunks cut between two", chunked + "11\r\npartial only this\r\n", "partial only this"},
      {"chunks cut inside one", chunked + "11\r\npartial only this\r\n20\r\nand",
       "partial only thisand"},
      {"closed with no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end",
       "to the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server([&](const std::string&) { return Reply{c.reply, true}; });
    EXPECT_EQ(FetchPage(Text(server.url())), Text(c.page));
  }
}

TEST_F(HostileServer, TrailersAreNotHeaders) {
  // A chunked UTF-8 body whose trailer sets a cookie, names a location and says
  // "utf-8": none of it counts, so the body stays as it came (no "utf-8" in it
  // nor in the headers) and only the header block's cookie is reported.
  const std::string gaoUtf8 = "\xE9\xAB\x98";
  ScriptedServer server([&](const std::string&) {
    return Reply{
        "HTTP/1.1 200 OK\r\nSet-Cookie: hd=1; path=/\r\nTransfer-Encoding: chunked\r\n"
        "\r\n3\r\n" +
        gaoUtf8 +
        "\r\n0\r\nSet-Cookie: tr=1; path=/\r\nLocation: /from-trailer\r\n"
        "X-Hint: utf-8\r\n\r\n"};
  });
  Text cookies, location, headers;
  Text page = FetchPage(Text(server.url()),
                        {.cookiesOut = &cookies, .locationOut = &location, .headersOut = &headers});
  EXPECT_EQ(page, Text(gaoUtf8));
  EXPECT_EQ(cookies, Text("hd=1"));
  EXPECT_EQ(location, headers);
  EXPECT_EQ(headers.view().substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_TRUE(headers.view().ends_with("Transfer-Encoding: chunked\r\n")) << headers.str();
}

TEST_F(HostileServer, InvalidUtf8AndZeroBytes) {
  const std::string gaoUtf8 = "\xE9\xAB\x98", gaoGbk = "\xB8\xDF";
  struct Case {
    const char* what;
    std::string head;
    std::string body;
    std::string page;
  };
  const std::string utf8Head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
  const Case cases[] = {
      {"invalid UTF-8 in a UTF-8 page", utf8Head, "a\xFF\xFE" + gaoUtf8 + "\xC0\xAF" + "b\xE9\xAB",
       "a??" + gaoGbk + "??b?"},
      {"a zero byte in the body", "HTTP/1.1 200 OK\r\n", std::string("ab\0cd", 5), "ab"},
      {"a zero byte in a UTF-8 body", utf8Head, gaoUtf8 + std::string("\0", 1) + gaoUtf8, gaoGbk},
      // The client refuses a header line holding a zero byte: the fetch fails.
      {"a zero byte in a header line",
       "HTTP/1.1 200 OK\r\nX-Zero: a" + std::string("\0", 1) + "b\r\nSet-Cookie: z=1; path=/\r\n",
       "page", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply =
        c.head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    ScriptedServer server([&](const std::string&) { return Reply{reply, true}; });
    Text headers, cookies;
    EXPECT_EQ(FetchPage(Text(server.url()), {.cookiesOut = &cookies, .headersOut = &headers}),
              Text(c.page));
    EXPECT_EQ(headers.view().find('\0'), std::string_view::npos);
  }
}

// ---------------------------------------------------------------------------
// The worker against listings that are large or built to hurt the row pattern.

std::string Ip(int i) {
  return "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
         std::to_string(i & 255);
}

// One kept row in the listing's shape (UTF-8), as short as the pattern allows.
std::string RowHtml(int i) {
  return "<tr><td>" + Ip(i) + "</td>\n<td>" + std::to_string(1000 + i % 9000) +
         "</td>\n<td>\nL\n</td>\n<td>高匿</td>\n<td>HTTP</td>\n<td>\n<div title=\"1.5\" "
         "class=\"bar\">\n<div class=\"bar_inner f\" style=\"width:5%\">\n</div>\n</div>\n</td>\n"
         "<td>\n<div title=\"0.5\" class=\"bar\">\n<div class=\"bar_inner f\" "
         "style=\"width:5%\">\n</div>\n</div>\n</td>\n<td>t</td></tr>\n";
}

Row KeptRow(int serial, int i) {
  return {std::to_string(serial),
          Ip(i),
          std::to_string(1000 + i % 9000),
          "L",
          "HTTP",
          "1.5",
          "0.5",
          "t"};
}

const std::string kUtf8PageStart = "<html><head><meta charset=utf-8></head><body><table>\n";

// A listing whose pager names `pages` pages, page 1 given by `firstPage`, every
// other numbered page a 404.
class OnePageListing {
 public:
  OnePageListing(std::string page1, int pages = 12)
      : listing_({.pages = 12, .rowsPerPage = 1}),
        page1_(std::move(page1)),
        server_(listing_, 0, [this, pages](const std::string& path) {
          std::optional<std::pair<int, std::string>> reply;
          if (path == "/nn/") {
            std::string first = listing_.FirstPage();
            first.replace(first.find(sample::PagerHtml(12)), sample::PagerHtml(12).size(),
                          sample::PagerHtml(pages));
            reply = {{200, first}};
          } else if (path == "/nn/1") {
            reply = {{200, page1_}};
          } else {
            reply = {{404, ""}};
          }
          return reply;
        }) {}
  Text BaseUrl() const { return Text(server_.BaseUrl()); }
  std::vector<std::string> Paths() const { return server_.Paths(); }

 private:
  sample::SampleListing listing_;
  std::string page1_;
  sample::ListingServer server_;
};

TEST(HostileListing, PageOfTwoHundredThousandRowsIsCollectedInFull) {
  constexpr int kRows = 200'000;
  std::string page = kUtf8PageStart;
  for (int i = 0; i < kRows; ++i) page += RowHtml(i);
  page += "</table></body></html>\n";
  ASSERT_LT(page.size(), fetch_internal::kMaxBodyBytes);
  OnePageListing listing(std::move(page));

  MemoryWindow window;
  CollectProxies(window, listing.BaseUrl());
  EXPECT_EQ(window.captions(), kBothCaptions);
  std::vector<Row> rows = window.rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (int i = 0; i < kRows; i += 9973)
    EXPECT_EQ(rows[static_cast<std::size_t>(i)], KeptRow(i + 1, i));
  EXPECT_EQ(rows.back(), KeptRow(kRows, kRows - 1));
}

// A row cut off inside its speed bar, followed by a line full of the bar's
// attribute text and no "%\">": each of the thousands of ways to end the first
// lazy group sends the second over the whole line.
std::string BacktrackTrap() {
  std::string trap =
      "<tr><td>10.9.9.9</td>\n<td>99</td>\n<td>\nL\n</td>\n<td>高匿</td>\n<td>HTTP</td>\n<td>\n"
      "<div title=\"1\" class=\"bar\">\n<div class=\"bar_inner ";
  for (int i = 0; i < 20'000; ++i) trap += "\" style=\"width:x";
  return trap + "\n";
}

TEST(HostileListing, BacktrackingPageIsBoundedByTheMatchLimits) {
  const std::string page = kUtf8PageStart + RowHtml(1) + RowHtml(2) + BacktrackTrap() + RowHtml(3);
  RegexObject regex;
  EXPECT_TRUE(regex.Create(RowPattern(), Utf8ToGbk(page)));
  // The search that runs into the limit ends the list; what came before stays.
  EXPECT_EQ(regex.MatchCount(), 2);

  OnePageListing listing(page);
  MemoryWindow window;
  CollectProxies(window, listing.BaseUrl());
  EXPECT_EQ(window.captions(), kBothCaptions);
  EXPECT_EQ(window.rows(), (std::vector<Row>{KeptRow(1, 1), KeptRow(2, 2)}));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
using test_support::MappedBytes;

// In a child process: a walk of `url` with 128 MiB of address space beyond what
// the process has; exits 0 when the walk ended with the rows of pages 1 and 3.
[[noreturn]] void WalkUnderMemoryLimit(const Text& url) {
  // A first walk loads what every walk uses (the handle, the converters).
  MemoryWindow warmUp;
  CollectProxies(warmUp, url);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = MappedBytes() + (std::size_t{128} << 20);
  if (MappedBytes() == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  MemoryWindow window;
  CollectProxies(window, url);
  const bool walked = window.captions() == kBothCaptions &&
                      window.rows() == std::vector<Row>{KeptRow(1, 1), KeptRow(2, 3)};
  std::_Exit(walked ? 0 : 1);
}
#endif

TEST(HostileListing, PageBeyondTheMemoryLimitFailsAndTheWalkGoesOn) {
#if defined(_WIN32)
  GTEST_SKIP() << "the child's address space is limited with setrlimit, which Windows lacks "
                  "(a job object would do it there); the failing page is handled by the "
                  "same code on both platforms";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot run under an address-space limit";
#else
  // Pages 1 and 3 hold one row each, 4 to 12 none; page 2 is 60 MiB, under the body cap, but
  // its fetch and match cannot get their memory in a process allowed only
  // 128 MiB more than it had. The walk runs in a child process (the limit is
  // the child's alone); the server stays in this one.
  std::string huge = kUtf8PageStart + RowHtml(7);
  const std::string filler = "<p>" + std::string(1000, 'f') + "</p>\n";
  while (huge.size() < (std::size_t{60} << 20)) huge += filler;
  sample::SampleListing listing({.pages = 12, .rowsPerPage = 1});
  sample::ListingServer server(listing, 0, [&](const std::string& path) {
    std::optional<std::pair<int, std::string>> reply = {{404, ""}};
    if (path == "/nn/") {
      reply.reset();  // the sample's first page: its pager names 12 pages
    } else if (path == "/nn/1") {
      reply = {{200, kUtf8PageStart + RowHtml(1)}};
    } else if (path == "/nn/2") {
      reply = {{200, huge}};
    } else if (path == "/nn/3") {
      reply = {{200, kUtf8PageStart + RowHtml(3)}};
    }
    return reply;
  });
  ASSERT_TRUE(server.ok());
  const Text url(server.BaseUrl());

  testing::FLAGS_gtest_death_test_style = "fast";
  EXPECT_EXIT(WalkUnderMemoryLimit(url), testing::ExitedWithCode(0), "");
  // Page 2 was asked for (and failed in the child).
  std::vector<std::string> paths = server.Paths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/nn/2"), paths.end());
#endif
}

// ---------------------------------------------------------------------------
// Load: five workers at once on the sample listing. Rows written across another
// worker's emptying may mix cells of different rows, so each cell is checked on
// its own against its column's values among the kept rows.

TEST(Load, FiveWorkersAtOnceAllFinish) {
  constexpr int kWorkers = 5;
  sample::SampleListing listing({.pages = 12, .rowsPerPage = 40});
  sample::ListingServer server(listing);
  ASSERT_TRUE(server.ok());
  MemoryWindow window;
  const Text url(server.BaseUrl());
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back([&] { CollectProxies(window, url); });
  for (std::thread& worker : workers) worker.join();

  std::vector<std::string> captions = window.captions();
  EXPECT_EQ(captions.size(), 2u * kWorkers);
  ASSERT_FALSE(captions.empty());
  EXPECT_EQ(captions.back(), "采集完毕！");
  EXPECT_EQ(server.Paths().size(), static_cast<std::size_t>(kWorkers * (listing.pages() + 1)));

  const auto& kept = listing.KeptRows();
  const auto allowed = AllowedCellValues(listing, kWorkers);
  std::vector<Row> rows = window.rows();
  EXPECT_GE(rows.size(), kept.size());  // the last worker to empty the table adds all of its rows
  EXPECT_LE(rows.size(), kept.size() * kWorkers);
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < 8; ++c)
      EXPECT_TRUE(allowed[c].count(row[c])) << c << ": " << row[c];
  }
}

}  // namespace
}  // namespace velmora
