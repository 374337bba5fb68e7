// Record files: keyed data files shared by several stations, in the suite's byte format.
//
// A file is declared once (FileDecl: fields, keys, flags) and used through a RecordFile,
// which holds the record buffer and offers the record services. Each service sets the
// current error code (errors.h): 0 on success, the code of the failure otherwise; none of
// them stops the program.
//
// Sequences: SET starts one, NEXT and PREVIOUS walk it. After SET the first NEXT returns the
// first entry at or after the starting point and the first PREVIOUS the last entry at or
// before it; after a read the point is that record. Reading past either end gives 33
// "RECORD NOT AVAILABLE". EOF() is true when no further NEXT would return a record (after
// the last one was read), BOF() likewise for PREVIOUS. SKIP(n) moves the point n entries on
// (or back) from the entry at the point, stopping at the first or last entry; the next
// NEXT or PREVIOUS then returns the entry it stopped at. The record order of SET(file)
// passes over deleted slots.
//
// NEXT and PREVIOUS read ahead: one read of the file takes the records that follow in the
// sequence and direction, and the next reads are served from them while the file was seen
// unchanged within the last 2 ms (past that, a read looks at the header again and reads
// anew when another station changed the file). Any other service of the file drops them, so
// a station sees its own changes at once and every SET starts from the file.
//
// Stations: every RecordFile that is open is a station of its own (see filelock.h); files
// opened shared are read and changed under a change lock, so no station sees half a change,
// and a station that dies leaves nothing that blocks the others. The on-disk format is in
// datafile.h, the owner-password cipher in cipher.h.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/keyfile.h"

namespace rt {

enum class FieldType : std::uint8_t { Long = 1, String = 3, Short = 6, Group = 7, Decimal = 8 };

struct FieldDecl {
  std::string name;  // with the prefix: "VEN:CODE"
  FieldType type = FieldType::String;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  std::uint8_t digits = 0;  // DECIMAL: digits before the point
  std::uint8_t places = 0;  // DECIMAL: digits after the point
  bool date = false;        // a LONG holding a day number
  bool member = false;      // a member of the GROUP declared before it
};

// A declared field as a constant handle: the record services reach it by its place in the
// record, without looking its name up. A file's declaration is made from its handles, so a
// handle that names no field cannot be written (see data/files.h).
struct FieldRef {
  const char* name = "";  // with the prefix: "VEN:CODE"
  FieldType type = FieldType::String;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  std::uint8_t digits = 0;
  std::uint8_t places = 0;
  bool date = false;
  bool member = false;

  FieldDecl decl() const { return {name, type, offset, length, digits, places, date, member}; }
};

namespace field {
constexpr FieldRef text(const char* name, std::uint16_t offset, std::uint16_t length) {
  return {name, FieldType::String, offset, length};
}
// A STRING that is a member of the GROUP declared before it.
constexpr FieldRef member(const char* name, std::uint16_t offset, std::uint16_t length) {
  return {name, FieldType::String, offset, length, 0, 0, false, true};
}
constexpr FieldRef group(const char* name, std::uint16_t offset, std::uint16_t length) {
  return {name, FieldType::Group, offset, length};
}
constexpr FieldRef shortInt(const char* name, std::uint16_t offset) {
  return {name, FieldType::Short, offset, 2};
}
constexpr FieldRef longInt(const char* name, std::uint16_t offset) {
  return {name, FieldType::Long, offset, 4};
}
// A LONG holding a day number.
constexpr FieldRef date(const char* name, std::uint16_t offset) {
  return {name, FieldType::Long, offset, 4, 0, 0, true, false};
}
// DECIMAL(digits, places): packed in (digits + places) / 2 + 1 bytes.
constexpr FieldRef decimal(const char* name, std::uint16_t offset, std::uint8_t digits,
                           std::uint8_t places) {
  return {name,   FieldType::Decimal,
          offset, static_cast<std::uint16_t>((digits + places) / 2 + 1),
          digits, places};
}
}  // namespace field

// A key's flags, as declared and as stored in the definitions.
namespace keyflag {
inline constexpr std::uint8_t Index = 0x01;
inline constexpr std::uint8_t Duplicates = 0x10;  // several records may share a value
inline constexpr std::uint8_t NoCase = 0x20;      // letters compared without regard to case
inline constexpr std::uint8_t Blanks = 0x40;      // records whose key is blank are kept in it
inline constexpr std::uint8_t Declared = Duplicates | NoCase | Blanks;
}  // namespace keyflag

// The file flags of the header.
namespace fileflag {
inline constexpr std::uint16_t Locked = 0x01;
inline constexpr std::uint16_t Owner = 0x02;       // an owner password
inline constexpr std::uint16_t Enciphered = 0x04;  // the records enciphered with it
inline constexpr std::uint16_t Memo = 0x08;
inline constexpr std::uint16_t Foreign = 0x10;
inline constexpr std::uint16_t Reuse = 0x20;   // deleted slots are reused
inline constexpr std::uint16_t Create = 0x80;  // the program may create the file
}  // namespace fileflag

struct KeyDecl {
  std::string name;                     // "VEN:VEND_KEY"
  std::vector<std::string> components;  // field names, in order
  std::uint8_t flags = 0;               // keyflag:: bits
};

struct FileDecl {
  std::string label;   // "VENDORS": the name the file is recognised by
  std::string path;    // as opened: "\\MENU\\DATA\\VENDORS.DAT", or "USER_.DAT"
  std::string prefix;  // "VEN"
  std::uint16_t recordLength = 0;
  std::uint16_t flags = 0;  // fileflag:: bits
  std::vector<FieldDecl> fields;
  std::vector<KeyDecl> keys;
  const FieldDecl* field(std::string_view name) const;  // nullptr when not declared
  int fieldNumber(std::string_view name) const;         // 1-based, 0 when not declared
};

// Packed DECIMAL(d, p) in (d + p) / 2 + 1 bytes; the value is rounded to p places.
void packDecimal(double value, int digits, int places, std::span<std::uint8_t> out);
double unpackDecimal(std::span<const std::uint8_t> in, int digits, int places);

class RecordFile;

class Key {
 public:
  const KeyDecl& decl() const;
  int number() const { return number_; }  // 1-based, as in NAME.Kxy
  // The key bytes of the record now in the buffer.
  std::vector<std::uint8_t> bytes() const;
  // True when the buffer's key is all blank or zero and the key leaves such records out.
  bool leftOut() const;

