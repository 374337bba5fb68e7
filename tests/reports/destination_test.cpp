// The destination dialog cell for cell, both choice sets, the walk of each destination
// (printer by name with its port, screen with its temporary file and "CON", disk with the
// ".DAT" refusal), Tab and F10 as walked, Esc; SETDEST_'s names and invalid calls; and
// three copies of a report to a printer port giving the whole report three times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "data/files.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "reports/destination.h"
#include "reports/reports.h"
#include "support/form_fixture.h"
#include "support/golden_screen.h"
#include "support/report_fixture.h"

namespace {

using testing_reports::ReportTest;
using testing_reports::Vendor;

class Destination : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    testing_form::writePrinters({{"OFFICE LASER", "LPT1"}});
  }
  struct Result {
    bool returned = false;
    std::uint8_t value = 9, dest = 0;
    std::int16_t copies = 0;
  };
  Result dialog(const std::string& script, bool third = false) {
    Result r;
    r.dest = 1;
    r.copies = 1;
    r.returned = run([&] { r.value = vend::GETDEVICE_(r.dest, r.copies, third); }, script);
    return r;
  }
  const rt::Screen& seen() const { return backend.shown(); }
};

TEST_F(Destination, TheDialogCellForCell) {
  EXPECT_FALSE(dialog("").returned);
  // The frame at rows 9 to 15, columns 17 to 64, its title in black on cyan; the shadow one
  // row below and two columns to the right; the labels and their bars; the three choices
  // with the first highlighted, no name shown, and the copies.
  testing_golden::expectScreen(seen(), "", rt::Rect{9, 17, 8, 50});
}

TEST_F(Destination, FromTheViewerOnlyPrinterAndDisk) {
  EXPECT_FALSE(dialog("", true).returned);
  // Two choices: Printer and Disk, nothing in the third place.
  testing_golden::expectScreen(seen(), "", rt::Rect{9, 17, 8, 50});
  closeFiles();
  rt::ui().reset();
  // The empty third choice leads nowhere; Disk leads to the file name.
  Result r = dialog("End Enter Left Enter 'OUT.TXT' Enter Enter", true);
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.dest, vend::dest::Disk);
  EXPECT_EQ(vend::MEM_DEVICE, "OUT.TXT" + std::string(23, ' '));  // STRING(30)
}

TEST_F(Destination, APrinterByNameWithItsPortAndCopies) {
  Result r = dialog("Enter 'OFFICE LASER' Enter '3' Enter Enter");
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.dest, vend::dest::Printer);
  EXPECT_EQ(r.copies, 3);
  EXPECT_EQ(vend::MEM_DEVICE, "LPT1");
  EXPECT_EQ(vend::PRINTER_PORT, "LPT1");
  EXPECT_EQ(vend::DEST_CHOICE, "Printer");
  EXPECT_EQ(vend::PRNCTL_OPEN, 0);
}

// The printer chosen stays shown on the name line while the copies are asked.
TEST_F(Destination, TheChosenPrinterStaysShown) {
  dialog("Enter 'office laser' Enter");
  EXPECT_EQ(seen().text(12, 33, 30), "OFFICE LASER" + std::string(18, ' '));
}

TEST_F(Destination, TheScreenTakesATemporaryFileAndOneCopy) {
  keys("Right Enter");
  Result r = dialog("");
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(seen().text(12, 33, 30), "CON" + std::string(27, ' '));
  EXPECT_EQ(seen().text(11, 33, 7), "Screen ");
  EXPECT_EQ(seen().at(11, 33).attr, 0x1E);
  // "$TR", five digits from 10000, ".TMP".
  const std::string& name = vend::MEM_DEVICE;
  bool shaped = name.size() == 12 && name.compare(0, 3, "$TR") == 0 &&
                name.compare(8, 4, ".TMP") == 0 && name[3] != '0';
  for (int i = 3; i < 8 && shaped; ++i) shaped = std::isdigit(static_cast<unsigned char>(name[i]));
  EXPECT_TRUE(shaped) << name;
  closeFiles();
  rt::ui().reset();
  r = dialog("Right Enter Enter");
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.dest, vend::dest::Screen);
  EXPECT_EQ(r.copies, 1);
}

