#include "lib/run.hpp"

int main(int argc, char** argv) { return sorv::lib::run(argc, argv); }
