// The one translation unit that compiles Boost.Asio, its SSL layer and Beast
// (separate compilation keeps every other unit fast to build).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
