// Opening, creating and closing a record file, with the checks of the file against its
// declaration, and BUILD.
#include "internal/records_state.h"

namespace rt {

// ---------------------------------------------------------------------------------------
// Opening: the checks of the data file against the declaration, in this order.

namespace {

// The bytes of a data file's start read at once when it is opened: the header and, in all
// but the largest declarations, the definitions of its fields and keys.
constexpr std::size_t kLeadBytes = 8 * 1024;

struct Opener {
  RecordFile::State& s;
  const FileDecl& decl;

  // The data file against the declaration. The counts that a repair puts right from the
  // slots (deleted count, live bounds, chain head) may be anything: they set needsRepair.
  int checkData() {
    const long fileSize = io::current().size(s.fd);
    if (fileSize < 0) return err::InvalidDataFile;
    const auto size = static_cast<std::uint64_t>(fileSize);
    // The header and the definitions after it in one read (each is a round trip on a
    // network share), as far as they lie within its bytes.
    std::vector<std::uint8_t> lead(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kLeadBytes)));
    lead.resize(readAt(s.fd, lead.data(), lead.size(), 0));
    auto fetch = [&](std::uint8_t* out, std::size_t n, std::uint64_t at) -> std::size_t {
      if (at + n <= lead.size()) {
        std::copy_n(lead.data() + at, n, out);
        return n;
      }
      return readAt(s.fd, out, n, static_cast<off_t>(at));
    };
    Header h;
    if (fetch(h.bytes.data(), kHeaderSize, 0) < kHeaderSize || !h.signatureOk())
      return err::InvalidDataFile;
    const std::uint16_t fileFlags = h.flags();
    const bool declOwner = decl.flags & flag::Owner;
    if ((fileFlags & flag::Owner) && declOwner) {
      s.cipher.apply(OwnerCipher::Region::Header, 0, std::span(h.bytes).subspan(4));
      if (checksum(h) != h.checksum()) return err::InvalidDataFile;
    }
    if (fileFlags & flag::Foreign) return err::DataFileMismatch;
    if ((fileFlags ^ decl.flags) & (flag::Owner | flag::Enciphered))
      return err::InvalidRecordDeclaration;
    if (h.slotSize() != slotSize(decl) || h.keys() != decl.keys.size() ||
        ((fileFlags ^ decl.flags) & (flag::Memo | flag::Reuse)))
      return err::InvalidRecordDeclaration;
    std::uint64_t at = kHeaderSize + std::uint64_t{h.fields()} * kFieldEntrySize;
    if (at > size) return err::InvalidRecordDeclaration;
    for (std::size_t k = 0; k < decl.keys.size(); ++k) {
      if (at + kKeyEntryBase > size) return err::InvalidKeyFile;
      const std::size_t avail = static_cast<std::size_t>(
          std::min<std::uint64_t>(size - at, kKeyEntryBase + 255 * kComponentSize));
      std::vector<std::uint8_t> e(avail);
      if (fetch(e.data(), avail, at) < avail) return err::InvalidKeyFile;
      if (s.owner) s.cipher.apply(OwnerCipher::Region::Key, static_cast<std::uint32_t>(k), e);
      const std::size_t entry = kKeyEntryBase + kComponentSize * e[0];
      if (entry > avail) return err::InvalidKeyFile;
      const KeyLayout& want = s.layouts[k];
      if (e[18] != want.length() || ((e[17] ^ want.flags()) & keyflag::Declared))
        return err::InvalidKeyDeclaration;
      at += entry;
    }
    // What the counts say must fit the file.
    const std::uint64_t first = h.firstSlot();
    if (first < at || first > size) return err::InvalidDataFile;
    if (first + std::uint64_t{h.slots()} * h.slotSize() > size) return err::InvalidDataFile;
    s.needsRepair = !RecordFile::State::consistent(h);
    s.header = h;
    s.known = Stamp{h.time(), h.date()};
    s.slotSize = h.slotSize();
    s.firstSlot = h.firstSlot();
    return 0;
  }

