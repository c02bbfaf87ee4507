// The library's entry: builds the application around the window shell and
// runs it. `main` calls this and nothing else.
#pragma once

namespace sorv::lib {

// Does not return while the program runs; answers the process's exit status.
// Fatal start-up errors end the process (status 101 when the context cannot be
// built, 1 when the application cannot be built).
int run(int argc, char** argv);

}  // namespace sorv::lib
