// Program start on Win32: the window and its message loop; closing the window
// ends it all.
// commctrl.h builds on the types of windows.h, so that comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "app/handlers.h"
#include "app/win32/main_window.h"
#include "fetch/fetch_page.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  // The HTTP client's process-wide set-up, before any thread exists.
  velmora::InitializeFetch();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // Never destroyed: workers may write its table to the end.
  auto* window = new velmora::win32::MainWindow;
  if (!window->Create()) velmora::EndProgram(1, nullptr);
  ShowWindow(window->Handle(), show);
  UpdateWindow(window->Handle());
  velmora::EndProgram(velmora::win32::RunMessageLoop(*window), nullptr);
}
