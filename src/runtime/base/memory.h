// The run-time's memory figure. The program works within the 640 KiB a station of the
// office always had for it; the run-time counts what its working structures hold (saved
// screens under open windows, record buffers, page lists and key caches) against that
// budget, and the free figure is the budget less what is held. It is a real count of the
// program's own working memory, and it always fits the three digits of the status line.
#pragma once
#include <cstdint>

namespace rt::memory {

inline constexpr std::int64_t kBudget = 640 * 1024;

void hold(std::int64_t bytes);     // a structure took this much
void release(std::int64_t bytes);  // and gave it back
std::int64_t held();
std::int64_t freeBytes();  // the budget less what is held, never below 0

// Counts a structure's bytes for as long as it lives.
class Hold {
 public:
  explicit Hold(std::int64_t bytes = 0) : bytes_(bytes) { hold(bytes_); }
  ~Hold() { release(bytes_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  void resize(std::int64_t bytes) {
    release(bytes_);
    bytes_ = bytes;
    hold(bytes_);
  }

 private:
  std::int64_t bytes_;
};

}  // namespace rt::memory
