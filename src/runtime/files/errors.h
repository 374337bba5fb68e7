// The current error code: every record and file service sets it (0 on success) and the
// program tests it, clears it, or hands it to the error check that logs it and stops.
#pragma once
#include <string>

namespace rt {

namespace err {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidFileHandle = 6;
inline constexpr int NotEnoughMemory = 8;
inline constexpr int DataFileMismatch = 27;
inline constexpr int WriteFault = 29;
inline constexpr int EntryNotFound = 30;
inline constexpr int FileLocked = 32;
inline constexpr int RecordNotAvailable = 33;
inline constexpr int RecordNotFound = 35;
inline constexpr int InvalidDataFile = 36;
inline constexpr int FileNotOpen = 37;
inline constexpr int InvalidKeyFile = 38;
inline constexpr int DuplicateKey = 40;
inline constexpr int InvalidKeyDeclaration = 42;
inline constexpr int RecordHeld = 43;
inline constexpr int RebuildKeys = 46;
inline constexpr int InvalidRecordDeclaration = 47;
inline constexpr int NetworkRequestNotSupported = 50;
inline constexpr int FileAlreadyOpen = 51;
inline constexpr int NoCreateAttribute = 54;
inline constexpr int DiskFull = 55;
inline constexpr int ExclusiveAccessRequired = 63;
// Within the record services only, never the current error: a read to be served from memory
// alone met a slot or a node that memory does not hold.
inline constexpr int NotInMemory = -1;
}  // namespace err

int errorCode();                  // ERRORCODE
std::string errorText();          // ERROR: the text of the current code, "" for 0
std::string errorText(int code);  // the text of any code; "UNKNOWN ERROR" above the table
void setError(int code);
void clearError();  // CLRERR

}  // namespace rt
