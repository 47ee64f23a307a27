#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/socket.h"

namespace velmora::test_support {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

int Fd(Socket socket) { return static_cast<int>(socket); }

}  // namespace

Socket ListenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// The port is free only at the moment it is asked for: its socket is closed at once, so another
// process may take it before the caller binds it.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

Socket ConnectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

Socket Accept(Socket listener) {
  // Accepted sockets are nonblocking, so Receive and SendSome return at once and WaitFor does the
  // waiting.
  const int fd = accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return fd < 0 ? kNoSocket : fd;
}

void CloseSocket(Socket socket) { close(Fd(socket)); }

long Receive(Socket socket, char* buffer, std::size_t size) {
  return recv(Fd(socket), buffer, size, 0);
}

long SendSome(Socket socket, const char* bytes, std::size_t size) {
  const ssize_t n = send(Fd(socket), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  // A full send buffer or an interrupting signal reads as 0 bytes sent, for the caller to wait and
  // retry; other errors return -1.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return n == 0 ? -1 : n;
}

// True only when socket is ready and stop is not raised; POLLERR or POLLHUP on socket counts as
// ready, so the next call meets the error.
bool WaitFor(Socket socket, bool writing, Socket stop, int timeoutMs) {
  pollfd p[2] = {{Fd(socket), static_cast<short>(writing ? POLLOUT : POLLIN), 0},
                 {Fd(stop), POLLIN, 0}};
  while (true) {
    const int n = poll(p, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && !(p[1].revents & POLLIN) && p[0].revents != 0;
  }
}

bool Readable(Socket socket, int timeoutMs) {
  pollfd p{Fd(socket), POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

StopSignal::StopSignal() {
  // One eventfd serves as both ends: a write makes it readable, and nothing here reads it back, so
  // it stays raised.
  const int fd = eventfd(0, EFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no eventfd");
  readEnd_ = writeEnd_ = fd;
}

StopSignal::~StopSignal() { close(Fd(readEnd_)); }

void StopSignal::Raise() {
  const std::uint64_t one = 1;
  (void)!write(Fd(writeEnd_), &one, sizeof one);
}

}  // namespace velmora::test_support
