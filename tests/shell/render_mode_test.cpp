/*
 * Tests how rendering on the CPU or GPU is chosen. One table passes hand-built signals straight to
 * the chooser and checks the mode and that a reason is given. A second test builds a small fake
 * device tree in the temp directory and checks that reading it yields one driver name for each
 * render node.
 */
#include "shell/render_mode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using sorv::shell::choose_rendering;
using sorv::shell::read_render_signals;
using sorv::shell::Rendering;
using sorv::shell::RenderSignals;

TEST(RenderMode, ChoosesFromSignals) {
  struct Case {
    const char* name;
    RenderSignals signals;
    Rendering expected;
  };
  // The signals are, in order, the render nodes' driver names, the LIBGL_ALWAYS_SOFTWARE value,
  // the gallium driver name and the user's own setting. With i915 and "1" in the second place the
  // answer is cpu; with "0" it stays gpu.
  const Case cases[] = {
      {"no render node (Xvfb, a container)", {}, Rendering::cpu},
      {"a real GPU", {{"i915"}, {}, {}, {}}, Rendering::gpu},
      {"driver not readable counts as a GPU", {{""}, {}, {}, {}}, Rendering::gpu},
      {"only a virtual GEM node", {{"vgem"}, {}, {}, {}}, Rendering::cpu},
      {"a virtual node beside a real one", {{"vgem", "amdgpu"}, {}, {}, {}}, Rendering::gpu},
      {"Mesa told to use software", {{"i915"}, std::string("1"), {}, {}}, Rendering::cpu},
      {"LIBGL_ALWAYS_SOFTWARE=0 changes nothing", {{"i915"}, std::string("0"), {}, {}}, Rendering::gpu},
      {"llvmpipe asked for by name", {{"nouveau"}, {}, std::string("llvmpipe"), {}}, Rendering::cpu},
      {"a hardware gallium driver", {{"nouveau"}, {}, std::string("nouveau"), {}}, Rendering::gpu},
      {"the user's value wins on software", {{}, {}, {}, std::string("0")}, Rendering::user},
      {"the user's value wins on a GPU", {{"i915"}, {}, {}, std::string("1")}, Rendering::user},
  };
  for (const auto& c : cases) {
    auto choice = choose_rendering(c.signals);
    EXPECT_EQ(choice.mode, c.expected) << c.name << ": " << choice.reason;
    EXPECT_FALSE(choice.reason.empty()) << c.name;
  }
}

TEST(RenderMode, ReadsRenderNodesAndTheirDrivers) {
  fs::path root = fs::temp_directory_path() / ("sorv-render-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "dri");
  fs::create_directories(root / "drm" / "renderD129" / "device");
  fs::create_directories(root / "drivers" / "vgem");
  std::ofstream(root / "dri" / "card0").put('\n');
  std::ofstream(root / "dri" / "renderD129").put('\n');
  // Created after renderD129 but expected first below, so the result must be ordered by node name,
  // not by creation. card0 must not be counted.
  std::ofstream(root / "dri" / "renderD128").put('\n');
  // The driver's name comes from the link's target, here vgem.
  fs::create_directory_symlink(root / "drivers" / "vgem", root / "drm" / "renderD129" / "device" / "driver");

  auto signals = read_render_signals(root / "dri", root / "drm");
  ASSERT_EQ(signals.render_node_drivers.size(), 2u);
  EXPECT_EQ(signals.render_node_drivers[0], "");  // renderD128 has no sysfs entry
  EXPECT_EQ(signals.render_node_drivers[1], "vgem");

  auto missing = read_render_signals(root / "absent", root / "drm");
  EXPECT_TRUE(missing.render_node_drivers.empty());
  fs::remove_all(root);
}
