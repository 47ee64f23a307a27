#include "app/win32/win32_window_thread.h"

#include <utility>

namespace velmora::win32 {

Win32WindowThread::Win32WindowThread() : threadId_(GetCurrentThreadId()) {}

void Win32WindowThread::Attach(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  if (!queue_.empty() && !announced_) {
    announced_ = PostMessageW(window_, kRunCallsMessage, 0, 0) != 0;
  }
}

void Win32WindowThread::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    window_ = nullptr;
    dropped.swap(queue_);
  }
}  // the calls never run are destroyed here, outside the lock

bool Win32WindowThread::IsCurrent() const { return GetCurrentThreadId() == threadId_; }

void Win32WindowThread::Post(std::function<void()> run) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // `run` is destroyed unrun
  }
  queue_.push_back(std::move(run));
  // One message announces any number of calls. When it cannot be posted (the
  // thread's message queue is full), the next call tries again.
  if (window_ && !announced_) announced_ = PostMessageW(window_, kRunCallsMessage, 0, 0) != 0;
}

void Win32WindowThread::RunCalls() {
  std::unique_lock lock(mutex_);
  announced_ = false;
  while (!queue_.empty()) {
    std::function<void()> run = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run();
    run = nullptr;
    lock.lock();
  }
}

}  // namespace velmora::win32
