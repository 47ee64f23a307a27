// One transfer of a curl handle, run to its end on the calling thread: what
// curl_easy_perform does, with the waiting done by this module (socket_wait.h)
// rather than by curl.
//
// curl's own wait makes several socket calls around each sleep (on Windows it
// ties the socket to an event and back again every time), and under an
// emulated socket layer such as Wine's every socket call is a round trip to
// another process. Here curl is told which sockets became ready, so a page
// read costs the wait and the read, with no checks around them.
#pragma once

#include <curl/curl.h>

#include <chrono>

namespace velmora::fetch_internal {

// The stall clock of a transfer: when a byte last came or went, and how long
// the transfer may go without one. The transfer's own callbacks keep it too
// (its progress callback ends the transfer once it has run out).
struct StallClock {
  std::chrono::steady_clock::time_point& lastActivity;
  std::chrono::milliseconds timeout;
};

// Runs `handle`'s transfer as set up and returns its result. Connections kept
// alive by it stay with this thread for its next transfer, as with
// curl_easy_perform.
//
// The stall clock restarts whenever one of the transfer's sockets has bytes to
// read (in the header as in the body, a partial line too), and the transfer's
// progress callback is called at least once a second while nothing happens and
// as soon as the clock runs out, so it can end a stalled transfer on time.
//
// Raises nothing. The loop keeps what it needs in fixed arrays and allocates
// nothing itself; curl does, and a transfer that cannot have its memory, or
// whose multi handle cannot be made, fails alone (CURLE_OUT_OF_MEMORY). The
// handle has left the thread's multi handle whatever the result, and after a
// shortage the next transfer gets a new one, so it starts clean.
CURLcode RunTransfer(CURL* handle, StallClock stall);

}  // namespace velmora::fetch_internal
