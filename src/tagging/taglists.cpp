/*
 * Shows a browse list of vendors with a tag column, in which keys tag, untag or flip one vendor or
 * all of them. runTagList holds the tag file open and runs a table built by tagListTable; the
 * table calls back to fill and draw rows and to hand keys to listKey. listKey changes the tags
 * first and then has the row or the page filled again, so the screen follows the file. The
 * callbacks share one TagListState: tagsExist lets a fill skip the tag lookup, and sequence
 * numbers the tags.
 */
#include "tagging/taglists.h"

#include "browse/search.h"
#include "data/chkerr.h"
#include "data/files.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "frame/palette.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"
#include "tagging/tagfile.h"

namespace vend {
namespace {

using namespace palette;
constexpr rt::Attr kEdge = on(Blue, LightGrey);  // the list's half-block edges

// Window places: the window stands at screen row 3, column 8.
constexpr int kTop = 2, kLeft = 7;
constexpr int kRows = 12;
// Taking off kTop and kLeft turns a screen place into a window place: screen row 8, column 10 is
// window row 6, column 3.
constexpr int kBarRow = 8 - kTop, kBarCol = 10 - kLeft, kBarWidth = 60;
constexpr int kLines[] = {10 - kLeft, 14 - kLeft, 52 - kLeft, 69 - kLeft};
constexpr int kTagCol = 12 - kLeft, kNameCol = 16 - kLeft, kPhoneCol = 54 - kLeft;

std::string location(const TagList& l, int line) {
  return l.module + "/" + std::to_string(line + l.shift);
}

const rt::Picture& phonePicture() {
  static const rt::Picture p = *rt::Picture::parse("@p(###) ###-####pb");
  return p;
}

// Every vendor in code order: `each` with the vendor in the buffer, and the count on the
// message line.
void everyVendor(const TagList& l, const std::string& text, const std::function<void()>& each) {
  MessageLine line;
  long count = 0;
  // EndBatch must follow, since BeginBatch locks the tag file; both normal ends of the loop are
  // therefore breaks and not returns.
  TAG_(tagjob::BeginBatch);
  VENDORS.clear(-1);
  VENDORS.key("VEN:VEND_KEY").set();
  for (;;) {
    if (VENDORS.eof()) break;
    VENDORS.next();
    if (rt::errorCode() == rt::err::RecordNotAvailable) {
      // This error ends the walk just as eof does, and is cleared so that a later error check does
      // not find it.
      CLRERR();
      break;
    }
    CHKERR(location(l, 872));
    each();
    ++count;
    if (progressDue()) showProgress(text + std::to_string(count));
  }
  TAG_(tagjob::EndBatch);
}

// True means the key was handled here; a key that is none of the six tag keys answers false.
bool listKey(const TagList& l, TagListState& s, BrowseTable& t, rt::KeyCode k) {
  const std::string mark(TAG_MARK);
  auto moveOn = [&] {
    if (TAG_MOVES_DOWN) t.moveDown();
  };
  if (k == TAG_KEY) {
    // Set before the refill: while tagsExist is false, fillEntry would show the new tag as blank.
    s.tagsExist = true;
    ++s.sequence;
    if (TAG_(tagjob::Tag, l.table, VENDORS.pointer(), std::to_string(s.sequence)) == mark)
      t.refillRow(location(l, 428));
    moveOn();
  } else if (k == UNTAG_KEY) {
    // tagsExist stays true even when the last tag goes; the fills then look up and find none.
    if (TAG_(tagjob::Untag, l.table, VENDORS.pointer()) == mark) t.refillRow(location(l, 439));
    moveOn();
  } else if (k == FLIP_KEY) {
    // The number is taken first and given back when the flip removed a tag: from 5, tagging stores
    // "6" and stays at 6, while untagging goes to 6 and back to 5.
    ++s.sequence;
    if (TAG_(tagjob::Flip, l.table, VENDORS.pointer(), std::to_string(s.sequence)) == mark)
      s.tagsExist = true;
    else --s.sequence;
    t.refillRow(location(l, 455));
    moveOn();
  } else if (k == TAG_ALL_KEY) {
    s.tagsExist = true;
    everyVendor(l, "Tagging All: ", [&] {
      ++s.sequence;
      // SETTAG_ gives vendors already tagged a new value too, so after sequence 4 the vendors get
      // 5, 6, 7 and so on in code order.
      SETTAG_(l.table, VENDORS.pointer(), std::to_string(s.sequence));
    });
    t.rebuildFromFirst();
  } else if (k == UNTAG_ALL_KEY) {
    NEWTAG_(l.table);
    s.sequence = 0;
    t.rebuildFromFirst();
    s.tagsExist = false;
  } else if (k == FLIP_ALL_KEY) {
    s.tagsExist = true;
    everyVendor(l, "Toggling Tags: ", [&] {
      ++s.sequence;
      if (TAG_(tagjob::Flip, l.table, VENDORS.pointer(), std::to_string(s.sequence)).empty())
        --s.sequence;
    });
    t.rebuildFromFirst();
  } else {
    return false;
  }
  return true;
}

}  // namespace

rt::WindowDef tagListScreen(const TagList& l) {
  rt::WindowDef d;
  d.rows = 20;
  d.cols = 64;
  d.row = 3;
  d.col = 8;
  d.attr = Dialog;
  d.help = "VENREPOR";
  d.areas = {
      rt::Area::fill(5 - kTop, 9 - kLeft, 1, 62, kEdge, 0xDF),
      rt::Area::fill(6 - kTop, 9 - kLeft, 14, 62, Face),
      rt::Area::fill(20 - kTop, 9 - kLeft, 1, 62, kEdge, 0xDC),
  };
  d.boxes = {rt::Box{1, 1, 20, 64, rt::Box::Line::Double, BlueWindow}};
  const std::string side = "\xB3";
  d.texts = {
      {1, 28 - kLeft, l.title, DialogTitle},
      {4 - kTop, 10 - kLeft, "\xC9\xCD\xCD\xCD\x10", DialogLabel},
      {6 - kTop, 11 - kLeft, "Tag", RedOnFace},
      {6 - kTop, l.nameCol - kLeft, "Name", RedOnFace},
      {6 - kTop, l.phoneCol - kLeft, "Phone", RedOnFace},
  };
  // The heading's lines and the underline with its junctions.
  for (int c : kLines) d.texts.push_back({6 - kTop, c, side, std::nullopt});
  // The lines stand at window columns 3, 7, 45 and 62, so the run is 58 dashes between two ends,
  // and the crossings fall at offsets 4 and 42.
  std::string under = rt::boxRun(0xC3, 0xC4, kLines[3] - kLines[0] - 1, 0xB4);
  for (int i = 1; i <= 2; ++i) under[static_cast<std::size_t>(kLines[i] - kLines[0])] = '\xC5';
  d.texts.push_back({7 - kTop, kLines[0], under, std::nullopt});
  for (const LegendPiece& p : l.legend)
    d.texts.push_back({21 - kTop, p.col - kLeft, p.text, p.key ? DialogLabel : Dialog});
  d.fields = listStops(4 - kTop, 16 - kLeft, kBarRow, kBarCol, kRows, kBarWidth, BlueWindow);
  return d;
}

// The callbacks hold l and s by reference, so both must outlive the table built from this
// definition.
TableDef tagListTable(const TagList& l, TagListState& s) {
  const int n = l.shift;
  return TableDef{
      .file = &VENDORS,
      .openFlag = &VENDORS_OPEN,
      .fileName = "VENDORS",
      .browseKey = "VEN:VEND_KEY",
      .listField = ven::CODE,
      .cacheFactor = 0.25,
      .screen = tagListScreen(l),
      .listAttr = Face,
      .locatorWidth = 8,
      .locatorRow = 4 - kTop,
      .locatorCol = 16 - kLeft,
      .indicators = true,
      .upCells = {ScreenCell{8 - kTop, 9 - kLeft}, ScreenCell{8 - kTop, 70 - kLeft}},
      .downCells = {ScreenCell{18 - kTop, 9 - kLeft}, ScreenCell{18 - kTop, 70 - kLeft}},
      .indicatorAttr = Face,
      .fillEntry =
          [&l, &s](PageEntry& e) {
            const std::string tag = s.tagsExist ? GETTAG_(l.table, e.position) : std::string();
            e.data = {tag.empty() ? std::string(" ") : tag, VENDORS.text(ven::NAME),
                      phonePicture().show(VENDORS.number(ven::PHONE1))};
          },
      .drawRow =
          [](const PageEntry& e, int r) {
            rt::Ui& ui = rt::ui();
            // Rows count from 1: r = 1 is window row 6 and r = 12 is row 17, the last of the list.
            const int row = kBarRow + r - 1;
            for (int c : kLines) ui.show(row, c, "\xB3", Face);
            // An entry without its three texts gets the lines alone; the check also keeps the
            // indexes below in range.
            if (e.data.size() < 3) return;
            ui.show(row, kTagCol, e.data[0], Face);
            ui.show(row, kNameCol, e.data[1], Face);
            ui.show(row, kPhoneCol, e.data[2], Face);
          },
      .searchFields = vendorSearchFields(),
      .at = tableLocations(l.module, {.scrollForward = 529 + n,
                                      .scrollBack = 538 + n,
                                      .fillNext = 633 + n,
                                      .fillAppend = 636 + n,
                                      .fillDropFirst = 639 + n,
                                      .firstEntry = 653 + n,
                                      .fillPrevious = 661 + n,
                                      .fillInsert = 664 + n,
                                      .fillDropLast = 667 + n,
                                      .loadRecord = 718 + n,
                                      .loadEntry = 723 + n,
                                      .firstRecord = 814 + n,
                                      .lastRecord = 822 + n}),
      .onEntry =
          [&l, &s](BrowseTable&) {
            s.tagsExist = !TAG_(tagjob::First, l.table).empty();
            if (CLEAR_TAGS_ON_ENTRY) {
              NEWTAG_(l.table);
              s.sequence = 0;
            }
            return true;
          },
      .onKey = printKey(l.report),
      .onListKey = [&l, &s](BrowseTable& table, rt::KeyCode k) { return listKey(l, s, table, k); },
  };
}

void runTagList(const TagList& l) {
  std::int32_t tagHere = 0;
  OPENTF_(tagHere);
  TagListState state;
  {
    // The inner block ends the table before the tag file is closed, and while state, which its
    // callbacks use, still lives.
    BrowseTable table(tagListTable(l, state));
    table.run();
  }
  CLOSETF_(tagHere);
}

}  // namespace vend
