// The transfer loop (fetch/transfer_loop.h) on its own: real curl transfers
// against servers the test starts on 127.0.0.1 and ::1, run by RunTransfer with
// the platform's wait watched (and, where a case needs it, failed) through the
// loop's seam, FetchSettings::socketWait. Then the stall clock through FetchPage.
#include <curl/curl.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fetch/fetch_page.h"
#include "fetch/fetch_settings.h"
#include "fetch/socket_wait.h"
#include "fetch/transfer_loop.h"
#include "tests/support/scripted_server.h"

namespace velmora::fetch_internal {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_support::Drip;
using test_support::HttpReply;
using test_support::ScriptedServer;
using Reply = ScriptedServer::Reply;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// One wait of the loop: what it was given and what it found.
struct WaitSeen {
  std::vector<SocketWatch> watches;  // after the wait: `ready` as it found them
  milliseconds timeout{};
  milliseconds took{};
  bool anyReady() const {
    return std::any_of(watches.begin(), watches.end(),
                       [](const SocketWatch& w) { return w.ready; });
  }
};

// The platform's wait, watched: every wait is recorded, and one for which
// `fails` (given the wait's number, 1 for the first, and its watches) says so
// fails without waiting. In force while it lives.
class WatchedWait final : public SocketWait {
 public:
  using FailsWhen = std::function<bool(int call, std::span<const SocketWatch> watches)>;
  explicit WatchedWait(FailsWhen fails = {})
      : fails_(std::move(fails)), saved_(Settings().socketWait) {
    Settings().socketWait = this;
  }
  ~WatchedWait() { Settings().socketWait = saved_; }
  WatchedWait(const WatchedWait&) = delete;
  WatchedWait& operator=(const WatchedWait&) = delete;

  bool Wait(std::span<SocketWatch> watches, milliseconds timeout) override {
    ++calls_;
    if (fails_ && fails_(calls_, watches)) return false;
    const Clock::time_point start = Clock::now();
    const bool waited = WaitForSockets(watches, timeout);
    waits_.push_back({{watches.begin(), watches.end()}, timeout, Since(start)});
    return waited;
  }
  const std::vector<WaitSeen>& waits() const { return waits_; }
  int calls() const { return calls_; }

 private:
  FailsWhen fails_;
  int calls_ = 0;
  std::vector<WaitSeen> waits_;
  SocketWait* saved_;
};

// An easy handle set up for a plain GET, its body collected, its progress
// callback recorded and ending the transfer when the stall clock has run out,
// as the fetch's own does.
class Transfer {
 public:
  explicit Transfer(const std::string& url) : handle_(curl_easy_init()) {
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  }
  CURL* handle() { return handle_.get(); }

  CURLcode Run(milliseconds stallTimeout = milliseconds{60'000}) {
    body.clear();
    progressCalls.clear();
    stallTimeout_ = stallTimeout;
    started = lastActivity_ = Clock::now();
    return RunTransfer(handle_.get(), {lastActivity_, stallTimeout_});
  }

  std::string body;
  Clock::time_point started;
  std::vector<Clock::time_point> progressCalls;
  milliseconds endAfter{0};  // when not 0: the progress callback ends the transfer then

 private:
  struct EasyCleanup {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->body.append(data, size * count);
    return size * count;
  }
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& self = *static_cast<Transfer*>(user);
    const Clock::time_point now = Clock::now();
    self.progressCalls.push_back(now);
    if (self.endAfter.count() && now - self.started >= self.endAfter) return 1;
    return now - self.lastActivity_ > self.stallTimeout_ ? 1 : 0;
  }

