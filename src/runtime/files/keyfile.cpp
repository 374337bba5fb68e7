// Key files: the open file. Opening and closing, the frame of every change and every read,
// the finders, a batch's entries held back until the flush, the change mark around a
// change of the data file, and the cache and batch settings. The tree itself is in
// keytree.cpp, the build from sorted entries in keybuild.cpp, the check in keycheck.cpp.
#include "runtime/files/keyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/keypager.h"
#include "internal/keytree.h"
#include "runtime/base/bytes.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"

namespace rt {

using bytes::get32;
using bytes::put32;
using io::openError;
using io::readAt;
using keys::Block;
using keys::Fail;
using keys::fail;
using keys::Header;
using keys::holdsNodes;
using keys::kBlock;
using keys::kHeaderBytes;
using keys::kMark;
using keys::kMetaOffset;
using keys::shapeUsable;

// --- operations -------------------------------------------------------------------------
template <class Body>
int KeyFile::Impl::change(Body&& body) {
  // Checked before anything is touched, so a closed or read-only file gives its code with no state
  // altered. From here a change runs refresh, begin, body, end, then the write. The body can
  // report failure in two ways: a thrown Fail is rolled back, while a nonzero code it returns is
  // not, so it must return such a code before it alters a node.
  if (pg.fd() < 0) return err::FileNotOpen;
  if (!pg.writable()) return err::AccessDenied;
  ++gen;
  int rc = 0;
  // Set once begin() has succeeded: a Fail from refresh() or begin() leaves nothing for rollback()
  // to undo.
  bool armed = false;
  try {
    pg.refresh(true);
    pg.begin();
    armed = true;
    rc = body();
  } catch (const Fail& f) {
    if (armed) pg.rollback();
    rc = f.code;
    // An inconsistent file is remembered beyond this call. It also makes the test below flush at
    // once, even in a batch.
    if (rc == err::RebuildKeys) pg.damaged = true;
  }
  pg.end();
  try {
    // Outside a batch the change is written here, before the caller gets its code; in a batch the
    // nodes wait for flushBatch().
    if (!pg.batch() || pg.damaged) pg.flushAll();
    pg.settle();
  } catch (const Fail& f) {
    pg.damaged = true;
    // The body's own code wins over a later write failure, which still shows in damaged.
    if (rc == 0) rc = f.code;
  }
  return rc;
}
template <class R, class Body>
R KeyFile::Impl::reading(int* error, Body&& body) {
  // Cleared first, so a caller's old code does not survive a good read. Callers that pass no
  // pointer see a failure just as an empty R.
  if (error != nullptr) *error = 0;
  if (pg.fd() < 0) {
    if (error != nullptr) *error = err::FileNotOpen;
    return R{};
  }
  R result{};
  try {
    pg.refresh(false);
    result = body();
  } catch (const Fail& f) {
    if (error != nullptr) *error = f.code;
    result = R{};
  }
  try {
    // settle() runs after a failed body too. If it alone fails, the result already read is still
    // returned, with the code set beside it.
    pg.settle();
  } catch (const Fail& f) {
    pg.damaged = true;
    if (error != nullptr && *error == 0) *error = f.code;
  }
  return result;
}

// --- a batch's entries held back --------------------------------------------------------
int KeyFile::Impl::holdBack(const KeyEntry& e) {
  if (!pg.writable()) return err::AccessDenied;
  try {
    // Nothing reaches the file before the merge, but the data file may: the mark goes first.
    pg.refresh(true);
    pg.ensureMark();
  } catch (const Fail& f) {
    return f.code;
  }
  // The sorter is made with the first entry held back and keeps the folder and budget set at that
  // moment until mergeHeld() takes it.
  if (!held) held = std::make_unique<RunSorter>(*runFolder, runBudget);
  // An item is the key followed by four record bytes, high byte first, so comparing bytes from the
  // left compares the numbers. Record 256 is 00 01 in its last two bytes and follows record 1, 00
  // 01 00 00 being what a low-byte-first 256 would give, ahead of 01 00 00 00.
  heldItem.resize(len() + 4);
  std::memcpy(heldItem.data(), e.key.data(), len());
  bytes::putBig32(heldItem.data() + len(), e.record);  // equal keys in record order
  if (int rc = held->add(heldItem)) {
    pg.damaged = true;  // entries are lost with the sorter: the file must be rebuilt
    held.reset();
    return rc;
  }
  return 0;
}

int KeyFile::Impl::mergeHeld() {
  if (!held) return 0;
  // The member is emptied before the work starts, so a call that comes in after a failure finds
  // nothing held. flushBatch() relies on this when it calls itself.
  const std::unique_ptr<RunSorter> sorter = std::move(held);
  int rc = sorter->finish();
  std::span<const std::uint8_t> item;
  heldEntry.key.resize(len());
  // The loop ends at the first entry that fails. The entries after it go with the sorter, which is
  // why a nonzero code below marks the file damaged.
  while (rc == 0 && sorter->next(item)) {
    std::memcpy(heldEntry.key.data(), item.data(), len());
    heldEntry.record = bytes::getBig32(item.data() + len());
    // Each entry is a change() of its own. While the batch is on, that writes nothing by itself
    // unless the file is found damaged.
    rc = change([&] { return doInsert(heldEntry); });
  }
  // next() also gives false when the sorter fails, so its error is asked for before the end is
  // taken as a plain one.
  if (rc == 0) rc = sorter->error();
  if (rc == err::DuplicateKey) rc = err::RebuildKeys;  // held back as new, found in the file
  if (rc != 0) pg.damaged = true;
  return rc;
}

// --- KeyFile -------------------------------------------------------------------------------

KeyFile::KeyFile() = default;
KeyFile::~KeyFile() { close(); }

KeyFile::Impl& KeyFile::impl() {
  // Made on first use, so the cache and batch settings can be given before a file is open.
  if (!impl_) impl_ = std::make_unique<Impl>();
  return *impl_;
}

int KeyFile::create(const std::string& path, const KeySpec& shape) {
  return build(path, shape, {});
}

int KeyFile::open(const std::string& path, const KeySpec& shape, bool writable) {
  // Whatever was open is closed first, so a refused open leaves the object closed and not on its
  // former file.
  close();
  Impl& m = impl();
  if (!shapeUsable(shape)) return err::InvalidKeyDeclaration;
  // On a network share every look-up of the path is a round trip: the file is opened, then
  // looked at once through its descriptor (a folder does not open for writing; anything
  // else that is not a regular file is refused there).
  io::Io& fs = io::current();
  const int fd = fs.open(path, (writable ? O_RDWR : O_RDONLY) | O_NOCTTY, 0);
  if (fd < 0) return openError(-fd);
  // The descriptor is still local during the checks: each refusal closes it here, and fd_ is set
  // after the last check has passed.
  auto refuse = [fd, &fs](int code) {
    fs.close(fd);
    return code;
  };
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return refuse(err::AccessDenied);
  const auto size = static_cast<long>(opened.st_size);
  // The header and node 1's LONG in one read.
  std::uint8_t b[kMetaOffset + 4];
  const long got = readAt(fd, b, sizeof b, 0);
  if (got < 0) return refuse(err::AccessDenied);
  if (static_cast<std::size_t>(got) < kHeaderBytes) return refuse(err::InvalidKeyFile);
  Header h;
  h.decode(b);
  if (static_cast<std::size_t>(got) != sizeof b) return refuse(err::InvalidKeyFile);
  const std::uint32_t v = get32(b + kMetaOffset);
  // Marked: a change was cut short, maybe by a power cut that left the header counting
  // nodes that never reached the disk; BUILD makes the file anew.
  if ((v & kMark) != 0) return refuse(err::RebuildKeys);
  if (!h.nodesInRange() || !holdsNodes(size, h.nodes)) return refuse(err::InvalidKeyFile);
  // An entry is the key plus a four-byte record number, so a key of 10 bytes needs an entry size
  // of 14.
  if (h.entrySize != shape.entrySize()) return refuse(err::DataFileMismatch);
  // 0x70 covers the flags 0x10, 0x20 and 0x40. The index flag 0x01 is left out, so a difference
  // there does not refuse the file.
  if ((h.flags & 0x70) != (shape.flags & 0x70)) return refuse(err::InvalidKeyDeclaration);
  // For a key of 10 bytes the limit is 499 / 14 = 35 entries a node. A file with another limit is
  // refused, since the pager is set up below with the limit of the expected key.
  if (h.limit != shape.limit() || !h.heightSane()) return refuse(err::InvalidKeyFile);

  fd_ = fd;
  path_ = path;
  // Device and inode are kept from the open descriptor, not from the path, for replaced() to
  // compare with later.
  dev_ = opened.st_dev;
  ino_ = opened.st_ino;
  shape_ = shape;
  m.reset();
  m.shape = shape;
  m.pg.setShape(static_cast<std::size_t>(shape.entrySize()), shape.limit());
  m.pg.attach(fd, writable, h, v);
  return 0;
}

void KeyFile::close() {
  if (fd_ < 0) return;
  // Held entries go into the tree before the flush, so that it writes them too. Their error code
  // has no way out of close(), but damaged is then set.
  Impl& m = impl();
  (void)m.mergeHeld();
  try {
    m.pg.flushAll();
  } catch (const Fail&) {
    // The mark, written first, stays: the file will be rebuilt.
  }
  io::current().close(fd_);
  fd_ = -1;
  // The state is reset after the flush and the closing, as both still need it.
  m.reset();
}

int KeyFile::insert(const KeyEntry& entry) {
  if (fd_ < 0) return err::FileNotOpen;
  // holdBack() copies len() bytes from the key without looking at its size, so the length must be
  // right before it gets there.
  if (entry.key.size() != shape_.length) return err::DataFileMismatch;
  Impl& m = impl();
  // For an entry held back, 0 means it was gathered, not that it is in the tree: a clash with the
  // file shows up at the merge.
  if (m.holdsBack()) return m.holdBack(entry);
  return m.change([&] { return m.doInsert(entry); });
}

int KeyFile::remove(const KeyEntry& entry) {
  if (fd_ < 0) return err::FileNotOpen;
  if (entry.key.size() != shape_.length) return err::DataFileMismatch;
  Impl& m = impl();
  // The entry to remove may itself be among those held back, so they go into the tree first.
  if (int rc = m.mergeHeld()) return rc;
  return m.change([&] { return m.doRemove(entry); });
}

int KeyFile::walk(KeyStart start, std::span<const std::uint8_t> key, std::uint32_t record,
                  KeyVisit visit) {
  const bool keyed = start != KeyStart::First && start != KeyStart::Last;
  if (keyed && key.size() != shape_.length) return err::DataFileMismatch;
  Impl& m = impl();
  // Merged before reading() starts, because the merge changes the tree and the walk must see those
  // entries.
  if (int rc = m.mergeHeld()) return rc;
  int error = 0;
  m.reading<int>(&error, [&] {
    m.walk(start, keyed ? key.data() : nullptr, record, visit);
    return 0;
  });
  return error;
}

// The finders: the first entry of a walk.
static std::optional<KeyEntry> firstOf(KeyFile& kf, KeyStart start,
                                       std::span<const std::uint8_t> key, std::uint32_t record,
                                       int* error) {
  std::optional<KeyEntry> found;
  const int rc = kf.walk(start, key, record, [&](std::span<const std::uint8_t> k, std::uint32_t r) {
    // The key bytes are valid during the call alone, so they are copied out; returning false then
    // ends the walk after one entry.
    found = KeyEntry{std::vector<std::uint8_t>(k.begin(), k.end()), r};
    return false;
  });
  if (error != nullptr) *error = rc;
  return rc == 0 ? found : std::nullopt;
}

std::optional<KeyEntry> KeyFile::first(int* error) {
  return firstOf(*this, KeyStart::First, {}, 0, error);
}
std::optional<KeyEntry> KeyFile::last(int* error) {
  return firstOf(*this, KeyStart::Last, {}, 0, error);
}
std::optional<KeyEntry> KeyFile::atOrAfter(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::AtOrAfter, e.key, e.record, error);
}
std::optional<KeyEntry> KeyFile::after(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::After, e.key, e.record, error);
}
std::optional<KeyEntry> KeyFile::atOrBefore(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::AtOrBefore, e.key, e.record, error);
}
std::optional<KeyEntry> KeyFile::before(const KeyEntry& e, int* error) {
  return firstOf(*this, KeyStart::Before, e.key, e.record, error);
}

