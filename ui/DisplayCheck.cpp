#include "DisplayCheck.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace ui {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The X server named by DISPLAY accepts us.
std::optional<std::string> x11Problem()
{
    std::string name = environment("DISPLAY");
    if (name.empty())
        return "DISPLAY is not set";
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        return "cannot connect to the X display \"" + name + "\"";
    XCloseDisplay(display);
    return std::nullopt;
}

// A Wayland compositor listens on the socket WAYLAND_DISPLAY names (a path,
// or a name in XDG_RUNTIME_DIR).
std::optional<std::string> waylandProblem()
{
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        return "WAYLAND_DISPLAY is not set";
    std::string path = name;
    if (name.front() != '/') {
        std::string runtimeDir = environment("XDG_RUNTIME_DIR");
        if (runtimeDir.empty())
            return "XDG_RUNTIME_DIR is not set for the Wayland display \"" + name + "\"";
        path = runtimeDir + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return "the Wayland socket path is too long: " + path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    if (!connected)
        return "cannot connect to the Wayland display \"" + path + "\"";
    return std::nullopt;
}

std::optional<std::string> problemFor(const std::string& plugin)
{
    if (plugin == "xcb")
        return x11Problem();
    if (plugin.rfind("wayland", 0) == 0)
        return waylandProblem();
    return std::nullopt; // offscreen, vnc, eglfs ...: Qt's own business
}

} // namespace

std::string ChosenPlatform()
{
    return environment("QT_QPA_PLATFORM");
}

std::optional<std::string> FindDisplayProblem(const std::string& platform)
{
    if (platform.empty()) {
        // Qt's default: X11, or Wayland where that is all there is.
        auto x11 = x11Problem();
        if (!x11)
            return std::nullopt;
        auto wayland = waylandProblem();
        if (!wayland)
            return std::nullopt;
        if (environment("DISPLAY").empty() && environment("WAYLAND_DISPLAY").empty())
            return "no display to connect to (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return environment("DISPLAY").empty() ? wayland : x11;
    }
    // A list such as "wayland;xcb" is tried in order; one usable entry is enough.
    std::optional<std::string> firstProblem;
    std::size_t start = 0;
    while (start <= platform.size()) {
        std::size_t end = platform.find(';', start);
        std::string entry = platform.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string plugin = entry.substr(0, entry.find(':')); // options follow a ':'
        auto problem = problemFor(plugin);
        if (!problem)
            return std::nullopt;
        if (!firstProblem)
            firstProblem = problem;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return firstProblem;
}

} // namespace ui
