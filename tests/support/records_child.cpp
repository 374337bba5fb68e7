/*
 * Forks a process that runs a given function and trades newline-ended lines with it over two
 * pipes. Parent and child each hold a Child with the same fields, used in opposite directions: the
 * parent writes toChild_ and reads fromChild_, the child the reverse. The exit status is collected
 * once and kept, so wait and kill can be repeated.
 */
#include "support/records_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace recordstest {

Child::Child(std::function<int(Child&)> body) {
  int down[2], up[2];
  if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Keep the pipes as 3 and 4 and nothing else of the parent's.
    int in = ::dup(down[0]), out = ::dup(up[1]);
    ::dup2(in, 3);
    ::dup2(out, 4);
    // This also drops the copies of the parent's pipe ends: if the child kept a write end of its
    // own input, hear would never see end of file.
    for (int fd = 5; fd < 4096; ++fd) ::close(fd);
    toChild_ = 3;
    fromChild_ = 4;
    // 98 marks an exception from body. Leaving by _exit skips the exit handlers and unflushed
    // stdio buffers copied from the parent.
    int rc = 99;
    try {
      rc = body(*this);
    } catch (...) {
      rc = 98;
    }
    ::_exit(rc);
  }
  ::close(down[0]);
  ::close(up[1]);
  toChild_ = down[1];
  fromChild_ = up[0];
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) kill();
  if (toChild_ >= 0) ::close(toChild_);
  if (fromChild_ >= 0) ::close(fromChild_);
}

void Child::send(const std::string& line) {
  std::string l = line + "\n";
  (void)!::write(toChild_, l.data(), l.size());
}

std::optional<std::string> Child::receive(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fromChild_, POLLIN, 0};
    // With the time up this still polls with 0, so receive(0) takes a line already in the pipe. An
    // interrupted poll goes round again with the time left.
    if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
      if (left.count() <= 0) return std::nullopt;  // what was there has been read
      continue;
    }
    char buf[4096];
    ssize_t n = ::read(fromChild_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

int Child::wait() {
  if (!reaped_) {
    while (::waitpid(pid_, &status_, 0) < 0) {}
    reaped_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void Child::kill() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  wait();
}

void Child::tell(const std::string& line) {
  std::string l = line + "\n";
  (void)!::write(fromChild_, l.data(), l.size());
}

std::string Child::hearNow() {
  pollfd p{toChild_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return {};
  return hear();
}

std::string Child::hear() {
  std::string line;
  char c;
  // Byte by byte, so that nothing after the newline leaves the pipe: hearNow polls the descriptor
  // and would miss text held in a buffer.
  while (::read(toChild_, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

}  // namespace recordstest
