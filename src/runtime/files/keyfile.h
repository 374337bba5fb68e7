// Key files: one B+tree of 512-byte blocks per key of a data file. The bytes of the header
// are drawn in keyheader.h; those of a node and the LONG at node offset 9 that is ours in
// keypager.h, next to the code that reads and writes them; how nodes split and merge, at the top of
// keytree.cpp (the tree). The build is in keybuild.cpp, the check in keycheck.cpp.
//
// Entries are ordered by key bytes (unsigned) and, among equal key bytes, by record number,
// so (key bytes, record) names one entry exactly. Every operation works on the file as it is
// on disk unless the cache is on; the record services switch the cache off or drop it when
// another station has changed the file.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/base/functionref.h"

namespace rt {

class TempFolder;

struct KeySpec {
  std::uint8_t flags = 0;       // 0x01 index, 0x10 duplicates, 0x20 no case, 0x40 blank keys
  std::uint8_t length = 0;      // key bytes
  std::uint8_t components = 0;  // key components
  int limit() const { return 499 / (length + 4); }
  int entrySize() const { return length + 4; }
};

struct KeyEntry {
  std::vector<std::uint8_t> key;  // exactly KeySpec::length bytes
  std::uint32_t record = 0;
  bool operator==(const KeyEntry&) const = default;
};

// Orders entries as the key file does.
int compareEntries(const KeyEntry& a, const KeyEntry& b);

// Entries in key order, one at a time (what KeyFile::build writes): next() gives the key
// bytes (valid until the next call) and the record, false at the end; error() the code that
// stopped it (0 at a plain end).
class SortedEntries {
 public:
  virtual ~SortedEntries() = default;
  virtual bool next(std::span<const std::uint8_t>& key, std::uint32_t& record) = 0;
  virtual int error() const { return 0; }
};

// Where a walk through a key file starts, and so its direction: forward from the first entry,
// the first at or after (key, record) or the first after it; backward from the last entry,
// the last at or before (key, record) or the last before it.
enum class KeyStart { First, Last, AtOrAfter, After, AtOrBefore, Before };
// Called with each entry a walk reaches: its key bytes (valid during the call only) and its
// record; false stops the walk.
using KeyVisit = FunctionRef<bool(std::span<const std::uint8_t> key, std::uint32_t record)>;

class KeyFile {
 public:
  KeyFile();
  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  // Each returns an error code: 0, 2 (missing), 5 (no access), 27, 38, 42 or 46 as the data
  // file's checks on open name them. open() gives, in this order: 2 when the file is missing;
  // 38 when the header is shorter than 35 bytes, the root or the last leaf is 0 or above the
  // node count, or the file is too short for the nodes it counts; 27 when the entry size less
  // 4 is not the key length; 42 when the flags 0x10, 0x20 or 0x40 differ from the expected
  // ones (or the expected key cannot make a tree: a length of 0 or above 245); 38 when the
  // node limit is not 499 / (key length + 4), the height is 0 or absurd, or node 1 is cut
  // short; 46 when the change mark is set. create() and build() write the new file beside
  // the old one and rename it over it; a KeyFile open on the old file must be closed first
  // and opened again after.
  static int create(const std::string& path, const KeySpec& shape);
  int open(const std::string& path, const KeySpec& shape, bool writable);
  // Writes what a batch still holds. A change begun with beginChange() and not ended keeps
  // its mark, so the file will be rebuilt.
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Changes. insert() refuses (40) a key value already present when the key allows no
  // duplicates, and an entry (key bytes and record) already present when it does; nothing is
  // written then. remove() of an entry that is not there gives 46. Any 46 found during a
  // change leaves the change mark set on disk (the file is rebuilt on the next open), and the
  // change itself is undone in memory. 5 when the file was opened read-only, 37 when closed.
  int insert(const KeyEntry& entry);
  int remove(const KeyEntry& entry);

  // Visits the entries in key order from the start, forward for First, AtOrAfter and After,
  // backward for Last, AtOrBefore and Before, until visit returns false or the file ends
  // (key and record are not used for First and Last). Allocates nothing once the nodes are
  // in memory. 0, 46 for an inconsistent file, 37 when the file is not open, 27 when the key
  // has not the key's length. visit must not use this key file.
  int walk(KeyStart start, std::span<const std::uint8_t> key, std::uint32_t record, KeyVisit visit);

  // Reading, each the first entry of a walk. Each gives the entry or nothing; *error becomes 0, 46
  // for an inconsistent file, 37 when the file is not open. Every node read is bounds-checked and
  // every walk along the links is bounded by the node count, whatever the file holds.
  std::optional<KeyEntry> first(int* error = nullptr);
  std::optional<KeyEntry> last(int* error = nullptr);
  std::optional<KeyEntry> atOrAfter(const KeyEntry& e, int* error = nullptr);   // first >= e
  std::optional<KeyEntry> atOrBefore(const KeyEntry& e, int* error = nullptr);  // last <= e
  std::optional<KeyEntry> after(const KeyEntry& e, int* error = nullptr);       // first > e
  std::optional<KeyEntry> before(const KeyEntry& e, int* error = nullptr);      // last < e
  // True when an entry with exactly these key bytes exists (any record); its record.
  std::optional<std::uint32_t> find(const std::vector<std::uint8_t>& key, int* error = nullptr);
  std::uint32_t entries();

