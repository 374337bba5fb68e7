// The record services on the data file format of datafile.h.
//
// Every change runs the same way: take the change lock, read the header again, wait while
// another station has the file locked, put right what a station that died left (repairKeys,
// below), then write in an order that a process killed, or a machine that loses power, at
// any moment leaves the files openable, with no completed change lost. A single change is
// prepared whole after its checks (the slot, or a deleted slot's status and link, and the
// header, as they are and as they will be) and then written by one routine (commit):
//
//   journal (one write: the header and the slot before and after; synced with durable
//   changes; left out without durability when nothing is rewritten in place), open the
//   keys' change, change their entries, slot, header, sync, close the keys' change, journal
//   done
//
//   ADD                a new slot past the header's count, or a reused one keeping its
//                      chain link (except in an enciphered file, where the link is the
//                      record's nonce)
//   PUT                the slot rewritten; only the keys whose value changes
//   DELETE             the status and link; the header's chain, count and live bounds
//
// The header write is the moment a change is complete. A process that dies before it
// leaves a journal that the next station to take the change lock finds (every read and
// change looks at the journal's head first) and takes back, so no record is ever half old
// and half new and no station reads a change that did not complete; one that dies after it
// leaves a complete change, which that station finishes from the journal. Either way the
// keys the change touched are written anew in place, with the deleted chain and the live
// bounds put right from the slots, while the other stations keep the file open and wait.
// With one sync for the slot and the header, a power cut can keep the header and lose or
// tear the slot: the next open finds the header after the change on disk and writes the
// journal's slot again. What a station writes under the change lock outside a change (a
// HOLD, a RELEASE, a LOCK or UNLOCK) is synced before the lock goes, so a change's "before"
// is always what a power cut can leave.
//
// A batch (STREAM .. FLUSH) journals each slot it rewrites in place before the first write
// there, keeps the header in memory, and at FLUSH writes the slots, syncs, writes the
// header and syncs again. Its key files carry their change marks meanwhile; a batch whose
// station dies leaves them marked, and they are repaired as above.
//
// Durable changes (the default; io::setDurable) sync at the points above, so a change that
// was reported complete survives a power cut; a change whose writes in place cannot tear
// (each within one sector) and whose keys the journal already names does not sync its
// journal (journalNeedsSync). Their key files are not synced with every
// change: the journal names them until they are (at close, or when a change finds the last
// sync older than kKeySyncAge), and the first station to open the file after a cut has them
// repaired.
#include "runtime/files/records.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "runtime/files/cipher.h"
#include "runtime/files/datafile.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/filelock.h"
#include "runtime/files/io.h"
#include "runtime/files/journal.h"
#include "runtime/files/runsort.h"
#include "runtime/base/memory.h"

namespace rt {
namespace {

using namespace datafile;
using Clock = std::chrono::steady_clock;
using filelock::Mode;

int gWait = 0;  // seconds; 0: no retry
RepairNotice gRepairNotice = nullptr;
std::uint64_t gRepairs = 0;
std::size_t gSortBytes = std::size_t{16} << 20;
std::size_t gBatchBytes = 0;  // 0: the key files' own batch size

// The change lock is held only for the length of one change, or of a batch: a station
// waits this long for it before it gives up.
constexpr auto kChangeWait = std::chrono::seconds(60);
// How often a station waiting for the change lock looks whether another is repairing the file.
constexpr auto kRepairLook = std::chrono::milliseconds(250);


// The nodes a batch keeps in memory for each key file: one that inserts each entry at once
// (a unique key, which must find the entry's leaf to refuse a repeat), and one that holds its
// entries back and takes them in key order, which needs only the path it is at.
constexpr std::size_t kBatchNodes = std::size_t{1} << 18;
constexpr std::size_t kHeldBatchNodes = 8192;

// How many bytes of added slots a batch gathers before it writes them.
constexpr std::size_t kPendingBytes = 64 * 1024;

// With durable changes, how long key files may go unsynced while changes go on.
constexpr auto kKeySyncAge = std::chrono::seconds(2);

// Read-ahead of NEXT and PREVIOUS (State::Window). Records read ahead are served from memory
// for this long after the file was last seen unchanged; past it a read looks at the header
// again. A tight loop uses up a window well within it and never pays that look; a station
// that pauses longer (a screen waiting for a key, a printer) sees the file as it is now.
constexpr auto kWindowAge = std::chrono::milliseconds(2);
Clock::duration gWindowAge = kWindowAge;
// The bytes of slots the first window of a sequence reads, and the most one reads: a
// window used up doubles the next, so a loop that changes each record it reads (every
// change drops the window) reads little ahead, and a long scan reads in large runs.
constexpr std::size_t kWindowFirst = 4 * 1024;
constexpr std::size_t kWindowMost = 64 * 1024;
// Slots of a window that lie this close together are read in one read, the gap with them.
constexpr std::size_t kWindowGap = 4 * 1024;

Clock::time_point deadlineAfter(double seconds) {
  if (!(seconds > 0)) return Clock::now();
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::min(seconds, 1e6)));
}

void pause(int& round) {
  // 0.1 ms growing to 20 ms between tries.
  const int us = std::min(100 << std::min(round, 8), 20000);
  ++round;
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// The count read; 0 when the read fails.
std::size_t readAt(int fd, void* buf, std::size_t size, off_t at) {
  const long got = io::readAt(fd, buf, size, at);
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}
using io::openError;
using io::writeAt;

}  // namespace

void setWait(int seconds) { gWait = seconds < 0 ? 0 : seconds; }
void setRepairNotice(RepairNotice notice) { gRepairNotice = notice; }
std::uint64_t repairsMade() { return gRepairs; }
void setSortBudget(std::size_t bytes) { gSortBytes = bytes; }

void setBatchBudget(std::size_t bytes) { gBatchBytes = bytes; }

void setKeyCacheBudget(std::size_t bytes) { setKeyCacheBytes(bytes); }
void setReadAheadAge(double seconds) {
  gWindowAge = seconds < 0 ? Clock::duration(kWindowAge)
                           : std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(std::min(seconds, 1e6)));
}
int waitSeconds() { return gWait; }

// ---------------------------------------------------------------------------------------
// The state of an open file.

struct RecordFile::State {
  enum class Order { None, Records, Key };
  enum class Point { Start, At, After };  // At: the point's entry included; After: a read one

  explicit State(const FileDecl& d) : decl(d), bufferHold(d.recordLength) {
    for (const auto& k : d.keys) layouts.emplace_back(d, k);
    cipher = OwnerCipher("", d.prefix);
  }

  const FileDecl& decl;  // the RecordFile's, which owns this state
  memory::Hold bufferHold;
  std::vector<KeyLayout> layouts;
  OwnerCipher cipher;

  int fd = -1;
  bool shared = false;
  std::string path;
  std::vector<std::string> keyPaths;
  // Where a batch's key entries go in sorted runs when they pass the sort budget; declared
  // before the key files, which use it until they close.
  std::unique_ptr<TempFolder> batchRuns;
  std::vector<std::unique_ptr<KeyFile>> keyFiles;
  std::vector<double> cacheFactor;  // < 0: not cached
  double cacheOf(std::size_t k) const {
    return k < cacheFactor.size() && cacheFactor[k] >= 0 ? cacheFactor[k] : 0.0;
  }

  Header header;
  Stamp known;
  // The header's bytes as they are on disk, while this station knows them (it read or wrote
  // them last, under the change lock or alone).
  std::array<std::uint8_t, kHeaderSize> diskHeader{};
  bool diskHeaderKnown = false;
  // The keys the journal on disk named when the change began (another station's change may
  // have left them unsynced).
  std::uint32_t journalKeys = 0;
  std::uint16_t slotSize = 0;
  std::uint32_t firstSlot = 0;
  bool owner = false;       // header and definitions enciphered
  bool enciphered = false;  // records enciphered

  // Slots a batch has added, written in runs: slots pendFirst to pendFirst + count - 1, all
  // past the count of the header on disk.
  std::vector<std::uint8_t> pending;
  std::uint32_t pendFirst = 0;
  memory::Hold pendingHold;

  int changeDepth = 0;
  bool streaming = false;
  bool streamDirty = false;
  bool locked = false;
  std::uint32_t held = 0;
  bool keysDamaged = false;  // a change of ours failed half-way, or a read found a key unsound
  bool buildFollows = false;  // opened for BUILD, which makes every key anew
  bool needsRepair = false;   // the header read last does not agree with itself
  bool keysMoved = false;     // another station changed the file since the key files were looked at
  Journal journal;
  Clock::time_point keysSynced = Clock::now();
  // Kept between reads, so GET and NEXT allocate nothing once warm.
  std::vector<std::uint8_t> slotBuf, recBuf, keyBuf;
  // A change's slot as it was and as it goes to disk; status bytes read in runs.
  std::vector<std::uint8_t> oldSlot, newSlot, scanBuf;

  // Read-ahead of NEXT and PREVIOUS: the records that follow the point in the sequence and
  // direction being read, read under one change lock (so never half of a change), kept with
  // the count of changes by other stations seen when the file was last looked at. They are
  // served from memory while that look is younger than kWindowAge, or while a fresh look at
  // the header shows no change since; any other service of this station drops them, so it
  // always sees its own changes and a new sequence starts from the file.
  struct Window {
    bool valid = false;
    bool forward = true;
    bool endsAtLast = false;  // the last entry held is the last of the sequence
    std::size_t next = 0;     // the entry the next read serves
    std::uint64_t proof = 0;  // `changes` when the file was last seen
    Clock::time_point provedAt;
    std::size_t budget = kWindowFirst;      // bytes of slots the next fill reads
    std::vector<std::uint32_t> records;     // the entries, in sequence order; live ones once filled
    std::vector<std::uint8_t> keys;         // key order: their key bytes
    std::vector<std::uint8_t> slots;        // their slots, the records in the clear
    std::vector<std::uint8_t> alive;        // while filling: read and not deleted
    std::vector<std::uint32_t> byRecord;    // while filling: entries in slot order
    std::vector<std::uint8_t> run;          // while filling: one read of nearby slots
    std::size_t count() const { return records.size(); }
  } window;
  std::uint64_t changes = 0;  // changes by other stations seen by readHeader
  memory::Hold windowHold;

  // The slot this station read last, and when: while no change is seen since (no change by
  // another station, `changes`, and none of this station's, `known`), its bytes are what the
  // file holds, so a change of the record just read need not read it again.
  struct Memo {
    std::uint32_t record = 0;  // 0: none
    std::uint64_t changes = 0;
    Stamp stamp;
    std::vector<std::uint8_t> slot;
  } memo;
  void forgetSlot() { memo.record = 0; }

  // Drops what was read ahead; `restart` starts the next window small again.
  void dropWindow(bool restart = true) {
    window.valid = false;
    if (restart) window.budget = kWindowFirst;
  }

  Order order = Order::None;
  int seqKey = 0;
  Point point = Point::Start;
  KeyEntry lo, hi;            // key order: the point (lo for NEXT, hi for PREVIOUS)
  KeyEntry walked;            // key order: the entry a SKIP stops at
  std::uint32_t recPoint = 0;  // record order: the point
  std::int32_t current = 0;
  std::uint64_t slotReads = 0;

  bool isOpen() const { return fd >= 0; }
  off_t slotOffset(std::uint32_t n) const {
    return static_cast<off_t>(firstSlot) + static_cast<off_t>(n - 1) * slotSize;
  }

  // --- header -------------------------------------------------------------------------

  // Reads the header again; drops the key caches when another station changed the file.
  int readHeader() {
    // A batch keeps the header in memory until FLUSH; a file open for this station alone
    // changes only through it.
    if (streaming || !shared) return 0;
    return loadHeader(false);
  }

  // The header as on disk; with `anew` the key caches are dropped whatever it says (after
  // the journal rolled a change back or forward underneath them).
  int loadHeader(bool anew) {
    Header h;
    if (readAt(fd, h.bytes.data(), kHeaderSize, 0) < kHeaderSize || !h.signatureOk()) {
      diskHeaderKnown = false;
      return err::InvalidDataFile;
    }
    diskHeader = h.bytes;
    diskHeaderKnown = true;
    if (owner) {
      cipher.apply(OwnerCipher::Region::Header, 0, std::span(h.bytes).subspan(4));
      if (checksum(h) != h.checksum()) return err::InvalidDataFile;
    }
    if (h.slotSize() != slotSize || h.firstSlot() != firstSlot) return err::InvalidDataFile;
    needsRepair = !consistent(h);
    // Every change moves the stamp on; with the counts it proves, in this one read, that
    // nobody changed the file since, so the key files' nodes in memory are still right.
    Stamp stamp{h.time(), h.date()};
    if (anew || !(stamp == known) || h.slots() != header.slots() || h.deleted() != header.deleted() ||
        h.chain() != header.chain()) {
      for (auto& kf : keyFiles)
        if (kf) kf->dropCache();
      keysMoved = true;
      known = stamp;
      ++changes;
    }
    header = h;
    return 0;
  }

  // A read of the file: the shared change lock (none for a file open for this station
  // alone), the header as on disk, `body`, the lock released. 0 or the first error code.
  template <class Body>
  int reading(Body&& body) {
    if (int rc = lockChanges(Mode::Shared)) return rc;
    int rc = readHeader();
    if (rc == 0) rc = soundForReading();
    if (rc == 0) rc = body();
    if (rc == err::RebuildKeys && changeDepth == 1 && !streaming) {
      // A key file found unsound on the way (links that lead back or run in a circle): the
      // file is repaired and the read made once more, never ended early.
      keysDamaged = true;
      rc = soundForReading();
      if (rc == 0) rc = body();
    }
    unlockChanges();
    return rc;
  }

