// The jobserver client: reading MAKEFLAGS, which descriptors and paths it
// accepts, and taking and giving back slots.
#include "core/jobserver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/files.h"

namespace {

struct AuthCase {
  const char* makeflags;
  JobserverAuth::Kind kind;
  int read_fd;
  int write_fd;
  const char* fifo_path;
};

class ParseJobserverAuthTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(ParseJobserverAuthTest, FindsTheOptionMakeObeys) {
  const AuthCase c = GetParam();
  const JobserverAuth auth = ParseJobserverAuth(c.makeflags);
  EXPECT_EQ(auth.kind, c.kind) << c.makeflags;
  if (c.kind == JobserverAuth::kDescriptors) {
    EXPECT_EQ(auth.read_fd, c.read_fd);
    EXPECT_EQ(auth.write_fd, c.write_fd);
  }
  if (c.kind == JobserverAuth::kFifo) {
    EXPECT_EQ(auth.fifo_path, c.fifo_path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Makeflags, ParseJobserverAuthTest,
    ::testing::Values(
        AuthCase{"", JobserverAuth::kNone, -1, -1, ""}, AuthCase{"k -j8", JobserverAuth::kNone, -1, -1, ""},
        AuthCase{" -j8 --jobserver-auth=3,4", JobserverAuth::kDescriptors, 3, 4, ""},
        AuthCase{"--jobserver-fds=5,6 -j", JobserverAuth::kDescriptors, 5, 6, ""},
        AuthCase{"-j4 --jobserver-auth=fifo:/tmp/GMfifo812", JobserverAuth::kFifo, -1, -1, "/tmp/GMfifo812"},
        // A recursive make appends its own: the last one counts.
        AuthCase{"--jobserver-auth=3,4 --jobserver-auth=fifo:/tmp/f", JobserverAuth::kFifo, -1, -1, "/tmp/f"},
        AuthCase{"--jobserver-auth=fifo:/tmp/f --jobserver-auth=7,8", JobserverAuth::kDescriptors, 7, 8, ""},
        AuthCase{"--jobserver-auth=fifo:/tmp/a\\ b -j2", JobserverAuth::kFifo, -1, -1, "/tmp/a b"},
        // make's mark of a jobserver it did not pass on, and forms that are no jobserver.
        AuthCase{"--jobserver-auth=-2,-2", JobserverAuth::kNone, -1, -1, ""},
        AuthCase{"--jobserver-auth=3", JobserverAuth::kNone, -1, -1, ""},
        AuthCase{"--jobserver-auth=3,4x", JobserverAuth::kNone, -1, -1, ""},
        AuthCase{"--jobserver-auth=fifo:", JobserverAuth::kNone, -1, -1, ""},
        AuthCase{"-- X=--jobserver-auth=3,4", JobserverAuth::kNone, -1, -1, ""}));

// A pipe as make sets it up: both ends inheritable, `tokens` bytes in it.
class TokenPipe {
 public:
  explicit TokenPipe(const std::string& tokens) {
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(write(fds_[1], tokens.data(), tokens.size()), static_cast<ssize_t>(tokens.size()));
  }
  ~TokenPipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  JobserverAuth Auth() const { return JobserverAuth{JobserverAuth::kDescriptors, fds_[0], fds_[1], ""}; }
  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }
  // Takes every byte the pipe holds now.
  std::string Drain() {
    fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char c;
    while (read(fds_[0], &c, 1) == 1) bytes += c;
    fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) & ~O_NONBLOCK);
    return bytes;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(JobserverTest, TakesWhatThePipeHoldsWithoutWaitingAndGivesTheSameBytesBack) {
  TokenPipe tokens("ab");
  {
    std::unique_ptr<Jobserver> jobserver = Jobserver::Connect(tokens.Auth());
    ASSERT_NE(jobserver, nullptr);
    EXPECT_TRUE(jobserver->TryTake());
    EXPECT_TRUE(jobserver->TryTake());
    EXPECT_FALSE(jobserver->TryTake());  // empty: refused at once, not waited for
    EXPECT_EQ(jobserver->Taken(), 2u);
    jobserver->GiveBack();
    EXPECT_EQ(jobserver->Taken(), 1u);
    EXPECT_EQ(tokens.Drain(), "b");
    // make reads its end blocking: the client's own reads must not change that.
    EXPECT_EQ(fcntl(tokens.read_fd(), F_GETFL) & O_NONBLOCK, 0);
    // The client holds no descriptor a started program could inherit.
    EXPECT_NE(fcntl(jobserver->WaitFd(), F_GETFD) & FD_CLOEXEC, 0);
  }
  // The slot still taken went back when the client ended.
  EXPECT_EQ(tokens.Drain(), "a");
}

TEST(JobserverTest, RefusesDescriptorsThatAreNotOnePipesEnds) {
  qtest::ScratchDir dir;
  TokenPipe tokens("x");
  TokenPipe other("y");
  const std::string file = dir.path() + "file";
  qtest::WriteFile(file, "z");
  const int file_fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(file_fd, 0);
  const int closed = dup(file_fd);
  close(closed);
  struct Case {
    const char* what;
    int read_fd, write_fd;
  };
  for (const Case& c :
       {Case{"closed descriptors", closed, closed}, Case{"a file, not a pipe", file_fd, file_fd},
        Case{"ends of two pipes", tokens.read_fd(), other.write_fd()},
        Case{"the ends swapped", tokens.write_fd(), tokens.read_fd()}}) {
    EXPECT_EQ(Jobserver::Connect(JobserverAuth{JobserverAuth::kDescriptors, c.read_fd, c.write_fd, ""}),
              nullptr)
        << c.what;
  }
  close(file_fd);
  EXPECT_EQ(Jobserver::Connect(JobserverAuth{}), nullptr);
  EXPECT_EQ(tokens.Drain(), "x");  // nothing was taken on the way
}

TEST(JobserverTest, UsesANamedPipeAndRefusesAnyOtherPath) {
  qtest::ScratchDir dir;
  const std::string fifo = dir.path() + "GMfifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // make holds the named pipe open as long as it runs.
  const int make_end = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(make_end, 0);
  ASSERT_EQ(write(make_end, "++", 2), 2);
  {
    std::unique_ptr<Jobserver> jobserver =
        Jobserver::Connect(ParseJobserverAuth("-j3 --jobserver-auth=fifo:" + fifo));
    ASSERT_NE(jobserver, nullptr);
    EXPECT_TRUE(jobserver->TryTake());
    EXPECT_TRUE(jobserver->TryTake());
    EXPECT_FALSE(jobserver->TryTake());
    jobserver->GiveBack();
  }
  char back[4];
  fcntl(make_end, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read(make_end, back, sizeof back), 2);
  close(make_end);

  const std::string file = dir.path() + "plain";
  qtest::WriteFile(file, "+");
  for (const std::string& path : {file, dir.path() + "missing", dir.path()}) {
    EXPECT_EQ(Jobserver::Connect(JobserverAuth{JobserverAuth::kFifo, -1, -1, path}), nullptr) << path;
  }
  EXPECT_EQ(qtest::ReadFile(file), "+");
}

}  // namespace
