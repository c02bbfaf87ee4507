/* A small X11 helper for the end-to-end tests: finds top-level windows by
 * title, asks one to close the way a window manager does (WM_DELETE_WINDOW),
 * and waits for a window to disappear.
 *
 *   xwin close TITLE            exit 0 when a request was sent, 1 when no window
 *   xwin exists TITLE           exit 0 when such a window is shown
 *   xwin wait-gone TITLE MS     waits up to MS milliseconds; prints the Unix
 *                               time in milliseconds when the window was gone
 *                               and exits 0, or exits 1 on timeout
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static int has_title(Display *d, Window w, const char *title) {
  int match = 0;
  char *name = NULL;
  if (XFetchName(d, w, &name) && name) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  if (!match) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
      match = strcmp((const char *)data, title) == 0;
      XFree(data);
    }
  }
  return match;
}

static int viewable(Display *d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

/* Depth-first search for a shown window with this title (a toolkit's hidden
 * helper windows may carry the same title). */
static Window find(Display *d, Window w, const char *title, int depth) {
  if (has_title(d, w, title) && viewable(d, w)) return w;
  if (depth == 0) return 0;
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = find(d, children[i], title, depth - 1);
    if (children) XFree(children);
  }
  return found;
}

static long long now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: xwin close|exists|wait-gone TITLE [MS]\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwin: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const char *title = argv[2];
  Window root = DefaultRootWindow(d);
  if (strcmp(argv[1], "close") == 0) {
    Window w = find(d, root, title, 3);
    if (!w) return 1;
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
    return 0;
  }
  if (strcmp(argv[1], "exists") == 0) return find(d, root, title, 3) ? 0 : 1;
  if (strcmp(argv[1], "wait-gone") == 0 && argc >= 4) {
    long long deadline = now_ms() + atoll(argv[3]);
    struct timespec pause = {0, 2 * 1000 * 1000};
    while (now_ms() <= deadline) {
      if (!find(d, root, title, 3)) {
        printf("%lld\n", now_ms());
        return 0;
      }
      nanosleep(&pause, NULL);
    }
    return 1;
  }
  fprintf(stderr, "xwin: unknown command %s\n", argv[1]);
  return 2;
}
