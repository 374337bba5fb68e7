#include "viewer/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <vector>

#include "output/diskname.h"
#include "output/port.h"
#include "printer/prnctl.h"
#include "runtime/base/dospath.h"
#include "runtime/base/program.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"

namespace vend {
namespace {

constexpr std::size_t kPiece = 1023;      // the longest line read in one piece
constexpr std::size_t kPlaceholder = 30;  // a code byte and 29 bytes 0xFF
constexpr std::uint8_t kFill = 0xFF;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr auto kControlSize = static_cast<std::size_t>(PRNCTL_SIZE);
constexpr auto kControlHead = static_cast<std::size_t>(PRINTER_CODE_AT);
static_assert(PRINTER_CODE_LENGTH == kPlaceholder);

// A placeholder starts at p: a code byte 1 to 19 and 29 bytes 0xFF, all within `avail`.
bool placeholderAt(const std::uint8_t* p, std::size_t avail) {
  if (avail < kPlaceholder || p[0] < 1 || p[0] > 19) return false;
  for (std::size_t i = 1; i < kPlaceholder; ++i)
    if (p[i] != kFill) return false;
  return true;
}

void failWith(int osError) { rt::setError(textFileError(osError)); }

// Reads everything asked, retrying short reads; the bytes read, or -1 on an error.
ssize_t readAt(int fd, std::uint8_t* to, std::size_t count, std::uint64_t at) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool writeAll(int fd, const std::uint8_t* from, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, from, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    from += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The line reader over the text file: one line (piece) at a time from a position, through a
// buffer that reads a little after a jump and more and more while reading on.
// ---------------------------------------------------------------------------------------
class LineStream {
 public:
  static constexpr std::size_t kFirstRead = 4096;
  static constexpr std::size_t kLargestRead = 1 << 20;

  void attach(int fd) {
    fd_ = fd;
    buf_.clear();
    buf_.shrink_to_fit();
    seek(0);
  }

  // The next line is read from `pos` on. A position inside what is buffered keeps the buffer.
  void seek(std::uint64_t pos) {
    const std::uint64_t bufStart = filePos_ - (end_ - 0);
    if (pos >= bufStart && pos <= filePos_ && !buf_.empty()) {
      begin_ = static_cast<std::size_t>(pos - bufStart);
      return;
    }
    filePos_ = pos;
    begin_ = end_ = 0;
    eof_ = false;
    readSize_ = kFirstRead;
  }

  // Where the next line starts.
  std::uint64_t position() const { return filePos_ - (end_ - begin_); }

  // Extracts the next line: false at the end of the file (or when it cannot be read).
  // `content` stays valid until the next call.
  bool next(std::span<const std::uint8_t>& content) {
    ensure(kPiece + kPlaceholder);
    std::size_t avail = end_ - begin_;
    if (avail == 0) return false;
    const std::uint8_t* d = buf_.data() + begin_;
    const std::size_t lim = std::min(avail, kPiece);
    std::size_t lf = lim;
    for (std::size_t from = 0; from < lim;) {
      const void* hit = std::memchr(d + from, kLf, lim - from);
      if (!hit) break;
      const auto i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
      if (placeholderAt(d + i, avail - i)) {
        from = i + kPlaceholder;
        continue;
      }
      lf = i;
      break;
    }
    if (lf == lim) {  // no line end within the piece
      content = {d, lim};
      begin_ += lim;
      return true;
    }
    content = {d, lf};
    // The line feed and the carriage returns right after it end the line.
    std::size_t j = lf + 1;
    for (;;) {
      if (j + kPlaceholder > avail && !eof_ && (j >= avail || d[j] == kCr)) {
        // Not enough bytes to tell: keep the line aside and read on.
        if (content.data() != copy_.data()) {
          copy_.assign(content.begin(), content.end());
          content = {copy_.data(), copy_.size()};
        }
        begin_ += j;
        j = 0;
        ensure(kPlaceholder);
        avail = end_ - begin_;
        d = buf_.data() + begin_;
        if (avail == 0) break;
        continue;
      }
      if (j >= avail || d[j] != kCr || placeholderAt(d + j, avail - j)) break;
      ++j;
    }
    begin_ += j;
    return true;
  }

 private:
  // Makes `want` bytes available from begin_ (fewer only at the end of the file).
  void ensure(std::size_t want) {
    if (end_ - begin_ >= want || eof_) return;
    if (buf_.empty()) buf_.resize(kLargestRead + 2 * (kPiece + kPlaceholder));
    if (begin_ > 0) {
      std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    while (end_ < want && !eof_) {
      const std::size_t room = buf_.size() - end_;
      const std::size_t ask = std::min(room, std::max(readSize_, want - end_));
      const ssize_t n = readAt(fd_, buf_.data() + end_, ask, filePos_);
      if (n <= 0) {  // the end, or a reading error, which reads as the end
        eof_ = true;
        break;
      }
      end_ += static_cast<std::size_t>(n);
      filePos_ += static_cast<std::uint64_t>(n);
      if (static_cast<std::size_t>(n) < ask) eof_ = true;
    }
    readSize_ = std::min(readSize_ * 2, kLargestRead);
  }

  int fd_ = -1;
  std::vector<std::uint8_t> buf_;
  std::vector<std::uint8_t> copy_;
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t filePos_ = 0;  // the file offset of buf_[end_]
  bool eof_ = false;
  std::size_t readSize_ = kFirstRead;
};

// ---------------------------------------------------------------------------------------
// The line index: entries appended in memory and written in blocks. When its file cannot
// be written (a full disk), the entries go on in memory: every line's while they fit in
// kMemoryEntries, then every second line's, every fourth's ..., so that memory stays
// bounded whatever the file's length; a line between two kept ones is reached by reading
// on from the one before it. The file is never taken to end where the index stopped.
// ---------------------------------------------------------------------------------------
class LineIndex {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::size_t kMemoryEntries = std::size_t{1} << 22;  // 32 MiB of offsets

  void attach(int fd, std::size_t width) {
    fd_ = fd;
    width_ = width;
    written_ = 0;
    pending_.clear();
    failed_ = false;
    failure_ = 0;
    memory_.clear();
    memory_.shrink_to_fit();
    stride_ = 1;
    count_ = 0;
  }
  std::uint64_t count() const { return failed_ ? count_ : written_ + pending_.size() / width_; }
  // The system's error that stopped the index file being written; 0 while it is written.
  int failure() const { return failure_; }
  void setMemoryBound(std::size_t entries) {
    bound_ = std::max<std::size_t>(entries & ~std::size_t{1}, 2);  // even: see keep()
  }

  void append(std::uint64_t offset) {
    if (failed_) {
      keep(count_ - written_, offset);
      ++count_;
      return;
    }
    for (std::size_t b = 0; b < width_; ++b)
      pending_.push_back(static_cast<std::uint8_t>(offset >> (8 * b)));
    if (pending_.size() >= kBlock) flush();
  }

  // The greatest line (from 0) at or before n whose offset is known, and that offset.
  std::pair<std::uint64_t, std::uint64_t> nearest(std::uint64_t n) {
    if (n < written_) return {n, fromFile(n)};
    if (!failed_) return {n, fromPending(n - written_)};
    if (memory_.empty())
      return written_ > 0 ? std::pair{written_ - 1, fromFile(written_ - 1)}
                          : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    const std::uint64_t j = std::min<std::uint64_t>((n - written_) / stride_, memory_.size() - 1);
    return {written_ + j * stride_, memory_[static_cast<std::size_t>(j)]};
  }

  void flush() {
    if (pending_.empty() || failed_) return;
    std::size_t done = 0;
    while (done < pending_.size()) {
      const ssize_t n = ::pwrite(fd_, pending_.data() + done, pending_.size() - done,
                                 static_cast<off_t>(written_ * width_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        goOnInMemory(errno);
        return;
      }
      done += static_cast<std::size_t>(n);
    }
    written_ += pending_.size() / width_;
    pending_.clear();
  }

 private:
  std::uint64_t fromFile(std::uint64_t n) const {
    std::uint8_t bytes[8] = {};
    if (readAt(fd_, bytes, width_, n * width_) != static_cast<ssize_t>(width_)) return 0;
    return decode(bytes);
  }
  std::uint64_t fromPending(std::uint64_t j) const { return decode(pending_.data() + j * width_); }
  std::uint64_t decode(const std::uint8_t* bytes) const {
    std::uint64_t v = 0;
    for (std::size_t b = 0; b < width_; ++b) v |= static_cast<std::uint64_t>(bytes[b]) << (8 * b);
    return v;
  }
  // The entries not yet in the file move to memory, where the index goes on from now on
  // (what the file holds already stays readable there).
  void goOnInMemory(int error) {
    failure_ = error;
    const std::uint64_t held = pending_.size() / width_;
    for (std::uint64_t j = 0; j < held; ++j) keep(j, fromPending(j));
    count_ = written_ + held;
    pending_.clear();
    pending_.shrink_to_fit();
    failed_ = true;
  }
  // The offset of line written_ + j, kept when it falls on the stride. Entry i of memory_
  // is line written_ + i * stride_; when memory_ is full (an even count) every second entry
  // goes and the stride doubles, and the next line on it is j again.
  void keep(std::uint64_t j, std::uint64_t offset) {
    if (j % stride_ != 0) return;
    if (memory_.size() >= bound_) {
      std::size_t k = 0;
      for (std::size_t i = 0; i < memory_.size(); i += 2) memory_[k++] = memory_[i];
      memory_.resize(k);
      stride_ *= 2;
      if (j % stride_ != 0) return;
    }
    memory_.push_back(offset);
  }

  int fd_ = -1;
  std::size_t width_ = 4;
  std::uint64_t written_ = 0;  // entries in the file
  std::vector<std::uint8_t> pending_;
  bool failed_ = false;
  int failure_ = 0;
  std::vector<std::uint64_t> memory_;  // entry j: line written_ + j * stride_
  std::uint64_t stride_ = 1;
  std::uint64_t count_ = 0;  // lines indexed, once the entries are kept in memory
  std::size_t bound_ = kMemoryEntries;
};

// The viewed file.
struct Viewed {
  int textFd = -1;
  int indexFd = -1;
  std::string indexPath;
  LineStream stream;
  LineIndex index;
  // The line (from 0) the text file stands right after; -1 at the start, -2 unknown.
  std::int64_t after = -2;
  bool toldIndexLost = false;  // the user was told that the index file could not be written
};

std::size_t indexMemoryBound = LineIndex::kMemoryEntries;

Viewed& viewed() {
  static Viewed v;
  return v;
}

bool nulAsBlank = false;

// The characters of a line from column k on, w of them: a placeholder is skipped whole and
// takes no column; a carriage return takes a column when skipped and is left out when
// copied; a NUL ends the text (or is a blank, see showNulAsBlank).
void extract(std::span<const std::uint8_t> line, std::int64_t k, std::int64_t w, std::string& out) {
  out.clear();
  const std::uint8_t* d = line.data();
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (k > 0 && i < n) {
    if (d[i] == 0 && !nulAsBlank) return;
    if (placeholderAt(d + i, n - i)) {
      i += kPlaceholder;
      continue;
    }
    ++i;
    --k;
  }
  while (i < n && static_cast<std::int64_t>(out.size()) < w) {
    const std::uint8_t c = d[i];
    if (c == 0 && !nulAsBlank) return;
    if (placeholderAt(d + i, n - i)) {
      i += kPlaceholder;
      continue;
    }
    if (c != kCr) out.push_back(c == 0 ? ' ' : static_cast<char>(c));
    ++i;
  }
}

// Stands the text file at the start of line n (from 0, indexed already): at its offset, or
// read on to it from the nearest line the index kept. The offset.
std::uint64_t seekLine(std::int64_t n) {
  Viewed& v = viewed();
  const auto [from, offset] = v.index.nearest(static_cast<std::uint64_t>(n));
  v.stream.seek(offset);
  std::span<const std::uint8_t> skipped;
  for (std::uint64_t k = from; k < static_cast<std::uint64_t>(n); ++k)
    if (!v.stream.next(skipped)) break;
  return v.stream.position();
}

// Runs the line reader up to line n (from 0); the line's bytes in `line` when it exists.
bool readLine(std::int64_t n, std::int32_t& lines, std::int16_t& atEnd,
              std::span<const std::uint8_t>& line) {
  Viewed& v = viewed();
  if (v.textFd < 0 || n < 0) return false;
  // The index knows how far the file is indexed; the caller's count follows it.
  auto indexed = static_cast<std::int64_t>(v.index.count());
  lines = static_cast<std::int32_t>(indexed);
  if (n < indexed) {
    if (v.after != n - 1) seekLine(n);
    if (!v.stream.next(line)) {  // the file has shrunk under the viewer
      v.after = -2;
      return false;
    }
    v.after = n;
    return true;
  }
  if (atEnd) return false;
  if (v.after != indexed - 1) {
    if (indexed > 0) {
      seekLine(indexed - 1);
      std::span<const std::uint8_t> skipped;
      v.stream.next(skipped);
    } else {
      v.stream.seek(0);
    }
    v.after = indexed - 1;
  }
  while (indexed <= n) {
    const std::uint64_t p = v.stream.position();
    if (!v.stream.next(line)) {
      atEnd = 1;
      lines = static_cast<std::int32_t>(indexed);
      v.after = -2;
      return false;
    }
    v.index.append(p);
    ++indexed;
    v.after = indexed - 1;
  }
  lines = static_cast<std::int32_t>(indexed);
  return true;
}

bool has(std::span<const std::uint8_t> bytes, std::uint8_t c) {
  return !bytes.empty() && std::memchr(bytes.data(), c, bytes.size()) != nullptr;
}

// A search text in upper case, found in a line without regard to the case of a to z: a
// Horspool search over the letters as they compare.
class Needle {
 public:
  explicit Needle(std::string_view upperText) : text_(upperText) {
    const std::size_t m = text_.size();
    skip_.fill(m == 0 ? 1 : m);
    for (std::size_t i = 0; i + 1 < m; ++i) skip_[static_cast<unsigned char>(text_[i])] = m - 1 - i;
  }
  bool in(std::span<const std::uint8_t> line) const {
    const std::size_t m = text_.size(), n = line.size();
    if (m == 0 || n < m) return m == 0;
    const auto* t = reinterpret_cast<const std::uint8_t*>(text_.data());
    const std::uint8_t lastChar = t[m - 1];
    for (std::size_t i = m - 1; i < n;) {
      const std::uint8_t c = fold(line[i]);
      if (c == lastChar) {
        std::size_t k = 0;
        const std::uint8_t* at = line.data() + i + 1 - m;
        while (k + 1 < m && fold(at[k]) == t[k]) ++k;
        if (k + 1 == m) return true;
      }
      i += skip_[c];
    }
    return false;
  }

 private:
  static std::uint8_t fold(std::uint8_t c) {
    return static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
  std::string text_;
  std::array<std::size_t, 256> skip_{};
};

void closeViewed() {
  Viewed& v = viewed();
  if (v.textFd >= 0) ::close(v.textFd);
  if (v.indexFd >= 0) ::close(v.indexFd);
  if (!v.indexPath.empty()) {
    ::unlink(v.indexPath.c_str());
    rt::forgetWorkFile(v.indexPath);
  }
  v.textFd = v.indexFd = -1;
  setFileInView(-1);
  v.indexPath.clear();
  v.after = -2;
}

// The file name part after the last backslash (or slash).
std::string baseName(std::string_view name) {
  const std::string n(rt::text::trimRight(name));
  const auto cut = n.find_last_of("\\/");
  std::string base = cut == std::string::npos ? n : n.substr(cut + 1);
  if (base.size() >= 2 && base[1] == ':') base.erase(0, 2);
  return base;
}

// The suffixes that name the work files: the viewer's index of a file, and the copy of a
// report file whose line ends are being repaired.
constexpr std::string_view kIndexSuffix = ".$INDEX";
constexpr std::string_view kFixingSuffix = ".$FIXING";

// Takes the lock that says a work file is in use (a byte-range lock over the whole file,
// of this open file only, let go when it is closed): 1 taken, 0 another holds it, -1 the
// file system keeps no locks (the file is used without).
int lockWork(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 1;
  return errno == EAGAIN || errno == EACCES ? 0 : -1;
}

// Opens a work file and holds it against other stations (a byte-range lock over the whole
// file, let go when it is closed); -1 when it cannot be opened, -2 when another station
// holds it.
int openHeld(const std::string& path, int mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return -1;
  if (lockWork(fd) == 0) {
    ::close(fd);
    return -2;
  }
  if (::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Creates (or empties) a work file in `dir` under `name`, and, while another station works
// with a file of that name, under the name followed by this process's number. The path used
// in `path`.
int createWork(const std::string& dir, const std::string& name, std::string& path,
               int mode = 0666) {
  const std::string prefix = dir.empty() ? std::string() : dir + "/";
  path = prefix + name;
  int fd = openHeld(path, mode);
  if (fd == -2) {
    path += "." + std::to_string(::getpid());
    fd = openHeld(path, mode);
  }
  if (fd == -2) {
    errno = EACCES;
    return -1;
  }
  return fd;
}

// The host path of a name given to the viewer.
std::string viewedPath(std::string_view name) {
  const std::string n(rt::text::trimRight(name));
  if (!n.empty() && n[0] == '/') return n;
  return rt::hostPath(n);
}

// Opens a regular file for reading; -1 with the error code set otherwise.
int openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failWith(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    rt::setError(rt::err::AccessDenied);
    return -1;
  }
  return fd;
}

}  // namespace

int textFileError(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 2;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL:
    case EILSEQ: return 19;
    case ENODEV:
    case ENXIO: return 22;
    case EXDEV: return 17;
    case EEXIST: return 35;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return rt::err::DiskFull;
    default: return 31;  // general failure
  }
}

std::string indexFileName(std::string_view name) {
  std::string base = baseName(name);
  if (base.size() >= 3 && base[0] == '$' && (base[1] == 'T' || base[1] == 't') &&
      (base[2] == 'R' || base[2] == 'r')) {
    base[2] = base[2] == 'r' ? 'i' : 'I';
    return base;
  }
  return base + std::string(kIndexSuffix);
}

std::string workFileName(std::string_view name) {
  return baseName(name) + std::string(kFixingSuffix);
}

void showNulAsBlank(bool on) { nulAsBlank = on; }

void VIEWOPEN__(std::string_view name) {
  closeViewed();
  Viewed& v = viewed();
  const int fd = openForReading(viewedPath(name));
  if (fd < 0) return;
  struct stat st {};
  ::fstat(fd, &st);
  std::string path;
  int ix = createWork("", indexFileName(name), path, 0600);
  if (ix < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR)) {
    // A current directory that takes no files (a file viewed from a read-only place), or a
    // folder of that name: the index goes to the temporary directory instead.
    std::error_code ec;
    const std::string tmp = std::filesystem::temp_directory_path(ec).string();
    if (!ec) ix = createWork(tmp, indexFileName(name), path, 0600);
  }
  if (ix < 0) {
    failWith(errno);
    ::close(fd);
    return;
  }
  v.textFd = fd;
  setFileInView(fd);
  v.indexFd = ix;
  v.indexPath = path;
  rt::keepWorkFile(path);
  v.stream.attach(fd);
  // Offsets of 32 bits reach 4 GiB; a larger file is indexed in 64-bit entries.
  v.index.attach(ix, static_cast<std::uint64_t>(st.st_size) >= (std::uint64_t{1} << 32) ? 8 : 4);
  v.index.setMemoryBound(indexMemoryBound);
  v.toldIndexLost = false;
  v.after = -1;
}

void VIEWCLOSE__() { closeViewed(); }

std::string takeIndexNotice() {
  Viewed& v = viewed();
  if (v.textFd < 0 || v.index.failure() == 0 || v.toldIndexLost) return "";
  v.toldIndexLost = true;
  return "Line index not written (" + std::string(std::strerror(v.index.failure())) +
         "): reading on without it";
}

void setIndexMemoryBound(std::size_t entries) { indexMemoryBound = entries; }

std::int16_t VIEWREAD__(std::int32_t line, std::string& buffer, std::int32_t column,
                        std::int32_t width, std::int32_t& lines, std::int16_t& atEnd) {
  std::span<const std::uint8_t> bytes;
  std::string text;
  const bool found = readLine(static_cast<std::int64_t>(line) - 1, lines, atEnd, bytes);
  if (found) extract(bytes, static_cast<std::int64_t>(column) - 1, width, text);
  const std::size_t size = std::max(buffer.size(), text.size());
  buffer = text;
  buffer.resize(size, ' ');
  return found ? 1 : 0;
}

std::int16_t VIEWLEN__(std::int32_t first, std::int32_t last, std::int32_t& lines,
                       std::int16_t& atEnd) {
  std::size_t most = 0;
  std::string text;
  std::span<const std::uint8_t> bytes;
  for (std::int64_t i = first; i <= last; ++i) {
    if (!readLine(i, lines, atEnd, bytes)) break;
    extract(bytes, 1, static_cast<std::int64_t>(kPiece), text);
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    most = std::max(most, n);
  }
  return static_cast<std::int16_t>(most);
}

std::int32_t VIEWSEARCH__(std::string_view text, std::int32_t start, std::int32_t& lines,
                          std::int16_t& atEnd) {
  const std::string want = rt::text::upper(rt::text::trimRight(text).substr(0, 30));
  const Needle needle(want);
  std::span<const std::uint8_t> bytes;
  std::string line;
  for (std::int64_t n = std::max<std::int32_t>(start, 1); n <= INT32_MAX; ++n) {
    if (!readLine(n - 1, lines, atEnd, bytes)) return 0;
    if (want.empty()) return static_cast<std::int32_t>(n);
    // A line without a NUL, a carriage return or a placeholder shows as it is stored, and
    // is searched as it is; the others as they are shown.
    // A NUL that ends the text cannot make a match; one shown as a blank can.
    const bool found = needle.in(bytes);
    const bool cr = has(bytes, kCr), fill = has(bytes, kFill), nul = has(bytes, 0);
    if (!cr && !fill && (!nul || (!found && !nulAsBlank))) {
      if (found) return static_cast<std::int32_t>(n);
      continue;
    }
    extract(bytes, 0, static_cast<std::int64_t>(kPiece), line);
    if (needle.in({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}))
      return static_cast<std::int32_t>(n);
  }
  return 0;
}

bool isViewedFile(std::string_view device) {
  const Viewed& v = viewed();
  const std::string path = reportOutputPath(rt::text::trimRight(device));
  struct stat out {
  }, in{};
  return v.textFd >= 0 && !path.empty() && ::stat(path.c_str(), &out) == 0 &&
         ::fstat(v.textFd, &in) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

void VIEWPRINT__(std::string_view device, std::int32_t first, std::int32_t last,
                 std::span<const std::uint8_t> control) {
  if (control.size() != kControlSize) return;
  // Creating the output would empty the very file the range is read from.
  if (isViewedFile(device)) {
    rt::setError(rt::err::AccessDenied);
    return;
  }
  Viewed& v = viewed();
  auto out = openReportOutput(rt::text::trimRight(device), false);
  if (!out) return;
  const std::uint64_t indexed = v.index.count();
  if (v.textFd >= 0 && first >= 1 && first <= last &&
      static_cast<std::uint64_t>(first) <= indexed) {
    const std::uint64_t lastLine =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(last), indexed);
    const std::uint64_t from = seekLine(first - 1);
    seekLine(static_cast<std::int64_t>(lastLine) - 1);
    std::span<const std::uint8_t> skipped;
    v.stream.next(skipped);
    const std::uint64_t to = v.stream.position();
    // The code strings without the NULs that pad them.
    auto code = [&](std::uint8_t k) {
      const std::uint8_t* s = control.data() + kControlHead + kPlaceholder * (k - 1u);
      std::size_t n = kPlaceholder;
      while (n > 0 && s[n - 1] == 0) --n;
      return std::string_view(reinterpret_cast<const char*>(s), n);
    };
    std::vector<std::uint8_t> in(64 * 1024);
    std::string chunk;
    std::uint64_t pos = from;
    bool ok = true;
    while (pos < to && ok) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), to - pos));
      const ssize_t got = readAt(v.textFd, in.data(), want, pos);
      if (got <= 0) break;
      const auto n = static_cast<std::size_t>(got);
      chunk.clear();
      std::size_t i = 0;
      for (; i < n; ++i) {
        const std::uint8_t c = in[i];
        if (c >= 1 && c <= 19) {
          // A placeholder cut by the end of the buffer is read again with the next one.
          if (n - i < kPlaceholder && pos + i + kPlaceholder <= to && n == want && i > 0) break;
          if (placeholderAt(in.data() + i, n - i)) {
            chunk.append(code(c));
            i += kPlaceholder - 1;
            continue;
          }
        }
        chunk.push_back(static_cast<char>(c));
      }
      pos += i;
      ok = out->write(chunk);
    }
  }
  out->close();
  v.after = -2;
}