  std::unique_ptr<CURL, EasyCleanup> handle_;
  Clock::time_point lastActivity_;
  milliseconds stallTimeout_{};
};

class TransferLoop : public ::testing::Test {
 protected:
  void SetUp() override { InitializeFetch(); }
};

Reply Page(std::string_view body) { return {HttpReply("200 OK", "", body)}; }

TEST_F(TransferLoop, AWaitThatFailsEndsTheTransferWithAnError) {
  ScriptedServer server([](const std::string&) { return Page("page"); });
  Transfer transfer(server.url());
  {
    WatchedWait wait([](int call, auto) { return call == 1; });
    const Clock::time_point start = Clock::now();
    EXPECT_NE(transfer.Run(), CURLE_OK);
    EXPECT_EQ(wait.calls(), 1);
    EXPECT_LT(Since(start), milliseconds{1000});  // at once, not at a time-out
  }
  // The handle left the thread's loop: the next transfer on the thread runs.
  EXPECT_EQ(transfer.Run(), CURLE_OK);
  EXPECT_EQ(transfer.body, "page");
  // A failure later in the transfer, the connection made and the request sent: the
  // first wait for the answer fails.
  {
    ScriptedServer late([](const std::string&) {
      return Reply{.pieces = {{milliseconds{200}, HttpReply("200 OK", "", "late")}}};
    });
    Transfer waiting(late.url());
    bool failed = false;
    WatchedWait wait([&](int, std::span<const SocketWatch> watches) {
      failed = failed || (watches.size() == 1 && watches[0].wanted == CURL_POLL_IN);
      return failed;
    });
    EXPECT_NE(waiting.Run(), CURLE_OK);
    EXPECT_TRUE(failed);
    EXPECT_EQ(waiting.body, "");  // ended before the answer came
  }
  EXPECT_EQ(transfer.Run(), CURLE_OK);
  EXPECT_EQ(transfer.body, "page");
}

// A server that never answers and curl's own time limit: the loop is woken by
// curl's timer alone, with no socket ready, and hands it to curl, which ends
// the transfer on time.
TEST_F(TransferLoop, ATimerOnlyWakeUpRunsCurlsTimer) {
  ScriptedServer server([](const std::string&) { return Reply{.stall = true}; });
  Transfer transfer(server.url());
  curl_easy_setopt(transfer.handle(), CURLOPT_TIMEOUT_MS, 300L);
  WatchedWait wait;
  EXPECT_EQ(transfer.Run(), CURLE_OPERATION_TIMEDOUT);
  const milliseconds took = Since(transfer.started);
  EXPECT_GE(took, milliseconds{300});
  EXPECT_LT(took, milliseconds{900});  // not at the loop's once-a-second look
  ASSERT_FALSE(wait.waits().empty());
  const WaitSeen& last = wait.waits().back();
  EXPECT_FALSE(last.anyReady());
  EXPECT_LT(last.timeout, milliseconds{1000});  // asked for by curl's timer
}

// The server closes a kept-alive connection as the next request arrives: curl,
// acting on that socket's end, drops it and connects again within the same call
// (a GET goes again on a fresh connection), so the watches change under the
// loop while it acts on one.
TEST_F(TransferLoop, SocketsAddedAndRemovedWhileCurlActsOnOne) {
  int served = 0;
  ScriptedServer server([&](const std::string&) {
    ++served;
    const std::string reply = HttpReply("200 OK", "", "page " + std::to_string(served));
    // The first reply leaves the connection to close at the next request; the
    // one on the fresh connection comes late, so the loop waits for it there.
    if (served == 1) return Reply{.bytes = reply, .closeAtNext = true};
    return Reply{.pieces = {{milliseconds{100}, reply}}};
  });
  Transfer transfer(server.url());
  ASSERT_EQ(transfer.Run(), CURLE_OK);
  EXPECT_EQ(transfer.body, "page 1");
  WatchedWait wait;
  ASSERT_EQ(transfer.Run(), CURLE_OK);
  EXPECT_EQ(transfer.body, "page 2");
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests().size(), 2u);  // the request the close cut off was not read
  // curl found the old connection's end (in a wait, or at once after sending on
  // it) and made a new one, which the loop watched while it connected (wanted
  // for writing, which the old one never was: the request went out at once),
  // then waited on for its late reply.
  const auto& waits = wait.waits();
  auto connecting = std::find_if(waits.begin(), waits.end(), [](const WaitSeen& w) {
    return w.watches.size() == 1 && w.watches[0].wanted == CURL_POLL_OUT;
  });
  ASSERT_NE(connecting, waits.end());
  EXPECT_TRUE(std::any_of(connecting + 1, waits.end(), [](const WaitSeen& w) {
    return w.watches.size() == 1 && (w.watches[0].ready & CURL_CSELECT_IN);
  }));
  // And the loop is whole after it.
  EXPECT_EQ(transfer.Run(), CURLE_OK);
  EXPECT_EQ(transfer.body, "page 3");
}

