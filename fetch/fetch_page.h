// One-shot retrieval of a web page over HTTP or HTTPS.
#pragma once

#include <optional>

#include "fetch/response.h"
#include "text/text.h"

namespace velmora {

// The user agent sent when the extra headers name none.
extern const Text kDefaultAgent;

// Prepares the HTTP client for the whole process. The program's main() calls it
// once before any thread starts; FetchPage calls it too, so forgetting it is safe
// as long as the first fetch runs before a second thread does anything with curl.
void InitializeFetch();

// FetchPage's optional arguments, in the routine's own order. A pointer is the
// caller's variable (in/out or out); null means omitted, which reads as empty and
// throws away what would be written. `cookies` and `proxy` count by whether they
// are given at all.
struct FetchOptions {
  int method = 0;                // 1: POST with a body; anything else: GET without one
  Text postText{};               // the body when *postBytes is empty
  Text* cookies = nullptr;       // given: sent as a Cookie line, no automatic cookies,
                                 // and the response's cookies merged into it
  Text* cookiesOut = nullptr;    // the response's cookies, "a=1; b=2"
  Text* extraHeaders = nullptr;  // request header lines joined by CR LF; completed in place
  Text* locationOut = nullptr;   // the redirect target, else the raw response headers
  bool noRedirect = false;
  Bytes* postBytes = nullptr;   // the body; filled from postText when empty and a body is sent
  std::optional<Text> proxy{};  // "host:port" of an HTTP proxy; empty: none
  Text* headersOut = nullptr;   // the raw header block of the last response, trailers not in it
};

// Requests `url` (with "http://", "https://" or no scheme) and returns the body
// of the last response as GBK text, a UTF-8 page converted, cut at its first zero
// byte. Blocks until done. When the transfer breaks off (the connection closed
// early, a stall, the 64 MiB cap, announced or not) the body is what arrived; it
// is empty when nothing did or when its memory cannot be had. A request that a
// kept-alive connection lost before any answer (the server closed it as the
// request went out) is sent once more on a fresh connection, a POST as well.
// A proxy's refusal is the response, for an https address (whose tunnel it
// refused) as for an http one. Redirects (at most 30, http and https only, never
// from https to http, whose response then stands) are followed unless
// `noRedirect`; 301, 302 and 303 turn a POST into a GET. The header block holds
// no trailers. Safe on any number of threads; calls without `cookies`
// share one process-wide cookie store.
Text FetchPage(const Text& url, const FetchOptions& options = {});

}  // namespace velmora