TEST_F(Destination, ADiskNameEndingInDatIsRefused) {
  // Refused with the message and a beep, in any case and with trailing blanks; then a good
  // name is taken. The confirm stop takes only Enter or F10.
  Result r = dialog("'D' Enter 'Out.Dat' Enter Ctrl-End 'OUT.TXT' Enter 'x' Enter");
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.dest, vend::dest::Disk);
  EXPECT_EQ(vend::MEM_DEVICE, "OUT.TXT                       ");
  EXPECT_GE(backend.beeps(), 2);
}

TEST_F(Destination, TabAndF10AsWalked) {
  // Tab completes the choice as Enter would; F10 completes the rest of the dialog.
  Result r = dialog("'D' Tab 'T.TXT' F10");
  ASSERT_TRUE(r.returned);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.dest, vend::dest::Disk);
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 5), "T.TXT");
  EXPECT_EQ(r.copies, 1);
}

TEST_F(Destination, EscLeavesWithNothingChosen) {
  for (const char* script : {"Esc", "'D' Enter Esc"}) {
    SCOPED_TRACE(script);
    Result r = dialog(script);
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(vend::PRNCTL_OPEN, 0);
    rt::ui().reset();
  }
}

TEST_F(Destination, SetDestFillsABlankDeviceOrEndsTheProgram) {
  vend::MEM_DEVICE.clear();
  vend::SETDEST_(vend::dest::Printer);
  EXPECT_EQ(vend::MEM_DEVICE, "PRN");
  vend::MEM_DEVICE = "OUT.TXT";
  vend::SETDEST_(vend::dest::Printer);
  EXPECT_EQ(vend::MEM_DEVICE, "OUT.TXT");
  vend::MEM_DEVICE.clear();
  vend::SETDEST_(vend::dest::Screen);
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 3), "$TR");
  for (std::uint8_t d : {std::uint8_t{3}, std::uint8_t{7}}) {
    vend::MEM_DEVICE.clear();
    keys("Enter");
    try {
      vend::SETDEST_(d);
      ADD_FAILURE() << "returned";
    } catch (const rt::ProgramEnded& e) {
      EXPECT_EQ(e.code, 1);
    }
  }
}

TEST_F(Destination, ThreeCopiesToAPrinterPortGiveTheWholeReportThreeTimes) {
  setting("LPT1", (dir / "lpt1.out").string());
  writeVendors({Vendor{"A", "ALPHA", 0, "AL"}, Vendor{"B", "BRAVO", 0, "BO"}});
  vend::TAGGED_ONLY = "N";
  ASSERT_TRUE(run(vend::CUSTLIST, "Enter 'OFFICE LASER' Enter '3' Enter Enter"));
  const std::string out = read("lpt1.out");
  // One copy, as written to a file of its own.
  closeFiles();
  rt::ui().reset();
  ASSERT_TRUE(run(vend::CUSTLIST, "'D' Enter 'ONE.TXT' Enter Enter"));
  ASSERT_FALSE(out.empty());
  ASSERT_EQ(out.size() % 3, 0u);
  const std::string copy = out.substr(0, out.size() / 3);
  EXPECT_EQ(out, copy + copy + copy);
  EXPECT_EQ(copy.find("V  e  n  d  o  r"), 25u);  // each copy starts with the title
  std::string fixed;
  for (char c : copy) {
    if (c == '\r') continue;
    if (c == '\n') fixed += '\r';
    fixed += c;
  }
  EXPECT_EQ(read("ONE.TXT"), fixed);
}

}  // namespace

