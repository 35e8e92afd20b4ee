// --to-png FILE.img...: raw images (.img, .fnt) back to 8-bit RGB PNG files,
// beside each or in -o DIR, never over an existing file.
#pragma once

#include "ScriptCommand.h"

int RunToPngCommand(ScriptArguments& arguments, const ScriptReport& report);

// The PNG's name for a raw image: its extension replaced by ".png", in
// outputDir when that is not empty.
std::string PngNameForRawImage(const std::string& input, const std::string& outputDir);
