// The terminal comes back when the program is killed: the program runs under a small
// parent that, when the program ends by a signal (SIGKILL included), sends the restoring
// sequences and puts the terminal modes back. Driven in a pseudo-terminal of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads what the program wrote until `want` shows up or the time is up.
bool readUntil(int fd, std::string& out, const std::string& want, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (out.find(want) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EIO || errno == EINTR)) {  // no side of the terminal open yet
      ::usleep(10'000);
      continue;
    }
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The program's own process: the one child of the guardian.
pid_t childOf(pid_t parent) {
  for (int i = 0; i < 50; ++i) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
    pid_t child = 0;
    if (in >> child && child > 0) return child;
    ::usleep(20'000);
  }
  return 0;
}

TEST(Guardian, KillMinusNineLeavesTheTerminalAsItWas) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vendguard." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slaveName = ::ptsname(master);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  termios before{};
  {
    const int s = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(s, 0);
    ASSERT_EQ(::tcgetattr(s, &before), 0);
    ::close(s);
  }
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  const std::string program = std::string(VEND_BINARY_DIR) + "/vend";
  const pid_t guardian = ::fork();
  ASSERT_GE(guardian, 0);
  if (guardian == 0) {
    ::setsid();
    const int s = ::open(slaveName.c_str(), O_RDWR);
    if (s < 0) ::_exit(120);
    ::ioctl(s, TIOCSCTTY, 0);
    ::dup2(s, 0);
    ::dup2(s, 1);
    ::dup2(s, 2);
    ::close(master);
    if (::chdir(dir.c_str()) != 0) ::_exit(121);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("VEND_DRIVE", dir.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(122);
  }

  std::string out;
  ASSERT_TRUE(readUntil(master, out, "Vendors", 5000)) << out;
  ASSERT_NE(out.find("\x1b[?1049h"), std::string::npos);  // on the alternate screen
  termios running{};
  ASSERT_EQ(::tcgetattr(master, &running), 0);
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the program runs in raw mode";

  const pid_t prog = childOf(guardian);
  ASSERT_GT(prog, 0);
  const std::size_t killedAt = out.size();
  ASSERT_EQ(::kill(prog, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(guardian, &status, 0), guardian);
  readUntil(master, out, "signal 9", 2000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGKILL);

  // After the kill: the extended keys, the keypad and the alternate screen switched off.
  const std::string after = out.substr(killedAt);
  for (const char* seq : {"\x1b[?9001l", "\x1b[>4m", "\x1b[<u", "\x1b>", "\x1b[?1049l"})
    EXPECT_NE(after.find(seq), std::string::npos) << "missing restoring sequence";
  termios now{};
  ASSERT_EQ(::tcgetattr(master, &now), 0);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cc[VINTR], before.c_cc[VINTR]);
  ::close(master);
  std::filesystem::remove_all(dir);
}

}  // namespace
