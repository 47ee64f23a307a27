// The window's logic that belongs to no toolkit: the row store that workers
// write directly, the pace and bookkeeping of the view that follows it, the
// calls carried to the window's thread, and the handlers over a window of the
// test's own. No toolkit is linked: a thread with a queue of its own plays the
// window's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/handlers.h"
#include "app/proxy_table_store.h"
#include "app/store_window.h"
#include "app/table_view_driver.h"
#include "app/view_sync.h"
#include "app/window_operations.h"
#include "app/window_thread.h"
#include "text/charset.h"
#include "text/text.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Packed cells: rewriting one cell, longer or shorter, leaves every other cell
// of the row and of the other rows as it was; cells that do not exist are
// neither written nor read.
TEST(ProxyTableStoreTest, CellsKeepTheirNeighbours) {
  ProxyTableStore store;
  for (int r = 0; r < 3; ++r) ASSERT_EQ(store.AppendRow(), r);
  auto cellName = [](int r, int c) { return Text(std::string(1, char('a' + r)) + char('0' + c)); };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 8; ++c) store.SetCell(r, c, cellName(r, c));
  }
  struct Edit {
    int column;
    Text text;
  };
  const Edit edits[] = {
      {3, "longer than before"}, {0, ""}, {7, Utf8ToGbk("验证")}, {3, "x"}, {0, "y"}, {7, ""}};
  std::vector<Text> want;
  for (int c = 0; c < 8; ++c) want.push_back(cellName(1, c));
  for (const Edit& e : edits) {
    store.SetCell(1, e.column, e.text);
    want[static_cast<std::size_t>(e.column)] = e.text;
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(store.Cell(1, c), want[static_cast<std::size_t>(c)]) << c;
      EXPECT_EQ(store.Cell(0, c), cellName(0, c));
      EXPECT_EQ(store.Cell(2, c), cellName(2, c));
    }
  }
  for (auto [row, column] : {std::pair{3, 0}, {-1, 0}, {0, 8}, {0, -1}}) {
    store.SetCell(row, column, "nowhere");
    EXPECT_EQ(store.Cell(row, column), Text()) << row << "," << column;
  }
  EXPECT_EQ(store.RowCount(), 3);

  store.Clear();
  EXPECT_EQ(store.RowCount(), 0);
  EXPECT_EQ(store.Cell(0, 0), Text());
  EXPECT_EQ(store.AppendRow(), 0);
}

// The store calls back once for the first change after each look, from the
// thread that made it, and its summary covers everything since: appended rows,
// written cells of rows that were there at the look, a reset.
TEST(ProxyTableStoreTest, SummarisesChangesSinceTheLastLook) {
  std::atomic<int> calls = 0;
  ProxyTableStore store([&calls] { ++calls; });
  EXPECT_EQ(store.AppendRow(), 0);
  store.SetCell(0, 1, "a");
  EXPECT_EQ(store.AppendRow(), 1);
  EXPECT_EQ(calls, 1);
  ProxyTableStore::Changes c = store.TakeChanges();
  EXPECT_FALSE(c.reset);
  EXPECT_EQ(c.rowCount, 2);
  EXPECT_LT(c.lastEdited, c.firstEdited);  // new rows come whole, written or not

  c = store.TakeChanges();  // nothing new
  EXPECT_EQ(c.rowCount, 2);
  EXPECT_LT(c.lastEdited, c.firstEdited);

  store.SetCell(1, 2, "b");
  store.SetCell(0, 2, "c");
  EXPECT_EQ(calls, 2);
  c = store.TakeChanges();
  EXPECT_EQ(c.firstEdited, 0);
  EXPECT_EQ(c.lastEdited, 1);

  // An emptying is told even after another change was, once a look.
  const auto before = store.Generation();
  store.SetCell(1, 3, "d");
  EXPECT_EQ(calls, 3);
  store.Clear();
  EXPECT_EQ(store.AppendRow(), 0);
  store.SetCell(0, 1, "e");
  store.Clear();
  EXPECT_EQ(store.AppendRow(), 0);
  store.SetCell(0, 1, "e");
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(store.Generation(), before + 2);
  c = store.TakeChanges();
  EXPECT_TRUE(c.reset);
  EXPECT_EQ(c.rowCount, 1);
  EXPECT_EQ(c.generation, before + 2);
}

