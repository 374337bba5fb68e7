#include "internal/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/base/bytes.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"

namespace rt {
namespace {

constexpr char kMagic[8] = {'Q', 'D', 'J', 'R', 'N', 'L', '0', '1'};
constexpr std::size_t kHead = 16;
constexpr std::size_t kEntryHead = 16;
constexpr std::size_t kDataHeader = 85;
constexpr std::size_t kMostBytes = std::size_t{1} << 30;
// The "before" word of a log of adds, and its mark of an add under way.
constexpr std::uint16_t kLog = 0x8000;
constexpr std::uint16_t kBusy = 0x4000;
// How long a log of adds grows before the data file is synced and it starts again.
constexpr std::size_t kLogBytes = 256 * 1024;

std::uint32_t fnv(const std::uint8_t* p, std::size_t n, std::uint32_t h = 2166136261u) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Each entry's sum starts from the one before it, so entries left behind by a longer journal
// of an earlier change never pass as part of this one.
constexpr std::uint32_t kFirstSeed = 2166136261u;
std::uint32_t entrySum(const std::uint8_t* head, const std::uint8_t* bytes, std::size_t n,
                       std::uint32_t seed) {
  return fnv(bytes, n, fnv(head, 12, seed));
}

void put64(std::uint8_t* p, std::uint64_t v) {
  bytes::put32(p, static_cast<std::uint32_t>(v));
  bytes::put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t get64(const std::uint8_t* p) {
  return bytes::get32(p) | static_cast<std::uint64_t>(bytes::get32(p + 4)) << 32;
}

}  // namespace

Journal::~Journal() { detach(); }

void Journal::attach(const std::string& dataPath) {
  detach();
  path_ = withExtension(dataPath, "JNL");
}

void Journal::detach() {
  if (fd_ >= 0) io::current().close(fd_);
  fd_ = -1;
  bytes_.clear();
  regions_.clear();
  keys_ = pendingKeys_ = 0;
  active_ = onDisk_ = logOpen_ = false;
}

int Journal::ensureOpen(bool create) {
  if (fd_ >= 0) return 0;
  if (path_.empty()) return err::FileNotOpen;
  io::Io& fs = io::current();
  int fd = fs.open(path_, O_RDWR, 0);
  if (fd == -ENOENT && create) {
    fd = fs.open(path_, O_RDWR | O_CREAT, 0666);
    // A new name reaches the disk with its directory, before anything relies on it.
    if (fd >= 0 && io::durable()) {
      const int rc = fs.syncDirectory(path_);
      if (rc < 0) {
        fs.close(fd);
        return io::writeError(-rc);
      }
    }
  }
  if (fd < 0) return fd == -ENOENT ? err::FileNotFound : io::openError(-fd);
  fd_ = fd;
  return 0;
}

bool Journal::nonEmpty() {
  if (onDisk_) return true;
  if (ensureOpen(false) != 0) return false;
  std::uint8_t head[sizeof kMagic];
  return io::readAt(fd_, head, sizeof head, 0) == static_cast<long>(sizeof head) &&
         std::memcmp(head, kMagic, sizeof kMagic) == 0;
}

int Journal::writeAll(bool sync) {
  if (int rc = io::writeAt(fd_, bytes_.data(), bytes_.size(), 0)) return rc;
  onDisk_ = true;
  return sync ? io::syncIfDurable(fd_) : 0;
}

int Journal::begin(int dataFd, std::uint32_t keys) {
  if (int rc = ensureOpen(true)) return rc;
  // Keys an earlier change left unsynced (this station's or another's) stay named.
  std::uint8_t head[kHead];
  std::uint32_t carried = pendingKeys_;
  if (io::readAt(fd_, head, kHead, 0) == static_cast<long>(kHead) &&
      std::memcmp(head, kMagic, sizeof kMagic) == 0)
    carried |= bytes::get32(head + 8);
  carried_ = carried;
  keys_ = keys | carried;
  bytes_.assign(kHead, 0);
  std::memcpy(bytes_.data(), kMagic, sizeof kMagic);
  bytes::put32(bytes_.data() + 8, keys_);
  regions_.clear();
  active_ = true;
  single_ = false;
  logOpen_ = false;
  return add(dataFd, 0, kDataHeader);
}

void Journal::append(off_t at, std::span<const std::uint8_t> bytes) {
  std::uint8_t head[kEntryHead];
  put64(head, static_cast<std::uint64_t>(at));
  bytes::put32(head + 8, static_cast<std::uint32_t>(bytes.size()));
  const std::uint32_t sum =
      entrySum(head, bytes.data(), bytes.size(), regions_.empty() ? kFirstSeed : lastSum_);
  bytes::put32(head + 12, sum);
  lastSum_ = sum;
  bytes_.insert(bytes_.end(), head, head + kEntryHead);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  regions_.emplace_back(at, bytes.size());
}

int Journal::write(std::uint32_t keys, std::span<const std::uint8_t> headerBefore,
                   std::span<const std::uint8_t> headerAfter, std::span<const Region> regions,
                   std::uint32_t carried, bool sync) {
  if (int rc = ensureOpen(true)) return rc;
  // Keys an earlier change left unsynced (this station's or another's) stay named.
  carried_ = carried;
  keys_ = keys | pendingKeys_ | carried;
  std::uint16_t before = 1;
  for (const Region& r : regions)
    if (!r.before.empty()) ++before;
  const auto after = static_cast<std::uint16_t>(1 + regions.size());
  bytes_.assign(kHead, 0);
  std::memcpy(bytes_.data(), kMagic, sizeof kMagic);
  bytes::put32(bytes_.data() + 8, keys_);
  bytes::put16(bytes_.data() + 12, before);
  bytes::put16(bytes_.data() + 14, after);
  regions_.clear();
  append(0, headerBefore);
  for (const Region& r : regions)
    if (!r.before.empty()) append(r.at, r.before);
  append(0, headerAfter);
  for (const Region& r : regions) append(r.at, r.after);
  active_ = true;
  single_ = true;
  logOpen_ = false;
  return writeAll(sync);
}

int Journal::appendAdd(std::span<const std::uint8_t> headerBefore,
                       std::span<const std::uint8_t> headerAfter, off_t at,
                       std::span<const std::uint8_t> slotBefore,
                       std::span<const std::uint8_t> slotAfter, std::uint32_t keys,
                       std::uint32_t carried) {
  if (int rc = ensureOpen(true)) return rc;
  const bool first = !logOpen_;
  if (first) {
    carried_ = carried;
    keys_ = keys | pendingKeys_ | carried;
    bytes_.assign(kHead, 0);
    std::memcpy(bytes_.data(), kMagic, sizeof kMagic);
    bytes::put32(bytes_.data() + 8, keys_);
    regions_.clear();
    append(0, headerBefore);
  }
  lastAddAt_ = bytes_.size();
  append(at, slotBefore);
  append(at, slotAfter);
  append(0, headerAfter);
  bytes::put16(bytes_.data() + 12, kLog | kBusy | 1);
  bytes::put16(bytes_.data() + 14, static_cast<std::uint16_t>(regions_.size() - 1));
  active_ = true;
  single_ = true;
  logOpen_ = true;
  onDisk_ = true;
  // The head (marked busy, counting this add) and the new entries, synced together: once
  // the sync returns the add is durable. Cut before, the head counts no more entries than
  // passed their sums, and an add whose entries did not reach the disk never began in place.
  if (first) {
    // The file is given the log's full size at its start, in zeros, so that a sync of the
    // log that follows writes bytes only and never the file's new length.
    if (const long size = io::current().size(fd_);
        size >= 0 && static_cast<std::size_t>(size) < kLogBytes) {
      const std::vector<std::uint8_t> zeros(kLogBytes - static_cast<std::size_t>(size), 0);
      if (int rc = io::writeAt(fd_, zeros.data(), zeros.size(), size)) return rc;
    }
    if (int rc = io::writeAt(fd_, bytes_.data(), bytes_.size(), 0)) return rc;
  } else {
    if (int rc = io::writeAt(fd_, bytes_.data(), kHead, 0)) return rc;
    if (int rc = io::writeAt(fd_, bytes_.data() + lastAddAt_, bytes_.size() - lastAddAt_,
                             static_cast<off_t>(lastAddAt_)))
      return rc;
  }
  return io::syncIfDurable(fd_);
}

bool Journal::logTakes(std::span<const std::uint8_t> header, std::size_t slotBytes) const {
  if (!logOpen_ || header.size() != kDataHeader) return false;
  if (bytes_.size() + 3 * kEntryHead + 2 * slotBytes + kDataHeader > kLogBytes) return false;
  return std::memcmp(bytes_.data() + bytes_.size() - kDataHeader, header.data(), kDataHeader) == 0;
}

std::span<const std::uint8_t> Journal::headerBeforeLast() const {
  return std::span(bytes_.data() + lastAddAt_ - kDataHeader, kDataHeader);
}

int Journal::checkpoint(int dataFd) {
  if (!logOpen_) return 0;
  if (int rc = io::sync(dataFd)) return rc;
  logOpen_ = false;
  // Unsynced: the journal written next replaces it, and a log found again after a cut is
  // written again over what is already there.
  (void)nameOnly(keys_, false);
  return 0;
}

int Journal::nameKeys(std::uint32_t keys) {
  if (int rc = ensureOpen(false)) return rc;
  active_ = logOpen_ = false;
  return nameOnly(keys, true);
}

Journal::Head Journal::peek(std::span<const std::uint8_t> header) {
  Head h;
  if (ensureOpen(false) != 0) return h;
  std::uint8_t b[kHead + kEntryHead + kDataHeader];
  const long got = io::readAt(fd_, b, sizeof b, 0);
  if (got < static_cast<long>(kHead) || std::memcmp(b, kMagic, sizeof kMagic) != 0) return h;
  h.keys = bytes::get32(b + 8);
  if (const std::uint16_t before = bytes::get16(b + 12); before & kLog) {
    // A log of adds: one whose last add is under way belongs to a station that died in it.
    h.log = true;
    h.open = (before & kBusy) != 0;
    h.mine = logOpen_ && got == static_cast<long>(sizeof b) && bytes_.size() >= sizeof b &&
             std::memcmp(b, bytes_.data(), sizeof b) == 0;
    return h;
  }
  // A single change's journal keeps its after-images until its station marks it done.
  if (bytes::get16(b + 12) != 0 && bytes::get16(b + 14) != 0) return h.open = true, h;
  const std::uint8_t* entry = b + kHead;
  h.open =
      got == static_cast<long>(sizeof b) && get64(entry) == 0 &&
      bytes::get32(entry + 8) == kDataHeader &&
      entrySum(entry, entry + kEntryHead, kDataHeader, kFirstSeed) == bytes::get32(entry + 12) &&
      header.size() == kDataHeader &&
      std::memcmp(entry + kEntryHead, header.data(), kDataHeader) == 0;
  return h;
}

bool Journal::holds(off_t at, std::size_t length) const {
  return std::any_of(regions_.begin(), regions_.end(),
                     [&](const auto& r) { return r.first == at && r.second == length; });
}

int Journal::add(int dataFd, off_t at, std::size_t length) {
  if (!active_) return 0;
  if (holds(at, length)) return 0;
  std::vector<std::uint8_t> now(length, 0);
  const long got = io::readAt(dataFd, now.data(), length, at);
  if (got < 0) return err::AccessDenied;
  // Bytes past the end of the file read as zeros; nothing there needs taking back.
  const std::size_t from = bytes_.size();
  append(at, now);
  // The first entry goes out with the head; later ones after what is there.
  if (regions_.size() == 1) return writeAll(true);
  if (int rc =
          io::writeAt(fd_, bytes_.data() + from, bytes_.size() - from, static_cast<off_t>(from)))
    return rc;
  return io::syncIfDurable(fd_);
}

void Journal::end(bool keysSynced) {
  if (!active_) return;
  active_ = false;
  pendingKeys_ = keysSynced ? 0 : keys_;
  if (logOpen_) {
    // The add is complete: the mark goes (unsynced; a cut that loses it has the keys
    // repaired, which a cut needs anyway).
    bytes::put16(bytes_.data() + 12, kLog | 1);
    (void)io::writeAt(fd_, bytes_.data() + 12, 2, 12);
    return;
  }
  // With keys still unsynced the journal stays as it is: its header entry no longer matches
  // the header, so it only names those keys. Else its head is blanked; the file keeps its
  // size, so syncing the next change's journal costs no change of the file's length.
  // A single change's journal that stays loses its after-images (a count of 0): the next
  // open then takes it for what it is, a completed change naming keys, and does not write
  // the change again and rebuild its keys.
  if (fd_ < 0) return;
  // Keys another station's durable change left unsynced stay named, also after a change
  // made without durability.
  const std::uint32_t named = keysSynced ? carried_ : keys_;
  if (named != 0 && single_) {
    std::uint8_t head[8];
    bytes::put32(head, named);
    bytes::put16(head + 4, bytes::get16(bytes_.data() + 12));
    bytes::put16(head + 6, 0);
    (void)io::writeAt(fd_, head, sizeof head, 8);
    return;
  }
  // A batch's journal may still have the header on disk as its first entry (a batch that
  // changed nothing): it keeps only the keys it names.
  (void)nameOnly(named, false);
}

int Journal::nameOnly(std::uint32_t keys, bool sync) {
  if (keys == 0) {
    const std::uint8_t blank[sizeof kMagic] = {};
    if (int rc = io::writeAt(fd_, blank, sizeof blank, 0)) return rc;
    onDisk_ = false;
  } else {
    // The head and a first entry that is none (length 0).
    std::uint8_t head[kHead + kEntryHead] = {};
    std::memcpy(head, kMagic, sizeof kMagic);
    bytes::put32(head + 8, keys);
    if (int rc = io::writeAt(fd_, head, sizeof head, 0)) return rc;
  }
  return sync ? io::syncIfDurable(fd_) : 0;
}

void Journal::retract() {
  if (!active_) return;
  active_ = false;
  if (fd_ < 0) return;
  (void)nameOnly(carried_ | pendingKeys_, true);
}

Journal::Found Journal::read(int dataFd) {
  Found f;
  if (ensureOpen(false) != 0) return f;
  const long size = io::current().size(fd_);
  if (size < static_cast<long>(kHead)) return f;
  std::vector<std::uint8_t> all(static_cast<std::size_t>(std::min<long>(size, kMostBytes)));
  if (io::readAt(fd_, all.data(), all.size(), 0) != static_cast<long>(all.size())) return f;
  if (std::memcmp(all.data(), kMagic, sizeof kMagic) != 0) return f;
  f.keys = bytes::get32(all.data() + 8);
  const std::uint16_t word = bytes::get16(all.data() + 12);
  f.log = (word & kLog) != 0;
  f.busy = f.log && (word & kBusy) != 0;
  const std::size_t before = f.log ? 1 : word, after = bytes::get16(all.data() + 14);
  const std::size_t most = before == 0 ? all.size() : before + after;
  std::uint32_t seed = kFirstSeed;
  for (std::size_t at = kHead; at + kEntryHead <= all.size() && f.entries.size() < most;) {
    const std::uint8_t* head = all.data() + at;
    const std::uint64_t offset = get64(head);
    const std::size_t length = bytes::get32(head + 8);
    if (length > all.size() - at - kEntryHead || offset > (std::uint64_t{1} << 40)) break;
    const std::uint8_t* body = head + kEntryHead;
    if (entrySum(head, body, length, seed) != bytes::get32(head + 12)) break;
    seed = bytes::get32(head + 12);
    if (f.entries.empty() && (offset != 0 || length != kDataHeader)) break;
    f.entries.emplace_back(static_cast<off_t>(offset),
                           std::vector<std::uint8_t>(body, body + length));
    at += kEntryHead + length;
  }
  if (f.entries.empty()) return f;
  f.any = true;
  if (f.log) {
    // Whole adds only, as far as the head counts them and their sums pass: each the slot's
    // bytes as they were and as they went in, at one place, then a header.
    std::size_t whole = 1;
    while (whole + 3 <= f.entries.size()) {
      const auto& was = f.entries[whole];
      const auto& now = f.entries[whole + 1];
      const auto& header = f.entries[whole + 2];
      if (was.first != now.first || was.second.size() != now.second.size() ||
          now.first < static_cast<off_t>(kDataHeader) || header.first != 0 ||
          header.second.size() != kDataHeader)
        break;
      whole += 3;
    }
    f.entries.resize(whole);
    f.before = 1;
    return f;
  }
  f.before = before == 0 ? f.entries.size() : std::min(before, f.entries.size());
  // After-images count only when all are there, the header first.
  const bool complete = after != 0 && f.entries.size() == before + after &&
                        f.entries[before].first == 0 &&
                        f.entries[before].second.size() == kDataHeader;
  std::uint8_t header[kDataHeader];
  if (io::readAt(dataFd, header, kDataHeader, 0) == static_cast<long>(kDataHeader)) {
    f.unfinished = std::memcmp(header, f.entries.front().second.data(), kDataHeader) == 0;
    f.finished = complete && !f.unfinished &&
                 std::memcmp(header, f.entries[before].second.data(), kDataHeader) == 0;
  }
  return f;
}

int Journal::rollBack(int dataFd, const Found& found) {
  for (std::size_t i = found.before; i-- > 0;) {
    const auto& [at, bytes] = found.entries[i];
    if (int rc = io::writeAt(dataFd, bytes.data(), bytes.size(), at)) return rc;
  }
  return io::syncIfDurable(dataFd);
}

int Journal::rollForward(int dataFd, const Found& found) {
  if (!found.finished) return 0;
  for (std::size_t i = found.entries.size(); i-- > found.before;) {
    const auto& [at, bytes] = found.entries[i];
    if (int rc = io::writeAt(dataFd, bytes.data(), bytes.size(), at)) return rc;
  }
  return io::syncIfDurable(dataFd);
}

int Journal::clear() {
  if (ensureOpen(false) != 0) return 0;
  const int rc = io::current().ftruncate(fd_, 0);
  if (rc < 0) return io::writeError(-rc);
  onDisk_ = false;
  pendingKeys_ = 0;
  active_ = false;
  return io::syncIfDurable(fd_);
}

}  // namespace rt
