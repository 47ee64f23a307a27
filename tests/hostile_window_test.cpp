// The real window under load and under a hostile pager: five workers at once on
// the sample listing; a pager that claims 2,147,483,647 pages, every numbered
// page failing fast, where the walk goes on page after page, the window stays
// usable, and closing it ends the program at once with status 0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "app/handlers.h"
#include "app/qt/main_window.h"
#include "fetch/fetch_page.h"
#include "tests/support/gui_test.h"
#include "tests/support/memory_window.h"
#include "text/charset.h"
#include "tools/listing/listing_server.h"

namespace velmora {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kClaimedPages = 2147483647;

using qt::MainWindow;
using test_support::ServeUntil;

std::string ThreadName(const std::filesystem::path& task) {
  std::FILE* file = std::fopen((task / "comm").c_str(), "r");
  if (!file) return {};
  char name[64] = {};
  if (!std::fgets(name, sizeof name, file)) name[0] = '\0';
  std::fclose(file);
  std::string read = name;
  if (!read.empty() && read.back() == '\n') read.pop_back();
  return read;
}

// The collection workers still running in this process: the threads that bear
// the workers' name. A worker's thread is gone once it has finished.
std::size_t RunningWorkers() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (ThreadName(task.path()) == kWorkerThreadName) ++count;
  }
  return count;
}

class WindowLoad : public test_support::WindowFixture {};

// A window whose first table operation waits until the test lets it go on.
class HeldWindow final : public MemoryWindow {
 public:
  void DeleteAllRows() override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return go_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    go_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool go_ = false;
};

TEST_F(WindowLoad, WorkerThreadsBearTheirName) {
  HeldWindow window;
  StartCollection(window, Text("http://127.0.0.1:1/nn/"));  // nothing listens there
  ASSERT_TRUE(ServeUntil([] { return RunningWorkers() == 1; }));
  window.Release();
  // The worker's last use of the window is its final caption, read back under
  // the window's lock; then its thread ends.
  EXPECT_TRUE(ServeUntil([&] { return window.captions().size() == 2 && RunningWorkers() == 0; }));
}

// Rows written across another worker's emptying may mix cells of different rows,
// so each cell is checked on its own against its column's values among the kept rows.
TEST_F(WindowLoad, FiveWorkersAtOnceAllFinish) {
  constexpr int kWorkers = 5;
  sample::SampleListing listing({.pages = 12, .rowsPerPage = 40});
  sample::ListingServer server(listing);
  ASSERT_TRUE(server.ok());
  MainWindow& window = Open(Text(server.BaseUrl()));
  window.show();
  ASSERT_FALSE(FetchPage(Text(server.BaseUrl())).empty());
  for (int w = 0; w < kWorkers; ++w) PressRefresh();

  const std::size_t requests = static_cast<std::size_t>(kWorkers * (listing.pages() + 1) + 1);
  ASSERT_TRUE(
      ServeUntil([&] { return server.Paths().size() == requests && RunningWorkers() == 0; }));
  EXPECT_EQ(Caption(), u"采集完毕！"_s);

  const auto& kept = listing.KeptRows();
  const auto allowed = AllowedCellValues(listing, kWorkers);
  const int rows = window.RowCount();
  EXPECT_GE(rows, static_cast<int>(kept.size()));  // the last to empty the table adds all its rows
  EXPECT_LE(rows, static_cast<int>(kept.size()) * kWorkers);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 8; ++c) {
      const std::string cell = GbkToUtf8(window.GetCellText(r, c).view());
      EXPECT_TRUE(allowed[static_cast<std::size_t>(c)].count(cell))
          << r << "," << c << ": " << cell;
    }
  }
}

// The sample listing's first page with a pager naming `pages` pages; every
// numbered page answers 404 at once.
sample::ListingServer::Override HugePager(const sample::SampleListing& listing, int pages) {
  return [&listing, pages](const std::string& path) {
    std::optional<std::pair<int, std::string>> reply{{404, ""}};
    if (path == "/nn/") {
      std::string first = listing.FirstPage();
      const std::string pager = sample::PagerHtml(listing.pages());
      first.replace(first.find(pager), pager.size(), sample::PagerHtml(pages));
      reply = {{200, first}};
    }
    return reply;
  };
}

class HugePagerWindow : public test_support::WindowFixture {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HugePagerWindow, WalkGoesOnAndClosingEndsTheProgramAtOnce) {
  EXPECT_EXIT(
      {
        sample::SampleListing listing({.pages = 12, .rowsPerPage = 1});
        sample::ListingServer server(listing, 0, HugePager(listing, kClaimedPages));
        MainWindow& window = Open(Text(server.BaseUrl()));
        if (!ShowAndActivate()) qt::EndProgram(4);
        PressRefresh();
        // The walk is under way: well past the first pages, each one failing.
        if (!ServeUntil([&] { return server.Paths().size() > 200; })) qt::EndProgram(3);
        const std::vector<std::string> paths = server.Paths();
        if (paths[0] != "/nn/" || paths[1] != "/nn/1" || paths[200] != "/nn/200") qt::EndProgram(5);
        // The window still answers: the label shows the walk, the table is empty.
        if (Caption() != u"采集中......"_s) qt::EndProgram(6);
        if (window.RowCount() != 0) qt::EndProgram(7);
        QTimer::singleShot(0, &window, [&window] { QTest::keyClick(&window, Qt::Key_Escape); });
        qt::EndProgram(QApplication::exec());
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::test_support::RunGuiTests(argc, argv); }
