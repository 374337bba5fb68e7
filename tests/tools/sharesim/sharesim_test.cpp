// The share simulator the tests of stations on a share run on: it counts each request, keeps
// nothing on the client, keeps byte-range locks per open, and fails or stalls on order.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "support/share_fixture.h"

namespace {

using sharesim::Kind;

class SimulatedShare : public sharetest::ShareTest {
 protected:
  int openRw(const std::string& name) {
    const int fd = ::open(share.file(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
    return fd;
  }
  static bool lockRange(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  }
};

TEST_F(SimulatedShare, EachRequestIsCountedByKind) {
  const int fd = openRw("A.DAT");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "abcdefgh", 8, 0), 8);
  share.reset();
  char buf[8];
  ASSERT_EQ(::pread(fd, buf, 4, 0), 4);
  ASSERT_EQ(::pread(fd, buf, 4, 4), 4);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  ASSERT_TRUE(lockRange(fd, F_WRLCK, 0, 1));
  ASSERT_TRUE(lockRange(fd, F_UNLCK, 0, 1));
  ASSERT_EQ(::fsync(fd), 0);
  const auto c = share.counts();
  EXPECT_EQ(c[Kind::Read], 2);
  EXPECT_EQ(c[Kind::Getattr], 1);
  EXPECT_EQ(c[Kind::Lock], 2);
  EXPECT_EQ(c[Kind::Fsync], 1);
  EXPECT_EQ(c.total(), 6) << c.text();
  share.reset();
  EXPECT_EQ(share.counts().total(), 0);
  // The close: its flush at once, the release of the handle just after.
  EXPECT_EQ(share.handles(), 1);
  ::close(fd);
  EXPECT_TRUE(share.settle(0));
  EXPECT_EQ(share.counts()[Kind::Flush], 1);
  EXPECT_EQ(share.counts()[Kind::Release], 1);
}

TEST_F(SimulatedShare, NothingIsKeptOnTheClient) {
  const int fd = openRw("A.DAT");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "old!", 4, 0), 4);
  char buf[4];
  ASSERT_EQ(::pread(fd, buf, 4, 0), 4);
  // The server's file changes behind the client's back; the next read and size show it.
  {
    std::fstream f(share.backing() + "/A.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.write("new!more", 8);
  }
  ASSERT_EQ(::pread(fd, buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "new!");
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 8);
  ::close(fd);
}

TEST_F(SimulatedShare, LocksBelongToTheOpenThatTookThem) {
  const int a = openRw("A.DAT");
  const int b = openRw("A.DAT");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(lockRange(a, F_WRLCK, 10, 5));
  EXPECT_FALSE(lockRange(b, F_WRLCK, 12, 1));
  EXPECT_TRUE(lockRange(b, F_WRLCK, 15, 1));
  // A child that inherits the open and ends closes its copy only: the lock stays.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(a);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const int dupA = ::dup(a);
  ::close(dupA);
  EXPECT_FALSE(lockRange(b, F_WRLCK, 12, 1));
  // The last close of the open drops its locks (once the share has its release).
  ::close(a);
  ASSERT_TRUE(share.settle(1));
  EXPECT_TRUE(lockRange(b, F_WRLCK, 12, 1));
  ::close(b);
}

TEST_F(SimulatedShare, FailsAndStallsTheNextRequestsOnOrder) {
  const int fd = openRw("A.DAT");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "abcd", 4, 0), 4);
  char buf[4];
  share.fail(2, "read");
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), 1);  // another kind goes through
  EXPECT_EQ(::pread(fd, buf, 4, 0), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::pread(fd, buf, 4, 0), -1);
  EXPECT_EQ(::pread(fd, buf, 4, 0), 4);

  // The second read from now fails, with the error named.
  share.fail(1, "read", "ENOSPC", 1);
  EXPECT_EQ(::pread(fd, buf, 4, 0), 4);
  EXPECT_EQ(::pread(fd, buf, 4, 0), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(::pread(fd, buf, 4, 0), 4);

  share.stall(1, 300);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(::pread(fd, buf, 4, 0), 4);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

  share.down();
  EXPECT_EQ(::pread(fd, buf, 4, 0), -1);
  struct stat st {};
  EXPECT_NE(::stat(share.file("A.DAT").c_str(), &st), 0);
  share.up();
  EXPECT_EQ(::pread(fd, buf, 4, 0), 4);
  ::close(fd);
}

TEST_F(SimulatedShare, UnknownOrdersAreRefused) {
  EXPECT_EQ(share.order("fail 1 nosuchkind").rfind("error", 0), 0u);
  EXPECT_EQ(share.order("jump").rfind("error", 0), 0u);
  EXPECT_EQ(share.order("delay 0"), "ok\n");
}

}  // namespace
