/*
 * Looks for another vendor that is probably the one being saved, and asks before the save goes on.
 * duplicateVendorCheck picks the rules worth testing, likelyDuplicate walks the file until one of
 * them matches, and the reason it returns chooses the field that input goes back to. Names and
 * addresses are compared in normalised form, phones and ZIPs as numbers. The walk reuses the
 * form's own record buffer, so its content is saved before and put back after.
 */
#include "vendors/vendor_dupes.h"

#include <array>
#include <vector>

#include "data/chkerr.h"
#include "data/files.h"
#include "data/settings.h"
#include "dos/dos.h"
#include "frame/globals.h"
#include "frame/messages.h"
#include "runtime/base/text.h"
#include "runtime/files/errors.h"
#include "vendors/vendor_form.h"

namespace vend {

namespace {

bool isAlnum(char c) { return rt::text::isLetter(c) || rt::text::isDigit(c); }

// The words of a text in small letters, every character but letters and digits a blank,
// "&" the word "and".
std::vector<std::string> wordsOf(std::string_view text) {
  // "A&B Supply, Inc." gives the words a, and, b, supply, inc.
  std::vector<std::string> words;
  std::string word;
  auto end = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    // A moved-from string has no guaranteed content, so it is cleared before the next word starts.
    word.clear();
  };
  for (char c : text) {
    if (isAlnum(c)) {
      word.push_back(rt::text::lower(c));
    } else {
      end();
      if (c == '&') words.emplace_back("and");
    }
  }
  end();
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

// The first letter or digit of a name as normalName starts it ('a' for a leading "&").
char firstOf(const std::uint8_t* p, std::size_t n) {
  // Must agree with the first character of normalName, or a real match would be passed over. The
  // endings dropped there never include the first word, so they do not matter here.
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(p[i]);
    if (isAlnum(c)) return rt::text::lower(c);
    if (c == '&') return 'a';
  }
  return 0;
}

// The order counts: likelyDuplicate takes index 3 as the fax.
constexpr std::array<const rt::FieldRef*, 4> kPhones = {&ven::PHONE1, &ven::PHONE2, &ven::PHONE3,
                                                        &ven::FAX};

struct Numbers {
  std::array<double, 4> n{};
};
Numbers phonesOf(const rt::RecordFile& f) {
  Numbers out;
  for (std::size_t i = 0; i < kPhones.size(); ++i) out.n[i] = f.number(*kPhones[i]);
  return out;
}

double zip5(const rt::RecordFile& f) {
  const double z = f.number(ven::ZIP);
  // The last four of nine digits are cut off: 123456789 / 10000 is 12345.6789, and the cast leaves
  // 12345.
  return static_cast<double>(static_cast<long long>(z / 10000));
}

bool differs(const rt::RecordFile& f, const std::vector<std::uint8_t>& image,
             const rt::FieldRef& field) {
  const auto rec = f.record();
  // An image too short to hold the field counts as changed, so the rule is tested and nothing is
  // read past the image's end.
  if (std::size_t{field.offset} + field.length > image.size()) return true;
  return !std::equal(rec.begin() + field.offset, rec.begin() + field.offset + field.length,
                     image.begin() + field.offset);
}

}  // namespace

std::string normalName(std::string_view name) {
  static const char* const kEndings[] = {"inc",  "llc",     "ltd",        "co",
                                         "corp", "company", "corporation"};
  std::vector<std::string> words = wordsOf(name);
  // Endings go one at a time: "Smith Co., Inc." loses inc, then co, and becomes smith. The last
  // remaining word stays, so "Company Inc" is company and not an empty name.
  for (bool dropped = true; dropped && words.size() > 1;) {
    dropped = false;
    for (const char* e : kEndings)
      if (words.back() == e) {
        words.pop_back();
        dropped = true;
        break;
      }
  }
  return joined(words);
}

// Nothing is abbreviated: "12 Main St." becomes 12 main st, which "12 Main Street" does not match.
std::string normalAddress(std::string_view address) { return joined(wordsOf(address)); }

