#include "runtime/screen/fields.h"

#include <algorithm>

#include "runtime/screen/window.h"

namespace rt {

namespace {

// The pattern of a "@p...p" token: what stands between "@p" and the closing 'p'.
std::string patternOf(const std::string& token) {
  std::string t = token;
  if (!t.empty() && (t.back() == 'b' || t.back() == 'B')) t.pop_back();
  if (!t.empty() && (t.back() == 'p' || t.back() == 'P')) t.pop_back();
  return t.size() >= 2 ? t.substr(2) : std::string();
}

bool isWordChar(char c) { return c != ' '; }

}  // namespace

EntryEdit::EntryEdit(const Picture& picture, unsigned options, std::string shown)
    : picture_(picture), width_(std::max(picture.width(), 0)), options_(options) {
  text_ = std::move(shown);
  text_.resize(static_cast<std::size_t>(width_), ' ');
  if (picture.kind() == Picture::Kind::Pattern) {
    literal_ = patternOf(picture.token());
    literal_.resize(static_cast<std::size_t>(width_), ' ');
    pattern_ = true;
    slots_.assign(static_cast<std::size_t>(width_), false);
    for (std::size_t i = 0; i < literal_.size(); ++i) slots_[i] = literal_[i] == '#';
    if (text_.find_first_not_of(' ') == std::string::npos) {
      // Blank when zero: while it is edited the pattern's literals stand in their places.
      for (std::size_t i = 0; i < literal_.size(); ++i) text_[i] = slots_[i] ? ' ' : literal_[i];
    }
    pos_ = nextSlot(0);
    if (pos_ >= width_) pos_ = 0;
  } else {
    replaceFirst_ = picture.kind() != Picture::Kind::String;
  }
  replaceAtStart_ = replaceFirst_;
  original_ = text_;
}

void EntryEdit::restore() {
  text_ = original_;
  // Back to the start: the next character typed replaces the whole text again.
  replaceFirst_ = replaceAtStart_;
  pastEnd_ = false;
  pos_ = pattern_ ? std::min(nextSlot(0), std::max(width_ - 1, 0)) : 0;
}

bool EntryEdit::blank() const {
  for (int i = 0; i < width_; ++i)
    if (slot(i) && text_[static_cast<std::size_t>(i)] != ' ') return false;
  return true;
}

int EntryEdit::nextSlot(int from) const {
  for (int i = std::max(from, 0); i < width_; ++i)
    if (slot(i)) return i;
  return width_;
}

int EntryEdit::prevSlot(int from) const {
  for (int i = std::min(from, width_) - 1; i >= 0; --i)
    if (slot(i)) return i;
  return -1;
}

int EntryEdit::lastUsed() const {
  for (int i = width_ - 1; i >= 0; --i)
    if (slot(i) && text_[static_cast<std::size_t>(i)] != ' ') return i + 1;
  return 0;
}

std::vector<char> EntryEdit::digitsFrom(int at) const {
  std::vector<char> d;
  for (int i = at; i < width_; ++i)
    if (slot(i)) d.push_back(text_[static_cast<std::size_t>(i)]);
  return d;
}

void EntryEdit::rebuildPattern(const std::vector<char>& digits) {
  // Writes `digits` into the digit places from the cursor on.
  std::size_t k = 0;
  for (int i = pos_; i < width_; ++i)
    if (slot(i)) text_[static_cast<std::size_t>(i)] = k < digits.size() ? digits[k++] : ' ';
}

void EntryEdit::deleteAt(int at) {
  if (at < 0 || at >= width_) return;
  if (!pattern_) {
    text_.erase(static_cast<std::size_t>(at), 1);
    text_.push_back(' ');
    return;
  }
  if (!slot(at)) return;
  auto d = digitsFrom(at);
  if (!d.empty()) d.erase(d.begin());
  const int keep = pos_;
  pos_ = at;
  rebuildPattern(d);
  pos_ = keep;
}

EntryEdit::Result EntryEdit::literal(std::uint8_t byte, bool insert) {
  pastEnd_ = false;
  return typeChar(static_cast<char>(byte), insert);
}

EntryEdit::Result EntryEdit::typeChar(char c, bool insert) {
  if (width_ == 0) return Result::Refused;
  if (pattern_) {
    // The literals of the pattern (and blanks) may be typed as the value is shown: they
    // stand in their places already, so typing them moves nothing and changes nothing.
    if (!(c >= '0' && c <= '9')) {
      if (c == ' ' || (c != '#' && literal_.find(c) != std::string::npos)) return Result::Moved;
      return Result::Refused;
    }
    if (!slot(pos_)) pos_ = nextSlot(pos_);
    if (pos_ >= width_) return Result::Refused;
    auto d = digitsFrom(pos_);
    // A pattern whose digit places are all filled (a phone that shows its zeros) is typed
    // over in insert mode too, rather than refusing every digit.
    if (insert && !d.empty() && d.back() != ' ') insert = false;
    if (insert) {
      d.insert(d.begin(), c);
      d.pop_back();
    } else {
      d[0] = c;
    }
    rebuildPattern(d);
    const int next = nextSlot(pos_ + 1);
    if (next >= width_) {
      pastEnd_ = true;
      return Result::Full;  // the cursor stays on the last digit place
    }
    pos_ = next;
    return Result::Changed;
  }
  // What the picture cannot hold is refused as it is typed (letters in a number or a date).
  if (!picture_.mayType(c)) return Result::Refused;
  if (replaceFirst_) {
    text_.assign(static_cast<std::size_t>(width_), ' ');
    pos_ = 0;
  }
  const auto at = static_cast<std::size_t>(pos_);
  // A full field in insert mode is typed over rather than refusing every key.
  if (insert && text_.back() != ' ') insert = false;
  if (insert) {
    text_.insert(at, 1, c);
    text_.pop_back();
  } else {
    text_[at] = c;
  }
  if (pos_ + 1 >= width_) {
    pastEnd_ = true;
    return Result::Full;
  }
  ++pos_;
  return Result::Changed;
}

EntryEdit::Result EntryEdit::key(KeyCode k, bool& insert) {
  Result r = Result::Moved;
  // After the last column was typed (or End on a full field) the cursor stands after the
  // text, though it is shown on the last column: Backspace then erases that column.
  const bool pastEnd = pastEnd_;
  pastEnd_ = false;
  if (key::isCharacter(k)) {
    char c = static_cast<char>(k);
    if ((options_ & opt::Upper) != 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (pastEnd) {
      // The field is full and the cursor after its last column: the key changes nothing.
      pastEnd_ = true;
      return Result::Refused;
    }
    r = typeChar(c, insert);
  } else {
    switch (k) {
      case key::Home: pos_ = pattern_ ? std::min(nextSlot(0), width_ - 1) : 0; break;
      case key::End:
        pos_ = pattern_ ? std::min(nextSlot(lastUsed()), std::max(prevSlot(width_), 0))
                        : std::min(lastUsed(), width_ - 1);
        pastEnd_ = width_ > 0 && lastUsed() >= width_;
        break;
      case key::Left: {
        const int p = pattern_ ? prevSlot(pos_) : pos_ - 1;
        if (p >= 0) pos_ = p;
        break;
      }
      case key::Right: {
        const int p = pattern_ ? nextSlot(pos_ + 1) : pos_ + 1;
        if (p < width_) pos_ = p;
        break;
      }
      case key::CtrlLeft: {
        int p = pos_;
        while (p > 0 && !isWordChar(text_[static_cast<std::size_t>(p - 1)])) --p;
        while (p > 0 && isWordChar(text_[static_cast<std::size_t>(p - 1)])) --p;
        pos_ = pattern_ ? std::min(nextSlot(p), width_ - 1) : p;
        break;
      }
      case key::CtrlRight: {
        int p = pos_;
        while (p < width_ && isWordChar(text_[static_cast<std::size_t>(p)])) ++p;
        while (p < width_ && !isWordChar(text_[static_cast<std::size_t>(p)])) ++p;
        p = pattern_ ? nextSlot(p) : p;
        pos_ = std::min(p, width_ - 1);
        break;
      }
      case key::Backspace: {
        if (replaceFirst_) {
          // A number, date or time as it was shown (right-aligned or formatted, the cursor
          // on its first column, where Backspace would erase nothing): it is erased whole,
          // so that what is typed next stands alone.
          text_.assign(static_cast<std::size_t>(width_), ' ');
          pos_ = 0;
          r = Result::Changed;
          break;
        }
        if (pastEnd) {
          deleteAt(pos_);
          r = Result::Changed;
          break;
        }
        const int p = pattern_ ? prevSlot(pos_) : pos_ - 1;
        if (p >= 0) {
          deleteAt(p);
          pos_ = p;
          r = Result::Changed;
        }
        break;
      }
      case key::Del:
        deleteAt(pos_);
        r = Result::Changed;
        break;
      case key::CtrlEnd:
        for (int i = pos_; i < width_; ++i)
          if (slot(i)) text_[static_cast<std::size_t>(i)] = ' ';
        r = Result::Changed;
        break;
      case key::Ins: insert = !insert; break;
      default: return Result::Unhandled;
    }
  }
  if (pos_ < 0) pos_ = 0;
  replaceFirst_ = false;
  return r;
}

}  // namespace rt
