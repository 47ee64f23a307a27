/*
 * Runs loopback fixtures on POSIX: a temporary folder removed with its contents, test certificates
 * made by the openssl command, a cpp-httplib server on its own thread, and a tinyproxy child
 * process. RunningServer binds before its thread starts, so its port is known at once, and it
 * waits for the listen loop so that the destructor's stop() can end it. Tinyproxy writes a config
 * with a free port and its log file, spawns the proxy in the foreground, and polls the port until
 * it answers, the child exits, or five seconds pass.
 */
#include "tests/support/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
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

extern char** environ;

namespace velmora::test_support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kStartLimit{5};

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TempDir::TempDir() {
  // mkdtemp replaces XXXXXX in place and creates the folder; on failure path_ stays empty and
  // nothing is removed later.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fetch-XXXXXX").string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Returns an empty TestCertificates when any openssl step fails; the && chain stops at the first
// failure.
TestCertificates MakeTestCertificates(const TempDir& dir) {
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  WriteFile(dir.file("server.ext"),
            "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
            "extendedKeyUsage=serverAuth\n");
  // dir.file("") ends in a slash; the quotes keep a path with spaces whole, and cd makes the
  // relative file names land in dir.
  const std::string commands =
      "(cd '" + dir.file("") + "' && " + "openssl req -x509 " + key +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA'" +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
      " && openssl req " + key + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" +
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
      " -out server.pem -days 2 -extfile server.ext) >/dev/null 2>&1";
  if (std::system(commands.c_str()) != 0) return {};
  return {dir.file("ca.pem"), dir.file("server.pem"), dir.file("server.key")};
}

RunningServer::RunningServer(httplib::Server& server)
    : server_(server), port_(server.bind_to_any_port("127.0.0.1")) {
  // One request per connection, so stopping never waits out a kept-alive one.
  server_.set_keep_alive_max_count(1);
  // The thread uses server_ by reference, so the server passed in must outlive this object.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only reaches a server whose loop has started.
  // The loop has no signal for its start, so this thread polls, asleep between looks.
  for (auto start = Clock::now(); !server_.is_running() && Clock::now() - start < kStartLimit;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

RunningServer::~RunningServer() {
  server_.stop();
  thread_.join();
}

std::string RunningServer::url(const std::string& scheme, const std::string& path) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

Tinyproxy::Tinyproxy(const TempDir& dir) : logFile_(dir.file("tinyproxy.log")), port_(FreePort()) {
  const std::string config = dir.file("tinyproxy.conf");
  WriteFile(config, "Port " + std::to_string(port_) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                        "LogFile \"" +
                        logFile_ + "\"\nLogLevel Info\n");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null, so its output stays out of the test's.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "tinyproxy", foreground = "-d", configFlag = "-c";
  char* argv[] = {program.data(), foreground.data(), configFlag.data(),
                  const_cast<char*>(config.c_str()), nullptr};
  if (posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ <= 0) return;
  for (auto start = Clock::now(); Clock::now() - start < kStartLimit;) {
    if (Accepts(port_)) {
      ready_ = true;
      break;
    }
    // WNOHANG reports the pid only once the child has exited; clearing pid_ then keeps the
    // destructor from signalling a reaped process.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Sends SIGTERM first and polls every 10 ms for two seconds, then sends SIGKILL and does a
// blocking wait, so no zombie is left.
Tinyproxy::~Tinyproxy() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(2);) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string Tinyproxy::log() const {
  std::ostringstream text;
  text << std::ifstream(logFile_).rdbuf();
  return text.str();
}

}  // namespace velmora::test_support
