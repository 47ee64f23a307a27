// The Qt model that tells the view of the row store's changes in batches on the
// window's thread: the view catches up in one notification per kind of change,
// the model stays consistent while workers append and clear, and a worker still
// gets the label set while a popup menu's loop runs.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/handlers.h"
#include "app/proxy_table_store.h"
#include "app/qt/main_window.h"
#include "app/qt/proxy_table_model.h"
#include "app/window_thread.h"
#include "tests/support/gui_test.h"
#include "text/charset.h"
#include "text/text.h"

namespace velmora {
namespace {

using namespace Qt::Literals::StringLiterals;

using test_support::OnWorkerThread;
using test_support::ServeUntil;

using qt::MainWindow;

class WindowTable : public test_support::WindowFixture {};

// Runs `work` on a thread of its own while this thread serves no events at all,
// so the model hears nothing until the test lets it.
void WhileTheWindowSleeps(const std::function<void()>& work) { std::thread(work).join(); }

// What the view was told, signal by signal.
struct Notifications {
  explicit Notifications(const QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       ++insertions;
                       inserted += last - first + 1;
                     });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                       ++edits;
                       editedRows = {from.row(), to.row()};
                     });
  }
  int resets = 0, insertions = 0, inserted = 0, edits = 0;
  std::pair<int, int> editedRows{-1, -1};
};

// While the window's thread sleeps, a worker appends, clears, appends again and
// rewrites rows; the next sync tells the view in one notification of each kind,
// of written cells only for the rows in sight, and the model's answers match the
// store.
TEST_F(WindowTable, OneSyncTellsTheViewOfEverythingAtOnce) {
  QAbstractItemModel& model = *Table()->model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TableViewDriver& view = Window().View();
  ProxyTableStore& store = view.Store();
  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  Notifications told(model);

  WhileTheWindowSleeps([&] {
    for (int r = 0; r < 1000; ++r) store.SetCell(store.AppendRow(), 1, IntToText(r));
  });
  EXPECT_EQ(model.rowCount(), 0);
  view.Sync();
  EXPECT_EQ(told.insertions, 1);
  EXPECT_EQ(told.inserted, 1000);
  ASSERT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(model.data(model.index(999, 1)).toString(), u"999"_s);

  // Rows 1 and 3 are in sight, row 500 is not: it is read afresh when it comes
  // into view.
  ASSERT_GT(Table()->rowAt(Table()->viewport()->height() - 1), 3);
  WhileTheWindowSleeps([&] {
    store.SetCell(1, 2, "80");
    store.SetCell(3, 2, "8080");
    for (int r = 0; r < 5; ++r) store.AppendRow();
    store.SetCell(1002, 2, "3128");  // a row the view has not been told of
  });
  view.Sync();
  EXPECT_EQ(told.edits, 1);
  EXPECT_EQ(told.editedRows, std::pair(1, 3));
  EXPECT_EQ(told.insertions, 2);
  EXPECT_EQ(model.rowCount(), 1005);

  WhileTheWindowSleeps([&] {
    store.SetCell(500, 2, "1080");
    store.SetCell(700, 2, "9999");
  });
  view.Sync();
  EXPECT_EQ(told.edits, 1);  // nothing in sight changed
  EXPECT_EQ(model.data(model.index(500, 2)).toString(), u"1080"_s);

  WhileTheWindowSleeps([&] {
    for (int r = 0; r < 3; ++r) store.SetCell(store.AppendRow(), 1, "before");
    store.Clear();
    store.SetCell(store.AppendRow(), 1, "after");
    store.AppendRow();
  });
  EXPECT_FALSE(view.ShowsCurrentRows());
  // Until the view hears of it, rows it still shows read as what the table
  // holds now.
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), u"after"_s);
  EXPECT_EQ(model.data(model.index(500, 1)).toString(), QString());
  view.Sync();
  EXPECT_TRUE(view.ShowsCurrentRows());
  EXPECT_EQ(told.resets, 1);
  EXPECT_EQ(told.insertions, 2);  // the rows after the reset came with it
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), u"after"_s);
}

