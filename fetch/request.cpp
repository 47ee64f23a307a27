#include "fetch/request.h"

#include <cstdio>
#include <new>

#include "fetch/fetch_page.h"
#include "fetch/url.h"
#include "text/extract.h"

namespace velmora {

const Text kDefaultAgent(
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; TRQVB; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)");

namespace fetch_internal {

namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

bool AppendLine(HeaderList& list, const char* line) {
  curl_slist* old = list.release();
  curl_slist* grown = curl_slist_append(old, line);
  list.reset(grown ? grown : old);
  return grown != nullptr;
}

Text ChooseAgent(const Text& headers) {
  constexpr const char* kMarker = "User-Agent:";
  int at = FindText(headers, kMarker, 0, true);
  if (at == -1) return kDefaultAgent;
  Text agent = TrimSpaces(TextBetween(headers, kMarker, "\r\n"));
  if (!agent.empty()) return agent;
  if (FindText(headers, "\r\n") == -1) return ValueAfterColon(headers);
  int valueStart = at + TextLength(kMarker);
  if (FindText(headers, "\r\n", valueStart) == -1) {
    return TrimSpaces(TextRight(headers, TextLength(headers) - valueStart + 1));
  }
  return agent;
}

void CompleteHeaders(Text& headers, const Text& url, const Text& cookies) {
  if (FindText(headers, "Referer:") == -1) {
    headers += headers.empty() ? Text("Referer: ") + url : Text("\r\nReferer: ") + url;
  }
  if (FindText(headers, "Accept:") == -1) headers += "\r\nAccept: */*";
  if (FindText(headers, "Accept-Language:") == -1) headers += "\r\nAccept-Language: zh-cn";
  if (FindText(headers, "Content-Type:") == -1) {
    headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  if (!cookies.empty()) headers += Text("\r\nCookie: ") + cookies;
}

bool IsSecureUrl(const Text& url) { return ToLowerCase(TextLeft(url, 5)) == "https"; }

std::string RequestUrl(const Text& url) {
  std::unique_ptr<CURLU, UrlCleanup> parts(curl_url());
  if (!parts) return {};
  const Text rawPath = UrlPath(url);
  std::string path;
  for (unsigned char c : rawPath.view()) {
    if (c <= 0x20 || c == 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      path += escaped;
    } else {
      path += static_cast<char>(c);
    }
  }
  CURLU* u = parts.get();
  if (curl_url_set(u, CURLUPART_SCHEME, IsSecureUrl(url) ? "https" : "http", 0) != CURLUE_OK ||
      curl_url_set(u, CURLUPART_HOST, UrlHost(url).c_str(), 0) != CURLUE_OK ||
      curl_url_set(u, CURLUPART_PORT, IntToText(UrlPort(url)).c_str(), 0) != CURLUE_OK ||
      curl_url_set(u, CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  char* raw = nullptr;
  if (curl_url_get(u, CURLUPART_URL, &raw, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, CurlFree> full(raw);
  return full.get();
}

HeaderList RequestHeaderLines(const Text& completed) {
  HeaderList lines;
  for (const Text& line : SplitText(completed, "\r\n")) {
    if (!AppendLine(lines, line.c_str())) return nullptr;
  }
  // A name with an empty value is never sent, but counts as named: curl then
  // leaves out the line it adds by itself when no line of the list has that name
  // (its test ignores case and wants the name right at the start of a line, so
  // "X-Accept: 1" or a block that merely contains "Accept:" does not count).
  // A line of the block with the same name stands first in the list and is sent.
  for (const char* own : {"Accept:", "Content-Type:", "Expect:", "Proxy-Connection:"}) {
    if (!AppendLine(lines, own)) return nullptr;
  }
  return lines;
}

void SetTextOption(CURL* handle, CURLoption option, const char* value) {
  if (curl_easy_setopt(handle, option, value) == CURLE_OUT_OF_MEMORY) throw std::bad_alloc();
}

}  // namespace fetch_internal

}  // namespace velmora
