/*
 * Sorts byte strings that may not fit in memory. Items gather in an arena until the budget is
 * reached, then go to a temporary folder as a sorted run; the runs are merged as the result is
 * read, and if none was needed the sort stays in memory. The calls go in one order: add for the
 * items, finish, then next until it returns false. The first error sticks in error_ and stops all
 * three. The folder must outlive the sorter, whose destructor drops its runs there, and an item
 * from next is a view that holds only until the following call.
 */
#include "runtime/files/runsort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "runtime/base/bytes.h"
#include "runtime/files/errors.h"
#include "runtime/files/io.h"

namespace rt {

namespace {

std::atomic<unsigned> gFolders{0};

// Runs merged at once; more are merged into longer runs first.
constexpr std::size_t kFanIn = 64;
// The write buffer of a run, and the least read buffer of a run being merged.
constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr std::size_t kLeastBuffer = 4096;

// Compares unsigned bytes, and an item that is the start of a longer one comes first: ab, abc, b.
// memcmp is skipped for length 0, where the pointers may be null.
bool less(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n != 0)
    if (const int c = std::memcmp(a.data(), b.data(), n)) return c < 0;
  return a.size() < b.size();
}

}  // namespace

// ---- the temporary folder ---------------------------------------------------------------

TempFolder::TempFolder(const std::string& dataPath)
    : path_(dataPath + ".$" + std::to_string(::getpid()) + "." + std::to_string(++gFolders)) {}

TempFolder::~TempFolder() {
  // Removed outside the I/O layer's faults: whatever failed before, nothing is left.
  for (const auto& f : files_) io::real().unlink(f);
  if (made_) ::rmdir(path_.c_str());
}

// Returns an open descriptor or minus an error code. The folder is made with the first file, so a
// sort that stays in memory creates nothing on disk.
int TempFolder::newFile(std::string& filePath) {
  if (!made_) {
    if (::mkdir(path_.c_str(), 0700) != 0) return -io::openError(errno);
    made_ = true;
  }
  filePath = path_ + "/" + std::to_string(++serial_);
  const int fd = io::current().open(filePath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -io::openError(-fd);
  files_.push_back(filePath);
  return fd;
}

void TempFolder::drop(int fd, const std::string& filePath) {
  if (fd >= 0) io::current().close(fd);
  io::real().unlink(filePath);
  files_.erase(std::remove(files_.begin(), files_.end(), filePath), files_.end());
}

// Recognises the names TempFolder's constructor builds: for orders.dat, ORDERS.DAT.$4711.2 matches
// and pid becomes 4711. On false pid is left alone.
bool tempFolderOf(const std::string& dataName, const std::string& name, long& pid) {
  // The data file's name in any case, as names match on the shared drive.
  const std::string stem = dataName + ".$";
  if (name.size() <= stem.size()) return false;
  for (std::size_t i = 0; i < stem.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) !=
        std::toupper(static_cast<unsigned char>(stem[i])))
      return false;
  const std::size_t dot = name.find('.', stem.size());
  // At most 9 digits, so std::stol cannot overflow even where long has 32 bits.
  if (dot == std::string::npos || dot == stem.size() || dot - stem.size() > 9) return false;
  const std::string digits = name.substr(stem.size(), dot - stem.size());
  const std::string count = name.substr(dot + 1);
  if (count.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      count.find_first_not_of("0123456789") != std::string::npos)
    return false;
  pid = std::stol(digits);
  return true;
}

// ---- runs -------------------------------------------------------------------------------

// A run on disk: items one after the other, each as a 4-byte length and its bytes.
struct RunSorter::Run {
  int fd = -1;
  std::string path;
  off_t size = 0;  // bytes written
  // Writing.
  std::vector<std::uint8_t> out;
  // Reading.
  off_t readAt = 0;
  std::vector<std::uint8_t> buf;
  std::size_t pos = 0, end = 0;
  std::span<const std::uint8_t> item;

