// Reading CSV text into rows, each with the line it starts on (for messages that point at
// the line of a bad row). Quoted fields may hold commas, doubled quotes and line breaks;
// blanks around fields are kept; empty lines are skipped; a UTF-8 byte-order mark at the
// start is ignored.
#pragma once
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace vend::csvio {

struct Row {
  long line = 0;  // 1-based line the row starts on
  std::vector<std::string> fields;
};

// The rows one at a time, so that text of any length is read in little memory.
class Reader {
 public:
  explicit Reader(std::istream& in);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // The next row; false at the end of the text or at an error (errorLine then says where).
  bool next(Row& row);
  long errorLine() const { return errorLine_; }  // 0 while the text reads well
  const std::string& error() const { return error_; }

  struct State;

 private:
  std::istream& in_;
  std::unique_ptr<State> state_;
  long errorLine_ = 0;
  std::string error_;
};

struct Result {
  std::vector<Row> rows;
  long errorLine = 0;  // 0 when the text was read to the end
  std::string error;   // what was wrong at errorLine
};

Result read(std::istream& in);

}  // namespace vend::csvio
