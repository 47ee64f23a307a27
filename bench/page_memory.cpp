// The memory one worker needs for a huge page: a child process walks a listing
// whose pages 1 and 2 are of a given size (page 2 a little larger, as when the
// next page outgrows what the last one left), and reports its peak resident
// size (VmHWM) beside what it held before the walk. The listing is served by
// this process, so its pages are not counted. Sizes: 50 MiB and 63 MiB (just
// under the 64 MiB body cap); the load average is printed beside the figures.
//
//   page_memory [--mib=50,63]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "collect/collector.h"
#include "tests/support/memory_window.h"
#include "tools/listing/listing_server.h"
#include "tools/listing/sample_listing.h"

extern char** environ;

namespace velmora {
namespace {

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// The child: one walk of `url`, then "<rss before KiB> <peak KiB> <rows> <seconds>".
int Walk(const char* url) {
  const long before = StatusKib("VmRSS");
  MemoryWindow window;
  auto start = std::chrono::steady_clock::now();
  CollectProxies(window, Text(url));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld %ld %zu %.2f\n", before, StatusKib("VmHWM"), window.rows().size(), seconds);
  return 0;
}

// A listing page of about `bytes` bytes: the sample's rows, as many as it takes.
std::string PageOf(std::size_t bytes) {
  const sample::SampleListing probe({.pages = 1, .rowsPerPage = 1000});
  const std::size_t perRow = probe.Page(1).size() / 1000 + 1;
  const sample::SampleListing big({.pages = 1, .rowsPerPage = static_cast<int>(bytes / perRow)});
  return big.Page(1);
}

struct Figures {
  long beforeKib = 0, peakKib = 0;
  std::size_t rows = 0;
  double seconds = 0;
};

std::optional<Figures> RunChild(const std::string& url) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe", arg = "--walk=" + url;
  char* argv[] = {self.data(), arg.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Figures f;
  std::istringstream in(text);
  if (!(in >> f.beforeKib >> f.peakKib >> f.rows >> f.seconds)) return std::nullopt;
  return f;
}

int Measure(const std::vector<int>& sizes) {
  std::printf("page_memory: %ld cores, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              LoadAverage().c_str());
  std::printf("%8s %10s %12s %12s %12s %10s %8s %8s\n", "page MiB", "page MB", "before MB",
              "peak MB", "peak-before", "x page", "rows", "seconds");
  const sample::SampleListing firstPage({.pages = 12, .rowsPerPage = 1});
  for (int mib : sizes) {
    const std::string page1 = PageOf(static_cast<std::size_t>(mib) << 20);
    // Page 2 a little larger: the growth that used to keep two buffers at once.
    const std::string page2 = PageOf((static_cast<std::size_t>(mib) << 20) + (256 << 10));
    sample::ListingServer server(firstPage, 0, [&](const std::string& path) {
      std::optional<std::pair<int, std::string>> reply;
      if (path == "/nn/1")
        reply = {{200, page1}};
      else if (path == "/nn/2")
        reply = {{200, page2}};
      else if (path != "/nn/")
        reply = {{404, ""}};
      return reply;
    });
    std::optional<Figures> f = RunChild(server.BaseUrl());
    if (!f) {
      std::printf("%8d: the walk failed\n", mib);
      return 1;
    }
    const double pageMb = static_cast<double>(page2.size()) / 1e6;
    const double before = f->beforeKib * 1024 / 1e6, peak = f->peakKib * 1024 / 1e6;
    std::printf("%8d %10.1f %12.1f %12.1f %12.1f %10.2f %8zu %8.2f\n", mib, pageMb, before, peak,
                peak - before, (peak - before) / pageMb, f->rows, f->seconds);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  std::vector<int> sizes = {50, 63};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--walk=", 0) == 0) return velmora::Walk(argv[i] + 7);
    if (arg.rfind("--mib=", 0) == 0) {
      sizes.clear();
      std::istringstream list(arg.substr(6));
      for (std::string item; std::getline(list, item, ',');)
        sizes.push_back(std::atoi(item.c_str()));
    }
  }
  return velmora::Measure(sizes);
}
