/*
 * Keeps a side file of fixed-size text slots that tells other stations who holds a record or a
 * file lock. A HolderEntry claims a slot, writes its line and marks it valid with a second lock;
 * holderOf() scans the slots and believes only lines whose valid byte is locked. holderMessage()
 * words the answer. Failure to write or read an entry merely leaves the holder unnamed.
 */
#include "data/holders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "runtime/base/text.h"
#include "runtime/files/filelock.h"

namespace vend {

namespace {

using rt::filelock::Mode;

constexpr long kSlot = 128;
// Where a slot's locks lie: far past any slot, two bytes a slot.
constexpr off_t kLockBase = off_t{1} << 61;
// Slot 3 has its claim byte at kLockBase + 6 and its valid byte at kLockBase + 7.
constexpr off_t claimByte(long slot) { return kLockBase + 2 * static_cast<off_t>(slot); }
constexpr off_t validByte(long slot) { return claimByte(slot) + 1; }

// Slot text: kind (1), blank, record (10), blank, since (5), blank, user (40), blank,
// station (60), blanks to 127, a line end.
constexpr std::size_t kUserAt = 19, kUserLen = 40, kStationAt = 60, kStationLen = 60;

// Control characters become blanks, so a line end in a name cannot break the slot's line; padding
// or cutting keeps the columns fixed for holderOf().
std::string field(std::string s, std::size_t len) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  s.resize(len, ' ');
  return s;
}

std::string now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return buf;
}

}  // namespace

std::string holdersPath(const std::string& dataPath) {
  std::filesystem::path p(dataPath);
  p.replace_extension(".HLD");
  return p.string();
}

std::string stationName() {
  char host[256] = {};
  // The last byte is kept out of the call, so a host name that is cut short is still terminated.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string s = host;
  if (const char* tty = ::ttyname(0)) {
    std::string t = tty;
    if (t.rfind("/dev/", 0) == 0) t.erase(0, 5);
    s += " " + t;
  }
  return s.empty() ? "this station" : s;
}

HolderEntry::HolderEntry(const std::string& dataPath, char kind, std::int32_t record,
                         std::string user) {
  fd_ = ::open(holdersPath(dataPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd_ < 0) return;
  long slot = 0;
  // Takes the first slot nobody has claimed, so slots freed earlier are used again before the file
  // grows.
  while (!rt::filelock::tryLock(fd_, claimByte(slot), Mode::Exclusive)) {
    if (++slot > 100000) return;  // a station past any sane count: the hold goes unnamed
  }
  char rec[16];
  std::snprintf(rec, sizeof rec, "%010d", record);
  std::string line = std::string(1, kind) + " " + rec + " " + now() + " " + field(user, kUserLen) +
                     " " + field(stationName(), kStationLen);
  line.resize(kSlot - 1, ' ');
  line.push_back('\n');
  // The valid lock comes after the write, so a reader never accepts a half-written line. If either
  // step fails the claim is given back and slot_ stays -1.
  if (::pwrite(fd_, line.data(), line.size(), slot * kSlot) != static_cast<ssize_t>(line.size()) ||
      !rt::filelock::tryLock(fd_, validByte(slot), Mode::Exclusive)) {
    rt::filelock::unlock(fd_, claimByte(slot));
    return;
  }
  slot_ = slot;
}

HolderEntry::~HolderEntry() {
  if (fd_ < 0) return;
  if (slot_ >= 0) {
    // The valid lock goes first, so readers stop counting the line. The claim goes last: released
    // before the blanking, it would let another station write a line that is then wiped.
    rt::filelock::unlock(fd_, validByte(slot_));
    const std::string blank(kSlot - 1, ' ');
    (void)::pwrite(fd_, (blank + "\n").data(), kSlot, slot_ * kSlot);
    rt::filelock::unlock(fd_, claimByte(slot_));
  }
  ::close(fd_);
}

std::optional<Holder> holderOf(const std::string& dataPath, char kind, std::int32_t record) {
  const int fd = ::open(holdersPath(dataPath).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Holder> found;
  char buf[kSlot];
  for (long slot = 0; !found; ++slot) {
    // A short read marks the end of the slots. Blanked slots are still full size, so the scan
    // passes over them.
    if (::pread(fd, buf, kSlot, slot * kSlot) != kSlot) break;
    const std::string line(buf, kSlot);
    if (line[0] != kind) continue;
    const std::int32_t rec = static_cast<std::int32_t>(std::strtol(line.c_str() + 2, nullptr, 10));
    // A file lock has no record to compare, so for 'F' the first live entry answers.
    if (kind == 'R' && rec != record) continue;
    // Only while its station holds the slot's valid byte (a dead one holds nothing).
    if (!rt::filelock::lockedElsewhere(fd, validByte(slot), Mode::Exclusive)) continue;
    found = Holder{kind, rec, line.substr(13, 5),
                   std::string(rt::text::trim(line.substr(kUserAt, kUserLen))),
                   std::string(rt::text::trim(line.substr(kStationAt, kStationLen)))};
  }
  ::close(fd);
  return found;
}

bool fileLockedElsewhere(const std::string& dataPath) {
  const int fd = ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened counts as not locked.
  if (fd < 0) return false;
  const bool locked =
      rt::filelock::lockedElsewhere(fd, rt::filelock::kFileLockByte, Mode::Exclusive);
  ::close(fd);
  return locked;
}

std::string holderMessage(const std::optional<Holder>& h, char kind) {
  const std::string what = kind == 'F' ? "Locked" : "Held";
  if (!h) return what + " by another station (who is not known)";
  if (!h->user.empty()) return what + " by " + h->user + " at " + h->station + " since " + h->since;
  return what + " at " + h->station + " since " + h->since;
}

}  // namespace vend
