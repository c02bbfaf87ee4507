/*
 * Decides whether the web view paints on the GPU or the CPU, from hints that are cheap to read.
 * The environment and the device tree are gathered into a plain struct, a function without side
 * effects turns that into a mode and a reason, and the applying step exports the variable and
 * stores the result. The stored result has no lock, so it has to be written before other threads
 * read it.
 */
#include "shell/render_mode.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace sorv::shell {

namespace {

// Kernel drivers whose render nodes have no GPU behind them: Mesa draws with
// llvmpipe there.
constexpr std::array<std::string_view, 3> kVirtualDrivers{"vgem", "vkms", "simpledrm"};

// Matched exactly, letter case included.
constexpr std::array<std::string_view, 3> kSoftwareGallium{"llvmpipe", "softpipe", "swrast"};

// Unset, empty, "0", "false", "no" and "off" in any letter case count as off; other text, such as
// "1" or "yes", counts as on.
bool truthy(const std::optional<std::string>& value) {
  if (!value || value->empty()) return false;
  std::string v = *value;
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return v != "0" && v != "false" && v != "no" && v != "off";
}

std::optional<std::string> env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

RenderChoice& stored_choice() {
  static RenderChoice choice{Rendering::gpu, "not chosen"};
  return choice;
}

}  // namespace

// The first matching test wins, so a user's value beats everything else, even when it is "0" or
// empty.
RenderChoice choose_rendering(const RenderSignals& s) {
  if (s.user_cpu_rendering) return {Rendering::user, std::string(kCpuRenderingVariable) + "=" + *s.user_cpu_rendering + " set by the user"};
  if (truthy(s.libgl_always_software)) return {Rendering::cpu, "LIBGL_ALWAYS_SOFTWARE is set"};
  if (s.gallium_driver) {
    std::string g = *s.gallium_driver;
    if (std::find(kSoftwareGallium.begin(), kSoftwareGallium.end(), g) != kSoftwareGallium.end())
      return {Rendering::cpu, "GALLIUM_DRIVER=" + g};
  }
  if (s.render_node_drivers.empty()) return {Rendering::cpu, "no GPU render node"};
  // One real driver is enough: {"vgem", "i915"} gives gpu. An unreadable driver ("") is not in the
  // virtual list, so it counts as a GPU too.
  for (const auto& driver : s.render_node_drivers) {
    bool virtual_node = std::find(kVirtualDrivers.begin(), kVirtualDrivers.end(), driver) != kVirtualDrivers.end();
    if (!virtual_node) return {Rendering::gpu, "render node driver " + (driver.empty() ? std::string("unknown") : driver)};
  }
  return {Rendering::cpu, "only virtual render nodes (" + s.render_node_drivers.front() + ")"};
}

RenderSignals read_render_signals(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_drm) {
  namespace fs = std::filesystem;
  RenderSignals s;
  std::error_code ec;
  std::vector<std::string> nodes;
  // A missing directory sets `ec`, the loop does not run, and the empty list later means CPU
  // rendering.
  for (fs::directory_iterator it(dev_dri, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0) nodes.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the driver named in the reason the same from run
  // to run.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) {
    std::error_code link_ec;
    // The link's last component is the driver's name: a target ending in "drivers/i915" gives
    // "i915".
    fs::path driver = fs::read_symlink(sys_drm / node / "device" / "driver", link_ec);
    s.render_node_drivers.push_back(link_ec ? std::string() : driver.filename().string());
  }
  s.libgl_always_software = env("LIBGL_ALWAYS_SOFTWARE");
  s.gallium_driver = env("GALLIUM_DRIVER");
  s.user_cpu_rendering = env(kCpuRenderingVariable);
  return s;
}

RenderChoice apply_rendering_choice() {
  RenderChoice choice = choose_rendering(read_render_signals());
  // The final 0 means an existing value is not overwritten.
  if (choice.mode == Rendering::cpu) ::setenv(kCpuRenderingVariable, "1", 0);
  stored_choice() = choice;
  return choice;
}

const RenderChoice& rendering_choice() { return stored_choice(); }

std::string describe(const RenderChoice& choice) {
  std::string_view mode = choice.mode == Rendering::cpu ? "cpu" : choice.mode == Rendering::gpu ? "gpu" : "as set";
  return "rendering: " + std::string(mode) + " (" + choice.reason + ")";
}

}  // namespace sorv::shell
