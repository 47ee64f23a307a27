// The proxy table's model: the view's side of the row store, on the window's
// thread.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>

#include "app/proxy_table_store.h"
#include "app/qt/qt_window_thread.h"
#include "app/view_sync.h"

namespace velmora {

// Follows a ProxyTableStore that any thread may write. The first change after a
// sync queues one call to this thread, and syncs come as often as ViewSync
// allows: each tells the view of a reset in one reset, of every appended row in one
// insertion and of the written cells of rows it already shows in one
// dataChanged. rowCount() is the number of rows the view has been told of, which
// only a sync changes; data() reads the store as it is at that moment.
class ProxyTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = ProxyTableStore::kColumnCount;

  explicit ProxyTableModel(QObject* parent = nullptr);

  ProxyTableStore& Store() { return store_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // True while the rows the view shows are those of the store's present
  // generation: no emptying of the table is still on its way to the view.
  bool ShowsCurrentRows() const;
  // Tells the view of every change made so far, now.
  void Sync();

 private:
  // On the window's thread, for the change that the store reported.
  void ChangeReported();

  QtWindowThread thread_{*this};
  ProxyTableStore store_;
  ViewSync sync_{store_};
  int shownRows_ = 0;  // the rows the view has been told of
  QTimer nextSync_;    // the next sync, when the last one was too recent
};

}  // namespace velmora
