// --measure FONT: how wide strings are in a bitmap font, and which do not fit.
#pragma once

#include "ScriptCommand.h"

struct GfxFont;

int RunMeasureCommand(ScriptArguments& arguments, const ScriptReport& report);

// What GfxDrawText covers for the code page 1252 text: each byte's advance
// plus the gap after it.
long long DrawnTextWidth(const GfxFont& font, const std::string& text);
