// How the web view draws: on the GPU, or on the CPU where the only GL is a
// software rasteriser. WebKit reads its rendering variables once per process,
// so the choice is made at the very start, before any thread or WebKit starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorv::shell {

// What the machine tells cheaply, without starting GL or WebKit.
struct RenderSignals {
  // The kernel driver of each /dev/dri/renderD* node ("" where it cannot be read).
  std::vector<std::string> render_node_drivers;
  std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver;         // GALLIUM_DRIVER
  std::optional<std::string> user_cpu_rendering;     // WEBKIT_SKIA_ENABLE_CPU_RENDERING, set by the user
};

enum class Rendering { gpu, cpu, user };

struct RenderChoice {
  Rendering mode = Rendering::gpu;
  std::string reason;
};

// The variable WebKit reads to paint on the CPU.
inline constexpr const char* kCpuRenderingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// GPU rendering on a real GPU; CPU rendering where GL would be software
// (no render node, only virtual render nodes, or Mesa told to use a software
// rasteriser). A value the user set is left as it is.
RenderChoice choose_rendering(const RenderSignals& signals);

// Reads the signals from the device tree, the sysfs tree and the environment.
RenderSignals read_render_signals(const std::filesystem::path& dev_dri = "/dev/dri",
                                  const std::filesystem::path& sys_drm = "/sys/class/drm");

// Reads the signals, chooses, and sets the variable for CPU rendering. Call
// before any other thread starts (it changes the environment).
RenderChoice apply_rendering_choice();

// The choice made by apply_rendering_choice(), for the debug log.
const RenderChoice& rendering_choice();

// "rendering: cpu (no GPU render node)" and the like.
std::string describe(const RenderChoice& choice);

}  // namespace sorv::shell
