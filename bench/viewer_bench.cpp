// The report viewer's file routines on a large report: a vendor list of MB megabytes
// (default 1024) written as the report output writes it (LF CR line ends, page headers with
// placeholders), read from the page cache. Each measurement runs in a process of its own:
//   first screen    open and read the 23 lines of the first screen
//   bottom          read line 2,000,000,000 (Ctrl-PgDn: every line indexed)
//   search          search from line 2 for a text that is not there (to the end)
//   indexed lines   100,000 lines already indexed, at random places
// side by side with `wc -l` (one pass over the bytes) and `less -N +G` (line numbers on,
// to the last page, in a pseudo-terminal), with the ratios and the peak resident size of
// the viewer's process.
//
// Usage: viewer_bench [MB]    (exit code 1 when a target is missed)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "runtime/files/errors.h"
#include "viewer/textfile.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The report: pages of 60 lines, each with a header carrying two placeholders.
long long writeReport(const std::string& path, long long bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::string page;
  long long written = 0, lines = 0, vendor = 0;
  const std::string bold = std::string(1, '\x06') + std::string(29, '\xFF');
  const std::string plain = std::string(1, '\x07') + std::string(29, '\xFF');
  char buf[256];
  int pageNo = 0;
  while (written < bytes) {
    page.clear();
    std::snprintf(buf, sizeof buf, "%sVENDOR LIST%s%60s%5d\n\r\n\r", bold.c_str(), plain.c_str(),
                  "Page", ++pageNo);
    page += buf;
    page += "Code     Company Name                    City             St Phone          Terms\n\r";
    lines += 3;
    for (int i = 0; i < 56; ++i, ++lines) {
      ++vendor;
      std::snprintf(
          buf, sizeof buf,
          "V%07lld  Supplier number %-14lld  Springfield      IL (217) 555-%04lld  NET30\n\r",
          vendor, vendor, vendor % 10000);
      page += buf;
    }
    page += "\r\n\r";
    ++lines;
    std::fwrite(page.data(), 1, page.size(), f);
    written += static_cast<long long>(page.size());
  }
  std::fclose(f);
  return lines;
}

struct Run {
  double seconds = 0;
  long maxRssKb = 0;
  long long value = 0;
  bool ok = false;
};

// Runs `work` in a child process: its time (measured inside), result and peak resident size.
Run inChild(const std::function<long long()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const auto t = Clock::now();
    const long long v = work();
    const double s = secondsSince(t);
    char out[64];
    const int n = std::snprintf(out, sizeof out, "%.6f %lld\n", s, v);
    [[maybe_unused]] ssize_t w = ::write(fds[1], out, static_cast<std::size_t>(n));
    std::_Exit(0);
  }
  ::close(fds[1]);
  char in[64] = {};
  [[maybe_unused]] ssize_t r = ::read(fds[0], in, sizeof in - 1);
  ::close(fds[0]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run run;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(in, "%lf %lld", &run.seconds, &run.value) == 2;
  run.maxRssKb = ru.ru_maxrss;
  return run;
}

// A program's wall time, output to /dev/null.
double timeCommand(const char* const argv[]) {
  const auto t = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return secondsSince(t);
}

// less with line numbers, straight to the last page, in a pseudo-terminal of 80 x 25: the
// time until the last line's number shows, then it is told to quit.
double timeLess(const std::string& path, long long lastLine) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const auto t = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    ::setenv("LESSHISTFILE", "-", 1);
    ::unsetenv("LESS");
    ::unsetenv("LESSOPEN");
    ::execlp("less", "less", "-N", "+G", path.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  if (pid < 0) return -1;
  // A last line of a single CR after the last line feed is a line of its own to less.
  const std::string want = std::to_string(lastLine) + " ";
  const std::string orNext = std::to_string(lastLine + 1) + " ";
  std::string seen;
  double at = -1;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) break;
    char buf[65536];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.size() > 1 << 20) seen.erase(0, seen.size() - 4096);
    if (seen.find(want) != std::string::npos || seen.find(orNext) != std::string::npos) {
      at = secondsSince(t);
      break;
    }
  }
  [[maybe_unused]] ssize_t w = ::write(master, "q", 1);
  ::usleep(100000);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return at;
}

}  // namespace