// The view is told of changes at most once per interval: a change in sight
// waits out the rest of the short interval, a change out of sight (rows
// appended below the visible ones) the rest of the long one, and a first change
// after a quiet spell waits the settle delay, so the rest of its page comes
// along; changes while a sync is due soon enough ask for nothing more, and one
// in sight brings a late sync forward.
TEST(ViewSyncTest, PacesTheSyncs) {
  ProxyTableStore store;
  ViewSync sync(store, {.inView = 33ms, .belowView = 500ms, .settle = 4ms});
  const auto t0 = ViewSync::Clock::now() + 1h;
  struct Step {
    const char* what;
    std::chrono::milliseconds at;
    bool take;  // a sync happens at `at` instead of a change
    bool inView;
    std::optional<std::chrono::milliseconds> wait;
  };
  const Step steps[] = {
      {"first change", 0ms, false, true, 4ms},
      {"synced", 4ms, true, false, {}},
      {"change soon after", 10ms, false, true, 27ms},
      {"another before the sync", 20ms, false, true, std::nullopt},
      {"the sync that was waited for", 37ms, true, false, {}},
      {"rows below the view", 40ms, false, false, 497ms},
      {"more below the view", 60ms, false, false, std::nullopt},
      {"a change in sight brings the sync forward", 100ms, false, true, 4ms},
      {"synced", 104ms, true, false, {}},
      {"below the view after a quiet spell", 1000ms, false, false, 4ms},
  };
  for (const Step& s : steps) {
    if (s.take) {
      sync.Take(t0 + s.at);
      continue;
    }
    const auto wait = sync.ChangeReported(s.inView, t0 + s.at);
    ASSERT_EQ(wait.has_value(), s.wait.has_value()) << s.what;
    if (wait) {
      EXPECT_EQ(*wait, *s.wait) << s.what;
    }
  }
}

// Rows shown before an emptying are not the table's rows until the view has
// taken the emptying.
TEST(ViewSyncTest, KnowsWhetherTheShownRowsAreCurrent) {
  ProxyTableStore store;
  ViewSync sync(store);
  store.AppendRow();
  EXPECT_TRUE(sync.ShowsCurrentRows());
  sync.Take();
  store.Clear();
  store.AppendRow();
  EXPECT_FALSE(sync.ShowsCurrentRows());
  const ProxyTableStore::Changes changes = sync.Take();
  EXPECT_TRUE(changes.reset);
  EXPECT_EQ(changes.rowCount, 1);
  EXPECT_TRUE(sync.ShowsCurrentRows());
}

// Opened once by one thread, waited for by another. (A mutex and a condition
// variable: MinGW's runtime has lost wake-ups of std::latch and the semaphores.)
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A window's thread of the test's own: a thread serving a queue of calls, which
// throws away the calls still queued when it is stopped.
class LoopThread final : public WindowThread {
 public:
  LoopThread() : thread_([this] { Serve(); }) {}
  ~LoopThread() override { Stop(); }

