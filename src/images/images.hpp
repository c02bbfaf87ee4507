// Saving an image the page fetched (through the desktop's save dialog) and
// copying it to the clipboard as a decoded RGBA picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace sorv::images {

inline constexpr std::size_t kMaxNameChars = 120;
// The largest picture decoded for the clipboard: 64 megapixels (2^26 pixels,
// so 8192 x 8192 still passes). Checked from the image's header, before its
// pixels are decoded.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{64} << 20;

// The part after the last "/" or "\", trimmed, control characters dropped,
// at most 120 characters; "image.png" when nothing is left.
std::string safe_file_name(std::string_view suggested);

// Image formats the clipboard copy accepts, recognised from the bytes.
enum class Format { Png, Jpeg, Gif, WebP };
std::optional<Format> sniff_format(const std::vector<std::uint8_t>& bytes);

// A decoded picture: RGBA, 8 bits per channel, rows packed (width * 4).
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};
// Decodes PNG, JPEG, GIF (first frame) or WebP. Errors are the decoder's
// text, or "image of <w> × <h> pixels is over the limit of 64 megapixels".
Result<Rgba> decode_rgba(const std::vector<std::uint8_t>& bytes);

// Writes `bytes` to `path`, creating or replacing it.
// Error: "could not write image: …".
Result<void> write_image_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A path picked in the save dialog: as the file system has it, and as text
// for the page (invalid UTF-8 replaced by U+FFFD).
struct ChosenPath {
  std::string raw;
  std::string display;
};

// Shows the save dialog with `proposed_name` and the "Image" filter; none
// when the user cancelled. GTK main thread only.
std::optional<ChosenPath> ask_save_path(const std::string& proposed_name);

// Command operations (GTK main thread). save_image answers none on cancel.
Result<std::optional<std::string>> save_image(std::string_view base64, std::string_view suggested_name);
Result<void> copy_image(std::string_view base64);

}  // namespace sorv::images