  void set();                         // SET(key): from the first (NEXT) or last (PREVIOUS) entry
  void setFrom();                     // SET(key, key): from the buffer's key value
  void setAt(std::int32_t position);  // SET(key, key, position): that value and that record
  void get();                         // GET(key, key): exactly the buffer's value (35 if none)
  bool duplicate();                   // DUPLICATE(key): another record than the one last read
  void cache(double factor);          // CACHE(key, factor)
  void free();                        // FREE(key)

 private:
  friend class RecordFile;
  Key(RecordFile& file, int number) : file_(&file), number_(number) {}
  RecordFile* file_;
  int number_;
};

class RecordFile {
 public:
  explicit RecordFile(const FileDecl& decl);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const FileDecl& decl() const { return decl_; }
  // The file name as opened (a DOS path). The tag file's name is a variable: set it before
  // opening.
  const std::string& name() const { return name_; }
  void setName(std::string dosPath) { name_ = std::move(dosPath); }
  // The host path the name resolves to (see dospath.h); a name starting with "/" is taken
  // as a host path as it stands.
  std::string hostPath() const;
  // The owner password of a file declared with one (flags 0x02, 0x04): set before opening.
  void setOwnerPassword(std::string_view password);

  // The record buffer and its fields, by handle. A handle of another file's field is a
  // programming error (std::invalid_argument).
  std::span<std::uint8_t> record() { return buffer_; }
  std::span<const std::uint8_t> record() const { return buffer_; }
  std::string text(const FieldRef& field) const;                // STRING/GROUP bytes, blanks kept
  void setText(const FieldRef& field, std::string_view value);  // cut or blank-padded
  double number(const FieldRef& field) const;                   // SHORT, LONG, DECIMAL
  void setNumber(const FieldRef& field, double value);
  // The same by name, for code that walks a declaration (import, export, dumps). A name the
  // declaration does not have is a programming error (std::invalid_argument).
  std::string text(std::string_view field) const;
  void setText(std::string_view field, std::string_view value);
  double number(std::string_view field) const;
  void setNumber(std::string_view field, double value);

  Key& key(int number);  // 1-based
  Key& key(std::string_view name);

  // Opening and closing.
  void open();   // OPEN: for this station alone
  void share();  // SHARE: shared with other stations (51 when already open)
  // CREATE: empty data and key files, left open for this station; the directories above
  // them are made when missing (3 when one cannot be).
  void create();
  void close();  // CLOSE
  // BUILD: every key file written anew from the records, repeats of a unique key listed in
  // NAME.BLD, the deleted chain and live bounds put right from the slots; 63 when others
  // have the file. The file is left open for this station.
  void build();
  bool isOpen() const;
  bool isShared() const;
  // True when the data file (not open here) passes the checks BUILD makes, so that BUILD
  // repairs what opening refused: damaged or missing key files, or header counts that BUILD
  // puts right from the slots.
  bool rebuildRepairs();

