// The main window with real widgets on the offscreen platform: its layout, the
// table model, the calls carried to the window's thread, the window operations
// from a worker thread, the clipboard, the keyboard and the table menu.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/main_window.h"
#include "app/qt/proxy_table_model.h"
#include "app/qt/qt_text.h"
#include "app/qt/qt_window_thread.h"
#include "app/window_layout.h"
#include "tests/support/gui_test.h"
#include "text/charset.h"
#include "text/text.h"

namespace velmora {
namespace {

using namespace Qt::Literals::StringLiterals;

Text Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

using test_support::OnWorkerThread;
using test_support::OnWorkerThreads;
using test_support::PopupItem;
using test_support::WhenPopupOpens;

class WindowTest : public test_support::WindowFixture {};

using qt::FromLayout;
using qt::MainWindow;
using qt::QtWindowThread;
using qt::ToText;

QRect ToQRect(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }

TEST_F(WindowTest, TitleFrameSizeAndPlace) {
  EXPECT_EQ(Window().windowTitle(), FromLayout(layout::kTitle));
  EXPECT_TRUE(Window().isWindow());
  EXPECT_EQ(Window().parentWidget(), nullptr);
  EXPECT_EQ(Window().size(), QSize(layout::kClientSize.width, layout::kClientSize.height));
  EXPECT_EQ(Window().minimumSize(), Window().size());
  EXPECT_EQ(Window().maximumSize(), Window().size());
  const Qt::WindowFlags flags = Window().windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(Window().windowIcon().pixmap(32, 32).isNull()) << "icon resource or SVG support";

  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  const QRect desk = Window().screen()->geometry();
  const layout::Size outer = layout::kClassicOuterSize;
  EXPECT_EQ(Window().frameGeometry().topLeft(),
            desk.topLeft() +
                QPoint((desk.width() - outer.width) / 2, (desk.height() - outer.height) / 2));
}

TEST_F(WindowTest, ControlsStandWhereTheyBelong) {
  for (const layout::Control& c : layout::kControls) {
    const QString name = FromLayout(c.name);
    auto* control = Child<QWidget>(name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), ToQRect(c.rect)) << name.toStdString();
    EXPECT_EQ(control->focusPolicy(), c.takesFocus ? Qt::StrongFocus : Qt::NoFocus)
        << name.toStdString();
    EXPECT_TRUE(control->isEnabled()) << name.toStdString();
    EXPECT_FALSE(control->isHidden()) << name.toStdString();
  }
  EXPECT_EQ(Label()->text(), FromLayout(layout::kLabel.text));

  QPushButton* button = Button();
  EXPECT_EQ(button->text(), FromLayout(layout::kButton.text));
  EXPECT_FALSE(button->isDefault());
  EXPECT_FALSE(button->autoDefault());

  auto* menu = Child<QMenu>(u"菜单"_s);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 1);
  const QAction* copy = menu->actions().first();
  EXPECT_EQ(copy->objectName(), u"复制"_s);
  EXPECT_EQ(copy->text(), u"复制"_s);
  EXPECT_TRUE(copy->isEnabled());
  EXPECT_FALSE(copy->isChecked());
}

TEST_F(WindowTest, TableIsAPlainReportList) {
  QTableView* table = Table();
  const QAbstractItemModel* model = table->model();
  ASSERT_EQ(model->columnCount(), layout::kColumnCount);
  EXPECT_EQ(model->rowCount(), 0);
  for (int c = 0; c < layout::kColumnCount; ++c) {
    const layout::Column& column = layout::kColumns[static_cast<std::size_t>(c)];
    EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), FromLayout(column.title)) << c;
    EXPECT_EQ(table->columnWidth(c), column.width) << c;
    EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignLeft | Qt::AlignVCenter))
        << c;
  }
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(table->showGrid());
  EXPECT_FALSE(table->isSortingEnabled());
  EXPECT_FALSE(table->horizontalHeader()->sectionsMovable());
  EXPECT_TRUE(table->horizontalHeader()->sectionsClickable());
  EXPECT_TRUE(table->verticalHeader()->isHidden());
  EXPECT_EQ(table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_FALSE(table->tabKeyNavigation());
}

