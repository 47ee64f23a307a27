// Data races the thread checker must report under the project's suppressions.
// A worker thread writes an int that code run by Qt's event loop on the main
// thread reads, with nothing ordering the two: Qt's frames lie under the read, as
// under every call the window's thread makes into our code, so a suppression
// that drops a report for any Qt frame in its stacks hides it.
//   race_probe timer    the read is in a timer's slot
//   race_probe posted   the read is in a call the worker posts to the main thread
//                       the way the window's operations are carried there, and
//                       the worker writes after posting it: what that carrier
//                       tells the checker of its hand-over must not order
//                       this write
// ctest passes each only when the report appears.
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/qt/qt_window_thread.h"

namespace {

int shared = 0;  // deliberately unguarded

// Not inlined, so that the report names them.
[[gnu::noinline]] void WriteFromWorker() { shared = 1; }
[[gnu::noinline]] int ReadOnWindowThread() { return shared; }

}  // namespace

int main(int argc, char** argv) {
  const bool posted = argc > 1 && std::strcmp(argv[1], "posted") == 0;
  QCoreApplication application(argc, argv);
  velmora::qt::QtWindowThread windowThread(application);
  int seen = 0;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (posted) {
      windowThread.Post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = ReadOnWindowThread();
      });
    }
    WriteFromWorker();
  });
  QTimer::singleShot(200, &application, [&] {
    if (!posted) seen = ReadOnWindowThread();
    application.quit();
  });
  int code = application.exec();
  worker.join();
  std::printf("read %d\n", seen);
  return code;
}
