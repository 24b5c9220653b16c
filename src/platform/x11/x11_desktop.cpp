// The desktop calls on an X display: Xlib for the screen and the windows,
// XTest for the mouse. Only in the desktop module; Xlib's macros (None, Bool,
// Status) never leave this file.

#include "platform/posix/notification_dbus.h"
#include "platform/x11/desktop_backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

namespace {

// Xlib reports request errors through one process-wide handler; the calls
// here run under one lock, so a plain variable carries the last error.
int g_last_error = 0;

// Returning from here lets the program go on, where Xlib's default handler would end the process.
// Errors arrive later than the request that caused them, so callers set g_last_error to 0 first
// and read it only after a reply or an XSync. A second error overwrites the first.
int remember_error(Display*, XErrorEvent* event) {
  g_last_error = event->error_code;
  return 0;
}

// A property's value copied out of Xlib's buffer, so it stays valid after XFree. count is in
// items, not bytes.
struct Property {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> bytes;  // format 32 items arrive as longs

  // Gives an empty vector for any format other than 32, so callers have to check just the length
  // before they index.
  std::vector<long> longs() const {
    std::vector<long> out(count);
    if (format == 32 && bytes.size() >= count * sizeof(long)) {
      std::memcpy(out.data(), bytes.data(), count * sizeof(long));
    } else {
      out.clear();
    }
    return out;
  }
};

// A Latin-1 code is also the Unicode code point, so each byte from 0x80 up becomes exactly two
// UTF-8 bytes: 0xE1 ("á") gives 0xC3 0xA1.
std::string latin1_to_utf8(const unsigned char* text, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Mask of a visual's colour channel to an 8-bit value.
struct Channel {
  unsigned long mask = 0;
  int shift = 0;
  int bits = 0;
  // shift counts the zero bits below the mask and bits the run of ones above them: 0xF800 gives
  // shift 11 and bits 5. A zero mask has to leave first, since the first loop ends only at a set
  // bit.
  explicit Channel(unsigned long m) : mask(m) {
    if (m == 0) return;
    while (((m >> shift) & 1UL) == 0) ++shift;
    while (((m >> (shift + bits)) & 1UL) != 0) ++bits;
  }
  // Wide channels lose their low bits, narrow ones are scaled so that their maximum becomes 255:
  // in a 5-bit channel 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
  std::uint8_t value(unsigned long pixel) const {
    if (bits == 0) return 0;
    const unsigned long v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    return static_cast<std::uint8_t>((v * 255UL) / ((1UL << bits) - 1UL));
  }
};

// Every call opens its own connection and closes it at its end: nothing
// stale survives a restarted server or a changed DISPLAY, and a closed
// connection has delivered everything it sent. Opening a local connection
// costs well under a millisecond.
class X11Desktop final : public DesktopBackend {
 public:
  ScreenSize screen_size() override {
    Session session(*this);
    Display* d = display();
    const int s = DefaultScreen(d);
    return {DisplayWidth(d, s), DisplayHeight(d, s)};
  }

  // _NET_WORKAREA holds x, y, width and height for each desktop, while Rect holds edges: 0, 27,
  // 1920, 1053 becomes {0, 27, 1920, 1080}. Whenever the property is missing, too short or has no
  // area, the whole screen is the answer.
  Rect work_area() override {
    Session session(*this);
    Display* d = display();
    const int s = DefaultScreen(d);
    const Rect screen{0, 0, DisplayWidth(d, s), DisplayHeight(d, s)};
    const auto area = property(root(), atom("_NET_WORKAREA"), XA_CARDINAL);
    if (!area) return screen;
    const std::vector<long> values = area->longs();
    std::size_t desktop = 0;
    if (const auto current = property(root(), atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL)) {
      const auto v = current->longs();
      if (!v.empty() && v[0] >= 0) desktop = static_cast<std::size_t>(v[0]);
    }
    // Some lists have fewer entries than there are desktops. Desktop 2 needs 12 values; with only
    // 4 present the first entry serves instead.
    if (values.size() < 4 * (desktop + 1)) desktop = 0;
    if (values.size() < 4) return screen;
    const long* a = values.data() + 4 * desktop;
    if (a[2] <= 0 || a[3] <= 0) return screen;
    return {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[0] + a[2]),
            static_cast<int>(a[1] + a[3])};
  }

  std::vector<WindowInfo> top_level_windows() override {
    Session session(*this);
    std::vector<WindowInfo> result;
    for (const Window w : client_windows()) {
      XWindowAttributes attributes;
      g_last_error = 0;
      // A window can close between the listing and this query. It is then left out and the rest of
      // the list still gets through.
      if (XGetWindowAttributes(display(), w, &attributes) == 0 || g_last_error != 0) continue;
      if (attributes.c_class == InputOnly) continue;
      result.push_back({static_cast<WindowHandle>(w), title_of(w), attributes.map_state == IsViewable});
    }
    return result;
  }

  // The caller's rectangle is the outer one, frame included, so the client gets what remains:
  // width 800 with 4 pixels of frame on each side and no border leaves 792. True means that the
  // server accepted the requests; a window manager handles the message in its own time and may
  // decide otherwise.
  bool move_window(WindowHandle handle, int x, int y, int width, int height) override {
    Session session(*this);
    Display* d = display();
    const auto w = static_cast<Window>(handle);
    XWindowAttributes attributes;
    g_last_error = 0;
    if (XGetWindowAttributes(d, w, &attributes) == 0 || g_last_error != 0) return false;
    const Frame f = frame_of(w);
    const int border = attributes.border_width;
    // X refuses a size of zero, and a negative one would turn into a huge number in the unsigned
    // casts below, so a frame larger than the requested size still leaves 1 pixel.
    const int inner_w = std::max(1, width - f.left - f.right - 2 * border);
    const int inner_h = std::max(1, height - f.top - f.bottom - 2 * border);
    if (window_manager_supports("_NET_MOVERESIZE_WINDOW")) {
      // Static gravity: the position is the client's own, so the frame ends
      // up where the caller asked, whatever the window manager draws.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = atom("_NET_MOVERESIZE_WINDOW");
      event.xclient.format = 32;
      // Bits 8 to 11 say that x, y, width and height are all given; the 2 at bit 12 marks the
      // request as coming from a pager-like tool and not from the window's own application.
      event.xclient.data.l[0] = StaticGravity | (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11) | (2L << 12);
      event.xclient.data.l[1] = x + f.left + border;
      event.xclient.data.l[2] = y + f.top + border;
      event.xclient.data.l[3] = inner_w;
      event.xclient.data.l[4] = inner_h;
      // The message names the window but goes to the root with these two masks, because that is
      // where a window manager listens.
      XSendEvent(d, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      XMoveResizeWindow(d, w, x, y, static_cast<unsigned>(inner_w), static_cast<unsigned>(inner_h));
    }
    // Expose makes the window draw itself at its new size, as MoveWindow's
    // repaint does.
    XClearArea(d, w, 0, 0, 0, 0, True);
    // The round trip brings in the errors of the requests above; without it g_last_error could
    // still be 0 for a move that failed.
    XSync(d, False);
    return g_last_error == 0;
  }

  // The inverse of the sums in move_window: a client area at (104, 130) with a frame of 4 on the
  // left and 30 on top, without a border, is reported at (100, 100).
  Rect window_rect(WindowHandle handle) override {
    Session session(*this);
    Display* d = display();
    const auto w = static_cast<Window>(handle);
    XWindowAttributes attributes;
    g_last_error = 0;
    if (XGetWindowAttributes(d, w, &attributes) == 0 || g_last_error != 0) {
      throw DesktopError("Okno " + std::to_string(handle) + " už neexistuje.");
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position in attributes is relative to the parent, which may be a window manager's frame,
    // so the client's origin is translated to root coordinates instead.
    if (!XTranslateCoordinates(d, w, root(), 0, 0, &x, &y, &child) || g_last_error != 0) {
      throw DesktopError("Polohu okna " + std::to_string(handle) + " nelze zjistit.");
    }
    const Frame f = frame_of(w);
    const int border = attributes.border_width;
    return {x - border - f.left, y - border - f.top, x + attributes.width + border + f.right,
            y + attributes.height + border + f.bottom};
  }

  // The area is cut to the screen and the result reports what was really taken: left -10 with
  // width 100 gives left 0 and width 90 on a screen at least that wide. Callers must map pixels
  // through shot.left and shot.top, not through their own arguments. An area with nothing on the
  // screen throws.
  Screenshot capture_screen(int left, int top, int width, int height) override {
    Session session(*this);
    Display* d = display();
    const int s = DefaultScreen(d);
    const int x0 = std::max(0, left);
    const int y0 = std::max(0, top);
    const int x1 = std::min(DisplayWidth(d, s), left + std::max(0, width));
    const int y1 = std::min(DisplayHeight(d, s), top + std::max(0, height));
    if (x1 <= x0 || y1 <= y0) {
      throw DesktopError("Oblast (" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(width) +
                         ", " + std::to_string(height) + ") leží mimo obrazovku.");
    }
    g_last_error = 0;
    // XGetImage fails for a rectangle that reaches past the screen, which is why the clipping
    // comes first.
    XImage* image = XGetImage(d, root(), x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
      throw DesktopError("Snímek obrazovky se nepodařilo pořídit (chyba X " + std::to_string(g_last_error) + ").");
    }
    Screenshot shot;
    shot.left = x0;
    shot.top = y0;
    shot.width = x1 - x0;
    shot.height = y1 - y0;
    shot.bgra.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 4);
    // With this layout the bytes in memory already run blue, green, red, so whole rows can be
    // copied; other visuals go through XGetPixel and the channel masks.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int row = 0; row < shot.height; ++row) {
      std::uint8_t* out = shot.bgra.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(shot.width) * 4;
      if (direct) {
        // Rows in the image may be padded, so the source advances by bytes_per_line and the target
        // by exactly width * 4.
        std::memcpy(out, image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                    static_cast<std::size_t>(shot.width) * 4);
        continue;
      }
      const Channel red(image->red_mask);
      const Channel green(image->green_mask);
      const Channel blue(image->blue_mask);
      for (int col = 0; col < shot.width; ++col) {
        const unsigned long pixel = XGetPixel(image, col, row);
        out[4 * col + 0] = blue.value(pixel);
        out[4 * col + 1] = green.value(pixel);
        out[4 * col + 2] = red.value(pixel);
        out[4 * col + 3] = 0xFF;
      }
    }
    // Frees the pixel data together with the structure, so image->data must not be used after
    // this.
    XDestroyImage(image);
    return shot;
  }

  void mouse_move(int x, int y) override {
    Session session(*this);
    Display* d = xtest_display();
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
  }

  void mouse_click(MouseButton button) override {
    Session session(*this);
    Display* d = xtest_display();
    // X numbers the buttons from the left: 1 left, 2 middle, 3 right. Any value other than
    // MouseButton::left clicks the right one.
    const unsigned number = button == MouseButton::left ? 1U : 3U;
    // Press and release carry no position: the click lands where the pointer is, so a caller aims
    // with mouse_move first.
    XTestFakeButtonEvent(d, number, True, CurrentTime);
    XTestFakeButtonEvent(d, number, False, CurrentTime);
    XSync(d, False);
  }

  // Goes over D-Bus and opens no Session, so it needs neither an X display nor the lock.
  void show_notification(const std::string& title, const std::string& message,
                         std::chrono::milliseconds display_time) override {
    dbus::notify(title, message, display_time);
  }

 private:
  // Widths in pixels of what the window manager draws around a client, apart from the window's own
  // X border.
  struct Frame {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
  };

  // One call's connection, under the lock that also guards g_last_error.
  class Session {
   public:
    // The lock is taken before the body runs, so display_ and the error handler change only under
    // it. If the connection fails, the destructor does not run, but the lock_ member is still
    // released and display_ stays null. The mutex is not recursive: a method that holds a Session
    // must not call another one that opens its own.
    explicit Session(X11Desktop& owner) : owner_(owner), lock_(owner.mutex_) {
      XSetErrorHandler(remember_error);
      owner_.display_ = XOpenDisplay(nullptr);
      if (owner_.display_ == nullptr) {
        const char* name = std::getenv("DISPLAY");
        throw DesktopError(std::string("Nelze se připojit k obrazovce X (DISPLAY=") + (name != nullptr ? name : "") +
                           ").");
      }
    }
    ~Session() {
      // Closing comes before the unlock, because lock_ is destroyed after this body; errors that
      // arrive during the close still reach g_last_error under the lock.
      XCloseDisplay(owner_.display_);
      owner_.display_ = nullptr;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

   private:
    X11Desktop& owner_;
    std::lock_guard<std::mutex> lock_;
  };

  Display* display() { return display_; }

  // Checked before any fake event is sent, so a server without the extension gives a clear error.
  Display* xtest_display() {
    Display* d = display();
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(d, &event_base, &error_base, &major, &minor) == 0) {
      throw DesktopError("Obrazovka X nemá rozšíření XTEST pro ovládání myši.");
    }
    return d;
  }

  Window root() { return DefaultRootWindow(display()); }

  // False makes the server create a name it does not know, so the result is a usable atom and not
  // 0. Atoms are not kept between calls, since a restarted server may number them differently.
  Atom atom(const char* name) { return XInternAtom(display(), name, False); }

  // Empty when the property is missing or the window is gone. A returned value may still hold no
  // items, for instance when the stored type differs from the requested one, so callers check
  // lengths. It also resets g_last_error: check an earlier request's error before calling this.
  std::optional<Property> property(Window w, Atom name, Atom type) {
    Property p;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    g_last_error = 0;
    // The length is in 32-bit units, so 1L << 20 asks for at most 4 MiB.
    const int rc =
        XGetWindowProperty(display(), w, name, 0, 1L << 20, False, type, &p.type, &format, &count, &after, &data);
    if (rc != Success || g_last_error != 0 || data == nullptr || p.type == 0) {
      if (data != nullptr) XFree(data);
      return std::nullopt;
    }
    p.format = format;
    p.count = count;
    // An item of format 32 takes sizeof(long) bytes here, not 4: where long has 8 bytes, three
    // items are 24 bytes.
    const std::size_t item = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    p.bytes.assign(data, data + count * item);
    XFree(data);
    return p;
  }

  // Without _NET_SUPPORTED the answer is no, and move_window then configures the window directly.
  bool window_manager_supports(const char* hint) {
    const auto supported = property(root(), atom("_NET_SUPPORTED"), XA_ATOM);
    if (!supported) return false;
    const Atom wanted = atom(hint);
    for (const long a : supported->longs()) {
      if (static_cast<Atom>(a) == wanted) return true;
    }
    return false;
  }

  // The windows a user would call top-level: the window manager's client
  // list, or without one the mapped or unmapped children of the root, each
  // replaced by the client inside it when a frame of an older window manager
  // holds it.
  std::vector<Window> client_windows() {
    std::vector<Window> out;
    // A list that exists is final even when it is empty; the tree below is read only when the
    // property is missing.
    if (const auto list = property(root(), atom("_NET_CLIENT_LIST"), XA_WINDOW)) {
      for (const long w : list->longs()) out.push_back(static_cast<Window>(w));
      return out;
    }
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display(), root(), &root_return, &parent, &children, &count) == 0) return out;
    const Atom wm_state = atom("WM_STATE");
    for (unsigned i = 0; i < count; ++i) {
      Window w = children[i];
      // WM_STATE is put on client windows by the window manager, so a root child without it may be
      // a frame. If no client is found inside, the child itself is listed.
      if (!property(w, wm_state, AnyPropertyType)) {
        if (const auto inner = child_with_property(w, wm_state)) w = *inner;
      }
      out.push_back(w);
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  // Looks at direct children only and stops at the first match.
  std::optional<Window> child_with_property(Window w, Atom name) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (XQueryTree(display(), w, &root_return, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
      if (property(children[i], name, AnyPropertyType)) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The UTF-8 title (_NET_WM_NAME) first: WM_NAME holds Latin-1 or compound
  // text and cannot carry every Czech letter.
  std::string title_of(Window w) {
    if (const auto name = property(w, atom("_NET_WM_NAME"), atom("UTF8_STRING")); name && name->format == 8) {
      return std::string(name->bytes.begin(), name->bytes.end());
    }
    const auto name = property(w, XA_WM_NAME, AnyPropertyType);
    if (!name || name->format != 8) return {};
    // The STRING type is Latin-1 by definition, so it needs no help from the locale-aware
    // conversion below.
    if (name->type == XA_STRING) return latin1_to_utf8(name->bytes.data(), name->bytes.size());
    if (name->type == atom("UTF8_STRING")) return std::string(name->bytes.begin(), name->bytes.end());
    XTextProperty text{};
    // Only borrows the bytes of name, which therefore has to outlive the conversion.
    text.value = const_cast<unsigned char*>(name->bytes.data());
    text.encoding = name->type;
    text.format = name->format;
    text.nitems = name->count;
    char** list = nullptr;
    int n = 0;
    std::string out;
    // A positive result counts characters that could not be converted, a negative one is a
    // failure. A partly converted title is thus still used, and only the first string of the list.
    if (Xutf8TextPropertyToTextList(display(), &text, &list, &n) >= Success && list != nullptr) {
      if (n > 0 && list[0] != nullptr) out = list[0];
      XFreeStringList(list);
    }
    return out;
  }

  // The property's order is left, right, top, bottom, unlike the edges of a Rect. Without it all
  // four stay 0, and the outer rectangle differs from the client area only by the border.
  Frame frame_of(Window w) {
    Frame f;
    if (const auto extents = property(w, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL)) {
      const auto v = extents->longs();
      if (v.size() >= 4) {
        f.left = static_cast<int>(v[0]);
        f.right = static_cast<int>(v[1]);
        f.top = static_cast<int>(v[2]);
        f.bottom = static_cast<int>(v[3]);
      }
    }
    return f;
  }

  std::mutex mutex_;
  // Non-null only while a Session lives; the private helpers rely on one being open.
  Display* display_ = nullptr;
};

}  // namespace

// Opens no connection, so it works without a display; the first call that needs one throws
// instead. The caller takes ownership.
DesktopBackend* make_x11_desktop() {
  return new X11Desktop();
}

}  // namespace platform::x11
