// Test fixture for the vendor table: a program directory with MENU/DATA below it, VENDORS
// files written to order, a small update form that writes records through the record
// services, and the list and its cells read back from the screen as last shown.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/files/records.h"
#include "support/program_dir.h"

namespace testing_browse {

struct Vendor {
  std::string code;
  std::string name;
  std::string address = "";
  std::string city = "";
  std::string state = "";
  double zip = 0;
  double phone = 0;
  double fax = 0;
};

// Codes "V0000000", "V0000001", ... (the index in seven digits after a V).
std::string codeOf(int i);
// The list as numbered vendors from `first`, `count` rows filled, the rest blank.
std::vector<std::string> rowsFrom(int first, int count = 13);
std::vector<Vendor> numbered(int count);

// The host path of VENDORS.DAT below the drive root.
std::string vendorsPath();
// Writes a new VENDORS file holding these vendors (in one batch).
void writeVendors(const std::vector<Vendor>& vendors);
void writeNumbered(int count);

// Another station: the vendor file opened shared through a record file of its own.
std::unique_ptr<rt::RecordFile> station();

// The update form of the tests. Each call takes the next step of the plan; a step without
// an edit (or no step left) leaves without saving. An edit writes through the record
// services: ACTION 1 adds the buffer (after putting in the code and name given), 2 puts
// it, 3 deletes the record, and sets ACTION to 0.
class TestForm {
 public:
  struct Edit {
    std::string code;  // empty: left as it is
    std::string name;
  };
  struct Call {
    std::int16_t action = 0;
    std::string code;       // VEN:CODE in the buffer when called
    std::string name;       // VEN:NAME in the buffer when called
    std::int32_t position;  // the file's current record when called
  };

  void save(std::string code = "", std::string name = "") {
    plan.push_back(Edit{std::move(code), std::move(name)});
  }
  void cancel() { plan.push_back(std::nullopt); }
  void operator()();

  std::deque<std::optional<Edit>> plan;
  std::vector<Call> calls;
};

class BrowseTest : public testing_files::ProgramDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the vendor table on the keys given; true when it returned by itself, false when
  // the keys ran out while it waited for more.
  bool run(const std::string& script);
  // Closes the vendor file a run left open when the keys ran out.
  void closeFiles();

  const rt::Screen& shown() const { return backend.shown(); }
  // The code on list row r (1 to 13) as shown.
  std::string code(int r) const;
  // Every list row's code, trailing blanks off (13 items).
  std::vector<std::string> codes() const;
  // The list row (1 to 13) under the highlight bar, 0 when none.
  int bar() const;
  std::string locatorText() const;
  std::uint8_t ch(int row, int col) const { return shown().at(row, col).ch; }
  std::uint8_t attr(int row, int col) const { return shown().at(row, col).attr; }
  // The four indicator cells: up (row 9) and down (row 20), columns 12 and 25.
  std::string indicators() const;
  std::string screenDump() const;
  // Runs f once, the first time the table waits through a "wait:1100" step of the keys
  // (another station at work while the table is open).
  void whileWaiting(std::function<void()> f);

  TestForm form;

 private:
  std::function<void()> shippedForm_;
};

}  // namespace testing_browse
