/*
 * Keeps one process-wide count of held bytes, which hold and release must change by matching
 * amounts for freeBytes to stay true.
 */
#include "runtime/base/memory.h"

#include <algorithm>

namespace rt::memory {
namespace {
std::int64_t inUse = 0;
}

void hold(std::int64_t bytes) { inUse += bytes; }
void release(std::int64_t bytes) { inUse -= bytes; }
std::int64_t held() { return inUse; }
std::int64_t freeBytes() { return std::max<std::int64_t>(0, kBudget - inUse); }

}  // namespace rt::memory
