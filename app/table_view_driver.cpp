#include "app/table_view_driver.h"

#include <algorithm>

namespace velmora {

TableViewDriver::TableViewDriver(WindowThread& thread, TableView& view, SyncPace pace)
    : thread_(thread),
      view_(view),
      // Called by whichever thread made the change.
      store_([this] { PostToWindowThread(thread_, [this] { ChangeReported(); }); }),
      pace_(store_, pace) {}

void TableViewDriver::ChangeReported() {
  const ProxyTableStore::Changes pending = store_.PendingChanges();
  const bool edited = pending.firstEdited <= pending.lastEdited;
  // A sync since the change (before a caption) may have told the view already.
  if (!pending.reset && pending.rowCount == shownRows_ && !edited) return;
  const TableView::VisibleRows visible = view_.Visible();
  const bool appendedInView = pending.rowCount > shownRows_ && shownRows_ < visible.end;
  const bool editedInView = pending.firstEdited <= pending.lastEdited &&
                            pending.firstEdited < visible.end &&
                            pending.lastEdited >= visible.first;
  const auto wait = pace_.ChangeReported(pending.reset || appendedInView || editedInView);
  if (!wait) return;
  // Without a timer the rows are not left waiting: they go to the view now.
  if (!view_.ScheduleSync(std::chrono::ceil<std::chrono::milliseconds>(*wait))) Sync();
}

void TableViewDriver::Sync() {
  view_.CancelSync();
  const ProxyTableStore::Changes changes = pace_.Take();
  if (changes.reset) {
    shownRows_ = changes.rowCount;
    view_.ResetRows(shownRows_);
    return;
  }
  // Rows out of sight are read afresh whenever they come into view, so only the
  // visible ones among the written are redrawn; appended rows come whole.
  const TableView::VisibleRows visible = view_.Visible();
  const int first = std::max(changes.firstEdited, visible.first);
  const int last = std::min({changes.lastEdited, visible.end - 1, shownRows_ - 1});
  if (first <= last) view_.RedrawRows(first, last);
  if (changes.rowCount > shownRows_) {
    const int from = shownRows_;
    shownRows_ = changes.rowCount;
    view_.AppendRows(from, shownRows_);
  }
}

int TableViewDriver::SelectedRow() { return ShowsCurrentRows() ? view_.ViewSelectedRow() : -1; }

}  // namespace velmora
