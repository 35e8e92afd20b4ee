#include "DisplayCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>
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

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The names of the platform plugins Qt can find, in lower case (Qt matches
// them regardless of case). Read from the plugins' metadata, which Qt keeps
// apart from the code: nothing is loaded.
std::set<std::string> platformPluginKeys()
{
    QStringList folders;
    // The folders Qt searches: QT_QPA_PLATFORM_PLUGIN_PATH itself, then the
    // "platforms" folder of every plugin path and of the program's folder.
    if (QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !direct.isEmpty())
        folders << direct;
    QStringList pluginPaths = qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    pluginPaths << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath(); !programFolder.isEmpty())
        pluginPaths << programFolder;
    for (const QString& path : pluginPaths)
        folders << path + QStringLiteral("/platforms");

    std::set<std::string> keys;
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            const QJsonObject metaData = QPluginLoader(file.absoluteFilePath()).metaData();
            if (!metaData.value(QStringLiteral("IID")).toString().startsWith(
                    QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
                continue;
            for (const QJsonValue key : metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
                keys.insert(lowerCase(key.toString().toStdString()));
        }
    }
    return keys;
}

// The linux framebuffer plugin draws on the device its "fb=" option names,
// or else on the first framebuffer it finds.
std::optional<std::string> framebufferProblem(const std::string& options)
{
    std::vector<std::string> devices{"/dev/fb0", "/dev/graphics/fb0"};
    std::size_t start = 0;
    while (start < options.size()) {
        std::size_t end = options.find(':', start);
        std::string option = options.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (option.rfind("fb=", 0) == 0)
            devices = {option.substr(3)};
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    int firstError = 0;
    for (const std::string& device : devices) {
        if (access(device.c_str(), R_OK | W_OK) == 0)
            return std::nullopt;
        if (!firstError)
            firstError = errno;
    }
    return "cannot use the framebuffer device " + devices[0] + ": " + std::strerror(firstError);
}

// One entry of the platform list: a plugin name and its options after ':'.
std::optional<std::string> problemFor(const std::string& entry, const std::set<std::string>& available)
{
    const std::size_t colon = entry.find(':');
    const std::string plugin = lowerCase(entry.substr(0, colon));
    const std::string options = colon == std::string::npos ? std::string() : entry.substr(colon + 1);
    if (!available.count(plugin))
        return "Qt has no platform plugin \"" + entry.substr(0, colon) + "\"";
    if (plugin == "xcb")
        return x11Problem();
    if (plugin.rfind("wayland", 0) == 0)
        return waylandProblem();
    if (plugin == "linuxfb")
        return framebufferProblem(options);
    // offscreen, vnc, eglfs ...: whatever else they need, Qt finds out.
    return std::nullopt;
}

} // namespace

std::string chosenPlatform()
{
    return environment("QT_QPA_PLATFORM");
}

std::optional<std::string> findDisplayProblem(const std::string& platform)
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
    const std::set<std::string> available = platformPluginKeys();
    std::vector<std::pair<std::string, std::string>> problems; // plugin, problem
    std::size_t start = 0;
    while (start <= platform.size()) {
        std::size_t end = platform.find(';', start);
        std::string entry = platform.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto problem = problemFor(entry, available);
        if (!problem)
            return std::nullopt;
        problems.emplace_back(entry.substr(0, entry.find(':')), *problem);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (problems.size() == 1)
        return problems[0].second;
    std::string all = "no platform in QT_QPA_PLATFORM can start (";
    for (std::size_t i = 0; i < problems.size(); ++i)
        all += (i ? "; " : "") + problems[i].first + ": " + problems[i].second;
    return all + ")";
}

} // namespace ui
