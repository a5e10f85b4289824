/*
 * Brings up a private X screen with a window manager and a tray, then lets a test read it and act
 * on it through one X connection kept in Session. The constructor starts each piece only when the
 * one before it serves, and sets ready last, so a test checks Ready() before it uses the rest.
 * Lookups read window properties and return boxes in root coordinates, the same coordinates that
 * the input methods and Grab take. Input is queued with XTest and pushed out by XSync, which says
 * that the server has handled it, not that a program has reacted; tests wait for the effect with
 * WaitFor.
 */
#include "testing/Desktop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/user/tests/Xvfb.h"
#include "testing/StartProgram.h"
#include "testing/WaitFor.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace testing_support {
namespace {

// A program on the desktop's display until the object goes (SIGKILL, reaped).
class DesktopProgram {
public:
    DesktopProgram(const std::vector<std::string>& argv, const std::string& display)
        : m_pid(StartProgram(argv, {}, {{"DISPLAY", display}})) {}
    ~DesktopProgram() {
        // The guard matters: kill with -1 signals every process the user may signal, and with 0
        // the test's own process group.
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait is short; without it a zombie would stay for as
        // long as the test process runs.
        waitpid(m_pid, nullptr, 0);
    }
    // A copy would kill the same pid twice, and by then the number could belong to another
    // process.
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

}  // namespace

struct Desktop::Session {
    std::unique_ptr<Xvfb> server;
    ::Display* client = nullptr;
    std::unique_ptr<DesktopProgram> windowManager;
    std::unique_ptr<DesktopProgram> tray;
    bool ready = false;

    // This body runs before the members are destroyed, so the server, a member, goes last. The
    // connection must be closed while the server still runs: Xlib ends the whole process when it
    // loses its server.
    ~Session() {
        tray.reset();
        windowManager.reset();
        if (client != nullptr) XCloseDisplay(client);
    }

    // With False the atom is created when nobody has used the name yet, so a property that does
    // not exist shows up later as an empty result, not as a bad atom.
    Atom AtomOf(const char* name) { return XInternAtom(client, name, False); }