std::optional<std::uint32_t> KeyFile::find(const std::vector<std::uint8_t>& key, int* error) {
  std::optional<std::uint32_t> found;
  // The first entry at or after (key, 0) holds the key when any does.
  const int rc =
      walk(KeyStart::AtOrAfter, key, 0, [&](std::span<const std::uint8_t> k, std::uint32_t r) {
        // With entries (AB, 3), (AB, 7) and (AC, 1), a search for AB starts at (AB, 0) and stops
        // at record 3. A search for AA stops at the same entry, but the bytes differ, so nothing
        // is found. walk() has already refused a key of another length, which this form of
        // std::equal needs.
        if (std::equal(k.begin(), k.end(), key.begin())) found = r;
        return false;
      });
  if (error != nullptr) *error = rc;
  return rc == 0 ? found : std::nullopt;
}

std::uint32_t KeyFile::entries() {
  Impl& m = impl();
  (void)m.mergeHeld();
  // This is the header's count, not a count of the leaves, and it is 0 when the file cannot be
  // read.
  return m.reading<std::uint32_t>(nullptr, [&] { return m.hdr().entries; });
}

std::vector<KeyEntry> KeyFile::all(int* error) {
  Impl& m = impl();
  if (int rc = m.mergeHeld()) {
    if (error != nullptr) *error = rc;
    return {};
  }
  return m.reading<std::vector<KeyEntry>>(error, [&] {
    std::vector<KeyEntry> out;
    const long size = io::current().size(fd_);
    if (size >= 0) {  // what the header claims, as far as the file can hold it
      const auto blocks = static_cast<std::uint64_t>(size) / kBlock;
      // The smaller figure wins: a header that claims 1,000,000 entries in a file of 5120 bytes
      // with a limit of 35 reserves 10 * 35 = 350. A wrong count thus cannot ask for huge memory.
      out.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(m.hdr().entries, blocks * static_cast<unsigned>(m.limit()))));
    }
    Block* k = m.leftmostLeaf();
    std::uint64_t steps = 0;
    for (;;) {
      for (int i = 0; i < Impl::cnt(k); ++i) out.push_back(m.entryAt(k, i));
      const std::uint32_t nx = Impl::nextOf(k);
      if (nx == 0) break;
      // A row of leaves has fewer links than the file has nodes, so more steps than nodes means
      // the links run in a circle. With 3 nodes the fourth step fails.
      if (++steps > m.hdr().nodes) fail(err::RebuildKeys);
      k = m.node(nx);
    }
    return out;
  });
}

