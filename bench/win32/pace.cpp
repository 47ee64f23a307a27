// The Win32 window's cost while pages trickle in: a worker writes the sample
// listing's kept rows into the real window page by page, back to back and 50 ms
// and 200 ms apart, from an empty table and below a full view, while the main
// thread serves the window's messages; the window thread's processor time a page
// is printed.
// commctrl.h builds on the types of windows.h, so that comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/win32/main_window.h"
#include "bench/window_pace.h"

int main() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  velmora::win32::MainWindow window(velmora::Text("http://127.0.0.1:1/nn/"));
  if (!window.Create()) return 1;
  ShowWindow(window.Handle(), SW_SHOW);
  UpdateWindow(window.Handle());
  const bool exact = velmora::bench::RunPaceCases(
      "win32", window,
      // The window's thread sleeps between its messages.
      [](const std::atomic<bool>& done) {
        while (!done) {
          MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
          MSG message;
          while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
          }
        }
      },
      [&window] { PostMessageW(window.Handle(), WM_NULL, 0, 0); },
      [&window] { return static_cast<int>(ListView_GetItemCount(window.Table())); });
  return exact ? 0 : 1;
}
