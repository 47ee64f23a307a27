/*
 * Serves scripted HTTP replies over loopback. The constructor listens and, unless the mode is
 * Never, starts an acceptor thread whose loop hands each connection to Serve, either inline or on
 * a thread kept in clients_. Serve splits the incoming bytes into requests by head end and
 * Content-Length, records each one under the mutex, then writes the handler's Reply through Write
 * and Send. Every wait also watches the stop signal, so raising it ends the serving threads' waits
 * and Pause.
 */
#include "tests/support/scripted_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velmora::test_support {

namespace {

// The length of the first complete request in `buffer`, or 0 while it is partial.
std::size_t CompleteRequestLength(const std::string& buffer) {
  const std::size_t headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return 0;
  std::string head = buffer.substr(0, headEnd);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t bodyLength = 0;
  // The head is lowercased, so this matches any header case; 17 is the length of the searched
  // text. For example, a head ending at offset 40 with "Content-Length: 5" gives 40 + 4 + 5 = 49
  // bytes.
  const std::size_t at = head.find("\r\ncontent-length:");
  // strtoul skips the space after the colon; a request without the header counts as having no
  // body.
  if (at != std::string::npos) bodyLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  const std::size_t total = headEnd + 4 + bodyLength;
  return buffer.size() >= total ? total : 0;
}

}  // namespace

ScriptedServer::ScriptedServer(Handler handler)
    : ScriptedServer(Accepting::Yes, std::move(handler)) {}

ScriptedServer::ScriptedServer(Accepting accepting, Handler handler)
    : handler_(std::move(handler)), listener_(ListenOnLoopback(port_)) {
  if (accepting != Accepting::Never) {
    acceptor_ = std::thread([this, accepting] { AcceptLoop(accepting); });
  }
}

ScriptedServer::~ScriptedServer() {
  // The signal is raised first so the acceptor and every serving thread leave their waits before
  // being joined.
  stop_.Raise();
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has been joined and is the only thread that adds to clients_, so this loop sees
  // the final list.
  for (std::thread& client : clients_) client.join();
  CloseSocket(listener_);
}

std::string ScriptedServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedServer::HasPendingConnection() const { return Readable(listener_, 0); }

bool ScriptedServer::Pause(std::chrono::milliseconds period) const {
  const auto end = std::chrono::steady_clock::now() + period;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // Readable on the stop handle means the server stopped during the pause.
    if (Readable(stop_.handle(), static_cast<int>(left.count()))) return false;
  }
}

void ScriptedServer::AcceptLoop(Accepting accepting) {
  while (WaitFor(listener_, false, stop_.handle())) {
    const Socket connection = Accept(listener_);
    // A failed accept is skipped and the loop waits for the next connection.
    if (connection == kNoSocket) continue;
    ++connections_;
    auto serve = [this, connection] {
      Serve(connection);
      CloseSocket(connection);
    };
    if (accepting == Accepting::OneAtATime) {
      // Served inline, so the next connection is not accepted until this one ends.
      serve();
    } else {
      clients_.emplace_back(serve);
    }
  }
}

void ScriptedServer::Serve(Socket connection) {
  std::string buffer;
  char chunk[4096];
  bool closeAtNext = false;
  while (WaitFor(connection, false, stop_.handle())) {
    if (closeAtNext) {
      // Read what came so far, so that the close is a clean one, as an idle
      // time-out's is; what the client sends after it meets a reset.
      while (Receive(connection, chunk, sizeof chunk) > 0) {
      }
      return;
    }
    const long n = Receive(connection, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
    // Several pipelined requests can arrive in one read; each complete one is answered in order,
    // and a partial tail stays in buffer.
    while (const std::size_t length = CompleteRequestLength(buffer)) {
      std::string request = buffer.substr(0, length);
      buffer.erase(0, length);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const Reply reply = handler_(request);
      if (!Write(connection, reply)) return;
      if (reply.stall) {
        Pause(std::chrono::hours(24));  // until the server stops
        return;
      }
      if (reply.close) return;
      // Only the last answered request's flag counts; the next readable wait then drains and
      // closes.
      closeAtNext = reply.closeAtNext;
    }
  }
}

bool ScriptedServer::Write(Socket connection, const Reply& reply) {
  if (!Send(connection, reply.bytes)) return false;
  do {
    for (const Piece& piece : reply.pieces) {
      if (!Pause(piece.pause) || !Send(connection, piece.bytes)) return false;
    }
  } while (reply.repeat && !reply.pieces.empty());
  return true;
}

bool ScriptedServer::Send(Socket connection, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!WaitFor(connection, true, stop_.handle())) return false;
    const long n = SendSome(connection, bytes.data(), bytes.size());
    // Nothing fits now, so it waits again until the socket is writable or the server stops.
    if (n == 0) continue;
    if (n < 0) return false;
    bytesSent_ += static_cast<std::size_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ScriptedServer::Handler Routes(std::map<std::string, ScriptedServer::Reply> routes) {
  return [routes = std::move(routes)](const std::string& request) {
    const auto it = routes.find(RequestTarget(request));
    return it != routes.end() ? it->second
                              : ScriptedServer::Reply{HttpReply("404 Not Found", "", "")};
  };
}

std::string HttpReply(std::string_view status, std::string_view headers, std::string_view body) {
  std::string reply = "HTTP/1.1 ";
  reply += status;
  reply += "\r\n";
  reply += headers;
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  reply += body;
  return reply;
}

std::vector<ScriptedServer::Piece> Drip(std::string_view bytes, std::chrono::milliseconds pause) {
  std::vector<ScriptedServer::Piece> pieces;
  for (char c : bytes) pieces.push_back({pause, std::string(1, c)});
  return pieces;
}

std::string RequestTarget(std::string_view request) {
  const std::size_t start = request.find(' ');
  if (start == std::string_view::npos) return {};
  const std::size_t end = request.find(' ', start + 1);
  // With no second space, end is npos and substr takes the rest of the request.
  return std::string(request.substr(start + 1, end - start - 1));
}

}  // namespace velmora::test_support
