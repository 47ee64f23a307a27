// What the window's events do, written once for every toolkit. Each runs on the
// window's thread.
#pragma once

#include <chrono>

#include "app/window_operations.h"
#include "text/text.h"

namespace velmora {

class CollectorWindow;

// The name every collection worker's thread bears.
inline constexpr char kWorkerThreadName[] = "collect";

// The Refresh button: starts one more collection worker for the listing at
// `listingUrl` on a detached thread of its own, named kWorkerThreadName, and
// returns at once; nothing is kept of the thread. If no thread can be made,
// nothing happens.
void StartCollection(CollectorWindow& window, const Text& listingUrl);

// A right-click in the table's row area: the table menu at the pointer.
void ShowTableMenu(WindowOperations& window);

// The menu item "复制": the selected row's IP, ":" and its port onto the
// clipboard, as they stand; ":" alone when no row is selected.
void CopyAddress(WindowOperations& window);

// A chosen menu item's command.
void RunMenuCommand(WindowOperations& window, MenuCommand command);

// Ends the program with `status` once the window has closed, while workers may
// still be inside a fetch or writing the table: nothing of theirs is destroyed,
// and nothing of theirs reaches the window's thread any more. `endToolkit` (if
// any) then lets the toolkit end as in any program (on X11 Qt hands what the
// program put on the clipboard to the desktop's clipboard manager), for at most
// `toolkitBound`; then output is flushed and the process ends without running
// any other destructor, taking the workers with it wherever they are.
inline constexpr std::chrono::milliseconds kToolkitEndBound{6000};
[[noreturn]] void EndProgram(int status, void (*endToolkit)(),
                             std::chrono::milliseconds toolkitBound = kToolkitEndBound);

}  // namespace velmora
