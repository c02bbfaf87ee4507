/*
 * Answers the page's address, chosen when the program is compiled.
 */
#include "shell/page_root.hpp"

#ifndef SORV_PAGE_ROOT
#define SORV_PAGE_ROOT "vessa://localhost/"
#endif

namespace sorv::shell {

std::string_view page_root() { return SORV_PAGE_ROOT; }

}  // namespace sorv::shell