int main(int argc, char** argv) {
  const long long mb = argc > 1 ? std::atoll(argv[1]) : 1024;
  const std::string dir =
      std::filesystem::temp_directory_path() / ("viewer_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  const std::string report = dir + "/REPORT.TXT";
  std::printf("writing a vendor list of %lld MB ...\n", mb);
  const long long lines = writeReport(report, mb << 20);
  std::printf("%lld lines, %lld bytes\n", lines,
              static_cast<long long>(std::filesystem::file_size(report)));
  // Into the page cache, and once more for every program alike.
  const char* const warm[] = {"cat", report.c_str(), nullptr};
  timeCommand(warm);

  auto open = [&] {
    vend::VIEWOPEN__(report);
    if (rt::errorCode() != 0) std::_Exit(2);
  };
  std::int32_t n = 0;
  std::int16_t end = 0;
  std::string buffer(81, ' ');

  const Run first = inChild([&] {
    open();
    for (int i = 1; i <= 23; ++i) vend::VIEWREAD__(i, buffer, 1, 80, n, end);
    return static_cast<long long>(n);
  });
  const Run bottom = inChild([&] {
    open();
    vend::VIEWREAD__(2000000000, buffer, 1, 80, n, end);
    vend::VIEWCLOSE__();
    return static_cast<long long>(n);
  });
  const Run search = inChild([&] {
    open();
    if (vend::VIEWSEARCH__("NOT IN THE REPORT", 2, n, end) != 0) std::_Exit(3);
    return static_cast<long long>(n);
  });
  const Run random = inChild([&] {
    open();
    vend::VIEWREAD__(2000000000, buffer, 1, 80, n, end);
    std::mt19937 rng(7);
    const auto t = Clock::now();
    for (int i = 0; i < 100000; ++i)
      vend::VIEWREAD__(static_cast<std::int32_t>(rng() % static_cast<unsigned>(n)) + 1, buffer, 1,
                       80, n, end);
    const double s = secondsSince(t);
    vend::VIEWCLOSE__();
    return static_cast<long long>(s * 1e9 / 100000);  // ns per line
  });
  const char* const wc[] = {"wc", "-l", report.c_str(), nullptr};
  const double wcTime = timeCommand(wc);
  const double lessTime = timeLess(report, lines);

  std::printf("\n%-34s %10s %12s\n", "", "seconds", "peak RSS");
  std::printf("%-34s %10.4f %9ld KB\n", "first screen (23 lines)", first.seconds, first.maxRssKb);
  std::printf("%-34s %10.4f %9ld KB   (%lld lines)\n", "bottom: every line indexed", bottom.seconds,
              bottom.maxRssKb, bottom.value);
  std::printf("%-34s %10.4f %9ld KB\n", "search to the end (indexing too)", search.seconds,
              search.maxRssKb);
  std::printf("%-34s %10.2f us  %6ld KB\n", "an indexed line at random", random.value / 1000.0,
              random.maxRssKb);
  std::printf("%-34s %10.4f\n", "wc -l", wcTime);
  if (lessTime > 0) std::printf("%-34s %10.4f\n", "less -N +G (to the last page)", lessTime);
  else std::printf("%-34s %10s\n", "less -N +G (to the last page)", "(no less)");
  std::printf("\nbottom / wc -l      %6.2fx   (target: at most 5x)\n", bottom.seconds / wcTime);
  if (lessTime > 0)
    std::printf("bottom / less -N +G %6.2fx   (target: below 1x)\n", bottom.seconds / lessTime);
  std::printf("search / bottom     %6.2fx\n", search.seconds / bottom.seconds);

  bool ok = first.ok && bottom.ok && search.ok && random.ok && bottom.value == lines;
  ok = ok && bottom.seconds <= 5 * wcTime && (lessTime <= 0 || bottom.seconds < lessTime);
  ok = ok && first.maxRssKb < 16 * 1024 && bottom.maxRssKb < 16 * 1024 &&
       search.maxRssKb < 16 * 1024;
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  std::printf("%s\n", ok ? "all targets met" : "A TARGET WAS MISSED");
  return ok ? 0 : 1;
}
