/*
 * Saves a base64 picture to a file the user picks, or puts it on the clipboard. save_image decodes
 * the text, cleans the suggested name, asks for a path and writes the bytes unchanged, without
 * decoding the picture. copy_image goes further: decode_rgba recognises the format, unpacks the
 * pixels within a size limit and returns tightly packed rows, which become a new pixbuf for the
 * clipboard. Both use GTK, so they belong on the thread that runs it.
 */
#include "images/images.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <gtk/gtk.h>

#include "images/base64.hpp"
#include "opener/text.hpp"

namespace sorv::images {

namespace {

// The deleters below let the many early returns release GLib objects, errors and strings, each
// with the function that matches its kind.
struct GObjectUnref {
  void operator()(gpointer p) const { if (p) g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const { if (e) g_error_free(e); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  // Both separators count on every platform, so "C:\tmp\cat.png" gives "cat.png".
  const std::size_t slash = suggested.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  last = text::trim(last);
  std::string out;
  // Counts decoded characters, not bytes, so the limit never splits a multi-byte character;
  // dropped characters do not use it up.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < last.size() && kept < kMaxNameChars;) {
    std::size_t len = 1;
    const char32_t c = text::decode_at(last, i, len);
    if (!text::is_control(c) && c != U'/' && c != U'\\') {
      out.append(last.substr(i, len));
      ++kept;
    }
    i += len;
  }
  // A suggestion such as "dir/" leaves nothing after the slash and gets this default.
  return out.empty() ? std::string("image.png") : out;
}

std::optional<Format> sniff_format(const std::vector<std::uint8_t>& b) {
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    // The length is tested before the comparison, so short or empty input simply matches nothing.
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts("\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  // Bytes 4 to 7 of a RIFF file hold its size, so they are skipped; RIFF alone is not enough,
  // since other formats use the same container.
  if (starts("RIFF") && starts("WEBP", 8)) return Format::WebP;
  return std::nullopt;
}

Result<Rgba> decode_rgba(const std::vector<std::uint8_t>& bytes) {
  const auto format = sniff_format(bytes);
  if (!format) return fail("The image format could not be determined");
  const char* type = *format == Format::Png ? "png" : *format == Format::Jpeg ? "jpeg"
                     : *format == Format::Gif ? "gif" : "webp";
  GError* raw = nullptr;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &raw));
  // Takes ownership of any error, so raw must be cleared before it is passed to another call, as
  // GLib expects the error pointer to be null on entry.
  std::unique_ptr<GError, GErrorFree> err(raw);
  if (!loader) return fail(err ? err->message : "no decoder for this format");
  raw = nullptr;
  // The picture's size is known from its header before any pixel is
  // decoded: a picture over the limit stops the feeding there.
  struct Size {
    int width = 0;
    int height = 0;
    bool too_large = false;
  } size;
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer data) {
                     // The handler runs inside the loader's own calls, so writing to the local
                     // size is valid and the feeding loop sees the result before its next chunk.
                     auto* s = static_cast<Size*>(data);
                     s->width = w;
                     s->height = h;
                     // The sides are widened to 64 bits before multiplying: 70000 by 70000 is
                     // 4,900,000,000, which does not fit in 32 bits.
                     if (w <= 0 || h <= 0 ||
                         static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPixels) {
                       s->too_large = true;
                       // A size of zero makes the format's loader stop before
                       // it allocates (and clears) the picture.
                       gdk_pixbuf_loader_set_size(l, 0, 0);
                     }
                   }),
                   &size);
  constexpr std::size_t kChunk = 4096;
  bool wrote = true;
  // Feeding small chunks lets the loop stop soon after the header is understood, instead of
  // handing over the whole file at once.
  for (std::size_t at = 0; at < bytes.size() && wrote && !size.too_large; at += kChunk) {
    wrote = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, std::min(kChunk, bytes.size() - at), &raw);
  }
  err.reset(raw);
  raw = nullptr;
  // Tested before the write result, because stopping the loader with a zero size can itself make
  // the write fail, and the size message is the useful one.
  if (size.too_large) {
    (void)gdk_pixbuf_loader_close(loader.get(), nullptr);
    return fail("image of " + std::to_string(size.width) + " × " + std::to_string(size.height) +
                " pixels is over the limit of 64 megapixels");
  }
  // close() must run even after a failed write, to release the loader's state.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), wrote ? &raw : nullptr);
  if (!wrote) return fail(err ? err->message : "decode failed");
  err.reset(raw);
  if (!closed) return fail(err ? err->message : "decode failed");
  // The loader owns this pixbuf, so it is not wrapped in a GPtr; the copy made below is.
  GdkPixbuf* frame = gdk_pixbuf_loader_get_pixbuf(loader.get());  // first frame of an animation
  if (!frame) return fail("decode failed");

  GPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(frame, FALSE, 0, 0, 0));  // always a new RGBA copy
  if (!rgba) return fail("decode failed");
  Rgba out;
  out.width = gdk_pixbuf_get_width(rgba.get());
  out.height = gdk_pixbuf_get_height(rgba.get());
  // A row in the pixbuf may be followed by padding, so stride can exceed width * 4. Copying row by
  // row drops it, and copy_image relies on that when it passes width * 4 as its own stride.
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* px = gdk_pixbuf_read_pixels(rgba.get());
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * out.width * 4,
                px + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(out.width) * 4);
  }
  return out;
}