TEST_F(WindowTest, LabelIsRedLeftAlignedAndNeverWraps) {
  QLabel* label = Label();
  const layout::Color red = layout::kLabelColor;
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(red.red, red.green, red.blue));
  EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_FALSE(label->wordWrap());
  EXPECT_EQ(label->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);  // a caption is never read as markup
  EXPECT_TRUE(label->text().isEmpty());

  Window().SetLabelCaption(Gbk("采集中......"));
  EXPECT_EQ(label->text(), u"采集中......"_s);
  Window().SetLabelCaption(Text());
  EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(WindowTest, ModelPassesTheModelTester) {
  QAbstractItemModelTester tester(Table()->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  AddRows({{"1", "10.0.0.1", "80", "北京"}, {"2", "10.0.0.2", "8080"}});
  Window().SetCellText(0, 7, Gbk("验证时间"));
  Window().DeleteAllRows();
  AddRows({{"1", "10.0.0.3", "3128"}});
  EXPECT_EQ(Table()->model()->rowCount(), 1);
  EXPECT_EQ(Table()->model()->index(0, 1).data().toString(), u"10.0.0.3"_s);
}

// A call posted to the window's thread runs there from its event loop; one still
// queued when its receiver goes is destroyed unrun, and with it whatever it holds
// (the caller's release, for a call a worker waits on).
TEST(QtWindowThreadTest, CallsRunFromTheLoopAndGoUnrunWithTheirReceiver) {
  for (bool receiverGoes : {false, true}) {
    auto receiver = std::make_unique<QObject>();
    QtWindowThread thread(*receiver);
    EXPECT_TRUE(thread.IsCurrent());
    std::thread other([&thread] { EXPECT_FALSE(thread.IsCurrent()); });
    other.join();
    bool ran = false;
    auto held = std::make_shared<int>();
    std::weak_ptr<int> watch = held;
    thread.Post([&ran, held = std::move(held)] { ran = true; });
    EXPECT_FALSE(ran);  // not before the loop serves it
    if (receiverGoes) receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, !receiverGoes) << receiverGoes;
    EXPECT_TRUE(watch.expired()) << receiverGoes;
  }
}

