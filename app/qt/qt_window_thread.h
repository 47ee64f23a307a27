// The window's thread as Qt offers it: the thread a QObject lives on, and
// queued calls served by that thread's event loop.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <utility>

#include "app/window_thread.h"

namespace velmora {

// Calls posted here run on `receiver`'s thread as events of their own; Qt
// destroys one unrun when the receiver or the application goes first.
class QtWindowThread final : public WindowThread {
 public:
  explicit QtWindowThread(QObject& receiver) : receiver_(receiver) {}

  bool IsCurrent() const override { return QThread::currentThread() == receiver_.thread(); }
  void Post(std::function<void()> run) override {
    QMetaObject::invokeMethod(&receiver_, std::move(run), Qt::QueuedConnection);
  }

 private:
  QObject& receiver_;
};

}  // namespace velmora
