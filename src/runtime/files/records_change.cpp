// Changes: ADD, PUT and DELETE through their one commit, HOLD and RELEASE, LOCK and UNLOCK,
// STREAM and FLUSH; the start of a change, and what a change cut short left, put right.
#include "internal/records_state.h"

namespace rt {

int RecordFile::State::beginChange() {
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

int RecordFile::State::journalLeft() {
  journalKeys = 0;
  if (!shared) return 0;  // alone: the open put right what was left
  const std::uint8_t* now = headerOnDisk();
  if (now == nullptr) return err::InvalidDataFile;
  const Journal::Head head = journal.peek(std::span(now, kHeaderSize));
  journalKeys = head.keys;
  journalMine = head.mine;
  if (head.log && !head.mine) journal.forgetLog();
  // A log of adds this station does not keep is done with before this change: written
  // again into the data file (its station may have gone with the machine) and synced.
  if (!head.open && !(head.log && !head.mine)) return 0;
  if (int rc = recover(false)) return rc;
  return readHeader();
}

void RecordFile::State::reopenReplacedKeys() {
  if (!keysMoved) return;
  keysMoved = false;
  for (std::size_t k = 0; k < keyFiles.size(); ++k)
    if (keyFiles[k]->replaced()) {
      keyFiles[k]->close();
      if (keyFiles[k]->open(keyPaths[k], layouts[k].shape(), true) != 0) keysDamaged = true;
      else keyFiles[k]->setCache(true, cacheOf(k));
    }
}

int RecordFile::State::keysToRepair(std::uint32_t& keys) {
  keys = keysDamaged || needsRepair ? allKeys() : 0;
  if (!shared || keys == allKeys()) return 0;
  for (std::size_t k = 0; k < keyFiles.size(); ++k) {
    int error = 0;
    if (keyFiles[k]->changeMarked(&error)) keys |= keyBit(k);
    if (error) return error;
  }
  return 0;
}

int RecordFile::State::waitForHold(std::uint32_t n, std::uint8_t& status, std::uint32_t& link,
                                   double seconds) {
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

int RecordFile::State::beginRecordChange(std::uint32_t& n, std::uint8_t& st, std::uint32_t& link,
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

bool RecordFile::State::journalNeedsSync(std::uint32_t keys, std::uint32_t n, const Header& next,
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

int RecordFile::State::journalSingle(std::uint32_t keys, std::uint32_t n, Header& next,
                                     std::span<const std::uint8_t> before,
                                     std::span<const std::uint8_t> after) {
  single.journaled = single.logged = false;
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
  if (io::durable() && gAddLog && before.empty())
    return journalAdd(n, std::span(now, kHeaderSize), after);
  if (int rc = journal.checkpoint(fd)) return rc;
  const Journal::Region region{slotOffset(n), before, after};
  if (int rc = journal.write(keys, std::span(now, kHeaderSize), single.image.bytes,
                             std::span(&region, 1), journalKeys,
                             journalNeedsSync(keys, n, next, before)))
    return rc;
  single.journaled = true;
  return 0;
}

int RecordFile::State::journalAdd(std::uint32_t n, std::span<const std::uint8_t> onDisk,
                                  std::span<const std::uint8_t> after) {
  // Into the log kept when the header on disk is the one its last add left (no other
  // station or program changed the file since) and it has room; else a new log, after the
  // one kept is synced in the data file.
  const bool mine = shared ? journalMine : journal.logging();
  if (!mine) journal.forgetLog();
  if (!journal.logTakes(onDisk, slotSize))
    if (int rc = journal.checkpoint(fd)) return rc;
  // The bytes the slot overwrites (zeros past the end of the file): after a cut they tell
  // the sectors the add never reached from those another program wrote since.
  std::vector<std::uint8_t> was(slotSize, 0);
  if (io::readAt(fd, was.data(), was.size(), slotOffset(n)) < 0) return err::AccessDenied;
  if (int rc = journal.appendAdd(onDisk, single.image.bytes, slotOffset(n), was, after, allKeys(),
                                 journalKeys))
    return rc;
  single.journaled = single.logged = true;
  return 0;
}

int RecordFile::State::writeSingle(std::uint32_t n, const Header& next,
                                   std::span<const std::uint8_t> after) {
  if (int rc = putSlot(n, after)) return rc;
  if (streaming) {
    header = next;
    return writeHeader(true);
  }
  if (int rc = putHeader(single.next, single.image)) return rc;
  // An add in the log is durable with the log's sync; the data file is synced when the log
  // is done with.
  return single.logged ? 0 : io::syncIfDurable(fd);
}

int RecordFile::State::rollLogForward(const Journal::Found& found) {
  constexpr std::size_t kSector = 512;
  const auto& e = found.entries;
  if (e.size() < 4) return io::sync(fd);
  const std::vector<std::uint8_t>& last = e.back().second;
  // The slot counts of the header on disk and of the log's last, in the clear.
  Header disk, logged;
  std::copy(last.begin(), last.end(), logged.bytes.begin());
  const bool read = readAt(fd, disk.bytes.data(), kHeaderSize, 0) == kHeaderSize;
  const bool same = read && disk.bytes == logged.bytes;
  if (owner) {
    cipher.apply(OwnerCipher::Region::Header, 0, std::span(disk.bytes).subspan(4));
    cipher.apply(OwnerCipher::Region::Header, 0, std::span(logged.bytes).subspan(4));
  }
  const bool whole = same || !read || !disk.signatureOk() || disk.slots() < logged.slots();
  std::vector<std::uint8_t> now;
  for (std::size_t i = 1; i + 2 < e.size(); i += 3) {
    const off_t at = e[i + 1].first;
    const std::vector<std::uint8_t>& was = e[i].second;
    const std::vector<std::uint8_t>& slot = e[i + 1].second;
    if (whole) {
      if (int rc = writeAt(fd, slot.data(), slot.size(), at)) return rc;
      continue;
    }
    // Another program changed the file after the add. What it writes of a slot is the
    // status and link (a hold, a release, a delete) or the slot whole (a rewrite, which
    // marks the status): the status and link, and each piece of the record within one
    // sector of the disk, go in where they still hold what was there before the add, and
    // no piece of the record goes in over a rewrite.
    now.assign(slot.size(), 0);
    if (io::readAt(fd, now.data(), now.size(), at) < 0) return err::AccessDenied;
    const bool rewritten = (now[0] & status::Rewritten) && !(slot[0] & status::Rewritten);
    for (std::size_t from = 0; from < slot.size();) {
      std::size_t to = kSlotPrefix;
      if (from != 0) {
        const std::size_t sectorEnd =
            (static_cast<std::size_t>(at) + from) / kSector * kSector + kSector;
        to = std::min(slot.size(), sectorEnd - static_cast<std::size_t>(at));
      }
      const auto piece = [&](const std::vector<std::uint8_t>& v) {
        return std::span(v.data() + from, to - from);
      };
      if ((from == 0 || !rewritten) && std::ranges::equal(piece(now), piece(was)) &&
          !std::ranges::equal(piece(slot), piece(was)))
        if (int rc = writeAt(fd, slot.data() + from, to - from, at + static_cast<off_t>(from)))
          return rc;
      from = to;
    }
  }
  if (whole)
    if (int rc = writeAt(fd, last.data(), last.size(), 0)) return rc;
  diskHeaderKnown = false;
  return io::sync(fd);
}

void RecordFile::State::undoChange(std::uint32_t keys) {
  keysDamaged = true;
  diskHeaderKnown = false;
  forgetSlot();
  if (!journal.active()) return;
  journal.abandon();
  if (single.logged) {
    // The adds of the log before this one stay: the header they left goes back, synced
    // with them, and the keys are marked (this add's entries may be half in). Should that
    // fail, the log stays for the station that finds it, which writes it again.
    const auto before = journal.headerBeforeLast();
    if (writeAt(fd, before.data(), before.size(), 0) != 0 || io::sync(fd) != 0) return;
    journal.forgetLog();
    keys |= allKeys();
  }
  const Journal::Found found = single.logged ? Journal::Found{} : journal.read(fd);
  if (found.any && (found.unfinished || found.finished) && Journal::rollBack(fd, found) != 0)
    return;
  for (std::size_t k = 0; k < keyPaths.size(); ++k)
    if ((keys | found.keys) & keyBit(k))
      if (KeyFile::markForRebuild(keyPaths[k]) != 0) return;
  (void)journal.clear();
}

int RecordFile::State::recover(bool alone) {
  if (!journal.nonEmpty()) return 0;
  diskHeaderKnown = false;
  forgetSlot();  // it may have been read torn
  const Journal::Found found = journal.read(fd);
  if (found.log) {
    // A log of adds: written again into the data file and synced. Its keys are repaired
    // when its last add was under way, and when this station is alone (its adds' stations
    // are gone, maybe with the machine, and their keys unsynced); else they stay named.
    journal.forgetLog();
    if (int rc = rollLogForward(found)) return rc;
    if (!found.busy && !alone) return journal.nameKeys(found.keys);
  }
  if (!found.any) {
    // A journal that only names keys left unsynced.
    if (!alone) return 0;
    if (found.keys != 0)
      if (int rc = repairKeys(found.keys)) return rc;
    return journal.clear();
  }
  if (!found.log && !found.unfinished && !found.finished && !alone) return 0;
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
        if (s.keyFiles[order[i]]->remove(KeyEntry{entries[order[i]].key, n}))
          failed = err::RebuildKeys;
    return failed;
  });
  if (rc == 0) s.current = static_cast<std::int32_t>(n);
  finish(rc);
}

// A change of the record last read: the change lock, the record as on disk now (its number,
// status, link and bytes), what `body` makes of it (its error code), and the change ended.
template <class State, class Body>
int changeOfRecord(State& s, std::size_t size, Body body) {
  std::uint32_t n = 0;
  std::uint8_t st = 0;
  std::uint32_t link = 0;
  std::vector<std::uint8_t> old(size);
  if (int rc = s.beginRecordChange(n, st, link, old)) return rc;
  const int rc = body(n, st, link, old);
  s.endChange();
  return rc;
}

void RecordFile::put() {
  if (!state_->isOpen()) return setError(err::FileNotOpen);
  withRepair(*state_, [&] { putOnce(); });
}

void RecordFile::putOnce() {
  auto& s = *state_;
  const auto rewrite = [&](std::uint32_t n, std::uint8_t st, std::uint32_t link,
                           const std::vector<std::uint8_t>& old) -> int {
    // The entries now on disk, from the record as stored.
    const auto before = s.entriesOf(old, n);
    const auto after = s.entriesOf(buffer_, n);
    for (std::size_t k = 0; k < after.size(); ++k) {
      if (after[k].key.empty() || after[k].key == before[k].key || !s.layouts[k].unique()) continue;
      int error = 0;
      auto found = s.keyFiles[k]->find(after[k].key, &error);
      if (error) return error;
      if (found && *found != n) return err::DuplicateKey;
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
    return rc;
  };
  setError(changeOfRecord(s, buffer_.size(), rewrite));
}

void RecordFile::remove() {
  if (!state_->isOpen()) return setError(err::FileNotOpen);
  withRepair(*state_, [&] { removeOnce(); });
}

void RecordFile::removeOnce() {
  auto& s = *state_;
  const auto erase = [&](std::uint32_t n, std::uint8_t st, std::uint32_t,
                         const std::vector<std::uint8_t>& old) -> int {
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
    if (int rc = s.boundsWithout(next, n)) return rc;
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
    return rc;
  };
  setError(changeOfRecord(s, buffer_.size(), erase));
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