TEST_F(WindowTest, OperationsFromAWorkerThread) {
  const Text long600(std::string(300, 'a') + std::string(150, '\xB0') + std::string(150, '\xA1'));
  ASSERT_EQ(long600.size(), 600);
  const int n = 5;
  // The model is only ever touched on the window's thread.
  std::set<QThread*> changedOn;
  const QAbstractItemModel* model = Table()->model();
  auto recordThread = [&changedOn] { changedOn.insert(QThread::currentThread()); };
  QObject::connect(model, &QAbstractItemModel::rowsInserted, recordThread);
  QObject::connect(model, &QAbstractItemModel::dataChanged, recordThread);
  QObject::connect(model, &QAbstractItemModel::modelReset, recordThread);
  OnWorkerThread([&] {
    EXPECT_EQ(Window().RowCount(), 0);
    EXPECT_EQ(Window().SelectedRow(), -1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(Window().InsertRow(), i);
    EXPECT_EQ(Window().RowCount(), n);
    EXPECT_EQ(Window().InsertRow(), n);
    Window().SetCellText(0, 1, "10.0.0.1");
    Window().SetCellText(n, 3, long600);
    Window().SetCellText(2, 3, Gbk("广东省"));

    // Cells that do not exist: written nothing, read empty.
    Window().SetCellText(n + 1, 1, "beyond");
    Window().SetCellText(n + 7, 1, "far beyond");
    Window().SetCellText(-1, 1, "before");
    Window().SetCellText(0, 8, "ninth column");
    Window().SetCellText(0, -1, "column -1");
    EXPECT_EQ(Window().RowCount(), n + 1);
    EXPECT_EQ(Window().GetCellText(-1, 1), Text());
    EXPECT_EQ(Window().GetCellText(n + 1, 1), Text());
    EXPECT_EQ(Window().GetCellText(0, 8), Text());
    EXPECT_EQ(Window().GetCellText(0, -1), Text());

    EXPECT_EQ(Window().GetCellText(0, 1), Text("10.0.0.1"));
    EXPECT_EQ(Window().GetCellText(n, 3), long600);
    EXPECT_EQ(Window().GetCellText(2, 3), Gbk("广东省"));
    Window().SetLabelCaption(Gbk("采集完毕！"));
  });
  ASSERT_TRUE(test_support::ServeUntil([&] { return model->rowCount() == n + 1; }, 10));
  EXPECT_EQ(changedOn, std::set<QThread*>{Window().thread()});
  EXPECT_EQ(model->data(model->index(2, 3)).toString(), u"广东省"_s);
  EXPECT_EQ(model->data(model->index(0, 1)).toString(), u"10.0.0.1"_s);
  EXPECT_EQ(Label()->text(), u"采集完毕！"_s);

  Table()->selectRow(3);
  OnWorkerThread([&] {
    EXPECT_EQ(Window().SelectedRow(), 3);
    Window().DeleteAllRows();
    EXPECT_EQ(Window().RowCount(), 0);
    EXPECT_EQ(Window().SelectedRow(), -1);
    EXPECT_EQ(Window().InsertRow(), 0);
  });
  EXPECT_EQ(changedOn, std::set<QThread*>{Window().thread()});
}

// Two workers at once: every InsertRow is one step, so no index is handed out
// twice, and each worker reads back what it wrote.
TEST_F(WindowTest, WorkersInterleaveWholeOperations) {
  const int perWorker = 200;
  std::vector<int> got[2];
  std::vector<std::function<void()>> workers;
  for (int w = 0; w < 2; ++w) {
    workers.push_back([&, w] {
      const Text tag = IntToText(w);
      for (int i = 0; i < perWorker; ++i) {
        const int row = Window().InsertRow();
        got[w].push_back(row);
        Window().SetCellText(row, 0, tag);
      }
    });
  }
  OnWorkerThreads(workers);

  std::set<int> all;
  for (int w = 0; w < 2; ++w) {
    for (int row : got[w]) {
      all.insert(row);
      EXPECT_EQ(Window().GetCellText(row, 0), IntToText(w)) << row;
    }
  }
  EXPECT_EQ(all.size(), std::size_t{2 * perWorker});
  EXPECT_EQ(*all.rbegin(), 2 * perWorker - 1);
  EXPECT_EQ(Window().RowCount(), 2 * perWorker);
}

TEST_F(WindowTest, ClipboardRoundTrip) {
  struct Case {
    const char* utf8;
    QString shown;
  };
  const Case cases[] = {
      {"10.0.0.1:80", u"10.0.0.1:80"_s},
      {"代理 192.168.1.1:8080 高匿", u"代理 192.168.1.1:8080 高匿"_s},
      {":", u":"_s},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Window().SetClipboardText(Gbk(c.utf8))) << c.utf8;
    EXPECT_EQ(Clipboard(), c.shown) << c.utf8;
    EXPECT_EQ(ToText(Clipboard()), Gbk(c.utf8)) << c.utf8;
  }
  OnWorkerThread([&] { EXPECT_TRUE(Window().SetClipboardText(Gbk("从线程"))); });
  EXPECT_EQ(Clipboard(), u"从线程"_s);
}

// Esc closes the window, and closing the last window ends the application's
// event loop with status 0, which is how the program ends.
TEST_F(WindowTest, EscapeClosesTheWindowAndEndsTheLoop) {
  ASSERT_TRUE(ShowAndActivate());
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  failsafe.start(30000);
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  QTimer::singleShot(0, [this] {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &Window(), Qt::Key_Escape);
  });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_EQ(lastClosed.count(), 1);
}

