// What the handlers need of the program's window, whatever toolkit draws it:
// the worker's table and label operations, and the reads, the popup menu and the
// clipboard that the handlers use on the window's thread.
#pragma once

#include <vector>

#include "collect/collector.h"
#include "text/text.h"

namespace velmora {

// What a menu item does when it is chosen.
enum class MenuCommand { kCopy };

struct MenuItem {
  Text caption;  // GBK
  MenuCommand command;
};

// A popup menu as the window shows it: a caption and its items, in order.
struct PopupMenu {
  Text caption;  // GBK
  std::vector<MenuItem> items;
};

// The table's hidden menu "菜单", whose one item is "复制".
const PopupMenu& TableMenu();

// Rows and columns count from 0. The CollectorWindow operations may be called
// from any thread and take effect whole before they return; the four below are
// called on the window's thread (from another one they are carried there while
// the caller waits).
class WindowOperations : public CollectorWindow {
 public:
  // The empty text for a cell that does not exist.
  virtual Text GetCellText(int row, int column) = 0;
  // -1 when no row is selected, or while an emptying of the table has not yet
  // reached the view.
  virtual int SelectedRow() = 0;
  // Shows `menu` as a new popup at the pointer moved by (3, 3) and returns when
  // it closes. The chosen item's command runs afterwards, through
  // RunMenuCommand, as an event of its own.
  virtual void ShowPopupMenu(const PopupMenu& menu) = 0;
  // Replaces the clipboard's content by `text` as plain text; true when the
  // clipboard holds it afterwards.
  virtual bool SetClipboardText(const Text& text) = 0;
};

}  // namespace velmora
