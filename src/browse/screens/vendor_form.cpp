/*
 * Runs the full-screen form for one vendor record and adds three rules to the common form engine:
 * a date stamp, F5 for the vendor's products and a lookup of the terms code. vendorFormDef()
 * passes them as callbacks, together with the window, to an UpdateForm, which calls them around
 * its input. F5 and the lookup open another table while the form is still running, and that table
 * shares ACTION, so both put the form's operation back afterwards. Input does not simply follow
 * the field numbers: nextStop and the lookup redirect it.
 */
#include "browse/screens/vendor_form.h"

#include <string>

#include "browse/screens/prodcarry.h"
#include "browse/screens/terms.h"
#include "data/files.h"
#include "browse/fieldvar.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"

namespace vend {

namespace {

constexpr rt::Attr kWindow = 0x03;  // cyan on black
constexpr rt::Attr kFace = 0x70;    // black on light grey
constexpr rt::Attr kLabel = 0x74;   // red on light grey
constexpr rt::Attr kEdit = 0x0E;    // an entry field while it is edited
constexpr rt::Attr kMessage = 0xCB;
constexpr rt::Attr kPrompt = 0x9C;

rt::Var textOf(const char* field) { return rt::fieldText(VENDORS, field); }

rt::Var numberOf(const char* field) { return rt::fieldNumber(VENDORS, field); }

rt::EntryOpts opts(unsigned options, const char* help) {
  return rt::EntryOpts{options, help, kWindow, kEdit};
}

// The width becomes the picture, so a width of 8 gives "@s8". Numbers pass a whole picture
// instead, because phones, money and dates each have their own format.
rt::Field text(int row, int col, int width, const char* field, unsigned options,
               const char* help) {
  return rt::entry(row, col, "@s" + std::to_string(width), textOf(field), opts(options, help));
}

rt::Field number(int row, int col, const char* picture, const char* field, unsigned options,
                 const char* help) {
  return rt::entry(row, col, picture, numberOf(field), opts(options, help));
}

// Each cycle that waits for input: today on the screen, and in the vendor, so a written
// vendor carries the date of its last save.
void refreshDate() {
  VENDORS.setNumber("VEN:DATE", static_cast<double>(rt::today()));
  // Display 2 is the date in vendorFormScreen(). It reads rt::today() itself and not VEN:DATE, so
  // the date of an earlier save is not what appears.
  rt::ui().displayField(2);
}

// F5: the products this vendor carries (by the name now on the form).
bool productsKey(UpdateForm& form, rt::KeyCode k, int) {
  if (k != rt::key::F5) return false;
  PRODCARRY();
  // The product table runs on the same ACTION, and the form still needs its own 1, 2 or 3 there
  // for the save.
  ACTION = form.operation();
  return true;
}

// The terms code: looked up in the terms file; a code that is not there is picked from
// the terms table in select mode, and leaving the table without a choice keeps input on
// the terms field.
bool termsLookup(UpdateForm& form, int stop, rt::KeyCode) {
  // The form calls this for other stops too; false leaves those to its usual handling.
  if (stop != vendorstop::Terms) return false;
  // The lookup goes by the key's value: the code is put into the NETCODE buffer, then the record
  // with that key is read. A blank code is looked up like any other.
  NETCODE.setText("NET:CODE", VENDORS.text("VEN:TERMS"));
  NETCODE.key("NET:TERMCODE").get();
  if (rt::errorCode() != 0) {
    CLRERR();
    // No current terms record: the table opens at the code typed.
    NETCODE.get(0);
    // ACTION carries the request in and the answer out: 4 asks the table for a pick, and 0 on
    // return means that one was made.
    ACTION = 4;
    TERMS();
    // Has to be read before the next line overwrites the answer with the form's operation.
    const bool chosen = ACTION == 0;
    ACTION = form.operation();
    if (!chosen) {
      form.stay(vendorstop::Terms);
      return true;
    }
  }
  // By now NETCODE holds the right record on either path, found by key or picked. If "XX" was
  // typed and "CA" picked, the vendor gets "CA"; without a pick this line is not reached and "XX"
  // stays in the field.
  VENDORS.setText("VEN:TERMS", NETCODE.text("NET:CODE"));
  rt::ui().display(vendorstop::Terms);
  // Terms is stop 15, but it is the last field in the order of entry. Without this jump input
  // would go on to contact 1 at stop 16 and circle through birth date and credit limit back to
  // terms.
  form.goTo(vendorstop::EndMarker);
  return true;
}

}  // namespace

rt::WindowDef vendorFormScreen() {
  using rt::Text;
  rt::WindowDef d;
  d.rows = 25;
  d.cols = 80;
  d.row = 1;
  d.col = 1;
  d.attr = kWindow;
  d.help = "VENDUP";
  d.areas = {rt::Area::paint(2, 2, 24, 79, kFace)};
  const auto side = rt::Box::Line::DoubleSide;
  // The three boxes on the left stack without a gap: rows 6 to 11, 12 to 15 and 16 to 23.
  d.boxes = {
      rt::Box{1, 1, 25, 80, rt::Box::Line::Double, std::nullopt},
      rt::Box{6, 3, 6, 47, side, std::nullopt},
      rt::Box{12, 3, 4, 47, side, std::nullopt},
      rt::Box{16, 3, 8, 47, side, std::nullopt},
      rt::Box{11, 51, 5, 28, side, std::nullopt},
  };
  d.texts = {
      Text{1, 27, "[ ", kFace},
      Text{1, 29, "V E N D O R  F I L E", kLabel},
      Text{1, 49, " ]", kFace},
      Text{3, 4, "Vendor Code:", kLabel},
      Text{3, 59, "Date:", kLabel},
      Text{5, 4, "Account Status:", kLabel},
      Text{7, 5, "Company:", kLabel},
      Text{8, 5, "Addr", kLabel},
      Text{8, 12, ":", kLabel},
      Text{9, 5, "City", kLabel},
      Text{9, 12, ":", kLabel},
      Text{10, 5, "State", kLabel},
      Text{10, 12, ":", kLabel},
      Text{10, 18, "Zip Code", kLabel},
      Text{10, 26, ":", kWindow},
      Text{11, 56, "[Other Information", kLabel},
      Text{13, 5, "Phone1:", kLabel},
      Text{13, 27, "Phone3:", kLabel},
      Text{13, 53, "Credit Limit:", kLabel},
      Text{14, 5, "Phone2:", kLabel},
      Text{14, 27, "Fax", kLabel},
      Text{14, 33, ":", kLabel},
      Text{14, 53, "Terms", kLabel},
      Text{14, 65, ":", kLabel},
      Text{17, 5, "Contact 1:", kLabel},
      Text{18, 5, "Contact 2:", kLabel},
      Text{19, 5, "Location :", kLabel},
      Text{20, 5, "Type of Contact:", kLabel},
      Text{21, 5, "Start Date", kLabel},
      Text{21, 20, ":", kLabel},
      Text{22, 5, "BirthDate", kLabel},
      Text{22, 20, ":", kLabel},
      Text{7, 55, "F5-", kLabel},
      Text{7, 58, "Products Carried", std::nullopt},
      Text{8, 55, "F10-", kLabel},
      Text{8, 59, "To Save Changes", std::nullopt},
      Text{9, 64, "and EXIT", kWindow},
  };
  // Order matters: messageDisplay names the first of these by number and refreshDate() the second.
  // The date's empty setter makes it display only.
  d.displays = {
      {2, 24, "@s30", rt::Var(MESSAGE), kMessage},
      {3, 65, "@d3", rt::Var::number([] { return static_cast<double>(rt::today()); }, [](double) {}),
       kFace},
  };
  const rt::MenuOpts status{"VEN12", kWindow, kEdit};
  // The order numbers the stops, and the vendorstop constants must match it. It is not the order
  // of entry: nextStop leads from phone 1 at 10 to 13, 11 and 14, then to contact 1 at 16, and
  // after the birth date from 21 to 12 and 15.
  d.fields = {
      rt::stop(3, 76),
      rt::stop(3, 2, "*"),
      text(3, 16, 8, "VEN:CODE", 0x17, "VEN1"),
      rt::menuField(textOf("VEN:TYPEMUS"), {{5, 32, "Active"}, {5, 39, "Non-Active"}}, status),
      text(7, 13, 35, "VEN:NAME", 0x04, "VEN2"),
      text(8, 13, 30, "VEN:ADDRESS", 0x04, "VEN3"),
      text(9, 13, 20, "VEN:CITY", 0x04, "VEN4"),
      text(10, 13, 2, "VEN:STATE", 0x04, "VEN5"),
      number(10, 27, "@p#####-####pb", "VEN:ZIP", 0x20, "VEN6"),
      number(13, 12, "@p(###) ###-####pb", "VEN:PHONE1", 0x41, "VEN8"),
      number(13, 34, "@p(###) ###-####pb", "VEN:PHONE3", 0x00, "VEN8"),
      number(13, 66, "@n$,11.2b", "VEN:LIMIT", 0x40, "VEN15"),
      number(14, 12, "@p(###) ###-####p", "VEN:PHONE2", 0x00, "VEN8"),
      number(14, 34, "@p(###) ###-####pb", "VEN:FAX", 0x48, "VEN9"),
      text(14, 66, 2, "VEN:TERMS", 0x04, "NET1"),
      text(17, 15, 30, "VEN:CONTACT1", 0x04, "VEN7"),
      text(18, 15, 30, "VEN:CONTACT2", 0x04, "VEN7"),
      text(19, 15, 15, "VEN:LOCATION", 0x04, "VEN10"),
      text(20, 21, 12, "VEN:TYPECONT", 0x04, "VEN11"),
      number(21, 21, "@d1", "VEN:STARTDATE", 0x48, "VEN13"),
      number(22, 21, "@d1", "VEN:BIRTHDATE", 0x48, "VEN14"),
      rt::stop(24, 29, "*"),
      rt::pause(24, 33, "Enter To Continue", kPrompt),
      rt::stop(24, 50),
      rt::pause(24, 50),
  };
  return d;
}

FormDef vendorFormDef() {
  using namespace vendorstop;
  FormDef f;
  f.file = &VENDORS;
  f.openFlag = &VENDORS_OPEN;
  f.fileName = "VENDORS";
  // termsLookup() reads NETCODE directly, before any terms table has run, so the form itself must
  // have it open.
  f.alsoOpen = {FormFile{&NETCODE, &NETCODE_OPEN, "NETCODE"}};
  f.screen = vendorFormScreen();
  f.messageDisplay = 1;
  f.refresh = refreshDate;
  f.startStop = Start;
  f.backStop = Marker;
  f.promptStop = Prompt;
  f.saveStop = Save;
  f.finalStop = Final;
  // Code, account status, company, address, city, state, zip, phone 1, phone 2, phone 3,
  // fax, contact 1, contact 2, location, type of contact, start date, birth date, credit
  // limit, terms, marker, prompt.
  f.nextStop = {{Marker, Code},  {Phone1, Phone2},   {Phone2, Phone3}, {Phone3, Fax},
                {Fax, Contact1}, {BirthDate, Limit}, {Limit, Terms}};
  f.duplicateStop = Code;
  f.duplicateKey = "VEN:VEND_KEY";
  f.onKey = productsKey;
  // Terms has no entry in nextStop because this rule moves input itself, either onward or back to
  // the field.
  f.onStop = termsLookup;
  f.at.rereadAfterNo = "VEND03/183";
  f.at.keepValues = "VEND03/315";
  f.at.read = "VEND03/316";
  f.at.hold = "VEND03/317";
  f.at.conflict = {"VEND03/339", "VEND03/340", "VEND03/341", "VEND03/342"};
  f.at.reread = "VEND03/345";
  f.at.restoreValues = "VEND03/347";
  f.at.dropValues = "VEND03/349";
  f.at.write = "VEND03/373";
  f.at.written = {"VEND03/374", "VEND03/375", "VEND03/376", "VEND03/377"};
  f.at.entryImage = "VEND03/428";
  return f;
}

void VENDOR_UPD() {
  UpdateForm form(vendorFormDef());
  form.run();
}

}  // namespace vend
