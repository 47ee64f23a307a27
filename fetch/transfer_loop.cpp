#include "fetch/transfer_loop.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "fetch/socket_wait.h"

namespace velmora::fetch_internal {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest sleep between two looks at the transfer: its progress callback
// runs at least this often, as under curl_easy_perform.
constexpr milliseconds kLongestWait{1000};
// More sockets than one transfer ever has (a connection, a second address
// tried beside it, a resolver's); reserved up front so that keeping a watch
// does not allocate inside curl's callback.
constexpr std::size_t kWatchesReserved = 8;

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// A thread's multi handle and what curl told it: which sockets to watch and
// when its next timer falls due.
class TransferLoop {
 public:
  TransferLoop() : multi_(curl_multi_init()) {
    watches_.reserve(kWatchesReserved);
    if (!multi_) return;
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &TransferLoop::OnSocket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &TransferLoop::OnTimer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
  }
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  CURLcode Run(CURL* handle) {
    if (!multi_) return CURLE_FAILED_INIT;
    const CURLMcode added = curl_multi_add_handle(multi_.get(), handle);
    if (added != CURLM_OK) {
      return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    }
    CURLcode result = Drive();
    for (int left = 0; CURLMsg* message = curl_multi_info_read(multi_.get(), &left);) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
        result = message->data.result;
      }
    }
    curl_multi_remove_handle(multi_.get(), handle);
    return result;
  }

 private:
  // Runs the added transfer until curl reports it done. CURLE_OK when it ran to
  // its end (its result then comes from curl), an error when the loop failed.
  CURLcode Drive() {
    int running = 0;
    CURLMcode state = curl_multi_socket_action(multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    std::vector<SocketWatch> ready;
    ready.reserve(kWatchesReserved);
    while (state == CURLM_OK && running > 0) {
      const Clock::time_point now = Clock::now();
      milliseconds wait = kLongestWait;
      if (timerDue_) {
        wait = std::clamp(std::chrono::ceil<milliseconds>(*timerDue_ - now), milliseconds{0},
                          kLongestWait);
      }
      if (!WaitForSockets(watches_, wait)) return CURLE_RECV_ERROR;
      // curl changes the watches while it acts on one; it acts on a copy.
      ready.clear();
      for (const SocketWatch& watch : watches_) {
        if (watch.ready) ready.push_back(watch);
      }
      // Nothing came and no timer is due: curl looks at the transfer on each of
      // its sockets itself (no events given), which runs the progress callback.
      if (ready.empty() && !(timerDue_ && *timerDue_ <= Clock::now())) {
        ready.assign(watches_.begin(), watches_.end());
      }
      if (ready.empty()) {
        state = curl_multi_socket_action(multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
      }
      for (const SocketWatch& watch : ready) {
        if (state != CURLM_OK) break;
        state = curl_multi_socket_action(multi_.get(), watch.socket, watch.ready, &running);
      }
    }
    if (state == CURLM_OUT_OF_MEMORY) return CURLE_OUT_OF_MEMORY;
    return state == CURLM_OK ? CURLE_OK : CURLE_FAILED_INIT;
  }

  static int OnSocket(CURL*, curl_socket_t socket, int what, void* user, void*) noexcept {
    auto& watches = static_cast<TransferLoop*>(user)->watches_;
    auto found = std::find_if(watches.begin(), watches.end(),
                              [socket](const SocketWatch& w) { return w.socket == socket; });
    if (what == CURL_POLL_REMOVE) {
      if (found != watches.end()) watches.erase(found);
      return 0;
    }
    if (found != watches.end()) {
      found->wanted = what;
      return 0;
    }
    try {
      watches.push_back({socket, what, 0});
    } catch (const std::bad_alloc&) {
      return -1;  // curl then fails the transfer
    }
    return 0;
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
  std::vector<SocketWatch> watches_;
  std::optional<Clock::time_point> timerDue_;
};

}  // namespace

CURLcode RunTransfer(CURL* handle) {
  thread_local TransferLoop loop;
  return loop.Run(handle);
}

}  // namespace velmora::fetch_internal