  int put(std::span<const std::uint8_t> bytes) {
    std::uint8_t len[4];
    bytes::put32(len, static_cast<std::uint32_t>(bytes.size()));
    if (int rc = append(len, 4)) return rc;
    return append(bytes.data(), bytes.size());
  }
  // out is drained the moment it is full, so room is never 0. With 4 bytes waiting, 100000 more go
  // in as 65532, a drain, then 34468 that stay in out.
  int append(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const std::size_t room = kWriteBuffer - out.size();
      const std::size_t take = std::min(room, n);
      out.insert(out.end(), p, p + take);
      p += take;
      n -= take;
      if (out.size() == kWriteBuffer)
        if (int rc = drain()) return rc;
    }
    return 0;
  }
  int drain() {
    if (out.empty()) return 0;
    const int rc = io::writeAt(fd, out.data(), out.size(), size);
    size += static_cast<off_t>(out.size());
    out.clear();
    return rc;
  }
  // The run written: closed until it is read (a merge keeps only its runs open).
  int close() {
    const int rc = drain();
    io::current().close(fd);
    fd = -1;
    return rc;
  }
  // The run must be closed first, as fd is taken anew. Swapping with an empty vector frees the
  // write buffer, which clear would keep.
  int startReading(std::size_t bufferBytes) {
    fd = io::current().open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return io::openError(-fd);
    std::vector<std::uint8_t>().swap(out);
    buf.assign(std::max(bufferBytes, kLeastBuffer), 0);
    readAt = 0;
    pos = end = 0;
    return 0;
  }
  // Makes n bytes readable at pos: 1, 0 at the end of the run, or minus an error code.
  int ensure(std::size_t n) {
    if (end - pos >= n) return 1;
    // Unread bytes move to the front, which overwrites what item pointed at. An item longer than
    // the buffer makes it grow.
    std::memmove(buf.data(), buf.data() + pos, end - pos);
    end -= pos;
    pos = 0;
    if (buf.size() < n) buf.resize(n);
    while (end < n && readAt < size) {
      const long got = io::readAt(fd, buf.data() + end, buf.size() - end, readAt);
      if (got <= 0) return -err::WriteFault;  // our own file, cut or unreadable
      readAt += got;
      end += static_cast<std::size_t>(got);
    }
    if (end >= n) return 1;
    // Nothing left is a proper end; a remainder shorter than n means the run breaks off inside an
    // item.
    return end == 0 ? 0 : -err::WriteFault;
  }
  // The next item into `item`: 1, 0 at the end, or minus an error code.
  int advance() {
    int rc = ensure(4);
    if (rc <= 0) return rc;
    const std::uint32_t len = bytes::get32(buf.data() + pos);
    if ((rc = ensure(4 + std::size_t{len})) <= 0) return rc == 0 ? -err::WriteFault : rc;
    item = std::span<const std::uint8_t>(buf.data() + pos + 4, len);
    pos += 4 + std::size_t{len};
    return 1;
  }
};

RunSorter::RunSorter(TempFolder& folder, std::size_t budget)
    : folder_(folder), budget_(std::max(budget, kLeastBuffer)) {}

RunSorter::~RunSorter() {
  for (auto& r : runs_) folder_.drop(r->fd, r->path);
}

int RunSorter::add(std::span<const std::uint8_t> item) {
  if (error_) return error_;
  if (finished_) return error_ = err::InvalidFileHandle;
  // An item costs its bytes, a 4-byte length and an offset. With a budget of 4096 and 8-byte
  // offsets, items of 100 bytes cost 112 each, so the 37th spills the first 36. An empty arena
  // takes an item of any size, even one over the budget.
  if (!arena_.empty() &&
      arena_.size() + item.size() + 4 + (offsets_.size() + 1) * sizeof(std::size_t) > budget_)
    if (int rc = spill()) return error_ = rc;
  // An offset and not a pointer, since the arena may move as it grows.
  offsets_.push_back(arena_.size());
  std::uint8_t len[4];
  bytes::put32(len, static_cast<std::uint32_t>(item.size()));
  arena_.insert(arena_.end(), len, len + 4);
  arena_.insert(arena_.end(), item.begin(), item.end());
  return 0;
}

namespace {

std::span<const std::uint8_t> arenaItem(const std::vector<std::uint8_t>& arena, std::size_t at) {
  return {arena.data() + at + 4, bytes::get32(arena.data() + at)};
}

}  // namespace

// The arena sorted and written as a new run.
int RunSorter::spill() {
  // Only the offsets move. std::sort may reorder equal items, but those are the same bytes.
  std::sort(offsets_.begin(), offsets_.end(), [&](std::size_t a, std::size_t b) {
    return less(arenaItem(arena_, a), arenaItem(arena_, b));
  });
  auto run = std::make_unique<Run>();
  run->fd = folder_.newFile(run->path);
  if (run->fd < 0) return -run->fd;
  // Put in runs_ before it is written, so after a failed write the destructor still drops the
  // file.
  Run& r = *runs_.emplace_back(std::move(run));
  ++runsWritten_;
  for (std::size_t at : offsets_)
    if (int rc = r.put(arenaItem(arena_, at))) return rc;
  if (int rc = r.close()) return rc;
  arena_.clear();
  offsets_.clear();
  return 0;
}

