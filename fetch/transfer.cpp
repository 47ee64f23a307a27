#include "fetch/transfer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string_view>

#include "fetch/cookie_store.h"
#include "fetch/fetch_settings.h"
#include "fetch/request.h"
#include "fetch/transfer_loop.h"

namespace velmora::fetch_internal {

FetchSettings& Settings() {
  static FetchSettings settings;
  return settings;
}

namespace {

using Clock = std::chrono::steady_clock;

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

constexpr long kMaxRedirects = 30;

// The handle of this thread. Resetting it before each fetch drops every option
// of the last one but keeps its live connections.
CURL* ThreadHandle() {
  thread_local EasyHandle handle;
  if (!handle) handle.reset(curl_easy_init());
  return handle.get();
}

// Leaves the handle with no options and no cookies of the fetch it served.
class HandleLease {
 public:
  explicit HandleLease(CURL* handle) : handle_(handle) { Clear(); }
  ~HandleLease() { Clear(); }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;

 private:
  void Clear() {
    // A null cookie file stops the cookie engine and frees its cookies and its
    // list of files, which curl_easy_reset alone would leak.
    curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(handle_);
  }
  CURL* handle_;
};

// What the callbacks share during one exchange.
struct Progress {
  Received& received;
  CURL* handle = nullptr;
  std::size_t maxBody = 0;
  std::chrono::milliseconds stallTimeout{};
  Clock::time_point lastActivity = Clock::now();
  curl_off_t uploaded = 0;
  // The current response's status code, and whether its header block has ended.
  int status = 0;
  bool headersEnded = false;
  // Whether a line of a response came in this attempt at the hop's request.
  bool responded = false;
  // The response is a proxy's answer to CONNECT: one that opens the tunnel has
  // no body to wait for.
  bool tunnelAnswer = false;
  // A buffer could not be had: the fetch fails as a whole.
  bool outOfMemory = false;
};

// The code of a status line "HTTP/x.y NNN ...", 0 when it has none.
int StatusCode(std::string_view line) {
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int code = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// Throws nothing: a line that cannot be kept fails the fetch.
std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& progress = *static_cast<Progress*>(user);
  std::size_t length = size * count;
  progress.lastActivity = Clock::now();
  progress.responded = true;
  // Lines after the final response's header block are the trailers of a chunked
  // body: they are not part of the header block and are not kept.
  if (progress.headersEnded) return length;
  std::string_view line(data, length);
  // A new status line starts the next response (after an interim 1xx): only the
  // last response's headers and body are kept.
  if (line.starts_with("HTTP/")) {
    progress.received.headers.clear();
    progress.received.body.clear();
    progress.status = StatusCode(line);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // The blank line ends a block; only an interim response has another after it.
    progress.headersEnded = progress.status < 100 || progress.status >= 200;
    if (progress.tunnelAnswer && progress.status / 100 == 2) return 0;
    return length;
  }
  try {
    progress.received.headers.append(line);
    progress.received.headers += "\r\n";
  } catch (const std::bad_alloc&) {
    progress.outOfMemory = true;
    return 0;
  }
  return length;
}

// Throws nothing: a body that cannot be held fails the fetch.
std::size_t OnBodyBytes(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& progress = *static_cast<Progress*>(user);
  std::string& body = progress.received.body;
  std::size_t length = size * count;
  progress.lastActivity = Clock::now();
  // Past the cap the transfer ends; the body keeps the bytes up to it.
  std::size_t room = progress.maxBody - body.size();
  std::size_t kept = std::min(length, room);
  try {
    // A body of announced length is held in one buffer of that size, not grown
    // into it by doubling (which would hold the old and the new buffer at once).
    if (body.empty()) {
      curl_off_t announced = -1;
      curl_easy_getinfo(progress.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      // Compared as announced: a length beyond 32 bits is not cut to a small one.
      if (announced > 0) {
        body.reserve(static_cast<std::size_t>(
            std::min(announced, static_cast<curl_off_t>(progress.maxBody))));
      }
    }
    body.append(data, kept);
  } catch (const std::bad_alloc&) {
    progress.outOfMemory = true;
    return 0;
  }
  return kept < length ? 0 : length;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadedNow) {
  auto& progress = *static_cast<Progress*>(user);
  Clock::time_point now = Clock::now();
  if (uploadedNow != progress.uploaded) {
    progress.uploaded = uploadedNow;
    progress.lastActivity = now;
  }
  return now - progress.lastActivity > progress.stallTimeout ? 1 : 0;
}

// The scheme, host and port of an address as curl reads it; empty when it cannot.
struct Origin {
  std::string scheme, host, port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

Origin OriginOf(const char* url) {
  struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  Origin origin;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return origin;
  auto readPart = [&](CURLUPart which, std::string& out, unsigned flags) {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, flags) == CURLUE_OK && value) out = value;
    curl_free(value);
  };
  readPart(CURLUPART_SCHEME, origin.scheme, 0);
  readPart(CURLUPART_HOST, origin.host, 0);
  readPart(CURLUPART_PORT, origin.port, CURLU_DEFAULT_PORT);
  // Scheme and host compare without regard to letter case.
  for (std::string* text : {&origin.scheme, &origin.host}) {
    for (char& c : *text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return origin;
}

bool StartsWithIgnoringCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(line[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// The header lines for a hop to another origin: the caller's Cookie and
// Authorization lines were meant for the first one and are left out. Null when
// the list cannot be made.
HeaderList LinesForOtherOrigin(const curl_slist* lines) {
  HeaderList kept;
  for (const curl_slist* line = lines; line; line = line->next) {
    std::string_view text(line->data);
    if (StartsWithIgnoringCase(text, "Cookie:") || StartsWithIgnoringCase(text, "Authorization:"))
      continue;
    if (!AppendLine(kept, line->data)) return nullptr;
  }
  return kept;
}

// Hands what `handle` receives to `progress`, and lets it end a stalled transfer.
void CollectInto(CURL* handle, Progress& progress) {
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &progress);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBodyBytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &progress);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
}

// Sends a hop's request on `handle` and reads its response into `progress`,
// which starts it afresh. What arrived stays when the transfer breaks off (a
// closed connection, a stall, the cap): the body is whatever was read of the
// last response. The stall clock restarts at every byte received (the loop
// sees them arrive).
CURLcode RunHop(CURL* handle, Progress& progress) {
  progress.status = 0;
  progress.headersEnded = false;
  progress.responded = false;
  progress.lastActivity = Clock::now();
  progress.uploaded = 0;
  const CURLcode ran = RunTransfer(handle, {progress.lastActivity, progress.stallTimeout});
  // A transfer that could not have its memory (curl's or the loop's) fails the fetch.
  if (ran == CURLE_OUT_OF_MEMORY) progress.outOfMemory = true;
  return ran;
}

// True when the request went out on a kept-alive connection and the connection
// failed before a line of the response came: the server closed it just as the
// request was sent (its idle time-out crossing the request), and has not
// answered it. curl sends such a request again by itself only when it sees
// the failure while reading, not while it still sends the body of a POST.
bool LostOnAReusedConnection(CURL* handle, CURLcode ran, const Progress& progress) {
  if (progress.responded || progress.outOfMemory) return false;
  if (ran != CURLE_SEND_ERROR && ran != CURLE_RECV_ERROR && ran != CURLE_GOT_NOTHING) return false;
  long connections = -1;
  curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connections);
  return connections == 0;
}

// True when the proxy refused the tunnel the transfer on `handle` asked for.
bool TunnelRefused(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &code);
  return code != 0 && code / 100 != 2;
}

// The proxy at `proxyUrl` refused the tunnel to `target`. curl reads the body
// of a refused CONNECT and drops it, so the CONNECT is sent again, as a
// request of its own on a fresh connection, and the proxy's answer to it is
// collected into `progress` as a page's response is: the caller gets the
// proxy's refusal for an https address as for an http one, whose request the
// proxy answers itself. Nothing of the page's own request goes to the proxy.
// A proxy that opens the tunnel this time leaves nothing: the page was not had.
void AskForTheTunnelAgain(const std::string& proxyUrl, const Origin& target, const Text& agent,
                          Progress& progress) {
  EasyHandle ask(curl_easy_init());
  HeaderList lines;
  const std::string authority = target.host + ":" + target.port;
  const std::string hostLine = "Host: " + authority;
  // curl's own CONNECT names the target in its Host line and asks the proxy
  // to keep the connection; it sends no Accept line.
  if (!ask || !AppendLine(lines, hostLine.c_str()) ||
      !AppendLine(lines, "Proxy-Connection: Keep-Alive") || !AppendLine(lines, "Accept:")) {
    throw std::bad_alloc();
  }
  CURL* handle = ask.get();
  const FetchSettings& settings = Settings();
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  SetTextOption(handle, CURLOPT_URL, proxyUrl.c_str());
  SetTextOption(handle, CURLOPT_PROXY, "");
  SetTextOption(handle, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  SetTextOption(handle, CURLOPT_CUSTOMREQUEST, "CONNECT");
  SetTextOption(handle, CURLOPT_REQUEST_TARGET, authority.c_str());
  SetTextOption(handle, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines.get());
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connectTimeout.count()));
  CollectInto(handle, progress);

