// The vendor form VENDOR_UPD (module VEND03): the full-screen form that adds, changes or
// deletes one vendor. The vendor table calls it with ACTION 1, 2 or 3 and the vendor in the
// VEN buffer (for a change or a delete, the file's current record is that vendor); it
// returns ACTION 0 when it wrote the record. The vendor code is checked for duplicates as
// it is typed, the terms code is made valid by picking it from the terms table, F5 lists
// the products the vendor carries, and the save refuses a vendor another station changed
// meanwhile. VEN:DATE carries the date of the vendor's last save.
#pragma once
#include <cstdint>

#include "browse/form.h"
#include "runtime/screen/window.h"

namespace vend {

// The vendor form; the vendor table's form hook.
void VENDOR_UPD();

// While one lives (the vendor table keeps one), the terms file the vendor form opens is
// opened by the first form and stays open for the later ones, closed when it goes: on a
// file share each open is a score of round trips (path look-ups, the open, its locks and
// reads, the folder listed for a dead station's leftovers). A file held open stays
// current: stations coordinate only through the byte-range locks each read and change
// takes, which prove or renew what this station holds.
class TermsKeptOpen {
 public:
  TermsKeptOpen();
  ~TermsKeptOpen();
  TermsKeptOpen(const TermsKeptOpen&) = delete;
  TermsKeptOpen& operator=(const TermsKeptOpen&) = delete;

  // Opens the terms file unless it is open; the innermost one alive does it.
  static void openIfKept();

 private:
  TermsKeptOpen* outer_;
  std::int32_t openedHere_ = 0;
};

// Its screen: the whole screen, cyan on black with a light grey face, the vendor's fields
// in three boxes and an "Other Information" box, the legend and the prompt. Help topic
// "VENDUP".
rt::WindowDef vendorFormScreen();

// Its descriptor for the update form.
FormDef vendorFormDef();

// The stops of the vendor form, by number.
namespace vendorstop {
inline constexpr int Start = 1, Marker = 2, Code = 3, Status = 4, Name = 5, Address = 6, City = 7,
                     State = 8, Zip = 9, Phone1 = 10, Phone3 = 11, Limit = 12, Phone2 = 13,
                     Fax = 14, Terms = 15, Contact1 = 16, Contact2 = 17, Location = 18,
                     TypeCont = 19, StartDate = 20, BirthDate = 21, EndMarker = 22, Prompt = 23,
                     Save = 24, Final = 25;
}

}  // namespace vend