TEST_F(WindowTest, TabMovesBetweenTableAndButton) {
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"1", "10.0.0.1", "80"}});
  Table()->setFocus();
  ASSERT_TRUE(Table()->hasFocus());
  QTest::keyClick(Table(), Qt::Key_Tab);
  EXPECT_TRUE(Button()->hasFocus());
  QTest::keyClick(Button(), Qt::Key_Tab);
  EXPECT_TRUE(Table()->hasFocus());
}

// The share of `row`'s pixels, as the table draws it now, that are exactly the
// highlight colour.
double HighlightedShare(QTableView& table, int row) {
  const QImage image = table.viewport()->grab().toImage();
  const QRgb highlight = table.palette().color(QPalette::Active, QPalette::Highlight).rgb();
  const QRect rect(0, table.rowViewportPosition(row), table.viewport()->width(),
                   table.rowHeight(row));
  int hits = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) hits += image.pixel(x, y) == highlight;
  }
  return double(hits) / (rect.width() * rect.height());
}

// Drawn, not merely flagged: the selected row is painted in the highlight only
// while the table has the focus, under every style the program may run with, and
// the selection is kept meanwhile.
TEST_F(WindowTest, SelectionIsDrawnOnlyWhileTheTableHasTheFocus) {
  const QString original = QApplication::style()->name();
  for (const QString& style : QStyleFactory::keys()) {
    SCOPED_TRACE(style.toStdString());
    QApplication::setStyle(style);
    Open(Text("http://127.0.0.1:1/nn/"));
    ASSERT_TRUE(ShowAndActivate());
    AddRows({{"1", "10.0.0.1", "80"}, {"2", "10.0.0.2", "8080"}, {"3", "10.0.0.3", "3128"}});
    QTableView& table = *Table();
    table.setFocus();
    table.selectRow(1);
    ASSERT_TRUE(table.hasFocus());
    EXPECT_GT(HighlightedShare(table, 1), 0.5) << "the focused table shows its selection";
    EXPECT_EQ(HighlightedShare(table, 0), 0.0);

    QTest::keyClick(&table, Qt::Key_Tab);
    ASSERT_TRUE(Button()->hasFocus());
    EXPECT_EQ(HighlightedShare(table, 1), 0.0) << "the selection is drawn without the focus";
    EXPECT_EQ(Window().SelectedRow(), 1);

    QTest::keyClick(Button(), Qt::Key_Tab);
    ASSERT_TRUE(table.hasFocus());
    EXPECT_GT(HighlightedShare(table, 1), 0.5) << "the selection is back with the focus";
  }
  QApplication::setStyle(original);
}

// At the desktop's usual 11 points the fixed columns cut a 15-character address
// and a five-digit serial: such a cell shows its whole text as its tooltip, a
// cell that fits shows none, and a double-click on a column's right divider
// still widens the column to its text.
TEST_F(WindowTest, CutCellsShowTheirWholeTextAsTooltip) {
  const QFont original = QApplication::font();
  QFont desktop = original;
  desktop.setPointSize(11);
  QApplication::setFont(desktop);
  Open(Text("http://127.0.0.1:1/nn/"));
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"12345", "100.129.128.150", "80", "北京", "HTTP"}});
  QTableView& table = *Table();
  struct Case {
    int column;
    QString tooltip;  // empty: the cell fits and shows no tooltip
  };
  const Case cases[] = {
      {2, u""_s}, {4, u""_s}, {1, u"100.129.128.150"_s}, {0, u"12345"_s}, {3, u""_s}};
  // Whether the cell in `column` shows a tooltip, and which.
  auto tooltipOf = [&table](int column) -> QString {
    QToolTip::hideText();
    EXPECT_TRUE(test_support::ServeUntil([] { return !QToolTip::isVisible(); }));
    const QRect cell = table.visualRect(table.model()->index(0, column));
    QHelpEvent help(QEvent::ToolTip, cell.center(), table.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tooltipOf(c.column).toStdString(), c.tooltip.toStdString()) << c.column;
  }

  // The divider at the right edge of the IP column, double-clicked: the column
  // fits the address, which is no longer cut.
  QHeaderView* header = table.horizontalHeader();
  const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(edge, header->height() / 2));
  EXPECT_GT(table.columnWidth(1), 100);
  EXPECT_EQ(tooltipOf(1).toStdString(), "");
  QToolTip::hideText();
  QApplication::setFont(original);
}

