// The journal beside a data file, NAME.JNL: what a change is about to overwrite in place, so
// that a change cut short by a kill or a power cut is taken back whole instead of leaving a
// record half old and half new. Other programs of the suite do not know this file; the data
// and key files keep their format.
//
//   0    8   "QDJRNL01"
//   8    4   keys: bit k set when key file k + 1 may be unsound after a power cut (its nodes
//            were written and not yet synced)
//   12   4   0
//   16   entries, one after another:
//            0 offset in the data file (8)   8 length (4)   12 checksum (4)   16 the bytes
//            as they were before the change
//   The first entry is always the data file's 85-byte header.
//
// A change writes the journal (and, with durable changes, syncs it) before it writes any slot
// in place or any node, and blanks its head once complete (the file keeps its length). A journal found with entries while the
// header on disk still equals its first entry belongs to a change that never completed: its
// bytes are written back and its keys are marked for rebuilding. A journal whose header entry
// differs belongs to a completed change; with durable changes its keys may still be unsynced,
// so the first station to open the file after a cut (alone) has them rebuilt.
//
// The checksum is FNV-1a over the offset, the length and the bytes, starting from the
// checksum of the entry before.
#pragma once
#include <sys/types.h>

#include <cstdint>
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

  // Starts a change: the header bytes as on disk and the keys it changes. The keys of an
  // earlier change whose nodes are not synced yet stay named. 0 or the error code.
  int begin(int dataFd, std::uint32_t keys);
  // True when the region [at, at + length) is already journaled in this change.
  bool holds(off_t at, std::size_t length) const;
  // Adds the bytes now at [at, at + length) of the data file. 0 or the error code.
  int add(int dataFd, off_t at, std::size_t length);
  // The change is complete. With `keysSynced` the journal is emptied; else it keeps naming
  // the keys whose nodes are not synced.
  void end(bool keysSynced);
  // The keys named by the journal on disk, and whether it belongs to an unfinished change.
  struct Found {
    bool any = false;          // a journal with a valid header entry
    bool unfinished = false;   // the header on disk is still the one before the change
    std::uint32_t keys = 0;
    std::vector<std::pair<off_t, std::vector<std::uint8_t>>> entries;
  };
  Found read(int dataFd);
  // Writes the before-images of an unfinished change back (last first) and syncs the data
  // file. 0 or the error code.
  static int rollBack(int dataFd, const Found& found);
  // Empties the journal (synced when changes are durable).
  int clear();
  // Ends a change that failed, leaving the journal on disk as it is.
  void abandon() { active_ = false; }
  bool active() const { return active_; }
  // The keys the last change of this station left unsynced.
  std::uint32_t pendingKeys() const { return pendingKeys_; }

 private:
  int ensureOpen(bool create);
  int writeAll();

  std::string path_;
  int fd_ = -1;
  std::vector<std::uint8_t> bytes_;  // what this change has journaled
  std::vector<std::pair<off_t, std::size_t>> regions_;
  std::uint32_t keys_ = 0;
  std::uint32_t lastSum_ = 0;
  std::uint32_t pendingKeys_ = 0;
  bool active_ = false;
  bool onDisk_ = false;  // this station left bytes in it
};

}  // namespace rt
