// Calls carried from other threads to the window's thread, for what only that
// thread may touch: the label, the selection, the popup menu, the clipboard, and
// the view's news of the table. The table's rows need none of this: workers
// write them in the store directly.
//
// The toolkit's part is small and given by each window (WindowThread): telling
// whether the caller is on the window's thread, and queuing a call there as an
// event of its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace velmora {

// The window's thread as a toolkit offers it.
class WindowThread {
 public:
  virtual ~WindowThread() = default;
  // True on the window's thread.
  virtual bool IsCurrent() const = 0;
  // Queues `run` for the window's thread as an event of its own, served by its
  // event loop, also inside a nested one such as an open popup menu. Any thread
  // may call it. The toolkit destroys `run` once it has run or when it throws
  // the event away unrun (its window gone, its loop ended).
  virtual void Post(std::function<void()> run) = 0;
};

// Queues `run` for the window's thread. Dropped without running once
// CloseWindowThread has been called. Any thread may call it.
void PostToWindowThread(WindowThread& thread, std::function<void()> run);

// Runs `operation` on the window's thread and returns its result: at once when
// called there; from another thread the caller sleeps until the window's thread
// has run it. Once the window's thread has been closed, or when the toolkit
// drops the call, nothing runs and the value-initialised result comes back.
template <typename Operation>
auto CallOnWindowThread(WindowThread& thread, Operation operation);

// From now on nothing more reaches the window's thread from another thread:
// posts are dropped and calls return at once. The program calls it when its
// window has closed, before the toolkit shuts down around the workers.
void CloseWindowThread();

namespace window_thread_detail {

// A caller's wait for its posted call. Signal() holds the lock while it wakes the
// waiter, so the waiter, which must take the lock again to return, cannot end
// (and destroy this) before Signal() is done with it. A semaphore's release
// promises no such thing: with MinGW's libstdc++, callers waiting on one slept
// for good now and then.
class Completion {
 public:
  void Signal() {
    std::lock_guard lock(mutex_);
    done_ = true;
    woken_.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
};

// Posts `run`; `done` (if any) is signalled once the posted call is gone, run or
// not.
void Post(WindowThread& thread, std::function<void()> run, Completion* done);

}  // namespace window_thread_detail

template <typename Operation>
auto CallOnWindowThread(WindowThread& thread, Operation operation) {
  using Result = std::invoke_result_t<Operation&>;
  if (thread.IsCurrent()) return operation();
  window_thread_detail::Completion done;
  if constexpr (std::is_void_v<Result>) {
    window_thread_detail::Post(
        thread, [&operation] { operation(); }, &done);
    done.Wait();
  } else {
    Result result{};
    window_thread_detail::Post(
        thread, [&operation, &result] { result = operation(); }, &done);
    done.Wait();
    return result;
  }
}

}  // namespace velmora
