// FetchPage against servers the tests start on 127.0.0.1: the scripted server,
// which records exact request bytes, an HTTPS server under a test CA, and tinyproxy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fetch/fetch_page.h"
#include "fetch/fetch_settings.h"
#include "tests/support/fetch_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_servers.h"

namespace velmora {
namespace {

using test_support::HttpReply;
using test_support::RequestTarget;
using test_support::Routes;
using test_support::ScriptedServer;
using Reply = ScriptedServer::Reply;

// Builds Text from the string's view, so tests can hand std::string URLs, pages and header blocks
// to FetchPage, which takes Text.
Text T(const std::string& s) { return Text(std::string_view(s)); }
// Reads a Text back as std::string, so results can be compared with, cut and joined onto
// std::string values.
std::string S(const Text& t) { return t.str(); }

const std::string kGaoUtf8 = "\xE9\xAB\x98";  // 高
// What FetchPage returns in place of kGaoUtf8 when it converts a UTF-8 page, as
// PagesInUtf8AreConverted and LongHeaderBlockKeepsCookiesLocationAndCharset expect.
const std::string kGaoGbk = "\xB8\xDF";
// The lines the header completion appends after Referer when the caller's block has none of them,
// in this order; the exact-request tests end their expected blocks with it.
const std::string kDefaults =
    "Accept: */*\r\nAccept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n";

// A 200 reply with the given extra header lines, each ending in CR LF, and the body; HttpReply
// puts a Content-Length line after the extra lines, as the 407 case in
// AProxysRefusalReachesTheCaller shows.
Reply Ok(std::string_view body, std::string_view headers = "") {
  return {HttpReply("200 OK", headers, body)};
}

// The value of the request's Cookie lines, each line's value on its own.
std::vector<std::string> CookieLines(const std::string& request) {
  // Each value is collected separately, so a request that carries two Cookie lines yields two
  // entries rather than one joined string.
  std::vector<std::string> values;
  // The search includes the CR LF before the name, so only a line that starts with "Cookie: "
  // counts. Resuming at at + 1 finds each line exactly once.
  for (std::size_t at = request.find("\r\nCookie: "); at != std::string::npos;
       at = request.find("\r\nCookie: ", at + 1)) {
    // 10 is the length of "\r\nCookie: " (2 + 8), so start is the first byte of the value; the
    // value runs to the next CR LF.
    std::size_t start = at + 10;
    values.push_back(request.substr(start, request.find("\r\n", start) - start));
  }
  return values;
}

std::string Head(const std::string& request) {
  // Keeps the empty line's CR LF CR LF, so a search for "\r\nName: value\r\n" also matches the
  // last header line.
  return request.substr(0, request.find("\r\n\r\n") + 4);
}

std::string Body(const std::string& request) {
  // Everything after the empty line, i.e. the request body exactly as the server read it.
  return request.substr(request.find("\r\n\r\n") + 4);
}

class NetFetch : public test_support::FetchFixture {};

TEST_F(NetFetch, TheWorkersPlainCallSendsExactlyThisRequest) {
  ScriptedServer server([](const std::string&) { return Ok("page"); });
  const std::string url = server.url("/nn/2");
  // With no options, FetchPage issues a GET and returns the body.
  EXPECT_EQ(FetchPage(T(url)), "page");

  ASSERT_EQ(server.requests().size(), 1u);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The exact bytes are Host, User-Agent with the default agent, a Referer that repeats the
  // fetched URL, then kDefaults. There is no Cookie line, no body and no Content-Length.
  EXPECT_EQ(server.requests()[0], "GET /nn/2 HTTP/1.1\r\nHost: " + host +
                                      "\r\nUser-Agent: " + S(kDefaultAgent) +
                                      "\r\nReferer: " + url + "\r\n" + kDefaults + "\r\n");
}

TEST_F(NetFetch, SpacesInThePathAreEscaped) {
  ScriptedServer server([](const std::string&) { return Ok("ok"); });
  EXPECT_EQ(FetchPage(T(server.url("/a b?q=1 2"))), "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  // Spaces become %20 in the query as well as in the path; "?" and "=" pass unchanged.
  EXPECT_EQ(RequestTarget(server.requests()[0]), "/a%20b?q=1%202");
}

TEST_F(NetFetch, PostBodies) {
  ScriptedServer server([](const std::string&) { return Ok("done"); });
  // Built with an explicit length of 4 so the NUL byte is part of the string instead of ending it.
  const std::string binary("x=\0\xFF", 4);
  // 2 << 20 is 2,097,152 bytes.
  const std::string big(2 << 20, 'b');  // large enough for curl to want "Expect: 100-continue"
  struct Case {
    const char* what;
    int method;
    const char* postText;
    std::string postBytes;
    std::string verb;
    std::string sentBody;
    std::string postBytesAfter;
  };
  // Method 1 posts; 0 and any other value, e.g. 2, send a body-less GET. A non-empty postBytes
  // wins over postText. An empty one is filled from postText, so it reads "a=1" afterwards.
  const Case cases[] = {
      {"bytes win over text", 1, "ignored", binary, "POST", binary, binary},
      {"text fills the bytes", 1, "a=1", "", "POST", "a=1", "a=1"},
      {"both empty", 1, "", "", "POST", "", ""},
      {"a large body is sent without waiting", 1, "", big, "POST", big, big},
      {"method 0", 0, "a=1", "", "GET", "", ""},
      {"another method is a plain GET", 2, "a=1", "", "GET", "", ""},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Passed by pointer so the test can see what FetchPage leaves in it once the call returns
    // (postBytesAfter).
    Bytes postBytes{std::string_view(c.postBytes)};
    EXPECT_EQ(FetchPage(T(server.url("/p")),
                        {.method = c.method, .postText = c.postText, .postBytes = &postBytes}),
              "done");
    EXPECT_EQ(postBytes.view(), c.postBytesAfter);
    std::vector<std::string> requests = server.requests();
    // Each case must add exactly one request; a second request here would mean a resend or an
    // extra round trip.
    ASSERT_EQ(requests.size(), ++seen);
    const std::string& request = requests.back();
    EXPECT_EQ(request.substr(0, request.find(' ')), c.verb);
    EXPECT_EQ(Body(request), c.sentBody);
    // No case sends an Expect line, not even the 2 MiB one, so the body goes out without waiting
    // for an interim answer.
    EXPECT_EQ(Head(request).find("Expect:"), std::string::npos);
    const std::string length = "\r\nContent-Length: " + std::to_string(c.sentBody.size()) + "\r\n";
    // Content-Length goes with every POST, as "Content-Length: 0" when both bodies are empty, and
    // with no GET.
    EXPECT_EQ(Head(request).find(length) != std::string::npos, c.verb == "POST");
  }
}

TEST_F(NetFetch, ExtraHeadersAreCompletedAndSentLineByLine) {
  ScriptedServer server([](const std::string&) { return Ok("ok"); });
  const std::string url = server.url("/h");
  const std::string host = "GET /h HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port());
  const std::string referer = "Referer: " + url;
  struct Case {
    const char* what;
    std::string extraHeaders;
    std::string completed;  // the variable afterwards
    std::string agentLine;  // what curl adds before the block, if anything
  };
  // The agent search ignores case and finds "User-Agent: " even inside another name
  // ("X-Orig-User-Agent: foo" makes the agent foo). The completion heeds case, so "referer: r" and
  // "accept: text/html" still get Referer and the kDefaults lines added. agentLine is empty when
  // the block's own line names the agent; otherwise it is the line curl puts before the block.
  const Case cases[] = {
      {"a single User-Agent line names the agent", "User-Agent: X",
       "User-Agent: X\r\n" + referer + "\r\n" + kDefaults, ""},
      {"completion heeds case, the agent search does not",
       "user-agent: low\r\naccept: text/html\r\nreferer: r",
       "user-agent: low\r\naccept: text/html\r\nreferer: r\r\n" + referer + "\r\n" + kDefaults, ""},
      {"User-Agent: inside another header still names the agent", "X-Orig-User-Agent: foo",
       "X-Orig-User-Agent: foo\r\n" + referer + "\r\n" + kDefaults, "User-Agent: foo\r\n"},
      {"a last line's value runs to the end of the block", "X: 1\r\nX-Orig-User-Agent: bar",
       "X: 1\r\nX-Orig-User-Agent: bar\r\n" + referer + "\r\n" + kDefaults, "User-Agent: bar\r\n"},
      {"a full block is left alone",
       "Referer: r\r\nAccept: a/b\r\nAccept-Language: en\r\nContent-Type: text/plain\r\nX: 1",
       "Referer: r\r\nAccept: a/b\r\nAccept-Language: en\r\nContent-Type: text/plain\r\nX: 1\r\n",
       "User-Agent: " + S(kDefaultAgent) + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In-out: FetchPage completes the block and writes the completed text back into this variable.
    Text headers = T(c.extraHeaders);
    EXPECT_EQ(FetchPage(T(url), {.extraHeaders = &headers}), "ok");
    // Each completed case ends in CR LF as it goes on the wire; the variable afterwards lacks that
    // final CR LF, so two bytes are cut.
    std::string completed = c.completed.substr(0, c.completed.size() - 2);  // no CR LF at the end
    EXPECT_EQ(S(headers), completed);
    // The request is Host, then any agent line, then the completed block followed by the empty
    // line; nothing else is added.
    EXPECT_EQ(server.requests().back(), host + "\r\n" + c.agentLine + c.completed + "\r\n");
  }
}

// Lines whose names merely contain "Accept" or "Content-Type" satisfy the
// completion's searches, so no default line is added; the client must then add
// none of its own either. Only the request line, Host, the agent, the block and
// (with a body) Content-Length may go out, also to a proxy.
TEST_F(NetFetch, NothingButTheBlockTheAgentAndWhatHttpNeedsGoesOut) {
  ScriptedServer server([](const std::string&) { return Ok("ok"); });
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  const std::string direct = server.url("/h");
  const std::string viaProxy = "http://127.0.0.1:9/h";  // never contacted: the proxy answers
  const std::string agentLine = "User-Agent: " + S(kDefaultAgent) + "\r\n";
  struct Case {
    const char* what;
    std::string url;
    int method;
    bool proxy;
    std::string head;  // request line and Host line, each with CR LF
    std::string tail;  // what follows the completed block, empty line included
  };
  const Case cases[] = {
      {"GET", direct, 0, false, "GET /h HTTP/1.1\r\nHost: " + hostPort + "\r\n", "\r\n"},
      {"POST", direct, 1, false, "POST /h HTTP/1.1\r\nHost: " + hostPort + "\r\n",
       "Content-Length: 3\r\n\r\na=1"},
      {"GET through a proxy", viaProxy, 0, true,
       "GET " + viaProxy + " HTTP/1.1\r\nHost: 127.0.0.1:9\r\n", "\r\n"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "X-Accept" contains "Accept" and "X-Content-Type" contains "Content-Type", so the completion
    // adds neither default. Only Referer and Accept-Language ("Accept-Language" is not in the
    // block) are appended.
    Text headers = "X-Accept: 1\r\nX-Content-Type: 2";
    // postText is set in every case, but only method 1 sends it, as "Content-Length: 3" plus
    // "a=1".
    FetchOptions options{.method = c.method, .postText = "a=1", .extraHeaders = &headers};
    // The scripted server serves as the proxy here, so the same server records the proxied
    // request.
    if (c.proxy) options.proxy = T(hostPort);
    EXPECT_EQ(FetchPage(T(c.url), options), "ok");
    const std::string completed =
        "X-Accept: 1\r\nX-Content-Type: 2\r\nReferer: " + c.url + "\r\nAccept-Language: zh-cn";
    EXPECT_EQ(S(headers), completed);
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), ++seen);
    // Equality over the whole request shows that no Accept, Content-Type, Proxy-Connection or
    // other line of the client's own goes out, also through the proxy.
    EXPECT_EQ(requests.back(), c.head + agentLine + completed + "\r\n" + c.tail);
  }
}

TEST_F(NetFetch, ReusedCompletedBlockGainsASecondCookieLine) {
  ScriptedServer server(
      [](const std::string&) { return Ok("ok", "Set-Cookie: got=1; path=/\r\n"); });
  // Starts empty; the first call writes the completed block into it, and that block includes the
  // Cookie line built from cookies.
  Text headers;
  Text cookies = "a=1";
  FetchPage(T(server.url("/")), {.cookies = &cookies, .extraHeaders = &headers});
  // The response's cookie is merged in front of the caller's: got=1 then a=1.
  EXPECT_EQ(cookies, "got=1; a=1");
  FetchPage(T(server.url("/")), {.cookies = &cookies, .extraHeaders = &headers});
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(CookieLines(requests[0]), std::vector<std::string>({"a=1"}));
  // The reused block still holds the first call's "a=1" line, and the current cookies add a second
  // Cookie line beside it.
  EXPECT_EQ(CookieLines(requests[1]), std::vector<std::string>({"a=1", "got=1; a=1"}));
}

TEST_F(NetFetch, AutomaticCookiesAreSharedAcrossCallsAndThreads) {
  ScriptedServer server(Routes({
      {"/set", Ok("", "Set-Cookie: auto=1; path=/\r\n")},
      {"/kept", Ok("", "Set-Cookie: kept=1; path=/\r\n")},
      {"/delete", Ok("", "Set-Cookie: auto=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/\r\n")},
      {"/echo", Ok("")},
  }));
  // The Cookie lines of the most recent request the server saw.
  auto lastCookies = [&] { return CookieLines(server.requests().back()); };
  using Lines = std::vector<std::string>;

  // With no cookies option, the Set-Cookie from /set goes into a store that later calls without
  // the option send.
  FetchPage(T(server.url("/set")));
  FetchPage(T(server.url("/echo")));
  EXPECT_EQ(lastCookies(), Lines({"auto=1"}));
  // A fetch on another thread sends the same cookie, so the store is shared between threads.
  std::thread([&] { FetchPage(T(server.url("/echo"))); }).join();
  EXPECT_EQ(lastCookies(), Lines({"auto=1"}));

  // A caller that keeps its own cookies neither sends nor stores the shared ones.
  Text mine = "mine=1";
  // The caller's own cookies replace the shared ones in the request.
  FetchPage(T(server.url("/echo")), {.cookies = &mine});
  EXPECT_EQ(lastCookies(), Lines({"mine=1"}));
  FetchPage(T(server.url("/kept")), {.cookies = &mine});
  // The response's cookie is merged into the caller's text, newest first, and not into the shared
  // store.
  EXPECT_EQ(mine, "kept=1; mine=1");
  FetchPage(T(server.url("/echo")));
  // The shared store is unchanged: kept=1 never entered it.
  EXPECT_EQ(lastCookies(), Lines({"auto=1"}));

  // Supplied but empty: still no automatic cookies, and the response's are merged in.
  Text empty;
  // An empty but supplied cookies text still counts as the caller's own, so no Cookie line goes
  // out at all.
  FetchPage(T(server.url("/kept")), {.cookies = &empty});
  EXPECT_EQ(lastCookies(), Lines());
  EXPECT_EQ(empty, "kept=1");

  // An expired cookie leaves the shared store.
  FetchPage(T(server.url("/delete")));
  // After /delete's cookie, which expired in 1970, the shared store is empty and the echo carries
  // no Cookie line.
  FetchPage(T(server.url("/echo")));
  EXPECT_EQ(lastCookies(), Lines());
}

TEST_F(NetFetch, ConcurrentThreadsLoseNoCookies) {
  ScriptedServer server([](const std::string& request) {
    // The path names the cookie, e.g. "/c2_3" sets c2_3=1, so each of the 20 requests adds a
    // distinct cookie.
    std::string name = RequestTarget(request).substr(1);
    return Ok("", "Set-Cookie: " + name + "=1; path=/\r\n");
  });
  // 4 threads of 5 fetches each give 20 cookies that must all survive the concurrent stores.
  constexpr int kThreads = 4;
  constexpr int kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        FetchPage(T(server.url("/c" + std::to_string(t) + "_" + std::to_string(i))));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  FetchPage(T(server.url("/last")));
  // All shared cookies go out together in a single Cookie line.
  std::vector<std::string> lines = CookieLines(server.requests().back());
  ASSERT_EQ(lines.size(), 1u);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      // Appended to a named string: GCC 12 misreads "c" + std::string&& as an
      // overlapping copy (-Wrestrict) once inlined.
      std::string cookie = "c";
      cookie += std::to_string(t) + "_" + std::to_string(i) + "=1";
      // With i below 10, no cookie name is a prefix of another (c1_1 vs c1_10 cannot occur), so a
      // substring search is exact enough.
      EXPECT_NE(lines[0].find(cookie), std::string::npos) << cookie;
    }
  }
}

TEST_F(NetFetch, OneThreadReusesOneKeptAliveConnection) {
  ScriptedServer server([](const std::string&) { return Ok("ok"); });
  EXPECT_EQ(FetchPage(T(server.url("/1"))), "ok");
  EXPECT_EQ(FetchPage(T(server.url("/2"))), "ok");
  // The second fetch on the same thread reuses the first one's connection.
  EXPECT_EQ(server.connections(), 1);
  std::thread([&] { EXPECT_EQ(FetchPage(T(server.url("/3"))), "ok"); }).join();
  // A fetch on a new thread opens a connection of its own rather than taking the first thread's.
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(NetFetch, LongHeaderBlockKeepsCookiesLocationAndCharset) {
  // A 6000-byte header line, so the cookies, location and charset come after a long block.
  const std::string pad(6000, 'p');
  ScriptedServer server([&](const std::string&) {
    return Ok("<p>" + kGaoUtf8 + "</p>",
              "X-Pad: " + pad + "\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n" +
                  "Content-Location: /here\r\nContent-Type: text/html; charset=utf-8\r\n");
  });
  Text cookiesOut, location, headers;
  Text page =
      FetchPage(T(server.url("/")),
                {.cookiesOut = &cookiesOut, .locationOut = &location, .headersOut = &headers});
  // The Content-Type charset is utf-8, so the body comes back converted.
  EXPECT_EQ(page, T("<p>" + kGaoGbk + "</p>"));
  // cookiesOut joins the response's cookies in the order received, without their attributes.
  EXPECT_EQ(cookiesOut, "a=1; b=2");
  // With no Location line, locationOut reports the Content-Location value.
  EXPECT_EQ(location, "/here");
  EXPECT_GT(headers.size(), 6000);
  // headersOut holds the whole block from the status line on, without the empty line that ends it.
  EXPECT_EQ(S(headers).substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(S(headers).find("\r\n\r\n"), std::string::npos);
}

TEST_F(NetFetch, PagesInUtf8AreConverted) {
  ScriptedServer server(Routes({
      {"/utf8", Ok("<meta charset=utf-8>" + kGaoUtf8)},
      {"/gbk", Ok("<meta charset=gbk>" + kGaoGbk, "Content-Type: text/html; charset=gbk\r\n")},
      {"/capitals", Ok("<meta charset=UTF-8>" + kGaoUtf8)},
      {"/at500", Ok(std::string(499, ' ') + "utf-8" + kGaoUtf8)},
      {"/zero", Ok(std::string("ab\0cd", 5))},
  }));
  struct Case {
    const char* path;
    std::string page;
  };
  // The <meta charset=utf-8> page comes back converted and the GBK one unchanged; "/capitals" and
  // "/at500" also come back unchanged, and "/zero" ends at its NUL byte, giving "ab".
  const Case cases[] = {
      {"/utf8", "<meta charset=utf-8>" + kGaoGbk},
      {"/gbk", "<meta charset=gbk>" + kGaoGbk},
      {"/capitals", "<meta charset=UTF-8>" + kGaoUtf8},
      {"/at500", std::string(499, ' ') + "utf-8" + kGaoUtf8},
      {"/zero", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(FetchPage(T(server.url(c.path))), T(c.page)) << c.path;
}

TEST_F(NetFetch, RedirectsAreFollowedAndTheLastResponseReported) {
  ScriptedServer server([](const std::string& request) {
    std::string target = RequestTarget(request);
    if (target == "/a")
      return Reply{HttpReply("302 Found", "Location: /b\r\nSet-Cookie: hop=1\r\n", "x")};
    if (target == "/b") return Reply{HttpReply("301 Moved", "Location: /c\r\n", "y")};
    return Ok("end", "X-Last: yes\r\n");
  });
  Text location, headers, cookiesOut;
  // /a leads to /b and /b to /c, so three requests give the final "end".
  EXPECT_EQ(
      FetchPage(T(server.url("/a")),
                {.cookiesOut = &cookiesOut, .locationOut = &location, .headersOut = &headers}),
      "end");
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(RequestTarget(requests[2]), "/c");
  // headersOut describes only the last response: its status line and X-Last are there, neither
  // hop's Location.
  EXPECT_EQ(S(headers).substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_NE(S(headers).find("X-Last: yes\r\n"), std::string::npos);
  EXPECT_EQ(S(headers).find("Location"), std::string::npos);
  EXPECT_EQ(location, headers);
  // The first hop set hop=1, but cookiesOut reports only the final response's cookies, and it set
  // none.
  EXPECT_EQ(cookiesOut, "");
}

TEST_F(NetFetch, InterimResponsesAreNotReported) {
  ScriptedServer server([](const std::string&) {
    return Reply{"HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" +
                 HttpReply("200 OK", "X-Final: 1\r\n", "final")};
  });
  Text headers;
  EXPECT_EQ(FetchPage(T(server.url("/")), {.headersOut = &headers}), "final");
  // The 100 Continue block before the final response is dropped; only the final block is reported.
  EXPECT_EQ(S(headers).find("X-Interim"), std::string::npos);
  EXPECT_NE(S(headers).find("X-Final: 1\r\n"), std::string::npos);
}

TEST_F(NetFetch, NoRedirectReportsTheRedirectItself) {
  ScriptedServer server([](const std::string&) {
    return Reply{HttpReply("302 Found", "Location: /next\r\n", "moved")};
  });
  Text location = "old";
  // With noRedirect the 302's own body is the result and locationOut gets its Location value,
  // overwriting "old".
  EXPECT_EQ(FetchPage(T(server.url("/")), {.locationOut = &location, .noRedirect = true}), "moved");
  EXPECT_EQ(location, "/next");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(NetFetch, RedirectLoopsAndOtherSchemesEndCleanly) {
  ScriptedServer server([](const std::string&) {
    return Reply{HttpReply("302 Found", "Location: /loop\r\n", "again")};
  });
  Text headers;
  EXPECT_EQ(FetchPage(T(server.url("/loop")), {.headersOut = &headers}), "");
  // Every answer redirects to /loop; after 30 hops FetchPage gives up with an empty result.
  EXPECT_EQ(server.requests().size(), 31u);  // the first request and 30 hops
  // The header block still reports the last 302.
  EXPECT_EQ(S(headers).substr(0, 19), "HTTP/1.1 302 Found\r");

  // Followed, this redirect would open an FTP connection to the bait server.
  ScriptedServer ftpBait([&](const std::string&) { return Reply{HttpReply("302 Found", "", "")}; });
  ScriptedServer redirector([&](const std::string&) {
    std::string target = "ftp://127.0.0.1:" + std::to_string(ftpBait.port()) + "/x";
    return Reply{HttpReply("302 Found", "Location: " + target + "\r\n", "to ftp")};
  });
  Text location;
  // A Location with the ftp scheme is not followed: the result is empty, locationOut shows the
  // target, and the bait sees no connection.
  EXPECT_EQ(FetchPage(T(redirector.url("/")), {.locationOut = &location}), "");
  EXPECT_EQ(S(location).substr(0, 6), "ftp://");
  EXPECT_EQ(ftpBait.connections(), 0);
}

TEST_F(NetFetch, HttpsWithTheTestCa) {
  test_support::TlsServer tls("/secure", "secret");
  ASSERT_TRUE(tls.ready()) << tls.problem();
  const std::string url = tls.url("https", "/secure");

  // Points verification at the test server's CA so its certificate is accepted.
  fetch_internal::Settings().caFile = tls.caFile();
  EXPECT_EQ(FetchPage(T(url)), "secret");
  // The scheme is matched without regard to case.
  EXPECT_EQ(FetchPage(T(tls.url("HTTPS", "/secure"))), "secret");
  // From plain http to https is allowed.
  ScriptedServer plain([&](const std::string&) {
    return Reply{HttpReply("302 Found", "Location: " + url + "\r\n", "")};
  });
  // A plain http page that redirects to https is followed through to the TLS server.
  EXPECT_EQ(FetchPage(T(plain.url("/"))), "secret");
}

TEST_F(NetFetch, HttpsRefusesACertificateOfAnUnknownCa) {
  if (test_support::RunsUnderWine()) {
    // Wine's Schannel took the test server's certificate although nothing
    // trusted its CA; that Windows refuses it is for real Windows to confirm,
    // as are revocation checks (asked for best-effort) and the system CA store.
    GTEST_SKIP() << "Wine's Schannel does not refuse certificates of unknown CAs; "
                    "only Windows itself can confirm the refusal";
  }
  test_support::TlsServer tls("/secure", "secret");
  ASSERT_TRUE(tls.ready()) << tls.problem();
  Text headers = "old";
  // No test CA is set here, so verification fails: an empty result and headersOut cleared from
  // "old", as when nothing answered.
  EXPECT_EQ(FetchPage(T(tls.url("https", "/secure")), {.headersOut = &headers}), "");
  EXPECT_EQ(headers, "");
}

TEST_F(NetFetch, FromHttpsARedirectToHttpIsNotFollowed) {
  ScriptedServer plain([](const std::string&) { return Ok("downgraded"); });
  // Each route is path, status, Location and body.
  test_support::TlsServer tls({{"/down", 302, plain.url("/plain"), "asked to go down"},
                               {"/up", 301, "/secure", "moved"},
                               {"/secure", 200, "", "secret"}});
  ASSERT_TRUE(tls.ready()) << tls.problem();
  fetch_internal::Settings().caFile = tls.caFile();

  // The response that asked for the downgrade stands, as with noRedirect.
  Text location, headers;
  EXPECT_EQ(
      FetchPage(T(tls.url("https", "/down")), {.locationOut = &location, .headersOut = &headers}),
      "asked to go down");
  // As with noRedirect, locationOut gets the http target and the 302's body is the result.
  EXPECT_EQ(S(location), plain.url("/plain"));
  EXPECT_EQ(S(headers).substr(0, 19), "HTTP/1.1 302 Found\r");
  EXPECT_EQ(plain.connections(), 0);
  // From https to https is followed.
  EXPECT_EQ(FetchPage(T(tls.url("https", "/up"))), "secret");
}

// 301, 302 and 303 turn the POST into a body-less GET; 307 keeps the method and its body. The
// caller's cookies go with each same-origin hop.
TEST_F(NetFetch, RedirectsKeepOrDropThePostAndTheCallersCookies) {
  ScriptedServer other([](const std::string&) { return Ok("elsewhere"); });
  ScriptedServer server([&](const std::string& request) {
    std::string target = RequestTarget(request);
    if (target == "/301") return Reply{HttpReply("301 Moved", "Location: /end\r\n", "")};
    if (target == "/302") return Reply{HttpReply("302 Found", "Location: /end\r\n", "")};
    if (target == "/303") return Reply{HttpReply("303 See Other", "Location: /end\r\n", "")};
    if (target == "/307") return Reply{HttpReply("307 Temporary", "Location: /end\r\n", "")};
    if (target == "/away")
      return Reply{HttpReply("302 Found", "Location: " + other.url("/x") + "\r\n", "")};
    return Ok("end");
  });
  struct Case {
    const char* path;
    std::string secondRequest;  // how the request after the redirect starts
  };
  const Case cases[] = {
      {"/301", "GET /end HTTP/1.1"},
      {"/302", "GET /end HTTP/1.1"},
      {"/303", "GET /end HTTP/1.1"},
      {"/307", "POST /end HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Requests already recorded by earlier cases, so each case can be counted on its own.
    const std::size_t before = server.requests().size();
    Text cookies = "k=v";
    EXPECT_EQ(
        FetchPage(T(server.url(c.path)), {.method = 1, .postText = "a=1", .cookies = &cookies}),
        "end");
    std::vector<std::string> requests = server.requests();
    // The first request and the one after the redirect.
    ASSERT_EQ(requests.size(), before + 2);
    const std::string& second = requests.back();
    EXPECT_EQ(second.substr(0, c.secondRequest.size()), c.secondRequest);
    EXPECT_EQ(Body(second), c.secondRequest.starts_with("POST") ? "a=1" : "");
    EXPECT_EQ(CookieLines(second), std::vector<std::string>{"k=v"});  // the same origin
  }
  // Another origin does not get the caller's Cookie line.
  Text cookies = "k=v";
  // /away points at another port, which counts as another origin.
  EXPECT_EQ(FetchPage(T(server.url("/away")), {.cookies = &cookies}), "elsewhere");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(CookieLines(other.requests()[0]), std::vector<std::string>{});
  // The first request still carried the caller's Cookie line; only the hop to the other origin
  // lost it.
  EXPECT_EQ(CookieLines(server.requests().back()), std::vector<std::string>{"k=v"});
}

TEST_F(NetFetch, AProxyGetsTheRequestInAbsoluteForm) {
  ScriptedServer proxy([](const std::string&) { return Ok("via proxy"); });
  const std::string target = "http://127.0.0.1:9/x?q=1";  // never contacted: the proxy answers
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_EQ(FetchPage(T(target), {.proxy = T(proxyAddress)}), "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // The first 35 bytes are the method and the absolute target.
  EXPECT_EQ(proxy.requests()[0].substr(0, 35), "GET http://127.0.0.1:9/x?q=1 HTTP/1");

  // Supplied but empty: no proxy at all.
  ScriptedServer origin([](const std::string&) { return Ok("direct"); });
  // An empty proxy text means a direct connection; the proxy's count stays at 1.
  EXPECT_EQ(FetchPage(T(origin.url("/")), {.proxy = Text()}), "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(NetFetch, ThroughTinyproxyPlainAndTunnelled) {
  test_support::TempDir dir;
  test_support::Tinyproxy tinyproxy(dir);
  ASSERT_TRUE(tinyproxy.ready()) << "tinyproxy did not start";
  const Text proxy = T("127.0.0.1:" + std::to_string(tinyproxy.port()));

  ScriptedServer origin([](const std::string&) { return Ok("origin"); });
  EXPECT_EQ(FetchPage(T(origin.url("/plain")), {.proxy = proxy}), "origin");
  ASSERT_EQ(origin.requests().size(), 1u);
  // tinyproxy adds its name to the forwarded request, so the origin shows the request went through
  // it.
  EXPECT_NE(origin.requests()[0].find("tinyproxy"), std::string::npos);  // its Via header

  test_support::TlsServer tls("/t", "tunnelled");
  ASSERT_TRUE(tls.ready()) << tls.problem();
  fetch_internal::Settings().caFile = tls.caFile();
  Text headers;
  EXPECT_EQ(FetchPage(T(tls.url("https", "/t")), {.proxy = proxy, .headersOut = &headers}),
            "tunnelled");
  EXPECT_EQ(S(headers).substr(0, 17), "HTTP/1.1 200 OK\r\n");
  // The tunnel's "Connection established" answer is not reported; the block starts with the
  // origin's own status line.
  EXPECT_EQ(S(headers).find("established"), std::string::npos);
  // tinyproxy's log records the CONNECT to the TLS server's host and port.
  EXPECT_NE(tinyproxy.log().find("CONNECT " + tls.host() + ":" + std::to_string(tls.port())),
            std::string::npos);
}

// A proxy that refuses answers the same way whether the page is http (the
// request goes to the proxy) or https (a tunnel is asked for): the caller gets
// the proxy's response, its body and its header block, and nothing of an https
// request goes to the proxy beyond the tunnel's CONNECT.
TEST_F(NetFetch, AProxysRefusalReachesTheCaller) {
  struct Case {
    const char* what;
    std::string reply;
    std::string body;
    std::string headers;
  };
  const std::string authenticate = "Proxy-Authenticate: Basic realm=\"p\"\r\n";
  // The three refusals frame their bodies by Content-Length, by chunks and by the end of the
  // connection.
  const Case cases[] = {
      {"407 with a length", HttpReply("407 Proxy Authentication Required", authenticate, "log in"),
       "log in",
       "HTTP/1.1 407 Proxy Authentication Required\r\n" + authenticate + "Content-Length: 6\r\n"},
      {"403 chunked",
       "HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnot\r\n5\r\n "
       "here\r\n0\r\n\r\n",
       "not here", "HTTP/1.1 403 Forbidden\r\nTransfer-Encoding: chunked\r\n"},
      {"502 to the end of the connection",
       "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\nno route", "no route",
       "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n"},
  };
  for (const Case& c : cases) {
    ScriptedServer proxy([&](const std::string&) { return Reply{c.reply, true}; });
    const Text address = T("127.0.0.1:" + std::to_string(proxy.port()));
    for (const char* scheme : {"http", "https"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + scheme);
      // Never contacted: the proxy answers.
      const std::string url = std::string(scheme) + "://127.0.0.1:9/page?q=1";
      const std::size_t before = proxy.requests().size();
      Text headers, location;
      EXPECT_EQ(FetchPage(T(url), {.method = 1,
                                   .postText = "secret=1",
                                   .locationOut = &location,
                                   .proxy = address,
                                   .headersOut = &headers}),
                T(c.body));
      // The proxy's header block exactly, with the empty line that ends it left off.
      EXPECT_EQ(S(headers), c.headers);
      EXPECT_EQ(location, headers);
      std::vector<std::string> requests = proxy.requests();
      ASSERT_GT(requests.size(), before);
      // Every request the proxy got in this round is checked, in case there was more than one.
      for (std::size_t i = before; i < requests.size(); ++i) {
        if (std::string(scheme) == "http") {
          // Over plain http the proxy gets the POST itself, in absolute form.
          EXPECT_EQ(Head(requests[i]).substr(0, 36), "POST http://127.0.0.1:9/page?q=1 HTT");
        } else {
          // Over https the proxy only ever sees CONNECT; neither the body nor the path goes out.
          EXPECT_EQ(Head(requests[i]).substr(0, 29), "CONNECT 127.0.0.1:9 HTTP/1.1\r");
          EXPECT_EQ(requests[i].find("secret"), std::string::npos);
          EXPECT_EQ(requests[i].find("/page"), std::string::npos);
        }
      }
    }
  }
}

// A proxy that refuses the tunnel and opens it when asked again: the page was
// not had, and the open tunnel is not waited on for a body it never brings
// (the stall time-out is far beyond the test's own).
TEST_F(NetFetch, AProxyThatOpensTheTunnelOnlyWhenAskedAgainGivesNothing) {
  // An hour-long stall time-out, so an empty result cannot come from the stall timer within the
  // test's run.
  fetch_internal::Settings().stallTimeout = std::chrono::hours(1);
  std::atomic<int> asked{0};
  ScriptedServer proxy([&](const std::string&) {
    // The first CONNECT is refused; the second gets the tunnel opened and then nothing more.
    if (++asked == 1) return Reply{HttpReply("407 Proxy Authentication Required", "", "no"), true};
    return Reply{.bytes = "HTTP/1.1 200 Connection established\r\n\r\n", .stall = true};
  });
  Text headers = "old";
  EXPECT_EQ(
      FetchPage(T("https://127.0.0.1:9/page"),
                {.proxy = T("127.0.0.1:" + std::to_string(proxy.port())), .headersOut = &headers}),
      "");
  // Not getting the page clears headersOut from "old", as with no response.
  EXPECT_EQ(headers, "");
  EXPECT_EQ(asked, 2);
}

// The server closes a kept-alive connection just as the next request arrives
// (its idle time-out crossing the request): nothing of a response came, so the
// request goes again, once, on a fresh connection, whatever its method. The
// lost one was never read, so the server sees each request once.
TEST_F(NetFetch, ARequestLostAtAnIdleCloseGoesAgainOnAFreshConnection) {
  // 1 << 20 is 1,048,576 bytes.
  const std::string big(1 << 20, 'b');  // still being sent when the connection goes
  struct Case {
    const char* what;
    int method;
    std::string body;
  };
  const Case cases[] = {
      {"GET", 0, ""},
      {"a small POST", 1, "a=1"},
      {"a POST of 1 MiB", 1, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // /warm leaves the connection open and the server closes it as the next request arrives.
    ScriptedServer server(Routes({
        {"/warm", Reply{.bytes = HttpReply("200 OK", "", "warm"), .closeAtNext = true}},
        {"/p", Ok("done")},
    }));
    // Opens the first connection, which the next fetch on this thread reuses.
    EXPECT_EQ(FetchPage(T(server.url("/warm"))), "warm");
    Bytes postBytes{std::string_view(c.body)};
    EXPECT_EQ(FetchPage(T(server.url("/p")), {.method = c.method, .postBytes = &postBytes}),
              "done");
    // The lost attempt used the first connection and the resend a second one.
    EXPECT_EQ(server.connections(), 2);
    std::vector<std::string> requests = server.requests();
    // /warm and one /p: the lost /p was never read, so the server sees it once.
    ASSERT_EQ(requests.size(), 2u);
    // Seven bytes, so GET is compared with its trailing space.
    EXPECT_EQ(requests[1].substr(0, 7), c.method == 1 ? "POST /p" : "GET /p ");
    // The resend carries the whole body, 1 MiB included.
    EXPECT_EQ(Body(requests[1]), c.body);
  }
}

// A request that got something of a response, or that went on a connection
// opened for it, is not sent again: the server may have acted on it.
TEST_F(NetFetch, ARequestThatGotAnAnswerOrAFreshConnectionIsNotSentAgain) {
  struct Case {
    const char* what;
    bool reused;
    Reply reply;  // to the POST
    std::string page;
  };
  const Case cases[] = {
      {"reused, cut off in the body", true,
       Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", true}, "part"},
      {"reused, cut off after the status line", true, Reply{"HTTP/1.1 200 OK\r\n", true}, ""},
      {"reused, an interim response and no more", true,
       Reply{"HTTP/1.1 100 Continue\r\n\r\n", true}, ""},
      {"fresh, closed unanswered", false, Reply{"", true}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(Routes({{"/warm", Ok("warm")}, {"/p", c.reply}}));
    // A prior fetch makes the POST go on a reused connection; without it the POST opens one of its
    // own.
    if (c.reused) {
      EXPECT_EQ(FetchPage(T(server.url("/warm"))), "warm");
    }
    EXPECT_EQ(FetchPage(T(server.url("/p")), {.method = 1, .postText = "a=1"}), T(c.page));
    // One connection in every case: no resend on a fresh one.
    EXPECT_EQ(server.connections(), 1);
    std::vector<std::string> requests = server.requests();
    // The server saw the POST once.
    ASSERT_EQ(requests.size(), c.reused ? 2u : 1u);
    EXPECT_EQ(requests.back().substr(0, 7), "POST /p");
  }
}

TEST_F(NetFetch, NoResponseGivesEmptyResultAndEmptyHeaders) {
  // A port the test took as free, so the connection is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test_support::FreePort()) + "/";
  // Refused, empty, port out of range, empty port, and a space in the host: no response comes in
  // any of them.
  for (const std::string& url : {refused, std::string(""), std::string("http://127.0.0.1:99999/"),
                                 std::string("http://127.0.0.1:/x"), std::string("http://a b/")}) {
    SCOPED_TRACE(url);
    // headersOut is cleared from "old", while locationOut keeps "kept" untouched.
    Text headers = "old", kept = "kept", location, extra;
    EXPECT_EQ(FetchPage(T(url), {.locationOut = &kept, .headersOut = &headers}), "");
    EXPECT_EQ(headers, "");
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(FetchPage(T(url), {.extraHeaders = &extra, .locationOut = &location}), "");
    EXPECT_EQ(location, "");
    // The request was still prepared, so the block was completed, with Referer first as it started
    // empty.
    EXPECT_EQ(S(extra).substr(0, 9), "Referer: ");  // the request was still prepared
  }
}

TEST_F(NetFetch, AStalledServerEndsTheFetch) {
  // One second without data ends a transfer.
  fetch_internal::Settings().stallTimeout = std::chrono::seconds(1);
  ScriptedServer server(Routes({
      {"/silent", Reply{"", false, true}},
      {"/half", Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", false, true}},
  }));
  Text headers = "old";
  // Nothing at all came: an empty result and cleared headers.
  EXPECT_EQ(FetchPage(T(server.url("/silent")), {.headersOut = &headers}), "");
  EXPECT_EQ(headers, "");
  // The time-out ends the transfer; what was read stays.
  EXPECT_EQ(FetchPage(T(server.url("/half")), {.headersOut = &headers}), "partial");
  // The header block of the half-sent response is still reported in full.
  EXPECT_EQ(S(headers), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n");
}

TEST_F(NetFetch, BodiesBeyondTheCapEndThere) {
  // Bodies end at 1000 bytes.
  fetch_internal::Settings().maxBodyBytes = 1000;
  const std::string full(1000, 'f');
  const std::string over(1001, 'o');
  ScriptedServer server(Routes({
      {"/full", Ok(full)},
      {"/declared", Ok(over)},
      // No length given: the cap is found while the body streams in.
      {"/streamed", Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over, true}},
  }));
  // Exactly 1000 bytes is still within the cap and comes back whole.
  EXPECT_EQ(FetchPage(T(server.url("/full"))), T(full));
  // Announced beyond the cap or not, the body ends there and the header block stands.
  for (const char* path : {"/declared", "/streamed"}) {
    SCOPED_TRACE(path);
    Text headers;
    // Both bodies stop at 1000 of their 1001 bytes.
    EXPECT_EQ(FetchPage(T(server.url(path)), {.headersOut = &headers}), T(std::string(1000, 'o')));
    EXPECT_EQ(S(headers).substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_TRUE(S(headers).ends_with("\r\n")) << S(headers);
  }
  Text headers;
  FetchPage(T(server.url("/declared")), {.headersOut = &headers});
  // The header block keeps the declared 1001 even though the body was cut at 1000.
  EXPECT_EQ(S(headers), "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n");
}

}  // namespace
}  // namespace velmora
