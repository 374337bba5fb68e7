// The help file: plain text, one section per topic. A section starts with a line holding
// the topic name in brackets ("[VENDTBL]") and runs to the next such line; its lines are
// shown as they stand (at most 76 characters each). Lines before the first section and
// lines starting with ";" are notes for whoever edits the file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace rt::help {

// The help file named at start-up: a DOS name, or a host path (from "/") for the one
// installed with the program.
void setFile(std::string dosName);
const std::string& file();
// The lines of a topic (matched without regard to case); empty when the file or the topic
// is missing.
std::vector<std::string> topic(std::string_view name);
// When the help file cannot be read: what to show instead of a topic ("HELP.HLP not found
// in" and the directory it was looked for in). Empty while the file is there.
std::vector<std::string> missingFile();

}  // namespace rt::help
