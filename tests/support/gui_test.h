// What every test with real widgets shares: one way to serve events until a
// condition holds, work run on a worker thread meanwhile, a fixture around the
// main window, and a main() that sets up the application for the whole run.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/main_window.h"
#include "app/qt/proxy_table_model.h"
#include "app/qt/qt_text.h"
#include "app/window_layout.h"
#include "fetch/fetch_page.h"
#include "text/charset.h"

namespace velmora::test_support {

using qt::MainWindow;
using qt::ProxyTableModel;

// Serves this thread's events, as the window's thread does, until `done` holds;
// false if it never did within the bound.
inline bool ServeUntil(const std::function<bool()>& done, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(5);
  }
  return true;
}

// Runs each of `works` on a thread of its own while this thread serves events
// until all have finished. One that never finishes ends the test program: its
// thread can be neither joined nor trusted.
inline void OnWorkerThreads(const std::vector<std::function<void()>>& works) {
  std::atomic<std::size_t> running = works.size();
  std::vector<std::thread> threads;
  for (const auto& work : works) {
    threads.emplace_back([&running, &work] {
      work();
      --running;
    });
  }
  if (!ServeUntil([&] { return running == 0; })) {
    ADD_FAILURE() << "a worker thread never finished";
    std::fflush(nullptr);
    std::abort();
  }
  for (std::thread& t : threads) t.join();
}

inline void OnWorkerThread(const std::function<void()>& work) { OnWorkerThreads({work}); }

// Queues `choose` to run once a popup menu is showing: the popup's own loop,
// entered by the call that opens it, serves the timer. Whatever `choose` does,
// the popup is closed at the end so the opening call returns.
inline void WhenPopupOpens(std::function<void(QMenu&)> choose, int triesLeft = 1000) {
  QTimer::singleShot(0, [choose = std::move(choose), triesLeft]() mutable {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) {
      if (triesLeft > 0)
        WhenPopupOpens(std::move(choose), triesLeft - 1);
      else
        ADD_FAILURE() << "no popup menu opened";
      return;
    }
    choose(*popup);
    if (popup->isVisible()) {
      ADD_FAILURE() << "the popup menu stayed open";
      popup->close();
    }
  });
}

inline QAction* PopupItem(QMenu& popup, const QString& name) {
  return popup.findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

// The main window of a test, found by its controls' names, with the steps a
// user takes on it. Window() is a window for no listing, made with the fixture;
// Open(url) puts one for a listing of the test's own in its place (in a death
// test, inside the child).
class WindowFixture : public ::testing::Test {
 protected:
  MainWindow& Window() { return *window_; }
  MainWindow& Open(const Text& listingUrl) {
    window_ = std::make_unique<MainWindow>(listingUrl);
    return *window_;
  }

  template <typename T>
  T* Child(const QString& name) {
    T* child = Window().findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
  }
  QTableView* Table() { return Child<QTableView>(qt::FromLayout(layout::kTable.name)); }
  QLabel* Label() { return Child<QLabel>(qt::FromLayout(layout::kLabel.name)); }
  QPushButton* Button() { return Child<QPushButton>(qt::FromLayout(layout::kButton.name)); }
  ProxyTableModel& Model() { return *qobject_cast<ProxyTableModel*>(Table()->model()); }
  QString Caption() { return Label()->text(); }

  // Shown and active; false when the platform never made it so.
  bool ShowAndActivate() {
    Window().show();
    Window().activateWindow();
    return QTest::qWaitForWindowActive(&Window());
  }
  void PressRefresh() { QTest::mouseClick(Button(), Qt::LeftButton); }

  // Rows of UTF-8 cells from the first column on, written the way the worker
  // writes them; the view is told of them at once rather than at its next frame.
  void AddRows(const std::vector<std::vector<const char*>>& rows) {
    for (const auto& cells : rows) {
      const int row = Window().InsertRow();
      for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        Window().SetCellText(row, c, Utf8ToGbk(cells[static_cast<std::size_t>(c)]));
      }
    }
    Window().View().Sync();
  }

  // A point in the table's row area: the middle of `row`'s first column, or
  // below the last row when `row` is the row count.
  QPoint RowPoint(int row) {
    QTableView* table = Table();
    const int y = row < table->model()->rowCount()
                      ? table->rowViewportPosition(row) + table->rowHeight(0) / 2
                      : table->rowViewportPosition(row - 1) + table->rowHeight(0) * 3 / 2;
    return {20, y};
  }

  // Right-clicks the table's row area with the pointer there, as a user does.
  void RightClick(QPoint at) {
    QWidget* viewport = Table()->viewport();
    QCursor::setPos(viewport->mapToGlobal(at));
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
  }

  void SetClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }
  QString Clipboard() { return QGuiApplication::clipboard()->text(); }

 private:
  std::unique_ptr<MainWindow> window_ =
      std::make_unique<MainWindow>(Text("http://127.0.0.1:1/nn/"));
};

// The body of a GUI test program's main(): the offscreen platform unless the
// caller chose one (test discovery does not get ctest's environment), the HTTP
// client's set-up before any thread, and one QApplication for every test, made
// with new as the program makes it, so that EndProgram can end it the same way.
inline int RunGuiTests(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  InitializeFetch();
  auto* app = new QApplication(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  delete app;
  return status;
}

}  // namespace velmora::test_support
