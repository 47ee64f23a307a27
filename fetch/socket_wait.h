// Waiting on a transfer's sockets: the one part of the transfer loop that each
// platform does its own way, in a file of its own (socket_wait_posix.cpp,
// socket_wait_win32.cpp), chosen by the build.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <span>

namespace velmora::fetch_internal {

// A socket curl asked to have watched, and what the last wait found on it.
struct SocketWatch {
  curl_socket_t socket = CURL_SOCKET_BAD;
  int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or CURL_POLL_INOUT
  int ready = 0;   // CURL_CSELECT_IN, _OUT and _ERR bits; 0 when nothing came
};

// The most sockets the loop watches at once: far more than one transfer ever
// has (its connection, a second address tried beside the first, a resolver's),
// so that the loop and the wait can keep them in fixed arrays and never
// allocate while a transfer runs.
inline constexpr std::size_t kMaxWatches = 16;

// Sleeps until one of `watches` (at most kMaxWatches) can be read or written or
// has failed, or until `timeout` has passed, and sets every watch's `ready`.
// With nothing to watch it sleeps for `timeout`. False when the wait itself
// failed. Allocates nothing.
bool WaitForSockets(std::span<SocketWatch> watches, std::chrono::milliseconds timeout);

// A wait that stands in for WaitForSockets, given through the fetch's settings
// (FetchSettings::socketWait): the loop's tests watch and steer it with one.
class SocketWait {
 public:
  // As WaitForSockets.
  virtual bool Wait(std::span<SocketWatch> watches, std::chrono::milliseconds timeout) = 0;

 protected:
  ~SocketWait() = default;
};

}  // namespace velmora::fetch_internal
