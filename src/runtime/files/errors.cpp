/*
 * Holds one error code for the whole process and turns codes into texts by using the code as the
 * index of a fixed table. Setting a code overwrites the one before, so a reader sees just the last
 * one set. The value has no lock and is not per thread, so callers on several threads would share
 * it. The current code's text is looked up when asked for, not stored.
 */
#include "runtime/files/errors.h"

#include <array>
#include <string_view>

namespace rt {
namespace {

// Starts at 0, the code without an error, so the text is empty until setError stores another code.
int current = 0;

// The run-time's message for each code, at most 32 characters.
constexpr std::array<std::string_view, 73> kTexts = {
    "",                                  // 0
    "INVALID FUNCTION",                  // 1
    "FILE NOT FOUND",                    // 2
    "PATH NOT FOUND",                    // 3
    "TOO MANY OPEN FILES",               // 4
    "ACCESS DENIED",                     // 5
    "INVALID FILE HANDLE",               // 6
    "MEMORY CONTROL BLOCKS DESTROYED",   // 7
    "INSUFFICIENT MEMORY",               // 8
    "INVALID MEMORY BLOCK ADDRESS",      // 9
    "INVALID ENVIRONMENT",               // 10
    "INVALID FORMAT",                    // 11
    "INVALID ACCESS CODE",               // 12
    "INVALID DATA",                      // 13
    "INVALID NUMBER",                    // 14
    "INVALID DRIVE",                     // 15
    "CANNOT REMOVE CURRENT DIRECTORY",   // 16
    "NOT THE SAME DEVICE",               // 17
    "NO MORE FILES",                     // 18
    "DISK IS WRITE PROTECTED",           // 19
    "UNKNOWN UNIT",                      // 20
    "DRIVE NOT READY",                   // 21
    "UNKNOWN COMMAND",                   // 22
    "DATA ERROR (CRC)",                  // 23
    "BAD REQUEST STRUCTURE LENGTH",      // 24
    "SEEK ERROR",                        // 25
    "UNKNOWN MEDIA TYPE",                // 26
    "DATA FILE DOES NOT MATCH PROGRAM",  // 27
    "PRINTER OUT OF PAPER",              // 28
    "WRITE FAULT",                       // 29
    "ENTRY NOT FOUND",                   // 30
    "GENERAL FAILURE",                   // 31
    "FILE IS ALREADY LOCKED",            // 32
    "RECORD NOT AVAILABLE",              // 33
    "SHARING BUFFER EXCEEDED",           // 34
    "RECORD NOT FOUND",                  // 35
    "INVALID DATA FILE",                 // 36
    "FILE NOT OPEN",                     // 37
    "INVALID KEY FILE",                  // 38
    "INVALID RECORD NUMBER",             // 39
    "CREATES DUPLICATE KEY",             // 40
    "RECORD NOT HELD",                   // 41
    "INVALID KEY DECLARATION",           // 42
    "RECORD IS ALREADY HELD",            // 43
    "INVALID KEY LENGTH",                // 44
    "INVALID FILE NAME",                 // 45
    "KEY FILE MUST BE REBUILT",          // 46
    "INVALID RECORD DECLARATION",        // 47
    "UNABLE TO LOG TRANSACTION",         // 48
    "INVALID MEMO FILE",                 // 49
    "NETWORK REQUEST NOT SUPPORTED",     // 50
    "FILE ALREADY OPEN",                 // 51
    "FILE ALREADY EXISTS",               // 52
    "INVALID OWNER PASSWORD",            // 53
    "NO CREATE ATTRIBUTE",               // 54
    "DISK FULL",                         // 55
    "TOO MANY KEYS",                     // 56
    "INVALID FIELD TYPE",                // 57
    "FILE IS IN USE",                    // 58
    "TOO MANY RECORDS HELD",             // 59
    "INVALID SEQUENCE",                  // 60
    "RECORD CHANGED ELSEWHERE",          // 61
    "KEY NOT CACHED",                    // 62
    "EXCLUSIVE ACCESS REQUIRED",         // 63
    "INVALID RECORD LENGTH",             // 64
    "STREAM ALREADY ACTIVE",             // 65
    "NO STREAM ACTIVE",                  // 66
    "INVALID FILE POSITION",             // 67
    "INVALID KEY POSITION",              // 68
    "NETWORK NAME NOT FOUND",            // 69
    "NETWORK BUSY",                      // 70
    "LOCK VIOLATION",                    // 71
    "SHARING VIOLATION",                 // 72
};

}  // namespace

int errorCode() { return current; }
// Passes the current code to the overload below, so both apply the same range test.
std::string errorText() { return errorText(current); }
std::string errorText(int code) {
  // The table's size is the first code without a text: 72 gives SHARING VIOLATION, while 73 and -1
  // both give UNKNOWN ERROR. The test for negative codes has to stay ahead of the cast to
  // std::size_t, which would turn -1 into a huge index.
  if (code < 0 || code >= static_cast<int>(kTexts.size())) return "UNKNOWN ERROR";
  return std::string(kTexts[static_cast<std::size_t>(code)]);
}
// Stores the code without a range test: after setError(100), errorCode returns 100 and errorText
// returns UNKNOWN ERROR.
void setError(int code) { current = code; }
void clearError() { current = 0; }

}  // namespace rt
