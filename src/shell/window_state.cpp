/*
 * Converts window states between memory and a JSON object keyed by window label. Loading is
 * forgiving: what cannot be used is skipped and the rest is kept. Saving is strict and reports the
 * step that failed. Between the two, a filter blanks the kinds the application did not ask for,
 * and a blank field never reaches the file.
 */
#include "shell/window_state.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/files.hpp"

namespace sorv::shell::window_state {

namespace {

// Leaves `out` untouched when the key is missing or has the wrong type: 800.5 or "800" is no
// width. The range check comes before the cast, so the value fits an int.
template <class T>
void read(const nlohmann::json& j, const char* key, std::optional<T>& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) out = it->template get<bool>();
  } else {
    if (it->is_number_integer() && it->template get<std::int64_t>() >= -1'000'000 &&
        it->template get<std::int64_t>() <= 1'000'000) {
      out = static_cast<int>(it->template get<std::int64_t>());
    }
  }
}

// An empty optional writes no key, not a null, so it loads as empty again.
template <class T>
void write(nlohmann::json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

}  // namespace

File load(const std::filesystem::path& path) {
  File out;
  auto text = files::read_all(path);
  if (!text) return out;
  // With exceptions turned off, malformed text gives a discarded value, which the next line turns
  // into an empty result.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  for (const auto& [label, entry] : j.items()) {
    if (!entry.is_object()) continue;
    State s;
    read(entry, "width", s.width);
    read(entry, "height", s.height);
    read(entry, "x", s.x);
    read(entry, "y", s.y);
    read(entry, "maximized", s.maximized);
    read(entry, "visible", s.visible);
    read(entry, "decorated", s.decorated);
    read(entry, "fullscreen", s.fullscreen);
    // A size must be positive, and each side is judged alone: width 0 with height 600 keeps the
    // height. Positions may be negative, so x and y get no such check.
    if (s.width && *s.width <= 0) s.width.reset();
    if (s.height && *s.height <= 0) s.height.reset();
    out.emplace(label, s);
  }
  return out;
}

State filter(const State& s, const WindowStateKinds& kinds) {
  State out;
  if (kinds.size) { out.width = s.width; out.height = s.height; }
  if (kinds.position) { out.x = s.x; out.y = s.y; }
  if (kinds.maximized) out.maximized = s.maximized;
  if (kinds.visible) out.visible = s.visible;
  if (kinds.decorations) out.decorated = s.decorated;
  if (kinds.fullscreen) out.fullscreen = s.fullscreen;
  return out;
}

Result<void> save(const std::filesystem::path& path, const File& file) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [label, s] : file) {
    nlohmann::json e = nlohmann::json::object();
    write(e, "width", s.width);
    write(e, "height", s.height);
    write(e, "x", s.x);
    write(e, "y", s.y);
    write(e, "maximized", s.maximized);
    write(e, "visible", s.visible);
    write(e, "decorated", s.decorated);
    write(e, "fullscreen", s.fullscreen);
    j[label] = std::move(e);
  }
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail("mkdir: " + ec.message());
  std::string text = j.dump();
  std::filesystem::path tmp = path;
  // The temporary file lies beside the target, because rename() works only within one file system.
  // The old file stays whole until the rename replaces it.
  tmp += ".tmp";
  if (auto written = files::write_all(tmp, text); !written) {
    ::unlink(tmp.c_str());
    return fail("write: " + written.error());
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink() may change errno.
    int err = errno;
    ::unlink(tmp.c_str());
    return fail("rename: " + files::error_text(err));
  }
  return ok();
}

}  // namespace sorv::shell::window_state