TEST_F(WindowTest, CopyFromTheTableMenu) {
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"1", "10.0.0.1", "80"}, {"2", "10.0.0.2", "8080"}, {"3", "10.0.0.3", "3128"}});
  struct Case {
    const char* what;
    int row;  // 3 is below the last row
    Qt::MouseButton chooseWith;
    QString want;
  };
  const Case cases[] = {
      {"second row", 1, Qt::LeftButton, u"10.0.0.2:8080"_s},
      {"first row, chosen with the right button", 0, Qt::RightButton, u"10.0.0.1:80"_s},
      {"below the last row", 3, Qt::LeftButton, u":"_s},
  };
  for (const Case& c : cases) {
    Table()->selectRow(2);
    SetClipboard(u"before"_s);
    QStringList items;
    QPoint popupAt;
    WhenPopupOpens([&](QMenu& popup) {
      popupAt = popup.pos();
      for (const QAction* a : popup.actions()) items << a->text();
      QAction* copy = PopupItem(popup, u"复制"_s);
      ASSERT_NE(copy, nullptr);
      QTest::mouseClick(&popup, c.chooseWith, Qt::NoModifier, popup.actionGeometry(copy).center());
    });
    RightClick(RowPoint(c.row));
    EXPECT_EQ(items, QStringList{u"复制"_s}) << c.what;
    EXPECT_EQ(popupAt, QCursor::pos() + QPoint(3, 3)) << c.what;
    EXPECT_EQ(Window().SelectedRow(), c.row == 3 ? -1 : c.row) << c.what;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Clipboard() == c.want; })) << c.what;
    EXPECT_EQ(Clipboard(), c.want) << c.what;
  }
}

// The context-menu key opens the table's menu without a mouse, at the selected
// row (at the table's top left with none), and its "复制" copies as a
// right-click's does.
TEST_F(WindowTest, TheMenuKeyOpensTheTableMenu) {
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"1", "10.0.0.1", "80"}, {"2", "10.0.0.2", "8080"}});
  for (int row : {1, -1}) {
    Table()->setFocus();
    if (row >= 0) {
      Table()->selectRow(row);
    } else {
      Table()->clearSelection();
    }
    SetClipboard(u"before"_s);
    QPoint popupAt;
    WhenPopupOpens([&](QMenu& popup) {
      popupAt = popup.pos();
      QAction* copy = PopupItem(popup, u"复制"_s);
      ASSERT_NE(copy, nullptr);
      QTest::keyClick(&popup, Qt::Key_Down);
      QTest::keyClick(&popup, Qt::Key_Return);
    });
    QContextMenuEvent byKeyboard(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                 Table()->viewport()->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(Table()->viewport(), &byKeyboard);
    const QRect shown =
        row >= 0 ? Table()->visualRect(Table()->model()->index(row, 0)) : QRect(0, 0, 1, 1);
    EXPECT_EQ(popupAt, Table()->viewport()->mapToGlobal(row >= 0 ? shown.bottomLeft() : QPoint()) +
                           QPoint(3, 3))
        << row;
    const QString want = row >= 0 ? u"10.0.0.2:8080"_s : u":"_s;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Clipboard() == want; })) << row;
  }
}

