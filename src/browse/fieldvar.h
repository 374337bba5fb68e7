// A field of a record file's buffer bound as the variable of a window field, so that a
// screen shows and edits the record in place.
#pragma once
#include <string>
#include <string_view>

#include "runtime/files/records.h"
#include "runtime/screen/window.h"

namespace rt {

inline Var fieldText(RecordFile& file, std::string field) {
  return Var::text([&file, field] { return file.text(field); },
                   [&file, field](std::string_view v) { file.setText(field, v); });
}

inline Var fieldNumber(RecordFile& file, std::string field) {
  return Var::number([&file, field] { return file.number(field); },
                     [&file, field](double v) { file.setNumber(field, v); });
}

}  // namespace rt
