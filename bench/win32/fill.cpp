// 1,000,000 rows written by a worker into the Win32 window, the way the worker
// writes them, timed until the list view knows every one; then a sample of the
// table read back through the window.
// commctrl.h builds on the types of windows.h, so that comes first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/win32/main_window.h"
#include "text/charset.h"
#include "tools/listing/sample_listing.h"

int main() {
  using velmora::Text;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  constexpr int kRows = 1'000'000;

  // The cells of the sample listing's kept rows, in GBK, as the worker has them.
  const velmora::sample::SampleListing listing({.pages = 3, .rowsPerPage = 100});
  std::vector<std::array<Text, 7>> cells;
  for (const auto& row : listing.KeptRows()) {
    cells.push_back({velmora::Utf8ToGbk(row.ip), velmora::Utf8ToGbk(row.port),
                     velmora::Utf8ToGbk(row.location), velmora::Utf8ToGbk(row.type),
                     velmora::Utf8ToGbk(row.speed), velmora::Utf8ToGbk(row.connectTime),
                     velmora::Utf8ToGbk(row.verified)});
  }
  if (cells.empty()) return 1;

  velmora::win32::MainWindow window;
  if (!window.Create()) return 1;
  ShowWindow(window.Handle(), SW_SHOW);

  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    window.DeleteAllRows();
    for (int i = 0; i < kRows; ++i) {
      const int r = window.InsertRow();
      window.SetCellText(r, 0, velmora::IntToText(window.RowCount()));
      const auto& row = cells[static_cast<std::size_t>(i) % cells.size()];
      for (int c = 1; c < 8; ++c) window.SetCellText(r, c, row[static_cast<std::size_t>(c - 1)]);
    }
  });
  // The window's thread serves its messages, asleep between them, until the
  // list knows every row.
  while (ListView_GetItemCount(window.Table()) != kRows) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  worker.join();

  bool exact = window.RowCount() == kRows;
  for (int i = 0; exact && i < kRows; i += 997) {
    const auto& row = cells[static_cast<std::size_t>(i) % cells.size()];
    exact = window.GetCellText(i, 0) == velmora::IntToText(i + 1);
    for (int c = 1; exact && c < 8; ++c) {
      exact = window.GetCellText(i, c) == row[static_cast<std::size_t>(c - 1)];
    }
  }
  std::printf("win32 fill: %d rows from a worker until the list knows them all: %.2f s, rows %s\n",
              kRows, took.count(), exact ? "exact" : "WRONG");
  return exact ? 0 : 1;
}