// The model checker watches the model while two workers append and clear and the
// window's thread syncs as changes are reported; at the end the view holds what
// the store holds.
TEST_F(WindowTable, StaysConsistentWhileWorkersAppendAndClear) {
  QAbstractItemModel& model = *Table()->model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ProxyTableStore& store = Window().View().Store();
  std::atomic<int> running = 2;
  std::thread workers[2];
  for (int w = 0; w < 2; ++w) {
    workers[w] = std::thread([&, w] {
      for (int i = 0; i < 3000; ++i) {
        if (w == 1 && i % 700 == 0) store.Clear();
        const int row = store.AppendRow();
        store.SetCell(row, 0, IntToText(store.RowCount()));
        store.SetCell(row, 1, IntToText(w));
      }
      --running;
    });
  }
  ASSERT_TRUE(ServeUntil([&] { return running == 0; }, 60));
  for (std::thread& t : workers) t.join();
  ASSERT_TRUE(ServeUntil([&] { return model.rowCount() == store.RowCount(); }, 10));
  EXPECT_TRUE(Window().View().ShowsCurrentRows());
  for (int r = 0; r < model.rowCount(); ++r) {
    const QString who = model.data(model.index(r, 1)).toString();
    ASSERT_TRUE(who == u"0"_s || who == u"1"_s) << r;
  }
}

// A worker fills far more rows than the table shows, through the window's own
// operations; reads are exact at once, and once the view has caught up it knows
// every row and can show the last one.
TEST_F(WindowTable, TheViewKeepsUpWithAWorker) {
  MainWindow& window = Window();
  QTableView* table = Table();
  QAbstractItemModelTester tester(table->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const int rows = 500;
  OnWorkerThread([&] {
    window.DeleteAllRows();
    for (int i = 0; i < rows; ++i) {
      const int r = window.InsertRow();
      ASSERT_EQ(r, i);
      window.SetCellText(r, 0, IntToText(window.RowCount()));
      window.SetCellText(r, 1, Text("10.0.0." + std::to_string(i % 250)));
      ASSERT_EQ(window.GetCellText(r, 0), IntToText(i + 1));
    }
  });
  ASSERT_TRUE(ServeUntil([&] { return table->model()->rowCount() == rows; }, 10));
  (void)window.grab();
  EXPECT_EQ(table->verticalHeader()->count(), rows);
  EXPECT_GT(table->verticalScrollBar()->maximum(), 0);
  table->scrollToBottom();
  QApplication::processEvents();
  const QModelIndex last = table->model()->index(rows - 1, 1);
  EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(last)));
  EXPECT_EQ(last.data().toString(), u"10.0.0.249"_s);
  EXPECT_EQ(table->model()->index(rows - 1, 0).data().toString(), QString::number(rows));
}

// Right after a worker empties the table, before the view has heard of it, no
// row is selected and the copy finds only empty cells.
TEST_F(WindowTable, NothingIsSelectedRightAfterAWorkerEmptiesTheTable) {
  MainWindow& window = Window();
  QTableView* table = Table();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < 5; ++i) {
    const int r = window.InsertRow();
    window.SetCellText(r, 1, Text("10.0.0." + std::to_string(i)));
    window.SetCellText(r, 2, "80");
  }
  Window().View().Sync();
  table->selectRow(3);
  ASSERT_EQ(window.SelectedRow(), 3);

  WhileTheWindowSleeps([&] { window.DeleteAllRows(); });
  EXPECT_EQ(table->model()->rowCount(), 5);  // the view has not caught up
  EXPECT_EQ(window.SelectedRow(), -1);
  EXPECT_EQ(window.GetCellText(3, 1), Text());
  QGuiApplication::clipboard()->setText(u"before"_s);
  CopyAddress(window);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u":"_s);

  // The same from a worker's side: rows that came back after the emptying are
  // not the selected one either.
  WhileTheWindowSleeps([&] { window.InsertRow(); });
  std::atomic<int> seen = 0;
  OnWorkerThread([&] { seen = window.SelectedRow(); });
  EXPECT_EQ(seen, -1);
}

