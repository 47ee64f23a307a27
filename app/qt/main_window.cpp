#include "app/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <mutex>
#include <utility>

#include "app/handlers.h"
#include "app/qt/proxy_table_model.h"
#include "app/qt/proxy_table_view.h"
#include "app/qt/qt_text.h"
#include "app/window_thread.h"

// The icon lives in this static library, whose resource initialiser the linker
// would otherwise drop; this must stand outside any namespace.
static void InitAppResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(velmora); });
}

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kColumnWidths[ProxyTableModel::kColumnCount] = {40, 100, 50, 100, 50, 65, 65, 110};

}  // namespace

MainWindow::MainWindow(Text listingUrl)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      model_(new ProxyTableModel(this)),
      store_(model_->Store()),
      table_(new ProxyTableView(this)),
      label_(new QLabel(this)),
      button_(new QPushButton(this)),
      menu_(new QMenu(this)),
      listingUrl_(std::move(listingUrl)) {
  InitAppResources();
  setObjectName(u"MainWindow"_s);
  setWindowTitle(u"Velmora"_s);
  setWindowIcon(QIcon(u":/velmora/icon.svg"_s));
  setFixedSize(kClientWidth, kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->geometry();
    move(desk.x() + (desk.width() - kOuterWidth) / 2,
         desk.y() + (desk.height() - kOuterHeight) / 2);
  }

  // Created in focus order: Tab goes from the table to the button and back.
  table_->setObjectName(u"超级列表框1"_s);
  table_->setGeometry(4, 4, 596, 236);
  table_->setModel(model_);
  for (int c = 0; c < ProxyTableModel::kColumnCount; ++c) {
    table_->setColumnWidth(c, kColumnWidths[c]);
  }

  label_->setObjectName(u"标签1"_s);
  label_->setGeometry(4, 244, 304, 28);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setWordWrap(false);  // a long caption is cut off at the right edge
  label_->setFocusPolicy(Qt::NoFocus);
  QPalette red = label_->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  label_->setPalette(red);

  button_->setObjectName(u"按钮1"_s);
  button_->setGeometry(524, 244, 76, 28);
  button_->setText(u"刷新"_s);
  button_->setDefault(false);
  button_->setAutoDefault(false);  // Enter does nothing of its own

  // The table's menu "菜单", hidden: it is only ever shown as a popup.
  const PopupMenu& tableMenu = TableMenu();
  menu_->setObjectName(ToQString(tableMenu.caption));
  menu_->setTitle(menu_->objectName());
  for (const MenuItem& item : tableMenu.items) {
    QAction* action = menu_->addAction(ToQString(item.caption));
    action->setObjectName(action->text());
    connect(action, &QAction::triggered, this,
            [this, command = item.command] { RunMenuCommand(*this, command); });
  }

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setObjectName(u"escape"_s);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  connect(button_, &QPushButton::clicked, this, [this] { StartCollection(*this, listingUrl_); });
  connect(table_, &ProxyTableView::rightClicked, this, [this] { ShowTableMenu(*this); });
  connect(table_, &ProxyTableView::copyRequested, this, [this] { CopyAddress(*this); });
}

MainWindow::~MainWindow() = default;

void MainWindow::DeleteAllRows() { store_.Clear(); }

int MainWindow::InsertRow() { return store_.AppendRow(); }

int MainWindow::RowCount() { return store_.RowCount(); }

void MainWindow::SetCellText(int row, int column, const Text& text) {
  store_.SetCell(row, column, text);
}

Text MainWindow::GetCellText(int row, int column) { return store_.Cell(row, column); }

int MainWindow::SelectedRow() {
  return CallOnWindowThread(thread_, [this] {
    // Rows the table no longer holds are not selected, even before the view
    // has heard that the table was emptied.
    if (!model_->ShowsCurrentRows()) return -1;
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  });
}

void MainWindow::SetLabelCaption(const Text& text) {
  CallOnWindowThread(thread_, [this, &text] { label_->setText(ToQString(text)); });
}

void MainWindow::ShowPopupMenu(const PopupMenu& menu) {
  CallOnWindowThread(thread_, [this, &menu] {
    QMenu popup(this);
    popup.setObjectName(u"popupMenu"_s);
    popup.setTitle(ToQString(menu.caption));
    for (const MenuItem& item : menu.items) {
      QAction* shown = popup.addAction(ToQString(item.caption));
      shown->setObjectName(shown->text());
    }
    const QAction* chosen = popup.exec(QCursor::pos() + QPoint(3, 3));
    const qsizetype at = chosen ? popup.actions().indexOf(chosen) : -1;
    if (at < 0 || at >= static_cast<qsizetype>(menu.items.size())) return;
    // The item's command runs later, as an event of its own, not inside this
    // call.
    PostToWindowThread(thread_, [this, command = menu.items[static_cast<std::size_t>(at)].command] {
      RunMenuCommand(*this, command);
    });
  });
}

bool MainWindow::SetClipboardText(const Text& text) {
  return CallOnWindowThread(thread_, [&text] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString wanted = ToQString(text);
    clipboard->setText(wanted);
    // Owning the clipboard means it holds our text; where the platform does not
    // say (offscreen), read it back.
    return clipboard->ownsClipboard() || clipboard->text() == wanted;
  });
}

void EndProgram(int status) {
  EndProgram(status, [] { delete qApp; });
}

}  // namespace velmora
