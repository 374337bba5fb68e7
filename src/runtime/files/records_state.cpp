// The open file's state (records_state.h): the header and its cache, slot reads and writes,
// the change lock, and the key files as a station opens and closes them.
#include "internal/records_state.h"

namespace rt {

// A failed call leaves header as it was, since it is replaced only after all the checks. With anew
// set, the key caches are dropped even if stamp and counts still match.
int RecordFile::State::loadHeader(bool anew) {
  Header h;
  if (readAt(fd, h.bytes.data(), kHeaderSize, 0) < kHeaderSize || !h.signatureOk()) {
    diskHeaderKnown = false;
    return err::InvalidDataFile;
  }
  // Copied before the cipher runs, so diskHeader keeps the bytes as they stand on disk.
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
    // readSlot compares this count with memo.changes, so the slot it remembers no longer matches.
    ++changes;
  }
  header = h;
  return 0;
}

// Takes the slot from the first source that has it: the pending batch, whose slots may not be on
// disk yet, then the last slot read if again is set, the kept slots during a read, and the disk.
// Slots count from 1, and record needs room for slotSize minus kSlotPrefix bytes.
int RecordFile::State::readSlot(std::uint32_t n, std::uint8_t& status, std::uint32_t& link,
                                std::span<std::uint8_t> record, bool again) {
  if (n == 0 || n > header.slots()) return err::RecordNotFound;
  std::vector<std::uint8_t>& slot = slotBuf;
  slot.resize(slotSize);
  if (const std::uint8_t* p = pendingSlot(n)) {
    std::copy(p, p + slotSize, slot.begin());
  } else if (again && memo.record == n && memo.changes == changes && memo.stamp == known &&
             !streaming) {
    std::copy(memo.slot.begin(), memo.slot.end(), slot.begin());
  } else if (const std::uint8_t* kept = inRead ? cachedSlot(n) : nullptr) {
    std::copy_n(kept, slotSize, slot.begin());
  } else if (int rc = diskGate()) {
    return rc;
  } else {
    ++slotReads;
    if (readAt(fd, slot.data(), slotSize, slotOffset(n)) < slotSize) return err::RecordNotFound;
    // Slot 0 is refused above, so a 0 here makes the memo match nothing.
    memo.record = streaming ? 0 : n;
    memo.changes = changes;
    memo.stamp = known;
    memo.slot.assign(slot.begin(), slot.end());
    keepSlot(n, slot.data());
  }
  status = slot[0];
  link = get32(&slot[1]);
  std::copy(slot.begin() + kSlotPrefix, slot.end(), record.begin());
  // The memo stays enciphered; only record is turned plain, which needs the slot number and the
  // link read just before.
  if (enciphered) cipher.applyRecord(n, link, record);
  return 0;
}

int RecordFile::State::readRawSlot(std::uint32_t n, std::vector<std::uint8_t>& slot) {
  if (n == 0 || n > header.slots()) return err::RecordNotFound;
  slot.resize(slotSize);
  if (const std::uint8_t* p = pendingSlot(n)) {
    std::copy(p, p + slotSize, slot.begin());
    return 0;
  }
  if (int rc = diskGate()) return rc;
  ++slotReads;
  return readAt(fd, slot.data(), slotSize, slotOffset(n)) < slotSize ? err::RecordNotFound : 0;
}

// bytes may be shorter than a slot and then changes only the slot's first part. Joining the batch
// takes a whole slot, as pending is counted in slots.
int RecordFile::State::putSlot(std::uint32_t n, std::span<const std::uint8_t> bytes) {
  forgetSlot(n);
  if (std::uint8_t* p = pendingSlot(n)) {
    std::copy(bytes.begin(), bytes.end(), p);
    return 0;
  }
  // A batch gathers the slots it adds at the end and writes them many at a time.
  if (streaming && bytes.size() == slotSize && n == header.slots() + 1 &&
      (pending.empty() || n == pendFirst + pendCount())) {
    // Pending slots must follow on without a gap, as only pendFirst tells where they belong. With
    // header.slots() at 100, slot 101 starts the batch; 102 joins once the header counts 101,
    // because 101 plus one pending slot is 102.
    if (pending.empty()) pendFirst = n;
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    pendingHold.resize(static_cast<std::int64_t>(pending.size()));
    return pending.size() >= kPendingBytes ? flushPending() : 0;
  }
  return writeAt(fd, bytes.data(), bytes.size(), slotOffset(n));
}

// Only the outermost call takes the byte lock; deeper ones just count, so the first call's mode
// holds for them too. A failed call takes its own count back and must not be matched by a release.
int RecordFile::State::lockChanges(Mode mode) {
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
  int refused = err::FileLocked;
  for (;;) {
    const filelock::Took took = filelock::take(fd, filelock::kChangeByte, mode);
    if ((got = took == filelock::Took::Yes)) break;
    // A share without byte-range locks: no wait helps.
    if (took == filelock::Took::NoLocks) {
      refused = err::NetworkRequestNotSupported;
      break;
    }
    const auto now = Clock::now();
    if (now >= look) {
      look = now + kRepairLook;
      if (filelock::lockedElsewhere(fd, filelock::kRepairByte, Mode::Exclusive)) {
        if (!waited && gRepairNotice) gRepairNotice(decl.label, Repair::Waiting);
        waited = true;
        // Each sighting of a repair starts the wait afresh, so kChangeWait runs from the last time
        // the repair lock was seen held elsewhere.
        deadline = now + kChangeWait;
      }
    }
    if (now >= deadline) break;
    pause(round);
  }
  if (waited && gRepairNotice) gRepairNotice(decl.label, Repair::Ended);
  if (!got) {
    --changeDepth;
    return refused;
  }
  return 0;
}

