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
  velmora::qt::MainWindow window(velmora::Text("http://127.0.0.1:1/nn/"));
  window.show();
  (void)window.grab();
  const bool exact = velmora::bench::RunPaceCases(
      "qt", window,
      [](const std::atomic<bool>& done) {
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      },
      [&app] {
        QMetaObject::invokeMethod(
            &app, [] {}, Qt::QueuedConnection);
      },
      [&window] { return window.View().ShownRows(); });
  return exact ? 0 : 1;
}