void FIXFILE__(std::string_view name) {
  const std::string dosName(rt::text::trimRight(name));
  if (isPortName(dosName)) return;
  const std::string path = rt::hostPath(dosName);
  const int in = openForReading(path);
  if (in < 0) return;
  struct stat st {};
  ::fstat(in, &st);
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string work;
  const int out = createWork(dir, workFileName(dosName), work, static_cast<int>(st.st_mode & 0777));
  if (out < 0) {
    failWith(errno);
    ::close(in);
    return;
  }
  rt::keepWorkFile(work);
  int input = in;  // -1 once closed: a failure after that closes only what is open
  auto fail = [&](int e) {
    if (input >= 0) ::close(input);
    ::close(out);
    ::unlink(work.c_str());
    rt::forgetWorkFile(work);
    failWith(e);
  };
  std::vector<std::uint8_t> buf(64 * 1024);
  std::vector<std::uint8_t> fixed;
  fixed.reserve(2 * buf.size());
  std::uint64_t at = 0;
  for (;;) {
    const ssize_t n = readAt(in, buf.data(), buf.size(), at);
    if (n < 0) return fail(errno);
    if (n == 0) break;
    at += static_cast<std::uint64_t>(n);
    fixed.clear();
    for (ssize_t i = 0; i < n; ++i) {
      const std::uint8_t c = buf[static_cast<std::size_t>(i)];
      if (c == 0 || c == kCr || c == 0x1A) continue;
      if (c == kLf) fixed.push_back(kCr);
      fixed.push_back(c);
    }
    if (!writeAll(out, fixed.data(), fixed.size())) return fail(errno);
  }
  ::close(input);
  input = -1;
  if (::fsync(out) != 0 && errno != EINVAL) return fail(errno);
  const bool closed = ::close(out) == 0;
  const int e = errno;
  // The repaired file takes the place of the old one in one step.
  if (!closed || ::rename(work.c_str(), path.c_str()) != 0) {
    const int why = closed ? errno : e;
    ::unlink(work.c_str());
    failWith(why);
  }
  rt::forgetWorkFile(work);
}