  // A read never returns bytes of a change that is not complete: with the shared change lock
  // taken, no living station is in the middle of one, so a journal still open belongs to a
  // station that died in it. Then, and for a header that does not agree with itself, the
  // lock is taken exclusively and the file put right (as a change would) before the read.
  int soundForReading() {
    if (streaming || changeDepth != 1) return 0;
    if (!shared) return needsRepair || keysDamaged ? repairKeys(allKeys()) : 0;
    if (!needsRepair && !keysDamaged) {
      const std::uint8_t* now = headerOnDisk();
      if (now == nullptr) return err::InvalidDataFile;
      if (!journal.peek(std::span(now, kHeaderSize)).open) return 0;
    }
    unlockChanges();
    if (int rc = beginChange()) return rc;
    endChange();
    if (int rc = lockChanges(Mode::Shared)) return rc;
    return readHeader();
  }

  // Whether the counts the header gives agree with each other, as far as the header alone
  // tells: the live bounds within the slots and room between them for every live record,
  // none outside them for more slots than are deleted, and a deleted chain exactly when
  // slots are deleted. A header that fails is not trusted for a read in record order or a
  // change: the file is repaired first (repairKeys), never read as a shorter file.
  static bool consistent(const Header& h) {
    const std::uint32_t n = h.slots();
    if (h.deleted() > n || h.highest() > n || h.lowest() > n || h.chain() > n) return false;
    if ((h.chain() == 0) != (h.deleted() == 0)) return false;
    const std::uint32_t live = n - h.deleted();
    if (live == 0) return h.highest() == 0 && h.lowest() == 0;
    if (h.lowest() == 0 || h.highest() < h.lowest()) return false;
    return h.highest() - h.lowest() + 1 >= live;
  }

  // Writes the header; with `change` the stamp moves on. While streaming only the copy in
  // memory changes, and FLUSH writes it.
  int writeHeader(bool change) {
    dropWindow();
    if (streaming && change) {
      header.setFlags(lockFlag(header.flags()));
      streamDirty = true;
      return 0;
    }
    Header next = header;
    const Header out = diskImage(next, change);
    return putHeader(next, out);
  }

  // The same, on disk before the change lock is let go. Whatever a station writes under the
  // change lock reaches the disk before another station can read it, so the header and the
  // slots that a change journals as they are ("before") are what a power cut can leave on
  // the disk: a HOLD's status byte and header, say, are never lost under a change that took
  // them for its starting point.
  int writeHeaderDurably(bool change) {
    if (int rc = writeHeader(change)) return rc;
    return streaming ? 0 : io::syncIfDurable(fd);
  }

  std::uint16_t lockFlag(std::uint16_t flags) const {
    return static_cast<std::uint16_t>(locked ? (flags | flag::Locked) : (flags & ~flag::Locked));
  }

  // Makes `h` the header as it goes to disk next (the lock flag as this station holds it;
  // with `change` a new stamp) and returns its bytes on disk (enciphered in an owner's file).
  Header diskImage(Header& h, bool change) const {
    h.setFlags(lockFlag(h.flags()));
    if (change) {
      const Stamp next = nextStamp(Stamp{h.time(), h.date()}, stampNow());
      h.setStamp(next.time, next.date);
    }
    Header out = h;
    if (owner) {
      out.setChecksum(checksum(out));
      h.setChecksum(out.checksum());
      cipher.apply(OwnerCipher::Region::Header, 0, std::span(out.bytes).subspan(4));
    }
    return out;
  }

  // Writes `out`, the disk bytes of header `h`, which becomes the header in memory.
  int putHeader(const Header& h, const Header& out) {
    dropWindow();
    if (int rc = writeAt(fd, out.bytes.data(), kHeaderSize, 0)) {
      diskHeaderKnown = false;
      return rc;
    }
    known = Stamp{h.time(), h.date()};
    header = h;
    diskHeader = out.bytes;
    diskHeaderKnown = true;
    return 0;
  }

  // The header's bytes as they are on disk; nullptr when they cannot be read.
  const std::uint8_t* headerOnDisk() {
    if (!diskHeaderKnown) {
      if (readAt(fd, diskHeader.data(), kHeaderSize, 0) < kHeaderSize) return nullptr;
      diskHeaderKnown = true;
    }
    return diskHeader.data();
  }

  // --- slots --------------------------------------------------------------------------

  std::uint32_t pendCount() const { return static_cast<std::uint32_t>(pending.size() / slotSize); }
  std::uint8_t* pendingSlot(std::uint32_t n) {
    if (pending.empty() || n < pendFirst || n - pendFirst >= pendCount()) return nullptr;
    return pending.data() + static_cast<std::size_t>(n - pendFirst) * slotSize;
  }
  int flushPending() {
    if (pending.empty()) return 0;
    int rc = writeAt(fd, pending.data(), pending.size(), slotOffset(pendFirst));
    pending.clear();
    pendingHold.resize(0);
    return rc;
  }

  // `again`: the record is read again for a change of it, and the memo may serve.
  int readSlot(std::uint32_t n, std::uint8_t& status, std::uint32_t& link,
               std::span<std::uint8_t> record, bool again = false) {
    if (n == 0 || n > header.slots()) return err::RecordNotFound;
    std::vector<std::uint8_t>& slot = slotBuf;
    slot.resize(slotSize);
    if (const std::uint8_t* p = pendingSlot(n)) {
      std::copy(p, p + slotSize, slot.begin());
    } else if (again && memo.record == n && memo.changes == changes && memo.stamp == known &&
               !streaming) {
      std::copy(memo.slot.begin(), memo.slot.end(), slot.begin());
    } else {
      ++slotReads;
      if (readAt(fd, slot.data(), slotSize, slotOffset(n)) < slotSize) return err::RecordNotFound;
      memo.record = streaming ? 0 : n;
      memo.changes = changes;
      memo.stamp = known;
      memo.slot.assign(slot.begin(), slot.end());
    }
    status = slot[0];
    link = get32(&slot[1]);
    std::copy(slot.begin() + kSlotPrefix, slot.end(), record.begin());
    if (enciphered) cipher.applyRecord(n, link, record);
    return 0;
  }

  int readStatus(std::uint32_t n, std::uint8_t& status, std::uint32_t& link) {
    if (n == 0 || n > header.slots()) return err::RecordNotFound;
    std::uint8_t b[kSlotPrefix];
    if (const std::uint8_t* p = pendingSlot(n)) {
      std::copy(p, p + kSlotPrefix, b);
    } else {
      ++slotReads;
      if (readAt(fd, b, kSlotPrefix, slotOffset(n)) < kSlotPrefix) return err::RecordNotFound;
    }
    status = b[0];
    link = get32(&b[1]);
    return 0;
  }

  // Slot n's bytes as they are (the slot whole, a batch's pending one included).
  int readRawSlot(std::uint32_t n, std::vector<std::uint8_t>& slot) {
    if (n == 0 || n > header.slots()) return err::RecordNotFound;
    slot.resize(slotSize);
    if (const std::uint8_t* p = pendingSlot(n)) {
      std::copy(p, p + slotSize, slot.begin());
      return 0;
    }
    ++slotReads;
    return readAt(fd, slot.data(), slotSize, slotOffset(n)) < slotSize ? err::RecordNotFound : 0;
  }

  // Slot n's bytes as they go to disk, in `slot`. In an enciphered file the link given is not
  // kept: the link carries the record's nonce, new with every write (cipher.h).
  void makeSlot(std::uint32_t n, std::uint8_t status, std::uint32_t link,
                std::span<const std::uint8_t> record, std::vector<std::uint8_t>& slot) const {
    slot.assign(slotSize, 0);
    slot[0] = status;
    if (enciphered) link = OwnerCipher::recordNonce();
    put32(&slot[1], link);
    std::copy(record.begin(), record.end(), slot.begin() + kSlotPrefix);
    if (enciphered) cipher.applyRecord(n, link, std::span(slot).subspan(kSlotPrefix));
  }

  // Writes bytes at the start of slot n: the slot whole, or its status and link.
  int putSlot(std::uint32_t n, std::span<const std::uint8_t> bytes) {
    forgetSlot();
    if (std::uint8_t* p = pendingSlot(n)) {
      std::copy(bytes.begin(), bytes.end(), p);
      return 0;
    }
    // A batch gathers the slots it adds at the end and writes them many at a time.
    if (streaming && bytes.size() == slotSize && n == header.slots() + 1 &&
        (pending.empty() || n == pendFirst + pendCount())) {
      if (pending.empty()) pendFirst = n;
      pending.insert(pending.end(), bytes.begin(), bytes.end());
      pendingHold.resize(static_cast<std::int64_t>(pending.size()));
      return pending.size() >= kPendingBytes ? flushPending() : 0;
    }
    return writeAt(fd, bytes.data(), bytes.size(), slotOffset(n));
  }

  int writeStatus(std::uint32_t n, std::uint8_t status, std::uint32_t link) {
    std::uint8_t b[kSlotPrefix];
    b[0] = status;
    put32(&b[1], link);
    return putSlot(n, b);
  }

  int writeStatusByte(std::uint32_t n, std::uint8_t status) {
    forgetSlot();
    if (std::uint8_t* p = pendingSlot(n)) {
      *p = status;
      return 0;
    }
    return writeAt(fd, &status, 1, slotOffset(n));
  }

  // --- journal and durability ---------------------------------------------------------

  std::uint32_t allKeys() const {
    return layouts.size() >= 32 ? ~0u : (1u << layouts.size()) - 1u;
  }
  static std::uint32_t keyBit(std::size_t k) { return k < 32 ? 1u << k : 0u; }

  // Syncs every key file (their nodes reach the disk) so the journal need name none.
  int syncKeys() {
    for (auto& kf : keyFiles)
      if (int rc = kf->sync()) return rc;
    keysSynced = Clock::now();
    return 0;
  }

  // Key files a durable change left unsynced are synced when the last sync is old enough.
  int syncOldKeys() {
    if (io::durable() && journal.pendingKeys() != 0 && Clock::now() - keysSynced > kKeySyncAge)
      return syncKeys();
    return 0;
  }

  // Starts the journal of a batch, which changes every key. Without durability too: its
  // header entry tells the other stations of a batch whose station died in it.
  int journalBatch() {
    if (journal.active()) return 0;
    if (int rc = syncOldKeys()) return rc;
    return journal.begin(fd, allKeys());
  }

  // Keeps slot n as it is before a batch writes it in place (nothing for a batch's new
  // slot, which is not on disk yet and not counted by the header there).
  int journalSlot(std::uint32_t n) {
    if (pendingSlot(n) != nullptr) return 0;
    if (!journal.active()) {
      if (int rc = syncOldKeys()) return rc;
      if (int rc = journal.begin(fd, allKeys())) return rc;
    }
    return journal.add(fd, slotOffset(n), slotSize);
  }

  // The completion point of a batch or a rebuild: the slots written reach the disk before
  // the header that counts them, and the header before the change is reported.
  int commitHeader() {
    if (streaming) return writeHeader(true);
    if (int rc = io::syncIfDurable(fd)) return rc;
    if (int rc = writeHeader(true)) return rc;
    return io::syncIfDurable(fd);
  }

  // --- a single change ----------------------------------------------------------------
  //
  // ADD, PUT and DELETE outside a batch change one region of slot n (the slot whole, or a
  // deleted slot's status and link) and the header. Prepared whole after the checks, the
  // change goes to the journal in one write before anything of it is in place (with durable
  // changes always, synced; else when it rewrites a slot in place, which a kill could tear,
  // or changes keys), then the key files change (with no marks: the journal tells of a
  // station that died in the change), then the region and the header are written, with one
  // sync.
  // In a batch the same steps journal a slot rewritten in place once, and the header waits
  // in memory for FLUSH.

  struct Single {
    Header next;                     // the header after the change
    Header image;                    // its bytes on disk
    bool journaled = false;
  } single;

  // Whether a durable change syncs its journal before it writes in place. It need not when
  // the slot bytes it rewrites lie within one sector of the disk (the header always does),
  // which a power cut leaves old or new but never torn, and when the journal on disk
  // already names its keys, and some key if it moves the header's counts: whichever of its
  // writes reach the disk then, the first open after a cut rebuilds those keys, and with
  // them the deleted chain, the counts and the live bounds from the slots, so the file holds
  // the change whole or not at all. The sync of the slot and the header completes it.
  bool journalNeedsSync(std::uint32_t keys, std::uint32_t n, const Header& next,
                        std::span<const std::uint8_t> before) const {
    constexpr off_t kSector = 512;
    const off_t at = slotOffset(n);
    const auto last = at + static_cast<off_t>(before.size()) - 1;
    if (before.empty() || at / kSector != last / kSector) return true;
    const std::uint32_t named = shared ? journalKeys : journal.pendingKeys();
    const bool countsKept = next.slots() == header.slots() && next.deleted() == header.deleted() &&
                            next.chain() == header.chain() && next.lowest() == header.lowest() &&
                            next.highest() == header.highest();
    return (keys & ~named) != 0 || (!countsKept && named == 0);
  }

  // Journals the change of slot n: `before` and `after` its bytes there as they are (empty:
  // a new slot past the header's count) and as the change leaves them; `next` the header
  // after it, which gets its new stamp here. 0 or the error code.
  int journalSingle(std::uint32_t keys, std::uint32_t n, Header& next,
                    std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    single.journaled = false;
    if (streaming) return before.size() == slotSize ? journalSlot(n) : 0;
    single.image = diskImage(next, true);
    single.next = next;
    // Without durability a change that no kill can tear (a status and link, or a new slot
    // no station reads yet) and that touches no key needs no journal; one that changes keys
    // has one all the same, for it spares the key files their marks.
    if (!io::durable() && before.size() <= kSlotPrefix && keys == 0) return 0;
    if (int rc = syncOldKeys()) return rc;
    const std::uint8_t* now = headerOnDisk();
    if (now == nullptr) return err::AccessDenied;
    const Journal::Region region{slotOffset(n), before, after};
    if (int rc = journal.write(keys, std::span(now, kHeaderSize), single.image.bytes,
                               std::span(&region, 1), journalKeys, journalNeedsSync(keys, n, next, before)))
      return rc;
    single.journaled = true;
    return 0;
  }

