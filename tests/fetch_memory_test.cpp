// Out of memory inside one page fetch: every allocation a FetchPage makes fails
// in turn, and the fetch must return (nothing raised, an empty page) and leave
// its thread whole for the next fetch.
//
// This program replaces the global operator new and delete with a counting
// pair, and hands curl a counting malloc (curl_global_init_mem, before any
// other curl call). Counting is armed on one thread at a time, around one
// FetchPage; the loopback servers' threads are never counted. Each case counts
// the allocations of its fetch, then runs the fetch once for every K from 1 to
// the last with the K-th allocation failing (std::bad_alloc from operator new,
// a null pointer from its nothrow form and from curl's malloc), and after each
// the same fetch again on the same thread with memory back, which must give
// the whole page.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "fetch/fetch_page.h"
#include "fetch/fetch_settings.h"
#include "tests/support/fetch_fixture.h"
#include "tests/support/scripted_server.h"

namespace velmora {
namespace {

// What the armed thread's allocations are counted into, and which one fails.
struct Budget {
  enum class Fail { None, OnlyTheKth, FromTheKthOn };
  Fail fail = Fail::None;
  long failAt = 0;        // the K of the allocation that fails (1 = the first)
  bool countCurl = true;  // curl's own allocations count as well
  long count = 0;         // allocations asked for while armed
  // Of them refused: operator new's (std::bad_alloc), its nothrow form's (a
  // null the caller said it handles) and curl's malloc's (a null).
  long failedNew = 0;
  long failedNothrow = 0;
  long failedCurl = 0;
  long failed() const { return failedNew + failedNothrow + failedCurl; }
};

// Null on every thread but the one whose fetch is being counted.
thread_local Budget* tBudget = nullptr;

enum class Asker { New, NothrowNew, Curl };

// True when this allocation is to fail. With VELMORA_TRAP_AT=K in the
// environment, the K-th aborts the program (for a debugger's backtrace).
bool Refuse(Asker asker) {
  Budget* budget = tBudget;
  if (!budget || (asker == Asker::Curl && !budget->countCurl)) return false;
  const long n = ++budget->count;
  const bool refuse = (budget->fail == Budget::Fail::OnlyTheKth && n == budget->failAt) ||
                      (budget->fail == Budget::Fail::FromTheKthOn && n >= budget->failAt);
  if (!refuse) return false;
  ++(asker == Asker::New    ? budget->failedNew
     : asker == Asker::Curl ? budget->failedCurl
                            : budget->failedNothrow);
  const char* trap = std::getenv("VELMORA_TRAP_AT");
  if (trap && std::atol(trap) == n) std::abort();
  return true;
}

void* Allocate(std::size_t size) {
  if (Refuse(Asker::New)) throw std::bad_alloc();
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

// curl's allocator (curl_global_init_mem): the same count, a null when refused.
void* CurlMalloc(std::size_t size) { return Refuse(Asker::Curl) ? nullptr : std::malloc(size); }
void CurlFree(void* block) { std::free(block); }
void* CurlRealloc(void* block, std::size_t size) {
  return Refuse(Asker::Curl) ? nullptr : std::realloc(block, size);
}
char* CurlStrdup(const char* text) {
  if (Refuse(Asker::Curl)) return nullptr;
  const std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}
void* CurlCalloc(std::size_t count, std::size_t size) {
  return Refuse(Asker::Curl) ? nullptr : std::calloc(count, size);
}

// Before main, so before any other curl call (InitializeFetch's own global init
// then only counts up).
const bool kCurlCounted = curl_global_init_mem(CURL_GLOBAL_DEFAULT, CurlMalloc, CurlFree,
                                               CurlRealloc, CurlStrdup, CurlCalloc) == CURLE_OK;

}  // namespace
}  // namespace velmora

void* operator new(std::size_t size) { return velmora::Allocate(size); }
void* operator new[](std::size_t size) { return velmora::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return velmora::Refuse(velmora::Asker::NothrowNew) ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace velmora {

// A page in a failure message: its size and how it starts.
void PrintTo(const Text& text, std::ostream* out) {
  *out << text.size() << " bytes \"" << text.view().substr(0, 40)
       << (text.size() > 40 ? "...\"" : "\"");
}

namespace {

using test_support::HttpReply;
using test_support::Routes;
using test_support::ScriptedServer;
using Reply = ScriptedServer::Reply;

// A page of the size and kind the walk reads: UTF-8, converted to GBK.
std::string Utf8Page() {
  std::string page = "<html><head><meta charset=\"utf-8\"></head><body>\n";
  for (int i = 0; i < 400; ++i)
    page += "<tr><td>127.0.0.1</td><td>\xE9\xAB\x98\xE5\x8C\xBF</td></tr>\n";
  return page + "</body></html>\n";
}

// One fetch, run again and again: `prepare` resets what the fetch writes into
// (outside the count), `fetch` is the counted call, `lastRequest` what the
// server read last.
struct FetchCase {
  std::function<void()> prepare;
  std::function<Text()> fetch;
  std::function<std::string()> lastRequest;
};

struct Outcome {
  Budget budget;  // as the fetch left it
  bool raised = false;
  Text page;
};

Outcome CountedFetch(const FetchCase& c, Budget budget) {
  c.prepare();
  Outcome outcome;
  tBudget = &budget;
  try {
    outcome.page = c.fetch();
  } catch (...) {
    outcome.raised = true;
  }
  tBudget = nullptr;
  outcome.budget = budget;
  return outcome;
}

// What failing each allocation in turn gave.
struct Tally {
  long failed = 0;      // allocations failed in turn: every one the fetch makes
  long emptyPages = 0;  // failed fetches that gave an empty page
  long wholePages = 0;  // curl did without the allocation: the same request, the whole page
};

// One fetch with an allocation failing, then the same fetch again on the same
// thread with memory back.
struct Trial {
  Outcome failing;
  std::string requestSent;  // what the server read last after the failing fetch
  Text next;
  long nextCount = 0;  // the allocations of the next fetch
};

Trial RunTrial(const FetchCase& c, const Budget& budget) {
  Trial trial;
  trial.failing = CountedFetch(c, budget);
  trial.requestSent = c.lastRequest();
  const Outcome next = CountedFetch(c, {.countCurl = budget.countCurl});
  trial.next = next.page;
  trial.nextCount = next.budget.count;
  return trial;
}

// Where the fetches of FailEachInTurn run: all on one thread that has fetched
// before (its handle, loop and converters made, its connection kept alive), or
// each K on a new thread, whose first fetch makes them.
enum class Threads { OneWarm, NewEach };

// Checks one trial. False when the next fetch was not whole: the thread is
// broken, and the trials after it would only say so again.
bool Judge(const Trial& trial, long k, long total, const Text& whole, const std::string& request,
           Tally& tally) {
  const Budget& got = trial.failing.budget;
  SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << total << " failed ("
                                  << (got.failedNew       ? "operator new"
                                      : got.failedNothrow ? "operator new, nothrow"
                                                          : "curl's malloc")
                                  << ")");
  EXPECT_FALSE(trial.failing.raised);
  // A page that could not have its memory fails. An allocation asked for by code
  // that can do without it, curl (a default it sets again at the next reset,
  // say) or a nothrow new (the Windows runtime's record of a thread_local's
  // destructor), may leave the page whole, but only when the request went out
  // as it should have.
  if (trial.failing.page.empty()) {
    ++tally.emptyPages;
  } else if (got.failedNew == 0 && trial.failing.page == whole) {
    ++tally.wholePages;
    EXPECT_EQ(trial.requestSent, request) << "a page came whole from a request that was not";
  } else {
    ADD_FAILURE() << "the page was neither empty nor whole: "
                  << testing::PrintToString(trial.failing.page);
  }
  EXPECT_EQ(trial.next, whole) << "the next fetch on the thread, memory back";
  return trial.next == whole;
}

// Counts the allocations of `c`'s fetch, then fails each in turn, from the first
// to the last (while a failing fetch still reaches the K-th), on threads of the
// test's own so that a thread left broken cannot spoil the other cases.
Tally FailEachInTurn(const FetchCase& c, const Text& whole, Budget::Fail fail, bool countCurl,
                     Threads threads) {
  auto onThread = [](auto&& work) { std::thread(work).join(); };
  Tally tally;
  std::string request;
  long total = 0;
  long fewest = std::numeric_limits<long>::max();
  auto count = [&] {
    c.prepare();
    const Outcome counted = CountedFetch(c, {.countCurl = countCurl});
    EXPECT_EQ(counted.page, whole);
    request = c.lastRequest();
    total = counted.budget.count;
  };
  auto failEach = [&](auto&& runTrial) {
    for (long k = 1;; ++k) {
      const Trial trial = runTrial({.fail = fail, .failAt = k, .countCurl = countCurl});
      // Fewer than k allocations: each one has been failed.
      if (trial.failing.budget.failed() == 0) break;
      tally.failed = k;
      // The same fetch may ask for a few allocations more or fewer from one time
      // to the next (curl's connection cache, its cookie engine): the trials
      // must have covered the fewest any fetch made.
      fewest = std::min(fewest, trial.nextCount);
      if (!Judge(trial, k, total, whole, request, tally)) break;
    }
  };
  if (threads == Threads::OneWarm) {
    onThread([&] {
      // The second fetch on a thread still makes a few allocations of curl's that
      // later ones do not: the count is of the third.
      for (const char* which : {"first", "second"}) {
        c.prepare();
        EXPECT_EQ(c.fetch(), whole) << "the thread's " << which << " fetch";
      }
      count();
      failEach([&](const Budget& budget) { return RunTrial(c, budget); });
    });
  } else {
    onThread(count);
    failEach([&](const Budget& budget) {
      Trial trial;
      onThread([&] { trial = RunTrial(c, budget); });
      return trial;
    });
  }
  EXPECT_GT(total, 10);
  EXPECT_GE(tally.failed, std::min(fewest, total));
  return tally;
}

void Report(const char* what, const Tally& tally) {
  std::printf("%s: %ld allocations failed in turn, %ld empty pages, %ld whole\n", what,
              tally.failed, tally.emptyPages, tally.wholePages);
}

class FetchMemory : public test_support::FetchFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kCurlCounted);
    FetchFixture::SetUp();
  }
};

