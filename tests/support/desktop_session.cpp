/*
 * Brings up a private X desktop for one test. Xvfb starts first and reports its display number
 * through a pipe, this process then opens its own Xlib connection, and openbox and xcompmgr start
 * in turn, each awaited through the marker it sets on the root screen. Once the constructor
 * returns, the methods read window properties, find windows by title, capture window pixels as
 * RGBA, and inject pointer and key events through XTest on that single connection. The destructor
 * tears things down in reverse order, the connection first and the server last.
 */
#include "support/desktop_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>

#include "support/wait_until.h"

namespace varnis::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Owns the Xlib display handle and closes it when destroyed.
struct DesktopSession::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

namespace {

// Xvfb writes the display number it chose to the descriptor, then a newline.
std::string read_display_number(int fd) {
    std::string number;
    // Polls in 100 ms steps so the 20 s deadline is checked even while Xvfb writes nothing.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        // A read of 0 means every write end is closed, that is, Xvfb ended without writing a line;
        // the empty result is then reported as a failed start.
        if (::read(fd, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return number;
        }
        number.push_back(c);
    }
    return {};
}

// Windows come and go while a test looks at them; Xlib's default handler
// would end the test process (and leave the display running) on the first
// request about a window that is gone.
int ignore_x_error(Display*, XErrorEvent*) {
    // The return value is ignored by Xlib; the failed request's reply fields are left as the
    // caller initialised them.
    return 0;
}

// False asks the server to create the atom when it does not exist yet.
Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

} // namespace

// Packs each pixel's four bytes into one 32-bit key; a trailing partial pixel is skipped by the i
// + 3 bound. Example: two pixels 255,0,0,255 and one 0,0,0,255 give 2.
std::size_t Screenshot::distinct_colours() const {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        colours.insert(static_cast<std::uint32_t>(rgba[i]) << 24 | rgba[i + 1] << 16 |
                       rgba[i + 2] << 8 | rgba[i + 3]);
    }
    return colours.size();
}

// libpng's simplified API requires the struct zeroed with only version, size and format set; a row
// stride of 0 means rows are width * 4 bytes with no padding.
bool Screenshot::write_png(const fs::path& path) const {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // A failure to create the directory is ignored here and shows up as a false return from the
    // write.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

DesktopSession::DesktopSession(const fs::path& log_directory)
    : connection_(std::make_unique<Connection>()) {
    // The handler is process-wide and in place before any connection is opened.
    XSetErrorHandler(ignore_x_error);
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // -displayfd makes Xvfb pick a free display and write its number to that descriptor;
    // inherit_fd keeps fds[1] open in Xvfb under the same number.
    server_ = std::make_unique<ChildProcess>(ChildOptions{
        .argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                 "-nolisten", "tcp", "-noreset"},
        .output = log_directory / "xvfb.log",
        .inherit_fd = fds[1]});
    ::close(fds[1]);
    // The parent's write end is already closed, so only Xvfb's copy can keep the pipe open.
    const std::string number = read_display_number(fds[0]);
    ::close(fds[0]);
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start (see xvfb.log)");
    }
    // For example, "99" becomes ":99".
    display_name_ = ":" + number;

    // XOpenDisplay is retried for up to 5 s.
    const bool connected = wait_until(
        [&] {
            connection_->display = XOpenDisplay(display_name_.c_str());
            return connection_->display != nullptr;
        },
        5s);
    if (!connected) {
        throw std::runtime_error("cannot connect to " + display_name_);
    }

    // The window manager and compositor get DISPLAY pointed at this server and otherwise inherit
    // this process's environment.
    const std::vector<std::pair<std::string, std::optional<std::string>>> env{
        {"DISPLAY", display_name_}};
    window_manager_ =
        std::make_unique<ChildProcess>(ChildOptions{.argv = {"openbox", "--sm-disable"},
                                                    .environment = env,
                                                    .output = log_directory / "openbox.log"});
    Display* display = connection_->display;
    // A missing property reads as an empty list, so the wait continues until openbox has set the
    // property on the root window.
    const bool managed = wait_until(
        [&] {
            return !cardinal_property(DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK")
                        .value_or(std::vector<long>{})
                        .empty();
        },
        20s);
    if (!managed) {
        throw std::runtime_error("openbox did not start (see openbox.log)");
    }
    compositor_ = std::make_unique<ChildProcess>(ChildOptions{
        .argv = {"xcompmgr"}, .environment = env, .output = log_directory / "xcompmgr.log"});
    // The compositor selection is per screen, e.g. _NET_WM_CM_S0 for screen 0; the wait's result
    // is discarded, so a compositor that never takes it costs up to 10 s but does not throw.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    wait_until([&] { return XGetSelectionOwner(display, atom(display, selection.c_str())) != 0; },
               10s);
}

