/*
 * Presents the row store to Qt's views. It keeps its own row count and changes it only through
 * Reset, Append and Redraw, so a view sees exactly the rows that have been announced, even while
 * the store already holds more. Cell text is read through ReadCell under the store's lock and
 * converted at once. Every cell and header is left-aligned and vertically centred.
 */
#include "app/qt/proxy_table_model.h"

#include <array>
#include <string_view>

#include "app/qt/qt_text.h"
#include "app/window_layout.h"

namespace velmora::qt {

namespace {

constexpr int kColumnCount = layout::kColumnCount;

QVariant LeftAligned() { return Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter).toInt(); }

}  // namespace

ProxyTableModel::ProxyTableModel(const ProxyTableStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

void ProxyTableModel::Reset(int rowCount) {
  beginResetModel();
  rows_ = rowCount;
  endResetModel();
}

void ProxyTableModel::Append(int from, int to) {
  // Only an append that continues exactly at the current count is taken: with 5 rows, Append(5,8)
  // inserts rows 5 to 7, while Append(4,8) or Append(5,5) is ignored.
  if (to <= from || from != rows_) return;
  beginInsertRows(QModelIndex(), from, to - 1);
  rows_ = to;
  endInsertRows();
}

void ProxyTableModel::Redraw(int first, int last) {
  // A range reaching outside the announced rows is dropped, so dataChanged never names a row the
  // view does not have.
  if (first > last || first < 0 || last >= rows_) return;
  emit dataChanged(index(first, 0), index(last, kColumnCount - 1), {Qt::DisplayRole});
}

int ProxyTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int ProxyTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProxyTableModel::data(const QModelIndex& index, int role) const {
  // Rejects indexes from other models and indexes outside rowCount and columnCount.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  switch (role) {
    case Qt::DisplayRole: {
      QString shown;
      // A row the store no longer holds, after a Clear but before the Reset reaches the model,
      // reads as empty text.
      store_.ReadCell(index.row(), index.column(),
                      [&shown](std::string_view bytes) { shown = ToQString(bytes); });
      return shown;
    }
    case Qt::TextAlignmentRole:
      return LeftAligned();
    default:
      return {};
  }
}

QVariant ProxyTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (role) {
    case Qt::DisplayRole: {
      // Made once: the header asks for its titles at every paint.
      static const auto titles = [] {
        std::array<QString, kColumnCount> made;
        for (int c = 0; c < kColumnCount; ++c) {
          made[static_cast<std::size_t>(c)] =
              FromLayout(layout::kColumns[static_cast<std::size_t>(c)].title);
        }
        return made;
      }();
      return titles[static_cast<std::size_t>(section)];
    }
    case Qt::TextAlignmentRole:
      return LeftAligned();
    default:
      return {};
  }
}

Qt::ItemFlags ProxyTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace velmora::qt
