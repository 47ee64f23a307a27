// The window's thread as Qt offers it: the thread a QObject lives on, and
// calls posted to it as events of their own, served by that thread's event loop.
#pragma once

#include <QObject>
#include <functional>

#include "app/window_thread.h"

namespace velmora::qt {

// Calls posted here run on `receiver`'s thread, each as an event of its own,
// delivered to a small object the receiver owns. Qt destroys one unrun when the
// receiver or the application goes first. Made on the receiver's thread.
class QtWindowThread final : public WindowThread {
 public:
  explicit QtWindowThread(QObject& receiver);

  bool IsCurrent() const override;
  void Post(std::function<void()> run) override;

 private:
  QObject* mailbox_;  // a child of the receiver: it goes with it
};

}  // namespace velmora::qt
