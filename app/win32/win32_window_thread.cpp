#include "app/win32/win32_window_thread.h"

#include <utility>

namespace velmora::win32 {

namespace {

bool PostRunCalls(HWND window) { return PostMessageW(window, kRunCallsMessage, 0, 0) != 0; }

}  // namespace

Win32WindowThread::Win32WindowThread(Announce announce)
    : announce_(announce ? std::move(announce) : Announce(&PostRunCalls)),
      threadId_(GetCurrentThreadId()) {}

Win32WindowThread::~Win32WindowThread() {
  // The timer's identifier is this object: none may fire once it is gone.
  std::lock_guard lock(mutex_);
  if (window_ && retrying_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
}

void Win32WindowThread::Attach(HWND window) {
  threadId_ = GetCurrentThreadId();
  {
    std::lock_guard lock(mutex_);
    window_ = window;
    if (!queue_.empty() && !announced_) announced_ = announce_(window_);
  }
  StartRetryTimer();
}

void Win32WindowThread::StartRetryTimer() {
  // A post fails when the thread's message queue is full, and the worker whose
  // call it announced may then wait for good: no other call may follow to post
  // again. So the window's thread looks for stranded calls itself, from a timer
  // of its window. A timer is no posted message (the system makes WM_TIMER when
  // the queue has none to give), so it comes whatever fills the queue, and every
  // loop on this thread serves it, a popup menu's included. It needs the window's
  // own thread to set it, hence one that runs as long as the window does rather
  // than one a failed post could start.
  std::lock_guard lock(mutex_);
  if (retrying_ || !window_) return;
  retrying_ = SetTimer(window_, reinterpret_cast<UINT_PTR>(this), kAnnounceRetryMilliseconds,
                       &Win32WindowThread::RetryTimer) != 0;
}

void CALLBACK Win32WindowThread::RetryTimer(HWND, UINT, UINT_PTR id, DWORD) {
  auto* self = reinterpret_cast<Win32WindowThread*>(id);
  bool queued;
  {
    std::lock_guard lock(self->mutex_);
    queued = !self->queue_.empty();
  }
  if (queued) self->RunCalls();
}

void Win32WindowThread::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (window_ && retrying_) KillTimer(window_, reinterpret_cast<UINT_PTR>(this));
    retrying_ = false;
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
  // One message announces any number of calls. When it cannot be posted, the
  // next call tries again, and the retry timer runs the calls if none comes.
  if (window_ && !announced_) announced_ = announce_(window_);
}

void Win32WindowThread::RunCalls() {
  // The timer may have failed to start with the window; a later turn starts it.
  StartRetryTimer();
  std::unique_lock lock(mutex_);
  announced_ = false;
  while (!queue_.empty()) {
    std::function<void()> run = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Nothing may unwind through the system's frames that called us; the call
    // fails alone, and destroying it releases its caller.
    try {
      run();
    } catch (...) {
    }
    run = nullptr;
    lock.lock();
  }
}

}  // namespace velmora::win32