// The result has one entry for each layout, in the same order. A key that leaves the record out
// keeps a default entry, so the positions still match.
std::vector<KeyEntry> RecordFile::State::entriesOf(std::span<const std::uint8_t> record,
                                                   std::uint32_t n) const {
  std::vector<KeyEntry> out(layouts.size());
  for (std::size_t k = 0; k < layouts.size(); ++k) {
    if (layouts[k].leftOut(record)) continue;
    out[k].key = layouts[k].encode(record);
    out[k].record = n;
  }
  return out;
}

// Finds the bounds as if n were gone, searching from its neighbour, so n's own status does not
// matter. With bounds 3 and 9 and n = 9, slots 8 down to 3 are searched; if 8 is deleted and 7
// live, the top becomes 7. With no live slot left both become 0, and on an error h is unchanged.
int RecordFile::State::boundsWithout(Header& h, std::uint32_t n) {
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

// Searches from and to inclusive, downward if from is larger; a return of 0 with found at 0 means
// no live slot. Runs start at 8 slots and double up to what 64 KiB holds, so a near hit reads
// little and a long gap takes few reads. Slots of 200 bytes give 8, 16, 32, 64, 128, 256, then
// 327.
int RecordFile::State::firstLive(std::uint32_t from, std::uint32_t to, std::uint32_t& found) {
  found = 0;
  const bool up = from <= to;
  const std::uint32_t count = (up ? to - from : from - to) + 1;
  std::uint32_t run = 8;
  const std::uint32_t most = std::max<std::uint32_t>(1, (64u << 10) / slotSize);
  for (std::uint32_t done = 0; done < count; done += run, run = std::min(run * 2, most)) {
    run = std::min(run, count - done);
    // The lowest slot of the run in either direction: going down from 100, the runs are 93 to 100,
    // then 77 to 92.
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
    // The read ends at the last slot's status byte: 8 slots of 200 bytes take 1401 bytes.
    const std::size_t length = static_cast<std::size_t>(run - 1) * slotSize + 1;
    scanBuf.resize(length);
    ++slotReads;
    if (readAt(fd, scanBuf.data(), length, slotOffset(first)) < length) return err::RecordNotFound;
    for (std::uint32_t i = 0; i < run; ++i) {
      const std::uint32_t at = up ? i : run - 1 - i;
      if (!(scanBuf[static_cast<std::size_t>(at) * slotSize] & status::Deleted))
        return found = first + at, 0;
    }
  }
  return 0;
}

void RecordFile::State::closeKeys() {
  for (auto& kf : keyFiles)
    if (kf) kf->close();
  keyFiles.clear();
  batchRuns.reset();
}

// All key files open or none stay open. A missing one is reported as RebuildKeys, other errors as
// they come.
int RecordFile::State::openKeys() {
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

void RecordFile::State::saveSequence() {
  Sequence& q = savedSequence;
  q.order = static_cast<int>(order);
  q.seqKey = seqKey;
  q.point = static_cast<int>(point);
  q.lo.key.assign(lo.key.begin(), lo.key.end());
  q.lo.record = lo.record;
  q.hi.key.assign(hi.key.begin(), hi.key.end());
  q.hi.record = hi.record;
  q.walked.key.assign(walked.key.begin(), walked.key.end());
  q.walked.record = walked.record;
  q.recPoint = recPoint;
  q.current = current;
  q.budget = window.budget;
}

void RecordFile::State::restoreSequence() {
  const Sequence& q = savedSequence;
  order = static_cast<Order>(q.order);
  seqKey = q.seqKey;
  point = static_cast<Point>(q.point);
  lo.key.assign(q.lo.key.begin(), q.lo.key.end());
  lo.record = q.lo.record;
  hi.key.assign(q.hi.key.begin(), q.hi.key.end());
  hi.record = q.hi.record;
  walked.key.assign(q.walked.key.begin(), q.walked.key.end());
  walked.record = q.walked.record;
  recPoint = q.recPoint;
  current = q.current;
  // Only the window's budget was saved, so its contents may belong to another position and must
  // not be used.
  window.valid = false;
  window.budget = q.budget;
}

// Pending slots are discarded here, not written, so a batch has to be flushed first. Setting fd to
// -1 keeps a second call from closing the descriptor again.
void RecordFile::State::closeAll() {
  forgetSlot();
  provedLook = 0;
  closeKeys();
  journal.detach();
  if (fd >= 0) io::current().close(fd);
  fd = -1;
  shared = streaming = streamDirty = locked = keysDamaged = buildFollows = needsRepair = keysMoved =
      false;
  keysOut = false;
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

}  // namespace rt