const std::string kPage = Utf8Page();

std::string WithoutCookieLines(std::string request) {
  for (std::size_t at; (at = request.find("\r\nCookie: ")) != std::string::npos;)
    request.erase(at, request.find("\r\n", at + 2) - at);
  return request;
}

ScriptedServer::Handler ServesThePage(std::string_view extraHeaders = "") {
  const std::string reply = HttpReply(
      "200 OK", "Content-Type: text/html; charset=utf-8\r\n" + std::string(extraHeaders), kPage);
  return [reply](const std::string&) { return Reply{reply}; };
}

// The worker's plain call, on a kept-alive connection: each allocation failing
// alone, ours (operator new) only, then ours and curl's (its malloc).
TEST_F(FetchMemory, EachAllocationOfAPlainFetchFailsInTurn) {
  ScriptedServer server(ServesThePage());
  const Text url(server.url("/nn/1"));
  const Text whole = FetchPage(url);
  ASSERT_FALSE(whole.empty());
  const FetchCase plain{[] {}, [&] { return FetchPage(url); },
                        [&] { return server.requests().back(); }};
  const Tally ours =
      FailEachInTurn(plain, whole, Budget::Fail::OnlyTheKth, false, Threads::OneWarm);
  // Every allocation of ours that fails fails the page.
  EXPECT_EQ(ours.emptyPages, ours.failed);
  Report("plain fetch, operator new", ours);
  Report("plain fetch, operator new and curl's malloc",
         FailEachInTurn(plain, whole, Budget::Fail::OnlyTheKth, true, Threads::OneWarm));
}

