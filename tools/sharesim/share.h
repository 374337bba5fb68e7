// A share of the share simulator (tools/sharesim) for a test or a benchmark: a fresh backing
// folder served under a fresh mount point, its requests counted, slowed, failed or stalled
// at will, and unmounted when the object goes (also when the program under it failed).
#pragma once
#include <sys/types.h>

#include <array>
#include <string>

#include "sharesim_kinds.h"

namespace sharesim {

// The requests a share served, by kind.
struct Counts {
  std::array<long long, kKindCount> n{};
  long long operator[](Kind k) const { return n[static_cast<std::size_t>(k)]; }
  long long total() const;
  // "12 (3 read, 4 lock, 5 getattr)": the total and the kinds that had any.
  std::string text() const;
  Counts operator-(const Counts& o) const;
};

class Share {
 public:
  Share() = default;
  ~Share();
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  // Mounts a share of a fresh folder that answers each request after delayMs. False, with
  // the reason in *why, when FUSE cannot mount here (no /dev/fuse, no simulator built ...).
  bool mount(double delayMs, std::string* why);
  // Unmounts (fusermount3 -u, else a lazy umount) and ends the simulator; safe to repeat.
  void unmount();
  bool mounted() const { return pid_ > 0; }

  const std::string& path() const { return mountPoint_; }  // the share as stations see it
  const std::string& backing() const { return backing_; }  // the server's own folder
  std::string file(const std::string& name) const { return mountPoint_ + "/" + name; }

  Counts counts() const;
  // The file handles open on the share. A close returns before the share has the handle's
  // release (FUSE sends it after), and with it the handle's locks.
  long handles() const;
  // Waits (up to 5 s) until at most n handles are open: true when they are.
  bool settle(long n) const;
  void reset() const;
  void delay(double ms) const;
  // The next n requests (of one kind, or any when kind is null) fail with EIO (or the
  // error named: "ENOLCK", "ENOSPC", "EACCES"), after `skip` of them went through.
  void fail(long n, const char* kind = nullptr, const char* error = nullptr, long skip = 0) const;
  // The next n requests (of one kind, or any) each wait ms more before they are answered.
  void stall(long n, double ms, const char* kind = nullptr) const;
  void down() const;  // every request fails until up()
  void up() const;
  void clear() const;  // no failing or stalling left, the share up
  // Sends one order to the simulator; its reply.
  std::string order(const std::string& line) const;

  // Where the simulator program is; empty when it was not built.
  static std::string program();

 private:
  std::string base_, backing_, mountPoint_, socket_;
  pid_t pid_ = -1;
};

}  // namespace sharesim
