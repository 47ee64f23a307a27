#include "app/qt/proxy_table_model.h"

#include <string_view>

#include "app/qt/qt_text.h"
#include "app/window_thread.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString& HeaderText(int column) {
  static const QString headers[ProxyTableModel::kColumnCount] = {
      u"序号"_s, u"IP"_s, u"端口"_s, u"位置"_s, u"类型"_s, u"速度"_s, u"连接时间"_s, u"验证时间"_s,
  };
  return headers[column];
}

QVariant LeftAligned() { return Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter).toInt(); }

}  // namespace

ProxyTableModel::ProxyTableModel(QObject* parent)
    : QAbstractTableModel(parent),
      // Called by whichever thread made the first change since the last sync.
      store_([this] { PostToWindowThread(thread_, [this] { ChangeReported(); }); }) {
  nextSync_.setSingleShot(true);
  connect(&nextSync_, &QTimer::timeout, this, &ProxyTableModel::Sync);
}

void ProxyTableModel::ChangeReported() {
  const std::optional<ViewSync::Clock::duration> wait = sync_.ChangeReported();
  if (!wait) return;
  if (*wait == ViewSync::Clock::duration::zero()) {
    Sync();
  } else {
    nextSync_.start(std::chrono::ceil<std::chrono::milliseconds>(*wait));
  }
}

void ProxyTableModel::Sync() {
  nextSync_.stop();
  const ProxyTableStore::Changes changes = sync_.Take();
  if (changes.reset) {
    beginResetModel();
    shownRows_ = changes.rowCount;
    endResetModel();
    return;
  }
  // Written cells of rows the view shows; appended rows are read whole when it
  // is told of them.
  if (changes.firstEdited <= changes.lastEdited) {
    emit dataChanged(index(changes.firstEdited, 0), index(changes.lastEdited, kColumnCount - 1),
                     {Qt::DisplayRole});
  }
  if (changes.rowCount > shownRows_) {
    beginInsertRows(QModelIndex(), shownRows_, changes.rowCount - 1);
    shownRows_ = changes.rowCount;
    endInsertRows();
  }
}

bool ProxyTableModel::ShowsCurrentRows() const { return sync_.ShowsCurrentRows(); }

int ProxyTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int ProxyTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProxyTableModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  switch (role) {
    case Qt::DisplayRole: {
      QString shown;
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
    case Qt::DisplayRole:
      return HeaderText(section);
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

}  // namespace velmora
