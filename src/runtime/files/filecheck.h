// The soundness check of a data file and its key files, as the data-file utility runs it:
// the header against the file's declaration, the definitions entry by entry, every slot's
// status, the deleted chain (in range, no cycle, its length equal to the deleted count and
// to the number of deleted slots), the live-record bounds, and each key file (its own
// structure, and exactly the entries that the live records give, no unique key repeated).
//
// The data file is only read. Each problem is one line of text; none means the file set is
// sound.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/records.h"

namespace vend::filecheck {

// The definitions (field entries, then key entries) that a file of this declaration holds.
std::vector<std::uint8_t> definitions(const rt::FileDecl& decl);

// The key file name of key `number` beside the data file: NAME.K01 ... NAME.K0A ...
std::string keyFilePath(const std::string& dataPath, int number);

// The key file parameters of a declared key.
rt::KeySpec keySpec(const rt::FileDecl& decl, int number);

// Checks the file set at hostPath (the data file) against decl. A file declared with an owner
// password is deciphered with ownerPassword.
std::vector<std::string> check(const rt::FileDecl& decl, const std::string& hostPath,
                               std::string_view ownerPassword = {});

}  // namespace vend::filecheck