// Closing the X connection first, then the clients, then Xvfb, keeps any peer from losing the
// server while it is still connected.
DesktopSession::~DesktopSession() {
    connection_.reset();
    compositor_.reset();
    window_manager_.reset();
    server_.reset();
}

namespace {

// A window property as Xlib returns it: items of 8 or 32 bits.
struct Property {
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    ~Property() {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

// The length is counted in 32-bit units, so at most 4096 of them are fetched; a null data pointer
// is treated as an absent property.
bool read_property(Display* display, unsigned long id, const char* name, Property& property) {
    Atom type = 0;
    unsigned long after = 0;
    return XGetWindowProperty(display, id, atom(display, name), 0, 4096, False, AnyPropertyType,
                              &type, &property.format, &property.count, &after,
                              &property.data) == Success &&
           property.data != nullptr;
}

} // namespace

std::optional<std::vector<long>> DesktopSession::cardinal_property(unsigned long id,
                                                                   const char* name) {
    Property property;
    if (!read_property(connection_->display, id, name, property)) {
        return std::nullopt;
    }
    std::vector<long> values;
    // Xlib hands format-32 items back as C long, whatever its width, hence the long cast; a
    // property of any other format gives an empty list rather than nullopt.
    if (property.format == 32) {
        const auto* longs = reinterpret_cast<const long*>(property.data);
        values.assign(longs, longs + property.count);
    }
    return values;
}

// Each value is looked up as an atom name; values the server cannot name are skipped, and an
// absent property gives an empty list.
std::vector<std::string> DesktopSession::atom_list_property(unsigned long id, const char* name) {
    std::vector<std::string> names;
    Display* display = connection_->display;
    for (const long value : cardinal_property(id, name).value_or(std::vector<long>{})) {
        if (char* text = XGetAtomName(display, static_cast<Atom>(value))) {
            names.emplace_back(text);
            XFree(text);
        }
    }
    return names;
}

// The text is not null-terminated, so count sets its length; an absent or non-8-bit property and
// an empty one both give "".
std::string DesktopSession::text_property(unsigned long id, const char* name) {
    Property property;
    if (!read_property(connection_->display, id, name, property) || property.format != 8) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(property.data), property.count);
}

// XGetWMNormalHints returns 0 when the window has no WM_NORMAL_HINTS; a minimum is returned only
// when PMinSize is flagged.
std::optional<std::pair<int, int>> DesktopSession::minimum_size(unsigned long id) {
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(connection_->display, id, &hints, &supplied) == 0 ||
        (hints.flags & PMinSize) == 0) {
        return std::nullopt;
    }
    return std::pair{hints.min_width, hints.min_height};
}

// The size comes from the window's attributes, and the position from translating its origin to
// root coordinates, so x and y are screen coordinates even when the window manager has reparented
// it into a frame.
std::optional<WindowInfo> DesktopSession::window_info(unsigned long id) {
    Display* display = connection_->display;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, id, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return WindowInfo{id, x, y, attributes.width, attributes.height};
}

