// What the window-pace benchmarks of both shells share: pages of the sample
// listing's kept rows written into a window by a worker the way the walk writes
// them, a given time apart, and the window thread's processor time they cost.
// Each shell's program serves its window on the main thread meanwhile.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "collect/collector.h"
#include "text/charset.h"
#include "text/text.h"
#include "tools/listing/sample_listing.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace velmora::bench {

// The processor time the calling thread has used so far, in seconds.
inline double ThreadCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#endif
}

using Cells = std::array<Text, 7>;

// The sample listing's kept rows, GBK, one page's worth at a time.
struct SamplePages {
  std::vector<Cells> rows;
  int rowsPerPage = 0;
};

inline SamplePages MakeSamplePages() {
  const sample::SampleListing listing({.pages = 20, .rowsPerPage = 100});
  SamplePages pages;
  for (const auto& row : listing.KeptRows()) {
    pages.rows.push_back({Utf8ToGbk(row.ip), Utf8ToGbk(row.port), Utf8ToGbk(row.location),
                          Utf8ToGbk(row.type), Utf8ToGbk(row.speed), Utf8ToGbk(row.connectTime),
                          Utf8ToGbk(row.verified)});
  }
  pages.rowsPerPage = static_cast<int>(pages.rows.size() / 20);
  if (pages.rowsPerPage < 1) pages.rowsPerPage = 1;
  return pages;
}

// One way pages come in.
struct PaceCase {
  const char* name;
  std::chrono::milliseconds apart;  // between one page's rows and the next's
  int pages;
  int rowsBefore;  // rows in the table before the walk: 0 starts from an empty view
};

inline const std::vector<PaceCase>& PaceCases() {
  using std::chrono::milliseconds;
  static const std::vector<PaceCase> cases = {
      {"idle: one page after 4 s", milliseconds(4000), 1, 0},
      {"back to back, from an empty table", milliseconds(0), 200, 0},
      {"50 ms apart, from an empty table", milliseconds(50), 100, 0},
      {"200 ms apart, from an empty table", milliseconds(200), 40, 0},
      {"50 ms apart, below a full view", milliseconds(50), 100, 200},
      {"200 ms apart, below a full view", milliseconds(200), 40, 200},
  };
  return cases;
}

// On a worker thread: the walk's writes for `c`, then the label's last caption.
inline void FeedPages(CollectorWindow& window, const SamplePages& sample, const PaceCase& c) {
  window.DeleteAllRows();
  std::size_t next = 0;
  auto writeRow = [&] {
    const Cells& cells = sample.rows[next++ % sample.rows.size()];
    const int r = window.InsertRow();
    window.SetCellText(r, 0, IntToText(window.RowCount()));
    for (int col = 1; col < 8; ++col)
      window.SetCellText(r, col, cells[static_cast<std::size_t>(col - 1)]);
  };
  for (int i = 0; i < c.rowsBefore; ++i) writeRow();
  window.SetLabelCaption(Utf8ToGbk("采集中......"));
  for (int p = 0; p < c.pages; ++p) {
    if (c.apart.count() > 0) std::this_thread::sleep_for(c.apart);
    for (int i = 0; i < sample.rowsPerPage; ++i) writeRow();
  }
  window.SetLabelCaption(Utf8ToGbk("采集完毕！"));
}

// Prints one case's figures: the window thread's processor time a page, and
// the same less what the thread costs while nothing comes (`idlePerSecond`,
// from the idle case: the toolkit's own wake-ups, which under Wine are most of
// it), over `wallSeconds`.
inline void PrintPace(const char* shell, const PaceCase& c, double cpuSeconds, double wallSeconds,
                      double idlePerSecond, bool exact) {
  const double perPage = cpuSeconds * 1000 / c.pages;
  const double beyondIdle = (cpuSeconds - idlePerSecond * wallSeconds) * 1000 / c.pages;
  std::printf(
      "%s window pace, %s: %.3f ms of the window thread a page, %.3f ms beyond its idle cost "
      "(%d pages in %.1f s)%s\n",
      shell, c.name, perPage, beyondIdle, c.pages, wallSeconds, exact ? "" : " ROWS WRONG");
}

// Runs every case on `window`, whose thread is this one: `serve` serves the
// window's events until the flag it is given is set, `wake` (called by the
// worker after it set it) makes the serving look again, and `shownRows` is
// what the toolkit's view holds. Prints each case; false when a case's rows came
// out wrong.
inline bool RunPaceCases(const char* shell, CollectorWindow& window,
                         const std::function<void(const std::atomic<bool>& done)>& serve,
                         const std::function<void()>& wake, const std::function<int()>& shownRows) {
  const SamplePages sample = MakeSamplePages();
  bool allExact = true;
  double idlePerSecond = 0;
  for (const PaceCase& c : PaceCases()) {
    std::atomic<bool> done = false;
    const double before = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
      FeedPages(window, sample, c);
      done = true;
      wake();
    });
    serve(done);
    worker.join();
    const double cpu = ThreadCpuSeconds() - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.rowsBefore == 0 && c.pages == 1) idlePerSecond = cpu / wall;
    const int rows = c.rowsBefore + c.pages * sample.rowsPerPage;
    const bool exact = window.RowCount() == rows && shownRows() == rows;
    allExact = allExact && exact;
    PrintPace(shell, c, cpu, wall, idlePerSecond, exact);
  }
  return allExact;
}

}  // namespace velmora::bench
