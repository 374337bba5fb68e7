/*
 * Builds and runs the full-screen form that edits one record of VENDORS. vendorFormScreen lays out
 * the frames, labels and input stops, and vendorFormDef ties those stops to record fields, to an
 * order of travel and to the hooks the update form calls back. The two hooks written here that
 * open another screen, for F5 and for the terms code, share the global ACTION with it and put it
 * back from form.operation() afterwards. The terms file NETCODE can outlast a single form when a
 * TermsKeptOpen object is alive before VENDOR_UPD is called.
 */
#include "vendors/vendor_form.h"

#include <string>

#include "browse/fieldvar.h"
#include "data/files.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/palette.h"
#include "open/openfile.h"
#include "products/prodcarry.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"
#include "tagging/tagfile.h"
#include "terms/terms.h"
#include "vendors/vendor_dupes.h"

namespace vend {

namespace {

using namespace palette;
constexpr rt::Attr kWindow = on(Cyan, Black);
constexpr rt::Attr kLabel = on(Red, LightGrey);
constexpr rt::Attr kMessage = on(LightCyan, LightRed);  // the bright background is the blink bit
constexpr rt::Attr kPrompt = on(LightRed, LightBlue);

// The vend:: prefix names the two-argument version outright, since this one hides it in ordinary
// lookup within the unnamed namespace.
rt::Var textOf(const rt::FieldRef& field) { return vend::textOf(VENDORS, field); }

// Text and number entries share one pair of colours through here, so a field line states just its
// option bits and its help topic.
rt::EntryOpts opts(unsigned options, const char* help) {
  return rt::EntryOpts{options, help, kWindow, Editing};
}

rt::Field text(int row, int col, const rt::FieldRef& field, unsigned options, const char* help) {
  return textEntry(row, col, VENDORS, field, opts(options, help));
}

// Unlike text(), this needs a picture: phone numbers, the zip code and dates are kept as plain
// numbers, and the picture supplies their punctuation on the screen.
rt::Field number(int row, int col, const char* picture, const rt::FieldRef& field, unsigned options,
                 const char* help) {
  return rt::entry(row, col, picture, numberOf(VENDORS, field), opts(options, help));
}

// Each cycle that waits for input: today on the screen, and in the vendor, so a written
// vendor carries the date of its last save.
void refreshDate() {
  // This changes the record buffer alone; the date reaches the file when the form writes the
  // vendor.
  VENDORS.setNumber(ven::DATE, static_cast<double>(rt::today()));
  // The 2 is the position of today's date in the displays of vendorFormScreen, counted from 1; the
  // message line is 1. A display put in before it would shift the number.
  rt::ui().displayField(2);
}

// F5: the products this vendor carries (by the name now on the form).
bool productsKey(UpdateForm& form, rt::KeyCode k, int) {
  if (k != rt::key::F5) return false;
  PRODCARRY();
  // ACTION is shared with the product list, so whatever that leaves in it is replaced by this
  // form's own operation before input goes on.
  ACTION = form.operation();
  return true;
}

// The terms code: looked up in the terms file; a code that is not there is picked from
// the terms table in select mode, and leaving the table without a choice keeps input on
// the terms field.
bool termsLookup(UpdateForm& form, int stop, rt::KeyCode) {
  if (stop != vendorstop::Terms) return false;
  // The key field must be filled first, because the keyed get searches for what the NETCODE buffer
  // holds.
  NETCODE.setText(net::CODE, VENDORS.text(ven::TERMS));
  NETCODE.key("NET:TERMCODE").get();
  if (rt::errorCode() != 0) {
    // Clears the failed lookup's error before the table opens, so that it is not taken for one of
    // the table's own.
    CLRERR();
    // No current terms record: the table opens at the code typed.
    NETCODE.get(0);
    ACTION = action::View;
    TERMS();
    // The answer has to be read before the next line overwrites ACTION with the form's operation.
    const bool chosen = ACTION == action::Done;
    ACTION = form.operation();
    if (!chosen) {
      form.stay(vendorstop::Terms);
      return true;
    }
  }
  // Reached with a NETCODE record either found or picked, so the vendor takes the code as the
  // terms record spells it.
  VENDORS.setText(ven::TERMS, NETCODE.text(net::CODE));
  rt::ui().display(vendorstop::Terms);
  // Terms is stop 15, but the contacts that follow it by number (16 on) come earlier in the order
  // of travel. Going straight to EndMarker (22) keeps them from being asked again.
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
  d.areas = {rt::Area::paint(2, 2, 24, 79, Face)};
  const auto side = rt::Box::Line::DoubleSide;
  // Each box is row, column, height, width. The three left boxes stack without a gap: row 6 with
  // height 6 ends at 11, row 12 with height 4 ends at 15, and row 16 with height 8 ends at 23.
  d.boxes = {
      rt::Box{1, 1, 25, 80, rt::Box::Line::Double, std::nullopt},
      rt::Box{6, 3, 6, 47, side, std::nullopt},
      rt::Box{12, 3, 4, 47, side, std::nullopt},
      rt::Box{16, 3, 8, 47, side, std::nullopt},
      rt::Box{11, 51, 5, 28, side, std::nullopt},
  };
  d.texts = {
      Text{1, 27, "[ ", Face},
      Text{1, 29, "V E N D O R  F I L E", kLabel},
      Text{1, 49, " ]", Face},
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
  // The order counts: messageDisplay and refreshDate address these entries by position. The date
  // is computed on each read, hence its empty setter.
  d.displays = {
      {2, 24, "@s30", rt::Var(MESSAGE), kMessage},
      {3, 65, "@d3",
       rt::Var::number([] { return static_cast<double>(rt::today()); }, [](double) {}), Face},
  };
  const rt::MenuOpts status{"VEN12", kWindow, Editing};
  using namespace rt::opt;
  // The position of an entry, from 1, is its number in vendorstop, so the 25 entries and those
  // constants must change together. Phone3 shares a screen row with Phone1 and follows it as 11,
  // while Phone2 is 13. The status menu is one stop (4) although it shows two choices.
  d.fields = {
      rt::stop(3, 76),
      rt::stop(3, 2, "*"),
      text(3, 16, ven::CODE, NoBlank | Upper | WordWrap | AutoDone, "VEN1"),
      rt::menuField(textOf(ven::TYPEMUS), {{5, 32, "Active"}, {5, 39, "Non-Active"}}, status),
      text(7, 13, ven::NAME, WordWrap, "VEN2"),
      text(8, 13, ven::ADDRESS, WordWrap, "VEN3"),
      text(9, 13, ven::CITY, WordWrap, "VEN4"),
      text(10, 13, ven::STATE, WordWrap, "VEN5"),
      number(10, 27, "@p#####-####pb", ven::ZIP, Overwrite, "VEN6"),
      number(13, 12, "@p(###) ###-####pb", ven::PHONE1, NoBlank | Insert, "VEN8"),
      number(13, 34, "@p(###) ###-####pb", ven::PHONE3, 0, "VEN8"),
      number(13, 66, "@n$,11.2b", ven::LIMIT, Insert, "VEN15"),
      number(14, 12, "@p(###) ###-####p", ven::PHONE2, 0, "VEN8"),
      number(14, 34, "@p(###) ###-####pb", ven::FAX, NumLock | Insert, "VEN9"),
      text(14, 66, ven::TERMS, WordWrap, "NET1"),
      text(17, 15, ven::CONTACT1, WordWrap, "VEN7"),
      text(18, 15, ven::CONTACT2, WordWrap, "VEN7"),
      text(19, 15, ven::LOCATION, WordWrap, "VEN10"),
      text(20, 21, ven::TYPECONT, WordWrap, "VEN11"),
      number(21, 21, "@d1", ven::STARTDATE, NumLock | Insert, "VEN13"),
      number(22, 21, "@d1", ven::BIRTHDATE, NumLock | Insert, "VEN14"),
      rt::stop(24, 29, "*"),
      rt::pause(24, 33, "Enter To Continue", kPrompt),
      rt::stop(24, 50),
      rt::pause(24, 50),
  };
  return d;
}

// The designated initialisers must stay in the order in which FormDef declares its members, or the
// code does not compile.
FormDef vendorFormDef() {
  using namespace vendorstop;
  // Each nextStop pair is a stop and the one that follows it, where that departs from the plain
  // numbering or is spelled out. From Phone1 (10) input goes to Phone2 (13), back to Phone3 (11),
  // on to Fax (14), then past Terms to Contact1 (16). Limit (12) and Terms (15) come last, after
  // BirthDate (21).
  return FormDef{
      .file = &VENDORS,
      .openFlag = &VENDORS_OPEN,
      .fileName = "VENDORS",
      .alsoOpen = {FormFile{&NETCODE, &NETCODE_OPEN, "NETCODE"}},
      .screen = vendorFormScreen(),
      .messageDisplay = 1,
      .refresh = refreshDate,
      .startStop = Start,
      .backStop = Marker,
      .promptStop = Prompt,
      .saveStop = Save,
      .finalStop = Final,
      // Code, account status, company, address, city, state, zip, phone 1, phone 2, phone 3,
      // fax, contact 1, contact 2, location, type of contact, start date, birth date, credit
      // limit, terms, marker, prompt.
      .nextStop = {{Marker, Code},
                   {Phone1, Phone2},
                   {Phone2, Phone3},
                   {Phone3, Fax},
                   {Fax, Contact1},
                   {BirthDate, Limit},
                   {Limit, Terms}},
      .duplicateStop = Code,
      .duplicateKey = "VEN:VEND_KEY",
      .stopFields = {{Code, ven::CODE},
                     {Status, ven::TYPEMUS},
                     {Name, ven::NAME},
                     {Address, ven::ADDRESS},
                     {City, ven::CITY},
                     {State, ven::STATE},
                     {Zip, ven::ZIP},
                     {Phone1, ven::PHONE1},
                     {Phone3, ven::PHONE3},
                     {Limit, ven::LIMIT},
                     {Phone2, ven::PHONE2},
                     {Fax, ven::FAX},
                     {Terms, ven::TERMS},
                     {Contact1, ven::CONTACT1},
                     {Contact2, ven::CONTACT2},
                     {Location, ven::LOCATION},
                     {TypeCont, ven::TYPECONT},
                     {StartDate, ven::STARTDATE},
                     {BirthDate, ven::BIRTHDATE}},
      .onKey = productsKey,
      .onStop = termsLookup,
      .checkSave = duplicateVendorCheck,
      // A vendor added later into the same record would carry the deleted one's tags.
      .deleted = DROPTAGS_,
      .at = {.entryImage = "VEND03/428",
             .rereadAfterNo = "VEND03/183",
             .keepValues = "VEND03/315",
             .read = "VEND03/316",
             .hold = "VEND03/317",
             .conflict = {"VEND03/339", "VEND03/340", "VEND03/341", "VEND03/342"},
             .reread = "VEND03/345",
             .restoreValues = "VEND03/347",
             .dropValues = "VEND03/349",
             .write = "VEND03/373",
             .written = {"VEND03/374", "VEND03/375", "VEND03/376", "VEND03/377"}},
  };
}

namespace {
// The innermost living holder, or null when there is none; each holder remembers the one before it
// in outer_.
TermsKeptOpen* gKept = nullptr;
}  // namespace

TermsKeptOpen::TermsKeptOpen() : outer_(gKept) { gKept = this; }

// Holders must go in the reverse order of their making, as local objects do; otherwise gKept would
// be left pointing at one already destroyed. CLOSE_ gets the same openedHere_ that OPEN_ was
// given.
TermsKeptOpen::~TermsKeptOpen() {
  CLOSE_(NETCODE, &NETCODE_OPEN, &openedHere_);
  gKept = outer_;
}

void TermsKeptOpen::openIfKept() {
  // With no holder alive nothing happens here, and the form opens the file for itself through
  // alsoOpen.
  if (gKept != nullptr && NETCODE_OPEN == 0)
    OPEN_(NETCODE, &NETCODE_OPEN, &gKept->openedHere_, "NETCODE");
}

void VENDOR_UPD() {
  // Must come before the form: opened here, the file is recorded in the holder's openedHere_ and
  // not as the form's own, so it stays open when the form ends.
  TermsKeptOpen::openIfKept();
  UpdateForm form(vendorFormDef());
  form.run();
}

}  // namespace vend
