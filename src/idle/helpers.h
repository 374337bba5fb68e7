// Small procedures shared by every table and form: their alert-key sets, the type-ahead
// test of a table's locator, the add-into-an-empty-table hook, the action text of a form's
// message line and the "Save Changes?" box.
#pragma once
#include <cstdint>
#include <string>

namespace vend {

// The alert keys of a list: every key the list does not use itself (so not Esc, Enter,
// Home, End or the character keys). With upDown, Up and Down too.
void TABLEALERT_(int upDown);

// The alert keys of a form: the shifted, Ctrl and Alt keys and the function keys, leaving
// the editing keys to the field editor. With up, Up too; with tab, Tab and Shift-Tab.
void FORMALERT_(int up, int tab);

// True when armed and the key waiting (not taken) is a character (32..254) or Backspace.
bool LOCATEBREAK_(bool armed);

// Whether an add into an empty table may go ahead. Without ask it may. With ask the user is
// asked whether to add into the empty table; when the answer is not yes the records-exist
// flag is cleared, so the table leaves as it does when an empty table is left unchanged.
bool CHKADDEMPTY_(int ask, std::uint8_t& recordsExist);

// The action text for ACTION (1 add, 2 change, 3 delete, 4 view), centred in 30
// characters; blanks for any other value.
std::string ACTIONMSG_();

// The "Save Changes?" box, its highlight on "Yes" (on "No" when startOnNo). Returns "Y" or
// "N", or "" (blank: the form reads it as Cancel) for Cancel and for EXIT_KEY.
std::string ABORTEDITYN_(bool startOnNo = false);

}  // namespace vend
