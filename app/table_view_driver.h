// The proxy table's view driver, written once for every toolkit: it owns the
// row store, decides when the toolkit's view hears of the store's changes and
// what it is told (an emptying, the rows appended, the visible rows whose cells
// were written), and answers for the view's selection while an emptying is on
// its way. A shell implements TableView with its toolkit's few calls.
#pragma once

#include <chrono>

#include "app/proxy_table_store.h"
#include "app/view_sync.h"
#include "app/window_thread.h"

namespace velmora {

// What the driver needs of a toolkit's table view. Every call comes on the
// window's thread. Rows count from 0.
class TableView {
 public:
  // Rows [first, end) are in the view's visible area, counting the room below
  // the last row: a row at `end` or beyond is out of sight.
  struct VisibleRows {
    int first = 0;
    int end = 0;
  };

  virtual ~TableView() = default;

  // The table was emptied and holds `rowCount` rows now: the view shows them
  // from the top, nothing selected.
  virtual void ResetRows(int rowCount) = 0;
  // Rows [from, to) were appended at the end; the view had `from` rows.
  virtual void AppendRows(int from, int to) = 0;
  // Cells of the visible rows `first` to `last` were written: redraw those rows.
  virtual void RedrawRows(int first, int last) = 0;
  // The view calls TableViewDriver::Sync once `delay` has passed, instead of a
  // sync scheduled before; false when it cannot (no timer to be had).
  virtual bool ScheduleSync(std::chrono::milliseconds delay) = 0;
  // A scheduled sync is no longer wanted.
  virtual void CancelSync() = 0;
  virtual VisibleRows Visible() = 0;
  // The row the user selected, -1 for none.
  virtual int ViewSelectedRow() = 0;
};

class TableViewDriver {
 public:
  // The store's changes are carried to `thread`, where `view` hears of them.
  // Both must outlive the driver; neither is used before a row is written.
  TableViewDriver(WindowThread& thread, TableView& view, SyncPace pace = {});
  TableViewDriver(const TableViewDriver&) = delete;
  TableViewDriver& operator=(const TableViewDriver&) = delete;

  // Any thread writes the rows here.
  ProxyTableStore& Store() { return store_; }
  const ProxyTableStore& Store() const { return store_; }

  // The rest on the window's thread.

  // Tells the view of every change to the rows so far, now: the view's timer
  // calls it, and so does anything that must not show before the rows do.
  void Sync();
  // The rows the view has been told of.
  int ShownRows() const { return shownRows_; }
  // True while the rows the view shows are those of the store's present
  // generation: no emptying of the table is still on its way to the view.
  bool ShowsCurrentRows() const { return pace_.ShowsCurrentRows(); }
  // The view's selected row, -1 when none or while an emptying of the table
  // has not yet reached the view: a row that is gone is never selected.
  int SelectedRow();

 private:
  // The store reported a change.
  void ChangeReported();

  WindowThread& thread_;
  TableView& view_;
  ProxyTableStore store_;
  ViewSync pace_;
  int shownRows_ = 0;
};

}  // namespace velmora