// Depth-first walk from the root, repeated on each poll until a match appears or the timeout
// passes; std::function lets the lambda call itself.
std::optional<WindowInfo> DesktopSession::find_window(const std::string& title,
                                                      std::chrono::milliseconds timeout) {
    Display* display = connection_->display;
    std::optional<WindowInfo> found;
    // Clients sit below the window manager's frames, so the whole tree is
    // searched.
    std::function<void(Window)> search = [&](Window window) {
        if (found) {
            return;
        }
        XWindowAttributes attributes{};
        // Only the _NET_WM_NAME title counts, and only a viewable window matches, so unmapped or
        // minimised windows are passed over.
        if (text_property(window, "_NET_WM_NAME") == title &&
            XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            found = window_info(window);
            return;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window that vanishes mid-walk makes XQueryTree fail; its subtree is skipped and the
        // error handler swallows the X error.
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count; ++i) {
                search(children[i]);
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
    };
    wait_until(
        [&] {
            search(DefaultRootWindow(display));
            return found.has_value();
        },
        timeout);
    return found;
}

// Returns an empty 0x0 shot when the window is gone or the image cannot be read.
Screenshot DesktopSession::capture(unsigned long id) {
    Screenshot shot;
    const auto info = window_info(id);
    if (!info) {
        return shot;
    }
    XImage* image = XGetImage(connection_->display, id, 0, 0, static_cast<unsigned>(info->width),
                              static_cast<unsigned>(info->height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return shot;
    }
    shot.width = info->width;
    shot.height = info->height;
    shot.rgba.resize(static_cast<std::size_t>(shot.width) * shot.height * 4);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            // Decoding takes red from bits 16–23, green from 8–15 and blue from 0–7; for example,
            // 0x00FF8000 gives 255, 128, 0.
            const unsigned long pixel = XGetPixel(image, x, y);
            // Row-major with four bytes per pixel: at width 10, x = 3 and y = 2 start at byte (2 *
            // 10 + 3) * 4 = 92.
            std::uint8_t* out = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
            out[0] = static_cast<std::uint8_t>((pixel >> 16) & 0xff);
            out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xff);
            out[2] = static_cast<std::uint8_t>(pixel & 0xff);
            // Only a 32-bit-deep image carries alpha in the top byte; other depths are written
            // fully opaque.
            out[3] = image->depth == 32 ? static_cast<std::uint8_t>((pixel >> 24) & 0xff) : 0xff;
        }
    }
    XDestroyImage(image);
    return shot;
}

// Screen -1 is the current screen for XTest; XSync waits until the server has handled the event
// before returning.
void DesktopSession::move_pointer(int x, int y) {
    XTestFakeMotionEvent(connection_->display, -1, x, y, CurrentTime);
    XSync(connection_->display, False);
}

void DesktopSession::press(int button) {
    XTestFakeButtonEvent(connection_->display, static_cast<unsigned>(button), True, CurrentTime);
    XSync(connection_->display, False);
}

void DesktopSession::release(int button) {
    XTestFakeButtonEvent(connection_->display, static_cast<unsigned>(button), False, CurrentTime);
    XSync(connection_->display, False);
}

// Uses the default button 1 for both press and release.
void DesktopSession::click(int x, int y) {
    move_pointer(x, y);
    press();
    release();
}

// A keysym name with no key in the current keyboard map gives keycode 0, which throws; no
// modifiers are pressed along with the key.
void DesktopSession::key(const std::string& name) {
    Display* display = connection_->display;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
    if (code == 0) {
        throw std::invalid_argument("no key for the keysym " + name);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

// Each character is used as a keysym name on its own, so "ab" sends the keys for the keysyms a and
// b.
void DesktopSession::type(const std::string& text) {
    for (const char c : text) {
        key(std::string(1, c));
        // A person's keys come apart; the page sees each as its own input.
        std::this_thread::sleep_for(40ms);
    }
}

// Follows the EWMH close request: a client message about the window sent to the root.
void DesktopSession::request_close(unsigned long id) {
    Display* display = connection_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = atom(display, "_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // from a pager or user tool
    // The substructure masks deliver the message to the client that selects redirection on the
    // root, the window manager, which then closes the window.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

} // namespace varnis::test
