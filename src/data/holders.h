// Who holds a record or has a file locked: a small side file beside the data file
// (NAME.HLD) where a station of this program writes, for as long as it holds a record or
// has the file locked, what it holds, since when and who it is (the user's name when the
// logon is on, the station's host and terminal always). The other programs of the suite
// know nothing of it and hold and lock as before.
//
// The file is slots of 128 bytes of text, one per hold. A station claims a slot with a
// byte-range lock (claim byte), writes its line, then takes the slot's second lock (valid
// byte) for as long as the hold lasts; a line counts only while that lock is held by
// someone, so a station that dies (its locks go with its process) leaves no name behind,
// whatever its line still says. Like the record services' own locks, they lie far past
// the slots' bytes, so that a lock never stands in the way of a read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vend {

struct Holder {
  char kind = 'R';          // 'R' a record held, 'F' the file locked
  std::int32_t record = 0;  // the record held ('R')
  std::string since;        // "10:42"
  std::string user;         // the user's name; empty when the logon is off
  std::string station;      // "station2 pts/3"
};

// This station as a holder names itself: the user logged on (empty when none) and the
// host and terminal.
std::string stationName();

// A hold written into the holders file beside the data file (its host path) while the
// object lives. Nothing is written when the file cannot be opened: the hold goes on, only
// unnamed.
class HolderEntry {
 public:
  HolderEntry(const std::string& dataPath, char kind, std::int32_t record, std::string user);
  ~HolderEntry();
  HolderEntry(const HolderEntry&) = delete;
  HolderEntry& operator=(const HolderEntry&) = delete;
  bool written() const { return slot_ >= 0; }

 private:
  int fd_ = -1;
  long slot_ = -1;
};

// The holder of a record ('R') or of the file lock ('F') as another station wrote it; none
// when no live station of this program names itself.
std::optional<Holder> holderOf(const std::string& dataPath, char kind, std::int32_t record = 0);

// Whether another station has the data file locked (LOCK) now: the record services' file
// lock byte, looked at through a descriptor of its own.
bool fileLockedElsewhere(const std::string& dataPath);

// The message line's text for a wait: "Held by Mary Jones at station2 since 10:42", "Held
// at station2 pts/3 since 10:42", or, for a holder that does not say who it is (another
// program of the suite), "Held by another station (who is not known)". "Locked" for a file.
std::string holderMessage(const std::optional<Holder>& holder, char kind = 'R');

// The holders file beside a data file.
std::string holdersPath(const std::string& dataPath);

}  // namespace vend
