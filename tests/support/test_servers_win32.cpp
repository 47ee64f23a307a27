// The Windows side: no OpenSSL and no tinyproxy exist for it, so the HTTPS server
// (openssl s_server) and tinyproxy run on the Linux side, started by ctest as the
// fixture `linux_servers` (linux_servers.sh). Its folder, reachable from Wine's
// drive Z:, is named by VELMORA_LINUX_SERVERS and holds the ports, the test CA,
// the proxy's log and the HTTPS server's pages.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_servers.h"

namespace velmora::test_support {

namespace {

std::string ServersDir() {
  const char* dir = std::getenv("VELMORA_LINUX_SERVERS");
  return dir ? dir : "";
}

std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

int ReadPort(const std::string& path) { return std::atoi(ReadFile(path).c_str()); }

const char kNoFixture[] =
    "VELMORA_LINUX_SERVERS names no running fixture: under Wine the HTTPS server and "
    "tinyproxy run on the Linux side (ctest fixture linux_servers)";

}  // namespace

struct TlsServer::Impl {
  std::string caFile;
  std::string problem;
  int port = 0;
};

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    default:
      return "Status";
  }
}

}  // namespace

TlsServer::TlsServer(const std::vector<TlsPage>& pages) : impl_(std::make_unique<Impl>()) {
  const std::string dir = ServersDir();
  const int port = dir.empty() ? 0 : ReadPort(dir + "/tls.port");
  if (port <= 0) {
    impl_->problem = kNoFixture;
    return;
  }
  // s_server -HTTP answers GET /<path> with the file <path> as it stands, head
  // and all. Each page is written aside and renamed into place, so a server
  // reading it for another test never sees half of it.
  for (const TlsPage& page : pages) {
    const std::string file = dir + "/www" + page.path;
    const std::string aside = file + "." + std::to_string(GetCurrentProcessId());
    {
      std::ofstream out(aside, std::ios::binary);
      out << "HTTP/1.1 " << page.status << " " << Reason(page.status) << "\r\n";
      if (!page.location.empty()) out << "Location: " << page.location << "\r\n";
      out << "Content-Type: text/plain\r\nContent-Length: " << page.body.size()
          << "\r\nConnection: close\r\n\r\n"
          << page.body;
    }
    std::error_code error;
    std::filesystem::rename(aside, file, error);
    if (error) {
      impl_->problem = "cannot write the page " + file + ": " + error.message();
      return;
    }
  }
  impl_->caFile = dir + "/ca.pem";
  impl_->port = port;
}

TlsServer::~TlsServer() = default;

bool TlsServer::ready() const { return impl_->port > 0; }
const std::string& TlsServer::problem() const { return impl_->problem; }
const std::string& TlsServer::caFile() const { return impl_->caFile; }
int TlsServer::port() const { return impl_->port; }
std::string TlsServer::host() const { return "localhost"; }

Tinyproxy::Tinyproxy(const TempDir&) {
  const std::string dir = ServersDir();
  if (dir.empty()) return;
  port_ = ReadPort(dir + "/proxy.port");
  logFile_ = dir + "/proxy.log";
  ready_ = port_ > 0;
}

Tinyproxy::~Tinyproxy() = default;

std::string Tinyproxy::log() const { return ReadFile(logFile_); }

bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace velmora::test_support