  // Writes the change journaled: the bytes of slot n, then the header, synced together
  // (the journal completes the slot when the header reached the disk first). 0 or the error
  // code; on an error the header in memory stays the one before.
  int writeSingle(std::uint32_t n, const Header& next, std::span<const std::uint8_t> after) {
    if (int rc = putSlot(n, after)) return rc;
    if (streaming) {
      header = next;
      return writeHeader(true);
    }
    if (int rc = putHeader(single.next, single.image)) return rc;
    return io::syncIfDurable(fd);
  }

  // After the header: the marks go and the journal is done with.
  void finishChange() {
    if (streaming) return;  // FLUSH finishes a batch
    clearMarks();
    if (!journal.active()) return;
    journal.end(!io::durable());
  }

  // A change that failed after its journal was written: the bytes it overwrote go back and
  // its keys are marked for rebuilding; when that cannot be done the journal stays for the
  // next open.
  void undoChange(std::uint32_t keys) {
    keysDamaged = true;
    diskHeaderKnown = false;
    forgetSlot();
    if (!journal.active()) return;
    journal.abandon();
    const Journal::Found found = journal.read(fd);
    if (found.any && (found.unfinished || found.finished) && Journal::rollBack(fd, found) != 0)
      return;
    for (std::size_t k = 0; k < keyPaths.size(); ++k)
      if ((keys | found.keys) & keyBit(k))
        if (KeyFile::markForRebuild(keyPaths[k]) != 0) return;
    (void)journal.clear();
  }

  // The one commit of ADD, PUT and DELETE: slot n's region goes from oldSlot to newSlot,
  // the header to `next`, and `changeKeys` changes the key entries (it takes back what it
  // did itself when it fails, as far as it can). In order: the journal, the keys' change
  // opened, the entries, the region and the header (synced), the change closed. In a batch
  // the same steps journal a slot rewritten in place once and keep the header for FLUSH.
  // 0 or the error code; on an error nothing of the change stays on the disk, or what
  // stays is named for the next station to put right.
  template <class ChangeKeys>
  int commit(std::uint32_t keys, std::uint32_t n, Header& next, ChangeKeys&& changeKeys) {
    if (int rc = journalSingle(keys, n, next, oldSlot, newSlot)) {
      // Nothing of the change is in place yet, and a journal that failed to be written or
      // synced may be on the disk whole or in part: it goes back to naming what it named
      // before, so that no station takes back or rebuilds for a change that never began. The
      // keys are sound, so this station goes on changing (no keysDamaged). Should even that
      // write fail, a journal left whole has the header on disk as its "before": the next
      // station then takes back bytes that are already there and rebuilds the keys it names,
      // which costs time and loses nothing.
      if (!streaming) journal.retract();
      return rc;
    }
    if (int rc = markKeys(keys, single.journaled)) {
      undoChange(keys);
      return rc;
    }
    if (int rc = changeKeys()) {
      // A batch's own refusal of a repeated value writes nothing: the batch goes on.
      if (!(streaming && rc == err::DuplicateKey)) undoChange(keys);
      return rc;
    }
    if (int rc = writeSingle(n, next, newSlot)) {
      undoChange(keys);
      return rc;
    }
    finishChange();
    return 0;
  }

  // What a change cut short left, put right; with the change lock held exclusively, the
  // other stations open or not. An unfinished change is taken back, a single change whose
  // header reached the disk is completed; the keys it changed, and when this station is
  // alone the keys a durable change left unsynced (the stations that changed them are gone,
  // maybe with the machine), are written anew in place (repairKeys).
  int recover(bool alone) {
    if (!journal.nonEmpty()) return 0;
    diskHeaderKnown = false;
    forgetSlot();  // it may have been read torn
    const Journal::Found found = journal.read(fd);
    if (!found.any) {
      // A journal that only names keys left unsynced.
      if (!alone) return 0;
      if (found.keys != 0)
        if (int rc = repairKeys(found.keys)) return rc;
      return journal.clear();
    }
    if (!found.unfinished && !found.finished && !alone) return 0;
    if (found.unfinished)
      if (int rc = Journal::rollBack(fd, found)) return rc;
    if (found.finished)
      if (int rc = Journal::rollForward(fd, found)) return rc;
    if (found.keys == 0) return journal.clear();
    if (buildFollows || slotSize == 0) {
      // Opened for BUILD, or before the header could be checked: the keys are marked, and
      // BUILD or the open's own repair makes them anew.
      for (std::size_t k = 0; k < keyPaths.size(); ++k)
        if (found.keys & keyBit(k))
          if (int rc = KeyFile::markForRebuild(keyPaths[k])) return rc;
      return journal.clear();
    }
    // The header as the journal left it, then the keys (and the chain and the bounds) made
    // to agree with the slots.
    if (int rc = loadHeader(true)) return rc;
    if (int rc = repairKeys(found.keys)) return rc;
    return journal.clear();
  }

  // The repairs of a file a station left unsound (defined with BUILD).
  int cutTail();
  int repairChain();
  int repairKeys(std::uint32_t keys);

  // --- locks --------------------------------------------------------------------------

  // The change lock: exclusive for a change, shared for a read. A file open for this
  // station alone needs none; a batch holds it until FLUSH.
  int lockChanges(Mode mode) {
    if (!shared || streaming) {
      ++changeDepth;
      return 0;
    }
    if (changeDepth++ > 0) return 0;
    auto deadline = Clock::now() + kChangeWait;
    auto look = Clock::now() + kRepairLook;
    bool waited = false;  // for another station's repair, which takes as long as it takes
    int round = 0;
    bool got = false;
    while (!(got = filelock::tryLock(fd, filelock::kChangeByte, mode))) {
      const auto now = Clock::now();
      if (now >= look) {
        look = now + kRepairLook;
        if (filelock::lockedElsewhere(fd, filelock::kRepairByte, Mode::Exclusive)) {
          if (!waited && gRepairNotice) gRepairNotice(decl.label, Repair::Waiting);
          waited = true;
          deadline = now + kChangeWait;
        }
      }
      if (now >= deadline) break;
      pause(round);
    }
    if (waited && gRepairNotice) gRepairNotice(decl.label, Repair::Ended);
    if (!got) {
      --changeDepth;
      return err::FileLocked;
    }
    return 0;
  }

  void unlockChanges() {
    if (changeDepth == 0) return;
    if (--changeDepth == 0 && shared && !streaming) filelock::unlock(fd, filelock::kChangeByte);
  }

  // Another station has the file locked: flag 0x01 with its lock byte taken, or the word
  // at 71 set (which says so for stations that lock otherwise).
  bool lockedByOther() const {
    if (header.lockedElsewhere() != 0) return true;
    if (!(header.flags() & flag::Locked) || locked) return false;
    return filelock::lockedElsewhere(fd, filelock::kFileLockByte, Mode::Exclusive);
  }

  bool heldByOther(std::uint32_t n, std::uint8_t status) const {
    if (!(status & status::Held)) return false;
    return filelock::lockedElsewhere(fd, filelock::holdByte(n), Mode::Exclusive);
  }

  // A key file that another station had to make anew (it was missing when it repaired the
  // file) is not the one this station has open: before a change, once another station has
  // changed the file, it is opened again, so that no change goes into a file that is gone
  // (the key to repair when it cannot be opened). One look at each key file's name.
  void reopenReplacedKeys() {
    if (!keysMoved) return;
    keysMoved = false;
    for (std::size_t k = 0; k < keyFiles.size(); ++k)
      if (keyFiles[k]->replaced()) {
        keyFiles[k]->close();
        if (keyFiles[k]->open(keyPaths[k], layouts[k].shape(), true) != 0) keysDamaged = true;
        else keyFiles[k]->setCache(true, cacheOf(k));
      }
  }

  // The keys to repair before a change: those left marked by a station that died in the
  // middle of a change (the mark as it is on disk, read through the key files this station
  // has open), every key when a change of ours failed half-way or the header does not agree
  // with itself. 0 or the error of a read.
  int keysToRepair(std::uint32_t& keys) {
    keys = keysDamaged || needsRepair ? allKeys() : 0;
    if (!shared || keys == allKeys()) return 0;
    for (std::size_t k = 0; k < keyFiles.size(); ++k) {
      int error = 0;
      if (keyFiles[k]->changeMarked(&error)) keys |= keyBit(k);
      if (error) return error;
    }
    return 0;
  }

  // Starts a change: the change lock, the header as on disk, and nothing in the way. Waits
  // up to the WAIT time while another station has the file locked.
  int beginChange() {
    dropWindow();
    if (streaming) {
      ++changeDepth;
      return keysDamaged ? err::RebuildKeys : 0;
    }
    const auto deadline = deadlineAfter(gWait);
    int round = 0;
    for (;;) {
      if (int rc = lockChanges(Mode::Exclusive)) return rc;
      if (int rc = readHeader()) {
        unlockChanges();
        return rc;
      }
      if (!lockedByOther()) break;
      unlockChanges();
      if (Clock::now() >= deadline) return err::FileLocked;
      pause(round);
    }
    std::uint32_t broken = 0;
    int rc = journalLeft();
    if (rc == 0) reopenReplacedKeys();
    if (rc == 0) rc = keysToRepair(broken);
    if (rc == 0 && broken != 0) rc = repairKeys(broken);
    if (rc) unlockChanges();
    return rc;
  }

  // With the change lock held exclusively no living station is in the middle of a change:
  // a journal still open belongs to a station that died in one (its slot may be torn). It is
  // put right as the next open would, before this change overwrites the journal or moves the
  // header on; its keys are then marked for rebuilding. The keys a journal names stay named.
  int journalLeft() {
    journalKeys = 0;
    if (!shared) return 0;  // alone: the open put right what was left
    const std::uint8_t* now = headerOnDisk();
    if (now == nullptr) return err::InvalidDataFile;
    const Journal::Head head = journal.peek(std::span(now, kHeaderSize));
    journalKeys = head.keys;
    if (!head.open) return 0;
    if (int rc = recover(false)) return rc;
    return readHeader();
  }

  void endChange() { unlockChanges(); }

  // Opens the change of the keys in `keys`: marked on disk, or, when the journal on disk
  // holds the whole change, covered by it (a station that dies in the change is found by
  // the journal, and the keys it names are rebuilt).
  int markKeys(std::uint32_t keys, bool covered = false) {
    if (streaming) return 0;
    for (std::size_t k = 0; k < keyFiles.size(); ++k)
      if (keys & keyBit(k))
        if (int rc = keyFiles[k]->beginChange(covered)) return rc;
    return 0;
  }

  int clearMarks() {
    if (streaming) return 0;
    int first = 0;
    for (auto& kf : keyFiles) {
      int rc = kf->endChange();
      if (rc && !first) first = rc;
    }
    return first;
  }

  // Waits for another station's hold on record n; 0 when none is in the way.
  int waitForHold(std::uint32_t n, std::uint8_t& status, std::uint32_t& link, double seconds) {
    const auto deadline = deadlineAfter(seconds);
    int round = 0;
    for (;;) {
      if (int rc = readStatus(n, status, link)) return rc;
      if (!heldByOther(n, status)) return 0;
      if (Clock::now() >= deadline || streaming) return err::RecordHeld;
      unlockChanges();
      pause(round);
      if (int rc = beginChange()) return rc;
    }
  }

  // Starts a change of the record last read (n): the change lock, another station's hold waited for, and
  // the record's status, link and bytes as they are on disk now (another station may have
  // changed it since this one read it). On failure the change is ended again.
  int beginRecordChange(std::uint32_t& n, std::uint8_t& st, std::uint32_t& link,
                        std::vector<std::uint8_t>& stored) {
    if (!isOpen()) return err::FileNotOpen;
    if (current <= 0) return err::RecordNotAvailable;
    n = static_cast<std::uint32_t>(current);
    int rc = beginChange();
    if (rc == 0) rc = readSlot(n, st, link, stored, true);
    // Held by another station: its hold waited for, then the slot read again.
    if (rc == 0 && heldByOther(n, st)) {
      rc = waitForHold(n, st, link, gWait);
      if (rc == 0) rc = readSlot(n, st, link, stored);
    }
    if (rc == 0 && (st & status::Deleted)) rc = err::RecordNotFound;
    if (rc == 0) oldSlot = slotBuf;  // as on disk (or pending in a batch)
    if (rc) endChange();
    return rc;
  }

  void dropHoldLock() {
    if (held) filelock::unlock(fd, filelock::holdByte(held));
    held = 0;
  }

  // --- keys ---------------------------------------------------------------------------

  std::vector<KeyEntry> entriesOf(std::span<const std::uint8_t> record, std::uint32_t n) const {
    std::vector<KeyEntry> out(layouts.size());
    for (std::size_t k = 0; k < layouts.size(); ++k) {
      if (layouts[k].leftOut(record)) continue;
      out[k].key = layouts[k].encode(record);
      out[k].record = n;
    }
    return out;
  }

  // The live bounds after record n went, in `h`: the nearest live slots inward.
  int boundsWithout(Header& h, std::uint32_t n) {
    std::uint32_t top = h.highest(), bottom = h.lowest();
    if (n == top) {
      top = 0;
      if (n > 1 && n - 1 >= std::max<std::uint32_t>(bottom, 1))
        if (int rc = firstLive(n - 1, std::max<std::uint32_t>(bottom, 1), top)) return rc;
    }
    if (top == 0) {
      bottom = 0;
    } else if (n == bottom) {
      bottom = 0;
      if (n < top)
        if (int rc = firstLive(n + 1, top, bottom)) return rc;
    }
    h.setHighest(top);
    h.setLowest(bottom);
    return 0;
  }