std::optional<LikelyDuplicate> likelyDuplicate(rt::RecordFile& f, std::int32_t self,
                                               DupRules rules) {
  const std::vector<std::uint8_t> mine(f.record().begin(), f.record().end());
  const std::int32_t current = f.pointer();
  const Numbers phones = phonesOf(f);
  const std::string name = rules.name ? normalName(f.text(ven::NAME)) : std::string();
  const char first = name.empty() ? 0 : name.front();
  const std::string address = rules.address ? normalAddress(f.text(ven::ADDRESS)) : std::string();
  const double zip = zip5(f);
  bool anyPhone = false;
  for (double p : phones.n) anyPhone = anyPhone || p != 0;
  // A rule with no value to compare is switched off, since blank fields would match each other;
  // with none left the file is not read.
  rules.phone = rules.phone && anyPhone;
  rules.name = rules.name && !name.empty();
  rules.address = rules.address && !address.empty() && zip != 0;

  std::optional<LikelyDuplicate> found;
  if (rules.phone || rules.name || rules.address) {
    f.set();
    for (;;) {
      f.next();
      if (rt::errorCode() != 0) {
        // The end of the file (or a read that failed: the check lets the save go on).
        CLRERR();
        break;
      }
      if (f.pointer() == self) continue;
      std::string why;
      if (rules.phone) {
        const Numbers theirs = phonesOf(f);
        for (std::size_t i = 0; i < phones.n.size() && why.empty(); ++i) {
          if (phones.n[i] == 0) continue;
          for (double t : theirs.n)
            if (t == phones.n[i]) {
              // The vendor's own number names the reason: its Phone2 equal to the other's fax is
              // "same phone".
              why = i == 3 ? "same fax" : "same phone";
              break;
            }
        }
      }
      const auto rec = f.record();
      if (why.empty() && rules.name &&
          firstOf(rec.data() + ven::NAME.offset, ven::NAME.length) == first &&
          normalName(f.text(ven::NAME)) == name)
        why = "same name";
      if (why.empty() && rules.address && zip5(f) == zip &&
          normalAddress(f.text(ven::ADDRESS)) == address)
        why = "same address";
      if (!why.empty()) {
        found = LikelyDuplicate{f.pointer(), std::string(rt::text::trim(f.text(ven::CODE))),
                                std::string(rt::text::trim(f.text(ven::NAME))), why};
        break;
      }
    }
  }
  // The file and the buffer as they were.
  f.get(current);
  // The get can fail, and when it succeeds it fills the buffer, so the error is cleared and the
  // unsaved input is copied back last.
  CLRERR();
  std::copy(mine.begin(), mine.end(), f.record().begin());
  return found;
}

int duplicateVendorCheck(UpdateForm& form) {
  if (!DUPLICATE_CHECK()) return 0;
  rt::RecordFile& f = form.file();
  DupRules rules;
  if (form.operation() == action::Change) {
    // A change tests just the rules whose fields differ from the reference image, so an edit
    // elsewhere in the record asks nothing. The ZIP counts as part of the address.
    const std::vector<std::uint8_t>& was = form.reference();
    rules.name = differs(f, was, ven::NAME);
    rules.address = differs(f, was, ven::ADDRESS) || differs(f, was, ven::ZIP);
    rules.phone = false;
    for (const rt::FieldRef* p : kPhones) rules.phone = rules.phone || differs(f, was, *p);
  } else if (form.operation() != action::Add) {
    return 0;
  }
  const auto dup = likelyDuplicate(f, form.position(), rules);
  if (!dup) return 0;
  const std::string question =
      "Looks like " + dup->code + " " + dup->name + " (" + dup->why + "). Save anyway?";
  if (PAUSEYN_(question, "C", ASK_BEEP, "N") == "Y") return 0;
  if (dup->why == "same name") return vendorstop::Name;
  if (dup->why == "same address") return vendorstop::Address;
  if (dup->why == "same fax") return vendorstop::Fax;
  // What is left is "same phone": input goes to Phone1 whichever of the three numbers matched. The
  // texts tested above must stay those that likelyDuplicate writes.
  return vendorstop::Phone1;
}

}  // namespace vend
