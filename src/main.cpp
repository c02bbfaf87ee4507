/*
 * Disables core dumps first, then ends the process with run's status.
 */
#include "core/process.hpp"
#include "lib/run.hpp"

int main(int argc, char** argv) {
  sorv::process::disable_core_dumps();
  sorv::process::leave(sorv::lib::run(argc, argv));
}
