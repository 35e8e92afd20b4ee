// --render OUT.png: pictures and text drawn on the black 720 x 576 screen in
// the order given, as the device draws them, and the screen written as PNG.
#pragma once

#include "ScriptCommand.h"

int RunRenderCommand(ScriptArguments& arguments, const ScriptReport& report);
