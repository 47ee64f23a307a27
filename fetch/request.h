// The request half of the page fetch: the agent, the completed header block, and
// what of them is handed to the HTTP client.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "text/text.h"

namespace velmora::fetch_internal {

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// The agent: the value of a User-Agent line (found in any letter case), else
// the default. A single line with an empty value gives what follows its first
// colon; in a block of several lines a User-Agent line that ends the block has
// its value read to the end.
Text ChooseAgent(const Text& headers);

// Adds the default lines the block lacks (Referer, Accept, Accept-Language,
// Content-Type), then a Cookie line when `cookies` is not empty. The searches heed
// letter case, so a lower-case "accept:" still gets "Accept: */*" next to it.
void CompleteHeaders(Text& headers, const Text& url, const Text& cookies);

// True when the address's first five bytes, lower-cased, are "https".
bool IsSecureUrl(const Text& url);

// The address handed to curl: scheme by IsSecureUrl, host, port and path as the
// address parts read them. Spaces and control bytes in the path are escaped,
// since a request line cannot carry them. Empty when curl rejects a part (an
// empty or malformed host, a port outside 1..65535).
std::string RequestUrl(const Text& url);

// The lines curl sends besides the request line, Host and (with a body)
// Content-Length: every line of the completed block, in order, and nothing else
// but the agent. The lines curl would add by itself when the block names none
// (Accept, Content-Type of a POST, Expect, Proxy-Connection) are switched off.
// Null when the list cannot be made.
HeaderList RequestHeaderLines(const Text& completed);

// Appends `line` to `list`; false, the list unchanged, when curl cannot have
// the memory for it.
bool AppendLine(HeaderList& list, const char* line);

// Sets a string option of `handle`. curl copies the string; when it cannot have
// the memory it leaves the option unset, and the request would go out without
// it (no agent, no proxy, a cookie short): std::bad_alloc is raised instead, and
// the fetch fails as any fetch out of memory does.
void SetTextOption(CURL* handle, CURLoption option, const char* value);

}  // namespace velmora::fetch_internal
