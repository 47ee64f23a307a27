#include <poll.h>

#include <array>
#include <cerrno>

#include "fetch/socket_wait.h"

namespace velmora::fetch_internal {

// poll() rather than select(): a socket numbered beyond FD_SETSIZE, which a
// program with many files open may get, is watched like any other.
bool WaitForSockets(std::span<SocketWatch> watches, std::chrono::milliseconds timeout) {
  if (watches.size() > kMaxWatches) return false;
  std::array<pollfd, kMaxWatches> fds;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    SocketWatch& watch = watches[i];
    watch.ready = 0;
    short events = 0;
    if (watch.wanted & CURL_POLL_IN) events |= POLLIN;
    if (watch.wanted & CURL_POLL_OUT) events |= POLLOUT;
    fds[i] = {watch.socket, events, 0};
  }
  const int count = poll(fds.data(), watches.size(), static_cast<int>(timeout.count()));
  // A signal cut the wait short: the caller's loop waits again.
  if (count < 0) return errno == EINTR;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short got = fds[i].revents;
    // A hung-up peer is read (curl then sees the end of the stream).
    if (got & (POLLIN | POLLHUP)) watches[i].ready |= CURL_CSELECT_IN;
    if (got & POLLOUT) watches[i].ready |= CURL_CSELECT_OUT;
    if (got & (POLLERR | POLLNVAL)) watches[i].ready |= CURL_CSELECT_ERR;
  }
  return true;
}

}  // namespace velmora::fetch_internal
