// Calls carried from other threads to the window's thread, for what only that
// thread may touch: the label, the selection, the popup menu, the clipboard, and
// the table model's notifications. The table's rows need none of this: workers
// write them in the store directly.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <semaphore>
#include <type_traits>
#include <utility>

namespace velmora {

// Queues `run` for the thread that `receiver` lives on, as an event of its own,
// served by its event loop (also inside a nested one such as an open popup
// menu). Dropped without running once CloseWindowThread has been called, or when
// the receiver or the application goes first. Any thread may call it.
void PostToWindowThread(QObject& receiver, std::function<void()> run);

// Runs `operation` on the thread that `receiver` lives on and returns its result:
// at once when called there; from another thread the caller sleeps until the
// window's thread has run it. Once the window's thread has been closed, or when
// the call is dropped, nothing runs and the value-initialised result comes back.
template <typename Operation>
auto CallOnWindowThread(QObject& receiver, Operation operation);

// From now on nothing more reaches the window's thread from another thread:
// posts are dropped and calls return at once. The program calls it when its
// window has closed, before the toolkit shuts down around the workers.
void CloseWindowThread();

namespace window_thread_detail {

// Posts `run`; its `done` (if any) is released once the event is gone, run or not.
void Post(QObject& receiver, std::function<void()> run, std::binary_semaphore* done);

}  // namespace window_thread_detail

template <typename Operation>
auto CallOnWindowThread(QObject& receiver, Operation operation) {
  using Result = std::invoke_result_t<Operation&>;
  if (QThread::currentThread() == receiver.thread()) return operation();
  std::binary_semaphore done{0};
  if constexpr (std::is_void_v<Result>) {
    window_thread_detail::Post(
        receiver, [&operation] { operation(); }, &done);
    done.acquire();
  } else {
    Result result{};
    window_thread_detail::Post(
        receiver, [&operation, &result] { result = operation(); }, &done);
    done.acquire();
    return result;
  }
}

}  // namespace velmora