    // A property of 32-bit items (windows, atoms, cardinals) of `window`.
    std::vector<unsigned long> Longs(::Window window, const char* property) {
        std::vector<unsigned long> values;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so at most 4096 items come back. A window without
        // the property still gives Success, but with format 0, and the list stays empty.
        if (XGetWindowProperty(client, window, AtomOf(property), 0, 4096, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            // Xlib stores 32-bit items in an array of long, which is 8 bytes each on 64-bit Linux;
            // reading them as 32-bit integers would give every second value wrong.
            if (format == 32)
                for (unsigned long i = 0; i < count; ++i) values.push_back(reinterpret_cast<unsigned long*>(data)[i]);
            XFree(data);
        }
        return values;
    }

    std::string Text(::Window window, const char* property) {
        std::string text;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The same limit of 4096 units means 16384 bytes here. The type is not looked at, so
        // Latin-1 and UTF-8 strings both come back as their raw bytes.
        if (XGetWindowProperty(client, window, AtomOf(property), 0, 4096, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 8) text.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return text;
    }

    std::vector<::Window> Children(::Window window) {
        std::vector<::Window> list;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // The children come in stacking order, bottom first. A window that has gone makes the
        // query fail and gives an empty list, the same as a window with no children.
        if (XQueryTree(client, window, &root, &parent, &children, &count) != 0)
            list.assign(children, children + count);
        if (children != nullptr) XFree(children);
        return list;
    }

    // The window named `name` (WM_NAME) anywhere below `window`.
    ::Window Named(::Window window, const char* name) {
        // Depth first: a child's own name is tested before anything below it. A window that
        // vanishes during the walk has no name and no children, so the search goes on with its
        // siblings.
        for (::Window child : Children(window)) {
            char* text = nullptr;
            bool match = false;
            if (XFetchName(client, child, &text) != 0 && text != nullptr) {
                match = std::strcmp(text, name) == 0;
                XFree(text);
            }
            // The result is kept in a flag so that Xlib's text is freed before this return.
            if (match) return child;
            if (::Window found = Named(child, name); found != 0) return found;
        }
        return 0;
    }
};

Desktop::Desktop(int width, int height) : m_session(std::make_unique<Session>()) {
    Session& s = *m_session;
    // For the default size this gives "1280x800x24". Grab relies on the depth of 24 when it reads
    // a pixel as 0xRRGGBB.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    s.server = std::make_unique<Xvfb>(screen.c_str());
    if (s.server->Name().empty()) return;
    s.client = XOpenDisplay(s.server->Name().c_str());
    if (s.client == nullptr) return;
    // Windows of other programs come and go at any moment: a request about one that has
    // just gone fails, and the test reads that as "not there", never as the end of the test.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    // Asked before any program starts, since without XTest no input could be sent. The four values
    // are required by the call and not used.
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(s.client, &event, &error, &major, &minor)) return;

    s.windowManager = std::make_unique<DesktopProgram>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                       s.server->Name());
    // openbox names itself on the root window once it manages the screen.
    if (!s.windowManager->Started() ||
        !WaitFor([&] { return !s.Longs(DefaultRootWindow(s.client), "_NET_SUPPORTING_WM_CHECK").empty(); }, 30000))
        return;
    s.tray = std::make_unique<DesktopProgram>(
        std::vector<std::string>{"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--heighttype", "pixel", "--height", "32", "--SetDockType", "true", "--expand",
                                 "false"},
        s.server->Name());
    // A tray announces itself by owning this selection, where S0 stands for screen 0. Once it has
    // an owner, programs can find the tray and dock their icons.
    const Atom selection = s.AtomOf("_NET_SYSTEM_TRAY_S0");
    if (!s.tray->Started() || !WaitFor([&] { return XGetSelectionOwner(s.client, selection) != 0; }, 30000)) return;
    s.ready = true;
}

// Defined here because Session is complete only in this file, and the unique_ptr needs the
// complete type to delete it.
Desktop::~Desktop() = default;

bool Desktop::Ready() const { return m_session->ready; }

// Works even when Ready() is false: the constructor makes the server object before its first early
// return. The name is empty when the server did not come up.
const std::string& Desktop::Name() const { return m_session->server->Name(); }

bool Desktop::WaitFor(const std::function<bool()>& done, int patienceMs) {
    // The qualified name is needed: a plain WaitFor would find this method itself.
    return testing_support::WaitFor(done, std::chrono::milliseconds(patienceMs),
                                    std::chrono::milliseconds(50));
}

std::optional<ScreenBox> Desktop::FindManagedWindow(pid_t pid, const std::string& title) {
    Session& s = *m_session;
    XSync(s.client, False);
    for (unsigned long window : s.Longs(DefaultRootWindow(s.client), "_NET_CLIENT_LIST")) {
        if (pid != 0) {
            const auto pids = s.Longs(window, "_NET_WM_PID");
            // A window that does not state its process is passed over when a pid is asked for.
            if (pids.empty() || pids[0] != static_cast<unsigned long>(pid)) continue;
        }
        if (Title(window) != title) continue;
        // A window with the right title that is not on screen now, such as a minimised one, does
        // not end the search; a later one with the same title can still match.
        if (auto box = Where(window)) return box;
    }
    return std::nullopt;
}

std::vector<ScreenBox> Desktop::ManagedWindows(pid_t pid) {
    Session& s = *m_session;
    XSync(s.client, False);
    std::vector<ScreenBox> windows;
    for (unsigned long window : s.Longs(DefaultRootWindow(s.client), "_NET_CLIENT_LIST")) {
        const auto pids = s.Longs(window, "_NET_WM_PID");
        if (pid != 0 && (pids.empty() || pids[0] != static_cast<unsigned long>(pid))) continue;
        // Where gives nothing for a window that is unmapped or has just gone, so only windows
        // visible at this moment are returned.
        if (auto box = Where(window)) windows.push_back(*box);
    }
    return windows;
}

bool Desktop::CoveredBy(pid_t pid) {
    ::Display* client = m_session->client;
    const int width = DisplayWidth(client, DefaultScreen(client));
    const int height = DisplayHeight(client, DefaultScreen(client));
    auto windows = ManagedWindows(pid);
    const auto popups = Popups(pid);
    windows.insert(windows.end(), popups.begin(), popups.end());
    // One window must cover the screen alone; two halves do not count. On 1280 x 800, a box at -2,
    // -2 of 1284 x 804 passes, because its edges reach 1282 and 802.
    for (const ScreenBox& box : windows)
        if (box.x <= 0 && box.y <= 0 && box.x + box.width >= width && box.y + box.height >= height) return true;
    return false;
}

std::optional<ScreenBox> Desktop::ManagedWindow(pid_t pid, const std::string& title, int patienceMs) {
    std::optional<ScreenBox> found;
    // Each poll overwrites found, so after a timeout it holds the empty result of the last look.
    WaitFor([&] { return (found = FindManagedWindow(pid, title)).has_value(); }, patienceMs);
    return found;
}

std::optional<ScreenBox> Desktop::Where(unsigned long window) {
    Session& s = *m_session;
    XSync(s.client, False);
    XWindowAttributes attributes{};
    // IsViewable means that the window and all its ancestors are mapped, so a window inside a
    // hidden frame counts as not shown.
    if (XGetWindowAttributes(s.client, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;
    ScreenBox box{window, 0, 0, attributes.width, attributes.height};
    ::Window child = 0;
    // The attributes give a position relative to the parent, which is the window manager's frame
    // for a managed window. A window at 1, 20 in a frame at 100, 50 is thus reported at 101, 70.
    if (!XTranslateCoordinates(s.client, window, DefaultRootWindow(s.client), 0, 0, &box.x, &box.y, &child))
        return std::nullopt;
    return box;
}

std::vector<ScreenBox> Desktop::Popups(pid_t pid) {
    Session& s = *m_session;
    XSync(s.client, False);
    std::vector<ScreenBox> popups;
    // The root's direct children are enough: window managers do not put frames around
    // override-redirect windows. For the same reason their x and y are root coordinates already
    // and need no translation.
    for (::Window window : s.Children(DefaultRootWindow(s.client))) {
        XWindowAttributes attributes{};
        // Toolkits keep 1 x 1 windows off the screen for their own ends: not popups a user sees.
        if (XGetWindowAttributes(s.client, window, &attributes) != 0 && attributes.override_redirect &&
            attributes.map_state == IsViewable && attributes.width > 2 && attributes.height > 2 &&
            attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0 &&
            (pid == 0 || s.Longs(window, "_NET_WM_PID") == std::vector<unsigned long>{static_cast<unsigned long>(pid)}))
            popups.push_back(ScreenBox{window, attributes.x, attributes.y, attributes.width, attributes.height});
    }
    return popups;
}

std::optional<ScreenBox> Desktop::TrayIcon(int patienceMs) {
    Session& s = *m_session;
    std::optional<ScreenBox> icon;
    WaitFor(
        [&] {
            XSync(s.client, False);
            // The whole tree is searched because a docked icon is moved into the tray's own window
            // and is no longer a child of the root.
            const ::Window window = s.Named(DefaultRootWindow(s.client), "dezodu-tray-icon");
            if (window == 0) return false;
            icon = Where(window);
            // An icon that is found but still smaller than 16 in either direction keeps the wait
            // going.
            return icon.has_value() && icon->width >= 16 && icon->height >= 16;
        },
        patienceMs);
    return icon;
}

unsigned long Desktop::ActiveWindow() {
    const auto active = m_session->Longs(DefaultRootWindow(m_session->client), "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active[0];
}

std::string Desktop::Title(unsigned long window) {
    std::string title = m_session->Text(window, "_NET_WM_NAME");
    return title.empty() ? m_session->Text(window, "WM_NAME") : title;
}

std::vector<std::uint32_t> Desktop::Cardinals(unsigned long window, const std::string& property) {
    // With 64-bit longs an icon pixel 0xFF112233 arrives as 0xFFFFFFFFFF112233; the mask brings it
    // back to 0xFF112233.
    std::vector<std::uint32_t> items;
    // Xlib hands 32-bit items over in longs, sign-extended.
    for (unsigned long item : m_session->Longs(window, property.c_str()))
        items.push_back(static_cast<std::uint32_t>(item & 0xFFFFFFFFul));
    return items;
}

void Desktop::MoveTo(int x, int y) {
    // The -1 means the screen the pointer is on. The last argument of the XTest calls is a delay
    // in milliseconds, and CurrentTime is 0, so nothing is held back.
    XTestFakeMotionEvent(m_session->client, -1, x, y, CurrentTime);
    XSync(m_session->client, False);
}

void Desktop::Click(int x, int y, unsigned button) {
    MoveTo(x, y);
    XTestFakeButtonEvent(m_session->client, button, True, CurrentTime);
    XTestFakeButtonEvent(m_session->client, button, False, CurrentTime);
    XSync(m_session->client, False);
}

void Desktop::DoubleClick(int x, int y) {
    MoveTo(x, y);
    // All four events go out without a pause and with one sync at the end, so the two presses lie
    // well within a toolkit's double-click time.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(m_session->client, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_session->client, 1, False, CurrentTime);
    }
    XSync(m_session->client, False);
}

void Desktop::Drag(int fromX, int fromY, int toX, int toY) {
    MoveTo(fromX, fromY);
    XTestFakeButtonEvent(m_session->client, 1, True, CurrentTime);
    XSync(m_session->client, False);
    // In steps, as a hand moves: programs that follow the motion see each one.
    for (int step = 1; step <= 8; ++step) {
        // Multiplying before dividing keeps the steps even in whole numbers: from 100 to 180 gives
        // 110, 120 and so on up to 180. Step 8 always lands exactly on the target.
        MoveTo(fromX + (toX - fromX) * step / 8, fromY + (toY - fromY) * step / 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Released after the last pause, so the program has had time to see the pointer at the target.
    XTestFakeButtonEvent(m_session->client, 1, False, CurrentTime);
    XSync(m_session->client, False);
}

void Desktop::Key(const std::string& keys) {
    ::Display* client = m_session->client;
    // "ctrl+alt+x": the modifiers held down around the last key, as a hand does.
    std::vector<KeyCode> codes;
    std::size_t start = 0;
    while (start <= keys.size()) {
        // For "ctrl+alt+x" the plus signs are found at 4 and 8, giving "ctrl", "alt" and, with
        // none left, "x".
        const std::size_t plus = keys.find('+', start + 1);
        std::string name = keys.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (name == "ctrl") name = "Control_L";
        else if (name == "alt") name = "Alt_L";
        else if (name == "shift") name = "Shift_L";
        const KeyCode code = XKeysymToKeycode(client, XStringToKeysym(name.c_str()));
        // Nothing has been sent yet, so giving up here leaves no modifier held down. Only the key
        // is looked up, not its shift state: a capital letter needs "shift+" in front.
        if (code == 0) return;
        codes.push_back(code);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    for (KeyCode code : codes) XTestFakeKeyEvent(client, code, True, CurrentTime);
    // Released in reverse: "ctrl+s" sends Control down, s down, s up, Control up.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) XTestFakeKeyEvent(client, *code, False, CurrentTime);
    XSync(client, False);
}

ScreenPicture Desktop::Grab(int x, int y, int width, int height) {
    ::Display* client = m_session->client;
    const int screenWidth = DisplayWidth(client, DefaultScreen(client));
    const int screenHeight = DisplayHeight(client, DefaultScreen(client));
    // XGetImage fails for a rectangle that leaves the screen, hence the clipping. With x = -10 and
    // width 50 the picture has 40 columns, and its column 0 is screen column 0, not -10.
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(screenWidth, x + width), bottom = std::min(screenHeight, y + height);
    ScreenPicture picture;
    if (right <= left || bottom <= top) return picture;
    XSync(client, False);
    XImage* image = XGetImage(client, DefaultRootWindow(client), left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr) return picture;
    picture.width = right - left;
    picture.height = bottom - top;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    // XGetPixel takes care of the image's byte order and row padding; the mask drops the unused
    // top byte.
    for (int row = 0; row < picture.height; ++row)
        for (int column = 0; column < picture.width; ++column)
            picture.pixels[static_cast<std::size_t>(row) * picture.width + column] =
                static_cast<std::uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF);
    // This frees the pixel data together with the image.
    XDestroyImage(image);
    return picture;
}

bool ScreenPicture::Save(const std::string& file) const {
    if (width <= 0 || height <= 0) return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // Needs exactly width * height pixels, as Grab leaves them, because rgb is sized from those
    // two. 0x112233 becomes the bytes 0x11, 0x22, 0x33.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows follow each other without padding.
    return png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace testing_support
