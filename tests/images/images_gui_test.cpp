// The save dialog and the clipboard on a real X display (run under Xvfb).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "fixtures.hpp"
#include "images/base64.hpp"
#include "images/images.hpp"

namespace fs = std::filesystem;

namespace {

// A fresh directory for one test, deleted with its contents when the object goes out of scope,
// also after a failed ASSERT.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may change.
    std::string tmpl = (fs::temp_directory_path() / "sorv-images-gui-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  // The error_code form reports a failed removal without throwing, which in a destructor would end
  // the program.
  ~TempDir() { std::error_code ec; fs::remove_all(path, ec); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the user: waits for the save dialog, hands it to `act`.
struct DialogUser {
  // Called on each poll while the dialog is up, so it must bear being repeated.
  std::function<void(GtkFileChooserDialog*)> act;
  // This and the filter name are taken at the first sight of the dialog, before act can change
  // them.
  std::string proposed;
  std::string filter_name;
  // Counts the polls that found the dialog, not the number of dialogs.
  int seen = 0;

  // Runs from the GLib main loop while save_image waits for its dialog, on the same thread, so no
  // locking is needed.
  static gboolean poll(gpointer self_ptr) {
    auto* self = static_cast<DialogUser*>(self_ptr);
    GList* tops = gtk_window_list_toplevels();
    GtkFileChooserDialog* found = nullptr;
    for (GList* l = tops; l; l = l->next) {
      // The list of top-level windows includes hidden ones, hence the test for visibility.
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
        found = GTK_FILE_CHOOSER_DIALOG(l->data);
      }
    }
    // Frees the list alone; the windows in it belong to GTK.
    g_list_free(tops);
    if (!found && self->seen > 0) {
      // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared to keep the destructor
      // from removing it a second time.
      self->source = 0;
      return G_SOURCE_REMOVE;
    }
    if (!found) return G_SOURCE_CONTINUE;
    // The dialog may take a few answers (the chooser checks the folder
    // asynchronously before it lets an accept through): keep answering
    // until it is gone.
    if (++self->seen > 1) {
      self->act(found);
      return G_SOURCE_CONTINUE;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(found);
    // The name is a new string to be freed here, unlike the filter's name below, which stays with
    // the filter.
    char* name = gtk_file_chooser_get_current_name(chooser);
    self->proposed = name ? name : "";
    g_free(name);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    self->filter_name = filter ? gtk_file_filter_get_name(filter) : "";
    self->act(found);
    return G_SOURCE_CONTINUE;
  }

  // The timer keeps the address of this object, so it must stay in place, and it has to exist
  // before save_image is called.
  explicit DialogUser(std::function<void(GtkFileChooserDialog*)> a) : act(std::move(a)) {
    source = g_timeout_add(100, &DialogUser::poll, this);
  }
  // If the test ends before a poll has noticed the closed dialog, the timer is still there and
  // would fire on a dead object.
  ~DialogUser() { if (source) g_source_remove(source); }
  guint source = 0;
};

// Runs a command line to completion while this process keeps serving its
// own X selections; answers the command's standard output.
std::string run_serving(const std::vector<std::string>& argv_in, int* status_out) {
  // The pointers lead into argv_in, which outlives the spawn call; the list has to end with a null
  // pointer.
  std::vector<char*> argv;
  for (const auto& a : argv_in) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  GPid pid = 0;
  int out_fd = -1;
  GError* err = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD is needed for the child watch below, which collects the exit status
  // itself.
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, nullptr, &out_fd, nullptr, &err)) {
    std::string why = err ? err->message : "spawn failed";
    g_clear_error(&err);
    ADD_FAILURE() << why;
    return {};
  }
  // The exit and the end of the output arrive as separate events in either order, so the loop
  // waits for both; stopping at the exit could lose the last bytes.
  struct State {
    bool done = false;
    int status = 0;
    std::string out;
    bool eof = false;
  } st;
  g_child_watch_add(
      pid,
      [](GPid p, gint status, gpointer s) {
        static_cast<State*>(s)->done = true;
        static_cast<State*>(s)->status = status;
        g_spawn_close_pid(p);
      },
      &st);
  GIOChannel* ch = g_io_channel_unix_new(out_fd);
  // No encoding means raw bytes. The default, UTF-8, would reject the PNG data read through here.
  g_io_channel_set_encoding(ch, nullptr, nullptr);
  g_io_channel_set_close_on_unref(ch, TRUE);
  // Takes up to 4096 bytes per call and stays installed until end of file or an error.
  g_io_add_watch(
      ch, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
      [](GIOChannel* c, GIOCondition, gpointer s) -> gboolean {
        char buf[4096];
        gsize n = 0;
        GIOStatus rs = g_io_channel_read_chars(c, buf, sizeof buf, &n, nullptr);
        static_cast<State*>(s)->out.append(buf, n);
        if (rs == G_IO_STATUS_EOF || rs == G_IO_STATUS_ERROR) {
          static_cast<State*>(s)->eof = true;
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &st);
  const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!(st.done && st.eof) && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_io_channel_unref(ch);
  EXPECT_TRUE(st.done && st.eof) << "command did not finish";
  // This is the wait status, not the exit code; 0 stands for a normal exit with code 0.
  if (status_out) *status_out = st.status;
  return st.out;
}

}  // namespace

TEST(SaveDialog, WritesBytesUnderTheChosenName) {
  TempDir dir;
  // The two escaped bytes are one accented letter in UTF-8, to show that a non-ASCII name comes
  // through unchanged.
  const fs::path target = dir.path / "chosen-\xC3\xA9.gif";
  DialogUser user([&](GtkFileChooserDialog* d) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), dir.path.c_str());
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), target.c_str());
    // The target does not exist yet, so its name also has to be entered as typed text.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), target.filename().c_str());
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  });
  // Not an image at all: saving does not care.
  auto r = sorv::images::save_image("bm90IGFuIGltYWdl", "C:\\pics\\..\\evil/ \tfunny cat.gif ");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_GE(user.seen, 1);
  // What follows the last separator, slash or backslash, is kept and stripped of outer white
  // space, so no directory from the suggested name reaches the dialog.
  EXPECT_EQ(user.proposed, "funny cat.gif");
  EXPECT_EQ(user.filter_name, "Image");
  // The result has two layers: success or error outside, and inside an optional path that is empty
  // when the user cancels.
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, target.string());
  EXPECT_EQ(slurp(target), "not an image");
}

