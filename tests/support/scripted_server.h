// One loopback HTTP/1.1 server for every test that needs a server to behave in a
// particular way: each test scripts its replies, per request or per path, and the
// server records every request byte for byte. A reply can be written at once, in
// pieces with pauses (a drip, a stall), over and over (a body that never ends),
// and be followed by keeping the connection, closing it, closing it as the next
// request arrives, or silence; a server can also never accept at all.
// Connections are kept alive (and counted) unless a reply says otherwise.
// Stopping wakes every wait at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/socket.h"

namespace velmora::test_support {

class ScriptedServer {
 public:
  // A part of a reply written after a pause.
  struct Piece {
    std::chrono::milliseconds pause{0};
    std::string bytes;
  };
  // What the server does with one request. The first three members read
  // naturally in braces: Reply{bytes}, Reply{bytes, true} closes after it.
  struct Reply {
    std::string bytes{};          // written at once, as they stand
    bool close = false;           // close the connection once everything is written
    bool stall = false;           // then stay silent, the connection open, until the server stops
    std::vector<Piece> pieces{};  // written after `bytes`, each after its pause
    bool repeat = false;          // write `pieces` again and again until the client leaves
    // Keep the connection, then close it as soon as the next request starts to
    // arrive, neither recording nor answering it: an idle time-out that fires
    // just as the client sends on the kept-alive connection.
    bool closeAtNext = false;
  };
  // Called on a server thread with the whole request (head and body).
  using Handler = std::function<Reply(const std::string& request)>;
  // Yes: each connection is served on a thread of its own. OneAtATime: one
  // after another on the server's one thread, made with the server, so that no
  // thread is made later (for a test that then limits the process's memory).
  enum class Accepting { Yes, OneAtATime, Never };

  explicit ScriptedServer(Handler handler);
  // With Accepting::Never the port listens but no connection is ever accepted:
  // a client connects, sends its request and waits for good.
  explicit ScriptedServer(Accepting accepting, Handler handler = {});
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;  // "http://127.0.0.1:<port><path>"
  std::vector<std::string> requests() const;
  int connections() const { return connections_; }
  std::size_t bytesSent() const { return bytesSent_; }
  // True once a client's connection waits to be accepted (Accepting::Never).
  bool HasPendingConnection() const;

 private:
  void AcceptLoop(Accepting accepting);
  void Serve(Socket connection);
  bool Write(Socket connection, const Reply& reply);
  bool Send(Socket connection, std::string_view bytes);
  // Sleeps for `period` or until the server stops; false when it stops.
  bool Pause(std::chrono::milliseconds period) const;

  Handler handler_;
  int port_ = 0;
  Socket listener_ = kNoSocket;
  StopSignal stop_;  // readable once the server stops
  std::atomic<int> connections_{0};
  std::atomic<std::size_t> bytesSent_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> clients_;  // the acceptor's until it is joined
  std::thread acceptor_;
};

// Replies by request target; any other target gets an empty 404.
ScriptedServer::Handler Routes(std::map<std::string, ScriptedServer::Reply> routes);

// "HTTP/1.1 <status>\r\n<headers, each line ending in CR LF>Content-Length: n\r\n\r\n<body>".
std::string HttpReply(std::string_view status, std::string_view headers, std::string_view body);

// `bytes` one byte at a time, each after `pause`.
std::vector<ScriptedServer::Piece> Drip(std::string_view bytes, std::chrono::milliseconds pause);

// The request target of a raw request: "GET /x HTTP/1.1..." gives "/x".
std::string RequestTarget(std::string_view request);

}  // namespace velmora::test_support