  bool IsCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }
  void Post(std::function<void()> run) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(run));
    changed_.notify_all();
  }
  // Sleeps until `n` calls wait in the queue.
  void AwaitQueued(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() >= n; });
  }
  // The loop ends after the call it is running; the calls still queued are
  // thrown away unrun.
  void RequestStop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  void Stop() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      std::function<void()> run = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run();
      run = nullptr;
      lock.lock();
    }
    std::deque<std::function<void()>> dropped;
    dropped.swap(queue_);
    lock.unlock();
  }  // the calls never run are destroyed here

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// A call from another thread runs on the window's thread, one whole call at a
// time, and its caller gets the result and sees its effect when it returns; a
// call made on the window's thread runs at once.
TEST(WindowThreadTest, CallsRunOnTheWindowsThreadWhileTheirCallersWait) {
  LoopThread window;
  EXPECT_EQ(CallOnWindowThread(window, [] { return std::this_thread::get_id(); }), window.Id());

  int counter = 0;  // touched only on the window's thread
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const int before = CallOnWindowThread(window, [&] { return counter++; });
        EXPECT_GT(CallOnWindowThread(window, [&] { return counter; }), before);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(CallOnWindowThread(window, [&] { return counter; }), 2000);

  const int nested = CallOnWindowThread(window, [&] {
    // Already on the window's thread: no queue, no wait.
    return CallOnWindowThread(window, [] { return 7; });
  });
  EXPECT_EQ(nested, 7);
}

// A caller whose call the toolkit throws away unrun is released with the
// value-initialised result.
TEST(WindowThreadTest, ACallThrownAwayReleasesItsCaller) {
  LoopThread window;
  Gate running, busy;
  PostToWindowThread(window, [&running, &busy] {
    running.Open();
    busy.Wait();
  });
  running.Wait();  // so the one call queued below is the caller's
  std::atomic<bool> ran = false;
  int got = -1;
  std::thread caller([&] {
    got = CallOnWindowThread(window, [&ran] {
      ran = true;
      return 42;
    });
  });
  window.AwaitQueued(1);
  // Asked to stop before the running call ends, so the caller's is never served.
  window.RequestStop();
  busy.Open();
  window.Stop();
  caller.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(got, 0);
}

