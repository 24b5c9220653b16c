// tarvo-test-window: one plain X window for desktop tests. It prints its
// window id once the server shows it, writes every button press to a log,
// and ends when its standard input closes.
//
//   tarvo-test-window --title T [--x N --y N --w N --h N] [--colour RRGGBB]
//                     [--unmapped] [--clicks FILE] [--detach]
//   tarvo-test-window --refuse-placement
//
// With --refuse-placement it is no window but the display's window manager:
// it shows every window that asks to be shown and refuses every request to
// move or resize one, as a window manager does for a window that insists on
// its place. The server then never applies such a request, so what a client
// reads back afterwards does not depend on how fast anyone reacts.
// With --detach it does not watch standard input (for windows that a fake
// xdg-open leaves behind); the end of the display ends it then.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ascii_only(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else if ((c & 0xC0) != 0x80)
      out.push_back('?');
  }
  return out;
}

int run_refusing_window_manager() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "tarvo-test-window: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  std::printf("%lu\n", static_cast<unsigned long>(root));
  std::fflush(stdout);
  for (;;) {
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapRequest) {
        XMapWindow(d, e.xmaprequest.window);
        XFlush(d);
      }
      // ConfigureRequest: nothing is done, so the window stays as it is.
    }
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) break;
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "tarvo-test-window";
  int x = 0, y = 0, w = 200, h = 150;
  unsigned long colour = 0x808080;
  bool mapped = true;
  bool detach = false;
  std::string clicks;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--title")
      title = next, ++i;
    else if (a == "--x")
      x = std::atoi(next), ++i;
    else if (a == "--y")
      y = std::atoi(next), ++i;
    else if (a == "--w")
      w = std::atoi(next), ++i;
    else if (a == "--h")
      h = std::atoi(next), ++i;
    else if (a == "--colour")
      colour = std::strtoul(next, nullptr, 16), ++i;
    else if (a == "--clicks")
      clicks = next, ++i;
    else if (a == "--unmapped")
      mapped = false;
    else if (a == "--detach")
      detach = true;
    else if (a == "--refuse-placement")
      return run_refusing_window_manager();
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "tarvo-test-window: no display\n");
    return 2;
  }
  const int screen = DefaultScreen(d);
  XColor c{};
  c.red = static_cast<unsigned short>(((colour >> 16) & 0xFF) * 257);
  c.green = static_cast<unsigned short>(((colour >> 8) & 0xFF) * 257);
  c.blue = static_cast<unsigned short>((colour & 0xFF) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(d, DefaultColormap(d, screen), &c);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = c.pixel;
  attributes.event_mask = ButtonPressMask | ExposureMask | StructureNotifyMask;
  const Window window =
      XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  const std::string ascii = ascii_only(title);
  XStoreName(d, window, ascii.c_str());
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = w;
  hints.height = h;
  XSetWMNormalHints(d, window, &hints);
  if (mapped) {
    XMapWindow(d, window);
    for (;;) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == Expose) break;
    }
  }
  XSync(d, False);
  std::printf("%lu\n", static_cast<unsigned long>(window));
  std::fflush(stdout);

  for (;;) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == ButtonPress && !clicks.empty()) {
        if (FILE* f = std::fopen(clicks.c_str(), "a")) {
          std::fprintf(f, "%u %d %d\n", e.xbutton.button, e.xbutton.x, e.xbutton.y);
          std::fclose(f);
        }
      }
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {detach ? -1 : 0, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) break;
    if (!detach && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  XDestroyWindow(d, window);
  XCloseDisplay(d);
  return 0;
}
