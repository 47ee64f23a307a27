#include "app/qt/qt_window_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace velmora::qt {

namespace {

// The posting thread's writes reach the window's thread through Qt's queue of
// posted events, whose locks ThreadSanitizer does not see (Qt is not built for
// it); these tell it of that hand-over, as the queue's own lock orders it: every
// post before everything the window's thread does with the event. Everything the
// posting thread writes for the call, it writes before HandOver (the event is
// ours and filled before it is posted), and the window's thread reads nothing of
// it before TakeOver: Qt's own code, which delivers and deletes the event, is
// not checked. Elsewhere they do nothing.
#if defined(__SANITIZE_THREAD__)
char queue;  // the address that stands for Qt's queue
void HandOver() { __tsan_release(&queue); }
void TakeOver() { __tsan_acquire(&queue); }
#else
void HandOver() {}
void TakeOver() {}
#endif

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class CallEvent final : public QEvent {
 public:
  explicit CallEvent(std::function<void()> run) : QEvent(CallEventType()), run_(std::move(run)) {}
  // Qt deletes the event on the window's thread, after it ran or unrun.
  ~CallEvent() override { TakeOver(); }

  void Run() { run_(); }

 private:
  std::function<void()> run_;
};

// Receives the calls on the receiver's thread.
class Mailbox final : public QObject {
 public:
  explicit Mailbox(QObject* receiver) : QObject(receiver) {}

  bool event(QEvent* event) override {
    TakeOver();
    if (event->type() != CallEventType()) return QObject::event(event);
    // Nothing may unwind through Qt's event loop: a call that throws has failed
    // (what it was to do is left undone) and the window goes on.
    try {
      static_cast<CallEvent*>(event)->Run();
    } catch (...) {
    }
    return true;
  }
};

}  // namespace

QtWindowThread::QtWindowThread(QObject& receiver) : mailbox_(new Mailbox(&receiver)) {}

bool QtWindowThread::IsCurrent() const { return QThread::currentThread() == mailbox_->thread(); }

void QtWindowThread::Post(std::function<void()> run) {
  auto* event = new CallEvent(std::move(run));
  HandOver();
  QCoreApplication::postEvent(mailbox_, event);
}

}  // namespace velmora::qt
