// Test fixture for procedures that work on files and may end the program: the headless
// screen services, a fresh directory that is both the current directory and the drive
// root, settings given through the environment for one test, and a program end that
// throws rt::ProgramEnded so that a test sees the exit code.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/config.h"
#include "runtime/base/dospath.h"
#include "runtime/base/program.h"
#include "runtime/files/errors.h"
#include "runtime/screen/picture.h"
#include "support/headless_ui.h"

namespace testing_files {

class ProgramDirTest : public testing_ui::HeadlessUi {
 protected:
  void SetUp() override {
    HeadlessUi::SetUp();
    oldDir_ = std::filesystem::current_path();
    std::string templ = (std::filesystem::temp_directory_path() / "vendtest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    std::filesystem::current_path(dir);
    rt::setDriveRoot(dir.string());
    rt::setEndHook([](int code) { throw rt::ProgramEnded{code}; });
    // The machine's own site settings file, if it has one, plays no part.
    rt::config::useSiteFile((dir / "no-site-settings.conf").string());
    rt::clearError();
  }
  void TearDown() override {
    for (const auto& name : settings_) ::unsetenv(("VEND_" + name).c_str());
    rt::config::useSiteFile(rt::config::kSiteFile);
    rt::fixClock(0, 0);
    rt::setEndHook(nullptr);
    rt::setDriveRoot("");
    std::filesystem::current_path(oldDir_);
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
    rt::clearError();
    HeadlessUi::TearDown();
  }

  // A site setting for this test only.
  void setting(const std::string& name, const std::string& value) {
    ::setenv(("VEND_" + name).c_str(), value.c_str(), 1);
    settings_.push_back(name);
    rt::config::reload();
  }

  // The exit code the program ended with inside f, or nothing when f returned.
  static std::optional<int> endsWith(const std::function<void()>& f) {
    try {
      f();
    } catch (const rt::ProgramEnded& e) {
      return e.code;
    }
    return std::nullopt;
  }

  std::string bytesOf(const std::filesystem::path& p) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(p, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }

  std::filesystem::path dir;

 private:
  std::filesystem::path oldDir_;
  std::vector<std::string> settings_;
};

}  // namespace testing_files
