/*
 * Turns sections of report text into pages on a printer port or in a disk file. print() opens the
 * output on first use and sorts a section into header, footer or body; the bytes then pass through
 * write(), which fills the fields, and put(), which gathers them in a buffer that flush() hands
 * on. The line and page numbers live in variables outside the Report, so a section's fields can
 * show them, while count_ tells when a page is full.
 */
#include "reports/output.h"

#include <stdexcept>

#include "frame/globals.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"

namespace vend {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

using rt::text::trimRight;

// A token that does not parse throws at the first write of its section, not when the report is
// described.
rt::Picture pictureOf(const std::string& token) {
  auto p = rt::Picture::parse(token);
  if (!p) throw std::invalid_argument("report field with an unknown picture: " + token);
  return *p;
}

}  // namespace

std::string sectionText(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

DeviceName deviceName(std::string_view device) {
  std::string_view d = trimRight(device);
  DeviceName n;
  if (!d.empty() && d.front() == '+') {
    n.append = true;
    d.remove_prefix(1);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
  }
  n.name = std::string(d);
  return n;
}

std::unique_ptr<ReportOutput> openDevice(std::string_view device) {
  const DeviceName n = deviceName(device);
  auto out = n.name.empty() ? nullptr : openReportOutput(n.name, n.append);
  if (out) return out;
  if (n.name.empty()) rt::setError(rt::err::FileNotFound);
  // A disk file that cannot be opened is not printed instead: the output goes nowhere.
  if (!n.name.empty() && !isPortName(n.name)) return nullptr;
  // The second open may change the error code, so the code of the first failure is kept and put
  // back.
  const int error = rt::errorCode();
  out = openReportOutput("PRN", n.append);
  rt::setError(error);
  return out;
}

std::string textLine(std::string_view text) {
  std::string s(trimRight(text));
  s += "\r\n";
  return s;
}

// Only references are kept: the ReportDef must outlive the Report, and the device name is read at
// open(), not here.
Report::Report(const ReportDef& def)
    : def_(def),
      line_(def.line ? *def.line : REPORT_LINE),
      page_(def.page ? *def.page : REPORT_PAGE),
      device_(def.device ? *def.device : MEM_DEVICE) {}

// Writes out what is buffered but adds no footer; only close() ends the last page.
Report::~Report() {
  if (out_) {
    flush();
    out_->close();
  }
}

void Report::open() {
  if (out_) return;
  out_ = openDevice(device_);
  if (!out_) {
    // Not even the printer port: the output goes nowhere, the error code says why.
    struct Nowhere final : ReportOutput {
      bool write(std::string_view) override { return true; }
      bool close() override { return true; }
    };
    const int error = rt::errorCode();
    out_ = std::make_unique<Nowhere>();
    rt::setError(error);
  }
  buffer_.reserve(kBlock);
  count_ = 0;
  line_ = 1;
  page_ = 0;
  newPage();
}

void Report::newPage() {
  ++page_;
  // The page mark goes between pages, ahead of the header, so page 1 gets none.
  if (page_ > 1 && out_) put(out_->pageMark());
  line_ = 1;
  if (def_.header) write(*def_.header);
  line_ = static_cast<std::int16_t>((def_.header ? def_.header->lines : 0) + 1);
  count_ = 0;
}

void Report::endPage() {
  if (!def_.footer) return;
  put("\r");
  int feeds = 0;
  if (def_.bodyLines > 0 && count_ < def_.bodyLines) feeds = def_.bodyLines - count_;
  put(std::string(static_cast<std::size_t>(feeds), '\n'));
  write(*def_.footer);
  line_ = static_cast<std::int16_t>(line_ + feeds + def_.footer->lines);
  count_ += feeds + def_.footer->lines;
}

void Report::print(const Section& s) {
  if (!out_) open();
  // Header and footer are known by their address, so a copy of either would be printed as a body
  // section.
  if (def_.header && &s == &*def_.header) {
    newPage();
    return;
  }
  if (def_.footer && &s == &*def_.footer) {
    endPage();
    return;
  }
  // With 58 body lines and labels of 5, eleven labels make 55; the twelfth would make 60, so
  // endPage() adds 3 line feeds and the footer, and newPage() sets the count back to 0.
  if (def_.bodyLines > 0 && count_ + s.lines > def_.bodyLines) {
    if (count_ <= def_.bodyLines) endPage();
    newPage();
  }
  write(s);
  line_ = static_cast<std::int16_t>(line_ + s.lines);
  count_ += s.lines;
}

void Report::close() {
  if (!out_) return;
  endPage();
  flush();
  out_->close();
  out_.reset();
}

void Report::write(const Section& s) {
  if (s.fields.empty()) {
    put(s.text);
    return;
  }
  // The pictures of a section are parsed once per run.
  const Compiled* c = nullptr;
  // The section's address is the key, so sections must stay in place while the Report lives.
  for (const Compiled& k : compiled_)
    if (k.section == &s) c = &k;
  if (!c) {
    Compiled k{&s, {}};
    for (const ReportField& f : s.fields) k.pictures.push_back(pictureOf(f.picture));
    compiled_.push_back(std::move(k));
    c = &compiled_.back();
  }
  work_.assign(s.text);
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    const ReportField& f = s.fields[i];
    const rt::Picture& p = c->pictures[i];
    const std::string shown = p.isText() ? p.show(f.var.getText()) : p.show(f.var.getNumber());
    // The value replaces as many bytes as it brings and is cut at the end of the text, so the
    // section keeps its length.
    if (f.offset < work_.size())
      work_.replace(f.offset, std::min(shown.size(), work_.size() - f.offset), shown, 0,
                    std::min(shown.size(), work_.size() - f.offset));
  }
  put(work_);
}

void Report::put(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBlock) flush();
}

void Report::flush() {
  if (buffer_.empty() || !out_) return;
  out_->write(buffer_);
  buffer_.clear();
}

}  // namespace vend
