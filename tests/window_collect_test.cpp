// The whole program in one process on the offscreen platform: Refresh walks a
// sample listing on 127.0.0.1 into the real window, and closing the window ends
// the program with status 0 whatever the workers are doing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/handlers.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_text.h"
#include "fetch/fetch_page.h"
#include "tests/support/gui_test.h"
#include "tests/support/memory_limit.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_servers.h"
#include "text/charset.h"
#include "tools/listing/listing_server.h"

namespace velmora {
namespace {

using namespace Qt::Literals::StringLiterals;

using qt::MainWindow;
using test_support::ServeUntil;

class WindowCollect : public test_support::WindowFixture {
 protected:
  // A death test's child runs the test afresh, its own servers included.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WindowCollect, RefreshFillsTheTableWithTheKeptRows) {
  sample::SampleListing listing({.pages = 12, .rowsPerPage = 40});
  sample::ListingServer server(listing);
  MainWindow& window = Open(Text(server.BaseUrl()));
  window.show();
  PressRefresh();
  ASSERT_TRUE(ServeUntil([&] { return Caption() == u"采集完毕！"_s; }));

  const auto& kept = listing.KeptRows();
  ASSERT_EQ(window.RowCount(), static_cast<int>(kept.size()));
  for (int r = 0; r < window.RowCount(); ++r) {
    const auto& row = kept[static_cast<std::size_t>(r)];
    const std::string want[8] = {std::to_string(r + 1), row.ip,      row.port,
                                 row.location,          row.type,    row.speed,
                                 row.connectTime,       row.verified};
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(GbkToUtf8(window.GetCellText(r, c).view()), want[c]) << r << "," << c;
    }
  }
}

using test_support::MappedBytes;

// In a child process with 160 MiB of address space beyond what it has, Refresh
// walks a listing whose page 2 is a body that never ends, read up to the 64 MiB
// cap: its fetch or match runs out of memory, the page adds nothing, the worker
// goes on to page 3 and finishes, and the window is there to show it. The
// server's thread and its replies are all made before the limit (it serves the
// worker's connections one at a time), page 2's streamed from one 64 KiB piece.
TEST_F(WindowCollect, APageThatRunsOutOfMemoryFailsAndTheWindowCarriesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot run under an address-space limit";
#else
  using test_support::HttpReply;
  using test_support::ScriptedServer;
  using Reply = ScriptedServer::Reply;
  sample::SampleListing listing({.pages = 12, .rowsPerPage = 40});
  const std::string type = "Content-Type: " + listing.ContentType() + "\r\n";
  const Reply page1{HttpReply("200 OK", type, listing.Page(1))};
  const ScriptedServer::Handler routes = test_support::Routes({
      {"/nn/", Reply{HttpReply("200 OK", type, listing.FirstPage())}},
      {"/nn/1", page1},
      {"/nn/3", page1},
      {"/nn/2", Reply{.bytes = "HTTP/1.1 200 OK\r\n" + type + "Connection: close\r\n\r\n",
                      .pieces = {{{}, "<p>" + std::string(64 * 1024 - 8, 'f') + "</p>\n"}},
                      .repeat = true}},
  });
  std::atomic<bool> page2Asked{false};
  auto serve = [&](const std::string& request) {
    if (test_support::RequestTarget(request) == "/nn/2") page2Asked = true;
    return routes(request);
  };
  ScriptedServer server(ScriptedServer::Accepting::OneAtATime, serve);
  const auto rowsOfPage1 =
      static_cast<int>(std::count_if(listing.KeptRows().begin(), listing.KeptRows().end(),
                                     [](const sample::KeptRow& row) { return row.page == 1; }));
  ASSERT_GT(rowsOfPage1, 0);

  EXPECT_EXIT(
      {
        MainWindow& window = Open(Text(server.url("/nn/")));
        window.show();
        // Qt paints large areas with helper threads that it starts on first use;
        // started under the limit they may not come, and painting waits for them
        // for good. One paint now starts them while memory is plentiful.
        (void)window.grab();
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = MappedBytes() + (std::size_t{160} << 20);
        if (MappedBytes() == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        PressRefresh();
        if (!ServeUntil([&] { return Caption() == u"采集完毕！"_s; })) std::_Exit(3);
        if (!page2Asked) std::_Exit(4);
        // Pages 1 and 3 are the same page: its rows twice, nothing of page 2.
        std::_Exit(window.RowCount() == 2 * rowsOfPage1 && window.isVisible() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

class WindowClose : public test_support::WindowFixture {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Runs the program's event loop with the window for `listingUrl` shown and
  // Refresh pressed twice until it closes, then ends the process the way the
  // program does. `closeWhen` is served first; then `beforeClose` runs on the
  // window's thread and the window is closed by Esc.
  [[noreturn]] void RunUntilEscape(
      const Text& listingUrl, const std::function<bool()>& closeWhen,
      const std::function<void()>& beforeClose = [] {}) {
    MainWindow& window = Open(listingUrl);
    if (!ShowAndActivate()) qt::EndProgram(4);
    PressRefresh();
    PressRefresh();  // two workers, as two presses give
    if (!ServeUntil(closeWhen)) qt::EndProgram(3);
    QTimer::singleShot(0, &window, [&window, beforeClose] {
      beforeClose();
      QTest::keyClick(&window, Qt::Key_Escape);
    });
    qt::EndProgram(QApplication::exec());
  }
};

TEST_F(WindowClose, EndsTheProgramInTheMiddleOfAWalk) {
  EXPECT_EXIT(
      {
        sample::SampleListing listing({.pages = 300, .rowsPerPage = 100});
        sample::ListingServer server(listing);
        RunUntilEscape(Text(server.BaseUrl()), [&] { return Window().RowCount() > 50; });
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowClose, EndsTheProgramWhileWorkersWaitForTheWindow) {
  EXPECT_EXIT(
      {
        sample::SampleListing listing({.pages = 300, .rowsPerPage = 100});
        sample::ListingServer server(listing);
        // The window's thread stops serving for a while as soon as Refresh has
        // been pressed, so both workers are left waiting for it to show their
        // caption when the window closes.
        RunUntilEscape(
            Text(server.BaseUrl()), [] { return true; },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowClose, EndsTheProgramWhileAFetchWaitsForAnAnswer) {
  EXPECT_EXIT(
      {
        // A fetch from it connects, sends its request and waits for an answer
        // that never comes.
        test_support::ScriptedServer silent(test_support::ScriptedServer::Accepting::Never);
        RunUntilEscape(Text(silent.url("/nn/")), [&] { return silent.HasPendingConnection(); });
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::test_support::RunGuiTests(argc, argv); }
