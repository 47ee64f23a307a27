#include "fetch/transfer_loop.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>

#include "fetch/fetch_settings.h"
#include "fetch/socket_wait.h"

namespace velmora::fetch_internal {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest sleep between two looks at the transfer: its progress callback
// runs at least this often, as under curl_easy_perform.
constexpr milliseconds kLongestWait{1000};

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The handle's membership of a multi handle, for as long as the guard lives:
// whatever ends a transfer, the handle leaves, and the multi handle is ready for
// the thread's next one.
class Membership {
 public:
  Membership(CURLM* multi, CURL* handle)
      : multi_(multi), handle_(handle), added_(curl_multi_add_handle(multi, handle)) {}
  ~Membership() {
    if (added_ == CURLM_OK) curl_multi_remove_handle(multi_, handle_);
  }
  Membership(const Membership&) = delete;
  Membership& operator=(const Membership&) = delete;
  CURLMcode added() const { return added_; }

 private:
  CURLM* multi_;
  CURL* handle_;
  CURLMcode added_;
};

// The sockets curl asked to have watched, in a fixed array: keeping a watch
// never allocates, inside curl's callback or anywhere else.
class Watches {
 public:
  std::span<SocketWatch> all() { return {items_.data(), count_}; }
  bool empty() const { return count_ == 0; }
  SocketWatch* Find(curl_socket_t socket) {
    for (SocketWatch& watch : all()) {
      if (watch.socket == socket) return &watch;
    }
    return nullptr;
  }
  // False when the array is full.
  bool Add(const SocketWatch& watch) {
    if (count_ == items_.size()) return false;
    items_[count_++] = watch;
    return true;
  }
  void Remove(SocketWatch* watch) { *watch = items_[--count_]; }
  void Clear() { count_ = 0; }

 private:
  std::array<SocketWatch, kMaxWatches> items_{};
  std::size_t count_ = 0;
};

// A thread's multi handle and what curl told it: which sockets to watch and
// when its next timer falls due.
class TransferLoop {
 public:
  TransferLoop() = default;
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  CURLcode Run(CURL* handle, StallClock stall) {
    // A multi handle that could not be made is tried again by the next transfer.
    if (!multi_ && !Start()) return CURLE_OUT_OF_MEMORY;
    multiOutOfMemory_ = false;
    const CURLcode result = RunAdded(handle, stall);
    // curl (7.88) can leave its table of sockets broken when it runs out of
    // memory in it (a socket's entry whose list of transfers it destroyed when
    // adding to it failed, which the next transfer on that socket number
    // divides by zero): after any shortage the thread's next transfer gets a
    // new multi handle, and so a new connection.
    if (result == CURLE_OUT_OF_MEMORY || multiOutOfMemory_) multi_.reset();
    return result;
  }

 private:
  // The transfer, with the handle in the multi handle for as long as it runs.
  CURLcode RunAdded(CURL* handle, StallClock stall) {
    const Membership membership(multi_.get(), handle);
    if (membership.added() != CURLM_OK) {
      return membership.added() == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    }
    CURLcode result = Drive(stall);
    for (int left = 0; CURLMsg* message = curl_multi_info_read(multi_.get(), &left);) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
      }
    }
    return result;
  }

  bool Start() {
    multi_.reset(curl_multi_init());
    if (!multi_) return false;
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &TransferLoop::OnSocket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &TransferLoop::OnTimer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
    watches_.Clear();
    timerDue_.reset();
    return true;
  }

  // Runs the added transfer until curl reports it done. CURLE_OK when it ran to
  // its end (its result then comes from curl), an error when the loop failed.
  CURLcode Drive(StallClock stall) {
    SocketWait* substitute = Settings().socketWait;
    int running = 0;
    CURLMcode state = curl_multi_socket_action(multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    while (state == CURLM_OK && running > 0) {
      // Awake when curl's timer falls due, when the stall clock runs out (a
      // millisecond after, so that the progress callback sees it run out; once,
      // should the transfer go on), and at least once a second.
      const Clock::time_point now = Clock::now();
      Clock::time_point wake = now + kLongestWait;
      const Clock::time_point stalled = stall.lastActivity + stall.timeout + milliseconds{1};
      if (stalled > now) wake = std::min(wake, stalled);
      if (timerDue_) wake = std::min(wake, *timerDue_);
      const milliseconds wait =
          std::clamp(std::chrono::ceil<milliseconds>(wake - now), milliseconds{0}, kLongestWait);
      const std::span<SocketWatch> watched = watches_.all();
      if (!(substitute ? substitute->Wait(watched, wait) : WaitForSockets(watched, wait))) {
        return CURLE_RECV_ERROR;
      }
      // curl changes the watches while it acts on one; it acts on a copy.
      Watches& ready = ready_;
      ready.Clear();
      bool received = false;
      for (const SocketWatch& watch : watched) {
        if (!watch.ready) continue;
        ready.Add(watch);
        received = received || (watch.ready & CURL_CSELECT_IN);
      }
      const Clock::time_point woken = Clock::now();
      if (received) stall.lastActivity = woken;
      // Nothing came and no timer is due: curl looks at the transfer on each of
      // its sockets itself (no events given), which runs the progress callback.
      if (ready.empty() && !(timerDue_ && *timerDue_ <= woken)) {
        for (SocketWatch watch : watched) {
          watch.ready = 0;
          ready.Add(watch);
        }
      }
      if (ready.empty()) {
        state = curl_multi_socket_action(multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
      }
      for (const SocketWatch& watch : ready.all()) {
        if (state != CURLM_OK) break;
        // A socket curl let go of while it acted on another is not its any more.
        if (!watches_.Find(watch.socket)) continue;
        state = curl_multi_socket_action(multi_.get(), watch.socket, watch.ready, &running);
      }
    }
    multiOutOfMemory_ = state == CURLM_OUT_OF_MEMORY;
    if (state == CURLM_OUT_OF_MEMORY || state == CURLM_ABORTED_BY_CALLBACK) {
      return CURLE_OUT_OF_MEMORY;  // curl's own memory, or a watch that could not be kept
    }
    return state == CURLM_OK ? CURLE_OK : CURLE_FAILED_INIT;
  }

  static int OnSocket(CURL*, curl_socket_t socket, int what, void* user, void*) noexcept {
    Watches& watches = static_cast<TransferLoop*>(user)->watches_;
    SocketWatch* found = watches.Find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (found) watches.Remove(found);
      return 0;
    }
    if (found) {
      found->wanted = what;
      return 0;
    }
    // curl then fails the transfer.
    return watches.Add({socket, what, 0}) ? 0 : -1;
  }

  static int OnTimer(CURLM*, long ms, void* user) noexcept {
    auto& due = static_cast<TransferLoop*>(user)->timerDue_;
    if (ms < 0) {
      due.reset();
    } else {
      due = Clock::now() + milliseconds{ms};
    }
    return 0;
  }

  std::unique_ptr<CURLM, MultiCleanup> multi_;
  Watches watches_;
  Watches ready_;  // the copy Drive acts on
  std::optional<Clock::time_point> timerDue_;
  bool multiOutOfMemory_ = false;  // curl_multi_socket_action ran out of memory
};

}  // namespace

CURLcode RunTransfer(CURL* handle, StallClock stall) {
  if (Settings().curlPerform) return curl_easy_perform(handle);
  thread_local TransferLoop loop;
  return loop.Run(handle, stall);
}

}  // namespace velmora::fetch_internal