  // The first live slot from `from` to `to` (either way, both included), 0 for none. The
  // status bytes are read many slots at a time, the runs growing from a few slots.
  int firstLive(std::uint32_t from, std::uint32_t to, std::uint32_t& found) {
    found = 0;
    const bool up = from <= to;
    const std::uint32_t count = (up ? to - from : from - to) + 1;
    std::uint32_t run = 8;
    const std::uint32_t most = std::max<std::uint32_t>(1, (64u << 10) / slotSize);
    for (std::uint32_t done = 0; done < count; done += run, run = std::min(run * 2, most)) {
      run = std::min(run, count - done);
      const std::uint32_t first = up ? from + done : from - done - (run - 1);
      if (!pending.empty() || first + run - 1 > header.slots()) {
        // A batch's slots may wait in memory: one at a time.
        for (std::uint32_t i = 0; i < run; ++i) {
          const std::uint32_t r = up ? first + i : first + run - 1 - i;
          std::uint8_t st = 0;
          std::uint32_t link = 0;
          if (int rc = readStatus(r, st, link)) return rc;
          if (!(st & status::Deleted)) return found = r, 0;
        }
        continue;
      }
      const std::size_t length = static_cast<std::size_t>(run - 1) * slotSize + 1;
      scanBuf.resize(length);
      ++slotReads;
      if (readAt(fd, scanBuf.data(), length, slotOffset(first)) < length)
        return err::RecordNotFound;
      for (std::uint32_t i = 0; i < run; ++i) {
        const std::uint32_t at = up ? i : run - 1 - i;
        if (!(scanBuf[static_cast<std::size_t>(at) * slotSize] & status::Deleted))
          return found = first + at, 0;
      }
    }
    return 0;
  }

  void closeKeys() {
    for (auto& kf : keyFiles)
      if (kf) kf->close();
    keyFiles.clear();
    batchRuns.reset();
  }

  int openKeys() {
    closeKeys();
    for (std::size_t k = 0; k < keyPaths.size(); ++k) {
      auto kf = std::make_unique<KeyFile>();
      int rc = kf->open(keyPaths[k], layouts[k].shape(), true);
      if (rc != 0) {
        closeKeys();
        return rc == err::FileNotFound ? err::RebuildKeys : rc;
      }
      // The cache holds while nothing changes on disk (readHeader drops it otherwise); all
      // key files of the process share its budget.
      kf->setCache(true, cacheOf(k));
      keyFiles.push_back(std::move(kf));
    }
    return 0;
  }

  void closeAll() {
    forgetSlot();
    closeKeys();
    journal.detach();
    if (fd >= 0) io::current().close(fd);
    fd = -1;
    shared = streaming = streamDirty = locked = keysDamaged = buildFollows = needsRepair = keysMoved = false;
    diskHeaderKnown = false;
    journalKeys = 0;
    pending.clear();
    pendingHold.resize(0);
    changeDepth = 0;
    held = 0;
    order = Order::None;
    current = 0;
    dropWindow();
    window = Window{};
    windowHold.resize(0);
  }
};

// ---------------------------------------------------------------------------------------
// Keys.

const KeyDecl& Key::decl() const {
  return file_->decl_.keys[static_cast<std::size_t>(number_ - 1)];
}

std::vector<std::uint8_t> Key::bytes() const {
  return file_->state_->layouts[static_cast<std::size_t>(number_ - 1)].encode(file_->buffer_);
}

bool Key::leftOut() const {
  return file_->state_->layouts[static_cast<std::size_t>(number_ - 1)].leftOut(file_->buffer_);
}

void Key::set() {
  auto& s = *file_->state_;
  s.dropWindow();
  s.order = RecordFile::State::Order::Key;
  s.seqKey = number_;
  s.point = RecordFile::State::Point::Start;
  setError(file_->isOpen() ? 0 : err::FileNotOpen);
}

void Key::setFrom() {
  auto& s = *file_->state_;
  s.dropWindow();
  s.order = RecordFile::State::Order::Key;
  s.seqKey = number_;
  s.point = RecordFile::State::Point::At;
  s.lo = KeyEntry{bytes(), 0};
  s.hi = KeyEntry{s.lo.key, std::numeric_limits<std::uint32_t>::max()};
  setError(file_->isOpen() ? 0 : err::FileNotOpen);
}

void Key::setAt(std::int32_t position) {
  auto& s = *file_->state_;
  s.dropWindow();
  s.order = RecordFile::State::Order::Key;
  s.seqKey = number_;
  s.point = RecordFile::State::Point::At;
  s.lo = KeyEntry{bytes(), static_cast<std::uint32_t>(std::max(position, 0))};
  s.hi = s.lo;
  setError(file_->isOpen() ? 0 : err::FileNotOpen);
}

// The record of the first entry of key k (0-based) whose key bytes are those of `record`
// (0 when none has them); with the change lock held and the header read. 0 or the key
// file's error.
static int findValue(RecordFile::State& s, std::size_t k, std::span<const std::uint8_t> record,
                     std::uint32_t& found) {
  const auto& layout = s.layouts[k];
  s.keyBuf.resize(layout.length());
  layout.encode(record, s.keyBuf.data());
  // The first entry at or after (value, record 0) has the value when any has.
  found = 0;
  return s.keyFiles[k]->walk(KeyStart::AtOrAfter, s.keyBuf, 0,
                             [&](std::span<const std::uint8_t> key, std::uint32_t n) {
                               if (std::equal(key.begin(), key.end(), s.keyBuf.begin(), s.keyBuf.end())) found = n;
                               return false;
                             });
}

void Key::get() {
  auto& s = *file_->state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  s.dropWindow();
  setError(s.reading([&] {
    std::uint32_t found = 0;
    if (int error = findValue(s, static_cast<std::size_t>(number_ - 1), file_->buffer_, found)) return error;
    if (found == 0) return err::RecordNotFound;
    std::vector<std::uint8_t>& rec = s.recBuf;
    rec.resize(file_->buffer_.size());
    std::uint8_t st = 0;
    std::uint32_t link = 0;
    int rc = s.readSlot(found, st, link, rec);
    if (rc == 0 && (st & status::Deleted)) rc = err::RecordNotFound;
    if (rc == 0) {
      std::copy(rec.begin(), rec.end(), file_->buffer_.begin());
      s.current = static_cast<std::int32_t>(found);
    }
    return rc;
  }));
}

bool Key::duplicate() {
  auto& s = *file_->state_;
  if (!s.isOpen()) {
    setError(err::FileNotOpen);
    return false;
  }
  s.dropWindow();
  const auto& layout = s.layouts[static_cast<std::size_t>(number_ - 1)];
  if (!layout.unique() || layout.leftOut(file_->buffer_)) {
    setError(0);
    return false;
  }
  bool dup = false;
  setError(s.reading([&] {
    std::uint32_t found = 0;
    const int rc = findValue(s, static_cast<std::size_t>(number_ - 1), file_->buffer_, found);
    dup = rc == 0 && found != 0 && static_cast<std::int32_t>(found) != s.current;
    return rc;
  }));
  return dup;
}

void Key::cache(double factor) {
  auto& s = *file_->state_;
  const auto k = static_cast<std::size_t>(number_ - 1);
  if (s.cacheFactor.size() < s.layouts.size()) s.cacheFactor.resize(s.layouts.size(), -1.0);
  s.cacheFactor[k] = factor > 0 ? factor : 0.25;
  if (k < s.keyFiles.size()) s.keyFiles[k]->setCache(true, s.cacheFactor[k]);
  setError(0);
}

void Key::free() {
  auto& s = *file_->state_;
  const auto k = static_cast<std::size_t>(number_ - 1);
  if (k < s.cacheFactor.size()) s.cacheFactor[k] = -1.0;
  if (k < s.keyFiles.size()) s.keyFiles[k]->setCache(true, 0.0);  // the budget stays
  setError(0);
}

// ---------------------------------------------------------------------------------------
// The file and its buffer.

RecordFile::RecordFile(const FileDecl& decl) : decl_(decl), name_(decl.path) {
  if (std::string problem = declarationProblem(decl_); !problem.empty())
    throw std::invalid_argument("record declaration: " + problem);
  buffer_.assign(decl_.recordLength, 0);
  clearRecord(decl_, buffer_, 0);
  for (std::size_t k = 0; k < decl_.keys.size(); ++k)
    keys_.push_back(std::unique_ptr<Key>(new Key(*this, static_cast<int>(k + 1))));
  state_ = std::make_unique<State>(decl_);
}

RecordFile::~RecordFile() {
  if (state_ && state_->isOpen()) {
    int code = errorCode();
    close();
    setError(code);
  }
}

std::string RecordFile::hostPath() const {
  if (!name_.empty() && name_[0] == '/') return name_;
  return rt::hostPath(name_);
}

void RecordFile::setOwnerPassword(std::string_view password) {
  state_->cipher = OwnerCipher(password, decl_.prefix);
}

const FieldRef& RecordFile::checked(const FieldRef& f) const {
  // The name begins with the file's prefix and a colon (read no further than that).
  const std::size_t n = decl_.prefix.size();
  const bool ours = std::strncmp(f.name, decl_.prefix.c_str(), n) == 0 && f.name[n] == ':' &&
                    f.offset + f.length <= buffer_.size();
  if (!ours) throw std::invalid_argument(std::string(f.name) + " is not a field of " + decl_.label);
  return f;
}

FieldRef RecordFile::named(std::string_view name) const {
  const FieldDecl* f = decl_.field(name);
  if (!f) throw std::invalid_argument(std::string(name) + " is not a field of " + decl_.label);
  return FieldRef{f->name.c_str(), f->type, f->offset, f->length, f->digits, f->places, f->date, f->member};
}

std::string RecordFile::text(const FieldRef& field) const {
  const FieldRef& f = checked(field);
  return std::string(buffer_.begin() + f.offset, buffer_.begin() + f.offset + f.length);
}

void RecordFile::setText(const FieldRef& field, std::string_view value) {
  const FieldRef& f = checked(field);
  for (std::size_t i = 0; i < f.length; ++i)
    buffer_[f.offset + i] = i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0x20;
}

double RecordFile::number(const FieldRef& field) const {
  const FieldRef& f = checked(field);
  const std::uint8_t* p = buffer_.data() + f.offset;
  switch (f.type) {
    case FieldType::Short: return static_cast<std::int16_t>(get16(p));
    case FieldType::Long: return static_cast<std::int32_t>(get32(p));
    case FieldType::Decimal:
      return unpackDecimal(std::span(buffer_).subspan(f.offset, f.length), f.digits, f.places);
    default: return 0.0;
  }
}

void RecordFile::setNumber(const FieldRef& field, double value) {
  const FieldRef& f = checked(field);
  std::uint8_t* p = buffer_.data() + f.offset;
  auto whole = [&](double lo, double hi) {
    if (std::isnan(value)) return 0.0;
    return std::clamp(std::round(value), lo, hi);
  };
  switch (f.type) {
    case FieldType::Short:
      put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(whole(-32768.0, 32767.0))));
      break;
    case FieldType::Long:
      put32(p, static_cast<std::uint32_t>(
                   static_cast<std::int32_t>(whole(-2147483648.0, 2147483647.0))));
      break;
    case FieldType::Decimal:
      packDecimal(value, f.digits, f.places, std::span(buffer_).subspan(f.offset, f.length));
      break;
    default: break;
  }
}

std::string RecordFile::text(std::string_view name) const { return text(named(name)); }
void RecordFile::setText(std::string_view name, std::string_view value) { setText(named(name), value); }
double RecordFile::number(std::string_view name) const { return number(named(name)); }
void RecordFile::setNumber(std::string_view name, double value) { setNumber(named(name), value); }

Key& RecordFile::key(int number) {
  if (number < 1 || number > static_cast<int>(keys_.size()))
    throw std::out_of_range(decl_.label + ": no key " + std::to_string(number));
  return *keys_[static_cast<std::size_t>(number - 1)];
}

Key& RecordFile::key(std::string_view name) {
  for (auto& k : keys_) {
    const std::string& n = k->decl().name;
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        }))
      return *k;
  }
  throw std::out_of_range(decl_.label + ": no key " + std::string(name));
}

bool RecordFile::isOpen() const { return state_->isOpen(); }
bool RecordFile::isShared() const { return state_->isOpen() && state_->shared; }

void RecordFile::clear(int n) { clearRecord(decl_, buffer_, n < 0 ? -1 : (n > 0 ? 1 : 0)); }

std::uint64_t RecordFile::slotReads() const { return state_->slotReads; }

std::uint64_t RecordFile::nodeReads() const {
  std::uint64_t n = 0;
  for (const auto& kf : state_->keyFiles) n += kf->nodeReads();
  return n;
}

// ---------------------------------------------------------------------------------------
// Opening: the checks of the data file against the declaration, in this order.

namespace {

struct Opener {
  RecordFile::State& s;
  const FileDecl& decl;

