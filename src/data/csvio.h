// Reading CSV text into rows, each with the line it starts on (for messages that point at
// the line of a bad row). Quoted fields may hold commas, doubled quotes and line breaks;
// blanks around fields are kept; empty lines are skipped; a UTF-8 byte-order mark at the
// start is ignored.
#pragma once
#include <istream>
#include <string>
#include <vector>

namespace vend::csvio {

struct Row {
  long line = 0;  // 1-based line the row starts on
  std::vector<std::string> fields;
};

struct Result {
  std::vector<Row> rows;
  long errorLine = 0;  // 0 when the text was read to the end
  std::string error;   // what was wrong at errorLine
};

Result read(std::istream& in);

}  // namespace vend::csvio