namespace {

// The dialog's value, destination and copies kept across the calls of a test.
class DestinationMends : public Destination {
 protected:
  std::uint8_t dest = 1, value = 9;
  std::int16_t copies = 1;
  bool dialog(const std::string& script) {
    return run([&] { value = vend::GETDEVICE_(dest, copies); }, script);
  }
  std::string nameShown() const { return backend.shown().text(12, 33, 30); }
  std::string messageShown() const { return backend.shown().text(10, 26, 30); }
};

// Disk names that would destroy the data files' keys or the program's own files, and names
// that cannot be created, are refused with a message; the user stays on the name and
// nothing on disk changes.
TEST_F(DestinationMends, DiskNamesThatWouldDestroyFilesOrCannotBeCreatedAreRefused) {
  std::filesystem::create_directories(dir / "MENU" / "DATA");
  const std::string keep = "key bytes";
  for (const char* f : {"MENU/DATA/VENDORS.K02", "ERROR.LOG", "HELP.HLP", "VENDORS.BLD"}) {
    std::ofstream(dir / f, std::ios::binary) << keep;
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\MENU\\DATA\\VENDORS.K02", "Name cannot end with \".K02\""},
      {"tagfile_.k01", "Name cannot end with \".K01\""},
      {"+PRNCTL_.K99", "Name cannot end with \".K99\""},
      {"VENDORS.BLD", "Name cannot end with \".BLD\""},
      {"error.log", "Cannot overwrite ERROR.LOG"},
      {"+\\HELP.HLP", "Cannot overwrite HELP.HLP"},
      {"NODIR/X.TXT", "No such folder for this file"},
      {"+NODIR\\X.TXT", "No such folder for this file"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dialog("'D' Enter '" + name + "' Enter"));
    EXPECT_EQ(messageShown(), vend::alignText(message, 30, "C"));
    EXPECT_EQ(nameShown(), vend::alignText(name, 30, "L"));
    closeFiles();
    rt::ui().reset();
  }
  for (const char* f : {"MENU/DATA/VENDORS.K02", "ERROR.LOG", "HELP.HLP", "VENDORS.BLD"})
    EXPECT_EQ(read(f), keep) << f;
  EXPECT_FALSE(std::filesystem::exists(dir / "NODIR"));
  // Then a good name is taken; a name only checked leaves no file behind.
  ASSERT_TRUE(dialog("'D' Enter 'NODIR/X.TXT' Enter Ctrl-End 'K02.TXT' Enter Enter"));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 8), "K02.TXT ");
  EXPECT_FALSE(std::filesystem::exists(dir / "K02.TXT"));
}

// Every file the program or the suite keeps, under any name, is refused; so are names
// that climb out of the current directory or the drive, devices, links and folders. The
// files stay as they were.
TEST_F(DestinationMends, FilesTheProgramKeepsAndNamesOutsideAreRefused) {
  std::filesystem::create_directories(dir / "MENU" / "DATA");
  std::filesystem::create_directories(dir / "SUB" / "DEEPER");
  std::filesystem::create_directories(dir / "A FOLDER");
  const std::string keep = "kept bytes";
  const char* files[] = {
      "vend.conf",    "MENU/DATA/VENDORS.JNL", "site.cfg",   "PASS_.K01",        "$TR12345.TMP",
      "$TI12345.TMP", "LPT1-Ab12Cd.JOB",       "target.txt", "ERROR.LOG.$INDEX", "USER_.OLD",
      "plain"};
  for (const char* f : files) std::ofstream(dir / f, std::ios::binary) << keep;
  std::filesystem::create_symlink(dir / "target.txt", dir / "LINK.TXT");
  ASSERT_EQ(::mkfifo((dir / "PIPE.TXT").c_str(), 0600), 0);
  setting("CONFIG", (dir / "site.cfg").string());
  ::setenv("VEND_CONFIG", (dir / "site.cfg").c_str(), 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"VEND.CONF", "Cannot overwrite VEND.CONF"},
      {"site.cfg", "Cannot overwrite SITE.CFG"},
      {"\\MENU\\DATA\\VENDORS.JNL", "Name cannot end with \".JNL\""},
      {"OTHER.JNL", "Name cannot end with \".JNL\""},
      {"pass_.k01", "Name cannot end with \".K01\""},
      {"USER_.OLD", "Cannot overwrite USER_.OLD"},
      {"ACCESS_.TXT", "Cannot overwrite ACCESS_.TXT"},
      {"$TR12345.TMP", "Cannot overwrite $TR12345.TMP"},
      {"$ti12345.tmp", "Cannot overwrite $TI12345.TMP"},
      {"LPT1-Ab12Cd.JOB", "Cannot overwrite program file"},
      {"ERROR.LOG.$INDEX", "Cannot overwrite program file"},
      {"VENDORS.DAT.$123.4", "Cannot overwrite program file"},
      {"..\\X.TXT", "Name cannot leave this folder"},
      {"../../../../../../../tmp/X.TXT", "Name cannot leave this folder"},
      {"SUB\\..\\..\\X.TXT", "Name cannot leave this folder"},
      {"\\..\\X.TXT", "Name cannot leave the drive"},
      {"CON", "Name is a device, not a file"},
      {"nul.txt", "Name is a device, not a file"},
      {"LPT1", "Name is a device, not a file"},
      {"COM2:", "Name is a device, not a file"},
      {"LINK.TXT", "Name is a link: not followed"},
      {"A FOLDER", "Name is a folder"},
      {"PIPE.TXT", "Name is a device, not a file"},
      {"plain\\X.TXT", "No such folder for this file"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dialog("'D' Enter '" + name + "' Enter"));
    EXPECT_EQ(messageShown(), vend::alignText(message, 30, "C"));
    closeFiles();
    rt::ui().reset();
  }
  ::unsetenv("VEND_CONFIG");
  for (const char* f : files) EXPECT_EQ(read(f), keep) << f;
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "X.TXT"));
  // Down and up within the folder is fine.
  ASSERT_TRUE(dialog("'D' Enter 'SUB\\DEEPER\\..\\OK.TXT' Enter Enter"));
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 21), "SUB\\DEEPER\\..\\OK.TXT ");
}

