// The window's thread as Win32 offers it: the thread that made the window, and
// calls queued for it and served by its message loop (modal loops included,
// such as an open popup menu's) through one message to the window.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "app/window_thread.h"

namespace velmora::win32 {

// The message that tells the window its queue of calls is not empty.
inline constexpr UINT kRunCallsMessage = WM_APP + 1;

// How often the window's thread looks for calls whose announcement could not be
// posted.
inline constexpr UINT kAnnounceRetryMilliseconds = 250;

class Win32WindowThread final : public WindowThread {
 public:
  // Posts kRunCallsMessage to the window; true when it was posted.
  using Announce = std::function<bool(HWND window)>;

  // Until Attach, the window's thread is the thread that makes this object.
  // `announce` stands in for PostMessageW in tests (a post that fails as on a
  // full message queue); the program leaves it empty.
  explicit Win32WindowThread(Announce announce = {});
  Win32WindowThread(const Win32WindowThread&) = delete;
  Win32WindowThread& operator=(const Win32WindowThread&) = delete;
  ~Win32WindowThread() override;

  // Called on the thread that made `window`, which becomes the window's thread.
  // From now on calls are announced to `window`, whose procedure calls RunCalls
  // on kRunCallsMessage. A timer on the window (its identifier is this object's
  // address) runs queued calls whose announcement could not be posted.
  void Attach(HWND window);
  // The window is gone: calls queued and posted later are thrown away unrun,
  // which releases every caller waiting for one.
  void Close();
  // Runs the queued calls in the order they came, one at a time; a call that
  // runs a modal loop of its own lets that loop serve the ones after it. A call
  // that throws fails alone (its caller gets the empty result); the rest run.
  void RunCalls();

  bool IsCurrent() const override;
  void Post(std::function<void()> run) override;

 private:
  static void CALLBACK RetryTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
  // On the window's thread: starts the retry timer unless it runs.
  void StartRetryTimer();

  const Announce announce_;
  std::atomic<DWORD> threadId_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  HWND window_ = nullptr;                    // guarded by mutex_
  bool announced_ = false;                   // a kRunCallsMessage is on its way; guarded by mutex_
  bool closed_ = false;                      // guarded by mutex_
  bool retrying_ = false;                    // the retry timer runs; guarded by mutex_
};

}  // namespace velmora::win32
