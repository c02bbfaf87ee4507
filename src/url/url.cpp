#include "url/url.hpp"

namespace sorv::url {

Result<Url> Url::parse(std::string_view, const Url*) { return fail("not implemented"); }

}  // namespace sorv::url
