/*
 * Turns report bytes and label lines into PDF pages, drawn with cairo and streamed to the caller's
 * sink. Both builders draw on a Document, which owns the cairo objects and remembers the first
 * failure until finish() returns it. TextPdf gathers bytes in a line buffer and draws it at the
 * end of the line, page or report; LabelPdf fits each label into its place on the sheet. A page is
 * put out only when marked as begun, by `started` in one and `dirty` in the other. finish()
 * destroys the drawing context, so it must be the last call that draws.
 */
#include "output/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <array>

#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "runtime/screen/cp437.h"

namespace vend {
namespace {

constexpr const char* kMonospace = "DejaVu Sans Mono";
constexpr const char* kLabelFont = "DejaVu Sans";
constexpr double kMargin = 36;    // half an inch around a report page
constexpr int kPageLines = 66;    // a printer's page at six lines to the inch
constexpr int kPageColumns = 90;  // the widest report line with room to spare
// The length of the line buffer; characters further right are counted in the column but not drawn.
constexpr std::size_t kMostColumns = 255;

// One PDF document on a sink: the surface, its drawing context, and whether the sink
// failed.
class Document {
 public:
  Document(PdfSink sink, double width, double height) : sink_(std::move(sink)) {
    surface_ = cairo_pdf_surface_create_for_stream(&Document::onWrite, this, width, height);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "vend");
    cr_ = cairo_create(surface_);
  }
  // Closing flushes what cairo still holds, so the sink may be called from here and whatever it
  // refers to must still be alive.
  ~Document() { close(); }
  // cairo holds this object's address for onWrite, so the object must stay where it was made.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  cairo_t* cr() const { return cr_; }

  // May be called again: once the surface is gone it just returns the remembered result, as
  // happens when the destructor follows finish().
  bool close() {
    if (!surface_) return ok_;
    cairo_destroy(cr_);
    cr_ = nullptr;
    // Finishing writes the end of the PDF through onWrite, so the status is read after it, and
    // before the surface is destroyed.
    cairo_surface_finish(surface_);
    const cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    // If ok_ is already false, onWrite has set the error code and it is left alone.
    if (status != CAIRO_STATUS_SUCCESS && ok_) {
      ok_ = false;
      if (rt::errorCode() == 0) rt::setError(rt::err::AccessDenied);
    }
    return ok_;
  }

