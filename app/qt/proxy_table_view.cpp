#include "app/qt/proxy_table_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <optional>

namespace velmora::qt {

namespace {

// Never marks the row under the pointer, and shows a cell's whole text as its
// tooltip when the column is too narrow for it: the columns keep their fixed
// widths, which cut long addresses and serials at the desktop's larger fonts.
class CellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    // Cut exactly when the cell is narrower than what the style needs to show
    // its whole text, which is also what a double-click on the divider fits.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty() && sizeHint(option, index).width() > option.rect.width()) {
      QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_MouseOver;
  }
};

// The application's style, except that the view's items are drawn unselected
// while the view lacks the focus. The view paints a selected row's background
// itself (PE_PanelItemViewRow) before any delegate runs, and styles differ in
// which of the item primitives they fill with the highlight, so the selected
// state is taken out of every item-view option the style is asked to draw.
class FocusedSelectionStyle final : public QProxyStyle {
 public:
  explicit FocusedSelectionStyle(const QAbstractItemView* view)
      : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), view_(view) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelItemViewRow || element == PE_PanelItemViewItem) {
      if (const auto item = Unselected(option, widget)) {
        QProxyStyle::drawPrimitive(element, &*item, painter, widget);
        return;
      }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_ItemViewItem) {
      if (const auto item = Unselected(option, widget)) {
        QProxyStyle::drawControl(element, &*item, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

 private:
  // A copy of a selected item's option without the selected state, when the
  // view lacks the focus; nothing when the option is to be drawn as it is.
  std::optional<QStyleOptionViewItem> Unselected(const QStyleOption* option,
                                                 const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (!item || widget != view_ || view_->hasFocus() || !(item->state & State_Selected)) {
      return std::nullopt;
    }
    QStyleOptionViewItem unselected = *item;
    unselected.state &= ~State_Selected;
    return unselected;
  }

  const QAbstractItemView* view_;
};

}  // namespace

ProxyTableView::ProxyTableView(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new CellDelegate(this));
  auto* style = new FocusedSelectionStyle(this);
  style->setParent(this);
  setStyle(style);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setSortingEnabled(false);
  setWordWrap(false);
  setTabKeyNavigation(false);  // Tab leaves the table for the next control
  setCornerButtonEnabled(false);

  QHeaderView* columns = horizontalHeader();
  columns->setSectionsClickable(true);  // clicks are taken and change nothing
  columns->setSectionsMovable(false);
  columns->setSortIndicatorShown(false);
  columns->setHighlightSections(false);
  columns->setStretchLastSection(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // Every row has the same height and nothing is ever measured to fit its
  // contents, so a growing table costs the view nothing per row.
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(fontMetrics().height() + 4);

  // The view lays out and repaints all it shows on every change of the row
  // count; for rows that land out of sight the new scroll range is enough.
  disconnect(rows, &QHeaderView::sectionCountChanged, this, nullptr);
  connect(rows, &QHeaderView::sectionCountChanged, this, &ProxyTableView::RowCountChanged);
}

TableView::VisibleRows ProxyTableView::VisibleRows() const {
  const int first = std::max(rowAt(0), 0);
  const int rowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
  return {first, first + (viewport()->height() + rowHeight - 1) / rowHeight};
}

void ProxyTableView::RowCountChanged(int oldCount, int newCount) {
  if (newCount > oldCount) {
    const int bottom = rowAt(viewport()->height() - 1);
    if (bottom >= 0 && bottom < oldCount) {
      updateGeometries();
      return;
    }
  }
  rowCountChanged(oldCount, newCount);
}

void ProxyTableView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    rightPressed_ = true;
    if (!indexAt(event->position().toPoint()).isValid()) clearSelection();
  }
  QTableView::mousePressEvent(event);
}

void ProxyTableView::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::RightButton || !rightPressed_) return;
  rightPressed_ = false;
  if (viewport()->rect().contains(event->position().toPoint())) emit rightClicked();
}

void ProxyTableView::contextMenuEvent(QContextMenuEvent* event) {
  // A right-click's menu comes with the button's release (rightClicked).
  if (event->reason() != QContextMenuEvent::Keyboard) {
    QTableView::contextMenuEvent(event);
    return;
  }
  event->accept();
  emit menuKeyPressed();
}

void ProxyTableView::keyPressEvent(QKeyEvent* event) {
  const bool copyKey =
      event->matches(QKeySequence::Copy) ||
      (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier);
  if (!copyKey) {
    QTableView::keyPressEvent(event);
    return;
  }
  event->accept();
  emit copyRequested();
}

}  // namespace velmora::qt
