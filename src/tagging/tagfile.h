// The tag file and the tag operations.
//
// A tag marks one record of a data file as chosen by one user for one purpose: the tag file
// "TagFile_.DAT" (current directory) holds one record per tag, keyed by (user, tag table,
// record pointer) in TF_:PTRKEY and by (user, tag table, value) in TF_:VALKEY. Every
// operation works on the tags of USER_NO only; other users' tags are never read, changed
// or deleted, but by DROPTAGS_ when the tagged record itself is deleted. Tag table 1 is the vendor
// list's selection, 2 the mailing labels'.
//
// Each operation opens the tag file when it is not open (OPENTF_) and closes it again when
// it opened it (CLOSETF_), so an outer procedure that holds the file open (a report, a tag
// list) shares one open with all of them. A missing tag file is created without asking.
//
// Answers are TAG_MARK (the check mark 0xFB) for "tagged" or "" for blank. Invalid calls
// are programming errors: a message box, then the program ends with exit code 1.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vend {

// The check mark shown for a tagged record.
inline constexpr std::string_view TAG_MARK = "\xFB";
// The tag file's own create mode: a missing tag file is created without asking.
inline constexpr int TAG_CREATE_MODE = 0;

// Opens the tag file (shared as TAG_SHARE_MODE says, which is taken from SHARE_MODE when it
// is blank) unless it is open; openedHere becomes 1 when this call opened it, else 0.
void OPENTF_(std::int32_t& openedHere);
// Closes the tag file when the matching OPENTF_ opened it.
void CLOSETF_(std::int32_t& openedHere);

// The jobs of TAG_.
namespace tagjob {
inline constexpr int None = 1;         // nothing
inline constexpr int ClearUser = 2;    // delete all the user's tags, in every table
inline constexpr int ClearTable = 3;   // delete the user's tags of one table (NEWTAG_)
inline constexpr int Test = 4;         // GETTAG_
inline constexpr int Tag = 5;          // TAG_MARK when added, blank when it was tagged
inline constexpr int Untag = 6;        // TAG_MARK when removed, blank when there was none
inline constexpr int Flip = 7;         // TAG_MARK when now tagged, blank when removed
inline constexpr int First = 8;        // the first tag of a table by value: its pointer
inline constexpr int Next = 9;         // the next one (the file held open by the caller)
inline constexpr int BeginBatch = 10;  // lock, batch writes, cache both keys
inline constexpr int EndBatch = 11;    // release the caches, flush, unlock
}  // namespace tagjob

// The general tag operation. Left-out arguments are 0 and blank. Jobs 8 and 9 answer the
// tag's record pointer in decimal digits, or blank at the end of the table's tags.
std::string TAG_(int job = 0, int table = 0, std::int32_t pointer = 0, std::string_view value = "");
// Tags a record, or gives its tag the new value.
void SETTAG_(int table, std::int32_t pointer, std::string_view value = "");
// Deletes all the user's tags of one table ("Clearing Tags: " and the count on the
// message line while it works).
void NEWTAG_(int table);
// TAG_MARK when the record is tagged, else blank; table 0 answers blank at once.
std::string GETTAG_(int table, std::int32_t pointer);
// The record at `pointer` was deleted: every user's tags on it go, in every tag table (each
// of this program's tag tables tags vendors), so that a record added later into the same
// place is tagged by nobody. The one operation that touches other users' tags.
void DROPTAGS_(std::int32_t pointer);

}  // namespace vend
