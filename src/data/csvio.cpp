/*
 * Feeds a stream to libcsv line by line and gathers the rows its callbacks deliver, sharing one
 * Reader between them. read() notes the line a row opens on, onField fills the pending row, and
 * onRow stamps it with that line and resets for the next. Rows finished before an error stay in
 * the result.
 */
#include "data/csvio.h"

#include <csv.h>

namespace vend::csvio {
namespace {

struct Reader {
  Result result;
  Row row;
  long line = 0;
  bool startPending = true;
  long rowStart = 0;
};

void onField(void* data, std::size_t len, void* out) {
  auto* r = static_cast<Reader*>(out);
  r->row.fields.emplace_back(static_cast<const char*>(data), len);
}

void onRow(int, void* out) {
  auto* r = static_cast<Reader*>(out);
  r->row.line = r->rowStart;
  r->result.rows.push_back(std::move(r->row));
  r->row = Row{};
  r->startPending = true;
}

// Blanks around unquoted fields belong to the field.
int noSpace(unsigned char) { return 0; }

}  // namespace

Result read(std::istream& in) {
  Reader r;
  csv_parser parser{};
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    r.result.errorLine = 1;
    r.result.error = "out of memory";
    return std::move(r.result);
  }
  csv_set_space_func(&parser, noSpace);
  std::string text;
  while (std::getline(in, text)) {
    ++r.line;
    if (r.line == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::string bare = text;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    if (r.startPending && !bare.empty()) {
      r.rowStart = r.line;
      r.startPending = false;
    }
    // getline removed the line end; the parser needs it to end a row and to keep breaks inside
    // quotes.
    text.push_back('\n');
    if (csv_parse(&parser, text.data(), text.size(), onField, onRow, &r) != text.size()) {
      r.result.errorLine = r.line;
      r.result.error = csv_strerror(csv_error(&parser));
      csv_free(&parser);
      return std::move(r.result);
    }
  }
  if (csv_fini(&parser, onField, onRow, &r) != 0) {
    r.result.errorLine = r.rowStart ? r.rowStart : r.line;
    r.result.error = "a quoted field is not closed";
  }
  csv_free(&parser);
  return std::move(r.result);
}

}  // namespace vend::csvio