// --- crash safety, batching, cache ---------------------------------------------------------

int KeyFile::beginChange(bool covered) {
  if (fd_ < 0) return err::FileNotOpen;
  Impl& m = impl();
  if (!m.pg.writable()) return err::AccessDenied;
  try {
    // Cover is not taken in a batch, where endChange() returns without writing and the nodes reach
    // the disk later. It is set before ensureMark(), which runs under it.
    m.pg.covered = covered && !m.pg.batch();
    // A repeated call with the mark already on disk does no file work here.
    if (!m.pg.markOnDisk()) {
      m.pg.refresh(true);
      m.pg.ensureMark();
    }
    m.pg.explicitChange = true;
  } catch (const Fail& f) {
    if (f.code == err::RebuildKeys) m.pg.damaged = true;
    return f.code;
  }
  return 0;
}

int KeyFile::endChange() {
  if (fd_ < 0) return err::FileNotOpen;
  Impl& m = impl();
  m.pg.explicitChange = false;
  if (m.pg.batch()) return m.pg.damaged ? err::RebuildKeys : 0;  // the mark stays until the flush
  // Takes the cover off on each way out below, a failed flush included, yet not before flushAll()
  // has run under it.
  struct Uncover {
    keys::Pager& pg;
    ~Uncover() { pg.covered = false; }
  } uncover{m.pg};
  try {
    m.pg.flushAll();
  } catch (const Fail& f) {
    m.pg.damaged = true;
    return f.code;
  }
  return m.pg.damaged ? err::RebuildKeys : 0;
}

