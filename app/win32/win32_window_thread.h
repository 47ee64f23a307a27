// The window's thread as Win32 offers it: the thread that made the window, and
// calls queued for it and served by its message loop (modal loops included,
// such as an open popup menu's) through one message to the window.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "app/window_thread.h"

namespace velmora::win32 {

// The message that tells the window its queue of calls is not empty.
inline constexpr UINT kRunCallsMessage = WM_APP + 1;

class Win32WindowThread final : public WindowThread {
 public:
  // The window's thread is the thread that makes this object.
  Win32WindowThread();

  // From now on calls are announced to `window`, whose procedure calls
  // RunCalls on kRunCallsMessage.
  void Attach(HWND window);
  // The window is gone: calls queued and posted later are thrown away unrun,
  // which releases every caller waiting for one.
  void Close();
  // Runs the queued calls in the order they came, one at a time; a call that
  // runs a modal loop of its own lets that loop serve the ones after it.
  void RunCalls();

  bool IsCurrent() const override;
  void Post(std::function<void()> run) override;

 private:
  const DWORD threadId_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  HWND window_ = nullptr;                    // guarded by mutex_
  bool announced_ = false;                   // a kRunCallsMessage is on its way; guarded by mutex_
  bool closed_ = false;                      // guarded by mutex_
};

}  // namespace velmora::win32
