// The repairs of a file a station left unsound: the tail, the deleted chain, the live bounds
// and the counts from the slots, the key files written anew (in place, or beside and
// renamed by BUILD).
#include "internal/records_state.h"

namespace rt {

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
    if (!any)
      listing.add("The Following record numbers are duplicates for:\r\n" + keyName + "\r\n");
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
  int rc = scanSlots(
      s, s.decl.recordLength,
      [&](std::uint32_t n, std::uint8_t status, std::uint32_t, std::span<const std::uint8_t> rec) {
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
  int rc = scanSlots(
      *this, 0,
      [&](std::uint32_t n, std::uint8_t status, std::uint32_t link, std::span<const std::uint8_t>) {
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
  if (header.flags() & flag::Locked)
    return writeHeaderDurably(false);  // a lock left by a station that died
  return 0;
}

// The key files in `keys` written anew from the live records, in place (other stations may
// have them open) or beside and renamed over them; the repeats of a unique key are listed in
// NAME.BLD.
int RecordFile::State::rebuildKeys(std::uint32_t keys, bool inPlace) {
  Listing listing{withExtension(path, "BLD")};
  for (std::size_t k = 0; k < layouts.size(); ++k)
    if (keys & keyBit(k))
      if (int rc = rebuildKey(*this, k, listing, inPlace)) return rc;
  listing.flush();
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
  const bool wereOpen = !keyFiles.empty() || keysOut;
  closeKeys();
  int rc = cutTail();
  if (rc == 0) rc = repairChain();
  if (rc == 0) rc = rebuildKeys(keys, true);
  if (rc == 0 && wereOpen) rc = openKeys();
  if (rc == 0) rc = writeHeaderDurably(true);
  keysDamaged = rc != 0;
  needsRepair = rc != 0;
  // A repair cut short (the share gone in the middle) leaves the keys closed; the next one,
  // before any read of them, opens them again.
  keysOut = wereOpen && keyFiles.empty();
  if (told) filelock::unlock(fd, filelock::kRepairByte);
  if (gRepairNotice) gRepairNotice(decl.label, Repair::Ended);
  return rc;
}

}  // namespace rt
