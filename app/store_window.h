// The program's window as every toolkit shares it: the table's rows in a store
// that any thread writes directly, followed by the toolkit's view through the
// view driver, and the label, selection, popup menu and clipboard carried to
// the window's thread. A shell derives from it and adds only its toolkit's
// calls: the table view's (TableView), the caption, the popup and the
// clipboard.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "app/table_view_driver.h"
#include "app/window_operations.h"
#include "app/window_thread.h"
#include "text/text.h"

namespace velmora {

// Every operation may be called from any thread and takes effect whole before
// it returns. Rows and columns count from 0.
class StoreWindow : public WindowOperations, protected TableView {
 public:
  StoreWindow(const StoreWindow&) = delete;
  StoreWindow& operator=(const StoreWindow&) = delete;

  // Straight to the store, from any thread, each whole under its lock.
  void DeleteAllRows() final { table_.Store().Clear(); }
  // The new row's index (the row count before the call), -1 if none was added;
  // counting and appending are one step.
  int InsertRow() final { return table_.Store().AppendRow(); }
  int RowCount() final { return table_.Store().RowCount(); }
  // A cell that does not exist is ignored.
  void SetCellText(int row, int column, const Text& text) final {
    table_.Store().SetCell(row, column, text);
  }
  // The empty text for a cell that does not exist.
  Text GetCellText(int row, int column) final { return table_.Store().Cell(row, column); }

  // On the window's thread (carried there from another one while the caller
  // waits).

  // -1 when no row is selected, or while an emptying of the table has not yet
  // reached the view.
  int SelectedRow() final;
  // The view is told of every row written so far before the caption changes, so
  // a caption that says the walk is done never shows beside a table that lacks
  // rows the walk wrote before it.
  void SetLabelCaption(const Text& text) final;
  // The chosen item's command runs afterwards, through RunMenuCommand, as an
  // event of its own, not within this call.
  void ShowPopupMenu(const PopupMenu& menu) final;
  bool SetClipboardText(const Text& text) final;

  // The table's view driver, for the shell: its sync timer calls Sync().
  TableViewDriver& View() { return table_; }
  // The window's thread, for calls the shell carries there.
  WindowThread& Thread() { return *thread_; }

 protected:
  // Calls are carried to `thread`.
  explicit StoreWindow(std::unique_ptr<WindowThread> thread);
  ~StoreWindow() override;

  // The shell's part, each called on the window's thread.

  // Shows `caption` in the status label.
  virtual void ShowCaption(const Text& caption) = 0;
  // Shows `menu` as a new popup at the pointer moved by (3, 3) and returns
  // when it closes: the index of the chosen item, or nothing.
  virtual std::optional<std::size_t> RunPopupMenu(const PopupMenu& menu) = 0;
  // Replaces the clipboard's content by `text` as plain text; true when the
  // clipboard holds it afterwards.
  virtual bool PutOnClipboard(const Text& text) = 0;

 private:
  const std::unique_ptr<WindowThread> thread_;
  TableViewDriver table_;
};

}  // namespace velmora