namespace {

// The work files this program holds for as long as it uses them, by path.
std::map<std::string, int>& heldWork() {
  static std::map<std::string, int> held;
  return held;
}

// Whether a name in the current directory is one of the work files: a screen report
// ($TRnnnnn.TMP) or its index ($TInnnnn.TMP), the index of another file (NAME.$INDEX), a
// report file being repaired (NAME.$FIXING), each also with a station's number after it;
// and the names earlier versions gave the last two (every character before the first "."
// with the high bit set).
bool workFileNamed(const std::string& n) {
  std::string name = n;
  // A station's number after the name (NAME.$INDEX.1234).
  if (const auto dot = name.rfind('.');
      dot != std::string::npos && dot + 1 < name.size() &&
      name.find_first_not_of("0123456789", dot + 1) == std::string::npos)
    name.erase(dot);
  const std::string up = rt::text::upper(name);
  const auto digits = [&](std::size_t from, std::size_t count) {
    return up.size() >= from + count &&
           up.substr(from, count).find_first_not_of("0123456789") == std::string::npos;
  };
  if (up.size() == 12 && (up.starts_with("$TR") || up.starts_with("$TI")) && digits(3, 5) &&
      up.ends_with(".TMP"))
    return true;
  if (up.size() > kIndexSuffix.size() && up.ends_with(kIndexSuffix)) return true;
  if (up.size() > kFixingSuffix.size() && up.ends_with(kFixingSuffix)) return true;
  const std::size_t stem = std::min(name.find('.'), name.size());
  if (stem == 0) return false;
  for (std::size_t i = 0; i < stem; ++i)
    if ((static_cast<unsigned char>(name[i]) & 0x80) == 0) return false;
  return true;
}

}  // namespace

bool holdWorkFile(const std::string& path) {
  if (heldWork().contains(path)) return true;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (lockWork(fd) == 0) {
    ::close(fd);
    return false;
  }
  heldWork().emplace(path, fd);
  return true;
}

void releaseWorkFile(const std::string& path) {
  auto it = heldWork().find(path);
  if (it == heldWork().end()) return;
  ::close(it->second);
  heldWork().erase(it);
}

int removeDeadWorkFiles(const std::string& folder, int youngerThanSeconds) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return 0;
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!workFileNamed(name)) continue;
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    // A file just made may not be locked yet by the station making it: it is left alone.
    const bool old =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + youngerThanSeconds <= now;
    // Only a lock taken tells that no program holds it (on a file system without locks
    // nothing is removed); held by it, no station starts on it while it goes.
    if (old && lockWork(fd) == 1 && ::unlink(path.c_str()) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

}  // namespace vend
