/*
 * Implements the loopback socket helpers over Winsock, where Socket holds a SOCKET and
 * INVALID_SOCKET becomes kNoSocket. Each call that makes a socket first starts Winsock. Accepted
 * sockets are set nonblocking, so Receive and SendSome return at once, and WaitFor, over WSAPoll,
 * does the waiting while also watching a StopSignal's read end.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>

#include "tests/support/socket.h"

namespace velmora::test_support {

namespace {

// Winsock is started once for the process and left running until it ends.
void StartWinsock() {
  static std::once_flag once;
  // If WSAStartup throws, call_once leaves the flag unset, so a later call tries again.
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("no Winsock");
  });
}

SOCKET Handle(Socket socket) { return static_cast<SOCKET>(socket); }
Socket Wrap(SOCKET socket) {
  return socket == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(socket);
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

}  // namespace

Socket ListenOnLoopback(int& port) {
  StartWinsock();
  // No SO_REUSEADDR: on Windows it would let another socket take the same port.
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  int length = sizeof address;
  if (fd == INVALID_SOCKET ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd != INVALID_SOCKET) closesocket(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  // getsockname filled in the port Winsock chose for port 0.
  port = ntohs(address.sin_port);
  return Wrap(fd);
}

int FreePort() {
  StartWinsock();
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(0);
  int length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(fd);
  return ntohs(address.sin_port);
}

Socket ConnectToLoopback(int port) {
  StartWinsock();
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return kNoSocket;
  BOOL one = TRUE;
  // Winsock takes the BOOL option through a const char pointer; TCP_NODELAY sends small writes at
  // once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(fd);
    return kNoSocket;
  }
  return Wrap(fd);
}

Socket Accept(Socket listener) {
  SOCKET fd = accept(Handle(listener), nullptr, nullptr);
  if (fd == INVALID_SOCKET) return kNoSocket;
  u_long nonBlocking = 1;
  // FIONBIO with a nonzero value switches the socket to nonblocking mode.
  ioctlsocket(fd, FIONBIO, &nonBlocking);
  return Wrap(fd);
}

void CloseSocket(Socket socket) { closesocket(Handle(socket)); }

long Receive(Socket socket, char* buffer, std::size_t size) {
  return recv(Handle(socket), buffer, static_cast<int>(size), 0);
}

long SendSome(Socket socket, const char* bytes, std::size_t size) {
  // Windows raises no SIGPIPE, so no flag is needed; on an accepted socket the mode set in Accept
  // makes a full buffer fail at once.
  const int n = send(Handle(socket), bytes, static_cast<int>(size), 0);
  // WSAEWOULDBLOCK reads as 0 bytes sent, for the caller to wait and retry; other errors return
  // -1.
  if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  return n == 0 ? -1 : n;
}

bool WaitFor(Socket socket, bool writing, Socket stop, int timeoutMs) {
  WSAPOLLFD p[2] = {{Handle(socket), static_cast<SHORT>(writing ? POLLWRNORM : POLLRDNORM), 0},
                    {Handle(stop), POLLRDNORM, 0}};
  const int n = WSAPoll(p, 2, timeoutMs);
  // A hang-up on the stop socket counts as raised, just as a byte to read does.
  return n > 0 && !(p[1].revents & (POLLRDNORM | POLLHUP)) && p[0].revents != 0;
}

bool Readable(Socket socket, int timeoutMs) {
  WSAPOLLFD p{Handle(socket), POLLRDNORM, 0};
  return WSAPoll(&p, 1, timeoutMs) == 1;
}

// WSAPoll waits on sockets only, so the signal is a connected loopback pair:
// one byte written to one end makes the other readable for good.
StopSignal::StopSignal() {
  int port = 0;
  // The listener exists only to hand over the one connection from writer, and is closed right
  // after accept.
  const Socket listener = ListenOnLoopback(port);
  SOCKET writer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = Loopback(port);
  if (writer == INVALID_SOCKET ||
      connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (writer != INVALID_SOCKET) closesocket(writer);
    CloseSocket(listener);
    throw std::runtime_error("no loopback socket pair");
  }
  // connect has already returned, so the connection is queued and accept takes it.
  SOCKET reader = accept(Handle(listener), nullptr, nullptr);
  CloseSocket(listener);
  if (reader == INVALID_SOCKET) {
    closesocket(writer);
    throw std::runtime_error("no loopback socket pair");
  }
  readEnd_ = Wrap(reader);
  writeEnd_ = Wrap(writer);
}

StopSignal::~StopSignal() {
  closesocket(Handle(readEnd_));
  closesocket(Handle(writeEnd_));
}

// One byte is written; nothing here reads it, so the read end stays readable for every later wait.
void StopSignal::Raise() { send(Handle(writeEnd_), "x", 1, 0); }

}  // namespace velmora::test_support
