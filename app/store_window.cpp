/*
 * Carries the window's selection, caption, popup and clipboard calls to the window's thread and
 * waits there, leaving the toolkit's part to the shell's virtual calls.
 */
#include "app/store_window.h"

#include <utility>

#include "app/handlers.h"

namespace velmora {

StoreWindow::StoreWindow(std::unique_ptr<WindowThread> thread)
    : thread_(std::move(thread)), table_(*thread_, *this) {}

StoreWindow::~StoreWindow() = default;

int StoreWindow::SelectedRow() {
  return CallOnWindowThread(*thread_, [this] { return table_.SelectedRow(); });
}

void StoreWindow::SetLabelCaption(const Text& text) {
  CallOnWindowThread(*thread_, [this, &text] {
    table_.Sync();
    ShowCaption(text);
  });
}

void StoreWindow::ShowPopupMenu(const PopupMenu& menu) {
  CallOnWindowThread(*thread_, [this, &menu] {
    const std::optional<std::size_t> chosen = RunPopupMenu(menu);
    // An index past the menu's items counts as no choice.
    if (!chosen || *chosen >= menu.items.size()) return;
    // Posted rather than run here, so the command runs after this call returns; the command is
    // copied because `menu` is only borrowed for this call.
    PostToWindowThread(*thread_, [this, command = menu.items[*chosen].command] {
      RunMenuCommand(*this, command);
    });
  });
}

bool StoreWindow::SetClipboardText(const Text& text) {
  return CallOnWindowThread(*thread_, [this, &text] { return PutOnClipboard(text); });
}

}  // namespace velmora
