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
  std::optional<std::string> user_malloc_tunables;   // GLIBC_TUNABLES, set by the user
};

enum class Rendering { gpu, cpu, user };

struct RenderChoice {
  Rendering mode = Rendering::gpu;
  std::string reason;
  std::string malloc = "default";  // how the web view's processes allocate, for the debug log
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

// Reads the signals, chooses, and sets the variables for CPU rendering (the
// rendering one and the malloc settings below). Call before any other thread
// starts (it changes the environment).
RenderChoice apply_rendering_choice();

// The choice made by apply_rendering_choice(), for the debug log.
const RenderChoice& rendering_choice();

// "rendering: cpu (no GPU render node); malloc: default" and the like.
std::string describe(const RenderChoice& choice);

// glibc's malloc settings, read once by each process at its start.
inline constexpr const char* kMallocTunablesVariable = "GLIBC_TUNABLES";

// Painting on the CPU allocates and frees tile and frame buffers of a few MiB
// every frame. glibc maps such blocks afresh (zeroed by the kernel, a page
// fault per page) and hands freed heap tops back to the system; these keep
// them in the heap for the next frame instead.
inline constexpr const char* kCpuPaintingMallocTunables =
    "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=134217728:glibc.malloc.top_pad=16777216";

// The value to give the web view's processes (they inherit the environment):
// the settings above when they paint on the CPU; none on a GPU, or where the
// user set the variable.
std::optional<std::string> child_malloc_tunables(const RenderSignals& signals, const RenderChoice& choice);

}  // namespace sorv::shell
