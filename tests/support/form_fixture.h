// Test fixture for the update forms and the tables they call: a program directory with
// MENU/DATA below it, the vendor, terms and products files written to order, the vendor
// file open as the vendor table leaves it for its form, a fixed today, and a key script
// that can run a step of the test (another station's work) at a point between two keys.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doubles/headless.h"
#include "runtime/files/records.h"
#include "support/program_dir.h"

namespace testing_form {

// A vendor as the tests write it.
struct Vendor {
  std::string code;
  std::string name;
  std::string terms = "";
  double phone1 = 0;
  long date = 0;  // VEN:DATE
  std::string address = "";
  double phone2 = 0;
  double limit = 0;
};
struct Terms {
  std::string code;
  std::string terms;
  double days = 0;
};
struct Product {
  std::string item;
  std::string desc;
  double purchase = 0;
  std::string distributor;
};
// A printer as the tests write it: its name, its port and code strings by field name.
struct Printer {
  std::string name;
  std::string port = "";
  std::vector<std::pair<const char*, std::string>> codes{};
};

// The day the tests run on: 7 March 2025.
long today();

// Host paths below the drive root.
std::string dataPath(const char* file);  // "VENDORS.DAT" ...

// New files holding these records (each in one batch; the files are closed afterwards).
void writeVendors(const std::vector<Vendor>& vendors);
void writeTerms(const std::vector<Terms>& terms);
void writeProducts(const std::vector<Product>& products);
void writePrinters(const std::vector<Printer>& printers);

// The file as another station sees it: a record file of its own, opened shared.
std::unique_ptr<rt::RecordFile> station(const rt::FileDecl& decl);
std::unique_ptr<rt::RecordFile> vendorStation();
// Every vendor's code in key order, read by another station.
std::vector<std::string> vendorCodes();
// The stored vendor with this code, read by another station into `into`; false if none.
bool storedVendor(const std::string& code, rt::RecordFile& into);
// Every stored printer in name order, read by another station: "NAME", or "NAME|PORT"
// with the ports.
std::vector<std::string> storedPrinters(bool withPorts = false);
// The stored printer of this name, read by another station; nullptr when there is none.
std::unique_ptr<rt::RecordFile> storedPrinter(const std::string& name);

// A key script that also runs steps of the test between keys.
class ScriptBackend : public rt::HeadlessBackend {
 public:
  // Runs f when input next waits for a key after the keys added so far (before it takes
  // the next one).
  void then(std::function<void()> f);
  std::optional<rt::KeyCode> waitKey(std::chrono::milliseconds timeout) override;
  void present(const rt::Screen& screen) override;
  // Every text the message line (screen row 25) was shown with, in order, each once.
  std::vector<std::string> messageLines;

 private:
  std::multimap<std::size_t, std::function<void()>> hooks_;
};

class FormTest : public testing_files::ProgramDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The vendor file opened shared, as the vendor table has it while its form runs.
  void openVendors();
  // The vendor with this code read into the VEN buffer: the file's current record.
  void loadVendor(const std::string& code);
  // Runs the vendor form with ACTION as given on the keys added; true when it returned by
  // itself, false when the keys ran out while it waited.
  bool runForm(std::int16_t action, const std::string& script);
  bool runForm(std::int16_t action) { return runForm(action, ""); }
  // Runs any procedure on the keys added.
  bool runProc(const std::function<void()>& proc, const std::string& script);

  void keys(const std::string& script) { input.add(script); }
  void then(std::function<void()> f) { input.then(std::move(f)); }
  // Keeps the screen as it is when input waits after the keys added so far (snaps).
  void snap();

  const rt::Screen& shown() const { return input.shown(); }
  std::string text(int row, int col, int count) const { return shown().text(row, col, count); }
  std::uint8_t attr(int row, int col) const { return shown().at(row, col).attr; }
  std::uint8_t ch(int row, int col) const { return shown().at(row, col).ch; }
  // The text trailing blanks off.
  std::string trimmed(int row, int col, int count) const;
  // The message line of the vendor form (row 2, columns 24-53), blanks around it off.
  std::string message() const;
  // Where the cursor was when input last waited (screen row and column).
  std::pair<int, int> cursor() const { return {shown().cursorRow(), shown().cursorCol()}; }
  std::string screenDump() const;
  static std::string dump(const rt::Screen& s);

  ScriptBackend input;
  std::vector<rt::Screen> snaps;

 private:
  std::int32_t vendorsHere_ = 0;
};

}  // namespace testing_form
