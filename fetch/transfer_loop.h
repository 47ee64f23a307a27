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

namespace velmora::fetch_internal {

// Runs `handle`'s transfer as set up and returns its result. Connections kept
// alive by it stay with this thread for its next transfer, as with
// curl_easy_perform. The transfer's progress callback is called at least once
// a second while nothing happens, so it can end a stalled transfer.
CURLcode RunTransfer(CURL* handle);

}  // namespace velmora::fetch_internal
