// A child process for tests with several stations: it runs a function and talks with the
// parent a line at a time through two pipes. The child keeps no descriptor of the parent's
// but the pipes, so the parent's open files (and their locks) are the parent's alone.
#pragma once
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace recordstest {

class Child {
 public:
  // Forks; the child runs body and ends with its result as exit status.
  explicit Child(std::function<int(Child&)> body);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Parent side.
  void send(const std::string& line);
  // The next line from the child; nothing when it ended or said nothing within `seconds`.
  std::optional<std::string> receive(double seconds = 60);
  int wait();   // its exit status (-1 when it was killed)
  void kill();  // SIGKILL, and reaped
  pid_t pid() const { return pid_; }

  // Child side.
  void tell(const std::string& line);
  std::string hear();     // empty when the parent is gone
  std::string hearNow();  // the next line when one is waiting, else empty at once

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;  // the ends this side uses
  std::string pending_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace recordstest
