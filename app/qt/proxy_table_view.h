// The proxy table's view: a report-style list with one selected row at most.
#pragma once

#include <QTableView>

#include "app/table_view_driver.h"

namespace velmora::qt {

// A right-click in the row area selects the row under the pointer, or clears the
// selection below the last row, and then raises rightClicked once the button is
// released. The copy keys (Ctrl+C, Ctrl+Insert) raise copyRequested instead of
// copying the current cell. The selection is drawn only while the table has the
// focus, whatever the style; it is kept either way. Rows appended below the
// visible area change only the scroll bar: the rows in sight are neither laid
// out nor painted again for them.
class ProxyTableView final : public QTableView {
  Q_OBJECT

 public:
  explicit ProxyTableView(QWidget* parent = nullptr);

  // The rows in the visible area, counting the room below the last row.
  TableView::VisibleRows VisibleRows() const;

 signals:
  void rightClicked();
  // The context-menu key or Shift+F10 in the table.
  void menuKeyPressed();
  void copyRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The row count changed from `oldCount` to `newCount`.
  void RowCountChanged(int oldCount, int newCount);

  bool rightPressed_ = false;
};

}  // namespace velmora::qt
