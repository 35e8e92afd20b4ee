// The window side is a module of its own, loaded only when the program is
// started without files: the converter's start never loads Qt. This is all
// the program needs to know of it.
#pragma once

namespace ui {

inline constexpr const char* kWindowModuleFileName = "trelvane_window.so";
inline constexpr const char* kWindowEntryPoint = "trelvaneRunWindow";

// Runs the window mode with the program's arguments (all of them flags, which
// do nothing there: only the program's name reaches Qt) and returns the
// process's exit code.
using WindowEntryPoint = int (*)(int argc, const char* const* argv);

} // namespace ui