// Once the window's thread is closed, nothing reaches it any more: calls come
// back at once with the value-initialised result and posts are dropped. The
// closing is for good, so it happens in a child process.
TEST(WindowThreadDeathTest, NothingReachesAClosedWindowsThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        LoopThread window;
        CloseWindowThread();
        std::atomic<int> ran = 0;
        PostToWindowThread(window, [&ran] { ++ran; });
        const int got = CallOnWindowThread(window, [&ran] {
          ++ran;
          return 5;
        });
        window.Stop();
        std::exit(got == 0 && ran == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The program ends with its status even when the toolkit's own end never
// returns (Qt 6.4's Wayland display did so now and then, waiting for its event
// thread): once the bound has passed, the process ends all the same.
TEST(HandlersDeathTest, AToolkitThatNeverEndsDoesNotKeepTheProgramAlive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndProgram(
                  3,
                  [] {
                    std::mutex mutex;
                    std::condition_variable never;
                    std::unique_lock lock(mutex);
                    never.wait(lock, [] { return false; });
                  },
                  std::chrono::milliseconds(200)),
              ::testing::ExitedWithCode(3), "");
}

// A window's thread of the test's own that the test turns by hand: the test's
// thread is the window's thread, and posted calls wait until RunPosted.
class ManualThread final : public WindowThread {
 public:
  bool IsCurrent() const override { return true; }
  void Post(std::function<void()> run) override { posted_.push_back(std::move(run)); }
  void RunPosted() {
    while (!posted_.empty()) {
      std::function<void()> run = std::move(posted_.front());
      posted_.pop_front();
      run();
    }
  }

 private:
  std::deque<std::function<void()>> posted_;
};

// The real window logic (StoreWindow and its view driver) over a toolkit of the
// test's own, which records each call made into it; its visible rows, selection,
// chosen menu item and clipboard are plain values.
class RecordingWindow final : public StoreWindow {
 public:
  RecordingWindow() : StoreWindow(std::make_unique<ManualThread>()) {}

  // Serves the calls posted to the window's thread, as its event loop would.
  void Serve() { static_cast<ManualThread&>(Thread()).RunPosted(); }
  // The toolkit calls made since the last look.
  std::vector<std::string> TakeCalls() { return std::exchange(calls_, {}); }

  VisibleRows visible{0, 10};
  int selected = -1;
  std::optional<std::size_t> chosen;
  Text clipboard = "before";
  std::vector<PopupMenu> shown;

 protected:
  void ResetRows(int rowCount) override { Record("reset " + std::to_string(rowCount)); }
  void AppendRows(int from, int to) override {
    Record("append " + std::to_string(from) + ".." + std::to_string(to));
  }
  void RedrawRows(int first, int last) override {
    Record("redraw " + std::to_string(first) + ".." + std::to_string(last));
  }
  bool ScheduleSync(std::chrono::milliseconds delay) override {
    Record(delay <= kSyncInterval ? "sync soon" : "sync later");
    return true;
  }
  void CancelSync() override {}
  VisibleRows Visible() override { return visible; }
  int ViewSelectedRow() override { return selected; }
  void ShowCaption(const Text& caption) override { Record("caption " + caption.str()); }
  std::optional<std::size_t> RunPopupMenu(const PopupMenu& menu) override {
    shown.push_back(menu);
    return chosen;
  }
  bool PutOnClipboard(const Text& text) override {
    clipboard = text;
    return true;
  }

 private:
  void Record(std::string call) { calls_.push_back(std::move(call)); }
  std::vector<std::string> calls_;
};

// What the view is told for each kind of change: a change is carried to the
// window's thread, which schedules a sync (soon for what is in sight, later for
// rows appended below the visible ones), and the sync makes the fewest calls
// that bring the view up to date: written cells of visible rows only, every
// appended row in one call, an emptying (and what was appended after it) in one
// reset.
TEST(TableViewDriverTest, EachChangeMakesItsViewCalls) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* what;
    int rowsBefore;  // rows the view shows at the start
    std::function<void(RecordingWindow&)> change;
    Calls scheduled;  // the calls made while the change is carried to the window
    Calls synced;     // the calls the sync makes
  };
  auto append = [](RecordingWindow& w, int n) {
    for (int i = 0; i < n; ++i) w.SetCellText(w.InsertRow(), 1, "x");
  };
  const Case cases[] = {
      {"rows landing in sight",
       0,
       [&](RecordingWindow& w) { append(w, 3); },
       {"sync soon"},
       {"append 0..3"}},
      {"rows filling the view and beyond",
       8,
       [&](RecordingWindow& w) { append(w, 5); },
       {"sync soon"},
       {"append 8..13"}},
      {"rows below the visible ones",
       20,
       [&](RecordingWindow& w) { append(w, 2); },
       {"sync later"},
       {"append 20..22"}},
      {"cells of a hidden and a visible row: the span between, cut to the view",
       20,
       [](RecordingWindow& w) {
         w.SetCellText(15, 2, "80");
         w.SetCellText(2, 2, "80");
       },
       {"sync soon"},
       {"redraw 2..9"}},
      {"cells of hidden rows only",
       20,
       [](RecordingWindow& w) { w.SetCellText(15, 2, "80"); },
       {"sync later"},
       {}},
      {"an emptying",
       20,
       [](RecordingWindow& w) { w.DeleteAllRows(); },
       {"sync soon"},
       {"reset 0"}},
      {"an emptying and a refill before the sync",
       20,
       [&](RecordingWindow& w) {
         w.DeleteAllRows();
         append(w, 2);
       },
       {"sync soon"},
       {"reset 2"}},
      {"rows below, then an emptying: the sync comes sooner",
       20,
       [&](RecordingWindow& w) {
         append(w, 2);
         w.Serve();
         w.DeleteAllRows();
       },
       {"sync later", "sync soon"},
       {"reset 0"}},
  };
  for (const Case& c : cases) {
    RecordingWindow window;
    append(window, c.rowsBefore);
    window.Serve();
    window.View().Sync();
    window.TakeCalls();
    c.change(window);
    window.Serve();
    EXPECT_EQ(window.TakeCalls(), c.scheduled) << c.what;
    window.View().Sync();
    EXPECT_EQ(window.TakeCalls(), c.synced) << c.what;
    window.View().Sync();
    EXPECT_EQ(window.TakeCalls(), Calls{}) << c.what << ": nothing left for a second sync";
  }
}

