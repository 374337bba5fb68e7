// The state of an open record file, shared by the files of the record services: the header
// and what proves the caches, the slots, the journal and durability, the single change,
// the locks and the key files. Each file of the services owns one concern:
//   records.cpp          the services' settings, the record buffer and its fields, the keys
//   records_state.cpp    the header cache, slot reads and writes, the change lock, key files
//   records_open.cpp     opening, creating, closing (the checks of a file against its
//                        declaration) and BUILD
//   records_build.cpp    the repairs of what a station left unsound, BUILD's phases
//   records_read.cpp     sequences, the read-ahead window, GET, EOF and BOF
//   records_change.cpp   ADD, PUT, DELETE and their one commit, HOLD, LOCK, STREAM and FLUSH,
//                        and what a change cut short left, put right
// For those files alone.
#pragma once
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

#include "internal/journal.h"
#include "internal/keypager.h"
#include "runtime/base/dospath.h"
#include "runtime/base/memory.h"
#include "runtime/files/cipher.h"
#include "runtime/files/datafile.h"
#include "runtime/files/errors.h"
#include "runtime/files/filelock.h"
#include "runtime/files/io.h"
#include "runtime/files/runsort.h"

namespace rt {

using namespace datafile;

namespace recordsimpl {

using Clock = std::chrono::steady_clock;
using filelock::Mode;

inline int gWait = 0;  // seconds; 0: no retry
inline RepairNotice gRepairNotice = nullptr;
inline std::uint64_t gRepairs = 0;
inline std::size_t gSortBytes = std::size_t{16} << 20;
inline std::size_t gBatchBytes = 0;  // 0: the key files' own batch size
inline bool gAddLog = true;          // durable adds into new slots go through the log of adds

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
inline Clock::duration gWindowAge = kWindowAge;
// The bytes of slots the first window of a sequence reads, and the most one reads: a
// window used up doubles the next, so a loop that changes each record it reads (every
// change drops the window) reads little ahead, and a long scan reads in large runs.
constexpr std::size_t kWindowFirst = 4 * 1024;
constexpr std::size_t kWindowMost = 64 * 1024;
// Slots of a window that lie this close together are read in one read, the gap with them.
constexpr std::size_t kWindowGap = 4 * 1024;
// The slots each open file keeps in memory (State::SlotCache), in bytes, and the windows
// whose slots it keeps: those of a screen's page, not of a long scan, which would only
// push the others out.
constexpr std::size_t kSlotCacheBytes = 48 * 1024;
constexpr std::size_t kWindowCached = 16 * 1024;

// Looks (records.h): the current one, and whether one is open.
inline std::uint64_t gLook = 1;
inline bool gLookOpen = false;

inline Clock::time_point deadlineAfter(double seconds) {
  if (!(seconds > 0)) return Clock::now();
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::min(seconds, 1e6)));
}

