// The listing walk end to end, on one sample listing server on 127.0.0.1:
//   floor    the curl command-line tool fetching the same N + 1 addresses in one
//            process over one kept-alive connection, bodies thrown away;
//   headless CollectProxies on a worker thread into a table in memory, its
//            transfers run by the fetch's own loop (RunTransfer), and again
//            with them run by curl_easy_perform;
//   fetch    the same N + 1 addresses fetched alone (FetchPage, nothing else)
//            on a worker thread, by the loop and by curl_easy_perform;
//   window   CollectProxies on a worker thread into the real MainWindow
//            (offscreen platform).
// In both, this thread serves its event loop meanwhile, with a 10 ms timer that
// records how late it fires.
// They run in turn, interleaved over several rounds; the medians per page,
// their ratios, the process CPU time of each, the rows kept, the connections the
// server saw and a breakdown of one headless page are printed. Then a table of
// --fill rows is written through the window's operations, once from a worker
// and once from the window's thread, with the time, the bytes a row and the
// paint of its last rows. --busy keeps one core busy with a spinning child
// process for the whole run; the load average is printed beside the figures.
//
//   walk [--pages=300] [--rows=100] [--rounds=15] [--fill=1000000] [--busy]
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/main_window.h"
#include "collect/collector.h"
#include "collect/listing.h"
#include "fetch/fetch_page.h"
#include "fetch/fetch_settings.h"
#include "fetch/transcode.h"
#include "regex/regex_object.h"
#include "tests/support/memory_window.h"
#include "text/charset.h"
#include "text/text.h"
#include "tools/listing/listing_server.h"

extern char** environ;

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using qt::MainWindow;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// User plus system CPU time of this process (RUSAGE_SELF) or of its waited-for
// children (RUSAGE_CHILDREN), in seconds.
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A child process that spins on one core until it is killed: another program
// keeping the machine busy.
class BusyCore {
 public:
  BusyCore() {
    pid_ = fork();
    if (pid_ == 0) {
      volatile unsigned long n = 0;
      while (true) n = n + 1;
    }
  }
  ~BusyCore() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BusyCore(const BusyCore&) = delete;
  BusyCore& operator=(const BusyCore&) = delete;
  bool ok() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Settings {
  int pages = 300;
  int rows = 100;
  int rounds = 15;
  int fill = 1000000;
  bool busy = false;
};

Settings ParseArguments(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--busy") {
      s.busy = true;
      continue;
    }
    auto value = [&a](const char* name, int& into) {
      const std::string prefix = std::string("--") + name + "=";
      if (a.rfind(prefix, 0) != 0) return false;
      into = std::atoi(a.c_str() + prefix.size());
      return true;
    };
    if (!value("pages", s.pages) && !value("rows", s.rows) && !value("rounds", s.rounds) &&
        !value("fill", s.fill)) {
      std::fprintf(stderr, "walk: unknown argument %s\n", a.c_str());
      std::exit(2);
    }
  }
  return s;
}

// The N + 1 addresses a walk fetches, in its order.
std::vector<std::string> WalkUrls(const std::string& base, int pages) {
  std::vector<std::string> urls{base};
  for (int i = 1; i <= pages; ++i) urls.push_back(base + std::to_string(i));
  return urls;
}

