#include "tests/support/test_servers.h"

#include <random>
#include <stdexcept>

namespace velmora::test_support {

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::filesystem::path candidate = base / ("velmora-fetch-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TlsServer::url(const std::string& scheme, const std::string& path) const {
  return scheme + "://" + host() + ":" + std::to_string(port()) + path;
}

}  // namespace velmora::test_support
