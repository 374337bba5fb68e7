// The journal beside a data file, NAME.JNL: what a change is about to overwrite in place (and
// what a single change writes), so that a change cut short by a kill or a power cut is taken
// back or completed whole instead of leaving a record half old and half new. Other programs of the
// suite do not know this file; the data and key files keep their format.
//
//   0    8   "QDJRNL01"
//   8    4   keys: bit k set when key file k + 1 may be unsound after a power cut (its nodes
//            were written and not yet synced)
//   12   2   before: the number of entries holding bytes as they were (0: every entry does)
//   14   2   after: the number of entries after those holding bytes as the change leaves
//            them (0: none)
//   16   entries, one after another:
//            0 offset in the data file (8)   8 length (4)   12 checksum (4)   16 the bytes
//   The first entry is always the data file's 85-byte header before the change; with
//   after-images the first of those is the header after it. A journal whose first entry
//   has length 0 holds none: it only names keys left unsynced (a batch that changed
//   nothing, a change whose journal failed).
//
// Two kinds of journal:
// - a single change (ADD, PUT, DELETE) is written whole before any byte of it goes in place,
//   in one write (and, with durable changes, one sync, unless what it writes in place cannot
//   tear and the journal already names its keys: see records.cpp): the header and the slot
//   or status it rewrites as they are (none for a new slot past the header's count) and as
//   the change leaves them. Then the key files change, then the slot and the header are written and
//   synced together. Found with the header on disk equal to the header after, the change is
//   rolled forward (its after-images written again: the header may have reached the disk
//   before the slot); equal to the header before, it is taken back. Once the change is
//   complete the journal's head is blanked, or, when keys are still unsynced (its own, or
//   those another station's durable change left), its count of after-images is set to 0 so
//   that it only names those keys.
// - a batch (STREAM) journals the header once and each slot it rewrites in place before the
//   first write there, adding entries as it goes (no after-images).
// - a log of adds into new slots, with durable changes: the header before the first of them,
//   then for each add three entries, the bytes of its slot as they were (zeros past the end
//   of the file) and as the add leaves them, and the header after it. "before" then has bit
//   0x8000 set (bit 0x4000 too while an add is under way: set with its entries, cleared when
//   it is complete) and "after" counts the entries of the adds. Each add appends its entries
//   and syncs the journal alone: that sync makes it durable, and its slot and header are
//   written into the data file unsynced, where every station and every other program of the
//   suite reads them at once. The data file is synced when the log is done with (full, or
//   any other change, a close, another station's change), before the journal is written
//   anew. Found after a cut, or left by a station, the log is written again into the data
//   file, synced (see records_change.cpp for which bytes).
// Every change and every read looks at the journal's head first (peek), under the change
// lock, so a journal a station left open when it died is put right before anyone reads the
// bytes of its change or overwrites it; an open does the same. A journal found with entries
// while the header on disk still equals its first entry belongs to a change that never
// completed: its before-images are written back and its keys written anew (the record
// services' repair). A journal whose header entry differs (and that is not rolled forward)
// belongs to a completed change; with durable changes its keys may still be unsynced, so
// the first station to open the file after a cut (alone) has them repaired.
//
// The checksum is FNV-1a over the offset, the length and the bytes, starting from the
// checksum of the entry before; a journal whose entries do not all pass counts as far as they
// do (a single change's journal then never reached the disk whole, so nothing of it was
// written in place).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rt {

