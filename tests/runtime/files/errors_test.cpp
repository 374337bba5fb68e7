/*
 * Checks the mapping from error code to message text, and the current error that setError stores
 * and that errorCode and the argument-free errorText read back until clearError resets it.
 */
#include "runtime/files/errors.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorCodes, TextsOfTheCodesTheProgramNames) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {2, "FILE NOT FOUND"},
      {5, "ACCESS DENIED"},
      {27, "DATA FILE DOES NOT MATCH PROGRAM"},
      {32, "FILE IS ALREADY LOCKED"},
      {33, "RECORD NOT AVAILABLE"},
      {35, "RECORD NOT FOUND"},
      {36, "INVALID DATA FILE"},
      {38, "INVALID KEY FILE"},
      {40, "CREATES DUPLICATE KEY"},
      {42, "INVALID KEY DECLARATION"},
      {43, "RECORD IS ALREADY HELD"},
      {46, "KEY FILE MUST BE REBUILT"},
      {47, "INVALID RECORD DECLARATION"},
      {51, "FILE ALREADY OPEN"},
      {54, "NO CREATE ATTRIBUTE"},
      {63, "EXCLUSIVE ACCESS REQUIRED"},
      {73, "UNKNOWN ERROR"},
      {1000, "UNKNOWN ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::errorText(c.code), c.text) << c.code;
  // The text for 27 in the table above is exactly 32 characters long, so it sits right on this
  // limit; 73 is the first code past the loop.
  for (int code = 1; code <= 72; ++code) {
    EXPECT_FALSE(rt::errorText(code).empty()) << code;
    EXPECT_LE(rt::errorText(code).size(), 32u) << code;
  }
}

TEST(ErrorCodes, ClearingLeavesNoCodeAndNoText) {
  rt::setError(35);
  EXPECT_EQ(rt::errorCode(), 35);
  EXPECT_EQ(rt::errorText(), "RECORD NOT FOUND");
  rt::clearError();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(rt::errorText(), "");
}

}  // namespace