  // Opens the data file with its open lock; the checks follow with the change lock held.
  // What a station that died left behind is put right first: a change cut short (journal),
  // a lock flag whose lock is gone, the temporary files of a creation or a rebuild.
  int open(const std::string& path, bool shared, bool withKeys) {
    s.path = path;
    s.keyPaths.clear();
    for (std::size_t k = 0; k < decl.keys.size(); ++k)
      s.keyPaths.push_back(withExtension(path, keyExtension(static_cast<int>(k + 1))));
    s.journal.attach(path);
    s.owner = decl.flags & flag::Owner;
    s.enciphered = decl.flags & flag::Enciphered;
    s.buildFollows = !withKeys;
    const int fd = io::current().open(path, O_RDWR, 0);
    if (fd < 0) return openError(-fd);
    s.fd = fd;
    s.shared = shared;
    const auto took =
        filelock::take(s.fd, filelock::kOpenByte, shared ? Mode::Shared : Mode::Exclusive);
    if (took != filelock::Took::Yes) {
      s.closeAll();
      return took == filelock::Took::NoLocks ? err::NetworkRequestNotSupported : err::AccessDenied;
    }
    removeLeftovers(path);
    if (shared) (void)s.journal.prepare();
    int rc = s.lockChanges(Mode::Shared);
    if (rc == 0) {
      rc = checkData();
      // A change cut short may be what the checks find wrong (a header that counts a slot
      // that never reached the disk): the journal puts it right first.
      if (s.journal.nonEmpty() || (rc == 0 && staleLockFlag())) rc = putRight(shared);
      if (rc == 0 && withKeys) rc = openKeys();
      if (rc == 0) rc = waitWhileLocked();
      s.unlockChanges();
    }
    if (rc != 0) s.closeAll();
    return rc;
  }

  // The keys a station cannot use as they are: marked in the middle of a change, missing or
  // damaged; every key when the header does not agree with itself. 0 or an error that no
  // rebuild puts right (no access, a key that does not fit its declaration).
  int brokenKeys(std::uint32_t& broken) {
    broken = s.needsRepair ? s.allKeys() : 0;
    for (std::size_t k = 0; k < s.keyPaths.size(); ++k) {
      KeyFile probe;
      const int rc = probe.open(s.keyPaths[k], s.layouts[k].shape(), true);
      if (rc == err::RebuildKeys || rc == err::InvalidKeyFile || rc == err::FileNotFound)
        broken |= RecordFile::State::keyBit(k);
      else if (rc != 0) return rc;
    }
    return 0;
  }

  // With the shared change lock: the key files opened, after those that cannot be used are
  // written anew in place under the exclusive lock (other stations may have the file open,
  // and wait meanwhile).
  int openKeys() {
    if (!s.needsRepair) {
      int rc = s.openKeys();
      // A key file missing under the name this station listed may be there under another
      // spelling since: its name is looked up afresh before the key is made anew.
      if (rc == err::RebuildKeys && forgetPaths()) {
        for (std::size_t k = 0; k < s.keyPaths.size(); ++k)
          s.keyPaths[k] = withExtension(s.path, keyExtension(static_cast<int>(k + 1)));
        rc = s.openKeys();
      }
      if (rc != err::RebuildKeys && rc != err::InvalidKeyFile) return rc;
    }
    std::uint32_t broken = 0;
    if (int rc = brokenKeys(broken)) return rc;
    if (broken != 0) {
      s.unlockChanges();
      int rc = s.lockChanges(Mode::Exclusive);
      // Another station may have put them right meanwhile.
      if (rc == 0) rc = checkData();
      if (rc == 0) rc = brokenKeys(broken);
      if (rc == 0 && broken != 0) rc = s.repairKeys(broken);
      s.unlockChanges();
      const int relock = s.lockChanges(Mode::Shared);
      if (rc == 0) rc = relock;
      if (rc != 0) return rc;
    }
    return s.openKeys();
  }

