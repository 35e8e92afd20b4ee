// The viewer's commands in one table: the keys that run each, its menu text,
// its status-bar prompt and the line that --help and the window's F1 list.
// The window builds its View menu, its toolbar buttons and its key handling
// from the table; the program prints the help from it. Plain C++, so that
// both sides read it without depending on each other.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>

namespace base {

// What a row does; the window maps each to the viewer's method.
enum class ViewerCommand {
    Next,
    Previous,
    First,
    Last,
    ZoomIn,
    ZoomOut,
    ActualSize,
    ColourKey,
    FontPage,
    SafeAreas,
    PixelAspect,
    SaveScreen,
    Help,
};

struct ViewerCommandRow {
    ViewerCommand command;
    // The keys as people read them (in --help, F1 and the README's table).
    const char* keyText;
    // The same keys as Qt spells them ("PgDown", "Ctrl++"), the one the menu
    // shows first; unused places are null. On the font page the keys that
    // type a character type it instead, and their Ctrl forms run the command.
    std::array<const char*, 6> keys;
    const char* menuText;
    // Status-bar text, a newline, and the tooltip.
    const char* prompt;
    // What --help and F1 say the keys do; may run on over several lines.
    const char* help;
};

inline constexpr ViewerCommandRow kViewerCommands[] = {
    {ViewerCommand::Next, "Right, Page Down", {"Right", "PgDown"}, "&Next File",
     "Show the next file\nNext File", "next file"},
    {ViewerCommand::Previous, "Left, Page Up", {"Left", "PgUp"}, "&Previous File",
     "Show the previous file\nPrevious File", "previous file"},
    {ViewerCommand::First, "Home", {"Home"}, "&First File", "Show the first file\nFirst File", "first file"},
    {ViewerCommand::Last, "End", {"End"}, "&Last File", "Show the last file\nLast File", "last file"},
    {ViewerCommand::ZoomIn, "+", {"+", "=", "Num++", "Ctrl++", "Ctrl+="}, "Zoom &In",
     "Zoom in by one whole factor, up to 8 x, nearest pixels\nZoom In", "zoom in (up to 8 x, nearest pixels)"},
    {ViewerCommand::ZoomOut, "-", {"-", "Num+-", "Ctrl+-"}, "Zoom &Out", "Zoom out by one whole factor\nZoom Out",
     "zoom out"},
    {ViewerCommand::ActualSize, "0", {"0", "Num+0", "Ctrl+0"}, "&Actual Size",
     "Show the screen pixel for pixel (1 x)\nActual Size", "back to 1 x"},
    {ViewerCommand::ColourKey, "K", {"K", "Ctrl+K"}, "Colour &Key",
     "Skip the pixels of the top-left pixel's colour, as the device does, over a checkerboard\nColour Key",
     "colour key from the top-left pixel, over a checkerboard"},
    {ViewerCommand::FontPage, "F", {"F"}, "Font Pa&ge",
     "Show the file cut into a font, with a line of text to type\nFont Page",
     "font page: typing edits the text line, Backspace deletes,\n"
     "Enter starts a new line, Escape goes back to the picture\n"
     "(Ctrl with +, -, 0 and K works there too)"},
    {ViewerCommand::SafeAreas, "S", {"S"}, "Safe A&reas",
     "Show the safe areas: off, 4:3, 16:9\nSafe Areas", "safe areas: off, 4:3, 16:9"},
    {ViewerCommand::PixelAspect, "A", {"A"}, "Pi&xel Aspect",
     "Show the pixels as a television shows them: square, 4:3, 16:9\nPixel Aspect",
     "pixel aspect: square, 4:3, 16:9"},
    {ViewerCommand::SaveScreen, "Ctrl+Shift+S", {"Ctrl+Shift+S"}, "Save Scr&een",
     "Save the screen as NAME.screen.png beside the file\nSave Screen",
     "save the screen as NAME.screen.png beside the file"},
    {ViewerCommand::Help, "F1", {"F1"}, "Viewer &Keys", "List the viewer's keys\nViewer Keys", "this list"},
};

// The rows stand in the order of the commands, so a command's row is found by its number.
inline constexpr bool viewerCommandsInOrder()
{
    for (std::size_t i = 0; i < std::size(kViewerCommands); ++i)
        if (kViewerCommands[i].command != ViewerCommand(i))
            return false;
    return std::size(kViewerCommands) == std::size_t(ViewerCommand::Help) + 1;
}
static_assert(viewerCommandsInOrder(), "one row a command, in the order of ViewerCommand");

inline constexpr const ViewerCommandRow& viewerCommandRow(ViewerCommand command)
{
    return kViewerCommands[std::size_t(command)];
}

// The list of keys as --help and F1 show it: one row a command, the keys in
// a column of their own, continuation lines indented under the text.
inline std::string viewerKeysHelp()
{
    constexpr std::size_t kKeyColumn = 21;
    std::string text;
    for (const ViewerCommandRow& row : kViewerCommands) {
        std::string keys = std::string("  ") + row.keyText;
        keys.resize(std::max(keys.size() + 1, kKeyColumn), ' ');
        text += keys;
        for (const char* c = row.help; *c; ++c) {
            text += *c;
            if (*c == '\n')
                text += std::string(kKeyColumn, ' ');
        }
        text += '\n';
    }
    return text;
}

} // namespace base
