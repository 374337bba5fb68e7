// Byte-range locks between stations, on bytes far past any data of the file (a lock on a
// network share would otherwise block reads and writes of the bytes it covers):
//
//   base + 0        open: shared by every station that has the file open shared, exclusive
//                   for a station that has it alone
//   base + 1        the file lock (LOCK): exclusive while a station has the file locked
//   base + 2        changes: exclusive while a station changes the file (or streams), shared
//                   while one reads, so that nobody reads half a change
//   base + 3        repair: exclusive while a station puts right what another left unsound
//                   (the others wait for the change lock as long as it is held)
//   base + 16 + n   record n held (HOLD): exclusive while a station holds it
//
// Open-file-description locks: each open of the file is a station of its own, closing one
// descriptor drops nothing else, and a process that dies drops all of its locks. Every try
// is non-blocking; waiting is a timed retry by the caller (the kernel does not detect
// deadlocks between such locks).
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace rt::filelock {

inline constexpr off_t kBase = off_t{1} << 62;
inline constexpr off_t kOpenByte = kBase;
inline constexpr off_t kFileLockByte = kBase + 1;
inline constexpr off_t kChangeByte = kBase + 2;
inline constexpr off_t kRepairByte = kBase + 3;
inline constexpr off_t holdByte(std::uint32_t record) {
  return kBase + 16 + static_cast<off_t>(record);
}

enum class Mode { Shared, Exclusive };

// Takes (or converts) the lock on one byte; false when another station's lock is in the way.
bool tryLock(int fd, off_t at, Mode mode);
// The same, telling a lock in the way (or a request the share failed, which a caller waits
// out like one) from a share that keeps no byte-range locks at all (an NFS mount without
// its lock manager says ENOLCK), where no wait can help.
enum class Took { Yes, InTheWay, NoLocks };
Took take(int fd, off_t at, Mode mode);
void unlock(int fd, off_t at);
// True when another station has a lock on the byte that conflicts with `mode`.
bool lockedElsewhere(int fd, off_t at, Mode mode);

}  // namespace rt::filelock
