// Fuzzes opening, reading and changing a VENDORS data file and its key files through the
// record services. The input is the data file, optionally followed by key files 1 to 3, each after
// the marker "#KEYFILE#"; a key file the input does not give is created empty, so that the
// open gets past its check and the reads run.
//
// Every way through is read: record order forwards, each key forwards and backwards, a
// start at the first record's key value, GET by key and by every record number. A sequence
// that yields more records than the files can hold means the reading never ends (a loop in
// the links): that is reported as a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/files.h"
#include "runtime/base/dospath.h"
#include "runtime/files/errors.h"
#include "runtime/files/filecheck.h"
#include "runtime/files/io.h"
#include "runtime/files/keyfile.h"
#include "runtime/files/records.h"

namespace {

constexpr std::string_view kMarker = "#KEYFILE#";

// The directory the inputs are written to; removed when the fuzzer ends (the name is kept
// on the heap so that it outlives the exit handlers).
const std::string& workDir() {
  static const std::string* dir = [] {
    auto* t =
        new std::string((std::filesystem::temp_directory_path() / "datafile_fuzz.XXXXXX").string());
    if (!mkdtemp(t->data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
    return t;
  }();
  return *dir;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    s.append(buf, static_cast<std::size_t>(in.gcount()));
  return s;
}

// The bytes of an empty key file for each key (made once: creating one syncs it to disk).
const std::vector<std::string>& emptyKeyFiles(const rt::FileDecl& decl) {
  static const std::vector<std::string>* files = [&] {
    auto* out = new std::vector<std::string>;
    const std::string dat = workDir() + "/EMPTY.DAT";
    for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k) {
      const std::string kpath = vend::filecheck::keyFilePath(dat, k);
      if (rt::KeyFile::create(kpath, vend::filecheck::keySpec(decl, k)) != 0) std::abort();
      out->push_back(readFile(kpath));
      std::filesystem::remove(kpath);
    }
    return out;
  }();
  return *files;
}

// Walks a sequence with step() until it ends; traps when it yields more than `most`.
template <class Step>
void walk(rt::RecordFile& f, std::uint64_t most, Step step) {
  std::uint64_t n = 0;
  for (;;) {
    step();
    if (rt::errorCode() != 0) break;
    (void)f.text(vend::ven::CODE);
    (void)f.number(vend::ven::LIMIT);
    if (++n > most) {
      std::fprintf(stderr, "a sequence yields more than %llu records: it does not end\n",
                   static_cast<unsigned long long>(most));
      std::abort();
    }
  }
  rt::clearError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    rt::setDriveRoot("/");
    return true;
  }();
  (void)ready;
  const rt::FileDecl& decl = vend::files::vendors();
  const std::string dat = workDir() + "/VENDORS.DAT";

  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = input.find(kMarker);
    if (at == std::string_view::npos || parts.size() == decl.keys.size()) {
      parts.push_back(input);
      break;
    }
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + kMarker.size());
  }
  writeFile(dat, parts[0]);
  for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k) {
    const std::string kpath = vend::filecheck::keyFilePath(dat, k);
    if (static_cast<std::size_t>(k) < parts.size())
      writeFile(kpath, parts[static_cast<std::size_t>(k)]);
    else writeFile(kpath, emptyKeyFiles(decl)[static_cast<std::size_t>(k - 1)]);
  }

  // No sequence can yield more records than the bytes could hold.
  const std::uint64_t most = size / 5 + 16;
  rt::RecordFile f(decl);
  f.setName(dat);
  f.share();
  if (rt::errorCode() != 0) {
    rt::clearError();
    return 0;
  }
  const std::int32_t records = f.records();
  rt::clearError();

  f.set();
  walk(f, most, [&] { f.next(); });
  f.set();
  walk(f, most, [&] { f.previous(); });
  for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k) {
    f.key(k).set();
    walk(f, most, [&] { f.next(); });
    f.key(k).set();
    walk(f, most, [&] { f.previous(); });
    // From the value of the first record in this key, and that value exactly.
    f.key(k).set();
    f.next();
    if (rt::errorCode() == 0) {
      f.key(k).setFrom();
      walk(f, most, [&] { f.next(); });
      f.key(k).get();
      rt::clearError();
      (void)f.key(k).duplicate();
    }
    rt::clearError();
  }
  const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(most), records + 2);
  for (std::int64_t n = -1; n <= last; ++n) {
    f.get(static_cast<std::int32_t>(n));
    rt::clearError();
  }
  f.set(2);
  walk(f, most, [&] { f.next(); });

  // Changes on the damaged files: adds (into reused slots too), rewrites and deletes of what
  // reads back, each step ending in a code, never a crash; then BUILD, and everything read
  // once more. The last input byte chooses how much is changed.
  rt::io::setDurable(false);
  const int changes = size > 0 ? data[size - 1] % 8 : 0;
  for (int i = 0; i < changes; ++i) {
    f.clear();
    f.setText(vend::ven::CODE, "FZ" + std::to_string(i));
    f.setText(vend::ven::NAME, i % 2 ? "Fuzz" : "fuzz name");
    f.add();
    rt::clearError();
    f.set();
    f.next();
    if (rt::errorCode() == 0) {
      f.setText(vend::ven::NAME, "Changed");
      f.put();
      rt::clearError();
      if (i % 3 == 0) f.remove();
    }
    rt::clearError();
  }
  f.stream();
  for (int i = 0; i < changes; ++i) {
    f.clear();
    f.setText(vend::ven::CODE, "FS" + std::to_string(i));
    f.add();
    rt::clearError();
  }
  f.flush();
  rt::clearError();
  f.close();
  rt::clearError();
  if (changes > 0) {
    f.build();
    rt::clearError();
    f.close();
    rt::clearError();
    f.share();
    if (rt::errorCode() == 0) {
      for (int k = 1; k <= static_cast<int>(decl.keys.size()); ++k) {
        f.key(k).set();
        walk(f, most + 64, [&] { f.next(); });
      }
      f.close();
    }
    rt::clearError();
  }
  std::error_code ec;
  std::filesystem::remove(vend::filecheck::keyFilePath(dat, 1) + ".tmp", ec);
  std::filesystem::remove(rt::withExtension(dat, "JNL"), ec);
  std::filesystem::remove(rt::withExtension(dat, "BLD"), ec);
  return 0;
}
