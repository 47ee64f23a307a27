#include "app/qt/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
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
#include <QResizeEvent>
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

constexpr Qt::WindowStates kForcedStates = Qt::WindowMaximized | Qt::WindowFullScreen;

// A Wayland compositor that maximises a window (its own shortcut, or the maximise
// button of the title bar the toolkit draws itself when the compositor draws
// none) requires the next frame to have exactly the size it configured, and ends
// the program with a protocol error otherwise. A window whose largest size is its
// smallest can never meet that, so there the window only has a smallest size.
bool SizeMustFollowCompositor() { return QGuiApplication::platformName().startsWith(u"wayland"_s); }

// The status label as a screen reader should know it: the window's status line,
// whose caption is its name and its text, so that a caption set while the focus
// is elsewhere reaches the user as a change of the status line's text rather
// than as the renaming of an unfocused label. Read-only; no selection, no caret.
class StatusLineAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StatusLineAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? Caption() : QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  QString text(int startOffset, int endOffset) const override {
    return Caption().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Caption().size()); }
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = -1;
    return {};
  }

 private:
  QString Caption() const { return static_cast<QLabel*>(widget())->text(); }
};

// The top level is a frame named by its title (the toolkit calls a plain widget
// a filler), and the status label is the status line.
QAccessibleInterface* WindowAccessible(const QString&, QObject* object) {
  if (auto* window = qobject_cast<MainWindow*>(object)) {
    return new QAccessibleWidget(window, QAccessible::Window);
  }
  auto* label = qobject_cast<QLabel*>(object);
  if (label && qobject_cast<MainWindow*>(label->parent()) && label->objectName() == u"标签1"_s) {
    return new StatusLineAccessible(label);
  }
  return nullptr;
}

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
  static std::once_flag accessible;
  std::call_once(accessible, [] { QAccessible::installFactory(&WindowAccessible); });
  setObjectName(u"MainWindow"_s);
  setWindowTitle(u"Velmora"_s);
  setWindowIcon(QIcon(u":/velmora/icon.svg"_s));
  if (SizeMustFollowCompositor()) {
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
  } else {
    setFixedSize(kClientWidth, kClientHeight);
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->geometry();
    move(desk.x() + (desk.width() - kOuterWidth) / 2,
         desk.y() + (desk.height() - kOuterHeight) / 2);
  }

  // Created in focus order: Tab goes from the table to the button and back.
  table_->setObjectName(u"超级列表框1"_s);
  table_->setAccessibleName(u"代理列表"_s);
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

// The window has one size and one state: a maximised or full-screen state that
// the desktop imposed anyway is undone as soon as it is reported, and a size the
// compositor gave outside those states is put back.
void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !(windowState() & kForcedStates)) return;
  QMetaObject::invokeMethod(
      this, [this] { setWindowState(windowState() & ~kForcedStates); }, Qt::QueuedConnection);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize fixed(kClientWidth, kClientHeight);
  if (!(windowState() & kForcedStates) && event->size() != fixed) resize(fixed);
}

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
  CallOnWindowThread(thread_, [this, &text] {
    const QString before = label_->text();
    label_->setText(ToQString(text));
    // The label tells of its new name; the status line's text changes too.
    if (QAccessible::isActive() && label_->text() != before) {
      QAccessibleTextUpdateEvent update(label_, 0, before, label_->text());
      QAccessible::updateAccessibility(&update);
    }
  });
}

void MainWindow::ShowPopupMenu(const PopupMenu& menu) {
  CallOnWindowThread(thread_, [this, &menu] {
    QMenu popup(this);
    popup.setObjectName(u"popupMenu"_s);
    popup.setTitle(ToQString(menu.caption));
    popup.setAccessibleName(popup.title());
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