  // Sequences and reading.
  void set(std::int32_t position = 0);  // SET(file[, position]): record-number order
  void next();
  void previous();
  void skip(int n);                 // SKIP: move n records in the sequence without reading
  void get(std::int32_t position);  // GET(file, position); 0 leaves no current record
  bool eof() const;
  bool bof() const;
  std::int32_t pointer() const;  // POINTER: record number last read (0 none)
  std::int32_t records();        // RECORDS: live records

  // Changes.
  // ADD (40 on a duplicate unique key; nothing is written then), PUT (rewrite the record
  // last read) and DELETE (it). PUT and DELETE of a record another station holds give 43
  // after the WAIT time.
  void add();
  void put();
  void remove();
  // HOLD the record last read (43 when another station holds it after `seconds`, or the WAIT
  // time when 0). PUT and DELETE of the held record release it; so does holding another.
  void hold(double seconds = 0);
  void release();
  // LOCK the whole file (32 when another station has it locked after `seconds`, or the WAIT
  // time when 0). Other stations cannot open it or change it meanwhile.
  void lock(double seconds = 0);
  void unlock();
  // STREAM: batch writes until FLUSH. Other stations wait meanwhile, reads included.
  void stream();
  void flush();

  // CLEAR: n = 0 blanks and zeros, 1 highest values, -1 lowest values.
  void clear(int n = 0);

  // Slot and node reads from disk (for tests and benchmarks).
  std::uint64_t slotReads() const;
  std::uint64_t nodeReads() const;

  struct State;  // the open file (records.cpp)

 private:
  friend class Key;
  void addOnce();
  void putOnce();
  void removeOnce();
  const FieldRef& checked(const FieldRef& field) const;
  FieldRef named(std::string_view field) const;
  FileDecl decl_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::unique_ptr<Key>> keys_;
  std::unique_ptr<State> state_;
};

// WAIT: how long services retry while another station holds a record or lock (seconds);
// -1 restores the default of no retry.
void setWait(int seconds);
int waitSeconds();

// A file that a station left unsound (a change cut short by a kill, a key file marked or
// damaged, header counts that do not agree with the slots) is put right by the next station
// that takes its change lock, with the other stations still open: they wait meanwhile. The
// program is told when this station begins and ends such a repair, and when it waits for one
// that another station is making, so it can say so (the message line); nothing by default.
enum class Repair { Begun, Waiting, Ended };
using RepairNotice = void (*)(const std::string& label, Repair what);
void setRepairNotice(RepairNotice notice);
// The repairs this process has made so far (for tests).
std::uint64_t repairsMade();

// Looks. A program that answers keys opens a look when a key arrives (beginLook) and ends it
// before it waits for the next one (endLook). Within one look a file shared with other
// stations is proved once: the first read takes the change lock, reads the header and lets
// the lock go; the reads that follow are served from the slots and key nodes this station
// holds in memory, as the header then proved them, without a look at the file, so a screen
// built for one key shows the file as it was at one moment. A read that needs what memory
// does not hold looks at the file again (and proves it anew). Outside a look every read
// proves the header, as always. beginLook within a look goes on with it.
void beginLook();
void endLook();

// How long records read ahead for NEXT and PREVIOUS are served before a read looks at the
// file again (seconds; a negative value restores the default of 2 ms). For tests.
void setReadAheadAge(double seconds);

// The memory the key files of every open data file keep between operations (their node
// caches), in bytes, all together: a key in use takes what the others do not hold, the one
// used least recently gives way first. A file's caches last while no other station changes
// it.
void setKeyCacheBudget(std::size_t bytes);
// The memory BUILD sorts a key's entries in (bytes); more are sorted in runs written to a
// folder beside the key files and merged from there.
void setSortBudget(std::size_t bytes);
// The memory the key files of one data file may keep during a batch (STREAM to FLUSH), in
// bytes, split over its keys, for batches begun after; 0 (the default) lets each keep up to
// 262,144 nodes. Beyond it a batch writes nodes back as it goes: slower, as sound.
void setBatchBudget(std::size_t bytes);
// Whether a durable add into a new slot is made durable by the log of adds in the journal
// (one sync; the data file is synced when the log is done with) rather than by syncing the
// data file as well before it is reported (two syncs). On by default; off, a program of the
// suite that opens the file first after a power cut finds every reported add in it.
void setAddLog(bool on);

}  // namespace rt