// Counts the paints of a widget.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Rows appended below a full view change only the scroll range: the rows in
// sight are not painted again. Rows that land in sight are.
TEST_F(WindowTable, RowsAppendedOutOfSightRepaintNothingInSight) {
  MainWindow& window = Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const int before = Table()->verticalScrollBar()->maximum();
  for (const auto& [rows, paintsWanted] : {std::pair{2, true}, std::pair{300, false}}) {
    window.DeleteAllRows();
    for (int i = 0; i < rows; ++i) window.SetCellText(window.InsertRow(), 1, "x");
    window.View().Sync();
    QTest::qWait(50);  // the paints of the filled view are done
    PaintCounter counter(Table()->viewport());
    for (int i = 0; i < 5; ++i) window.SetCellText(window.InsertRow(), 1, "new");
    window.View().Sync();
    QTest::qWait(50);
    EXPECT_EQ(counter.paints > 0, paintsWanted) << rows << " rows before: " << counter.paints;
  }
  EXPECT_GT(Table()->verticalScrollBar()->maximum(), before);
}

// A worker appends its last rows and sets the label at once: the moment the
// label says the walk is done, the view holds every row, whether the rows land
// in sight (an empty table) or below it (a full one, whose view hears of such
// rows at a slower pace).
TEST_F(WindowTable, TheLabelIsNeverAheadOfTheRows) {
  MainWindow& window = Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const Text done = Utf8ToGbk("采集完毕！");
  for (int before : {0, 300}) {
    window.DeleteAllRows();
    for (int i = 0; i < before; ++i) window.SetCellText(window.InsertRow(), 1, "x");
    window.View().Sync();
    QString caption;
    int shown = -1;
    OnWorkerThread([&] {
      for (int i = 0; i < 5; ++i) window.SetCellText(window.InsertRow(), 1, "last");
      window.SetLabelCaption(done);
      // Read on the window's thread right after the caption changed there.
      CallOnWindowThread(window.Thread(), [&] {
        caption = Caption();
        shown = Table()->model()->rowCount();
      });
    });
    EXPECT_EQ(caption, u"采集完毕！"_s) << before;
    EXPECT_EQ(shown, before + 5) << before;
    window.SetLabelCaption(Text());
  }
}

// While a popup menu's own loop runs on the window's thread, a worker fills the
// table and gets the label set, which only that thread can do.
TEST_F(WindowTable, WorkersAreServedWhileAPopupMenuIsOpen) {
  MainWindow& window = Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::atomic<bool> done = false;
  std::atomic<bool> popupSeen = false;
  int got = -1;
  std::thread worker;
  // Once the popup shows, the worker starts; the popup's own loop serves it,
  // and the popup is closed when the worker is done (or has had long enough).
  QTimer poll;
  QElapsedTimer waited;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    if (!popupSeen.exchange(true)) {
      waited.start();
      worker = std::thread([&] {
        for (int i = 0; i < 50; ++i) window.SetCellText(window.InsertRow(), 1, "x");
        window.SetLabelCaption(Utf8ToGbk("采集完毕！"));
        got = window.RowCount();
        done = true;
      });
    }
    if (done || waited.elapsed() > 30000) popup->close();
  });
  poll.start(5);
  window.ShowPopupMenu(TableMenu());  // returns once the popup closes
  poll.stop();
  if (worker.joinable()) worker.join();
  EXPECT_TRUE(popupSeen);
  EXPECT_EQ(got, 50);
  EXPECT_EQ(Caption(), u"采集完毕！"_s);
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::test_support::RunGuiTests(argc, argv); }