// The first fetch on a thread, which also makes the thread's handle, its loop and
// its converters, on a fresh connection: each K on a new thread.
TEST_F(FetchMemory, EachAllocationOfAThreadsFirstFetchFailsInTurn) {
  ScriptedServer server(ServesThePage());
  const Text url(server.url("/nn/1"));
  const Text whole = FetchPage(url);
  const FetchCase plain{[] {}, [&] { return FetchPage(url); },
                        [&] { return server.requests().back(); }};
  Report("a thread's first fetch",
         FailEachInTurn(plain, whole, Budget::Fail::OnlyTheKth, true, Threads::NewEach));
}

// Memory that stays short from the K-th allocation to the end of the fetch: the
// failure's own handling gets none either.
TEST_F(FetchMemory, AllocationsFromEachPointOnFailUntilTheFetchReturns) {
  ScriptedServer server(ServesThePage());
  const Text url(server.url("/nn/1"));
  const Text whole = FetchPage(url);
  const FetchCase plain{[] {}, [&] { return FetchPage(url); },
                        [&] { return server.requests().back(); }};
  Report("plain fetch, from the K-th on",
         FailEachInTurn(plain, whole, Budget::Fail::FromTheKthOn, true, Threads::OneWarm));
}

// A POST with the caller's cookies and every out argument, answered by a
// redirect to another origin that sets a cookie, whose page sets another; and a
// GET whose cookies go to the shared store.
TEST_F(FetchMemory, EachAllocationOfAPostRedirectedElsewhereFailsInTurn) {
  ScriptedServer other(ServesThePage("Set-Cookie: b=2; path=/\r\n"));
  ScriptedServer server(Routes({
      {"/form",
       Reply{HttpReply("302 Found", "Location: " + other.url("/done") + "\r\nSet-Cookie: a=1\r\n",
                       "")}},
  }));
  const Text url(server.url("/form"));
  Text cookies, cookiesOut, extra, location, headers;
  Bytes postBytes;
  const FetchCase post{[&] {
                         cookies = Text("c=3");
                         extra = Text("X-Test: 1");
                         postBytes = Bytes();
                       },
                       [&] {
                         return FetchPage(url, {.method = 1,
                                                .postText = Text("q=1&r=2"),
                                                .cookies = &cookies,
                                                .cookiesOut = &cookiesOut,
                                                .extraHeaders = &extra,
                                                .locationOut = &location,
                                                .postBytes = &postBytes,
                                                .headersOut = &headers});
                       },
                       [&] { return server.requests().back() + other.requests().back(); }};
  post.prepare();
  const Text whole = post.fetch();
  ASSERT_FALSE(whole.empty());
  Report("POST redirected elsewhere",
         FailEachInTurn(post, whole, Budget::Fail::OnlyTheKth, true, Threads::OneWarm));

  // The shared store: the response's cookies are kept and sent on. curl drops a
  // Set-Cookie line its cookie engine cannot store, without a word, so the
  // requests are compared without their Cookie lines.
  const Text shared(server.url("/form"));
  const FetchCase automatic{
      [] { fetch_internal::ClearSharedCookies(); }, [&] { return FetchPage(shared); },
      [&] { return WithoutCookieLines(server.requests().back() + other.requests().back()); }};
  automatic.prepare();
  const Text wholeGet = automatic.fetch();
  ASSERT_FALSE(wholeGet.empty());
  Report("GET redirected elsewhere, shared cookies",
         FailEachInTurn(automatic, wholeGet, Budget::Fail::OnlyTheKth, true, Threads::OneWarm));
}

}  // namespace
}  // namespace velmora
