// The whole program in one process on the offscreen platform: Refresh walks a
// sample listing on 127.0.0.1 into the real window, and closing the window ends
// the program with status 0 whatever the workers are doing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "app/handlers.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_text.h"
#include "fetch/fetch_page.h"
#include "tests/support/gui_test.h"
#include "tests/support/scripted_server.h"
#include "text/charset.h"
#include "tools/listing/listing_server.h"

namespace velmora {
namespace {

using namespace Qt::Literals::StringLiterals;

using test_support::ServeUntil;

class WindowCollect : public test_support::WindowFixture {};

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
    if (!ShowAndActivate()) EndProgram(4);
    PressRefresh();
    PressRefresh();  // two workers, as two presses give
    if (!ServeUntil(closeWhen)) EndProgram(3);
    QTimer::singleShot(0, &window, [&window, beforeClose] {
      beforeClose();
      QTest::keyClick(&window, Qt::Key_Escape);
    });
    EndProgram(QApplication::exec());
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
