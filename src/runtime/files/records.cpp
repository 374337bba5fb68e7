// The record services on the data file format of datafile.h.
//
// Every change runs the same way: take the change lock, read the header again, wait while
// another station has the file locked, put right what a station that died left (repairKeys,
// below), then write in an order that a process killed, or a machine that loses power, at
// any moment leaves the files openable, with no completed change lost. A single change is
// prepared whole after its checks (the slot, or a deleted slot's status and link, and the
// header, as they are and as they will be) and then written by one routine (commit):
//
//   journal (one write: the header and the slot before and after; synced with durable
//   changes; left out without durability when nothing is rewritten in place), open the
//   keys' change, change their entries, slot, header, sync, close the keys' change, journal
//   done
//
//   ADD                a new slot past the header's count, or a reused one keeping its
//                      chain link (except in an enciphered file, where the link is the
//                      record's nonce)
//   PUT                the slot rewritten; only the keys whose value changes
//   DELETE             the status and link; the header's chain, count and live bounds
//
// The header write is the moment a change is complete. A process that dies before it
// leaves a journal that the next station to take the change lock finds (every read and
// change looks at the journal's head first) and takes back, so no record is ever half old
// and half new and no station reads a change that did not complete; one that dies after it
// leaves a complete change, which that station finishes from the journal. Either way the
// keys the change touched are written anew in place, with the deleted chain and the live
// bounds put right from the slots, while the other stations keep the file open and wait.
// With one sync for the slot and the header, a power cut can keep the header and lose or
// tear the slot: the next open finds the header after the change on disk and writes the
// journal's slot again. What a station writes under the change lock outside a change (a
// HOLD, a RELEASE, a LOCK or UNLOCK) is synced before the lock goes, so a change's "before"
// is always what a power cut can leave.
//
// A batch (STREAM .. FLUSH) journals each slot it rewrites in place before the first write
// there, keeps the header in memory, and at FLUSH writes the slots, syncs, writes the
// header and syncs again. Its key files carry their change marks meanwhile; a batch whose
// station dies leaves them marked, and they are repaired as above.
//
// Durable changes (the default; io::setDurable) sync at the points above, so a change that
// was reported complete survives a power cut; a change whose writes in place cannot tear
// (each within one sector) and whose keys the journal already names does not sync its
// journal (journalNeedsSync). Their key files are not synced with every
// change: the journal names them until they are (at close, or when a change finds the last
// sync older than kKeySyncAge), and the first station to open the file after a cut has them
// repaired.
#include "runtime/files/records.h"

#include "internal/records_state.h"

namespace rt {

void setWait(int seconds) { gWait = seconds < 0 ? 0 : seconds; }
void setRepairNotice(RepairNotice notice) { gRepairNotice = notice; }
std::uint64_t repairsMade() { return gRepairs; }
void setSortBudget(std::size_t bytes) { gSortBytes = bytes; }

void setBatchBudget(std::size_t bytes) { gBatchBytes = bytes; }
void setAddLog(bool on) { gAddLog = on; }

void setKeyCacheBudget(std::size_t bytes) { setKeyCacheBytes(bytes); }
void setReadAheadAge(double seconds) {
  gWindowAge = seconds < 0 ? Clock::duration(kWindowAge)
                           : std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(std::min(seconds, 1e6)));
}
int waitSeconds() { return gWait; }

void beginLook() {
  if (gLookOpen) return;
  ++gLook;
  gLookOpen = true;
}
void endLook() {
  if (!gLookOpen) return;
  ++gLook;
  gLookOpen = false;
}

// ---------------------------------------------------------------------------------------
// Keys.

const KeyDecl& Key::decl() const {
  return file_->decl_.keys[static_cast<std::size_t>(number_ - 1)];
}

std::vector<std::uint8_t> Key::bytes() const {
  return file_->state_->layouts[static_cast<std::size_t>(number_ - 1)].encode(file_->buffer_);
}

bool Key::leftOut() const {
  return file_->state_->layouts[static_cast<std::size_t>(number_ - 1)].leftOut(file_->buffer_);
}

void Key::set() {
  auto& s = *file_->state_;
  s.dropWindow();
  s.order = RecordFile::State::Order::Key;
  s.seqKey = number_;
  s.point = RecordFile::State::Point::Start;
  setError(file_->isOpen() ? 0 : err::FileNotOpen);
}

