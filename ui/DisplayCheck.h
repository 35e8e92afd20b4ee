// Whether Qt will find a display. Qt ends the process with an abort when its
// platform cannot connect, so the window mode asks first and reports plainly.
#pragma once

#include <optional>
#include <string>

namespace ui {

// The Qt platform the arguments or QT_QPA_PLATFORM choose ("-platform NAME"
// wins over the variable); empty when neither chooses one.
std::string ChosenPlatform(int argc, const char* const* argv);

// Why no display can be reached for that platform choice, or nothing when one
// can (or when the platform needs none, like "offscreen").
std::optional<std::string> FindDisplayProblem(const std::string& platform);

} // namespace ui
