// The program's one window: the proxy table, the status label, the Refresh
// button and the hidden popup menu, and the operations the handlers and the
// collection workers use on them.
#pragma once

#include <QWidget>

#include "app/qt/qt_window_thread.h"
#include "app/window_operations.h"
#include "collect/listing.h"
#include "text/text.h"

class QLabel;
class QMenu;
class QPushButton;

namespace velmora {

class ProxyTableModel;
class ProxyTableStore;
class ProxyTableView;

// Fixed client size. 616 x 304 is the outer size on a classic desktop frame
// (3 pixels of fixed frame on every side, a 19-pixel title bar); this is what
// that frame leaves inside, and the controls end at x 600 and y 272.
inline constexpr int kClientWidth = 610;
inline constexpr int kClientHeight = 279;
// The outer size by which the window is centred.
inline constexpr int kOuterWidth = 616;
inline constexpr int kOuterHeight = 304;

// Every operation may be called from any thread and takes effect whole before it
// returns. The table's rows live in a store that every thread writes directly;
// the label, the selection, the menu and the clipboard are the window's thread's,
// and a call from another thread is carried out there while the caller waits.
// Rows and columns count from 0.
class MainWindow final : public QWidget, public StoreWindow {
  Q_OBJECT

 public:
  // Refresh collects from the listing at `listingUrl`; the program always uses
  // the built-in address, tests their own loopback listing.
  explicit MainWindow(Text listingUrl = ListingBaseUrl());
  ~MainWindow() override;

  // -1 when no row is selected.
  int SelectedRow() override;

  void SetLabelCaption(const Text& text) override;

  // Shows the items of `menu` as a new popup at the pointer moved by (3, 3) and
  // returns when it closes. The chosen item's command runs afterwards, as an
  // event of its own.
  void ShowPopupMenu(const PopupMenu& menu) override;

  // Replaces the clipboard's content by `text` as plain text; true when the
  // clipboard holds it afterwards.
  bool SetClipboardText(const Text& text) override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 protected:
  ProxyTableStore& Rows() override { return store_; }

 private:
  QtWindowThread thread_{*this};
  ProxyTableModel* model_;
  ProxyTableStore& store_;
  ProxyTableView* table_;
  QLabel* label_;
  QPushButton* button_;
  QMenu* menu_;
  Text listingUrl_;
};

// Ends the program with `status` once the window has closed, as EndProgram
// (app/handlers.h) does, letting Qt end first: the application object, which
// must have been made with new, is deleted.
[[noreturn]] void EndProgram(int status);

}  // namespace velmora
