#include <signal.h>

#include "tools/listing-server/stop_request.h"

namespace velmora::sample {

namespace {

sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  return stop;
}

}  // namespace

// SIGINT and SIGTERM are blocked in every thread (the threads made later inherit
// the mask) and taken by Wait: no handler runs, and the waiting thread sleeps
// until one comes.
StopRequest::StopRequest() {
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

void StopRequest::Wait() {
  const sigset_t stop = StopSignals();
  int signal = 0;
  while (sigwait(&stop, &signal) != 0) {
  }
}

}  // namespace velmora::sample