// Nothing arrives: the loop still looks at the transfer at least once a second,
// so its progress callback (the stall clock) runs.
TEST_F(TransferLoop, NothingArrivingStillRunsTheProgressCheckOnceASecond) {
  ScriptedServer server([](const std::string&) { return Reply{.stall = true}; });
  Transfer transfer(server.url());
  transfer.endAfter = milliseconds{2500};
  WatchedWait wait;
  EXPECT_EQ(transfer.Run(), CURLE_ABORTED_BY_CALLBACK);
  const milliseconds took = Since(transfer.started);
  EXPECT_GE(took, milliseconds{2500});
  EXPECT_LT(took, milliseconds{4000});
  for (const WaitSeen& seen : wait.waits()) EXPECT_LE(seen.timeout, milliseconds{1000});
  ASSERT_GE(transfer.progressCalls.size(), 3u);
  Clock::time_point last = transfer.started;
  for (Clock::time_point call : transfer.progressCalls) {
    EXPECT_LE(call - last, milliseconds{1400});  // a second, and slack for a busy machine
    last = call;
  }
}

// A stall clock shorter than a second: the loop wakes when it runs out, and the
// progress callback ends the transfer then, not at the next whole second.
TEST_F(TransferLoop, TheProgressCheckRunsWhenTheStallClockRunsOut) {
  ScriptedServer server([](const std::string&) { return Reply{.stall = true}; });
  Transfer transfer(server.url());
  EXPECT_EQ(transfer.Run(milliseconds{300}), CURLE_ABORTED_BY_CALLBACK);
  const milliseconds took = Since(transfer.started);
  EXPECT_GE(took, milliseconds{300});
  EXPECT_LT(took, milliseconds{800});
}

// Bytes of a header line restart the stall clock, though no line is complete:
// the loop saw its socket have data.
TEST_F(TransferLoop, BytesOfAnUnfinishedLineRestartTheStallClock) {
  // 14 bytes a tenth of a second apart: 1.4 s for the line, each byte well
  // within the 400 ms the clock allows.
  ScriptedServer server([](const std::string&) {
    Reply reply{.bytes = "HTTP/1.1 200 OK\r\n",
                .pieces = Drip("X-Slow: ssss\r\n", milliseconds{100})};
    reply.pieces.push_back({milliseconds{0}, "Content-Length: 4\r\n\r\nbody"});
    return reply;
  });
  Transfer transfer(server.url());
  EXPECT_EQ(transfer.Run(milliseconds{400}), CURLE_OK);
  EXPECT_EQ(transfer.body, "body");
  EXPECT_GE(Since(transfer.started), milliseconds{1300});
}

// An IPv6 listening socket on [::1] whose queue of connections is full, so that
// a further connection attempt is left unanswered (its SYN dropped) for as long
// as it lives. Empty (ok() false) where that cannot be had.
class UnansweredAddress {
 public:
#ifdef _WIN32
  using Fd = SOCKET;
  static constexpr Fd kNone = INVALID_SOCKET;
  static void Close(Fd fd) { closesocket(fd); }
#else
  using Fd = int;
  static constexpr Fd kNone = -1;
  static void Close(Fd fd) { close(fd); }
#endif

  explicit UnansweredAddress(int port) {
    listener_ = socket(AF_INET6, SOCK_STREAM, 0);
    if (listener_ == kNone) return;
    sockaddr_in6 address = Address(port);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 0) != 0) {
      return;
    }
    // Fill the queue until an attempt is left unanswered for 200 ms.
    for (int i = 0; i < 8 && !ok_; ++i) {
      const Fd probe = StartConnecting(port);
      if (probe == kNone) return;
      if (Connected(probe, 200)) {
        fillers_.push_back(probe);
      } else {
        Close(probe);
        ok_ = true;
      }
    }
  }
  ~UnansweredAddress() {
    for (Fd fd : fillers_) Close(fd);
    if (listener_ != kNone) Close(listener_);
  }
  UnansweredAddress(const UnansweredAddress&) = delete;
  UnansweredAddress& operator=(const UnansweredAddress&) = delete;
  bool ok() const { return ok_; }

 private:
  static sockaddr_in6 Address(int port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<unsigned short>(port));
    return address;
  }
  static Fd StartConnecting(int port) {
    const Fd fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd == kNone) return kNone;