void Key::setFrom() {
  auto& s = *file_->state_;
  s.dropWindow();
  s.order = RecordFile::State::Order::Key;
  s.seqKey = number_;
  s.point = RecordFile::State::Point::At;
  s.lo = KeyEntry{bytes(), 0};
  s.hi = KeyEntry{s.lo.key, std::numeric_limits<std::uint32_t>::max()};
  setError(file_->isOpen() ? 0 : err::FileNotOpen);
}

void Key::setAt(std::int32_t position) {
  auto& s = *file_->state_;
  s.dropWindow();
  s.order = RecordFile::State::Order::Key;
  s.seqKey = number_;
  s.point = RecordFile::State::Point::At;
  s.lo = KeyEntry{bytes(), static_cast<std::uint32_t>(std::max(position, 0))};
  s.hi = s.lo;
  setError(file_->isOpen() ? 0 : err::FileNotOpen);
}

// The record of the first entry of key k (0-based) whose key bytes are those of `record`
// (0 when none has them); with the change lock held and the header read. 0 or the key
// file's error.
static int findValue(RecordFile::State& s, std::size_t k, std::span<const std::uint8_t> record,
                     std::uint32_t& found) {
  const auto& layout = s.layouts[k];
  s.keyBuf.resize(layout.length());
  layout.encode(record, s.keyBuf.data());
  // The first entry at or after (value, record 0) has the value when any has.
  found = 0;
  return s.keyFiles[k]->walk(
      KeyStart::AtOrAfter, s.keyBuf, 0, [&](std::span<const std::uint8_t> key, std::uint32_t n) {
        if (std::equal(key.begin(), key.end(), s.keyBuf.begin(), s.keyBuf.end())) found = n;
        return false;
      });
}

void Key::get() {
  auto& s = *file_->state_;
  if (!s.isOpen()) return setError(err::FileNotOpen);
  s.dropWindow();
  setError(s.reading([&] {
    std::uint32_t found = 0;
    if (int error = findValue(s, static_cast<std::size_t>(number_ - 1), file_->buffer_, found))
      return error;
    if (found == 0) return err::RecordNotFound;
    std::vector<std::uint8_t>& rec = s.recBuf;
    rec.resize(file_->buffer_.size());
    std::uint8_t st = 0;
    std::uint32_t link = 0;
    int rc = s.readSlot(found, st, link, rec);
    if (rc == 0 && (st & status::Deleted)) rc = err::RecordNotFound;
    if (rc == 0) {
      std::copy(rec.begin(), rec.end(), file_->buffer_.begin());
      s.current = static_cast<std::int32_t>(found);
    }
    return rc;
  }));
}

bool Key::duplicate() {
  auto& s = *file_->state_;
  if (!s.isOpen()) {
    setError(err::FileNotOpen);
    return false;
  }
  s.dropWindow();
  const auto& layout = s.layouts[static_cast<std::size_t>(number_ - 1)];
  if (!layout.unique() || layout.leftOut(file_->buffer_)) {
    setError(0);
    return false;
  }
  bool dup = false;
  setError(s.reading([&] {
    std::uint32_t found = 0;
    const int rc = findValue(s, static_cast<std::size_t>(number_ - 1), file_->buffer_, found);
    dup = rc == 0 && found != 0 && static_cast<std::int32_t>(found) != s.current;
    return rc;
  }));
  return dup;
}

void Key::cache(double factor) {
  auto& s = *file_->state_;
  const auto k = static_cast<std::size_t>(number_ - 1);
  if (s.cacheFactor.size() < s.layouts.size()) s.cacheFactor.resize(s.layouts.size(), -1.0);
  s.cacheFactor[k] = factor > 0 ? factor : 0.25;
  if (k < s.keyFiles.size()) s.keyFiles[k]->setCache(true, s.cacheFactor[k]);
  setError(0);
}

void Key::free() {
  auto& s = *file_->state_;
  const auto k = static_cast<std::size_t>(number_ - 1);
  if (k < s.cacheFactor.size()) s.cacheFactor[k] = -1.0;
  if (k < s.keyFiles.size()) s.keyFiles[k]->setCache(true, 0.0);  // the budget stays
  setError(0);
}

// ---------------------------------------------------------------------------------------
// The file and its buffer.

RecordFile::RecordFile(const FileDecl& decl) : decl_(decl), name_(decl.path) {
  if (std::string problem = declarationProblem(decl_); !problem.empty())
    throw std::invalid_argument("record declaration: " + problem);
  buffer_.assign(decl_.recordLength, 0);
  clearRecord(decl_, buffer_, 0);
  for (std::size_t k = 0; k < decl_.keys.size(); ++k)
    keys_.push_back(std::unique_ptr<Key>(new Key(*this, static_cast<int>(k + 1))));
  state_ = std::make_unique<State>(decl_);
}