  // The data file against the declaration. The counts that a repair puts right from the
  // slots (deleted count, live bounds, chain head) may be anything: they set needsRepair.
  int checkData() {
    const long fileSize = io::current().size(s.fd);
    if (fileSize < 0) return err::InvalidDataFile;
    const auto size = static_cast<std::uint64_t>(fileSize);
    Header h;
    if (readAt(s.fd, h.bytes.data(), kHeaderSize, 0) < kHeaderSize || !h.signatureOk())
      return err::InvalidDataFile;
    const std::uint16_t fileFlags = h.flags();
    const bool declOwner = decl.flags & flag::Owner;
    if ((fileFlags & flag::Owner) && declOwner) {
      s.cipher.apply(OwnerCipher::Region::Header, 0, std::span(h.bytes).subspan(4));
      if (checksum(h) != h.checksum()) return err::InvalidDataFile;
    }
    if (fileFlags & flag::Foreign) return err::DataFileMismatch;
    if ((fileFlags ^ decl.flags) & (flag::Owner | flag::Enciphered))
      return err::InvalidRecordDeclaration;
    if (h.slotSize() != slotSize(decl) || h.keys() != decl.keys.size() ||
        ((fileFlags ^ decl.flags) & (flag::Memo | flag::Reuse)))
      return err::InvalidRecordDeclaration;
    std::uint64_t at = kHeaderSize + std::uint64_t{h.fields()} * kFieldEntrySize;
    if (at > size) return err::InvalidRecordDeclaration;
    for (std::size_t k = 0; k < decl.keys.size(); ++k) {
      if (at + kKeyEntryBase > size) return err::InvalidKeyFile;
      const std::size_t avail =
          static_cast<std::size_t>(std::min<std::uint64_t>(size - at, kKeyEntryBase + 255 * kComponentSize));
      std::vector<std::uint8_t> e(avail);
      if (readAt(s.fd, e.data(), avail, static_cast<off_t>(at)) < avail) return err::InvalidKeyFile;
      if (s.owner) s.cipher.apply(OwnerCipher::Region::Key, static_cast<std::uint32_t>(k), e);
      const std::size_t entry = kKeyEntryBase + kComponentSize * e[0];
      if (entry > avail) return err::InvalidKeyFile;
      const KeyLayout& want = s.layouts[k];
      if (e[18] != want.length() || ((e[17] ^ want.flags()) & keyflag::Declared))
        return err::InvalidKeyDeclaration;
      at += entry;
    }
    // What the counts say must fit the file.
    const std::uint64_t first = h.firstSlot();
    if (first < at || first > size) return err::InvalidDataFile;
    if (first + std::uint64_t{h.slots()} * h.slotSize() > size) return err::InvalidDataFile;
    s.needsRepair = !RecordFile::State::consistent(h);
    s.header = h;
    s.known = Stamp{h.time(), h.date()};
    s.slotSize = h.slotSize();
    s.firstSlot = h.firstSlot();
    return 0;
  }

  // Opens the data file with its open lock; the checks follow with the change lock held.
  // What a station that died left behind is put right first: a change cut short (journal),
  // a lock flag whose lock is gone, the temporary files of a creation or a rebuild.
  int open(const std::string& path, bool shared, bool withKeys) {
    s.path = path;
    s.keyPaths.clear();
    for (std::size_t k = 0; k < decl.keys.size(); ++k)
      s.keyPaths.push_back(withExtension(path, keyExtension(static_cast<int>(k + 1))));
    s.journal.attach(path);
    s.owner = decl.flags & flag::Owner;
    s.enciphered = decl.flags & flag::Enciphered;
    s.buildFollows = !withKeys;
    const int fd = io::current().open(path, O_RDWR, 0);
    if (fd < 0) return openError(-fd);
    s.fd = fd;
    s.shared = shared;
    if (!filelock::tryLock(s.fd, filelock::kOpenByte, shared ? Mode::Shared : Mode::Exclusive)) {
      s.closeAll();
      return err::AccessDenied;
    }
    removeLeftovers(path);
    if (shared) (void)s.journal.prepare();
    int rc = s.lockChanges(Mode::Shared);
    if (rc == 0) {
      rc = checkData();
      // A change cut short may be what the checks find wrong (a header that counts a slot
      // that never reached the disk): the journal puts it right first.
      if (s.journal.nonEmpty() || (rc == 0 && staleLockFlag())) rc = putRight(shared);
      if (rc == 0 && withKeys) rc = openKeys();
      if (rc == 0) rc = waitWhileLocked();
      s.unlockChanges();
    }
    if (rc != 0) s.closeAll();
    return rc;
  }

  // The keys a station cannot use as they are: marked in the middle of a change, missing or
  // damaged; every key when the header does not agree with itself. 0 or an error that no
  // rebuild puts right (no access, a key that does not fit its declaration).
  int brokenKeys(std::uint32_t& broken) {
    broken = s.needsRepair ? s.allKeys() : 0;
    for (std::size_t k = 0; k < s.keyPaths.size(); ++k) {
      KeyFile probe;
      const int rc = probe.open(s.keyPaths[k], s.layouts[k].shape(), true);
      if (rc == err::RebuildKeys || rc == err::InvalidKeyFile || rc == err::FileNotFound)
        broken |= RecordFile::State::keyBit(k);
      else if (rc != 0)
        return rc;
    }
    return 0;
  }

  // With the shared change lock: the key files opened, after those that cannot be used are
  // written anew in place under the exclusive lock (other stations may have the file open,
  // and wait meanwhile).
  int openKeys() {
    if (!s.needsRepair) {
      const int rc = s.openKeys();
      if (rc != err::RebuildKeys && rc != err::InvalidKeyFile) return rc;
    }
    std::uint32_t broken = 0;
    if (int rc = brokenKeys(broken)) return rc;
    if (broken != 0) {
      s.unlockChanges();
      int rc = s.lockChanges(Mode::Exclusive);
      // Another station may have put them right meanwhile.
      if (rc == 0) rc = checkData();
      if (rc == 0) rc = brokenKeys(broken);
      if (rc == 0 && broken != 0) rc = s.repairKeys(broken);
      s.unlockChanges();
      const int relock = s.lockChanges(Mode::Shared);
      if (rc == 0) rc = relock;
      if (rc != 0) return rc;
    }
    return s.openKeys();
  }

  bool staleLockFlag() const {
    return (s.header.flags() & flag::Locked) &&
           !filelock::lockedElsewhere(s.fd, filelock::kFileLockByte, Mode::Exclusive);
  }

  // With the change lock taken exclusively: the journal's change taken back or finished,
  // a lock flag left by a station that died cleared.
  int putRight(bool shared) {
    s.unlockChanges();
    if (int rc = s.lockChanges(Mode::Exclusive)) return rc;
    // Alone: no other station has the file open (the open lock converts to exclusive).
    const bool alone = !shared || filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Exclusive);
    int rc = s.recover(alone);
    if (shared && alone) filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Shared);
    if (rc == 0) rc = checkData();
    if (rc == 0 && staleLockFlag()) rc = s.writeHeaderDurably(false);
    s.unlockChanges();
    if (rc == 0) rc = s.lockChanges(Mode::Shared);
    return rc;
  }

  // Removes the temporary files of a station that died while it created this file (NAME.$pid
  // of a process that is gone), rebuilt its keys (NAME.Kxy.tmp, which only a station with
  // the file alone writes, so none is at work while this one holds its open lock) or sorted
  // in runs (the folder NAME.$pid.n, see runsort.h).
  void removeLeftovers(const std::string& path) {
    io::Io& fs = io::current();
    struct stat st {};
    for (const auto& kp : s.keyPaths)
      if (::stat((kp + ".tmp").c_str(), &st) == 0) fs.unlink(kp + ".tmp");
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".$";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> gone, goneFolders;
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (long owner = 0; tempFolderOf(base, name, owner)) {
        if (owner > 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)
          goneFolders.push_back(folder + "/" + name);
        continue;
      }
      if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
      const std::string digits = name.substr(stem.size());
      if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
      const auto pid = static_cast<pid_t>(std::stol(digits));
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) gone.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const auto& g : gone) fs.unlink(g);
    // The sort runs of an import or a rebuild that died.
    for (const auto& g : goneFolders) {
      if (DIR* d = ::opendir(g.c_str())) {
        std::vector<std::string> files;
        while (const dirent* e = ::readdir(d))
          if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            files.push_back(g + "/" + e->d_name);
        ::closedir(d);
        for (const auto& f : files) fs.unlink(f);
      }
      ::rmdir(g.c_str());
    }
  }

  // A file locked by another station opens once it is unlocked, within the WAIT time.
  int waitWhileLocked() {
    const auto deadline = deadlineAfter(gWait);
    int round = 0;
    while (s.lockedByOther()) {
      if (Clock::now() >= deadline) return err::FileLocked;
      s.unlockChanges();
      pause(round);
      if (int rc = s.lockChanges(Mode::Shared)) return rc;
      if (int rc = s.readHeader()) return rc;
    }
    return 0;
  }
};

}  // namespace

void RecordFile::open() {
  if (isOpen()) return setError(err::FileAlreadyOpen);
  Opener o{*state_, decl_};
  setError(o.open(hostPath(), false, true));
}

void RecordFile::share() {
  if (isOpen()) return setError(err::FileAlreadyOpen);
  Opener o{*state_, decl_};
  setError(o.open(hostPath(), true, true));
}

bool RecordFile::rebuildRepairs() {
  if (isOpen()) return false;
  Opener o{*state_, decl_};
  const int rc = o.open(hostPath(), true, false);
  state_->closeAll();
  return rc == 0;
}

void RecordFile::close() {
  auto& s = *state_;
  if (!s.isOpen()) return setError(0);
  if (s.streaming) flush();
  if (s.held) release();
  if (s.locked) unlock();
  // Key files a durable change left unsynced are synced, and the journal need not name them.
  if (io::durable() && s.journal.pendingKeys() != 0 && s.lockChanges(Mode::Exclusive) == 0) {
    if (s.syncKeys() == 0) (void)s.journal.clear();
    s.unlockChanges();
  }
  s.closeAll();
  setError(0);
}

namespace {

// Makes the directories above a new file that do not exist yet, outermost first, with mode
// 0777 less the umask (a new site has no \MENU\DATA below its drive root). False when one
// cannot be made.
bool makeDirectoriesFor(const std::string& path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return false;
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, std::min(at, last));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      return false;
    if (at >= last) return true;
  }
}

// Puts a finished new file in place unless a file of that name appeared meanwhile: a hard
// link where the file system has them, else a rename after a last look.
// 0, or the errno of the failure (EEXIST when the name is taken).
int placeNewFile(const std::string& temp, const std::string& path) {
  io::Io& fs = io::current();
  const int rc = fs.link(temp, path);
  if (rc == 0) return 0;
  if (rc != -EPERM && rc != -ENOTSUP && rc != -EOPNOTSUPP && rc != -ENOSYS) return -rc;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return EEXIST;
  const int moved = fs.rename(temp, path);
  return moved < 0 ? -moved : 0;
}

}  // namespace

void RecordFile::create() {
  auto& s = *state_;
  if (s.isOpen()) return setError(err::FileAlreadyOpen);
  if (!(decl_.flags & flag::Create)) return setError(err::NoCreateAttribute);
  const std::string path = hostPath();
  s.owner = decl_.flags & flag::Owner;
  s.enciphered = decl_.flags & flag::Enciphered;

  // The new file's bytes: the header and the definitions, enciphered as declared.
  Header h = newHeader(decl_, stampNow());
  std::vector<std::uint8_t> bytes(h.bytes.begin(), h.bytes.end());
  if (s.owner) s.cipher.apply(OwnerCipher::Region::Header, 0, std::span(bytes).subspan(4, kHeaderSize - 4));
  for (std::size_t i = 0; i < decl_.fields.size(); ++i) {
    auto e = fieldEntry(decl_, i);
    if (s.owner) s.cipher.apply(OwnerCipher::Region::Field, static_cast<std::uint32_t>(i), e);
    bytes.insert(bytes.end(), e.begin(), e.end());
  }
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    auto e = keyEntry(decl_, i);
    if (s.owner) s.cipher.apply(OwnerCipher::Region::Key, static_cast<std::uint32_t>(i), e);
    bytes.insert(bytes.end(), e.begin(), e.end());
  }

  s.keyPaths.clear();
  for (std::size_t k = 0; k < decl_.keys.size(); ++k)
    s.keyPaths.push_back(withExtension(path, keyExtension(static_cast<int>(k + 1))));
  auto createKeys = [&]() {
    for (std::size_t k = 0; k < decl_.keys.size(); ++k)
      if (int rc = KeyFile::create(s.keyPaths[k], s.layouts[k].shape())) return rc;
    return 0;
  };

  struct stat st {};
  int rc = 0;
  if (::stat(path.c_str(), &st) == 0) {
    // An existing file is made anew, which needs it alone.
    const int fd = io::current().open(path, O_RDWR, 0);
    if (fd < 0) return setError(openError(-fd));
    s.fd = fd;
    if (!filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Exclusive)) {
      s.closeAll();
      return setError(err::AccessDenied);
    }
    const int cut = io::current().ftruncate(s.fd, 0);
    rc = cut == 0 ? writeAt(s.fd, bytes.data(), bytes.size(), 0) : io::writeError(-cut);
    if (rc == 0) rc = createKeys();
  } else {
    // A new file is written under a name of its own, locked, given its key files, and then
    // linked in place, so no station ever sees it half made.
    // Its directory is made first when it is missing.
    const std::string temp = path + ".$" + std::to_string(::getpid());
    auto openTemp = [&] { return io::current().open(temp, O_RDWR | O_CREAT | O_TRUNC, 0666); };
    int fd = openTemp();
    if (fd == -ENOENT) {
      if (!makeDirectoriesFor(path)) return setError(err::PathNotFound);
      fd = openTemp();
    }
    if (fd < 0) return setError(fd == -ENOENT ? err::PathNotFound : openError(-fd));
    s.fd = fd;
    filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Exclusive);
    rc = writeAt(s.fd, bytes.data(), bytes.size(), 0);
    if (rc == 0) rc = createKeys();
    int e = 0;
    if (rc == 0 && (e = placeNewFile(temp, path)) != 0) {
      io::current().unlink(temp);
      s.closeAll();
      if (e != EEXIST) return setError(err::AccessDenied);
      // Another station created it meanwhile: use theirs.
      Opener o{s, decl_};
      return setError(o.open(path, false, true));
    }
    io::current().unlink(temp);
  }
  if (rc == 0) {
    s.path = path;
    s.journal.attach(path);
    s.shared = false;
    s.header = h;
    s.known = Stamp{h.time(), h.date()};
    s.slotSize = h.slotSize();
    s.firstSlot = h.firstSlot();
    rc = s.openKeys();
  }
  if (rc != 0) s.closeAll();
  setError(rc);
}

// ---------------------------------------------------------------------------------------
// BUILD: the deleted chain and the live bounds put right from the slots, then every key
// file written anew from the live records.

