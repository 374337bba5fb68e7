// ACCEPT: input through the fields of the window on top, by the kind of the field it is on
// (an entry, a menu, a pause, a point field's bar, an invisible stop), with the alerts, the
// help keys and the completing of the remaining fields (SELECT()).
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "internal/ui_draw.h"
#include "runtime/base/text.h"
#include "runtime/screen/fields.h"
#include "runtime/screen/literal.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/ui.h"

namespace rt {

using namespace draw;

// The field ACCEPT works on, and how input leaves it.
struct Ui::Input {
  Ui& ui;
  OpenWin& w;
  int cur;        // the field, 1-based
  std::size_t i;  // the field, 0-based
  const Field& f;
  std::string helpTopic;
  int after, before;  // the fields input goes on to forwards and backwards
  int winId;
  std::string refusal;  // why the last text did not complete

  // Input ends on the field with key k; `next` is where the next ACCEPT starts.
  void finish(KeyCode k, int next) {
    w.last = cur;
    w.next = next;
    w.back = next == before && next != after;
    ui.keyCode_ = k;
    if (w.completing && cur == static_cast<int>(w.def.fields.size())) w.completing = false;
  }
  // F1 and Shift-F1 show the help; the window must still be the one on top afterwards.
  bool help(KeyCode k) {
    if (k != key::F1 && k != key::ShiftF1) return false;
    ui.showHelp(helpTopic);
    if (ui.top() == nullptr || ui.top()->id != winId)
      throw std::logic_error("window closed during input");
    return true;
  }
  // An entry's text as the picture takes it (into `shownOut`), and whether it may complete;
  // why not in `refusal`.
  bool completes(const std::string& text, std::string& shownOut) {
    const Picture& p = *w.pics[i];
    if ((f.options & opt::NoBlank) != 0 && EntryEdit(p, f.options, text).blank()) {
      refusal = "Entry Required";
      return false;
    }
    if (p.isText()) {
      auto v = p.takeText(text);
      if (!v) {
        refusal = "Entry Too Long";
        return false;
      }
      shownOut = p.show(*v);
      return true;
    }
    auto v = p.takeNumber(text);
    if (!v) {
      switch (p.kind()) {
        case Picture::Kind::Date: refusal = "Invalid Date"; break;
        case Picture::Kind::Time: refusal = "Invalid Time"; break;
        default: refusal = "Invalid Number"; break;
      }
      return false;
    }
    shownOut = p.show(*v);
    return true;
  }
};

void Ui::accept() {
  if (refuseInIdle()) return;
  OpenWin& w = need(top());
  const int count = static_cast<int>(w.def.fields.size());
  if (count == 0) {
    // A window without input fields waits for one key.
    w.last = 0;
    keyCode_ = takeKey();
    return;
  }
  int cur = (w.next >= 1 && w.next <= count) ? w.next : 1;
  // Hidden fields are passed over, in the direction input last went.
  for (int tries = 0; tries < count && w.hidden[static_cast<std::size_t>(cur - 1)]; ++tries)
    cur = w.back ? (cur == 1 ? count : cur - 1) : (cur == count ? 1 : cur + 1);
  const auto i = static_cast<std::size_t>(cur - 1);
  const Field& f = w.def.fields[i];
  Input in{*this,
           w,
           cur,
           i,
           f,
           f.help.empty() ? w.def.help : f.help,
           cur == count ? 1 : cur + 1,
           cur == 1 ? count : cur - 1,
           w.id,
           {}};

  if (f.kind == Field::Kind::Stop) {
    in.finish(key::None, in.after);
    return;
  }
  if (w.completing && completeAtOnce(in)) return;
  switch (f.kind) {
    case Field::Kind::Pause: acceptPause(in); return;
    case Field::Kind::Menu: acceptMenu(in); return;
    case Field::Kind::Point: acceptPoint(in); return;
    case Field::Kind::Entry: acceptEntry(in); return;
    case Field::Kind::Stop: return;
  }
}

// SELECT(): the field completes without waiting, as Enter would complete it. False when it
// refuses (beep): input then waits on it.
bool Ui::completeAtOnce(Input& in) {
  if (in.f.kind != Field::Kind::Entry) {
    in.finish(key::None, in.after);
    return true;
  }
  std::string shownText;
  if (in.completes(in.w.texts[in.i], shownText)) {
    in.w.texts[in.i] = shownText;
    drawField(screen_, in.w, in.cur);
    in.finish(key::None, in.after);
    return true;
  }
  refuse(in.refusal);
  in.w.completing = false;
  return false;
}

// Pause: any key completes it.
void Ui::acceptPause(Input& in) {
  for (;;) {
    const KeyCode k = takeKey();
    if (in.help(k)) continue;
    in.finish(k, in.after);
    return;
  }
}

// Menu: the highlight moves over the items; Enter completes with the highlighted one.
void Ui::acceptMenu(Input& in) {
  const Field& f = in.f;
  const int items = static_cast<int>(f.items.size());
  int& c = in.w.choices[in.i];
  drawMenu(screen_, in.w, f, c);
  for (;;) {
    const KeyCode k = takeKey();
    if (in.help(k)) continue;
    if (isAlert(k) || k == key::Enter || k == key::Esc) {
      in.finish(k, in.after);
      return;
    }
    if (items == 0) continue;
    int to = c;
    switch (k) {
      case key::Left:
      case key::Up:
      case key::ShiftTab: to = c == 1 ? items : c - 1; break;
      case key::Right:
      case key::Down:
      case key::Tab: to = c == items ? 1 : c + 1; break;
      case key::Home: to = 1; break;
      case key::End: to = items; break;
      default:
        if (key::isCharacter(k)) {
          for (int s = 1; s <= items; ++s) {
            const int cand = (c - 1 + s) % items + 1;
            const std::string t(text::trim(f.items[static_cast<std::size_t>(cand - 1)].text));
            if (!t.empty() && text::upper(t[0]) == text::upper(static_cast<char>(k))) {
              to = cand;
              break;
            }
          }
        }
        break;
    }
    if (to != c) {
      c = to;
      drawMenu(screen_, in.w, f, c);
    }
  }
}

// Point: the bar moves over the filled rows (columns); Enter, Tab or a character completes.
void Ui::acceptPoint(Input& in) {
  const Field& f = in.f;
  OpenWin& w = in.w;
  int& c = w.choices[in.i];
  auto lastFilled = [&] {
    int last = 1;
    for (int r = 1; r <= positions(f); ++r)
      if (rowFilled(screen_, w, f, r)) last = r;
    return last;
  };
  auto firstFilled = [&] {
    for (int r = 1; r <= positions(f); ++r)
      if (rowFilled(screen_, w, f, r)) return r;
    return 1;
  };
  paintBar(screen_, w, in.cur);
  for (;;) {
    const KeyCode k = takeKey();
    if (in.help(k)) continue;
    if (isAlert(k) || k == key::Enter || k == key::Tab || k == key::Esc || key::isCharacter(k)) {
      in.finish(k, in.after);
      return;
    }
    if (k == key::ShiftTab) {
      in.finish(k, in.before);
      return;
    }
    int to = c;
    const KeyCode back = f.across ? key::Left : key::Up;
    const KeyCode on = f.across ? key::Right : key::Down;
    if (k == back) to = std::max(c - 1, 1);
    if (k == on && c < positions(f) && rowFilled(screen_, w, f, c + 1)) to = c + 1;
    if (k == key::Home) to = firstFilled();
    if (k == key::End) to = lastFilled();
    if (to != c) {
      c = to;
      paintBar(screen_, w, in.cur);
    }
  }
}

// Entry: the line editor until a key completes the field or leaves it.
void Ui::acceptEntry(Input& in) {
  const Field& f = in.f;
  OpenWin& w = in.w;
  const Picture& p = *w.pics[in.i];
  const Attr editAttr = f.hiAttr.value_or(fieldAttr(w, f));
  if ((f.options & opt::Overwrite) != 0) insertMode_ = false;
  if ((f.options & opt::Insert) != 0) insertMode_ = true;
  EntryEdit ed(p, f.options, w.texts[in.i]);
  LiteralInput literal;
  const std::string startText = w.texts[in.i];
  auto redraw = [&] {
    putText(screen_, w.rect, f.row, f.col, ed.text(), editAttr);
    const int cc = std::min(ed.cursor(), std::max(ed.width() - 1, 0));
    screen_.setCursor(w.rect.row + f.row - 1, w.rect.col + f.col - 1 + cc);
  };
  auto leave = [&](KeyCode k, int next) {
    in.finish(k, next);
    drawField(screen_, w, in.cur);
    screen_.setCursor(cursorRow_, cursorCol_);
  };
  auto tryComplete = [&](KeyCode k, int next) -> bool {
    std::string shownText;
    if (!in.completes(ed.text(), shownText)) {
      refuse(in.refusal);
      return false;
    }
    w.texts[in.i] = shownText;
    leave(k, next);
    return true;
  };
  redraw();
  for (;;) {
    KeyCode k = takeKey();
    // A byte typed by its code (Ctrl-V and digits, Alt and keypad digits).
    if (auto typed = literal.feed(k)) {
      if (typed->refused) refuse("Invalid Code");
      if (typed->byte) {
        const auto r = ed.literal(*typed->byte, insertMode_);
        if (r == EntryEdit::Result::Refused) refuse("Character Not Allowed Here");
        redraw();
        if (r == EntryEdit::Result::Full && (f.options & opt::AutoDone) != 0 && !typed->key &&
            tryComplete(key::None, in.after))
          return;
      }
      if (!typed->key) {
        redraw();
        continue;
      }
      k = *typed->key;
    }
    if (in.help(k)) {
      redraw();
      continue;
    }
    if (k == key::Esc) {
      if (ed.changed()) {
        ed.restore();
        redraw();
        continue;
      }
      w.texts[in.i] = startText;
      leave(k, in.after);
      return;
    }
    if (k == key::Up || k == key::ShiftTab) {
      // Going back is always allowed (as an alert key too): the checks belong to
      // completing the field. A text the picture takes is shown as it takes it; any other
      // stays as typed, and reaches no variable.
      std::string shownText;
      w.texts[in.i] = in.completes(ed.text(), shownText) ? shownText : ed.text();
      leave(k, isAlert(k) ? in.after : in.before);
      return;
    }
    if (isAlert(k) || k == key::Enter || k == key::Tab || k == key::Down) {
      if (tryComplete(k, in.after)) return;
      redraw();
      continue;
    }
    const auto r = ed.key(k, insertMode_);
    if (r == EntryEdit::Result::Refused)
      refuse(key::isCharacter(k) ? "Character Not Allowed Here" : "Key Not Allowed Here");
    if (r == EntryEdit::Result::Full && (f.options & opt::AutoDone) != 0) {
      redraw();
      if (tryComplete(key::None, in.after)) return;
    }
    redraw();
  }
}

}  // namespace rt