inline void pause(int& round) {
  // 0.1 ms growing to 20 ms between tries.
  const int us = std::min(100 << std::min(round, 8), 20000);
  ++round;
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// The count read; 0 when the read fails.
inline std::size_t readAt(int fd, void* buf, std::size_t size, off_t at) {
  const long got = io::readAt(fd, buf, size, at);
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}
using io::openError;
using io::writeAt;

}  // namespace recordsimpl
using namespace recordsimpl;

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
  // The journal on disk is the log of adds this station keeps, as it left it (shared; alone
  // no other station writes it).
  bool journalMine = false;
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
  bool keysDamaged = false;   // a change of ours failed half-way, or a read found a key unsound
  bool buildFollows = false;  // opened for BUILD, which makes every key anew
  bool needsRepair = false;   // the header read last does not agree with itself
  bool keysMoved = false;     // another station changed the file since the key files were looked at
  bool keysOut = false;       // a repair that failed closed the key files: the next one opens them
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
    std::size_t budget = kWindowFirst;    // bytes of slots the next fill reads
    std::vector<std::uint32_t> records;   // the entries, in sequence order; live ones once filled
    std::vector<std::uint8_t> keys;       // key order: their key bytes
    std::vector<std::uint8_t> slots;      // their slots, the records in the clear
    std::vector<std::uint8_t> alive;      // while filling: read and not deleted
    std::vector<std::uint32_t> byRecord;  // while filling: entries in slot order
    std::vector<std::uint8_t> run;        // while filling: one read of nearby slots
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

  // The slots this station read lately, as on disk, kept while no other station changed the
  // file (`changes` as when they were read): the header's stamp and counts prove them as
  // they prove the key nodes. This station's own writes replace what they overwrite. Reads
  // are served from them (not changes, which read the slot under their own lock).
  struct SlotCache {
    std::uint64_t changes = 0;
    std::size_t capacity = 0;  // slots
    std::size_t hand = 0;      // the place the next slot takes
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> owner;  // the record in each place, 0: none
    // (record, place), sorted by record; its room is taken once, so reads allocate nothing.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
    auto find(std::uint32_t n) {
      return std::lower_bound(index.begin(), index.end(),
                              std::pair<std::uint32_t, std::uint32_t>{n, 0});
    }
    bool holds(decltype(index)::iterator it, std::uint32_t n) const {
      return it != index.end() && it->first == n;
    }
  } slotCache;
  memory::Hold slotCacheHold;

  const std::uint8_t* cachedSlot(std::uint32_t n) {
    if (streaming || slotCache.changes != changes) return nullptr;
    const auto it = slotCache.find(n);
    if (!slotCache.holds(it, n)) return nullptr;
    return slotCache.bytes.data() + std::size_t{it->second} * slotSize;
  }
  void keepSlot(std::uint32_t n, const std::uint8_t* bytes) {
    if (streaming || slotSize == 0) return;
    SlotCache& c = slotCache;
    if (c.changes != changes) {
      clearSlotCache();
      c.changes = changes;
    }
    if (c.capacity == 0) {
      c.capacity = std::max<std::size_t>(kSlotCacheBytes / slotSize, 64);
      c.bytes.assign(c.capacity * slotSize, 0);
      c.owner.assign(c.capacity, 0);
      c.index.reserve(c.capacity);
      slotCacheHold.resize(static_cast<std::int64_t>(c.bytes.size() + c.capacity * 12));
    }
    std::uint32_t at = 0;
    if (const auto it = c.find(n); c.holds(it, n)) {
      at = it->second;
    } else {
      at = static_cast<std::uint32_t>(c.hand);
      c.hand = (c.hand + 1) % c.capacity;
      if (c.owner[at] != 0) forgetCachedSlot(c.owner[at]);
      c.owner[at] = n;
      c.index.insert(c.find(n), {n, at});
    }
    std::copy_n(bytes, slotSize, c.bytes.data() + std::size_t{at} * slotSize);
  }
  void forgetCachedSlot(std::uint32_t n) {
    const auto it = slotCache.find(n);
    if (!slotCache.holds(it, n)) return;
    slotCache.owner[it->second] = 0;
    slotCache.index.erase(it);
  }
  void clearSlotCache() {
    slotCache.index.clear();
    std::fill(slotCache.owner.begin(), slotCache.owner.end(), 0u);
  }
  // What this station read of the file may no longer be what it holds (a change cut short
  // was put right, a write failed): nothing read is kept.
  void forgetSlot() {
    memo.record = 0;
    clearSlotCache();
  }
  // Slot n is written.
  void forgetSlot(std::uint32_t n) {
    memo.record = 0;
    forgetCachedSlot(n);
  }

  // The look (records.h) in which the header last proved what memory holds, 0 for none;
  // while that look lasts, reads are served from memory without a look at the file.
  std::uint64_t provedLook = 0;
  bool proofCurrent() const {
    return shared && !streaming && gLookOpen && provedLook == gLook && !needsRepair && !keysDamaged;
  }
  // What a read's body meets before it reads a slot or a node from disk (diskGate): nothing,
  // err::NotInMemory for a read to be served from memory alone (which then looks at the
  // file), or the look at the journal's head, made then and once (soundForReading).
  enum class Gate { Open, MemoryOnly, PeekFirst } gate = Gate::Open;
  int diskGate() {
    switch (gate) {
      case Gate::Open: return 0;
      case Gate::MemoryOnly: return err::NotInMemory;
      case Gate::PeekFirst: break;
    }
    gate = Gate::Open;
    const std::uint8_t* now = headerOnDisk();
    if (now == nullptr) return err::InvalidDataFile;
    // A journal left open: the read is made again after the file is put right.
    return journal.peek(std::span(now, kHeaderSize)).open ? err::NotInMemory : 0;
  }
  static int diskGateOf(void* state) { return static_cast<State*>(state)->diskGate(); }
  bool inRead = false;  // a read's body is running: slots may come from the slot cache

  // Drops what was read ahead; `restart` starts the next window small again.
  void dropWindow(bool restart = true) {
    window.valid = false;
    if (restart) window.budget = kWindowFirst;
  }

  Order order = Order::None;
  int seqKey = 0;
  Point point = Point::Start;
  KeyEntry lo, hi;             // key order: the point (lo for NEXT, hi for PREVIOUS)
  KeyEntry walked;             // key order: the entry a SKIP stops at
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
  int loadHeader(bool anew);

  // A read of the file: the shared change lock (none for a file open for this station
  // alone), the header as on disk, `body`, the lock released. 0 or the first error code.
  //
  // A shared file's read is served from memory when it can be: without a look at the file
  // while the header proved memory in the current look (records.h), else after the header
  // read under the lock proves it. Only a read that must go to disk beyond the header looks
  // at the journal (soundForReading): what memory holds was read under the change lock, or
  // written by this station, and a header unchanged since says that no change completed
  // meanwhile, so it is the file as it is, or as a change that a dead station left half
  // done is taken back to.
  template <class Body>
  int reading(Body&& body) {
    const bool fromMemory = shared && !streaming && changeDepth == 0;
    if (fromMemory && proofCurrent()) {
      ++changeDepth;
      const int rc = gated(body, Gate::MemoryOnly);
      --changeDepth;
      if (rc != err::NotInMemory) return rc;
    }
    if (int rc = lockChanges(Mode::Shared)) return rc;
    int rc = readHeader();
    bool proved = rc == 0;
    if (rc == 0 && fromMemory && !needsRepair && !keysDamaged) {
      rc = gated(body, Gate::PeekFirst);
      if (rc == err::NotInMemory) rc = fromDisk(body);
    } else if (rc == 0) {
      rc = fromDisk(body);
    }
    if (rc == err::RebuildKeys && changeDepth == 1 && !streaming) {
      // A key file found unsound on the way (links that lead back or run in a circle): the
      // file is repaired and the read made once more, never ended early.
      keysDamaged = true;
      proved = false;
      rc = fromDisk(body);
    }
    unlockChanges();
    provedLook = proved && fromMemory && gLookOpen && !needsRepair && !keysDamaged ? gLook : 0;
    return rc;
  }

  // The body run behind the gate; err::NotInMemory (with the sequence as it was before)
  // when the gate stopped it.
  template <class Body>
  int gated(Body& body, Gate g) {
    saveSequence();
    gate = g;
    keys::setDiskGate(&State::diskGateOf, this);
    const int rc = inBody(body);
    keys::setDiskGate(nullptr, nullptr);
    gate = Gate::Open;
    if (rc == err::NotInMemory) restoreSequence();
    return rc;
  }

  template <class Body>
  int fromDisk(Body& body) {
    const int rc = soundForReading();
    return rc == 0 ? inBody(body) : rc;
  }

  template <class Body>
  int inBody(Body& body) {
    const bool was = inRead;
    inRead = true;
    const int rc = body();
    inRead = was;
    return rc;
  }

  // The sequence as a read found it, put back when the read must be made again.
  struct Sequence {
    int order = 0, seqKey = 0, point = 0;
    KeyEntry lo, hi, walked;
    std::uint32_t recPoint = 0;
    std::int32_t current = 0;
    std::size_t budget = 0;
  } savedSequence;
  void saveSequence();
  void restoreSequence();

  // A read never returns bytes of a change that is not complete: with the shared change lock
  // taken, no living station is in the middle of one, so a journal still open belongs to a
  // station that died in it. Then, and for a header that does not agree with itself, the
  // lock is taken exclusively and the file put right (as a change would) before the read.
  int soundForReading();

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
               std::span<std::uint8_t> record, bool again = false);

  int readStatus(std::uint32_t n, std::uint8_t& status, std::uint32_t& link) {
    if (n == 0 || n > header.slots()) return err::RecordNotFound;
    std::uint8_t b[kSlotPrefix];
    if (const std::uint8_t* p = pendingSlot(n)) {
      std::copy(p, p + kSlotPrefix, b);
    } else if (int rc = diskGate()) {
      return rc;
    } else {
      ++slotReads;
      if (readAt(fd, b, kSlotPrefix, slotOffset(n)) < kSlotPrefix) return err::RecordNotFound;
    }
    status = b[0];
    link = get32(&b[1]);
    return 0;
  }

  // Slot n's bytes as they are (the slot whole, a batch's pending one included).
  int readRawSlot(std::uint32_t n, std::vector<std::uint8_t>& slot);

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
  int putSlot(std::uint32_t n, std::span<const std::uint8_t> bytes);

  int writeStatus(std::uint32_t n, std::uint8_t status, std::uint32_t link) {
    std::uint8_t b[kSlotPrefix];
    b[0] = status;
    put32(&b[1], link);
    return putSlot(n, b);
  }

  int writeStatusByte(std::uint32_t n, std::uint8_t status) {
    forgetSlot(n);
    if (std::uint8_t* p = pendingSlot(n)) {
      *p = status;
      return 0;
    }
    return writeAt(fd, &status, 1, slotOffset(n));
  }

  // --- journal and durability ---------------------------------------------------------

  std::uint32_t allKeys() const { return layouts.size() >= 32 ? ~0u : (1u << layouts.size()) - 1u; }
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
    if (int rc = journal.checkpoint(fd)) return rc;
    return journal.begin(fd, allKeys());
  }

  // Keeps slot n as it is before a batch writes it in place (nothing for a batch's new
  // slot, which is not on disk yet and not counted by the header there).
  int journalSlot(std::uint32_t n) {
    if (pendingSlot(n) != nullptr) return 0;
    if (!journal.active()) {
      if (int rc = syncOldKeys()) return rc;
      if (int rc = journal.checkpoint(fd)) return rc;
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
    Header next;   // the header after the change
    Header image;  // its bytes on disk
    bool journaled = false;
    bool logged = false;  // an add into a new slot, in the log of adds
  } single;

  // A log of adds found in the journal (left by this station or another, or found after a
  // cut) written again into the data file, which is then synced. The slots and the header
  // are written whole when the header on disk is the log's last or one before it (fewer
  // slots); a header with as many slots or more that is not the log's is another program's
  // change made after the log's adds, and of their slots only the sectors that still hold
  // what was there before the add are written. 0 or the error code.
  int rollLogForward(const Journal::Found& found);

  // Whether a durable change syncs its journal before it writes in place. It need not when
  // the slot bytes it rewrites lie within one sector of the disk (the header always does),
  // which a power cut leaves old or new but never torn, and when the journal on disk
  // already names its keys, and some key if it moves the header's counts: whichever of its
  // writes reach the disk then, the first open after a cut rebuilds those keys, and with
  // them the deleted chain, the counts and the live bounds from the slots, so the file holds
  // the change whole or not at all. The sync of the slot and the header completes it.
  bool journalNeedsSync(std::uint32_t keys, std::uint32_t n, const Header& next,
                        std::span<const std::uint8_t> before) const;

  // Journals the change of slot n: `before` and `after` its bytes there as they are (empty:
  // a new slot past the header's count) and as the change leaves them; `next` the header
  // after it, which gets its new stamp here. 0 or the error code.
  int journalSingle(std::uint32_t keys, std::uint32_t n, Header& next,
                    std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

  // Writes the change journaled: the bytes of slot n, then the header, synced together
  // (the journal completes the slot when the header reached the disk first). 0 or the error
  // code; on an error the header in memory stays the one before.
  int writeSingle(std::uint32_t n, const Header& next, std::span<const std::uint8_t> after);

  // Journals an add into new slot n in the log of adds (durable changes): `onDisk` the
  // header on disk, `after` the slot's bytes. 0 or the error code.
  int journalAdd(std::uint32_t n, std::span<const std::uint8_t> onDisk,
                 std::span<const std::uint8_t> after);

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
  void undoChange(std::uint32_t keys);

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
      // A log of adds keeps the adds before this one: they are synced in the data file first,
      // and should that fail the log stays for the station that finds it.
      if (!streaming && (!journal.logging() || journal.checkpoint(fd) == 0)) journal.retract();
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
  int recover(bool alone);

  // The repairs of a file a station left unsound (defined with BUILD).
  int cutTail();
  int repairChain();
  int rebuildKeys(std::uint32_t keys, bool inPlace);
  int repairKeys(std::uint32_t keys);

  // --- locks --------------------------------------------------------------------------

  // The change lock: exclusive for a change, shared for a read. A file open for this
  // station alone needs none; a batch holds it until FLUSH.
  int lockChanges(Mode mode);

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
  void reopenReplacedKeys();

  // The keys to repair before a change: those left marked by a station that died in the
  // middle of a change (the mark as it is on disk, read through the key files this station
  // has open), every key when a change of ours failed half-way or the header does not agree
  // with itself. 0 or the error of a read.
  int keysToRepair(std::uint32_t& keys);

  // Starts a change: the change lock, the header as on disk, and nothing in the way. Waits
  // up to the WAIT time while another station has the file locked.
  int beginChange();

  // With the change lock held exclusively no living station is in the middle of a change:
  // a journal still open belongs to a station that died in one (its slot may be torn). It is
  // put right as the next open would, before this change overwrites the journal or moves the
  // header on; its keys are then marked for rebuilding. The keys a journal names stay named.
  int journalLeft();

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
  int waitForHold(std::uint32_t n, std::uint8_t& status, std::uint32_t& link, double seconds);

  // Starts a change of the record last read (n): the change lock, another station's hold waited
  // for, and the record's status, link and bytes as they are on disk now (another station may have
  // changed it since this one read it). On failure the change is ended again.
  int beginRecordChange(std::uint32_t& n, std::uint8_t& st, std::uint32_t& link,
                        std::vector<std::uint8_t>& stored);

  void dropHoldLock() {
    if (held) filelock::unlock(fd, filelock::holdByte(held));
    held = 0;
  }

  // --- keys ---------------------------------------------------------------------------

  std::vector<KeyEntry> entriesOf(std::span<const std::uint8_t> record, std::uint32_t n) const;

  // The live bounds after record n went, in `h`: the nearest live slots inward.
  int boundsWithout(Header& h, std::uint32_t n);

  // The first live slot from `from` to `to` (either way, both included), 0 for none. The
  // status bytes are read many slots at a time, the runs growing from a few slots.
  int firstLive(std::uint32_t from, std::uint32_t to, std::uint32_t& found);

  void closeKeys();

  int openKeys();

  void closeAll();
};

}  // namespace rt
