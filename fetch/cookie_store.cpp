/*
 * Keeps one process-wide map of curl cookie lines behind a mutex, and moves it into and out of a
 * curl handle around each transfer. LoadSharedCookies turns on the handle's cookie engine, loads a
 * snapshot of the map into it and returns that snapshot. SaveSharedCookies reads the handle's
 * cookies afterwards and applies only their difference from that snapshot. The two calls must
 * bracket one transfer on the same handle, with the snapshot passed back unchanged.
 */
#include "fetch/cookie_store.h"

#include <memory>
#include <mutex>
#include <string_view>

#include "fetch/fetch_settings.h"
#include "fetch/request.h"

namespace velmora::fetch_internal {

namespace {

// Example: "#HttpOnly_.a.com\tTRUE\t/\tFALSE\t0\tsid\tx" loses its prefix and gives
// ".a.com\t/\tsid\t". The loop stops after the sixth field, so the value never enters the key.
std::string CookieKey(std::string_view line) {
  constexpr std::string_view kHttpOnly = "#HttpOnly_";
  if (line.starts_with(kHttpOnly)) line.remove_prefix(kHttpOnly.size());
  // Fields: domain, subdomains, path, secure, expiry, name, value.
  std::string key;
  std::size_t field = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size() && field < 6; ++i) {
    if (i < line.size() && line[i] != '\t') continue;
    if (field == 0 || field == 2 || field == 5) {
      key.append(line.substr(start, i - start));
      key += '\t';
    }
    ++field;
    start = i + 1;
  }
  return key;
}

class SharedCookieJar {
 public:
  CookieLines Snapshot() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Removals and changes are judged against this transfer's own snapshot, so a cookie that another
  // transfer added or changed in the meantime stays unless this transfer changed or dropped it.
  void Apply(const CookieLines& before, const CookieLines& after) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, line] : before) {
      if (!after.contains(key)) lines_.erase(key);
    }
    for (const auto& [key, line] : after) {
      auto old = before.find(key);
      if (old == before.end() || old->second != line) lines_[key] = line;
    }
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  CookieLines lines_;
};

SharedCookieJar& CookieJar() {
  static SharedCookieJar jar;
  return jar;
}

struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

CookieLines HandleCookies(CURL* handle) {
  CookieLines lines;
  curl_slist* raw = nullptr;
  // If the list cannot be read, the map comes back empty, and Apply then removes every cookie of
  // the snapshot.
  if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &raw) != CURLE_OK) return lines;
  std::unique_ptr<curl_slist, ListFree> list(raw);
  for (curl_slist* item = list.get(); item; item = item->next) {
    lines[CookieKey(item->data)] = item->data;
  }
  return lines;
}

}  // namespace

CookieLines LoadSharedCookies(CURL* handle) {
  // An empty file name starts the cookie engine without reading a file; the COOKIELIST lines below
  // need the engine running.
  SetTextOption(handle, CURLOPT_COOKIEFILE, "");
  CookieLines before = CookieJar().Snapshot();
  for (const auto& [key, line] : before) SetTextOption(handle, CURLOPT_COOKIELIST, line.c_str());
  return before;
}

void SaveSharedCookies(CURL* handle, const CookieLines& before) {
  CookieJar().Apply(before, HandleCookies(handle));
}

void ClearSharedCookies() { CookieJar().Clear(); }

}  // namespace velmora::fetch_internal