namespace {

constexpr std::size_t kScanBytes = 1 << 20;

// Calls visit(n, status, link, record) for every slot, reading many slots at a time.
template <typename Visit>
int scanSlots(RecordFile::State& s, std::size_t recordLength, Visit visit) {
  const std::uint32_t slots = s.header.slots();
  const std::size_t per = std::max<std::size_t>(1, kScanBytes / s.slotSize);
  std::vector<std::uint8_t> buf(per * s.slotSize);
  std::vector<std::uint8_t> rec(recordLength);
  for (std::uint32_t n = 1; n <= slots;) {
    const std::size_t count = std::min<std::size_t>(per, slots - n + 1);
    const std::size_t want = count * s.slotSize;
    if (readAt(s.fd, buf.data(), want, s.slotOffset(n)) < want) return err::InvalidDataFile;
    s.slotReads += count;
    for (std::size_t i = 0; i < count; ++i, ++n) {
      const std::uint8_t* slot = buf.data() + i * s.slotSize;
      std::copy(slot + kSlotPrefix, slot + kSlotPrefix + recordLength, rec.begin());
      if (s.enciphered && !(slot[0] & status::Deleted))
        s.cipher.applyRecord(n, get32(slot + 1), rec);
      visit(n, slot[0], get32(slot + 1), std::span<const std::uint8_t>(rec));
    }
  }
  return 0;
}

}  // namespace

namespace {

// The listing of the repeats of a unique key beside the data file, written as they are
// found (the file is made at the first one; a rebuild that finds none leaves an earlier
// listing alone).
struct Listing {
  explicit Listing(std::string p) : path(std::move(p)) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  std::string path;
  int fd = -1;
  off_t at = 0;
  std::string held;
  void add(const std::string& text) {
    held += text;
    if (held.size() >= 64 * 1024) flush();
  }
  void flush() {
    if (held.empty()) return;
    if (fd < 0) fd = io::current().open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0 && writeAt(fd, held.data(), held.size(), at) == 0)
      at += static_cast<off_t>(held.size());
    held.clear();
  }
  ~Listing() {
    if (fd >= 0) io::current().close(fd);
  }
};

// A key's entries from the sorter in key order, the repeats of a unique key listed as they
// pass.
struct Merged final : SortedEntries {
  RunSorter& sorter;
  std::size_t length;
  bool unique;
  Listing& listing;
  const std::string& keyName;
  bool any = false;
  std::vector<std::uint8_t> last;
  std::uint32_t lastRecord = 0;
  bool repeating = false;
  Merged(RunSorter& r, std::size_t n, bool u, Listing& l, const std::string& name)
      : sorter(r), length(n), unique(u), listing(l), keyName(name) {}
  void line(std::uint32_t n) {
    if (!any) listing.add("The Following record numbers are duplicates for:\r\n" + keyName + "\r\n");
    any = true;
    listing.add("RECORD NUMBER: " + std::to_string(n) + "\r\n");
  }
  bool next(std::span<const std::uint8_t>& key, std::uint32_t& record) override {
    std::span<const std::uint8_t> it;
    if (!sorter.next(it)) return false;
    key = it.first(length);
    record = bytes::getBig32(it.data() + length);
    if (unique) {
      const bool same = last.size() == length && std::equal(last.begin(), last.end(), key.begin());
      if (same && !repeating) line(lastRecord);
      if (same) line(record);
      repeating = same;
      last.assign(key.begin(), key.end());
      lastRecord = record;
    }
    return true;
  }
  int error() const override { return sorter.error(); }
};

// Key k written anew from the live records: their entries sorted in runs within the sort
// budget (a folder beside the key files, removed on every path), then merged straight into
// the key file, beside it and renamed over it, or `inPlace` over it.
int rebuildKey(RecordFile::State& s, std::size_t k, Listing& listing, bool inPlace) {
  const KeyLayout& layout = s.layouts[k];
  const std::size_t length = layout.length();
  TempFolder folder(s.path);
  RunSorter sorter(folder, gSortBytes);
  std::vector<std::uint8_t> item(length + 4);
  std::size_t count = 0;
  int rc = scanSlots(s, s.decl.recordLength, [&](std::uint32_t n, std::uint8_t status, std::uint32_t,
                                                 std::span<const std::uint8_t> rec) {
    if ((status & status::Deleted) || layout.leftOut(rec)) return;
    layout.encode(rec, item.data());
    bytes::putBig32(item.data() + length, n);  // high byte first: equal keys in record order
    sorter.add(item);
    ++count;
  });
  if (rc == 0) rc = sorter.finish();
  if (rc) return rc;
  Merged merged(sorter, length, layout.unique(), listing, s.decl.keys[k].name);
  return inPlace ? KeyFile::rebuildInPlace(s.keyPaths[k], layout.shape(), count, merged)
                 : KeyFile::build(s.keyPaths[k], layout.shape(), count, merged);
}

}  // namespace

// Bytes past the last slot the header counts (slots of a change or a batch that never
// completed) go.
int RecordFile::State::cutTail() {
  const auto end = static_cast<long>(slotOffset(header.slots() + 1));
  const long size = io::current().size(fd);
  if (size > end) {
    const int cut = io::current().ftruncate(fd, end);
    if (cut < 0) return io::writeError(-cut);
  }
  return 0;
}

// The deleted chain: the slots marked deleted, in the chain's order as far as it holds;
// deleted slots the chain misses (a delete cut short) go in front; live slots on it (a
// reuse cut short) leave it. The link of a live slot in an enciphered file is its nonce,
// not the chain: the walk ends there. The live bounds and the deleted count follow from the
// slots; the header is written only when something was wrong.
int RecordFile::State::repairChain() {
  const std::uint32_t slots = header.slots();
  std::vector<std::uint8_t> st(slots + 1u, 0);
  std::vector<std::uint32_t> links(slots + 1u, 0);
  std::uint32_t lowest = 0, highest = 0;
  int rc = scanSlots(*this, 0, [&](std::uint32_t n, std::uint8_t status, std::uint32_t link,
                                   std::span<const std::uint8_t>) {
    st[n] = status;
    links[n] = link;
    if (!(status & status::Deleted)) {
      if (!lowest) lowest = n;
      highest = n;
    }
  });
  if (rc) return rc;
  std::vector<std::uint32_t> chain;
  std::vector<bool> onChain(slots + 1u, false);
  bool clean = true;
  for (std::uint32_t r = header.chain(), steps = 0; r != 0; r = links[r], ++steps) {
    if (r > slots || onChain[r] || steps > slots) {
      clean = false;
      break;
    }
    onChain[r] = true;
    if (st[r] & status::Deleted) {
      chain.push_back(r);
    } else {
      clean = false;
      if (enciphered) break;
    }
  }
  std::vector<std::uint32_t> missing;
  for (std::uint32_t r = slots; r >= 1; --r)
    if ((st[r] & status::Deleted) && !onChain[r]) missing.push_back(r);
  if (!missing.empty() || chain.size() != header.deleted()) clean = false;
  if (!clean || lowest != header.lowest() || highest != header.highest()) {
    missing.insert(missing.end(), chain.begin(), chain.end());
    chain.swap(missing);
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const std::uint32_t next = i + 1 < chain.size() ? chain[i + 1] : 0;
      if (links[chain[i]] != next)
        if ((rc = writeStatus(chain[i], st[chain[i]], next))) return rc;
    }
    header.setChain(chain.empty() ? 0 : chain.front());
    header.setDeleted(static_cast<std::uint32_t>(chain.size()));
    header.setLowest(lowest);
    header.setHighest(highest);
    return commitHeader();
  }
  if (header.flags() & flag::Locked) return writeHeaderDurably(false);  // a lock left by a station that died
  return 0;
}

// Puts right what a station left unsound, with the change lock held exclusively (or the file
// alone): the tail and the deleted chain, the live bounds and the counts from the slots, and
// the key files in `keys` written anew in place, so that the stations that have them open
// keep their descriptors. The header then gets a new stamp, which tells every station to
// read the keys afresh. The others wait for the change lock meanwhile, as long as the repair
// byte is held.
int RecordFile::State::repairKeys(std::uint32_t keys) {
  const bool told = shared && filelock::tryLock(fd, filelock::kRepairByte, Mode::Exclusive);
  if (gRepairNotice) gRepairNotice(decl.label, Repair::Begun);
  ++gRepairs;
  dropWindow();
  forgetSlot();
  const bool wereOpen = !keyFiles.empty();
  closeKeys();
  int rc = cutTail();
  if (rc == 0) rc = repairChain();
  {
    Listing listing{withExtension(path, "BLD")};
    for (std::size_t k = 0; k < layouts.size() && rc == 0; ++k)
      if (keys & keyBit(k)) rc = rebuildKey(*this, k, listing, true);
    listing.flush();
  }
  if (rc == 0 && wereOpen) rc = openKeys();
  if (rc == 0) rc = writeHeaderDurably(true);
  keysDamaged = rc != 0;
  needsRepair = rc != 0;
  if (told) filelock::unlock(fd, filelock::kRepairByte);
  if (gRepairNotice) gRepairNotice(decl.label, Repair::Ended);
  return rc;
}

void RecordFile::build() {
  auto& s = *state_;
  s.dropWindow();
  if (s.isOpen() && s.shared) return setError(err::ExclusiveAccessRequired);
  if (s.isOpen()) {
    if (s.streaming) flush();
    s.closeKeys();
  } else {
    Opener o{s, decl_};
    int rc = o.open(hostPath(), false, false);
    if (rc == err::AccessDenied) rc = err::ExclusiveAccessRequired;
    if (rc != 0) return setError(rc);
  }
  auto fail = [&](int rc) {
    s.closeAll();
    setError(rc);
  };
  int rc = s.cutTail();
  if (rc == 0) rc = s.repairChain();
  if (rc) return fail(rc);
  {
    Listing listing{withExtension(s.path, "BLD")};
    for (std::size_t k = 0; k < s.layouts.size(); ++k)
      if ((rc = rebuildKey(s, k, listing, false))) return fail(rc);
    listing.flush();
  }
  if ((rc = s.openKeys())) return fail(rc);
  // The keys are new and synced: nothing a journal names is left to put right.
  if ((rc = s.journal.clear())) return fail(rc);
  s.keysDamaged = false;
  setError(0);
}

// ---------------------------------------------------------------------------------------
// Sequences and reading.

