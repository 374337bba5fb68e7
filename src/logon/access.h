// Logon and access checks.
//
// As shipped the logon is switched off (LOGON_ENABLED 0): PASS_ returns at once, USER_NO
// stays 0 and CHKPASS_ grants every request without showing anything. Access code 0, the
// only code the program asks for, is always granted, and so is the supervisor (USER_NO -1).
//
// With the logon switched on, PASS_ and the access file are those of logon/pass.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vend {

// Access check: 1 granted, 0 refused. A refusal shows `message` with PAUSEMSG_ when
// SHOW_DENIED is set ("Access denied!" when the message is left out, nothing when it is
// blank).
std::uint8_t CHKPASS_(std::int32_t accessCode, std::optional<std::string> message = std::nullopt);

// Job 1: log on (result 1). Job 2: create a pass key for the current user (result: the key,
// 0 when none was created). Job 3: delete the current pass key (result 1). Any other job
// is an invalid call and ends the program with exit code 1.
std::int32_t PASS_(int job);

}  // namespace vend
