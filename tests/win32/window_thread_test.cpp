// Calls carried to the Win32 window's thread: every queued call runs, also when
// the message that announces it cannot be posted and no other call follows; the
// window's thread is the one that made the window; a call that throws fails
// alone.
#include "app/window_thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/win32_window_thread.h"

namespace velmora::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window made on the calling thread whose procedure serves the queued calls,
// as the main window's does; message-only, since nothing of it is seen.
class CallWindow {
 public:
  explicit CallWindow(Win32WindowThread& thread) {
    static const ATOM registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &Procedure;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VelmoraCallWindow";
      return RegisterClassExW(&wc);
    }();
    if (registered) {
      window_ = CreateWindowExW(0, L"VelmoraCallWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), &thread);
    }
  }
  CallWindow(const CallWindow&) = delete;
  CallWindow& operator=(const CallWindow&) = delete;
  ~CallWindow() {
    if (window_) DestroyWindow(window_);
  }
  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    if (message == kRunCallsMessage) {
      reinterpret_cast<Win32WindowThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))->RunCalls();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
};

// An event the test's threads set when they are done, which a serving loop
// waits for beside the thread's messages.
class DoneEvent {
 public:
  DoneEvent() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  DoneEvent(const DoneEvent&) = delete;
  DoneEvent& operator=(const DoneEvent&) = delete;
  ~DoneEvent() { CloseHandle(event_); }
  void Set() { SetEvent(event_); }
  HANDLE Handle() const { return event_; }

 private:
  HANDLE event_;
};

// Serves the calling thread's messages, as the window's loop does, until
// `done` holds or `bound` has passed; false in that case. The thread sleeps
// until a message comes or `wake` is set, and the test posts no message of its
// own: what runs a call is the window thread's doing alone.
bool ServeUntil(const std::function<bool()>& done, HANDLE wake,
                std::chrono::milliseconds bound = 60s) {
  const auto end = Clock::now() + bound;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= 0ms) return false;
    MsgWaitForMultipleObjects(1, &wake, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

// Which announcements fail: the seam stands for PostMessageW on a full queue.
struct Failing {
  const char* name;
  std::function<bool(int post)> fails;  // the post's number, from 0
};

// The seam: counts the announcements and fails those `failing` picks; the others
// are posted for real.
struct CountedAnnounce {
  explicit CountedAnnounce(std::function<bool(int)> fails) : fails_(std::move(fails)) {}
  Win32WindowThread::Announce Get() {
    return [this](HWND window) {
      const int post = posts++;
      if (fails_(post)) {
        ++failed;
        return false;
      }
      return PostMessageW(window, kRunCallsMessage, 0, 0) != 0;
    };
  }
  std::atomic<int> posts = 0;
  std::atomic<int> failed = 0;

 private:
  std::function<bool(int)> fails_;
};

// The first announcement fails and no other call follows: the worker waiting
// for its call still gets it run on the window's thread, by the retry from the
// window's own loop.
TEST(Win32WindowThread, AFailedAnnouncementIsRetriedByTheWindowsThread) {
  CountedAnnounce announce([](int post) { return post == 0; });
  Win32WindowThread thread(announce.Get());
  CallWindow window(thread);
  ASSERT_NE(window.Handle(), nullptr);
  thread.Attach(window.Handle());

  DoneEvent done;
  std::atomic<bool> returned = false;
  std::thread::id ranOn;
  int got = 0;
  std::thread worker([&] {
    got = CallOnWindowThread(thread, [&] {
      ranOn = std::this_thread::get_id();
      return 42;
    });
    returned = true;
    done.Set();
  });
  const bool served = ServeUntil([&] { return returned.load(); }, done.Handle());
  if (!served) {
    thread.Close();  // releases the worker, so the test can end
  }
  worker.join();
  ASSERT_TRUE(served) << "the call never ran";
  EXPECT_EQ(got, 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(announce.failed, 1);
  EXPECT_EQ(announce.posts, 1) << "nothing else announced the call";
}

// Workers queue many calls, each waiting for its own, beside calls posted
// without a wait, while the announcements fail in several ways: every call runs,
// on the window's thread, and each worker's in the order it made them. When
// every post fails the retry alone serves them, one waiting call per worker and
// turn, hence fewer calls there.
TEST(Win32WindowThread, EveryQueuedCallRuns) {
  struct Case {
    Failing failing;
    int callsPerWorker;
  };
  const Case cases[] = {
      {{"no post fails", [](int) { return false; }}, 300},
      {{"the first post fails", [](int post) { return post == 0; }}, 300},
      {{"every other post fails", [](int post) { return post % 2 == 0; }}, 300},
      {{"every post fails", [](int) { return true; }}, 12},
  };
  constexpr int kWorkers = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing.name);
    CountedAnnounce announce(c.failing.fails);
    Win32WindowThread thread(announce.Get());
    CallWindow window(thread);
    ASSERT_NE(window.Handle(), nullptr);
    thread.Attach(window.Handle());

    const std::thread::id windowThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::vector<int>> ran(kWorkers);  // guarded by mutex
    std::atomic<int> posted = 0;
    std::atomic<int> elsewhere = 0;  // calls that ran on another thread
    std::atomic<int> finished = 0;
    DoneEvent allDone;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 0; i < c.callsPerWorker; ++i) {
          CallOnWindowThread(thread, [&, w, i] {
            if (std::this_thread::get_id() != windowThread) ++elsewhere;
            std::lock_guard lock(mutex);
            ran[static_cast<std::size_t>(w)].push_back(i);
          });
          PostToWindowThread(thread, [&] {
            if (std::this_thread::get_id() != windowThread) ++elsewhere;
            ++posted;
          });
        }
        if (++finished == kWorkers) allDone.Set();
      });
    }
    const int total = kWorkers * c.callsPerWorker;
    const bool served =
        ServeUntil([&] { return finished == kWorkers && posted == total; }, allDone.Handle());
    if (!served) thread.Close();
    for (std::thread& t : workers) t.join();
    ASSERT_TRUE(served) << posted << " of " << total << " posted calls ran";
    EXPECT_EQ(elsewhere, 0);
    std::vector<int> inOrder;
    for (int i = 0; i < c.callsPerWorker; ++i) inOrder.push_back(i);
    std::lock_guard lock(mutex);
    for (int w = 0; w < kWorkers; ++w) {
      EXPECT_EQ(ran[static_cast<std::size_t>(w)], inOrder) << "worker " << w;
    }
  }
}