// curl fetching every address in one process, one after another; the wall time
// of the whole process, or a negative value when curl failed.
double CurlFloor(const std::vector<std::string>& urls, const std::string& configPath) {
  {
    std::ofstream config(configPath, std::ios::trunc);
    for (const std::string& url : urls)
      config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> args = {"curl",   "--silent", "--show-error",
                                   "--fail", "--config", configPath};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = Seconds(Clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

// True when the window's table holds exactly `rows`, cell for cell.
bool WindowHolds(MainWindow& window, const std::vector<std::array<Text, 8>>& rows) {
  if (window.RowCount() != static_cast<int>(rows.size())) return false;
  for (int r = 0; r < window.RowCount(); ++r) {
    for (int c = 0; c < 8; ++c) {
      if (window.GetCellText(r, c) !=
          rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) {
        return false;
      }
    }
  }
  return true;
}

struct Lateness {
  double worstMs = 0;
  int lateTicks = 0;  // more than 16 ms late
  int ticks = 0;
};

// A 10 ms timer on this thread that records how late it fires while its event
// loop runs.
class LatenessProbe {
 public:
  LatenessProbe() {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(10);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) {
        const double late = (now - last_) / 1e6 - 10.0;
        seen_.worstMs = std::max(seen_.worstMs, late);
        if (late > 16) ++seen_.lateTicks;
      }
      last_ = now;
      ++seen_.ticks;
    });
    clock_.start();
    tick_.start();
  }
  const Lateness& seen() const { return seen_; }

 private:
  Lateness seen_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  QTimer tick_;
};

// The same probe over an event loop that has nothing else to do for `seconds`:
// what the machine itself does to a waiting thread.
Lateness IdleLateness(double seconds) {
  LatenessProbe probe;
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  return probe.seen();
}

struct WindowRun {
  double seconds = 0;
  double cpuSeconds = 0;
  double workerCpuSeconds = 0;  // the worker thread's own (FetchAlone only)
  Lateness lateness;
  int batches = 0;  // row announcements the view received
  int paints = 0;   // paints of the table's row area
};

