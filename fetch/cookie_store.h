// The cookie store of the automatic cookie handling: one for the whole process,
// shared by every fetch that does not keep its own cookie list.
//
// curl's share interface cannot share cookies between transfers that run at
// once, so the store is a plain map of curl's own cookie lines (Netscape format),
// loaded into a handle before its transfer and merged back after it. The merge
// applies only what that transfer changed (cookies added, replaced or removed),
// so transfers that overlap never undo each other.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>

namespace velmora::fetch_internal {

// domain, path and name (tab-separated) -> the whole cookie line
using CookieLines = std::map<std::string, std::string>;

// Turns on the cookie engine of `handle` and loads the store into it; returns the
// lines loaded, which SaveSharedCookies needs to tell what the transfer changed.
CookieLines LoadSharedCookies(CURL* handle);

// Applies to the store what the transfer on `handle` changed since `before`.
void SaveSharedCookies(CURL* handle, const CookieLines& before);

}  // namespace velmora::fetch_internal
