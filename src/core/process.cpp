/*
 * Adjusts process-wide settings through system calls and ends the process directly.
 */
#include "core/process.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace sorv::process {

void disable_core_dumps() {
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void leave(int status) {
  std::cout.flush();
  std::clog.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // _Exit need not flush open streams, so the flushes must come first.
  std::_Exit(status);
}

}  // namespace sorv::process
