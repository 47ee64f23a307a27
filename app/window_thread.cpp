#include "app/window_thread.h"

#include <QMetaObject>
#include <mutex>

namespace velmora {

namespace {

// Taken by every post, so that once CloseWindowThread returns no other thread
// is inside the toolkit's event queue or will enter it. Never destroyed: workers
// may post while the process ends.
std::mutex& GateMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
bool closed = false;  // guarded by GateMutex()

// Owned by a posted call: releases its waiter when the call goes, after it ran
// or when the toolkit throws it away unrun (receiver deleted, application shut
// down), so a waiter never sleeps for good.
class Releaser {
 public:
  explicit Releaser(std::binary_semaphore* done) : done_(done) {}
  Releaser(Releaser&& other) noexcept : done_(std::exchange(other.done_, nullptr)) {}
  Releaser& operator=(Releaser&&) = delete;
  ~Releaser() {
    if (done_) done_->release();
  }

 private:
  std::binary_semaphore* done_;
};

}  // namespace

namespace window_thread_detail {

void Post(QObject& receiver, std::function<void()> run, std::binary_semaphore* done) {
  std::lock_guard lock(GateMutex());
  if (closed) {
    if (done) done->release();
    return;
  }
  QMetaObject::invokeMethod(
      &receiver, [run = std::move(run), releaser = Releaser(done)] { run(); },
      Qt::QueuedConnection);
}

}  // namespace window_thread_detail

void PostToWindowThread(QObject& receiver, std::function<void()> run) {
  window_thread_detail::Post(receiver, std::move(run), nullptr);
}

void CloseWindowThread() {
  std::lock_guard lock(GateMutex());
  closed = true;
}

}  // namespace velmora
