// --info FILE...: one line per file, what it holds and what converting it
// keeps, drops or changes; --json prints the same facts as one JSON object a line.
#pragma once

#include "ScriptCommand.h"

int RunInfoCommand(ScriptArguments& arguments, const ScriptReport& report);