namespace {

using State = RecordFile::State;
using Window = State::Window;

// Record order: the first live record at or after n (forward) or at or before n.
int scanLive(State& s, std::uint32_t n, bool forward, std::span<std::uint8_t> rec,
             std::uint32_t& found) {
  const std::uint32_t hi = std::min(s.header.highest(), s.header.slots());
  const std::uint32_t lo = std::max<std::uint32_t>(s.header.lowest(), 1);
  if (s.header.highest() == 0) return err::RecordNotAvailable;
  std::uint8_t st = 0;
  std::uint32_t link = 0;
  if (forward) {
    for (std::uint32_t r = std::max(n, lo); r <= hi && r != 0; ++r) {
      if (int rc = s.readSlot(r, st, link, rec)) return rc == err::RecordNotFound ? err::RecordNotAvailable : rc;
      if (!(st & status::Deleted)) {
        found = r;
        return 0;
      }
    }
  } else {
    for (std::uint32_t r = std::min(n, hi); r >= lo && r != 0; --r) {
      if (int rc = s.readSlot(r, st, link, rec)) return rc == err::RecordNotFound ? err::RecordNotAvailable : rc;
      if (!(st & status::Deleted)) {
        found = r;
        return 0;
      }
    }
  }
  return err::RecordNotAvailable;
}

// Key order: where the walk starts that gives in turn what NEXT (forward) or PREVIOUS would
// return from the point, and the entry it starts from.
KeyStart walkStart(const State& s, bool forward, const KeyEntry*& from) {
  from = &s.lo;
  switch (s.point) {
    case State::Point::Start: return forward ? KeyStart::First : KeyStart::Last;
    case State::Point::At:
      if (!forward) from = &s.hi;
      return forward ? KeyStart::AtOrAfter : KeyStart::AtOrBefore;
    case State::Point::After:
    default: return forward ? KeyStart::After : KeyStart::Before;
  }
}

KeyFile& sequenceKey(State& s) { return *s.keyFiles[static_cast<std::size_t>(s.seqKey - 1)]; }

// --- read-ahead ----------------------------------------------------------------------------

// Key order: into the window, up to `most` entries that NEXT (forward) or PREVIOUS would
// return in turn from the point, their record numbers and key bytes; *end when the key has
// no entry past them. 0, or the key file's error when it gave no entry.
int gatherKeys(State& s, KeyFile& kf, bool forward, std::size_t most, bool& end) {
  Window& w = s.window;
  w.records.clear();
  w.keys.clear();
  const KeyEntry* from = nullptr;
  const KeyStart start = walkStart(s, forward, from);
  bool full = false;
  const int rc = kf.walk(start, from->key, from->record, [&](std::span<const std::uint8_t> key, std::uint32_t record) {
    w.records.push_back(record);
    w.keys.insert(w.keys.end(), key.begin(), key.end());
    full = w.records.size() >= most;
    return !full;
  });
  end = !full && rc == 0;
  return w.records.empty() ? rc : 0;
}

// Record order: into the window, up to `most` slot numbers from `from` on (or back) within
// the live bounds; *end when the last of them is the last of the bounds.
void gatherSlots(State& s, std::uint32_t from, bool forward, std::size_t most, bool& end) {
  Window& w = s.window;
  w.records.clear();
  end = true;
  if (s.header.highest() == 0) return;
  const std::uint32_t hi = std::min(s.header.highest(), s.header.slots());
  const std::uint32_t lo = std::max<std::uint32_t>(s.header.lowest(), 1);
  if (forward) {
    for (std::uint32_t r = std::max(from, lo); r <= hi && r != 0 && w.records.size() < most; ++r)
      w.records.push_back(r);
  } else {
    for (std::uint32_t r = std::min(from, hi); r >= lo && r != 0 && w.records.size() < most; --r)
      w.records.push_back(r);
  }
  end = w.records.empty() || w.records.back() == (forward ? hi : lo);
}

// Reads the slots of the window's entries, those that lie near each other in one read, and
// keeps, in sequence order, the entries whose slot could be read and is live, their records
// in the clear. In record order a slot that cannot be read ends the window (*stopped), as it
// ends a read. True when the last entry was kept.
bool readWindow(State& s, std::size_t keyLength, bool recordOrder, bool& stopped) {
  Window& w = s.window;
  const std::size_t n = w.count(), size = s.slotSize;
  w.slots.resize(n * size);
  w.alive.assign(n, 0);
  w.byRecord.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) w.byRecord[i] = i;
  std::sort(w.byRecord.begin(), w.byRecord.end(), [&](std::uint32_t a, std::uint32_t b) {
    return w.records[a] != w.records[b] ? w.records[a] < w.records[b] : a < b;
  });
  const std::uint32_t slots = s.header.slots();
  const auto gap = static_cast<std::uint32_t>(kWindowGap / size);
  const auto longest = static_cast<std::uint32_t>(std::max<std::size_t>((kWindowMost + kWindowGap) / size, 1));
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t first = w.records[w.byRecord[i]];
    if (first == 0 || first > slots) {
      ++i;
      continue;
    }
    if (const std::uint8_t* p = s.pendingSlot(first)) {
      std::copy_n(p, size, w.slots.data() + std::size_t{w.byRecord[i]} * size);
      w.alive[w.byRecord[i]] = 1;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::uint32_t last = first;
    for (; j < n; ++j) {
      const std::uint32_t r = w.records[w.byRecord[j]];
      if (r > slots || r - last > gap + 1 || r - first >= longest || s.pendingSlot(r) != nullptr) break;
      last = r;
    }
    const std::size_t bytes = std::size_t{last - first + 1} * size;
    s.slotReads += last - first + 1;
    // Slots that follow each other in the file as in the window (record order, or a key
    // in the order the records were added) are read straight into place.
    bool inPlace = j - i == std::size_t{last - first + 1};
    for (std::size_t k = i + 1; inPlace && k < j; ++k) inPlace = w.byRecord[k] == w.byRecord[k - 1] + 1;
    std::uint8_t* to = w.slots.data() + std::size_t{w.byRecord[i]} * size;
    if (!inPlace) {
      w.run.resize(bytes);
      to = w.run.data();
    }
    const std::size_t got = readAt(s.fd, to, bytes, s.slotOffset(first));
    for (; i < j; ++i) {
      const std::uint32_t e = w.byRecord[i];
      const std::size_t at = std::size_t{w.records[e] - first} * size;
      if (at + size > got) continue;
      if (!inPlace) std::copy_n(w.run.data() + at, size, w.slots.data() + std::size_t{e} * size);
      w.alive[e] = 1;
    }
  }
  std::size_t kept = 0;
  bool lastKept = false;
  stopped = false;
  for (std::size_t e = 0; e < n; ++e) {
    lastKept = false;
    if (!w.alive[e]) {
      if (!recordOrder) continue;
      stopped = true;
      break;
    }
    std::uint8_t* slot = w.slots.data() + e * size;
    if (slot[0] & status::Deleted) continue;
    if (s.enciphered)
      s.cipher.applyRecord(w.records[e], get32(slot + 1), std::span(slot + kSlotPrefix, size - kSlotPrefix));
    if (kept != e) {
      std::copy_n(slot, size, w.slots.data() + kept * size);
      w.records[kept] = w.records[e];
      if (keyLength != 0)
        std::copy_n(w.keys.data() + e * keyLength, keyLength, w.keys.data() + kept * keyLength);
    }
    ++kept;
    lastKept = true;
  }
  w.records.resize(kept);
  return lastKept;
}

// Fills the window from the point, with the change lock held and the header read: the
// entries NEXT (forward) or PREVIOUS would return in turn, as many as the window's budget
// of slots, those whose record is gone passed over. 0, or the error a read would give.
int fillWindow(State& s, bool forward) {
  Window& w = s.window;
  w.valid = false;
  const std::size_t most = std::max<std::size_t>(w.budget / s.slotSize, 1);
  if (s.order == State::Order::Records) {
    std::uint32_t from = 0;
    switch (s.point) {
      case State::Point::Start: from = forward ? 1 : std::numeric_limits<std::uint32_t>::max(); break;
      case State::Point::At: from = s.recPoint; break;
      case State::Point::After:
        if ((forward && s.recPoint == std::numeric_limits<std::uint32_t>::max()) || (!forward && s.recPoint == 0))
          return err::RecordNotAvailable;
        from = forward ? s.recPoint + 1 : s.recPoint - 1;
        break;
    }
    for (;;) {
      bool end = false, stopped = false;
      gatherSlots(s, from, forward, most, end);
      if (w.records.empty()) return err::RecordNotAvailable;
      const std::uint32_t last = w.records.back();
      const bool lastKept = readWindow(s, 0, true, stopped);
      if (w.count() > 0) {
        w.endsAtLast = end && lastKept;
        break;
      }
      if (stopped || end) return err::RecordNotAvailable;
      from = forward ? last + 1 : last - 1;
    }
  } else {
    KeyFile& kf = sequenceKey(s);
    const std::size_t length = s.layouts[static_cast<std::size_t>(s.seqKey - 1)].length();
    // Entries whose record is gone (a station died half-way through a change) are passed.
    for (std::uint64_t passed = 0;;) {
      bool end = false, stopped = false;
      if (int rc = gatherKeys(s, kf, forward, most, end)) return rc;
      if (w.records.empty()) return err::RecordNotAvailable;
      const std::size_t examined = w.count();
      // The point passes the entries examined, as reading them one at a time would.
      s.lo.key.assign(w.keys.end() - static_cast<std::ptrdiff_t>(length), w.keys.end());
      s.lo.record = w.records.back();
      s.hi = s.lo;
      s.point = State::Point::After;
      const bool lastKept = readWindow(s, length, false, stopped);
      if (w.count() > 0) {
        w.endsAtLast = end && lastKept;
        break;
      }
      passed += examined;
      if (passed > s.header.slots()) return err::RebuildKeys;
      if (end) return err::RecordNotAvailable;
    }
  }
  w.valid = true;
  w.forward = forward;
  w.next = 0;
  w.proof = s.changes;
  w.provedAt = Clock::now();
  s.windowHold.resize(static_cast<std::int64_t>(w.slots.capacity() + w.run.capacity() + w.keys.capacity()));
  return 0;
}

// Serves the window's next entry: its record into the buffer, and the point and the current
// record as reading it from the file would leave them.
void serveWindow(State& s, std::span<std::uint8_t> buffer) {
  Window& w = s.window;
  const std::size_t e = w.next++;
  std::copy_n(w.slots.data() + e * s.slotSize + kSlotPrefix, buffer.size(), buffer.begin());
  const std::uint32_t n = w.records[e];
  s.current = static_cast<std::int32_t>(n);
  s.point = State::Point::After;
  if (s.order == State::Order::Records) {
    s.recPoint = n;
    return;
  }
  const std::size_t length = s.layouts[static_cast<std::size_t>(s.seqKey - 1)].length();
  const std::uint8_t* key = w.keys.data() + e * length;
  s.lo.key.assign(key, key + length);
  s.lo.record = n;
  s.hi = s.lo;
}

// True when the window may be used without a look at the file: this station has the file
// to itself, or the last look is younger than the read-ahead age (kWindowAge).
bool windowFresh(const State& s) {
  return !s.shared || s.streaming || Clock::now() - s.window.provedAt <= gWindowAge;
}

// True when the window, looked at again now (the change lock held, the header read), still
// holds what the file holds: no station changed the file since it was filled.
bool windowProved(State& s) {
  if (!s.window.valid || s.changes != s.window.proof) return false;
  s.window.provedAt = Clock::now();
  return true;
}

// What the window knows of the sequence's end in this direction (EOF forward, BOF back):
// true, with *end set, when it knows.
bool windowKnowsEnd(const State& s, bool forward, bool& end) {
  const Window& w = s.window;
  if (!w.valid || w.forward != forward) return false;
  if (w.next < w.count()) {
    end = false;
    return true;
  }
  if (!w.endsAtLast) return false;
  end = true;
  return true;
}

// NEXT and PREVIOUS.
void readInOrder(State& s, std::span<std::uint8_t> buffer, bool forward) {
  if (!s.isOpen()) return setError(err::FileNotOpen);
  if (s.order == State::Order::None) return setError(err::RecordNotAvailable);
  Window& w = s.window;
  if (w.valid && w.forward != forward) s.dropWindow();
  const bool more = w.valid && w.next < w.count();
  if (more && windowFresh(s)) {
    serveWindow(s, buffer);
    return setError(0);
  }
  const bool usedUp = w.valid && !more;
  const int rc = s.reading([&] {
    if (more && windowProved(s)) return 0;
    if (usedUp) w.budget = std::min(w.budget * 2, kWindowMost);
    return fillWindow(s, forward);
  });
  if (rc == 0) serveWindow(s, buffer);
  setError(rc);
}

// EOF (forward) and BOF: whether a NEXT (PREVIOUS) would find no further record.
bool atEnd(State& s, bool forward) {
  if (!s.isOpen() || s.order == State::Order::None) return true;
  bool end = true;
  if (windowFresh(s) && windowKnowsEnd(s, forward, end)) return end;
  s.reading([&] {
    if (windowProved(s) && windowKnowsEnd(s, forward, end)) return 0;
    if (s.order == State::Order::Records) {
      if (forward) {
        const std::uint32_t hi = s.header.highest();
        switch (s.point) {
          case State::Point::Start: end = hi == 0; break;
          case State::Point::At: end = s.recPoint > hi; break;
          case State::Point::After: end = s.recPoint >= hi; break;
        }
      } else {
        const std::uint32_t lo = s.header.lowest();
        switch (s.point) {
          case State::Point::Start: end = lo == 0; break;
          case State::Point::At: end = lo == 0 || s.recPoint < lo; break;
          case State::Point::After: end = lo == 0 || s.recPoint <= lo; break;
        }
      }
    } else {
      const KeyEntry* from = nullptr;
      const KeyStart start = walkStart(s, forward, from);
      bool any = false;
      (void)sequenceKey(s).walk(start, from->key, from->record, [&](std::span<const std::uint8_t>, std::uint32_t) {
        any = true;
        return false;
      });
      end = !any;
    }
    return 0;
  });
  return end;
}

}  // namespace

void RecordFile::set(std::int32_t position) {
  auto& s = *state_;
  s.dropWindow();
  s.order = State::Order::Records;
  if (position <= 0) {
    s.point = State::Point::Start;
  } else {
    s.point = State::Point::At;
    s.recPoint = static_cast<std::uint32_t>(position);
  }
  setError(isOpen() ? 0 : err::FileNotOpen);
}

void RecordFile::next() { readInOrder(*state_, buffer_, true); }
void RecordFile::previous() { readInOrder(*state_, buffer_, false); }

void RecordFile::skip(int n) {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  s.dropWindow();
  if (s.order == State::Order::None) return setError(err::RecordNotAvailable);
  if (n == 0) return setError(0);
  const bool forward = n > 0;
  long steps = std::abs(static_cast<long>(n));
  setError(s.reading([&] {
    if (s.order == State::Order::Records) {
      // Record order: the live record at the point, then n live records on.
      std::vector<std::uint8_t>& rec = s.recBuf;
      rec.resize(buffer_.size());
      std::uint32_t at = 0;
      std::uint32_t from = s.point == State::Point::Start
                               ? (forward ? 1 : std::numeric_limits<std::uint32_t>::max())
                               : s.recPoint;
      if (scanLive(s, from, forward, rec, at) == 0) {
        for (; steps > 0; --steps) {
          std::uint32_t nextAt = 0;
          if ((forward && at == std::numeric_limits<std::uint32_t>::max()) || (!forward && at <= 1)) break;
          if (scanLive(s, forward ? at + 1 : at - 1, forward, rec, nextAt) != 0) break;
          at = nextAt;
        }
        s.recPoint = at;
        s.point = State::Point::At;
      }
      return 0;
    }
    // Key order: from the entry at the point (the one read, or the first a read would
    // give), n entries on, stopping at the last there is.
    const bool after = s.point == State::Point::After;
    const long visits = after ? steps : steps + 1;
    KeyEntry& at = s.walked;
    if (after) at = s.lo;
    long visited = 0;
    const KeyEntry* from = nullptr;
    const KeyStart start = walkStart(s, forward, from);
    if (int rc = sequenceKey(s).walk(start, from->key, from->record, [&](std::span<const std::uint8_t> key, std::uint32_t record) {
          at.key.assign(key.begin(), key.end());
          at.record = record;
          return ++visited < visits;
        }))
      return rc;
    if (after || visited > 0) {
      s.lo = s.hi = at;
      s.point = State::Point::At;
    }
    return 0;
  }));
}

void RecordFile::get(std::int32_t position) {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  s.dropWindow();
  if (position == 0) {
    s.current = 0;
    return setError(0);
  }
  if (position < 0) return setError(err::RecordNotFound);
  setError(s.reading([&] {
    std::vector<std::uint8_t>& rec = s.recBuf;
    rec.resize(buffer_.size());
    std::uint8_t st = 0;
    std::uint32_t link = 0;
    int rc = s.readSlot(static_cast<std::uint32_t>(position), st, link, rec);
    if (rc == 0 && (st & status::Deleted)) rc = err::RecordNotFound;
    if (rc == 0) {
      std::copy(rec.begin(), rec.end(), buffer_.begin());
      s.current = position;
    }
    return rc;
  }));
}

