// The window's thread as Qt offers it: the thread a QObject lives on, and
// queued calls served by that thread's event loop.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>

#include "app/window_thread.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace velmora {

// Calls posted here run on `receiver`'s thread as events of their own; Qt
// destroys one unrun when the receiver or the application goes first.
class QtWindowThread final : public WindowThread {
 public:
  explicit QtWindowThread(QObject& receiver) : receiver_(receiver) {}

  bool IsCurrent() const override { return QThread::currentThread() == receiver_.thread(); }
  void Post(std::function<void()> run) override {
    auto call = std::make_shared<std::function<void()>>(std::move(run));
    HandOver(call.get());
    QMetaObject::invokeMethod(
        &receiver_,
        [call] {
          TakeOver(call.get());
          (*call)();
        },
        Qt::QueuedConnection);
  }

 private:
  // The posting thread's writes reach the window's thread through Qt's queue of
  // posted events, whose locks ThreadSanitizer does not see (Qt is not built
  // for it); these tell it of that hand-over. Elsewhere they do nothing.
#if defined(__SANITIZE_THREAD__)
  static void HandOver(void* call) { __tsan_release(call); }
  static void TakeOver(void* call) { __tsan_acquire(call); }
#else
  static void HandOver(void*) {}
  static void TakeOver(void*) {}
#endif

  QObject& receiver_;
};

}  // namespace velmora