// A folder the user may not write in is said so, not "No such folder" (as another user
// than root, who may write anywhere).
TEST_F(DestinationMends, AFolderThatCannotBeWrittenIsSaidSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write in any folder";
  std::filesystem::create_directories(dir / "RO");
  ::chmod((dir / "RO").c_str(), 0555);
  EXPECT_FALSE(dialog("'D' Enter 'RO\\X.TXT' Enter"));
  EXPECT_EQ(messageShown(), vend::alignText("No right to write in folder", 30, "C"));
  ::chmod((dir / "RO").c_str(), 0755);
}

// An existing file is replaced only when the user says so: the question names its size
// and time, Yes first; No stays on the name.
TEST_F(DestinationMends, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  std::ofstream(dir / "REPORT.TXT", std::ios::binary) << std::string(12 * 1024 - 100, 'x');
  const std::filesystem::path p = dir / "REPORT.TXT";
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 17;
  when.tm_min = 40;
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto screenHas = [&](const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (backend.shown().text(row, 1, 80).find(text) != std::string::npos) return true;
    return false;
  };
  // Asked, and No: the name stays, the file too.
  EXPECT_FALSE(dialog("'D' Enter 'REPORT.TXT' Enter Right Enter"));
  EXPECT_EQ(nameShown(), vend::alignText("REPORT.TXT", 30, "L"));
  closeFiles();
  rt::ui().reset();
  EXPECT_FALSE(dialog("'D' Enter 'REPORT.TXT' Enter"));
  EXPECT_TRUE(screenHas("REPORT.TXT exists (12 KB, Jan 2 2026). Replace it?"))
      << testing_ui::dump(backend.shown());
  closeFiles();
  rt::ui().reset();
  // A time of this year shows the hour instead of the year.
  std::time_t now = std::time(nullptr);
  std::tm today{};
  ::localtime_r(&now, &today);
  today.tm_hour = 9;
  today.tm_min = 5;
  today.tm_mday = 1;
  today.tm_mon = 0;
  const std::time_t t2 = std::mktime(&today);
  const timespec times2[2] = {{t2, 0}, {t2, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times2, 0), 0);
  EXPECT_FALSE(dialog("'D' Enter 'REPORT.TXT' Enter"));
  EXPECT_TRUE(screenHas("REPORT.TXT exists (12 KB, Jan 1 09:05). Replace it?"));
  closeFiles();
  rt::ui().reset();
  // Yes (offered first): the name is taken. Appending asks nothing.
  ASSERT_TRUE(dialog("'D' Enter 'REPORT.TXT' Enter Enter Enter"));
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 11), "REPORT.TXT ");
  closeFiles();
  rt::ui().reset();
  ASSERT_TRUE(dialog("'D' Enter '+REPORT.TXT' Enter Enter"));
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 12), "+REPORT.TXT ");
  EXPECT_EQ(std::filesystem::file_size(p), 12u * 1024 - 100);
}

