// The kinds of request the share simulator counts, in the order of its "stats" reply.
#pragma once
#include <cstddef>

namespace sharesim {

enum class Kind {
  Getattr,  // a path look-up or an attribute request (stat, fstat, access)
  Open,
  Create,
  Read,
  Write,
  Fsync,
  Lock,   // a byte-range lock, unlock or lock test
  Flush,  // the close of a handle (the last close also releases it)
  Release,
  Rename,
  Unlink,
  Mkdir,
  Readdir,
  Setattr,  // truncate, chmod, chown, times
  Statfs,
};
inline constexpr std::size_t kKindCount = 15;

inline const char* kindName(Kind k) {
  static const char* const names[kKindCount] = {"getattr", "open",  "create",  "read",    "write",
                                                "fsync",   "lock",  "flush",   "release", "rename",
                                                "unlink",  "mkdir", "readdir", "setattr", "statfs"};
  return names[static_cast<std::size_t>(k)];
}

}  // namespace sharesim
