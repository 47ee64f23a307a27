// The Qt window's cost while pages trickle in: a worker writes the sample
// listing's kept rows into the real window page by page, back to back and 50 ms
// and 200 ms apart, from an empty table and below a full view, while the main
// thread serves the window; the window thread's processor time a page is
// printed beside the machine's load. Runs offscreen unless a platform is set.
#include "bench/window_pace.h"

#include <QApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/qt/main_window.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char loadText[64] = "?";
  if (load) {
    if (!std::fgets(loadText, sizeof loadText, load)) loadText[0] = '\0';
    std::fclose(load);
  }
  std::printf("window pace: load average %s", loadText);
  const velmora::bench::SamplePages sample = velmora::bench::MakeSamplePages();
  velmora::qt::MainWindow window(velmora::Text("http://127.0.0.1:1/nn/"));
  window.show();
  (void)window.grab();
  bool allExact = true;
  double idlePerSecond = 0;
  for (const velmora::bench::PaceCase& c : velmora::bench::PaceCases()) {
    std::atomic<bool> done = false;
    const double before = velmora::bench::ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
      velmora::bench::FeedPages(window, sample, c);
      done = true;
      QMetaObject::invokeMethod(
          &app, [] {}, Qt::QueuedConnection);  // wakes the loop
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    const double cpu = velmora::bench::ThreadCpuSeconds() - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.rowsBefore == 0 && c.pages == 1) idlePerSecond = cpu / wall;
    const int rows = c.rowsBefore + c.pages * sample.rowsPerPage;
    const bool exact = window.RowCount() == rows && window.View().ShownRows() == rows;
    allExact = allExact && exact;
    velmora::bench::PrintPace("qt", c, cpu, wall, idlePerSecond, exact);
  }
  return allExact ? 0 : 1;
}
