// The start and end of the process: no core dumps, and an end that neither
// runs static destructors nor waits for threads that are still running.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "core/process.hpp"

namespace {

struct Noisy {
  ~Noisy() { (void)!::write(2, " static destructor ran", 22); }
};

}  // namespace

TEST(ProcessDeathTest, LeaveFlushesOutputAndRunsNothingElse) {
  EXPECT_EXIT(
      {
        static Noisy noisy;
        (void)noisy;
        std::atexit([] { (void)!::write(2, " exit handler ran", 17); });
        // A thread that never ends, as a name lookup that cannot be interrupted.
        std::thread([] {
          for (;;) ::pause();
        }).detach();
        std::clog << "written before leaving";  // buffered until the end
        sorv::process::leave(7);
      },
      ::testing::ExitedWithCode(7), "^written before leaving$");
}

TEST(ProcessDeathTest, NoCoreDumps) {
  EXPECT_EXIT(
      {
        sorv::process::disable_core_dumps();
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        const bool limits = core.rlim_cur == 0 && core.rlim_max == 0;
        const bool dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0;
        // A child (which inherits both) that crashes leaves no core.
        const pid_t child = ::fork();
        if (child == 0) std::abort();
        int status = 0;
        ::waitpid(child, &status, 0);
        const bool cored = WIFSIGNALED(status) && WCOREDUMP(status);
        std::cerr << "limits " << limits << " dumpable " << dumpable << " cored " << cored;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "limits 1 dumpable 0 cored 0");
}
