#include "tagging/tagfile.h"

#include <limits>
#include <memory>
#include <optional>

#include "data/chkerr.h"
#include "data/files.h"
#include "data/holders.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "open/openfile.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"

namespace vend {
namespace {

constexpr const char* kPtrKey = "TF_:PTRKEY";
constexpr const char* kValKey = "TF_:VALKEY";

// Callers carry on below the call as if their arguments were valid, so this must not return.
[[noreturn]] void invalidCall(std::string_view text) {
  PAUSEMSG_(text);
  GODOS(1);
}

// Fills the three parts of TF_:PTRKEY and leaves the tag's value in the buffer as it was.
void setWanted(int table, std::int32_t pointer) {
  TagFile_.setNumber(tf::USR, USER_NO);
  TagFile_.setNumber(tf::TBL, table);
  TagFile_.setNumber(tf::PTR, pointer);
}

// Reads the user's tag of (table, pointer) by TF_:PTRKEY. True when it exists; a tag that
// is not there is no error.
bool findTag(int table, std::int32_t pointer) {
  setWanted(table, pointer);
  TagFile_.key(kPtrKey).get();
  if (rt::errorCode() == 0) return true;
  CLRERR();
  // Sets the key fields again after the failed read, because tagOne, flipOne and SETTAG_ go on to
  // add a record from this buffer.
  setWanted(table, pointer);
  return false;
}

std::int32_t tagUser() { return static_cast<std::int32_t>(TagFile_.number(tf::USR)); }
int tagTable() { return static_cast<int>(TagFile_.number(tf::TBL)); }

// Reads the next tag of the sequence; false at the end of the file (no error left).
bool nextTag(std::string_view location) {
  if (TagFile_.eof()) return false;
  TagFile_.next();
  if (rt::errorCode() == rt::err::RecordNotAvailable) {
    CLRERR();
    return false;
  }
  CHKERR(location);
  return true;
}

// The pointer of the tag just read by TF_:VALKEY, or blank when it is past the user's
// tags of the table (or nothing was read).
std::string answerTag(int table) {
  // TF_:VALKEY runs on from one table into the next, so the read after the last tag of table 1 may
  // bring a tag of table 2. Comparing user and table turns that into the blank answer.
  if (rt::errorCode() != 0 || tagUser() != USER_NO || tagTable() != table) {
    CLRERR();
    return "";
  }
  return std::to_string(static_cast<std::int32_t>(TagFile_.number(tf::PTR)));
}

// This station's name beside the tag file while it has the file locked.
std::unique_ptr<HolderEntry>& lockHolder() {
  static std::unique_ptr<HolderEntry> h;
  return h;
}

// LOCK of the tag file for a bulk job (one second's try), with this station named as its
// holder while it lasts.
void lockTags() {
  TagFile_.lock(1);
  if (rt::errorCode() == 0 && SHOW_HOLDER())
    lockHolder() = std::make_unique<HolderEntry>(TagFile_.hostPath(), 'F', 0,
                                                 LOGON_ENABLED() ? USER_NAME : std::string());
}

void unlockTags() {
  TagFile_.unlock();
  lockHolder().reset();
}

void lockForBatch() {
  lockTags();
  CLRERR();  // the clearing goes on whether or not the lock was had
  TagFile_.stream();
  CLRERR();
}

void endBatch() {
  TagFile_.flush();
  CLRERR();
  unlockTags();
  CLRERR();
}

// Job 2: every tag of the user, table after table.
void clearUser() {
  long deleted = 0, tables = 0;
  std::int32_t lastTable = 0;
  std::optional<MessageLine> line;
  lockForBatch();
  TagFile_.clear(-1);
  // Only the user is set; with the other key fields cleared, the walk starts at the first tag of
  // that user in any table.
  TagFile_.setNumber(tf::USR, USER_NO);
  TagFile_.key(kPtrKey).setFrom();
  while (nextTag("TAG_/195")) {
    if (tagUser() != USER_NO) break;
    // Tags come grouped by table, so a change of number means a new table. Tags in tables 1, 1 and
    // 2 end with "Clearing Table 2, Tags 3".
    if (tagTable() != lastTable) {
      ++tables;
      lastTable = tagTable();
    }
    TagFile_.remove();
    CHKERR("TAG_/201");
    // The message line appears with the first deletion, so a user without tags sees none.
    if (deleted == 0 && tables == 1) line.emplace();
    ++deleted;
    showProgress("Clearing Table " + std::to_string(tables) + ", Tags " + std::to_string(deleted));
  }
  TagFile_.clear();
  endBatch();
}

std::string tagOne(int table, std::int32_t pointer, std::string_view value) {
  const bool found = findTag(table, pointer);
  // Set after findTag, since a successful read fills the buffer with the old value.
  TagFile_.setText(tf::VAL, value);
  if (!found) {
    TagFile_.add();
    CHKERR("TAG_/67");
    return std::string(TAG_MARK);
  }
  TagFile_.put();
  CHKERR("TAG_/70");
  return "";
}

std::string untagOne(int table, std::int32_t pointer) {
  std::string result;
  if (findTag(table, pointer)) {
    TagFile_.remove();
    result = TAG_MARK;
  }
  TagFile_.clear();
  return result;
}

// One lookup decides the direction: a missing tag is added with `value`, an existing one is
// deleted and `value` goes unused.
std::string flipOne(int table, std::int32_t pointer, std::string_view value) {
  const bool found = findTag(table, pointer);
  TagFile_.setText(tf::VAL, value);
  if (!found) {
    TagFile_.add();
    CHKERR("TAG_/112");
    return std::string(TAG_MARK);
  }
  TagFile_.remove();
  CHKERR("TAG_/115");
  TagFile_.clear();
  return "";
}

std::string firstTag(int table) {
  if (table == 0) return "";
  TagFile_.clear(-1);
  TagFile_.setNumber(tf::USR, USER_NO);
  TagFile_.setNumber(tf::TBL, table);
  // setFrom only sets the position; the next() after it reads the tag. That position is where
  // nextTagOf goes on.
  TagFile_.key(kValKey).setFrom();
  TagFile_.next();
  return answerTag(table);
}

// Needs the file held open since firstTag: if TAG_ had to open it for this call, the position in
// the key would be gone.
std::string nextTagOf(int table) {
  if (table == 0) return "";
  TagFile_.next();
  return answerTag(table);
}

}  // namespace

void OPENTF_(std::int32_t& openedHere) {
  if (TAGFILE_OPEN) {
    openedHere = 0;
    return;
  }
  CreateModeScope create(TAG_CREATE_MODE);
  if (rt::text::isBlank(TAG_SHARE_MODE)) TAG_SHARE_MODE = SHARE_MODE();
  ShareModeScope share(TAG_SHARE_MODE);
  OPEN_(TagFile_, &TAGFILE_OPEN, &openedHere, "TagFile_", 1);
}

void CLOSETF_(std::int32_t& openedHere) { CLOSE_(TagFile_, &TAGFILE_OPEN, &openedHere); }

std::string TAG_(int job, int table, std::int32_t pointer, std::string_view value) {
  std::int32_t here = 0;
  OPENTF_(here);
  std::string result;
  auto needsPointer = [&] {
    if (table == 0) return false;
    if (pointer != 0) return true;
    PAUSEMSG_("Missing POINTER paramter in call to Tag_()");
    return false;
  };
  switch (job) {
    case tagjob::None: break;
    case tagjob::ClearUser: clearUser(); break;
    case tagjob::ClearTable: NEWTAG_(table); break;
    case tagjob::Test: result = GETTAG_(table, pointer); break;
    case tagjob::Tag:
      if (needsPointer()) result = tagOne(table, pointer, value);
      break;
    case tagjob::Untag:
      if (needsPointer()) result = untagOne(table, pointer);
      break;
    case tagjob::Flip:
      if (needsPointer()) result = flipOne(table, pointer, value);
      break;
    case tagjob::BeginBatch:
      lockForBatch();
      TagFile_.key(kValKey).cache(1);
      TagFile_.key(kPtrKey).cache(1);
      break;
    case tagjob::EndBatch:
      TagFile_.key(kPtrKey).free();
      TagFile_.key(kValKey).free();
      endBatch();
      break;
    case tagjob::First: result = firstTag(table); break;
    case tagjob::Next: result = nextTagOf(table); break;
    default: invalidCall("Invalid Call To Tag_()");
  }
  CLOSETF_(here);
  return result;
}

void SETTAG_(int table, std::int32_t pointer, std::string_view value) {
  std::int32_t here = 0;
  OPENTF_(here);
  if (table == 0 || pointer == 0) invalidCall("Invalid call to SetTag_()");
  // Stores like tagOne, but gives no answer on whether the tag was new.
  const bool found = findTag(table, pointer);
  TagFile_.setText(tf::VAL, value);
  if (!found) {
    TagFile_.add();
    CHKERR("SETTAG_/33");
  } else {
    TagFile_.put();
    CHKERR("SETTAG_/35");
  }
  CLOSETF_(here);
}

void NEWTAG_(int table) {
  std::int32_t here = 0;
  OPENTF_(here);
  if (table == 0) invalidCall("Invalid call to NewTag_()");
  long deleted = 0;
  std::optional<MessageLine> line;
  lockForBatch();
  TagFile_.clear(-1);
  TagFile_.setNumber(tf::USR, USER_NO);
  TagFile_.setNumber(tf::TBL, table);
  TagFile_.key(kPtrKey).setFrom();
  while (nextTag("NEWTAG_/30")) {
    // The key keeps the tags of one user and table together, so the first foreign record ends the
    // walk.
    if (tagUser() != USER_NO || tagTable() != table) break;
    TagFile_.remove();
    CHKERR("NEWTAG_/35");
    if (deleted == 0) line.emplace();
    ++deleted;
    showProgress("Clearing Tags: " + std::to_string(deleted));
  }
  TagFile_.clear();
  endBatch();
  // Takes the message line down before the file is closed; it holds nothing when no tag was
  // deleted.
  line.reset();
  CLOSETF_(here);
}

std::string GETTAG_(int table, std::int32_t pointer) {
  if (table == 0) return "";
  std::int32_t here = 0;
  OPENTF_(here);
  std::string result;
  if (findTag(table, pointer)) result = TAG_MARK;
  else TagFile_.clear();
  CLOSETF_(here);
  return result;
}

void DROPTAGS_(std::int32_t pointer) {
  if (pointer == 0) return;
  std::int32_t here = 0;
  OPENTF_(here);
  lockTags();
  CLRERR();  // the tags go whether or not the lock was had, as in the bulk clearing
  // TF_:PTRKEY orders the tags by user and table: the first tag of each (user, table) pair
  // is found, then that pair's tag on the pointer, then the first tag of the next pair.
  TagFile_.clear(-1);
  for (;;) {
    TagFile_.key(kPtrKey).setFrom();
    if (!nextTag("DROPTAGS_/24")) break;
    const std::int32_t user = tagUser();
    const int table = tagTable();
    TagFile_.setNumber(tf::PTR, pointer);
    TagFile_.key(kPtrKey).get();
    if (rt::errorCode() == 0) {
      TagFile_.remove();
      CHKERR("DROPTAGS_/31");
    }
    CLRERR();
    TagFile_.clear(-1);
    if (table < std::numeric_limits<std::int16_t>::max()) {
      TagFile_.setNumber(tf::USR, user);
      TagFile_.setNumber(tf::TBL, table + 1);
    } else if (user < std::numeric_limits<std::int32_t>::max()) {
      TagFile_.setNumber(tf::USR, user + 1);
    } else {
      break;
    }
  }
  TagFile_.clear();
  unlockTags();
  CLRERR();
  CLOSETF_(here);
}

}  // namespace vend
