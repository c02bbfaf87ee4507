// Process-wide start and end of the program.
#pragma once

namespace sorv::process {

// The key-holding process leaves no core dump: copies of secrets may sit in
// freed memory. Marks the process not dumpable and sets its core size limit
// (inherited by the processes it starts) to zero. Call first in main.
void disable_core_dumps();

// Ends the process with `status` after flushing standard output and error,
// without running static destructors or exit handlers: tasks of the
// asynchronous runtime (and name lookups that cannot be interrupted) may
// still be running and using that state.
[[noreturn]] void leave(int status);

}  // namespace sorv::process
