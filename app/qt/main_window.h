// The program's one window on Qt: the proxy table (a table view over the row
// store), the red status label, the Refresh button and the hidden popup menu,
// built from the window's description (app/window_layout.h).
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <optional>

#include "app/store_window.h"
#include "collect/listing.h"
#include "text/text.h"

class QLabel;
class QMenu;
class QPushButton;

namespace velmora::qt {

class ProxyTableModel;
class ProxyTableView;

// Every operation may be called from any thread and takes effect whole before it
// returns (see StoreWindow). Rows and columns count from 0.
class MainWindow final : public QWidget, public StoreWindow {
  Q_OBJECT

 public:
  // Refresh collects from the listing at `listingUrl`; the program always uses
  // the built-in address, tests their own loopback listing.
  explicit MainWindow(Text listingUrl = ListingBaseUrl());
  ~MainWindow() override;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // The view driver's calls into the table view.
  void ResetRows(int rowCount) override;
  void AppendRows(int from, int to) override;
  void RedrawRows(int first, int last) override;
  bool ScheduleSync(std::chrono::milliseconds delay) override;
  void CancelSync() override;
  VisibleRows Visible() override;
  int ViewSelectedRow() override;

  void ShowCaption(const Text& caption) override;
  std::optional<std::size_t> RunPopupMenu(const PopupMenu& menu) override;
  bool PutOnClipboard(const Text& text) override;

 private:
  ProxyTableModel* model_;
  ProxyTableView* table_;
  QLabel* label_;
  QPushButton* button_;
  QMenu* menu_;
  QTimer nextSync_;              // the view's next sync, when it waits
  bool menuByKeyboard_ = false;  // the popup on its way was asked for with the keyboard
  Text listingUrl_;
};

// Ends the program with `status` once the window has closed, as EndProgram
// (app/handlers.h) does, letting Qt end first: the application object, which
// must have been made with new, is deleted.
[[noreturn]] void EndProgram(int status);

}  // namespace velmora::qt