RecordFile::~RecordFile() {
  if (state_ && state_->isOpen()) {
    int code = errorCode();
    close();
    setError(code);
  }
}

std::string RecordFile::hostPath() const {
  if (!name_.empty() && name_[0] == '/') return name_;
  return rt::hostPath(name_);
}

void RecordFile::setOwnerPassword(std::string_view password) {
  state_->cipher = OwnerCipher(password, decl_.prefix);
}

const FieldRef& RecordFile::checked(const FieldRef& f) const {
  // The name begins with the file's prefix and a colon (read no further than that).
  const std::size_t n = decl_.prefix.size();
  const bool ours = std::strncmp(f.name, decl_.prefix.c_str(), n) == 0 && f.name[n] == ':' &&
                    f.offset + f.length <= buffer_.size();
  if (!ours) throw std::invalid_argument(std::string(f.name) + " is not a field of " + decl_.label);
  return f;
}

FieldRef RecordFile::named(std::string_view name) const {
  const FieldDecl* f = decl_.field(name);
  if (!f) throw std::invalid_argument(std::string(name) + " is not a field of " + decl_.label);
  return FieldRef{f->name.c_str(), f->type,   f->offset, f->length,
                  f->digits,       f->places, f->date,   f->member};
}

std::string RecordFile::text(const FieldRef& field) const {
  const FieldRef& f = checked(field);
  return std::string(buffer_.begin() + f.offset, buffer_.begin() + f.offset + f.length);
}

void RecordFile::setText(const FieldRef& field, std::string_view value) {
  const FieldRef& f = checked(field);
  for (std::size_t i = 0; i < f.length; ++i)
    buffer_[f.offset + i] = i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0x20;
}

double RecordFile::number(const FieldRef& field) const {
  const FieldRef& f = checked(field);
  const std::uint8_t* p = buffer_.data() + f.offset;
  switch (f.type) {
    case FieldType::Short: return static_cast<std::int16_t>(get16(p));
    case FieldType::Long: return static_cast<std::int32_t>(get32(p));
    case FieldType::Decimal:
      return unpackDecimal(std::span(buffer_).subspan(f.offset, f.length), f.digits, f.places);
    default: return 0.0;
  }
}

void RecordFile::setNumber(const FieldRef& field, double value) {
  const FieldRef& f = checked(field);
  std::uint8_t* p = buffer_.data() + f.offset;
  auto whole = [&](double lo, double hi) {
    if (std::isnan(value)) return 0.0;
    return std::clamp(std::round(value), lo, hi);
  };
  switch (f.type) {
    case FieldType::Short:
      put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(whole(-32768.0, 32767.0))));
      break;
    case FieldType::Long:
      put32(p, static_cast<std::uint32_t>(
                   static_cast<std::int32_t>(whole(-2147483648.0, 2147483647.0))));
      break;
    case FieldType::Decimal:
      packDecimal(value, f.digits, f.places, std::span(buffer_).subspan(f.offset, f.length));
      break;
    default: break;
  }
}

std::string RecordFile::text(std::string_view name) const { return text(named(name)); }
void RecordFile::setText(std::string_view name, std::string_view value) {
  setText(named(name), value);
}
double RecordFile::number(std::string_view name) const { return number(named(name)); }
void RecordFile::setNumber(std::string_view name, double value) { setNumber(named(name), value); }

Key& RecordFile::key(int number) {
  if (number < 1 || number > static_cast<int>(keys_.size()))
    throw std::out_of_range(decl_.label + ": no key " + std::to_string(number));
  return *keys_[static_cast<std::size_t>(number - 1)];
}

Key& RecordFile::key(std::string_view name) {
  for (auto& k : keys_) {
    const std::string& n = k->decl().name;
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        }))
      return *k;
  }
  throw std::out_of_range(decl_.label + ": no key " + std::string(name));
}

bool RecordFile::isOpen() const { return state_->isOpen(); }
bool RecordFile::isShared() const { return state_->isOpen() && state_->shared; }

void RecordFile::clear(int n) { clearRecord(decl_, buffer_, n < 0 ? -1 : (n > 0 ? 1 : 0)); }

std::uint64_t RecordFile::slotReads() const { return state_->slotReads; }

std::uint64_t RecordFile::nodeReads() const {
  std::uint64_t n = 0;
  for (const auto& kf : state_->keyFiles) n += kf->nodeReads();
  return n;
}

}  // namespace rt
