// Loopback fixtures for the page fetch tests: a temporary folder, an HTTPS server
// under a test CA, and tinyproxy. On Linux the test runs them itself. The
// Windows build has neither OpenSSL nor tinyproxy, so under Wine the Linux side
// runs them (tests/support/linux_servers.sh, started by ctest as a fixture) and
// these classes find them through VELMORA_LINUX_SERVERS.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/socket.h"

namespace velmora::test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// One page of a TlsServer: a GET of `path` is answered with `status`, a
// Location line when `location` is not empty, and `body`.
struct TlsPage {
  std::string path;
  int status = 200;
  std::string location;
  std::string body;
};

// An HTTPS server on loopback that answers a GET of each of its pages, under a
// server certificate signed by a test CA.
class TlsServer {
 public:
  explicit TlsServer(const std::vector<TlsPage>& pages);
  // One page: "200 OK" and `body` at `path`.
  TlsServer(const std::string& path, const std::string& body)
      : TlsServer({{path, 200, "", body}}) {}
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  // False when the server could not start; problem() says why.
  bool ready() const;
  const std::string& problem() const;
  const std::string& caFile() const;  // the test CA, in PEM
  int port() const;
  // The host name the certificate is checked against: 127.0.0.1 on Linux;
  // localhost under Windows, whose TLS (Schannel) checks DNS names only.
  std::string host() const;
  std::string url(const std::string& scheme, const std::string& path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// tinyproxy on a free port of 127.0.0.1, logging to a file of its own; stopped
// when destroyed.
class Tinyproxy {
 public:
  explicit Tinyproxy(const TempDir& dir);
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;
  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string log() const;

 private:
  std::string logFile_;
  int port_ = 0;
  long pid_ = -1;
  bool ready_ = false;
};

// True when the program runs under Wine rather than on Windows itself.
bool RunsUnderWine();

}  // namespace velmora::test_support