TEST(SaveDialog, CancelTouchesNothing) {
  TempDir dir;
  DialogUser user([](GtkFileChooserDialog* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); });
  auto r = sorv::images::save_image(fixtures::kPng, "");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(user.proposed, "image.png");
  EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(Clipboard, CopiedImageIsServedToOtherPrograms) {
  ASSERT_TRUE(sorv::images::copy_image(fixtures::kAnimGif).ok());
  ASSERT_TRUE(sorv::images::copy_image(fixtures::kWebp).ok());  // the later copy wins
  int status = -1;
  // TARGETS asks the clipboard owner which formats it offers.
  const std::string targets =
      run_serving({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;

  // The copied picture was WebP, yet it is fetched and decoded as PNG.
  const std::string png = run_serving({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, &status);
  EXPECT_EQ(status, 0);
  ASSERT_GT(png.size(), 8u);
  auto img = sorv::images::decode_rgba({png.begin(), png.end()});
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->width, 3);
  EXPECT_EQ(img->height, 2);
  // Four bytes per pixel in rows of 3: (1 * 3 + 2) * 4 = 20, the start of the last of the six
  // pixels.
  const auto* p = img->pixels.data() + (1 * 3 + 2) * 4;  // (2,1) is blue
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 0, 255, 255}));
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Unlike gtk_init, this returns false when no display can be opened, so the program can report
  // it and fail before a test touches GTK.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
