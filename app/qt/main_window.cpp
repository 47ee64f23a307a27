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
#include <memory>
#include <mutex>
#include <utility>

#include "app/handlers.h"
#include "app/qt/proxy_table_model.h"
#include "app/qt/proxy_table_view.h"
#include "app/qt/qt_text.h"
#include "app/qt/qt_window_thread.h"
#include "app/window_layout.h"
#include "app/window_thread.h"

// The icon lives in this static library, whose resource initialiser the linker
// would otherwise drop; this must stand outside any namespace.
static void InitAppResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(velmora); });
}

namespace velmora::qt {

using namespace Qt::Literals::StringLiterals;

namespace {

QRect ToQRect(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }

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
  if (label && qobject_cast<MainWindow*>(label->parent()) &&
      label->objectName() == FromLayout(layout::kLabel.name)) {
    return new StatusLineAccessible(label);
  }
  return nullptr;
}

}  // namespace

MainWindow::MainWindow(Text listingUrl)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      StoreWindow(std::make_unique<QtWindowThread>(*this)),
      model_(new ProxyTableModel(View().Store(), this)),
      table_(new ProxyTableView(this)),
      label_(new QLabel(this)),
      button_(new QPushButton(this)),
      menu_(new QMenu(this)),
      listingUrl_(std::move(listingUrl)) {
  InitAppResources();
  static std::once_flag accessible;
  std::call_once(accessible, [] { QAccessible::installFactory(&WindowAccessible); });
  setObjectName(u"MainWindow"_s);
  setWindowTitle(FromLayout(layout::kTitle));
  setWindowIcon(QIcon(u":/velmora/icon.svg"_s));
  const QSize client(layout::kClientSize.width, layout::kClientSize.height);
  if (SizeMustFollowCompositor()) {
    setMinimumSize(client);
    resize(client);
  } else {
    setFixedSize(client);
  }
  // Qt knows the frame only once the window is shown, so it is centred by the
  // outer size of the classic frame.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->geometry();
    move(desk.x() + (desk.width() - layout::kClassicOuterSize.width) / 2,
         desk.y() + (desk.height() - layout::kClassicOuterSize.height) / 2);
  }

  // Created in focus order: Tab goes from the table to the button and back.
  table_->setObjectName(FromLayout(layout::kTable.name));
  table_->setAccessibleName(FromLayout(layout::kTableAccessibleName));
  table_->setGeometry(ToQRect(layout::kTable.rect));
  table_->setModel(model_);
  for (int c = 0; c < layout::kColumnCount; ++c) {
    table_->setColumnWidth(c, layout::kColumns[static_cast<std::size_t>(c)].width);
  }

  label_->setObjectName(FromLayout(layout::kLabel.name));
  label_->setGeometry(ToQRect(layout::kLabel.rect));
  label_->setText(FromLayout(layout::kLabel.text));
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setWordWrap(false);  // a long caption is cut off at the right edge
  label_->setFocusPolicy(Qt::NoFocus);
  QPalette red = label_->palette();
  red.setColor(QPalette::WindowText, QColor(layout::kLabelColor.red, layout::kLabelColor.green,
                                            layout::kLabelColor.blue));
  label_->setPalette(red);

  button_->setObjectName(FromLayout(layout::kButton.name));
  button_->setGeometry(ToQRect(layout::kButton.rect));
  button_->setText(FromLayout(layout::kButton.text));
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

  nextSync_.setSingleShot(true);
  connect(&nextSync_, &QTimer::timeout, this, [this] { View().Sync(); });

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setObjectName(u"escape"_s);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  connect(button_, &QPushButton::clicked, this, [this] { StartCollection(*this, listingUrl_); });
  connect(table_, &ProxyTableView::rightClicked, this, [this] { ShowTableMenu(*this); });
  // The same menu without a mouse, at the selected row.
  connect(table_, &ProxyTableView::menuKeyPressed, this, [this] {
    menuByKeyboard_ = true;
    ShowTableMenu(*this);
    menuByKeyboard_ = false;
  });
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
  const QSize fixed(layout::kClientSize.width, layout::kClientSize.height);
  if (!(windowState() & kForcedStates) && event->size() != fixed) resize(fixed);
}

void MainWindow::ResetRows(int rowCount) { model_->Reset(rowCount); }

void MainWindow::AppendRows(int from, int to) { model_->Append(from, to); }

void MainWindow::RedrawRows(int first, int last) { model_->Redraw(first, last); }

bool MainWindow::ScheduleSync(std::chrono::milliseconds delay) {
  nextSync_.start(delay);
  return true;
}

void MainWindow::CancelSync() { nextSync_.stop(); }

TableView::VisibleRows MainWindow::Visible() { return table_->VisibleRows(); }

int MainWindow::ViewSelectedRow() {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::ShowCaption(const Text& caption) {
  const QString before = label_->text();
  label_->setText(ToQString(caption));
  // The label tells of its new name; the status line's text changes too.
  if (QAccessible::isActive() && label_->text() != before) {
    QAccessibleTextUpdateEvent update(label_, 0, before, label_->text());
    QAccessible::updateAccessibility(&update);
  }
}

std::optional<std::size_t> MainWindow::RunPopupMenu(const PopupMenu& menu) {
  QMenu popup(this);
  popup.setObjectName(u"popupMenu"_s);
  popup.setTitle(ToQString(menu.caption));
  popup.setAccessibleName(popup.title());
  for (const MenuItem& item : menu.items) {
    QAction* shown = popup.addAction(ToQString(item.caption));
    shown->setObjectName(shown->text());
  }
  QPoint where = QCursor::pos();
  if (menuByKeyboard_) {
    // At the selected row, or at the list's top left when none is selected.
    const int selected = ViewSelectedRow();
    const QRect row = selected >= 0 ? table_->visualRect(model_->index(selected, 0)) : QRect();
    where = table_->viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0));
  }
  const QAction* chosen = popup.exec(where + QPoint(3, 3));
  const qsizetype at = chosen ? popup.actions().indexOf(chosen) : -1;
  if (at < 0) return std::nullopt;
  return static_cast<std::size_t>(at);
}

bool MainWindow::PutOnClipboard(const Text& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString wanted = ToQString(text);
  clipboard->setText(wanted);
  // Owning the clipboard means it holds our text; where the platform does not
  // say (offscreen), read it back.
  return clipboard->ownsClipboard() || clipboard->text() == wanted;
}

void EndProgram(int status) {
  velmora::EndProgram(status, [] { delete qApp; });
}

}  // namespace velmora::qt
