#include "app/window_thread.h"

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

// Shared by the copies of a posted call: signals its waiter when the last copy
// goes, after it ran or when the toolkit throws it away unrun, so a waiter never
// sleeps for good.
class Releaser {
 public:
  explicit Releaser(window_thread_detail::Completion* done) : done_(done) {}
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() { done_->Signal(); }

 private:
  window_thread_detail::Completion* done_;
};

}  // namespace

namespace window_thread_detail {

void Post(WindowThread& thread, std::function<void()> run, Completion* done) {
  std::lock_guard lock(GateMutex());
  if (closed) {
    if (done) done->Signal();
    return;
  }
  if (!done) {
    thread.Post(std::move(run));
    return;
  }
  thread.Post([run = std::move(run), releaser = std::make_shared<Releaser>(done)] { run(); });
}

}  // namespace window_thread_detail

void PostToWindowThread(WindowThread& thread, std::function<void()> run) {
  window_thread_detail::Post(thread, std::move(run), nullptr);
}

void CloseWindowThread() {
  std::lock_guard lock(GateMutex());
  closed = true;
}

}  // namespace velmora