class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Names the journal of a data file (not opened until needed).
  void attach(const std::string& dataPath);
  void detach();
  const std::string& path() const { return path_; }

  // True when the journal holds anything (one size query, or none when this station knows).
  bool nonEmpty();
  // Opens the journal, made empty when it is missing, so that the look at its head every read
  // makes is one read, not a look for a file that is not there. 0 or the error code (a
  // folder this station may not write: the journal is looked for at each read then).
  int prepare() { return ensureOpen(true); }

  // Starts a change: the header bytes as on disk and the keys it changes. The keys of an
  // earlier change whose nodes are not synced yet stay named. 0 or the error code.
  int begin(int dataFd, std::uint32_t keys);
  // One region of a single change: the bytes at `at` as they are (empty for a slot past the
  // header's count) and as the change leaves them.
  struct Region {
    off_t at = 0;
    std::span<const std::uint8_t> before, after;
  };
  // Writes the journal of a single change whole, in one write, synced with durable changes
  // unless `sync` is false: the header on disk before and after the change, and each region.
  // `carried`: the keys the journal on disk names (peek), which stay named. 0 or the error
  // code.
  int write(std::uint32_t keys, std::span<const std::uint8_t> headerBefore,
            std::span<const std::uint8_t> headerAfter, std::span<const Region> regions,
            std::uint32_t carried, bool sync = true);
  // What the journal on disk says, from one small read of its head and first entry, with
  // the change lock held exclusively: the keys it names, and whether it belongs to a change
  // its station never finished (a single change not marked done, or a journal whose header
  // entry is still the header on disk, `header`).
  struct Head {
    bool open = false;
    std::uint32_t keys = 0;
    bool log = false;   // a log of adds whose data file writes may not be synced yet
    bool mine = false;  // the log this station keeps, as it left it
  };
  Head peek(std::span<const std::uint8_t> header);
  // True when the region [at, at + length) is already journaled in this change.
  bool holds(off_t at, std::size_t length) const;
  // Adds the bytes now at [at, at + length) of the data file. 0 or the error code.
  int add(int dataFd, off_t at, std::size_t length);
  // The change is complete. With `keysSynced` the journal is emptied; else it keeps naming
  // the keys whose nodes are not synced.
  void end(bool keysSynced);
  // The keys named by the journal on disk, and whether it belongs to an unfinished change.
  struct Found {
    bool any = false;         // a journal with a valid header entry
    bool unfinished = false;  // the header on disk is still the one before the change
    bool finished = false;    // all after-images there, the header on disk the one after
    std::uint32_t keys = 0;
    bool log = false;        // a log of adds: entries[0] the first header, then by threes
    bool busy = false;       // a log whose last add was under way
    std::size_t before = 0;  // entries[0, before): before-images; the rest after-images
    std::vector<std::pair<off_t, std::vector<std::uint8_t>>> entries;
  };
  Found read(int dataFd);
  // Writes the before-images of an unfinished change back (last first) and syncs the data
  // file. 0 or the error code.
  static int rollBack(int dataFd, const Found& found);
  // Writes the after-images of a finished change again (the header last) and syncs the data
  // file. 0 or the error code.
  static int rollForward(int dataFd, const Found& found);
  // Empties the journal (synced when changes are durable).
  int clear();
  // The log of adds: appends one add into a new slot (the header before and after it, its
  // slot at `at` as it was and as it goes in), starting the log when none is kept, and syncs
  // the journal. `carried` as for write(). 0 or the error code.
  int appendAdd(std::span<const std::uint8_t> headerBefore,
                std::span<const std::uint8_t> headerAfter, off_t at,
                std::span<const std::uint8_t> slotBefore, std::span<const std::uint8_t> slotAfter,
                std::uint32_t keys, std::uint32_t carried);
  // True while this station keeps a log whose adds may not be synced in the data file.
  bool logging() const { return logOpen_; }
  // Whether the next add of `bytes` of slot goes into the log kept: it has room, and the
  // header on disk is still the one its last add left.
  bool logTakes(std::span<const std::uint8_t> header, std::size_t slotBytes) const;
  // The header the log's adds before the last one left (the log's first header for one).
  std::span<const std::uint8_t> headerBeforeLast() const;
  // The log kept is done with: the data file synced (whatever this station's durability),
  // then the journal only names the keys. 0 or the error code (the log then stays).
  int checkpoint(int dataFd);
  // Another station has done with the log this station kept (synced and replaced it).
  void forgetLog() { logOpen_ = false; }
  // Names `keys` only, synced: a log written again in the data file, whose keys stay unsynced.
  int nameKeys(std::uint32_t keys);
  // Ends a change that failed, leaving the journal on disk as it is.
  void abandon() { active_ = false; }
  // Ends a change that wrote nothing in place (its journal failed to be written or synced):
  // the journal on disk goes back to naming what it named before, the keys carried and those
  // this station left unsynced, and nothing more; synced with durable changes.
  void retract();
  bool active() const { return active_; }
  // The keys the last change of this station left unsynced.
  std::uint32_t pendingKeys() const { return pendingKeys_; }

 private:
  int ensureOpen(bool create);
  // Writes a journal that only names `keys` (none: a blank head).
  int nameOnly(std::uint32_t keys, bool sync);
  int writeAll(bool sync);
  void append(off_t at, std::span<const std::uint8_t> bytes);

  std::string path_;
  int fd_ = -1;
  std::vector<std::uint8_t> bytes_;  // what this change has journaled
  std::vector<std::pair<off_t, std::size_t>> regions_;
  std::uint32_t keys_ = 0;
  std::uint32_t carried_ = 0;  // the keys the journal on disk named before this change
  std::uint32_t lastSum_ = 0;
  std::uint32_t pendingKeys_ = 0;
  bool active_ = false;
  bool single_ = false;        // the change journaled is a single one, with after-images
  bool onDisk_ = false;        // this station left bytes in it
  bool logOpen_ = false;       // bytes_ is a log of adds, on disk, its data file writes unsynced
  std::size_t lastAddAt_ = 0;  // where the entries of the log's last add begin in bytes_
};

}  // namespace rt
