#include "printer/port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/base/text.h"

namespace vend {
namespace {

int errorOf(int e) {
  switch (e) {
    case ENOENT: return rt::err::FileNotFound;
    case ENOTDIR: return rt::err::PathNotFound;
    case EMFILE:
    case ENFILE: return rt::err::TooManyOpenFiles;
    case ENOSPC: return rt::err::DiskFull;
    default: return rt::err::AccessDenied;
  }
}

// A file (or a device) written with plain writes.
class FileOutput final : public ReportOutput {
 public:
  explicit FileOutput(int fd) : fd_(fd) {}
  ~FileOutput() override { close(); }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        rt::setError(errorOf(errno));
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool close() override {
    if (fd_ < 0) return true;
    const int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) {
      rt::setError(errorOf(errno));
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

using rt::text::upper;

}  // namespace

bool isPortName(std::string_view name) {
  std::string n = upper(name);
  if (!n.empty() && n.back() == ':') n.pop_back();
  return n == "PRN" || n == "LPT1" || n == "LPT2" || n == "LPT3";
}

std::unique_ptr<ReportOutput> openReportOutput(std::string_view name, bool append) {
  // Until the port settings are read, a port writes to a file of its name in the current
  // directory ("LPT1.PRN").
  std::string dosName(name);
  if (isPortName(name)) {
    dosName = upper(name);
    if (dosName.back() == ':') dosName.pop_back();
    dosName += ".PRN";
  }
  const std::string path = rt::hostPath(dosName);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    rt::setError(errorOf(errno));
    return nullptr;
  }
  return std::make_unique<FileOutput>(fd);
}

void endReportRun() {}

}  // namespace vend
