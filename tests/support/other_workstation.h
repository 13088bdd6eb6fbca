#pragma once
// Another workstation, as a child process that holds something (a table
// open, a table lock) until told to let go.
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace vdz::testing {

// Another workstation, as a child process: it runs `take` (FALSE ends it at
// once), says so, and holds what it took until the object goes.
class OtherWorkstation {
public:
  explicit OtherWorkstation(const std::function<bool()> &take) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      const char c = take() ? 'y' : 'n';
      if (::write(up[1], &c, 1) != 1)
        ::_exit(2);
      char g = 0;
      ::_exit(::read(down[0], &g, 1) == 1 ? 0 : 3);
    }
    ::close(up[1]);
    ::close(down[0]);
    down_ = down[1];
    char c = 0;
    ready_ = ::read(up[0], &c, 1) == 1 && c == 'y';
    ::close(up[0]);
  }
  ~OtherWorkstation() {
    if (down_ >= 0) {
      // The child ends on this byte; its reply does not matter here.
      if (::write(down_, "g", 1) != 1)
        ::kill(pid_, SIGKILL);
      ::close(down_);
    }
    if (pid_ > 0) {
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  OtherWorkstation(const OtherWorkstation &) = delete;
  OtherWorkstation &operator=(const OtherWorkstation &) = delete;
  bool ready() const { return ready_; }

private:
  pid_t pid_ = -1;
  int down_ = -1;
  bool ready_ = false;
};

} // namespace vdz::testing
