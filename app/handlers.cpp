#include "app/handlers.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/thread_name.h"
#include "app/window_layout.h"
#include "app/window_thread.h"
#include "collect/collector.h"
#include "text/charset.h"
#include "text/text.h"

namespace velmora {

const PopupMenu& TableMenu() {
  static const PopupMenu menu{Utf8ToGbk("菜单"), {{Utf8ToGbk("复制"), MenuCommand::kCopy}}};
  return menu;
}

void StartCollection(CollectorWindow& window, const Text& listingUrl) {
  try {
    // The window outlives every worker: the program ends without destroying it.
    std::thread([&window, listingUrl] {
      // By this name a debugger, the system's thread lists and the tests see
      // the workers.
      SetThreadName(kWorkerThreadName);
      CollectProxies(window, listingUrl);
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be made: the press does nothing.
  }
}

void ShowTableMenu(WindowOperations& window) { window.ShowPopupMenu(TableMenu()); }

void CopyAddress(WindowOperations& window) {
  const int row = window.SelectedRow();
  const Text ip = window.GetCellText(row, layout::kIpColumn);
  const Text port = window.GetCellText(row, layout::kPortColumn);
  window.SetClipboardText(JoinText(ip, ":", port));
}

void RunMenuCommand(WindowOperations& window, MenuCommand command) {
  switch (command) {
    case MenuCommand::kCopy:
      CopyAddress(window);
      break;
  }
}

void EndProgram(int status, void (*endToolkit)(), std::chrono::milliseconds toolkitBound) {
  CloseWindowThread();
  if (endToolkit) {
    // The toolkit's end may wait on things outside the program: Qt hands the
    // clipboard to a clipboard manager (waiting up to 5 s for one), and Qt 6.4's
    // Wayland display now and then waits for good for its event thread. A thread
    // of its own ends the process once the bound has passed.
    // Without that thread (none could be started) the toolkit ends unwatched.
    try {
      std::thread([status, toolkitBound] {
        std::this_thread::sleep_for(toolkitBound);
        std::fflush(nullptr);
        std::_Exit(status);
      }).detach();
    } catch (const std::system_error&) {
    }
    endToolkit();
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velmora
