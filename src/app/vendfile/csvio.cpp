/*
 * Feeds a stream to libcsv line by line and turns its callbacks into rows. next() reads lines only
 * while no finished row is waiting; onField gathers the fields, onRow puts the finished row in the
 * queue of the shared State, and next() hands out the front one. Once an error line is set, next()
 * returns no more rows. read() drains a Reader into one Result.
 */
#include "app/vendfile/csvio.h"

#include <csv.h>

namespace vend::csvio {

struct Reader::State {
  csv_parser parser{};
  bool ready = false;
  bool done = false;
  Row row;
  std::deque<Row> rows;  // rows complete, not yet returned
  long line = 0;
  bool startPending = true;
  long rowStart = 0;
  std::string text;
};

namespace {

void onField(void* data, std::size_t len, void* out) {
  auto* s = static_cast<Reader::State*>(out);
  s->row.fields.emplace_back(static_cast<const char*>(data), len);
}

void onRow(int, void* out) {
  auto* s = static_cast<Reader::State*>(out);
  // The parser reports a row only at its end, perhaps lines after its start, so the line comes
  // from rowStart.
  s->row.line = s->rowStart;
  s->rows.push_back(std::move(s->row));
  s->row = Row{};
  s->startPending = true;
}

// Blanks around unquoted fields belong to the field.
int noSpace(unsigned char) { return 0; }

}  // namespace

Reader::Reader(std::istream& in) : in_(in), state_(std::make_unique<State>()) {
  if (csv_init(&state_->parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    errorLine_ = 1;
    error_ = "out of memory";
    // done keeps next() away from the parser, and ready, still false, keeps the destructor from
    // freeing it.
    state_->done = true;
    return;
  }
  state_->ready = true;
  csv_set_space_func(&state_->parser, noSpace);
}

Reader::~Reader() {
  if (state_->ready) csv_free(&state_->parser);
}

bool Reader::next(Row& row) {
  State& s = *state_;
  while (s.rows.empty() && !s.done) {
    if (!std::getline(in_, s.text)) {
      s.done = true;
      // Every line was passed on with its line break, so what can still be open here is a quoted
      // field.
      if (csv_fini(&s.parser, onField, onRow, &s) != 0) {
        errorLine_ = s.rowStart ? s.rowStart : s.line;
        error_ = "a quoted field is not closed";
      }
      break;
    }
    ++s.line;
    if (s.line == 1 && s.text.starts_with("\xEF\xBB\xBF")) s.text.erase(0, 3);
    // getline leaves the CR of a CRLF ending, so a lone CR is an empty line too.
    const bool blank = s.text.empty() || s.text == "\r";
    if (s.startPending && !blank) {
      s.rowStart = s.line;
      s.startPending = false;
    }
    // getline took the line break off; the parser needs it to end the row or to keep it inside a
    // quoted field.
    s.text.push_back('\n');
    if (csv_parse(&s.parser, s.text.data(), s.text.size(), onField, onRow, &s) != s.text.size()) {
      errorLine_ = s.line;
      error_ = csv_strerror(csv_error(&s.parser));
      s.done = true;
      s.rows.clear();
      return false;
    }
  }
  if (errorLine_ || s.rows.empty()) return false;
  row = std::move(s.rows.front());
  s.rows.pop_front();
  return true;
}

Result read(std::istream& in) {
  Result r;
  Reader reader(in);
  Row row;
  while (reader.next(row)) r.rows.push_back(std::move(row));
  r.errorLine = reader.errorLine();
  r.error = reader.error();
  return r;
}

}  // namespace vend::csvio