bool RecordFile::eof() const { return atEnd(*state_, true); }
bool RecordFile::bof() const { return atEnd(*state_, false); }

std::int32_t RecordFile::pointer() const { return state_->current; }

std::int32_t RecordFile::records() {
  auto& s = *state_;
  if (!s.isOpen()) return 0;
  s.reading([] { return 0; });
  return static_cast<std::int32_t>(s.header.live());
}

// ---------------------------------------------------------------------------------------
// Changes.

// ADD, PUT and DELETE: a change that met key files left unsound (46) is taken back whole,
// so it is made once more, after the repair its next start makes; nothing the caller gave
// is lost to another station's crash.
namespace {
template <class Attempt>
void withRepair(RecordFile::State& s, Attempt&& attempt) {
  attempt();
  if (errorCode() == err::RebuildKeys && s.isOpen() && !s.streaming && s.keysDamaged) attempt();
}
}  // namespace

void RecordFile::add() {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  withRepair(s, [&] { addOnce(); });
}

void RecordFile::addOnce() {
  auto& s = *state_;
  if (int rc = s.beginChange()) {
    s.endChange();
    return setError(rc);
  }
  auto finish = [&](int rc) {
    s.endChange();
    setError(rc);
  };
  // The entries go in unique keys first. They are looked up before anything is written (in
  // a batch the first of them refuses a repeated value itself and writes nothing then).
  const auto entries = s.entriesOf(buffer_, 0);
  std::vector<std::size_t> order;
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (!entries[k].key.empty() && s.layouts[k].unique() == (pass == 0)) order.push_back(k);
  for (std::size_t i = s.streaming ? 1 : 0; i < order.size() && s.layouts[order[i]].unique(); ++i) {
    int error = 0;
    if (s.keyFiles[order[i]]->find(entries[order[i]].key, &error)) return finish(err::DuplicateKey);
    if (error) return finish(error);
  }

  // A deleted slot at the head of the chain is taken again; otherwise a new slot past the
  // header's count, which no station reads until the header counts it. A chain whose head is
  // not a deleted slot, or links past the slots, is not followed: the file is repaired.
  std::uint32_t n = 0, link = 0;
  bool reuse = false;
  s.oldSlot.clear();
  if ((s.header.flags() & flag::Reuse) && s.header.chain() != 0) {
    int rc = s.readRawSlot(s.header.chain(), s.oldSlot);
    if (rc == 0 && (s.oldSlot[0] & status::Deleted) && get32(&s.oldSlot[1]) <= s.header.slots()) {
      n = s.header.chain();
      link = get32(&s.oldSlot[1]);
      reuse = true;
    } else {
      s.keysDamaged = true;
      return finish(rc ? rc : err::RebuildKeys);
    }
  }
  if (!reuse) {
    s.oldSlot.clear();
    if (s.header.slots() >= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
      return finish(err::DiskFull);
    n = s.header.slots() + 1;
  }
  std::uint32_t keys = 0;
  for (std::size_t k : order) keys |= State::keyBit(k);
  // The slot: a new one lies past the header's count; a reused one is still a deleted slot
  // on the chain until the header says otherwise, and keeps its link for the repair after a
  // crash (in an enciphered file the link becomes the record's nonce, and that repair puts
  // the rest of the chain together from the deleted slots).
  s.makeSlot(n, status::Added, reuse ? link : 0, buffer_, s.newSlot);
  Header next = s.header;
  if (reuse) {
    next.setChain(link);
    next.setDeleted(next.deleted() - 1);
  } else {
    next.setSlots(n);
  }
  if (next.highest() == 0 || n > next.highest()) next.setHighest(n);
  if (next.lowest() == 0 || n < next.lowest()) next.setLowest(n);
  const int rc = s.commit(keys, n, next, [&] {
    std::size_t done = 0;
    int failed = 0;
    for (; done < order.size(); ++done)
      if ((failed = s.keyFiles[order[done]]->insert(KeyEntry{entries[order[done]].key, n}))) break;
    // Undo what went in; a key file that cannot be trusted stays marked for rebuilding.
    if (failed != 0 && failed != err::RebuildKeys)
      for (std::size_t i = 0; i < done; ++i)
        if (s.keyFiles[order[i]]->remove(KeyEntry{entries[order[i]].key, n})) failed = err::RebuildKeys;
    return failed;
  });
  if (rc == 0) s.current = static_cast<std::int32_t>(n);
  finish(rc);
}

void RecordFile::put() {
  if (!state_->isOpen()) return setError(err::FileNotOpen);
  withRepair(*state_, [&] { putOnce(); });
}

void RecordFile::putOnce() {
  auto& s = *state_;
  std::uint32_t n = 0;
  std::uint8_t st = 0;
  std::uint32_t link = 0;
  std::vector<std::uint8_t> old(buffer_.size());
  if (int rc = s.beginRecordChange(n, st, link, old)) return setError(rc);
  auto finish = [&](int rc) {
    s.endChange();
    setError(rc);
  };
  // The entries now on disk, from the record as stored.
  const auto before = s.entriesOf(old, n);
  const auto after = s.entriesOf(buffer_, n);
  for (std::size_t k = 0; k < after.size(); ++k) {
    if (after[k].key.empty() || after[k].key == before[k].key || !s.layouts[k].unique()) continue;
    int error = 0;
    auto found = s.keyFiles[k]->find(after[k].key, &error);
    if (error) return finish(error);
    if (found && *found != n) return finish(err::DuplicateKey);
  }
  std::uint32_t keys = 0;
  for (std::size_t k = 0; k < after.size(); ++k)
    if (after[k].key != before[k].key) keys |= State::keyBit(k);
  const auto newStatus = static_cast<std::uint8_t>((st | status::Rewritten) & ~status::Held);
  s.makeSlot(n, newStatus, link, buffer_, s.newSlot);
  Header next = s.header;
  const int rc = s.commit(keys, n, next, [&] {
    for (std::size_t k = 0; k < after.size(); ++k) {
      if (after[k].key == before[k].key) continue;
      int failed = 0;
      if (!before[k].key.empty()) failed = s.keyFiles[k]->remove(before[k]);
      if (failed == 0 && !after[k].key.empty()) failed = s.keyFiles[k]->insert(after[k]);
      if (failed) return failed == err::DuplicateKey ? err::RebuildKeys : failed;
    }
    return 0;
  });
  if (rc == 0 && s.held == n) s.dropHoldLock();
  finish(rc);
}

void RecordFile::remove() {
  if (!state_->isOpen()) return setError(err::FileNotOpen);
  withRepair(*state_, [&] { removeOnce(); });
}

void RecordFile::removeOnce() {
  auto& s = *state_;
  std::uint32_t n = 0;
  std::uint8_t st = 0;
  std::uint32_t link = 0;
  std::vector<std::uint8_t> old(buffer_.size());
  if (int rc = s.beginRecordChange(n, st, link, old)) return setError(rc);
  auto finish = [&](int rc) {
    s.endChange();
    setError(rc);
  };
  const auto entries = s.entriesOf(old, n);
  std::uint32_t keys = 0;
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (!entries[k].key.empty()) keys |= State::keyBit(k);
  // The status and link the slot gets: deleted, at the head of the chain.
  const auto newStatus = static_cast<std::uint8_t>((st | status::Deleted) & ~status::Held);
  s.newSlot.assign(kSlotPrefix, newStatus);
  put32(&s.newSlot[1], s.header.chain());
  s.oldSlot.resize(kSlotPrefix);
  Header next = s.header;
  next.setChain(n);
  next.setDeleted(next.deleted() + 1);
  if (int rc = s.boundsWithout(next, n)) return finish(rc);
  const int rc = s.commit(keys, n, next, [&] {
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (!entries[k].key.empty())
        if (int failed = s.keyFiles[k]->remove(entries[k])) return failed;
    return 0;
  });
  if (rc == 0) {
    if (s.held == n) s.dropHoldLock();
    s.current = 0;
  }
  finish(rc);
}

void RecordFile::hold(double seconds) {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  if (s.current <= 0) return setError(err::RecordNotAvailable);
  const auto n = static_cast<std::uint32_t>(s.current);
  if (s.held == n) return setError(0);
  if (s.held) release();
  const auto deadline = deadlineAfter(seconds > 0 ? seconds : gWait);
  int round = 0;
  for (;;) {
    if (int rc = s.beginChange()) {
      s.endChange();
      return setError(rc);
    }
    std::uint8_t st = 0;
    std::uint32_t link = 0;
    int rc = s.readStatus(n, st, link);
    if (rc == 0 && (st & status::Deleted)) rc = err::RecordNotFound;
    if (rc != 0) {
      s.endChange();
      return setError(rc);
    }
    if (filelock::tryLock(s.fd, filelock::holdByte(n), Mode::Exclusive)) {
      // Taken: either free or left by a station that died (its 0x40 is stale).
      s.held = n;
      if (!(st & status::Held)) {
        rc = s.writeStatusByte(n, static_cast<std::uint8_t>(st | status::Held));
        if (rc == 0) rc = s.writeHeaderDurably(true);
      }
      if (rc) s.dropHoldLock();
      s.endChange();
      return setError(rc);
    }
    s.endChange();
    if (Clock::now() >= deadline || s.streaming) return setError(err::RecordHeld);
    pause(round);
  }
}

void RecordFile::release() {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  if (!s.held) return setError(0);
  const std::uint32_t n = s.held;
  int rc = s.beginChange();
  if (rc == 0) {
    std::uint8_t st = 0;
    std::uint32_t link = 0;
    if (s.readStatus(n, st, link) == 0 && (st & status::Held) && !(st & status::Deleted)) {
      rc = s.writeStatusByte(n, static_cast<std::uint8_t>(st & ~status::Held));
      if (rc == 0) rc = s.writeHeaderDurably(true);
    }
  }
  s.endChange();
  s.dropHoldLock();
  setError(rc);
}

void RecordFile::lock(double seconds) {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  s.dropWindow();
  if (s.locked) return setError(0);
  const auto deadline = deadlineAfter(seconds > 0 ? seconds : gWait);
  int round = 0;
  for (;;) {
    if (int rc = s.lockChanges(Mode::Exclusive)) return setError(rc);
    int rc = s.readHeader();
    if (rc == 0 && s.header.lockedElsewhere() == 0 &&
        filelock::tryLock(s.fd, filelock::kFileLockByte, Mode::Exclusive)) {
      // Taken: a 0x01 found here was left by a station that died.
      s.locked = true;
      rc = s.writeHeaderDurably(false);
      if (rc) {
        s.locked = false;
        filelock::unlock(s.fd, filelock::kFileLockByte);
      }
      s.unlockChanges();
      return setError(rc);
    }
    s.unlockChanges();
    if (rc) return setError(rc);
    if (Clock::now() >= deadline) return setError(err::FileLocked);
    pause(round);
  }
}

void RecordFile::unlock() {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  s.dropWindow();
  if (!s.locked) return setError(0);
  int rc = s.lockChanges(Mode::Exclusive);
  if (rc == 0) {
    rc = s.readHeader();
    s.locked = false;
    if (rc == 0) rc = s.writeHeaderDurably(false);
    s.unlockChanges();
  }
  s.locked = false;
  filelock::unlock(s.fd, filelock::kFileLockByte);
  setError(rc);
}

void RecordFile::stream() {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  if (s.streaming) return setError(0);
  int rc = s.beginChange();
  if (rc == 0) rc = s.journalBatch();
  if (rc == 0) rc = s.markKeys(s.allKeys());
  if (rc != 0) {
    if (s.journal.active()) s.undoChange(s.allKeys());
    s.endChange();
    return setError(rc);
  }
  // The change lock stays taken (changeDepth 1) until FLUSH. The keys that allow duplicates
  // hold their new entries back, sorted within a share of the sort budget, and take them in
  // key order at FLUSH (or when this station reads or removes by them before).
  std::size_t holding = 0;
  for (const auto& layout : s.layouts) holding += layout.unique() ? 0u : 1u;
  if (holding != 0 && !s.batchRuns) s.batchRuns = std::make_unique<TempFolder>(s.path);
  for (std::size_t k = 0; k < s.keyFiles.size(); ++k) {
    auto& kf = s.keyFiles[k];
    std::size_t nodes = gBatchBytes != 0 ? gBatchBytes / 512 / s.keyFiles.size() : kBatchNodes;
    if (!s.layouts[k].unique()) {
      kf->setBatchRuns(s.batchRuns.get(), gSortBytes / holding);
      nodes = std::min(nodes, kHeldBatchNodes);
    }
    kf->setBatchNodes(nodes);
    kf->setBatch(true);
  }
  s.streaming = true;
  s.streamDirty = false;
  setError(0);
}

void RecordFile::flush() {
  auto& s = *state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  s.dropWindow();
  if (!s.streaming) return setError(0);
  int rc = 0;
  for (auto& kf : s.keyFiles) {
    int r = kf->flushBatch();
    kf->setBatch(false);
    kf->setBatchRuns(nullptr, 0);
    if (r && !rc) rc = r;
  }
  s.batchRuns.reset();
  if (int r = s.flushPending(); r && !rc) rc = r;
  const bool dirty = s.streamDirty;
  s.streaming = false;
  s.streamDirty = false;
  if (rc) s.undoChange(s.allKeys());
  if (dirty && !s.keysDamaged) {
    // The header is the batch's completion point: when it cannot be written the marks stay.
    if (int r = s.commitHeader()) {
      s.undoChange(s.allKeys());
      if (!rc) rc = r;
    }
  }
  if (!s.keysDamaged) {
    int r = s.clearMarks();
    if (r && !rc) rc = r;
    // A batch that changed nothing (every operation refused, or none) leaves the journal
    // naming what it named before, and no header entry that would read as a change cut short.
    if (dirty) s.journal.end(!io::durable());
    else s.journal.retract();
  }
  // The change lock taken by STREAM.
  s.changeDepth = 1;
  s.unlockChanges();
  setError(rc);
}

}  // namespace rt
