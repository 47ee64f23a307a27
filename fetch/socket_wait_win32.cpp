#include <winsock2.h>

#include "fetch/socket_wait.h"

namespace velmora::fetch_internal {

// select() rather than WSAPoll(): before Windows 10 version 2004, WSAPoll does
// not report a connection that was refused, and the wait lasts its whole
// timeout. An fd_set holds FD_SETSIZE (64) sockets, more than kMaxWatches.
static_assert(FD_SETSIZE >= kMaxWatches);

bool WaitForSockets(std::span<SocketWatch> watches, std::chrono::milliseconds timeout) {
  if (watches.size() > kMaxWatches) return false;
  if (watches.empty()) {
    // Windows' select() refuses empty sets.
    Sleep(static_cast<DWORD>(timeout.count()));
    return true;
  }
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (SocketWatch& watch : watches) {
    watch.ready = 0;
    if (watch.wanted & CURL_POLL_IN) FD_SET(watch.socket, &readable);
    if (watch.wanted & CURL_POLL_OUT) FD_SET(watch.socket, &writable);
    // A connection that could not be made is reported here, not as writable.
    FD_SET(watch.socket, &failed);
  }
  const long ms = static_cast<long>(timeout.count());
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  if (select(0, &readable, &writable, &failed, &wait) == SOCKET_ERROR) return false;
  for (SocketWatch& watch : watches) {
    if (FD_ISSET(watch.socket, &readable)) watch.ready |= CURL_CSELECT_IN;
    if (FD_ISSET(watch.socket, &writable)) watch.ready |= CURL_CSELECT_OUT;
    if (FD_ISSET(watch.socket, &failed)) watch.ready |= CURL_CSELECT_ERR;
  }
  return true;
}

}  // namespace velmora::fetch_internal