// Counts the paint events of one widget.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// The walk on a worker thread into `target` while this thread serves its events
// (and the window's, when `table` is the window's table), as the program runs it.
WindowRun WalkOnWorker(CollectorWindow& target, const std::string& base, QTableView* table) {
  WindowRun run;
  PaintCounter counter;
  QMetaObject::Connection batches;
  if (table) {
    table->viewport()->installEventFilter(&counter);
    batches = QObject::connect(table->model(), &QAbstractItemModel::rowsInserted,
                               [&run] { ++run.batches; });
  }
  QEventLoop loop;
  auto probe = std::make_unique<LatenessProbe>();
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  std::thread worker([&] {
    CollectProxies(target, Text(base));
    run.seconds = Seconds(Clock::now() - start);
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  run.cpuSeconds = CpuSeconds() - cpu0;
  run.lateness = probe->seen();
  probe.reset();
  QObject::disconnect(batches);
  run.paints = counter.paints;
  return run;
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
      return std::atol(line.c_str() + n + 1);
    }
  }
  return -1;
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

// Bytes in use on the main thread's heap, large blocks given by mmap included.
std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Lets the window lay out and paint what it holds.
void Settle(QWidget& window) {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  (void)window.grab();
  QApplication::processEvents();
}

// What writing a large table through the window's operations costs.
struct FillRun {
  double workerSeconds = 0;  // from a worker, until the view has been told of every row
  double workerCpuSeconds = 0;
  double windowSeconds = 0;  // from the window's thread, likewise
  double bytesPerRow = 0;    // heap above the empty window, the window's thread's table
  double scrollPaintMs = 0;  // scrolling to the last row and painting it
  double paintMs = 0;        // one more paint of the rows shown, median of 21
  bool exact = true;         // every table holds what was written, cell for cell
};

// `rows` rows of the listing's kept rows, serial first, written the way the
// worker writes them.
void WriteRows(CollectorWindow& window, const std::vector<std::array<Text, 7>>& cells, int rows) {
  window.DeleteAllRows();
  for (int i = 0; i < rows; ++i) {
    const int r = window.InsertRow();
    window.SetCellText(r, 0, IntToText(window.RowCount()));
    const auto& row = cells[static_cast<std::size_t>(i) % cells.size()];
    for (int c = 1; c < 8; ++c) window.SetCellText(r, c, row[static_cast<std::size_t>(c - 1)]);
  }
}

bool HoldsRows(MainWindow& window, const std::vector<std::array<Text, 7>>& cells, int rows) {
  if (window.RowCount() != rows) return false;
  for (int i = 0; i < rows; i += 997) {  // a sample spread over the whole table
    const auto& row = cells[static_cast<std::size_t>(i) % cells.size()];
    if (window.GetCellText(i, 0) != IntToText(i + 1)) return false;
    for (int c = 1; c < 8; ++c) {
      if (window.GetCellText(i, c) != row[static_cast<std::size_t>(c - 1)]) return false;
    }
  }
  return true;
}

// Serves events until the window's table view has been told of `rows` rows.
void ServeUntilShown(QTableView& table, int rows) {
  while (table.model()->rowCount() != rows) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
}

FillRun Fill(const sample::SampleListing& listing, int rows) {
  std::vector<std::array<Text, 7>> cells;
  for (const auto& k : listing.KeptRows()) {
    cells.push_back({Utf8ToGbk(k.ip), Utf8ToGbk(k.port), Utf8ToGbk(k.location), Utf8ToGbk(k.type),
                     Utf8ToGbk(k.speed), Utf8ToGbk(k.connectTime), Utf8ToGbk(k.verified)});
  }
  FillRun run;
  {
    MainWindow window{Text("http://127.0.0.1:1/nn/")};
    auto* table = window.findChild<QTableView*>(QStringLiteral("超级列表框1"));
    window.show();
    Settle(window);
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    std::atomic<bool> done = false;
    std::thread worker([&] {
      WriteRows(window, cells, rows);
      done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    worker.join();
    ServeUntilShown(*table, rows);
    run.workerSeconds = Seconds(Clock::now() - start);
    run.workerCpuSeconds = CpuSeconds() - cpu0;
    run.exact = HoldsRows(window, cells, rows);
  }
  MainWindow window{Text("http://127.0.0.1:1/nn/")};
  auto* table = window.findChild<QTableView*>(QStringLiteral("超级列表框1"));
  window.show();
  Settle(window);
  malloc_trim(0);
  const std::size_t before = HeapInUse();
  const auto start = Clock::now();
  WriteRows(window, cells, rows);
  ServeUntilShown(*table, rows);
  run.windowSeconds = Seconds(Clock::now() - start);
  Settle(window);
  run.bytesPerRow = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / rows;
  run.exact = run.exact && HoldsRows(window, cells, rows);
  const auto scroll = Clock::now();
  table->scrollToBottom();
  table->viewport()->repaint();
  run.scrollPaintMs = Seconds(Clock::now() - scroll) * 1e3;
  std::vector<double> paints;
  for (int i = 0; i < 21; ++i) {
    const auto paint = Clock::now();
    table->viewport()->repaint();
    paints.push_back(Seconds(Clock::now() - paint) * 1e3);
  }
  run.paintMs = Median(paints);
  return run;
}

// Runs `work` with the fetch's transfers run by curl_easy_perform (`perform`) or
// by its own loop.
template <typename Work>
auto WithTransfers(bool perform, Work&& work) {
  fetch_internal::Settings().curlPerform = perform;
  struct Restore {
    ~Restore() { fetch_internal::Settings().curlPerform = false; }
  } restore;
  return work();
}

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The walk's addresses fetched one after another on a worker thread, nothing
// done with the pages: the wall time, the process CPU time and the worker's.
WindowRun FetchAlone(const std::vector<std::string>& urls) {
  WindowRun run;
  const double cpu0 = CpuSeconds();
  const auto start = Clock::now();
  std::thread worker([&] {
    const double own0 = ThreadCpuSeconds();
    for (const std::string& url : urls) {
      if (FetchPage(Text(url)).empty()) std::fprintf(stderr, "walk: %s came empty\n", url.c_str());
    }
    run.workerCpuSeconds = ThreadCpuSeconds() - own0;
  });
  worker.join();
  run.seconds = Seconds(Clock::now() - start);
  run.cpuSeconds = CpuSeconds() - cpu0;
  return run;
}

// One headless page at a time, split into its steps, medians over every page.
void Breakdown(const sample::SampleListing& listing, const std::string& base) {
  std::vector<double> fetch, convert, match, write;
  RegexObject regex;
  MemoryWindow table;
  for (int i = 1; i <= listing.pages(); ++i) {
    auto t0 = Clock::now();
    Text page = FetchPage(Text(base + std::to_string(i)));
    auto t1 = Clock::now();
    Bytes converted = TranscodeBytes(Bytes(std::string_view(listing.Page(i))));
    auto t2 = Clock::now();
    // Matching and extraction of every group the worker reads, kept aside so
    // that the table writes can be timed on their own.
    regex.Create(RowPattern(), page);
    std::vector<std::array<Text, 8>> kept;
    const int matches = regex.MatchCount();
    for (int j = 1; j <= matches; ++j) {
      if (!(ToNumber(regex.SubmatchText(j, 7)) - kSpeedLimit < -kCompareTolerance)) continue;
      if (!(ToNumber(regex.SubmatchText(j, 8)) - kConnectTimeLimit < -kCompareTolerance)) continue;
      Text location = regex.SubmatchText(j, 4);
      kept.push_back({Text(), regex.SubmatchText(j, 1), regex.SubmatchText(j, 2),
                      location.empty() ? regex.SubmatchText(j, 5) : location,
                      regex.SubmatchText(j, 6), regex.SubmatchText(j, 7), regex.SubmatchText(j, 8),
                      regex.SubmatchText(j, 9)});
    }
    auto t3 = Clock::now();
    for (const auto& row : kept) {
      const int r = table.InsertRow();
      table.SetCellText(r, 0, IntToText(table.RowCount()));
      for (int c = 1; c < 8; ++c) table.SetCellText(r, c, row[static_cast<std::size_t>(c)]);
    }
    auto t4 = Clock::now();
    if (converted.size() == 0) std::fprintf(stderr, "walk: page %d did not convert\n", i);
    fetch.push_back(Seconds(t1 - t0));
    convert.push_back(Seconds(t2 - t1));
    match.push_back(Seconds(t3 - t2));
    write.push_back(Seconds(t4 - t3));
  }
  std::printf("one headless page (median over %d pages):\n", listing.pages());
  std::printf("  fetch, whole           %8.1f us\n", Median(fetch) * 1e6);
  std::printf("    of it UTF-8 to GBK   %8.1f us\n", Median(convert) * 1e6);
  std::printf("  matching, extraction   %8.1f us\n", Median(match) * 1e6);
  std::printf("  table writes           %8.1f us\n", Median(write) * 1e6);
}

int Run(int argc, char** argv) {
  const Settings s = ParseArguments(argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  InitializeFetch();
  QApplication app(argc, argv);

  std::unique_ptr<BusyCore> busy;
  if (s.busy) {
    busy = std::make_unique<BusyCore>();
    if (!busy->ok()) {
      std::fprintf(stderr, "walk: no busy process could be started\n");
      return 1;
    }
  }
  const std::string loadBefore = LoadAverage();
  sample::SampleListing listing({.pages = s.pages, .rowsPerPage = s.rows});
  sample::ListingServer server(listing);
  if (!server.ok()) {
    std::fprintf(stderr, "walk: the listing server did not start\n");
    return 1;
  }
  const std::string base = server.BaseUrl();
  const std::vector<std::string> urls = WalkUrls(base, s.pages);
  const double requests = static_cast<double>(urls.size());
  const std::size_t want = listing.KeptRows().size();
  char configPath[] = "/tmp/velmora-walk-XXXXXX";
  const int configFd = mkstemp(configPath);
  if (configFd < 0) return 1;
  close(configFd);

  MainWindow window{Text(base)};
  window.show();
  Settle(window);

  enum { kFloor, kHeadless, kHeadlessPerform, kWindow, kFetch, kFetchPerform, kVariants };
  std::vector<double> perPage[kVariants], cpuPerPage[kVariants];
  double worstLateness = 0, windowSeconds = 0;
  int ticks = 0, lateTicks = 0;
  int batches = 0, paints = 0;
  std::size_t keptHeadless = 0;
  std::vector<std::array<Text, 8>> headlessRows;
  int keptWindow = 0;
  bool rowsAgree = true;
  int connections[kVariants] = {};
  std::vector<double> fetchThreadCpu[2];  // the fetching thread's CPU a page: loop, perform
  std::size_t paths[kVariants] = {};
  for (int round = 0; round < s.rounds; ++round) {
    auto measure = [&](int variant, auto&& walk) {
      const int c0 = server.Connections();
      const std::size_t p0 = server.Paths().size();
      walk();
      connections[variant] += server.Connections() - c0;
      paths[variant] += server.Paths().size() - p0;
    };
    measure(kFloor, [&] {
      const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
      const double t = CurlFloor(urls, configPath);
      if (t < 0) {
        std::fprintf(stderr, "walk: curl failed\n");
        std::exit(1);
      }
      perPage[kFloor].push_back(t / requests);
      cpuPerPage[kFloor].push_back((CpuSeconds(RUSAGE_CHILDREN) - cpu0) / requests);
    });
    // The loop and curl_easy_perform take turns at going first, round by round.
    const bool performFirst = round % 2 == 1;
    for (const bool perform : {performFirst, !performFirst}) {
      const int variant = perform ? kHeadlessPerform : kHeadless;
      measure(variant, [&] {
        MemoryWindow table;
        const WindowRun run =
            WithTransfers(perform, [&] { return WalkOnWorker(table, base, nullptr); });
        perPage[variant].push_back(run.seconds / requests);
        cpuPerPage[variant].push_back(run.cpuSeconds / requests);
        std::vector<std::array<Text, 8>> rows = table.gbkRows();
        if (!headlessRows.empty() && rows != headlessRows) rowsAgree = false;
        headlessRows = std::move(rows);
        keptHeadless = headlessRows.size();
      });
    }
    for (const bool perform : {performFirst, !performFirst}) {
      const int variant = perform ? kFetchPerform : kFetch;
      measure(variant, [&] {
        const WindowRun run = WithTransfers(perform, [&] { return FetchAlone(urls); });
        perPage[variant].push_back(run.seconds / requests);
        cpuPerPage[variant].push_back(run.cpuSeconds / requests);
        fetchThreadCpu[perform ? 1 : 0].push_back(run.workerCpuSeconds / requests);
      });
    }
    measure(kWindow, [&] {
      const WindowRun run =
          WalkOnWorker(window, base, window.findChild<QTableView*>(QStringLiteral("超级列表框1")));
      perPage[kWindow].push_back(run.seconds / requests);
      cpuPerPage[kWindow].push_back(run.cpuSeconds / requests);
      worstLateness = std::max(worstLateness, run.lateness.worstMs);
      ticks += run.lateness.ticks;
      lateTicks += run.lateness.lateTicks;
      windowSeconds += run.seconds;
      batches = run.batches;
      paints = run.paints;
      keptWindow = window.RowCount();
      if (!WindowHolds(window, headlessRows)) rowsAgree = false;
    });
  }
  std::remove(configPath);
  Settle(window);
  const long peakKb = StatusKilobytes("VmHWM");

  const double f = Median(perPage[kFloor]), h = Median(perPage[kHeadless]),
               w = Median(perPage[kWindow]);
  std::printf("walk: %d pages of %d rows, %.0f requests per walk, %d rounds%s\n", s.pages, s.rows,
              requests, s.rounds, s.busy ? ", one core kept busy by a spinning process" : "");
  std::printf("machine: %ld cores, %s; load average %s at the start\n",
              sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(), loadBefore.c_str());
  std::printf("%-18s %12s %12s %12s %12s %12s\n", "variant", "median/page", "min/page", "cpu/page",
              "requests", "connections");
  const char* names[kVariants] = {"floor",  "headless",    "headless, perform",
                                  "window", "fetch alone", "fetch, perform"};
  for (int v = 0; v < kVariants; ++v) {
    std::printf("%-18s %9.1f us %9.1f us %9.1f us %12zu %12d\n", names[v], Median(perPage[v]) * 1e6,
                *std::min_element(perPage[v].begin(), perPage[v].end()) * 1e6,
                Median(cpuPerPage[v]) * 1e6, paths[v], connections[v]);
  }
  std::printf(
      "  (cpu: the whole process, the listing server's threads included; the floor's is "
      "curl's;\n   \"perform\": the transfers run by curl_easy_perform instead of the fetch's "
      "loop)\n");
  const double hp = Median(perPage[kHeadlessPerform]);
  std::printf("headless / floor    %5.2f  (target <= 2); with curl_easy_perform %5.2f\n", h / f,
              hp / f);
  const double loopThread = Median(fetchThreadCpu[0]), performThread = Median(fetchThreadCpu[1]);
  std::printf(
      "the fetch's loop / curl_easy_perform: walk %5.2f (cpu %5.2f), fetch alone %5.2f (cpu "
      "%5.2f; the fetching thread's own %.1f / %.1f us a page = %5.2f)\n",
      h / hp, Median(cpuPerPage[kHeadless]) / Median(cpuPerPage[kHeadlessPerform]),
      Median(perPage[kFetch]) / Median(perPage[kFetchPerform]),
      Median(cpuPerPage[kFetch]) / Median(cpuPerPage[kFetchPerform]), loopThread * 1e6,
      performThread * 1e6, loopThread / performThread);
  std::printf("window / headless   %5.2f  (target <= %.2f)\n", w / h, s.busy ? 1.25 : 1.10);
  std::printf("window / headless, cpu  %5.2f  (target <= 1.2)\n",
              Median(cpuPerPage[kWindow]) / Median(cpuPerPage[kHeadless]));
  std::printf("rows kept: headless %zu, window %d, listing %zu: %s\n", keptHeadless, keptWindow,
              want,  // "equal" also means the window's cells are the headless table's
              rowsAgree && keptHeadless == want && static_cast<std::size_t>(keptWindow) == want
                  ? "equal"
                  : "DIFFERENT");
  std::printf(
      "window walk: worst lateness of a 10 ms timer %.1f ms over %d ticks, %d over 16 ms "
      "(target <= 16)\n",
      worstLateness, ticks, lateTicks);
  const Lateness idle = IdleLateness(windowSeconds);
  std::printf(
      "  the same timer with the event loop idle as long: worst %.1f ms over %d ticks, "
      "%d over 16 ms\n",
      idle.worstMs, idle.ticks, idle.lateTicks);
  std::printf("window walk, last round: %d row batches told to the view, %d paints of the rows\n",
              batches, paints);
  std::printf("peak memory after the window walk, table full: %.1f MB\n", peakKb / 1024.0);
  Breakdown(listing, base);
  bool fillExact = true;
  if (s.fill > 0) {
    const FillRun fill = Fill(listing, s.fill);
    fillExact = fill.exact;
    std::printf("table of %d rows written through the window's operations:\n", s.fill);
    std::printf("  from a worker           %7.2f s, cpu %.2f s (target <= 1.5 s)\n",
                fill.workerSeconds, fill.workerCpuSeconds);
    std::printf("  from the window's thread %6.2f s (target <= 3 s)\n", fill.windowSeconds);
    std::printf("  %.0f bytes per row above the empty window (target <= 200)\n", fill.bytesPerRow);
    std::printf("  scrolling to the last row and painting it: %.1f ms (target <= 50)\n",
                fill.scrollPaintMs);
    std::printf("  a paint of the rows shown: %.2f ms\n", fill.paintMs);
    std::printf("  cells read back: %s\n", fill.exact ? "equal" : "DIFFERENT");
  }
  std::printf("load average %s at the end\n", LoadAverage().c_str());
  const bool ok = rowsAgree && fillExact && keptHeadless == want &&
                  static_cast<std::size_t>(keptWindow) == want;
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return velmora::Run(argc, argv); }