// The copy keys copy what "复制" copies, the selected row's address or ":" with
// no row selected, never the current cell alone.
TEST_F(WindowTest, CopyKeysCopyTheAddress) {
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"1", "10.0.0.1", "80"}, {"2", "10.0.0.2", "8080"}});
  struct Case {
    const char* what;
    int row;  // -1: nothing selected
    Qt::Key key;
    QString want;
  };
  const Case cases[] = {
      {"Ctrl+C on the second row", 1, Qt::Key_C, u"10.0.0.2:8080"_s},
      {"Ctrl+Insert on the first row", 0, Qt::Key_Insert, u"10.0.0.1:80"_s},
      {"Ctrl+C with nothing selected", -1, Qt::Key_C, u":"_s},
  };
  for (const Case& c : cases) {
    Table()->setFocus();
    if (c.row >= 0) {
      // The current cell is the IP, which is all a plain table would copy.
      Table()->setCurrentIndex(Table()->model()->index(c.row, 1));
    } else {
      Table()->clearSelection();
    }
    SetClipboard(u"before"_s);
    QTest::keyClick(Table(), c.key, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), c.want) << c.what;
  }
}

TEST_F(WindowTest, EmptyTableMenuCopiesAColon) {
  ASSERT_TRUE(ShowAndActivate());
  SetClipboard(u"before"_s);
  WhenPopupOpens([](QMenu& popup) {
    QAction* copy = PopupItem(popup, u"复制"_s);
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(&popup, Qt::LeftButton, Qt::NoModifier, popup.actionGeometry(copy).center());
  });
  RightClick(QPoint(30, 30));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Clipboard() == u":"_s; }));
}

// The chosen item's handler is not run inside ShowPopupMenu but as an event of
// its own once the call has returned.
TEST_F(WindowTest, ChosenItemRunsAfterThePopupCloses) {
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"1", "10.0.0.9", "9000"}});
  Table()->selectRow(0);
  SetClipboard(u"before"_s);
  WhenPopupOpens([](QMenu& popup) {
    QAction* copy = PopupItem(popup, u"复制"_s);
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(&popup, Qt::LeftButton, Qt::NoModifier, popup.actionGeometry(copy).center());
  });
  Window().ShowPopupMenu(TableMenu());
  EXPECT_EQ(Clipboard(), u"before"_s);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Clipboard() == u"10.0.0.9:9000"_s; }));
}

TEST_F(WindowTest, EscapeOnTheMenuCopiesNothing) {
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"1", "10.0.0.1", "80"}});
  SetClipboard(u"before"_s);
  bool opened = false;
  WhenPopupOpens([&](QMenu& popup) {
    opened = true;
    QTest::keyClick(&popup, Qt::Key_Escape);
  });
  RightClick(RowPoint(0));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(Window().isVisible()) << "Esc closed the menu, not the window";
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(Clipboard(), u"before"_s);
}

TEST_F(WindowTest, HeaderClickSortsNothing) {
  ASSERT_TRUE(ShowAndActivate());
  AddRows({{"2", "10.0.0.2"}, {"3", "10.0.0.3"}, {"1", "10.0.0.1"}});
  Table()->selectRow(1);
  QHeaderView* header = Table()->horizontalHeader();
  for (int column : {0, 1}) {
    const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  EXPECT_EQ(Window().GetCellText(0, 0), Text("2"));
  EXPECT_EQ(Window().GetCellText(1, 0), Text("3"));
  EXPECT_EQ(Window().GetCellText(2, 0), Text("1"));
  EXPECT_EQ(Window().GetCellText(2, 1), Text("10.0.0.1"));
  EXPECT_EQ(Window().SelectedRow(), 1);
  EXPECT_EQ(Table()->selectionModel()->selectedIndexes().size(), 8);  // one whole row
}

}  // namespace
}  // namespace velmora

// The window needs a QApplication for the whole run; tests find the offscreen
// platform even when started without the environment ctest gives them.
int main(int argc, char** argv) { return velmora::test_support::RunGuiTests(argc, argv); }