bool KeyFile::changeMarked(int* error) {
  auto result = [error](int code, bool marked) {
    if (error != nullptr) *error = code;
    return marked;
  };
  if (fd_ < 0) return result(err::FileNotOpen, false);
  std::uint8_t b[4];
  const long got = readAt(fd_, b, sizeof b, kMetaOffset);
  if (got < 0) return result(err::AccessDenied, false);
  if (got < 4) return result(err::InvalidKeyFile, false);
  return result(0, (get32(b) & kMark) != 0);
}

int KeyFile::sync() { return fd_ < 0 ? 0 : io::sync(fd_); }

bool KeyFile::replaced() const {
  if (fd_ < 0) return false;
  struct stat named {};
  // A name that cannot be looked up counts as replaced. The device is compared as well, because
  // inode numbers are unique just within one file system.
  return ::stat(path_.c_str(), &named) != 0 || named.st_ino != ino_ || named.st_dev != dev_;
}

int KeyFile::markForRebuild(const std::string& path) {
  io::Io& fs = io::current();
  const int fd = fs.open(path, O_RDWR, 0);
  if (fd == -ENOENT) return 0;
  if (fd < 0) return openError(-fd);
  std::uint8_t b[4] = {0, 0, 0, 0};
  int rc = 0;
  if (readAt(fd, b, sizeof b, kMetaOffset) == 4) {
    // The mark is added to the LONG already there, whose other bits hold the head of the free
    // list.
    put32(b, get32(b) | kMark);
    rc = io::writeAt(fd, b, sizeof b, kMetaOffset);
    if (rc == 0) rc = io::sync(fd);
  }
  fs.close(fd);
  return rc;
}

