// What a shell command prints on its standard output, for tests that read a file back with
// a tool (pdftotext, pdfinfo) or run a program's --help.
#pragma once
#include <string>

namespace testing_support {

// The command's standard output; its exit status in `status` when given (-1 when it did
// not end by itself).
std::string commandOutput(const std::string& command, int* status = nullptr);

}  // namespace testing_support
