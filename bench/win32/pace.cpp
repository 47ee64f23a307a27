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
  const velmora::bench::SamplePages sample = velmora::bench::MakeSamplePages();
  velmora::win32::MainWindow window(velmora::Text("http://127.0.0.1:1/nn/"));
  if (!window.Create()) return 1;
  ShowWindow(window.Handle(), SW_SHOW);
  UpdateWindow(window.Handle());
  bool allExact = true;
  double idlePerSecond = 0;
  for (const velmora::bench::PaceCase& c : velmora::bench::PaceCases()) {
    std::atomic<bool> done = false;
    const double before = velmora::bench::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
      velmora::bench::FeedPages(window, sample, c);
      done = true;
      PostMessageW(window.Handle(), WM_NULL, 0, 0);  // wakes the loop
    });
    // The window's thread sleeps between its messages.
    while (!done) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    worker.join();
    const double cpu = velmora::bench::ThreadCpuSeconds() - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.rowsBefore == 0 && c.pages == 1) idlePerSecond = cpu / wall;
    const int rows = c.rowsBefore + c.pages * sample.rowsPerPage;
    const bool exact = window.RowCount() == rows && ListView_GetItemCount(window.Table()) == rows;
    allExact = allExact && exact;
    velmora::bench::PrintPace("win32", c, cpu, wall, idlePerSecond, exact);
  }
  return allExact ? 0 : 1;
}