// Appending to a disk file: the report follows what the file held, with its line ends
// repaired, and the program goes on.
TEST_F(DestinationMends, AppendingToADiskFileRepairsTheFileNamedWithoutThePlus) {
  writeVendors({Vendor{"A", "ALPHA", 0, "AL"}, Vendor{"B", "BRAVO", 0, "BO"}});
  vend::TAGGED_ONLY = "N";
  ASSERT_TRUE(run(vend::CUSTLIST, "'D' Enter 'ONE.TXT' Enter Enter"));
  closeFiles();
  rt::ui().reset();
  std::ofstream(dir / "OUT.TXT", std::ios::binary) << "OLD CONTENT\r\n";
  ASSERT_TRUE(run(vend::CUSTLIST, "'D' Enter '+OUT.TXT' Enter Enter"));
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(read("OUT.TXT"), "OLD CONTENT\r\n" + read("ONE.TXT"));
}

// The printer settled by GETPRNCTL_ is the name shown: picked from the table, or the
// default taken with Enter.
TEST_F(DestinationMends, TheNameShownIsThePrinterSettled) {
  dialog("Enter 'NOSUCH' Enter Enter");
  EXPECT_EQ(nameShown(), "OFFICE LASER" + std::string(18, ' '));
  EXPECT_EQ(vend::PRINTER_NAME.substr(0, 12), "OFFICE LASER");
  closeFiles();
  rt::ui().reset();
  dialog("Enter Enter");
  EXPECT_EQ(nameShown(), "OFFICE LASER" + std::string(18, ' '));
  EXPECT_EQ(backend.shown().text(13, 33, 3), "  1");
}

// The copies as a clerk types them: Backspace (or Esc) first, then the count; a letter
// is refused with its reason in the message area.
TEST_F(DestinationMends, TheCopiesTakeWhatIsTypedAfterBackspaceOrEsc) {
  for (const char* keys : {"Backspace '3'", "'7' Esc '3'"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(dialog(std::string("Enter 'OFFICE LASER' Enter ") + keys + " Enter Enter"));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(backend.beeps(), 0);
    closeFiles();
    rt::ui().reset();
  }
  EXPECT_FALSE(dialog("Enter 'OFFICE LASER' Enter 'x'"));
  EXPECT_EQ(messageShown(), vend::alignText("Character Not Allowed Here", 30, "C"));
}

// Up from the confirm stop goes back one field: the copies, then the name.
TEST_F(DestinationMends, UpFromTheConfirmStopGoesBackOneField) {
  ASSERT_TRUE(dialog("'D' Enter 'T0.TXT' Enter Up '2' Enter Enter"));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(dest, vend::dest::Disk);
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 7), "T0.TXT ");
  closeFiles();
  rt::ui().reset();
  ASSERT_TRUE(dialog("'D' Enter 'T0.TXT' Enter Up Up Ctrl-End 'T1.TXT' Enter Enter"));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(vend::MEM_DEVICE.substr(0, 7), "T1.TXT ");
  closeFiles();
  rt::ui().reset();
  ASSERT_TRUE(dialog("Enter 'OFFICE LASER' Enter Enter Up '3' Enter Enter"));
  EXPECT_EQ(dest, vend::dest::Printer);
  EXPECT_EQ(copies, 3);
}

// The screen's "CON" does not stay as the disk file's name.
TEST_F(DestinationMends, TheScreensNameIsNoDiskName) {
  dialog("Right Enter Up Right Enter");
  EXPECT_EQ(nameShown(), std::string(30, ' '));
  closeFiles();
  rt::ui().reset();
  // A name typed before the screen was chosen comes back.
  dialog("'D' Enter 'A.TXT' Enter Up Up Up Left Enter Up Right Enter");
  EXPECT_EQ(nameShown(), "A.TXT" + std::string(25, ' '));
}

}  // namespace
