// The data files of the system, declared once: every field with its type and offset, every
// key with its components and flags, and the file flags. The definitions written into each
// file, and so its slot size and first slot, follow from these declarations.
//
// The vendor, terms, products, printer control and tag files have one global record file
// each, with its buffer shared by every procedure that uses it, and an open flag (1 while
// the file is open, kept by OPEN_ and CLOSE_). The three logon files are declared here too
// but opened by the logon procedures, each through a record file of its own (makeFile).
// Fields are reached by their names: VENDORS.text("VEN:CODE"), VENDORS.number("VEN:LIMIT").
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/files/records.h"

namespace vend {

namespace files {

const rt::FileDecl& vendors();   // VENDORS, "\MENU\DATA\VENDORS.DAT"
const rt::FileDecl& netcode();   // NETCODE, "\MENU\DATA\NETCODE.DAT"
const rt::FileDecl& products();  // PRODUCTS, "\MENU\DATA\PRODUCTS.DAT"
const rt::FileDecl& prnctl();    // PRNCTL_, "PRNCTL_.DAT"
const rt::FileDecl& tagFile();   // TagFile_, "TagFile_.DAT"
const rt::FileDecl& user();      // USER_, "USER_.DAT" (owner password)
const rt::FileDecl& access();    // ACCESS_, "ACCESS_.DAT" (owner password)
const rt::FileDecl& pass();      // PASS_, "PASS_.DAT" (owner password)

// All eight, in the order above.
const std::vector<const rt::FileDecl*>& all();
// The declaration a label names ("VENDORS", "tagfile_"), without regard to case; nullptr
// when there is none.
const rt::FileDecl* declaration(std::string_view label);

// Gives a record file what its declaration asks of the site: the owner password (the
// OWNER_PASSWORD setting) for a file declared with one.
void prepare(rt::RecordFile& file);
// A record file of its own for a declaration, prepared.
std::unique_ptr<rt::RecordFile> makeFile(const rt::FileDecl& decl);

}  // namespace files

// The global record files and their open flags.
extern rt::RecordFile VENDORS;
extern rt::RecordFile NETCODE;
extern rt::RecordFile PRODUCTS;
extern rt::RecordFile PRNCTL_;
extern rt::RecordFile TagFile_;  // its name is the tag file name variable: "TagFile_.DAT"

extern std::uint8_t VENDORS_OPEN;
extern std::uint8_t NETCODE_OPEN;
extern std::uint8_t PRODUCTS_OPEN;
extern std::uint8_t PRNCTL_OPEN;
extern std::uint8_t TAGFILE_OPEN;

}  // namespace vend