// The window's thread is the one that attaches the window, whichever made the
// object; until then it is the object's maker. A call posted before the window
// exists runs once it is attached.
TEST(Win32WindowThread, TheWindowsThreadIsTheOneThatMakesTheWindow) {
  Win32WindowThread thread;
  EXPECT_TRUE(thread.IsCurrent()) << "before the window, the maker's thread";
  std::atomic<bool> otherBefore = true;
  std::thread([&] { otherBefore = thread.IsCurrent(); }).join();
  EXPECT_FALSE(otherBefore);

  std::atomic<std::thread::id> earlyRanOn{};
  PostToWindowThread(thread, [&] { earlyRanOn = std::this_thread::get_id(); });

  std::atomic<std::thread::id> windowThread{};
  std::atomic<bool> attached = false;
  DoneEvent attachedEvent;
  DoneEvent stop;
  std::atomic<bool> stopping = false;
  std::thread owner([&] {
    CallWindow window(thread);
    if (window.Handle()) thread.Attach(window.Handle());
    windowThread = std::this_thread::get_id();
    attached = window.Handle() != nullptr;
    attachedEvent.Set();
    ServeUntil([&] { return stopping.load(); }, stop.Handle());
    thread.Close();
  });
  WaitForSingleObject(attachedEvent.Handle(), 60000);
  const bool wasAttached = attached;
  const bool mainIsCurrent = thread.IsCurrent();
  const std::thread::id ranOn =
      wasAttached ? CallOnWindowThread(thread, [] { return std::this_thread::get_id(); })
                  : std::thread::id();
  stopping = true;
  stop.Set();
  owner.join();

  ASSERT_TRUE(wasAttached);
  EXPECT_FALSE(mainIsCurrent) << "the maker's thread is no longer the window's";
  EXPECT_EQ(ranOn, windowThread.load());
  EXPECT_EQ(earlyRanOn.load(), windowThread.load()) << "the call posted before the window";
}

// A call that throws on the window's thread fails alone: its caller gets the
// empty result, the calls queued behind it run, and so do later ones.
TEST(Win32WindowThread, ACallThatThrowsFailsAlone) {
  Win32WindowThread thread;
  CallWindow window(thread);
  ASSERT_NE(window.Handle(), nullptr);
  thread.Attach(window.Handle());

  DoneEvent done;
  std::atomic<bool> finished = false;
  std::atomic<int> behind = 0;
  int thrown = -1;
  int later = -1;
  std::thread worker([&] {
    PostToWindowThread(thread, [] { throw std::runtime_error("posted"); });
    PostToWindowThread(thread, [&] { ++behind; });
    thrown = CallOnWindowThread(thread, []() -> int { throw std::bad_alloc(); });
    later = CallOnWindowThread(thread, [] { return 7; });
    finished = true;
    done.Set();
  });
  const bool served = ServeUntil([&] { return finished.load(); }, done.Handle());
  if (!served) thread.Close();
  worker.join();
  ASSERT_TRUE(served);
  EXPECT_EQ(thrown, 0) << "the value-initialised result";
  EXPECT_EQ(behind, 1);
  EXPECT_EQ(later, 7);
}

}  // namespace
}  // namespace velmora::win32
