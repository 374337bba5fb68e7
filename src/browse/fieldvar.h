// A field of a record file's buffer bound as the variable of a window field, so that a
// screen shows and edits the record in place.
#pragma once
#include <string>
#include <string_view>

#include "runtime/files/records.h"
#include "runtime/screen/window.h"

namespace vend {

// The field's text (STRING, GROUP) or number (SHORT, LONG, DECIMAL) as a window variable.
inline rt::Var textOf(rt::RecordFile& file, const rt::FieldRef& field) {
  return rt::Var::text([&file, field] { return file.text(field); },
                       [&file, field](std::string_view v) { file.setText(field, v); });
}

inline rt::Var numberOf(rt::RecordFile& file, const rt::FieldRef& field) {
  return rt::Var::number([&file, field] { return file.number(field); },
                         [&file, field](double v) { file.setNumber(field, v); });
}

// A text entry as wide as its field ("@s" and the field's length).
inline rt::Field textEntry(int row, int col, rt::RecordFile& file, const rt::FieldRef& field,
                           rt::EntryOpts o = {}) {
  return rt::entry(row, col, "@s" + std::to_string(field.length), textOf(file, field),
                   std::move(o));
}

}  // namespace vend