void KeyFile::setBatch(bool on) {
  Impl& m = impl();
  // Flushed while the batch is still on: with it off, change() would write to the file after every
  // held entry that the merge puts in.
  if (!on && m.pg.batch()) (void)flushBatch();
  m.pg.setBatch(on);
  if (fd_ >= 0 && !on) {
    try {
      m.pg.settle();
    } catch (const Fail&) {
      m.pg.damaged = true;
    }
  }
}

int KeyFile::flushBatch() {
  if (fd_ < 0) return 0;
  Impl& m = impl();
  // After a failed merge nothing is held any more, so the inner call passes this test and goes on
  // to the flush. The nesting is one deep, and the caller gets the merge's code, not the flush's.
  if (int rc = m.mergeHeld()) {
    (void)flushBatch();  // what went in is written; the mark stays
    return rc;
  }
  try {
    m.pg.flushAll();
    m.pg.settle();
  } catch (const Fail& f) {
    m.pg.damaged = true;
    return f.code;
  }
  return m.pg.damaged ? err::RebuildKeys : 0;
}

void KeyFile::setCache(bool on, double factor) {
  Impl& m = impl();
  m.pg.setCache(on, factor);
  if (fd_ >= 0 && !on) {
    try {
      m.pg.settle();
    } catch (const Fail&) {
      // There is no code to return, so the failure is kept in damaged, which flushBatch() and
      // endChange() report.
      m.pg.damaged = true;
    }
  }
}

void KeyFile::setCacheNodes(std::size_t nodes) { impl().pg.setBudget(nodes); }

void setKeyCacheBytes(std::size_t bytes) { keys::setCacheBytes(bytes); }
std::size_t keyCacheNodes() { return keys::cachedNodes(); }
std::size_t keyCacheNodeLimit() { return keys::cacheNodeLimit(); }

void KeyFile::setBatchNodes(std::size_t nodes) { impl().pg.setBatchNodes(nodes); }

void KeyFile::setBatchRuns(TempFolder* folder, std::size_t budget) {
  Impl& m = impl();
  // Entries already held belong to a sorter made on the old folder, so they are merged before the
  // folder is given up. Changing to another folder affects the next sorter, not one in use.
  if (folder == nullptr) (void)m.mergeHeld();
  m.runFolder = folder;
  m.runBudget = budget;
}

// This is const and must not make an Impl, so an object without one answers 0.
std::uint64_t KeyFile::nodeReads() const { return impl_ ? impl_->pg.nodeReads() : 0; }

void KeyFile::dropCache() {
  Impl& m = impl();
  ++m.gen;
  if (fd_ < 0) return;
  if (m.pg.pending() || m.held) (void)flushBatch();
  // Nodes still unwritten after a failed flush stay in memory, as dropping them would lose their
  // changes.
  if (!m.pg.anyDirty()) m.pg.dropAll();
  m.pg.invalidate();
}

}  // namespace rt