  bool staleLockFlag() const {
    return (s.header.flags() & flag::Locked) &&
           !filelock::lockedElsewhere(s.fd, filelock::kFileLockByte, Mode::Exclusive);
  }

  // With the change lock taken exclusively: the journal's change taken back or finished,
  // a lock flag left by a station that died cleared.
  int putRight(bool shared) {
    s.unlockChanges();
    if (int rc = s.lockChanges(Mode::Exclusive)) return rc;
    // Alone: no other station has the file open (the open lock converts to exclusive).
    const bool alone = !shared || filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Exclusive);
    int rc = s.recover(alone);
    if (shared && alone) filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Shared);
    if (rc == 0) rc = checkData();
    if (rc == 0 && staleLockFlag()) rc = s.writeHeaderDurably(false);
    s.unlockChanges();
    if (rc == 0) rc = s.lockChanges(Mode::Shared);
    return rc;
  }

  // Removes the temporary files of a station that died while it created this file (NAME.$pid
  // of a process that is gone), rebuilt its keys (NAME.Kxy.tmp, which only a station with
  // the file alone writes, so none is at work while this one holds its open lock) or sorted
  // in runs (the folder NAME.$pid.n, see runsort.h).
  // One listing of the folder, which the names resolved next take too (dospath.h).
  void removeLeftovers(const std::string& path) {
    io::Io& fs = io::current();
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".$";
    const std::vector<std::string> names = namesIn(slash == std::string::npos ? "" : folder);
    auto named = [&](const std::string& p) {
      const std::string leaf = p.substr(p.find_last_of('/') + 1);
      return std::find(names.begin(), names.end(), leaf) != names.end();
    };
    for (const auto& kp : s.keyPaths)
      if (named(kp + ".tmp")) fs.unlink(kp + ".tmp");
    std::vector<std::string> gone, goneFolders;
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    for (const std::string& name : names) {
      if (long owner = 0; tempFolderOf(base, name, owner)) {
        if (owner > 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)
          goneFolders.push_back(folder + "/" + name);
        continue;
      }
      if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
      const std::string digits = name.substr(stem.size());
      if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        continue;
      const auto pid = static_cast<pid_t>(std::stol(digits));
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) gone.push_back(folder + "/" + name);
    }
    for (const auto& g : gone) fs.unlink(g);
    // The sort runs of an import or a rebuild that died.
    for (const auto& g : goneFolders) {
      if (DIR* d = ::opendir(g.c_str())) {
        std::vector<std::string> files;
        while (const dirent* e = ::readdir(d))
          if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            files.push_back(g + "/" + e->d_name);
        ::closedir(d);
        for (const auto& f : files) fs.unlink(f);
      }
      ::rmdir(g.c_str());
    }
  }

  // A file locked by another station opens once it is unlocked, within the WAIT time.
  int waitWhileLocked() {
    const auto deadline = deadlineAfter(gWait);
    int round = 0;
    while (s.lockedByOther()) {
      if (Clock::now() >= deadline) return err::FileLocked;
      s.unlockChanges();
      pause(round);
      if (int rc = s.lockChanges(Mode::Shared)) return rc;
      if (int rc = s.readHeader()) return rc;
    }
    return 0;
  }
};

// Opens the file by its name as resolved (dospath.h). The names of its folder may be the
// ones this station listed before another station renamed, removed or rebuilt a file
// there: an open that finds a file missing looks the names up afresh and, when they
// differ, opens again.
int openNamed(RecordFile& file, RecordFile::State& s, bool shared, bool withKeys) {
  Opener o{s, file.decl()};
  const std::string path = file.hostPath();
  const int rc = o.open(path, shared, withKeys);
  if ((rc != err::FileNotFound && rc != err::RebuildKeys) || !forgetPaths()) return rc;
  const std::vector<std::string> keyPaths = s.keyPaths;
  const std::string again = file.hostPath();
  bool same = again == path;
  for (std::size_t k = 0; same && k < keyPaths.size(); ++k)
    same = withExtension(again, keyExtension(static_cast<int>(k + 1))) == keyPaths[k];
  return same ? rc : o.open(again, shared, withKeys);
}

}  // namespace

