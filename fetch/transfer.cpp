#include "fetch/transfer.h"

#include <chrono>
#include <memory>
#include <string_view>

#include "fetch/cookie_store.h"
#include "fetch/fetch_settings.h"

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
  std::size_t maxBody = 0;
  std::chrono::milliseconds stallTimeout{};
  Clock::time_point lastActivity = Clock::now();
  curl_off_t uploaded = 0;
};

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& progress = *static_cast<Progress*>(user);
  std::size_t length = size * count;
  progress.lastActivity = Clock::now();
  std::string_view line(data, length);
  // A new status line starts the next response (an interim 1xx, a redirect hop):
  // only the last response's headers and body are kept.
  if (line.starts_with("HTTP/")) {
    progress.received.headers.clear();
    progress.received.body.clear();
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty()) {
    progress.received.headers.append(line);
    progress.received.headers += "\r\n";
  }
  return length;
}

std::size_t OnBodyBytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& progress = *static_cast<Progress*>(user);
  std::string& body = progress.received.body;
  std::size_t length = size * count;
  progress.lastActivity = Clock::now();
  // Past the cap the transfer ends with an error: nothing beyond it is kept.
  if (length > progress.maxBody - body.size()) return 0;
  body.append(data, length);
  return length;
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

}  // namespace

bool TransferAvailable() { return ThreadHandle() != nullptr; }

Received Perform(const Exchange& exchange) {
  Received received;
  CURL* handle = ThreadHandle();
  if (!handle || !exchange.headerLines) return received;
  const FetchSettings& settings = Settings();
  HandleLease lease(handle);

  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, exchange.noRedirect ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, exchange.agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, exchange.headerLines);
  // An empty proxy disables proxies, the environment's included; an empty
  // no-proxy list keeps the environment's from bypassing the one given.
  std::string proxy;
  if (exchange.proxy && !exchange.proxy->empty()) proxy = "http://" + exchange.proxy->str();
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  // A tunnel's CONNECT reply is the proxy's, not part of the page's headers.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Windows' TLS (Schannel) also asks whether the certificate was revoked, and
  // by default refuses one whose revocation cannot be looked up (no revocation
  // point, no route to it). The check counts when it gets an answer; OpenSSL
  // builds ignore the option.
  curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connectTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, settings.lowRateBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(settings.lowRateWindow.count()));
  if (exchange.body) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(exchange.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body->data());
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }

  Progress progress{received, settings.maxBodyBytes, settings.stallTimeout};
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(progress.maxBody));
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &progress);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBodyBytes);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &progress);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);

  CookieLines before;
  if (exchange.automaticCookies) before = LoadSharedCookies(handle);

  CURLcode result = curl_easy_perform(handle);

  if (exchange.automaticCookies) SaveSharedCookies(handle, before);
  if (result != CURLE_OK) received.body.clear();
  return received;
}

}  // namespace velmora::fetch_internal
