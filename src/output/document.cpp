/*
 * Collects a document in a temporary file and, at commit, renames it over the disk file or sends
 * it to a print queue; an empty target_ marks the queue case. The job owns the descriptor and the
 * temporary file: whatever fd_ and temp_ still name is closed and removed by the destructor, so
 * commit clears them once they are dealt with. The first failure sticks and makes commit refuse.
 */
#include "output/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/messages.h"
#include "output/port.h"
#include "runtime/base/program.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"

namespace vend {
namespace {

int errorOf(int e) { return outputError(e); }

std::string bare(std::string_view device) {
  std::string_view d = rt::text::trim(device);
  if (!d.empty() && d.front() == '+') d = rt::text::trim(d.substr(1));
  return std::string(d);
}

// The name must be longer than the ending, so ".PDF" alone does not count as a PDF name.
bool endsWith(const std::string& name, std::string_view ending) {
  const std::string up = rt::text::upper(name);
  return up.size() > ending.size() && up.ends_with(ending);
}

}  // namespace

OutputForm outputForm(std::string_view device) {
  const std::string name = bare(device);
  // Ports come first: their setting decides the form, not their name.
  if (isPortName(name))
    return portTarget(name).kind == PortTarget::Kind::PdfQueue ? OutputForm::Pdf : OutputForm::Text;
  if (endsWith(name, ".PDF")) return OutputForm::Pdf;
  if (endsWith(name, ".CSV")) return OutputForm::Csv;
  return OutputForm::Text;
}

std::unique_ptr<DocumentJob> DocumentJob::open(std::string_view device) {
  std::unique_ptr<DocumentJob> job(new DocumentJob());
  job->shown_ = bare(device);
  std::string templ;
  if (isPortName(job->shown_)) {
    job->port_ = portOf(job->shown_);
    job->queue_ = portTarget(job->port_).value;
    templ = job->port_ + "-XXXXXX.PDF";
  } else {
    job->target_ = reportOutputPath(job->shown_);  // a link there is replaced, not followed
    templ = job->target_ + "-XXXXXX";
  }
  // mkostemps needs the XXXXXX just before the suffix; 4 is the length of ".PDF".
  const int suffix = job->target_.empty() ? 4 : 0;
  job->fd_ = ::mkostemps(templ.data(), suffix, O_CLOEXEC);
  if (job->fd_ < 0) {
    rt::setError(errorOf(errno));
    PAUSEMSG_(job->shown_ + " not written: " + rt::errorText());
    return nullptr;
  }
  job->temp_ = templ;
  rt::keepWorkFile(templ);  // gone also when the program is ended while it is made
  // As a file the report creates: what the umask lets everyone have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(job->fd_, 0666 & ~mask);
  return job;
}

DocumentJob::~DocumentJob() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    rt::forgetWorkFile(temp_);
  }
}

bool DocumentJob::write(std::string_view bytes) {
  if (failed_) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail();
      error_ = errorOf(errno);
      rt::setError(error_);
      return false;
    }
    // A short write is no error: if 60 of 100 bytes are taken, the loop goes round with the other
    // 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void DocumentJob::fail() {
  failed_ = true;
  // A code already set is kept; otherwise the runtime's current one is taken, so that commit has a
  // reason to show.
  if (error_ == 0) error_ = rt::errorCode() ? rt::errorCode() : rt::err::AccessDenied;
}

bool DocumentJob::commit(int copies) {
  // Synced before the rename, so that the name does not come to stand for contents not yet on
  // disk. EINVAL means the file does not support syncing, which is no failure.
  if (!failed_ && ::fsync(fd_) != 0 && errno != EINVAL) {
    fail();
    error_ = errorOf(errno);
  }
  if (failed_) {
    PAUSEMSG_(shown_ + " not written: " + rt::errorText(error_));
    return false;
  }
  if (target_.empty()) {
    const std::string failed = sendPdfToQueue(port_, queue_, fd_, copies, temp_);
    ::close(fd_);
    fd_ = -1;
    if (failed.empty()) return true;  // the destructor removes the file
    const std::string kept = temp_;
    // Forgotten and cleared so that the destructor leaves the file the message names.
    rt::forgetWorkFile(temp_);
    temp_.clear();
    PAUSEMSG_(port_ + ": " + failed + ". Kept in " + kept);
    return false;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  // A failing close stops the rename, so the earlier file stays; temp_ is still set and the
  // destructor removes the new one.
  if (closed != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    PAUSEMSG_(shown_ + " not written: " + rt::errorText(errorOf(errno)));
    return false;
  }
  rt::forgetWorkFile(temp_);
  temp_.clear();
  return true;
}

}  // namespace vend
