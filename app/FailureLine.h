// How the program names a failed file: "FILE: REASON", and on its error
// stream the line "TrelvaneImageTool: FILE: REASON". Names and reasons may
// hold any byte: both are made printable, so that each report stays one line
// and nothing in it reaches the terminal as a control sequence.
#pragma once

#include "kit/KitError.h"

#include <string>

// "FILE: REASON"; for an error, its file and kit::toString's reason.
std::string FailureText(const std::string& file, const std::string& reason);
std::string FailureText(const kit::Error& error);

// The line of the error stream, ending in a line break.
std::string FailureLine(const std::string& file, const std::string& reason);
std::string FailureLine(const kit::Error& error);