  // Writes the file anew from entries already in key order: leaves filled to the node limit
  // from left to right, then the levels above them, then the header. The file is written
  // beside as NAME.Kxy.tmp, synced, renamed over the old one, and the directory synced.
  static int build(const std::string& path, const KeySpec& shape,
                   const std::vector<KeyEntry>& sorted);
  // The same from `count` entries streamed in key order (27 when the source gives fewer,
  // more, or out of order; its own error when it fails): memory does not grow with them.
  static int build(const std::string& path, const KeySpec& shape, std::size_t count,
                   SortedEntries& source);
  // The same written over the file in place (made when missing), for a repair while other
  // stations have it open: their descriptors stay on it and see the new tree once they read
  // its header again. Node 1 carries the change mark, synced first, until the new tree and
  // header are synced, so a repair cut short is asked for again.
  static int rebuildInPlace(const std::string& path, const KeySpec& shape, std::size_t count,
                            SortedEntries& source);

  // Every problem found, one line each (empty when the file is sound). maxRecord bounds the
  // record numbers a leaf may hold.
  std::vector<std::string> check(std::uint32_t maxRecord);
  // All entries in key order (for checks and tests).
  std::vector<KeyEntry> all(int* error = nullptr);

  // Crash safety. beginChange() marks the file as being changed (in node 1, at node offset
  // 9, the LONG that the format leaves to us) before the first node of a change is written;
  // endChange() clears the mark once the change is complete. open() of a file that still
  // carries the mark, left by a station that died during a change, gives 46, and the file is
  // then rebuilt from its data file. Both are idempotent. Either gives 5 on a file opened
  // read-only, 37 on a closed one; endChange() (and flushBatch()) give 46 when a change found
  // the file inconsistent, which leaves the mark set for good. A change `covered` by the
  // data file's journal (written before any node of it, so a station that dies in it is
  // found there and the keys rebuilt) sets no mark: its nodes and header are written as
  // they are ready, and the mark only when the file is found inconsistent.
  int beginChange(bool covered = false);
  int endChange();
  // True when node 1 carries the change mark on disk now, whoever set it (read afresh, not
  // from memory). *error becomes 0, 38 when node 1 is cut short, 5 when it cannot be read,
  // 37 when the file is not open. Reads only: a station sees a mark left by one that died
  // without opening the file again.
  bool changeMarked(int* error = nullptr);
  // Sets the change mark of a key file on disk (synced), so that its next open asks for a
  // rebuild: for a file a change may have left unsound. 0, or the code when it cannot be
  // written (a missing file needs no mark).
  static int markForRebuild(const std::string& path);
  // Makes what was written to the file so far durable: 0 or the error code.
  int sync();
  // True when the name it was opened by no longer names the file this object has open (it
  // was removed, or made anew under the name): it must be opened again. One look at the name.
  bool replaced() const;

  // Batching: while on, changed nodes and the header stay in memory and are written by
  // flushBatch() (or when the batch is switched off), so a long run of changes costs one
  // write per node. The change mark stays set from the first change to the flush. A batch
  // keeps up to setBatchNodes() nodes in memory (262144, 128 MB, unless set; the cache's
  // budget when that is larger). Beyond that it lets the least used leaves go, the levels
  // above the leaves last, writing the changed ones among them out together in node order.
  // A batch takes the file to be this station's alone: the header is not read again.
  void setBatch(bool on);
  int flushBatch();
  void setBatchNodes(std::size_t nodes);
  // With a folder, a batch of a key that allows duplicates holds its new entries back
  // instead of finding each one's leaf: insert() only gathers them, sorted in runs within
  // `budget` bytes (runs in `folder` when they are more), and they go into the tree in key
  // order when the batch is flushed or anything else is asked of the file (a walk, a read, a
  // remove), so each leaf is read and written once for all the entries it takes. An entry
  // held back that the file already holds (which only a key file out of step with its data
  // file can give) leaves the file to be rebuilt (46). The folder must outlive the batch;
  // nullptr goes back to inserting each entry at once.
  void setBatchRuns(TempFolder* folder, std::size_t budget);

  // Node cache: while on, nodes read once are kept and reading costs no file reads. factor
  // sizes it as a share of the file's nodes (at least a few hundred nodes).
  void setCache(bool on, double factor = 0.25);
  // While the cache is on it may keep at least this many nodes, whatever the budget of all
  // key files (setKeyCacheBytes) leaves it.
  void setCacheNodes(std::size_t nodes);
  void dropCache();
  // Node reads from the file since open (for tests and benchmarks).
  std::uint64_t nodeReads() const;
  // The cache and batch settings stay with the object across close() and open().

 private:
  static int buildFile(const std::string& path, const KeySpec& shape, std::size_t count,
                       SortedEntries& source, bool inPlace);
  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;  // the file open, as its name named it then
  ino_t ino_ = 0;
  KeySpec shape_{};
  // The implementation keeps its own state below this line.
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Impl& impl();
};

// The memory all open key files of the process keep their cached nodes in, together (16 MiB
// unless set): a key file in use takes what the others do not hold, and the one used least
// recently gives way first. keyCacheNodes() is what they hold now, keyCacheNodeLimit() the
// most the budget lets them hold (a node counted with what it costs in memory).
void setKeyCacheBytes(std::size_t bytes);
std::size_t keyCacheNodes();
std::size_t keyCacheNodeLimit();

// For crash tests: after n more writes, every write to an open key file is dropped as if the
// process had died there (n < 0 writes normally again). keyFileWrites() counts the writes
// made to open key files so far.
void keyFileDropWritesAfter(long n);
std::uint64_t keyFileWrites();

}  // namespace rt