// The label's caption changes only after the view has been told of every row
// written before it, so "采集完毕！" never shows beside a table that lacks one
// of the walk's rows; the rows' own sync then has nothing left to do.
TEST(TableViewDriverTest, TheCaptionWaitsForThePendingRows) {
  RecordingWindow window;
  for (int i = 0; i < 20; ++i) window.InsertRow();
  window.View().Sync();
  window.TakeCalls();
  window.SetCellText(window.InsertRow(), 1, "last");
  window.SetLabelCaption("done");
  EXPECT_EQ(window.TakeCalls(), (std::vector<std::string>{"append 20..21", "caption done"}));
  window.Serve();
  window.View().Sync();
  EXPECT_EQ(window.TakeCalls(), std::vector<std::string>{});
}

// The selected row is the view's, except while an emptying of the table has
// not reached the view: then no row is selected.
TEST(TableViewDriverTest, NoRowIsSelectedWhileAnEmptyingIsOnItsWay) {
  RecordingWindow window;
  for (int i = 0; i < 5; ++i) window.InsertRow();
  window.View().Sync();
  window.selected = 3;
  EXPECT_EQ(window.SelectedRow(), 3);
  window.DeleteAllRows();
  window.InsertRow();
  EXPECT_EQ(window.SelectedRow(), -1);
  window.View().Sync();
  EXPECT_EQ(window.SelectedRow(), 3);  // the view's own answer again
}

// "复制" copies the selected row's IP, ":" and port as the cells hold them,
// ":" alone when no row is selected or the row is gone.
TEST(HandlersTest, CopyAddressJoinsTheSelectedRowsIpAndPort) {
  RecordingWindow window;
  const Text rows[][3] = {{"1", "10.0.0.1", "80"}, {"2", " 10.0.0.2", "8080 "}, {"3", "", ""}};
  for (const auto& cells : rows) {
    const int r = window.InsertRow();
    for (int c = 0; c < 3; ++c) window.SetCellText(r, c, cells[c]);
  }
  const std::pair<int, Text> cases[] = {
      {0, "10.0.0.1:80"}, {1, " 10.0.0.2:8080 "}, {2, ":"}, {-1, ":"}, {3, ":"}};
  for (const auto& [selected, want] : cases) {
    window.selected = selected;
    window.clipboard = "before";
    CopyAddress(window);
    EXPECT_EQ(window.clipboard, want) << selected;
  }
}

// A right-click shows the menu "菜单" with its one item "复制", whose command
// copies the address.
TEST(HandlersTest, TheTableMenuOffersCopy) {
  RecordingWindow window;
  window.SetCellText(window.InsertRow(), 1, "10.0.0.9");
  window.SetCellText(0, 2, "9000");
  window.selected = 0;
  ShowTableMenu(window);
  ASSERT_EQ(window.shown.size(), 1u);
  const PopupMenu& menu = window.shown[0];
  EXPECT_EQ(menu.caption, Utf8ToGbk("菜单"));
  ASSERT_EQ(menu.items.size(), 1u);
  EXPECT_EQ(menu.items[0].caption, Utf8ToGbk("复制"));
  EXPECT_EQ(window.clipboard, Text("before"));  // showing the menu copies nothing
  RunMenuCommand(window, menu.items[0].command);
  EXPECT_EQ(window.clipboard, Text("10.0.0.9:9000"));

  // The chosen item's command runs after the popup has closed, as an event of
  // its own.
  window.clipboard = "before";
  window.chosen = 0;
  ShowTableMenu(window);
  EXPECT_EQ(window.clipboard, Text("before"));
  window.Serve();
  EXPECT_EQ(window.clipboard, Text("10.0.0.9:9000"));
}

}  // namespace
}  // namespace velmora