int RunSorter::finish() {
  if (error_ || finished_) return error_;
  finished_ = true;
  if (runs_.empty()) {
    std::sort(offsets_.begin(), offsets_.end(), [&](std::size_t a, std::size_t b) {
      return less(arenaItem(arena_, a), arenaItem(arena_, b));
    });
    return 0;
  }
  if (!offsets_.empty())
    if (int rc = spill()) return error_ = rc;
  std::vector<std::uint8_t>().swap(arena_);
  std::vector<std::size_t>().swap(offsets_);
  // Each round turns 64 runs into one: 200 runs become 137, then 74, then 11.
  while (runs_.size() > kFanIn)
    if (int rc = mergeRuns(0, kFanIn)) return error_ = rc;
  if (int rc = startMerge(0, runs_.size())) return error_ = rc;
  return 0;
}

int RunSorter::startMerge(std::size_t from, std::size_t count) {
  heap_.clear();
  lastRun_ = static_cast<std::size_t>(-1);
  // One share more than there are runs leaves room for a merge's output. 1 MiB over 64 runs gives
  // 16131 bytes each; startReading raises a share below kLeastBuffer.
  const std::size_t each = budget_ / (count + 1);
  for (std::size_t i = from; i < from + count; ++i) {
    if (int rc = runs_[i]->startReading(each)) return rc;
    const int got = runs_[i]->advance();
    if (got < 0) return -got;
    if (got > 0) heap_.push_back(i);
  }
  // The arguments are swapped because the heap functions keep the greatest in front, and here the
  // smallest item is wanted.
  auto greater = [&](std::size_t a, std::size_t b) { return less(runs_[b]->item, runs_[a]->item); };
  std::make_heap(heap_.begin(), heap_.end(), greater);
  return 0;
}

bool RunSorter::nextMerged(std::span<const std::uint8_t>& item) {
  auto greater = [&](std::size_t a, std::size_t b) { return less(runs_[b]->item, runs_[a]->item); };
  // The run served last moves on only now: advancing it earlier could overwrite the item the
  // caller was still reading.
  if (lastRun_ != static_cast<std::size_t>(-1)) {
    const int got = runs_[lastRun_]->advance();
    if (got < 0) {
      error_ = -got;
      return false;
    }
    if (got > 0) {
      heap_.push_back(lastRun_);
      std::push_heap(heap_.begin(), heap_.end(), greater);
    }
    lastRun_ = static_cast<std::size_t>(-1);
  }
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), greater);
  lastRun_ = heap_.back();
  heap_.pop_back();
  item = runs_[lastRun_]->item;
  return true;
}

// Runs from..from+count-1 merged into one new run at the end; the merged ones are removed.
int RunSorter::mergeRuns(std::size_t from, std::size_t count) {
  // The new run joins runs_ only at the end, so a failure once its file exists has to drop that
  // file here.
  auto run = std::make_unique<Run>();
  run->fd = folder_.newFile(run->path);
  if (run->fd < 0) return -run->fd;
  ++runsWritten_;
  if (int rc = startMerge(from, count)) {
    folder_.drop(run->fd, run->path);
    return rc;
  }
  std::span<const std::uint8_t> item;
  int rc = 0;
  while (rc == 0 && nextMerged(item)) rc = run->put(item);
  // nextMerged also returns false on a read error, which only error_ tells from the end.
  if (rc == 0) rc = error_;
  if (rc == 0) rc = run->close();
  if (rc != 0) {
    folder_.drop(run->fd, run->path);
    return rc;
  }
  for (std::size_t i = from; i < from + count; ++i) folder_.drop(runs_[i]->fd, runs_[i]->path);
  // This shifts the run numbers that heap_ and lastRun_ hold; startMerge sets both afresh before
  // they are used again.
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(from),
              runs_.begin() + static_cast<std::ptrdiff_t>(from + count));
  runs_.push_back(std::move(run));
  return 0;
}

bool RunSorter::next(std::span<const std::uint8_t>& item) {
  if (error_ || !finished_) return false;
  // Without runs, finish has sorted the offsets and served_ walks along them.
  if (runs_.empty()) {
    if (served_ >= offsets_.size()) return false;
    item = arenaItem(arena_, offsets_[served_++]);
    return true;
  }
  return nextMerged(item);
}

}  // namespace rt
