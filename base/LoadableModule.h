// Parts of the program that are loaded only when they are needed.
//
// Libraries with a high start-up cost (libtiff pulls in a dozen more, the
// window side all of Qt) stay out of the executable: each lives in a module
// of ours that is loaded the first time a file or a mode needs it, so a build
// system calling the converter once per JPEG never pays for them.
#pragma once

#include <string>

namespace base {

// The folder the program's modules live in: <folder of the executable>/../lib/TrelvaneImageTool,
// in the build tree as after installation.
std::string moduleFolder();

// Loads the module of that file name from moduleFolder() (once; later calls
// return the same handle) and looks up symbol in it. Null, with error
// filled, when the module or the symbol cannot be had.
void* loadModuleSymbol(const char* moduleFileName, const char* symbol, std::string& error);

} // namespace base