Result<void> write_image_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The user chose this place, so the file gets ordinary permissions, 0666 less the umask, unlike
  // the owner-only files of sorv::files.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(std::string("could not write image: ") + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return fail(std::string("could not write image: ") + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    return fail(std::string("could not write image: ") + std::strerror(errno));
  }
  return ok();
}

std::optional<ChosenPath> ask_save_path(const std::string& proposed_name) {
  // The dialog sits over the program's active window when there is one.
  GtkWindow* parent = nullptr;
  // The caller owns the list but not the windows in it, so only the list is freed.
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (gtk_window_is_active(GTK_WINDOW(l->data))) parent = GTK_WINDOW(l->data);
  }
  g_list_free(tops);

  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // write_image_file truncates an existing file, so the question about replacing it has to be
  // asked here.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Image");
  for (const char* ext : {"png", "jpg", "jpeg", "webp", "gif", "bmp"}) {
    gtk_file_filter_add_pattern(filter, (std::string("*.") + ext).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter

  std::optional<ChosenPath> chosen;
  // Blocks in a nested main loop until the user answers; any other response, such as closing the
  // dialog, leaves chosen empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    std::unique_ptr<char, GFree> name(gtk_file_chooser_get_filename(chooser));
    if (name) {
      // File names on Linux need not be valid UTF-8. The raw bytes are kept for opening the file,
      // and this repaired copy is for showing.
      std::unique_ptr<char, GFree> valid(g_utf8_make_valid(name.get(), -1));
      chosen = ChosenPath{std::string(name.get()), std::string(valid.get())};
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

Result<std::optional<std::string>> save_image(std::string_view base64, std::string_view suggested_name) {
  auto bytes = decode_base64(base64);
  if (!bytes) return fail("invalid image data: " + bytes.error());
  const std::string name = safe_file_name(suggested_name);
  auto chosen = ask_save_path(name);
  // A cancelled dialog is a success with an empty optional, so callers can tell it from an error.
  if (!chosen) return std::optional<std::string>{};
  if (auto w = write_image_file(chosen->raw, *bytes); !w) return fail(w.error());
  return std::optional<std::string>{chosen->display};
}

Result<void> copy_image(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return fail("invalid image data: " + bytes.error());
  auto picture = decode_rgba(*bytes);
  if (!picture) return fail("could not decode image: " + picture.error());

  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("clipboard unavailable: no display");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return fail("clipboard unavailable: no clipboard on this display");

  // The pixbuf owns a copy of the pixels; the clipboard keeps its own reference.
  auto* data = static_cast<guchar*>(g_memdup2(picture->pixels.data(), picture->pixels.size()));
  GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
      data, GDK_COLORSPACE_RGB, TRUE, 8, picture->width, picture->height, picture->width * 4,
      [](guchar* p, gpointer) { g_free(p); }, nullptr));
  // Without a pixbuf nothing will run the free callback, so the copied pixels are released here.
  if (!pixbuf) {
    g_free(data);
    return fail("could not copy image: out of memory");
  }
  // The clipboard holds its own reference, so the GPtr may drop its one on return.
  gtk_clipboard_set_image(clipboard, pixbuf.get());
  // Hands the image to a clipboard manager, when one runs, so it outlives us.
  gtk_clipboard_store(clipboard);
  return ok();
}

}  // namespace sorv::images
