// The Linux side: an HTTPS server of cpp-httplib over OpenSSL in the test's own
// process, its certificates made by the openssl command, and tinyproxy as a
// child process.
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/test_servers.h"

// Passed to posix_spawnp so that tinyproxy inherits this process's environment.
extern char** environ;

namespace velmora::test_support {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds both the wait for the HTTPS loop and the wait for tinyproxy's port.
constexpr std::chrono::seconds kStartLimit{5};

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  loopback.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
  close(fd);
  return ok;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A CA and a server certificate for IP 127.0.0.1 signed by it, made with the
// openssl command in `dir`; false when that failed.
bool MakeTestCertificates(const TempDir& dir) {
  // -nodes leaves each new P-256 key unencrypted, so the server loads it without a passphrase.
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  WriteFile(dir.file("server.ext"),
            "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
            "extendedKeyUsage=serverAuth\n");
  const std::string commands =
      "(cd '" + dir.file("") + "' && " + "openssl req -x509 " + key +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA'" +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
      " && openssl req " + key + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" +
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
      " -out server.pem -days 2 -extfile server.ext) >/dev/null 2>&1";
  return std::system(commands.c_str()) == 0;
}

}  // namespace

struct TlsServer::Impl {
  // Declared first, so it is destroyed last: the certificate files outlive the server that loaded
  // them.
  TempDir dir;
  std::string caFile;
  std::string problem;
  std::unique_ptr<httplib::SSLServer> server;
  int port = 0;
  // Joined in ~TlsServer whenever server is set; it is never started otherwise.
  std::thread thread;
};

// Any failure sets problem and leaves server null, so ready() is false and the destructor has no
// thread to join.
TlsServer::TlsServer(const std::vector<TlsPage>& pages) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  if (!MakeTestCertificates(s.dir)) {
    s.problem = "openssl could not make the test certificates";
    return;
  }
  s.server = std::make_unique<httplib::SSLServer>(s.dir.file("server.pem").c_str(),
                                                  s.dir.file("server.key").c_str());
  if (!s.server->is_valid()) {
    s.problem = "cpp-httplib refused the test certificate";
    // Reset before any thread starts, so the destructor skips stop and join.
    s.server.reset();
    return;
  }
  for (const TlsPage& page : pages) {
    // page is copied into the handler, so handlers do not depend on the caller's vector. A page
    // {"/old", 302, "/new", ""} answers 302 with Location: /new.
    s.server->Get(page.path, [page](const httplib::Request&, httplib::Response& res) {
      res.status = page.status;
      if (!page.location.empty()) res.set_header("Location", page.location);
      res.set_content(page.body, "text/plain");
    });
  }
  // One request per connection, so stopping never waits out a kept-alive one.
  s.server->set_keep_alive_max_count(1);
  // Binding first fixes the port before the loop runs, so port() is right at once.
  s.port = s.server->bind_to_any_port("127.0.0.1");
  // Impl lives on the heap behind impl_, so &s stays valid for the thread's whole run.
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  // stop() only reaches a server whose loop has started.
  // The loop has no signal for its start, so this thread polls, asleep between looks.
  for (auto start = Clock::now(); !s.server->is_running() && Clock::now() - start < kStartLimit;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // caFile stays empty on every failed path above.
  s.caFile = s.dir.file("ca.pem");
}

TlsServer::~TlsServer() {
  if (impl_->server) {
    impl_->server->stop();
    impl_->thread.join();
  }
}

bool TlsServer::ready() const { return impl_->server != nullptr; }
const std::string& TlsServer::problem() const { return impl_->problem; }
const std::string& TlsServer::caFile() const { return impl_->caFile; }
int TlsServer::port() const { return impl_->port; }
std::string TlsServer::host() const { return "127.0.0.1"; }

Tinyproxy::Tinyproxy(const TempDir& dir) : logFile_(dir.file("tinyproxy.log")), port_(FreePort()) {
  const std::string config = dir.file("tinyproxy.conf");
  WriteFile(config, "Port " + std::to_string(port_) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                        "LogFile \"" +
                        logFile_ + "\"\nLogLevel Info\n");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "tinyproxy", foreground = "-d", configFlag = "-c";
  char* argv[] = {program.data(), foreground.data(), configFlag.data(),
                  const_cast<char*>(config.c_str()), nullptr};
  // A local pid_t receives the spawn result, which pid_ then holds as a long.
  pid_t pid = -1;
  if (posix_spawnp(&pid, "tinyproxy", &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  pid_ = pid;
  if (pid <= 0) return;
  for (auto start = Clock::now(); Clock::now() - start < kStartLimit;) {
    if (Accepts(port_)) {
      ready_ = true;
      break;
    }
    // The child exited before listening; clearing pid_ keeps the destructor from signalling a
    // process already reaped.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Sends SIGTERM, then polls every 10 ms for up to two seconds, then sends SIGKILL and does a
// blocking wait, so no zombie stays.
Tinyproxy::~Tinyproxy() {
  if (pid_ <= 0) return;
  const pid_t pid = static_cast<pid_t>(pid_);
  kill(pid, SIGTERM);
  for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(2);) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Reads the whole log; a missing file gives an empty string.
std::string Tinyproxy::log() const {
  std::ostringstream text;
  text << std::ifstream(logFile_).rdbuf();
  return text.str();
}

// This build never runs under Wine.
bool RunsUnderWine() { return false; }

}  // namespace velmora::test_support
