// Reports drawn as PDF (with cairo), written through a sink as they are made, so that a
// document of any length takes the same memory.
//
// TextPdf draws the pages of a text report: each page of the report a page of the PDF, in a
// monospace font, every byte as its code page 437 character (the rules and boxes too). LF
// goes down a line, CR back to the left edge (what is written over a line stays, as on
// paper), a form feed ends the page, a tab goes on to the next column of eight; the
// other control codes are no part of the page and are left out. A page with nothing on it
// (the report ended it twice) is none. Lines beyond what a page holds (66, the printer's
// page) go on on the next page.
//
// LabelPdf lays mailing labels out on sheets (data/labelsheet.h): the first at label
// number `start` of the first sheet (counted across, then down), moved by the offsets;
// each label's lines in a font that fits them into the label. Its alignment page draws
// every label's outline and number instead.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/labelsheet.h"

namespace vend {

// Takes the bytes of the PDF; false when they could not be written (the error code says
// why), which fails the document.
using PdfSink = std::function<bool(std::string_view)>;

class TextPdf {
 public:
  TextPdf(PaperSize paper, PdfSink sink);
  ~TextPdf();
  TextPdf(const TextPdf&) = delete;
  TextPdf& operator=(const TextPdf&) = delete;

  void write(std::string_view bytes);
  // The end of the document; false when it could not be written.
  bool finish();
  int pages() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class LabelPdf {
 public:
  // Offsets in millimetres: right and down.
  LabelPdf(const LabelSheet& sheet, int start, double offsetX, double offsetY, PdfSink sink);
  ~LabelPdf();
  LabelPdf(const LabelPdf&) = delete;
  LabelPdf& operator=(const LabelPdf&) = delete;

  // One label: its lines in code page 437, trailing blanks no matter.
  void label(const std::vector<std::string>& lines);
  // A page of every label's outline and number.
  void alignmentPage();
  bool finish();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vend
