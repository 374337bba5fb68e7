// Counts the allocations a test program makes through operator new, for the tests that show
// a path allocates nothing once warm. It replaces the program's operator new and delete:
// include it in one source file of a test program, and in no other.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

namespace countingnew {
inline std::atomic<long> allocations{0};
}  // namespace countingnew

void* operator new(std::size_t size) {
  countingnew::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The compiler sees the pair free() a block that a new-expression allocated; here that is
// the point (the new above takes it from malloc).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