#ifdef _WIN32
    u_long nonBlocking = 1;
    ioctlsocket(fd, FIONBIO, &nonBlocking);
#else
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
    sockaddr_in6 address = Address(port);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }
  // True when the connection was made within `ms`.
  static bool Connected(Fd fd, int ms) {
    SocketWatch watch{static_cast<curl_socket_t>(fd), CURL_POLL_OUT, 0};
    return WaitForSockets({&watch, 1}, milliseconds{ms}) && watch.ready == CURL_CSELECT_OUT;
  }

  Fd listener_ = kNone;
  std::vector<Fd> fillers_;
  bool ok_ = false;
};

// A name with two addresses, the first ([::1]) never answering: curl tries the
// second (127.0.0.1) beside it after its happy-eyeballs delay, and the loop
// watches both sockets at once until one connects.
TEST_F(TransferLoop, ASecondAddressIsTriedBesideTheFirst) {
  ScriptedServer server([](const std::string&) { return Page("by the second address"); });
  UnansweredAddress unanswered(server.port());
  if (!unanswered.ok()) GTEST_SKIP() << "no IPv6 loopback whose connection queue can be filled";
  Transfer transfer("http://two.velmora.test:" + std::to_string(server.port()) + "/");
  const std::string resolve =
      "two.velmora.test:" + std::to_string(server.port()) + ":[::1],127.0.0.1";
  curl_slist* resolveList = curl_slist_append(nullptr, resolve.c_str());
  curl_easy_setopt(transfer.handle(), CURLOPT_RESOLVE, resolveList);
  curl_easy_setopt(transfer.handle(), CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 100L);
  WatchedWait wait;
  const CURLcode result = transfer.Run();
  curl_easy_setopt(transfer.handle(), CURLOPT_RESOLVE, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(resolveList);
  EXPECT_EQ(result, CURLE_OK);
  EXPECT_EQ(transfer.body, "by the second address");
  // Not after the first address's whole connection time-out (5 s).
  EXPECT_LT(Since(transfer.started), milliseconds{2500});
  // The first wait had the first address's attempt alone, woken by the timer
  // that starts the second; a later one watched both attempts.
  ASSERT_FALSE(wait.waits().empty());
  EXPECT_EQ(wait.waits().front().watches.size(), 1u);
  EXPECT_TRUE(std::any_of(wait.waits().begin(), wait.waits().end(), [](const WaitSeen& w) {
    return w.watches.size() == 2 &&
           std::all_of(w.watches.begin(), w.watches.end(),
                       [](const SocketWatch& s) { return s.wanted & CURL_POLL_OUT; });
  }));
}

// ---------------------------------------------------------------------------
// The stall clock of a whole fetch: it counts bytes, not lines.

class StallClock : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeFetch();
    saved_ = Settings();
  }
  void TearDown() override { Settings() = saved_; }

 private:
  FetchSettings saved_;
};

TEST_F(StallClock, AHeaderLineDrippedLongerThanTheStallTimeOutIsRead) {
  Settings().stallTimeout = milliseconds{400};
  // One header line of 20 bytes, a byte every 100 ms: 2 s for the line, five
  // times the time-out, each byte well within it.
  const std::string slowLine = "X-Slow: " + std::string(10, 's') + "\r\n";
  ScriptedServer server([&](const std::string&) {
    Reply reply{.bytes = "HTTP/1.1 200 OK\r\n", .pieces = Drip(slowLine, milliseconds{100})};
    reply.pieces.push_back({milliseconds{0}, "Content-Length: 4\r\n\r\nbody"});
    return reply;
  });
  Text headers;
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FetchPage(Text(server.url()), {.headersOut = &headers}), Text("body"));
  EXPECT_GE(Since(start), milliseconds{1900});
  EXPECT_NE(FindText(headers, "X-Slow: ssssssssss"), -1);
}

TEST_F(StallClock, AHeaderLineThatStopsHalfWayIsAStall) {
  Settings().stallTimeout = milliseconds{400};
  ScriptedServer server([](const std::string&) {
    return Reply{.bytes = "HTTP/1.1 200 OK\r\nX-Half: ", .stall = true};
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FetchPage(Text(server.url())), Text());
  EXPECT_LT(Since(start), milliseconds{1000});
}

}  // namespace
}  // namespace velmora::fetch_internal
