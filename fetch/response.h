// The response half of the page fetch: cookies, redirect target and the body as
// text, from what the transfer received.
#pragma once

#include "text/text.h"

namespace velmora {

// Reads the raw header block `headers` ("status line\r\nName: value\r\n..."),
// collects Set-Cookie pairs into `cookiesOut`, sets `locationOut` from the last
// line holding "Location:" (or to the whole block if it is still empty), merges
// into `*cookies` when given, and returns `body` as text, converted from UTF-8
// when "utf-8" starts at one of its first 499 bytes or appears in the headers in
// any case; the text ends at the body's first zero byte.
Text ProcessResponse(const Text& headers, Bytes body, Text* cookies, Text& cookiesOut,
                     Text& locationOut);

}  // namespace velmora
