// Reading: sequences in record and key order, the read-ahead window of NEXT and PREVIOUS,
// GET, EOF and BOF, and the look at the journal that keeps a read off a change cut short.
#include "internal/records_state.h"

namespace rt {

int RecordFile::State::soundForReading() {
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
      if (int rc = s.readSlot(r, st, link, rec))
        return rc == err::RecordNotFound ? err::RecordNotAvailable : rc;
      if (!(st & status::Deleted)) {
        found = r;
        return 0;
      }
    }
  } else {
    for (std::uint32_t r = std::min(n, hi); r >= lo && r != 0; --r) {
      if (int rc = s.readSlot(r, st, link, rec))
        return rc == err::RecordNotFound ? err::RecordNotAvailable : rc;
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
  const int rc = kf.walk(start, from->key, from->record,
                         [&](std::span<const std::uint8_t> key, std::uint32_t record) {
                           w.records.push_back(record);
                           w.keys.insert(w.keys.end(), key.begin(), key.end());
                           full = w.records.size() >= most;
                           return !full;
                         });
  end = !full && rc == 0;
  // Served from memory, the entries found before a node memory does not hold make a short
  // window: the window is read from disk instead, whole.
  return w.records.empty() || rc == err::NotInMemory ? rc : 0;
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

// Reads the slots of the window's entries, those that lie near each other in one read (slots
// in memory from there), and keeps, in sequence order, the entries whose slot could be read
// and is live, their records in the clear. In record order a slot that cannot be read ends
// the window (*stopped), as it ends a read. *lastKept when the last entry was kept. 0, or
// err::NotInMemory for a read served from memory alone that met a slot not there.
int readWindow(State& s, std::size_t keyLength, bool recordOrder, bool& stopped, bool& lastKept) {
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
  const auto longest =
      static_cast<std::uint32_t>(std::max<std::size_t>((kWindowMost + kWindowGap) / size, 1));
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t first = w.records[w.byRecord[i]];
    if (first == 0 || first > slots) {
      ++i;
      continue;
    }
    const std::uint8_t* p = s.pendingSlot(first);
    if (p == nullptr) p = s.cachedSlot(first);
    if (p != nullptr) {
      std::copy_n(p, size, w.slots.data() + std::size_t{w.byRecord[i]} * size);
      w.alive[w.byRecord[i]] = 1;
      ++i;
      continue;
    }
    if (int rc = s.diskGate()) return rc;
    std::size_t j = i + 1;
    std::uint32_t last = first;
    for (; j < n; ++j) {
      const std::uint32_t r = w.records[w.byRecord[j]];
      if (r > slots || r - last > gap + 1 || r - first >= longest || s.pendingSlot(r) != nullptr)
        break;
      last = r;
    }
    const std::size_t bytes = std::size_t{last - first + 1} * size;
    s.slotReads += last - first + 1;
    // Slots that follow each other in the file as in the window (record order, or a key
    // in the order the records were added) are read straight into place.
    bool inPlace = j - i == std::size_t{last - first + 1};
    for (std::size_t k = i + 1; inPlace && k < j; ++k)
      inPlace = w.byRecord[k] == w.byRecord[k - 1] + 1;
    std::uint8_t* to = w.slots.data() + std::size_t{w.byRecord[i]} * size;
    if (!inPlace) {
      w.run.resize(bytes);
      to = w.run.data();
    }
    const std::size_t got = readAt(s.fd, to, bytes, s.slotOffset(first));
    const bool keep = w.budget <= kWindowCached;
    for (; i < j; ++i) {
      const std::uint32_t e = w.byRecord[i];
      const std::size_t at = std::size_t{w.records[e] - first} * size;
      if (at + size > got) continue;
      if (!inPlace) std::copy_n(w.run.data() + at, size, w.slots.data() + std::size_t{e} * size);
      if (keep) s.keepSlot(w.records[e], w.slots.data() + std::size_t{e} * size);
      w.alive[e] = 1;
    }
  }
  std::size_t kept = 0;
  lastKept = false;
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
      s.cipher.applyRecord(w.records[e], get32(slot + 1),
                           std::span(slot + kSlotPrefix, size - kSlotPrefix));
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
  return 0;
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
      case State::Point::Start:
        from = forward ? 1 : std::numeric_limits<std::uint32_t>::max();
        break;
      case State::Point::At: from = s.recPoint; break;
      case State::Point::After:
        if ((forward && s.recPoint == std::numeric_limits<std::uint32_t>::max()) ||
            (!forward && s.recPoint == 0))
          return err::RecordNotAvailable;
        from = forward ? s.recPoint + 1 : s.recPoint - 1;
        break;
    }
    for (;;) {
      bool end = false, stopped = false;
      gatherSlots(s, from, forward, most, end);
      if (w.records.empty()) return err::RecordNotAvailable;
      const std::uint32_t last = w.records.back();
      bool lastKept = false;
      if (int rc = readWindow(s, 0, true, stopped, lastKept)) return rc;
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
      bool lastKept = false;
      if (int rc = readWindow(s, length, false, stopped, lastKept)) return rc;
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
  s.windowHold.resize(
      static_cast<std::int64_t>(w.slots.capacity() + w.run.capacity() + w.keys.capacity()));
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
// to itself, the header proved it in the current look, or the last look is younger than
// the read-ahead age (kWindowAge).
bool windowFresh(const State& s) {
  return !s.shared || s.streaming || (s.proofCurrent() && s.window.proof == s.changes) ||
         Clock::now() - s.window.provedAt <= gWindowAge;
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
      const int rc = sequenceKey(s).walk(start, from->key, from->record,
                                         [&](std::span<const std::uint8_t>, std::uint32_t) {
                                           any = true;
                                           return false;
                                         });
      if (rc == err::NotInMemory) return rc;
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
          if ((forward && at == std::numeric_limits<std::uint32_t>::max()) || (!forward && at <= 1))
            break;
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
    if (int rc = sequenceKey(s).walk(start, from->key, from->record,
                                     [&](std::span<const std::uint8_t> key, std::uint32_t record) {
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

}  // namespace rt