 private:
  static cairo_status_t onWrite(void* closure, const unsigned char* data, unsigned int length) {
    auto* d = static_cast<Document*>(closure);
    if (!d->ok_) return CAIRO_STATUS_WRITE_ERROR;
    // Cleared so that a code found after a failed call comes from the sink and not from something
    // earlier.
    rt::clearError();
    if (!d->sink_(std::string_view(reinterpret_cast<const char*>(data), length))) {
      d->ok_ = false;
      const int error = rt::errorCode();
      rt::setError(error ? error : rt::err::AccessDenied);
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  PdfSink sink_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool ok_ = true;
};

// Trailing blanks go first, so a line of blanks becomes an empty string, which is what label()
// tests for.
std::string utf8Of(std::string_view cp437) {
  std::string out;
  for (char c : rt::text::trimRight(cp437))
    rt::cp437::appendGlyph(out, static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace

// ---- a text report's pages -------------------------------------------------------------

struct TextPdf::Impl {
  Impl(PaperSize paper, PdfSink sink) : doc(std::move(sink), paper.width, paper.height) {
    // 66 lines share the height between the margins: a page 792 points high gives (792 - 72) / 66,
    // about 10.9 points a line.
    pitch = (paper.height - 2 * kMargin) / kPageLines;
    cairo_t* cr = doc.cr();
    cairo_select_font_face(cr, kMonospace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    cairo_text_extents_t m{};
    cairo_text_extents(cr, "M", &m);
    const double perPoint = m.x_advance / 10;  // the advance of a character of 1 point
    // The smaller of what the line height and the width allow. At 612 points wide and an advance
    // of 0.6 per point, the width allows 540 / (90 * 0.6) = 10, which wins over a pitch of 10.9.
    const double size = std::min(pitch, (paper.width - 2 * kMargin) / (kPageColumns * perPoint));
    cairo_set_font_size(cr, size);
    advance = perPoint * size;
    cairo_font_extents_t fe{};
    cairo_font_extents(cr, &fe);
    ascent = std::min(fe.ascent, pitch);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Each byte's glyph, found once.
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    for (int b = 0x21; b < 0x100; ++b) {
      if (b == 0xFF) continue;  // a blank too
      std::string u;
      rt::cp437::appendGlyph(u, static_cast<std::uint8_t>(b));
      cairo_glyph_t* found = nullptr;
      int count = 0;
      if (cairo_scaled_font_text_to_glyphs(font, 0, 0, u.data(), static_cast<int>(u.size()), &found,
                                           &count, nullptr, nullptr,
                                           nullptr) == CAIRO_STATUS_SUCCESS &&
          count == 1) {
        // Only a byte that gives exactly one glyph is marked as drawn; any other leaves its column
        // empty.
        glyph[static_cast<std::size_t>(b)] = found[0].index;
        drawn[static_cast<std::size_t>(b)] = true;
      }
      cairo_glyph_free(found);
    }
    line.assign(kMostColumns, ' ');
  }

  // Row, column and line buffer last between calls, so the bytes may be split anywhere.
  void put(std::string_view bytes) {
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '\n':
          // The column stays as it is, since only CR returns to the left edge: "AB", LF, "C" puts
          // the C in the third column.
          drawLine();
          // An empty line counts as well, so blank lines at the top of a page keep their place.
          started = true;
          if (++row >= kPageLines) endPage();
          break;
        case '\r': column = 0; break;
        case '\f':
          drawLine();
          endPage();
          break;
        // On to the next multiple of eight: column 3 goes to 8, and column 8 to 16.
        case '\t': column = (column / 8 + 1) * 8; break;
        case '\b':
          if (column > 0) --column;
          break;
        default:
          if (c < 0x20) break;  // a printer's control code: no part of the page
          started = true;
          if (column < kMostColumns) {
            // A blank moves on without erasing, while another character replaces the one before
            // it: "ABC", CR, " X" leaves "AXC".
            if (c != ' ' && c != 0xFF) {
              line[column] = static_cast<char>(c);
              used = std::max(used, column + 1);
            }
          }
          ++column;
      }
    }
  }

  void drawLine() {
    if (used == 0) return;
    glyphs.clear();
    // cairo places glyphs by their baseline, so the ascent is added to the top of the row.
    const double y = kMargin + row * pitch + ascent;
    for (std::size_t col = 0; col < used; ++col) {
      const auto b = static_cast<unsigned char>(line[col]);
      if (b != ' ' && drawn[b])
        glyphs.push_back(cairo_glyph_t{glyph[b], kMargin + static_cast<double>(col) * advance, y});
    }
    if (!glyphs.empty())
      cairo_show_glyphs(doc.cr(), glyphs.data(), static_cast<int>(glyphs.size()));
    // Columns from `used` on are still blank, so clearing up to there makes the whole buffer blank
    // again.
    std::fill(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(used), ' ');
    used = 0;
  }

  void endPage() {
    if (!started) return;
    cairo_show_page(doc.cr());
    ++pages;
    started = false;
    row = 0;
  }

  bool finish() {
    drawLine();
    // A report without any output still gets one empty page.
    if (started || pages == 0) {
      started = true;
      endPage();
    }
    return doc.close();
  }

  Document doc;
  double pitch = 12, advance = 6, ascent = 9;
  std::array<unsigned long, 256> glyph{};
  std::array<bool, 256> drawn{};
  std::string line;
  std::size_t used = 0, column = 0;
  int row = 0, pages = 0;
  bool started = false;
  std::vector<cairo_glyph_t> glyphs;
};

TextPdf::TextPdf(PaperSize paper, PdfSink sink)
    : impl_(std::make_unique<Impl>(paper, std::move(sink))) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
TextPdf::~TextPdf() = default;
void TextPdf::write(std::string_view bytes) { impl_->put(bytes); }
bool TextPdf::finish() { return impl_->finish(); }
int TextPdf::pages() const { return impl_->pages; }

// ---- labels on sheets --------------------------------------------------------------------

struct LabelPdf::Impl {
  // `first` counts from 1 and `next` from 0, held within the sheet: on a sheet of 30, a start of
  // 99 becomes 29. The sheet must have at least one label, or std::clamp gets bounds in the wrong
  // order.
  Impl(const LabelSheet& s, int first, double offsetX, double offsetY, PdfSink sink)
      : sheet(s),
        doc(std::move(sink), s.pageWidth, s.pageHeight),
        dx(offsetX * kPointsPerMm),
        dy(offsetY * kPointsPerMm),
        next(std::clamp(first, 1, s.perSheet()) - 1) {
    cairo_select_font_face(doc.cr(), kLabelFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(doc.cr(), 0, 0, 0);
  }

  // The top left corner of label number `n` (from 0) of a sheet.
  std::pair<double, double> corner(int n) const {
    // Numbered across, then down: with 3 columns, n = 4 is the second label of the second row.
    const int r = n / sheet.columns, c = n % sheet.columns;
    return {sheet.left + c * (sheet.labelWidth + sheet.columnGap) + dx,
            sheet.top + r * (sheet.labelHeight + sheet.rowGap) + dy};
  }

  void label(const std::vector<std::string>& lines) {
    // A full sheet is put out when the next label needs room, or at finish(), so a run that ends
    // exactly on a full sheet leaves no empty page after it.
    if (next >= sheet.perSheet()) {
      showPage();
      next = 0;
    }
    dirty = true;
    // The place is taken before the text is looked at, so a label without text leaves its place
    // blank.
    const auto [x0, y0] = corner(next++);
    cairo_t* cr = doc.cr();
    std::vector<std::string> text;
    for (const std::string& l : lines) text.push_back(utf8Of(l));
    while (!text.empty() && text.back().empty()) text.pop_back();
    if (text.empty()) return;
    // 8 percent of the shorter side, but at most 5.76 points.
    const double pad = std::min(0.08 * 72, std::min(sheet.labelWidth, sheet.labelHeight) * 0.08);
    // The size that fits the widest line and every line into the label, at most 11 points.
    cairo_set_font_size(cr, 10);
    double widest = 0;
    for (const std::string& t : text) {
      cairo_text_extents_t e{};
      cairo_text_extents(cr, t.c_str(), &e);
      widest = std::max(widest, e.x_advance);
    }
    cairo_font_extents_t fe{};
    cairo_font_extents(cr, &fe);
    const double lineAt10 = fe.height;
    double size = 11;
    // Widths were measured at size 10 and are taken to grow in proportion: a line of 200 points
    // with 160 to fill gives 10 * 160 / 200 = 8.
    if (widest > 0) size = std::min(size, 10 * (sheet.labelWidth - 2 * pad) / widest);
    size = std::min(
        size, 10 * (sheet.labelHeight - 2 * pad) / (lineAt10 * static_cast<double>(text.size())));
    cairo_set_font_size(cr, size);
    // Read again, since the extents above were those of size 10.
    cairo_font_extents(cr, &fe);
    const double block = fe.height * static_cast<double>(text.size());
    // Centres the block of lines from top to bottom, no nearer to the top edge than the padding; y
    // is the first baseline.
    double y = y0 + std::max(pad, (sheet.labelHeight - block) / 2) + fe.ascent;
    for (const std::string& t : text) {
      cairo_move_to(cr, x0 + pad, y);
      cairo_show_text(cr, t.c_str());
      y += fe.height;
    }
  }

  void showPage() {
    if (!dirty) return;
    cairo_show_page(doc.cr());
    dirty = false;
    ++pages;
  }

  // On a page of its own; labels after it begin at the start label of a new sheet.
  void alignmentPage() {
    // Puts out a label page in progress first, so that the outlines do not land on it.
    showPage();
    cairo_t* cr = doc.cr();
    cairo_set_line_width(cr, 0.5);
    cairo_set_font_size(cr, std::min(14.0, sheet.labelHeight / 3));
    for (int n = 0; n < sheet.perSheet(); ++n) {
      // The same corner() as for labels, so the outlines show the offsets too.
      const auto [x0, y0] = corner(n);
      cairo_rectangle(cr, x0, y0, sheet.labelWidth, sheet.labelHeight);
      cairo_stroke(cr);
      const std::string number = std::to_string(n + 1);
      cairo_text_extents_t e{};
      cairo_text_extents(cr, number.c_str(), &e);
      cairo_move_to(cr, x0 + (sheet.labelWidth - e.x_advance) / 2,
                    y0 + (sheet.labelHeight + e.height) / 2);
      cairo_show_text(cr, number.c_str());
    }
    // Outlines do not mark the page by themselves, and showPage would skip it.
    dirty = true;
    showPage();
  }

  bool finish() {
    if (pages == 0) dirty = true;  // a document has a page, be it empty
    showPage();
    return doc.close();
  }

  LabelSheet sheet;
  Document doc;
  double dx, dy;
  int next;
  bool dirty = false;
  int pages = 0;
};

LabelPdf::LabelPdf(const LabelSheet& sheet, int start, double offsetX, double offsetY, PdfSink sink)
    : impl_(std::make_unique<Impl>(sheet, start, offsetX, offsetY, std::move(sink))) {}
LabelPdf::~LabelPdf() = default;
void LabelPdf::label(const std::vector<std::string>& lines) { impl_->label(lines); }
void LabelPdf::alignmentPage() { impl_->alignmentPage(); }
bool LabelPdf::finish() { return impl_->finish(); }

}  // namespace vend
