// The transfer half of the page fetch: one exchange through this thread's curl
// handle, with the callbacks that collect the last response, the redirects it
// follows and the limits that keep a silent server from holding a fetch for ever.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "text/text.h"

namespace velmora::fetch_internal {

// What one exchange sends.
struct Exchange {
  const std::string& url;  // as RequestUrl gives it
  const Text& agent;
  const curl_slist* headerLines;  // as RequestHeaderLines gives them
  const Bytes* body;              // null: GET
  bool automaticCookies;          // use and update the shared cookie store
  bool noRedirect;
  const std::optional<Text>& proxy;  // "host:port"; absent or empty: none
};

// The last response of an exchange (interim 1xx and redirect hops dropped).
struct Received {
  std::string headers;  // raw header block, each line ended by CR LF; no trailers
  std::string body;     // what arrived, also when the transfer broke off
};

// False when this thread cannot have a handle (curl could not make one).
bool TransferAvailable();

// Runs one exchange on this thread's handle, which keeps its live connections
// from one exchange to the next, so a thread's fetches reuse a kept-alive one.
Received Perform(const Exchange& exchange);

}  // namespace velmora::fetch_internal
