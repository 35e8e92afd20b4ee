// Whether Qt will find a display. Qt ends the process with an abort when its
// platform cannot connect, so the window mode asks first and reports plainly.
#pragma once

#include <optional>
#include <string>

namespace ui {

// The Qt platform QT_QPA_PLATFORM chooses; empty when it chooses none. (The
// window mode has no file arguments, so Qt's "-platform NAME" cannot be given.)
std::string chosenPlatform();

// Why no display can be reached for that platform choice, or nothing when one
// can (or when the platform needs none, like "offscreen"). A named platform
// must also be one of Qt's platform plugins; a list ("wayland;xcb") needs one
// usable entry.
std::optional<std::string> findDisplayProblem(const std::string& platform);

} // namespace ui
