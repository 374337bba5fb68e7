// A warning before a duplicate vendor: two records for one supplier is how an invoice gets
// paid twice. Before the vendor form writes an add or a copy, or a change of the name, the
// address or a phone, it looks for another vendor that is probably the same company:
//   - a phone: one of the vendor's numbers (Phone1, Phone2, Phone3, fax) is one of the
//     other's (the numbers are stored as digits alone, so punctuation never differs);
//   - the name: the same after normalName (case, punctuation, blanks, "&" for "and", and the
//     company endings Inc, LLC, Ltd, Co, Corp, Company, Corporation at its end);
//   - the address: the same after normalAddress (case, punctuation, blanks) with the same
//     five-digit ZIP.
// There is no key on the phone numbers (and the suite's files get no new one), so the check
// reads the vendor file once in record order and tests every rule on the way; a record's
// name is normalised only when its first letter or digit is the vendor's, and its address
// only when its ZIP is.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browse/form.h"
#include "runtime/files/records.h"

namespace vend {

std::string normalName(std::string_view name);
std::string normalAddress(std::string_view address);

// Which rules to test.
struct DupRules {
  bool phone = true, name = true, address = true;
};

struct LikelyDuplicate {
  std::int32_t position = 0;
  std::string code, name;
  std::string why;  // "same phone", "same fax", "same name", "same address"
};

// Another vendor of the file that is probably the vendor now in the buffer (record `self`
// left out; 0 for a new vendor). The buffer and the file's current record are as they
// were afterwards.
std::optional<LikelyDuplicate> likelyDuplicate(rt::RecordFile& vendors, std::int32_t self,
                                               DupRules rules = {});

// The vendor form's check before a save (FormDef::checkSave): with DUPLICATE_CHECK on, an
// add, or a change of a field a rule looks at, that looks like another vendor asks "Looks
// like CODE Name (same phone). Save anyway?" with No first. Yes (or nothing found) goes on
// to write (0); anything else sends input back to the field the rule found alike.
int duplicateVendorCheck(UpdateForm& form);

}  // namespace vend
