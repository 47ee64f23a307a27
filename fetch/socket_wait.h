// Waiting on a transfer's sockets: the one part of the transfer loop that each
// platform does its own way, in a file of its own (socket_wait_posix.cpp,
// socket_wait_win32.cpp), chosen by the build.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <span>

namespace velmora::fetch_internal {

// A socket curl asked to have watched, and what the last wait found on it.
struct SocketWatch {
  curl_socket_t socket = CURL_SOCKET_BAD;
  int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or CURL_POLL_INOUT
  int ready = 0;   // CURL_CSELECT_IN, _OUT and _ERR bits; 0 when nothing came
};

// Sleeps until one of `watches` can be read or written or has failed, or until
// `timeout` has passed, and sets every watch's `ready`. With nothing to watch it
// sleeps for `timeout`. False when the wait itself failed.
bool WaitForSockets(std::span<SocketWatch> watches, std::chrono::milliseconds timeout);

}  // namespace velmora::fetch_internal
