// The proxy table's model: the Qt view's side of the row store, on the window's
// thread.
#pragma once

#include <QAbstractTableModel>

#include "app/proxy_table_store.h"

namespace velmora::qt {

// Reads a ProxyTableStore that any thread may write. rowCount() is the number
// of rows the view has been told of, which only Reset and Append change (the
// view driver calls them through the window); data() reads the store as it is
// at that moment.
class ProxyTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ProxyTableModel(const ProxyTableStore& store, QObject* parent = nullptr);

  // The table holds `rowCount` rows since an emptying: one reset.
  void Reset(int rowCount);
  // Rows [from, to) were appended: one insertion.
  void Append(int from, int to);
  // Cells of rows `first` to `last` were written.
  void Redraw(int first, int last);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const ProxyTableStore& store_;
  int rows_ = 0;  // the rows the view has been told of
};

}  // namespace velmora::qt
