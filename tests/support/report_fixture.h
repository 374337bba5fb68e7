// Test fixture for the reports and the tag lists: a program directory with the vendor and
// terms files written to order, tags set for the vendors, the output files read back, and
// the progress shown at every record.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/program_dir.h"

namespace testing_reports {

struct Vendor {
  std::string code;
  std::string name;
  double phone = 0;
  std::string contact = "";
  std::string address = "";
  std::string city = "";
  std::string state = "";
  double zip = 0;
};

class ReportTest : public testing_files::ProgramDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void writeVendors(const std::vector<Vendor>& vendors);
  void writeTerms(const std::vector<std::tuple<std::string, std::string, double>>& terms);
  // The record number of the vendor with this code.
  std::int32_t pointerOf(const std::string& code);
  // Tags the vendor in a table for user USER_NO.
  void tag(int table, const std::string& code);
  // The bytes of a file in the program directory.
  std::string read(const std::string& name) const;
  // Runs a procedure on the keys given; true when it returned by itself.
  bool run(const std::function<void()>& proc, const std::string& script);
  // Closes what a run left open when the keys ran out.
  void closeFiles();
};

}  // namespace testing_reports