void RecordFile::open() {
  if (isOpen()) return setError(err::FileAlreadyOpen);
  setError(openNamed(*this, *state_, false, true));
}

void RecordFile::share() {
  if (isOpen()) return setError(err::FileAlreadyOpen);
  setError(openNamed(*this, *state_, true, true));
}

bool RecordFile::rebuildRepairs() {
  if (isOpen()) return false;
  Opener o{*state_, decl_};
  const int rc = o.open(hostPath(), true, false);
  state_->closeAll();
  return rc == 0;
}

void RecordFile::close() {
  auto& s = *state_;
  if (!s.isOpen()) return setError(0);
  if (s.streaming) flush();
  if (s.held) release();
  if (s.locked) unlock();
  // The log of adds this station keeps is synced in the data file, the key files a durable
  // change left unsynced are synced, and the journal need not name them; unless another
  // station's log is there now, which names them itself.
  if ((s.journal.logging() || (io::durable() && s.journal.pendingKeys() != 0)) &&
      s.lockChanges(Mode::Exclusive) == 0) {
    const std::uint8_t* now = s.headerOnDisk();
    const Journal::Head head =
        s.shared && now ? s.journal.peek(std::span(now, kHeaderSize)) : Journal::Head{};
    if (head.log && !head.mine) s.journal.forgetLog();
    else if (s.journal.checkpoint(s.fd) == 0 && s.syncKeys() == 0) (void)s.journal.clear();
    s.unlockChanges();
  }
  s.closeAll();
  setError(0);
}

namespace {

// Makes the directories above a new file that do not exist yet, outermost first, with mode
// 0777 less the umask (a new site has no \MENU\DATA below its drive root). False when one
// cannot be made.
bool makeDirectoriesFor(const std::string& path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return false;
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, std::min(at, last));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      return false;
    if (at >= last) return true;
  }
}

// Puts a finished new file in place unless a file of that name appeared meanwhile: a hard
// link where the file system has them, else a rename after a last look.
// 0, or the errno of the failure (EEXIST when the name is taken).
int placeNewFile(const std::string& temp, const std::string& path) {
  io::Io& fs = io::current();
  const int rc = fs.link(temp, path);
  if (rc == 0) return 0;
  if (rc != -EPERM && rc != -ENOTSUP && rc != -EOPNOTSUPP && rc != -ENOSYS) return -rc;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return EEXIST;
  const int moved = fs.rename(temp, path);
  return moved < 0 ? -moved : 0;
}

}  // namespace