  CURL* pageHandle = progress.handle;
  progress.handle = handle;
  progress.tunnelAnswer = true;
  progress.received = Received();
  RunHop(handle, progress);
  progress.handle = pageHandle;
  progress.tunnelAnswer = false;
  if (progress.status == 0 || progress.status / 100 == 2) progress.received = Received();
}

}  // namespace

bool TransferAvailable() { return ThreadHandle() != nullptr; }

Received Perform(const Exchange& exchange) {
  Received received;
  CURL* handle = ThreadHandle();
  if (!handle || !exchange.headerLines) return received;
  const FetchSettings& settings = Settings();
  HandleLease lease(handle);

  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A listing page (50-60 KB) in one read rather than four: each read and the
  // wait before it cost a system call, and far more under an emulated socket
  // layer such as Wine's.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(handle, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, hop by hop (see below), not by curl.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  SetTextOption(handle, CURLOPT_USERAGENT, exchange.agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, exchange.headerLines);
  // An empty proxy disables proxies, the environment's included; an empty
  // no-proxy list keeps the environment's from bypassing the one given.
  std::string proxy;
  if (exchange.proxy && !exchange.proxy->empty()) proxy = "http://" + exchange.proxy->str();
  SetTextOption(handle, CURLOPT_PROXY, proxy.c_str());
  SetTextOption(handle, CURLOPT_NOPROXY, "");
  // A tunnel's CONNECT reply is the proxy's, not part of the page's headers.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Windows' TLS (Schannel) also asks whether the certificate was revoked, and
  // by default refuses one whose revocation cannot be looked up (no revocation
  // point, no route to it). The check counts when it gets an answer; OpenSSL
  // builds ignore the option.
  curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!settings.caFile.empty()) SetTextOption(handle, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connectTimeout.count()));
  bool post = exchange.body != nullptr;
  if (post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(exchange.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body->data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }

  // A body beyond the cap, announced or not, ends there (OnBodyBytes).
  Progress progress{received, handle, settings.maxBodyBytes, settings.stallTimeout};
  CollectInto(handle, progress);

  CookieLines before;
  if (exchange.automaticCookies) before = LoadSharedCookies(handle);

  // Each hop is one exchange on the handle. A redirect is followed to an http or
  // https address, from https only to https, at most kMaxRedirects times; the
  // first address's Cookie and Authorization lines go to its own origin only.
  // A redirect to plain http from https is not followed: its response stands, as
  // with noRedirect. One to another scheme, or one hop too many, fails the fetch.
  const Origin first = OriginOf(exchange.url.c_str());
  Origin current = first;
  std::string next;
  HeaderList otherOriginLines;
  for (long hop = 0;; ++hop) {
    CURLcode ran = RunHop(handle, progress);
    // A request lost at an idle close goes again, once, on a fresh connection,
    // whatever its method, as browsers do.
    if (LostOnAReusedConnection(handle, ran, progress)) {
      curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
      ran = RunHop(handle, progress);
      curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 0L);
    }
    if (ran != CURLE_OK && !proxy.empty() && !progress.outOfMemory && TunnelRefused(handle)) {
      AskForTheTunnelAgain(proxy, current, exchange.agent, progress);
      break;
    }
    if (ran != CURLE_OK || exchange.noRedirect) break;
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (!location) break;
    next = location;
    Origin target = OriginOf(next.c_str());
    if (current.scheme == "https" && target.scheme == "http") break;
    if ((target.scheme != "http" && target.scheme != "https") || hop == kMaxRedirects) {
      received.body.clear();
      break;
    }
    // 301, 302 and 303 turn a POST into a GET; 307 and 308 send it again.
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    if (post && (code == 301 || code == 302 || code == 303)) {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      post = false;
    }
    if (!(target == first) && !otherOriginLines) {
      otherOriginLines = LinesForOtherOrigin(exchange.headerLines);
      if (!otherOriginLines) {
        received.body.clear();
        break;
      }
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER,
                     target == first ? exchange.headerLines : otherOriginLines.get());
    curl_easy_setopt(handle, CURLOPT_URL, next.c_str());
    current = target;
    // A hop that brings no response of its own leaves the redirect's headers and no body.
    received.body.clear();
  }

  if (exchange.automaticCookies) SaveSharedCookies(handle, before);
  // A header block cut off before its end (the connection broke, or curl
  // refused a block or line too large for it) is no header block: nothing of it
  // is reported, so no cookie or location comes from half a block.
  if (progress.status != 0 && !progress.headersEnded) received.headers.clear();
  if (progress.outOfMemory) received = Received();
  return received;
}

}  // namespace velmora::fetch_internal