void RecordFile::create() {
  auto& s = *state_;
  if (s.isOpen()) return setError(err::FileAlreadyOpen);
  if (!(decl_.flags & flag::Create)) return setError(err::NoCreateAttribute);
  const std::string path = hostPath();
  s.owner = decl_.flags & flag::Owner;
  s.enciphered = decl_.flags & flag::Enciphered;

  // The new file's bytes: the header and the definitions, enciphered as declared.
  Header h = newHeader(decl_, stampNow());
  std::vector<std::uint8_t> bytes(h.bytes.begin(), h.bytes.end());
  if (s.owner)
    s.cipher.apply(OwnerCipher::Region::Header, 0, std::span(bytes).subspan(4, kHeaderSize - 4));
  for (std::size_t i = 0; i < decl_.fields.size(); ++i) {
    auto e = fieldEntry(decl_, i);
    if (s.owner) s.cipher.apply(OwnerCipher::Region::Field, static_cast<std::uint32_t>(i), e);
    bytes.insert(bytes.end(), e.begin(), e.end());
  }
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    auto e = keyEntry(decl_, i);
    if (s.owner) s.cipher.apply(OwnerCipher::Region::Key, static_cast<std::uint32_t>(i), e);
    bytes.insert(bytes.end(), e.begin(), e.end());
  }

  s.keyPaths.clear();
  for (std::size_t k = 0; k < decl_.keys.size(); ++k)
    s.keyPaths.push_back(withExtension(path, keyExtension(static_cast<int>(k + 1))));
  auto createKeys = [&]() {
    for (std::size_t k = 0; k < decl_.keys.size(); ++k)
      if (int rc = KeyFile::create(s.keyPaths[k], s.layouts[k].shape())) return rc;
    return 0;
  };

  struct stat st {};
  int rc = 0;
  if (::stat(path.c_str(), &st) == 0) {
    // An existing file is made anew, which needs it alone.
    const int fd = io::current().open(path, O_RDWR, 0);
    if (fd < 0) return setError(openError(-fd));
    s.fd = fd;
    if (!filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Exclusive)) {
      s.closeAll();
      return setError(err::AccessDenied);
    }
    const int cut = io::current().ftruncate(s.fd, 0);
    rc = cut == 0 ? writeAt(s.fd, bytes.data(), bytes.size(), 0) : io::writeError(-cut);
    if (rc == 0) rc = createKeys();
  } else {
    // A new file is written under a name of its own, locked, given its key files, and then
    // linked in place, so no station ever sees it half made.
    // Its directory is made first when it is missing.
    const std::string temp = path + ".$" + std::to_string(::getpid());
    auto openTemp = [&] { return io::current().open(temp, O_RDWR | O_CREAT | O_TRUNC, 0666); };
    int fd = openTemp();
    if (fd == -ENOENT) {
      if (!makeDirectoriesFor(path)) return setError(err::PathNotFound);
      fd = openTemp();
    }
    if (fd < 0) return setError(fd == -ENOENT ? err::PathNotFound : openError(-fd));
    s.fd = fd;
    filelock::tryLock(s.fd, filelock::kOpenByte, Mode::Exclusive);
    rc = writeAt(s.fd, bytes.data(), bytes.size(), 0);
    if (rc == 0) rc = createKeys();
    int e = 0;
    if (rc == 0 && (e = placeNewFile(temp, path)) != 0) {
      io::current().unlink(temp);
      s.closeAll();
      if (e != EEXIST) return setError(err::AccessDenied);
      // Another station created it meanwhile: use theirs.
      Opener o{s, decl_};
      return setError(o.open(path, false, true));
    }
    io::current().unlink(temp);
  }
  if (rc == 0) {
    s.path = path;
    s.journal.attach(path);
    s.shared = false;
    s.header = h;
    s.known = Stamp{h.time(), h.date()};
    s.slotSize = h.slotSize();
    s.firstSlot = h.firstSlot();
    rc = s.openKeys();
  }
  if (rc != 0) s.closeAll();
  setError(rc);
}

// BUILD: the file alone, its tail cut, the deleted chain and the live bounds put right from
// the slots, then every key file written anew beside it and renamed over it.
void RecordFile::build() {
  auto& s = *state_;
  s.dropWindow();
  if (s.isOpen() && s.shared) return setError(err::ExclusiveAccessRequired);
  if (s.isOpen()) {
    if (s.streaming) flush();
    s.closeKeys();
  } else {
    Opener o{s, decl_};
    int rc = o.open(hostPath(), false, false);
    if (rc == err::AccessDenied) rc = err::ExclusiveAccessRequired;
    if (rc != 0) return setError(rc);
  }
  auto fail = [&](int rc) {
    s.closeAll();
    setError(rc);
  };
  int rc = s.cutTail();
  if (rc == 0) rc = s.repairChain();
  if (rc) return fail(rc);
  if ((rc = s.rebuildKeys(s.allKeys(), false))) return fail(rc);
  if ((rc = s.openKeys())) return fail(rc);
  // The keys are new and synced: nothing a journal names is left to put right.
  if ((rc = s.journal.clear())) return fail(rc);
  s.keysDamaged = false;
  setError(0);
}

}  // namespace rt
