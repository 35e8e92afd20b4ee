/*
 * Locates modules relative to the running executable, not the working directory, and resolves one
 * symbol in them. No handle is closed here, so a returned address stays usable after the call.
 */
#include "LoadableModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace base {

std::string moduleFolder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "../lib/TrelvaneImageTool";
    // readlink writes no NUL, so the string takes its end from length.
    std::string exe(path, std::size_t(length));
    std::string folder = exe.substr(0, exe.rfind('/'));
    return folder + "/../lib/TrelvaneImageTool";
}

void* loadModuleSymbol(const char* moduleFileName, const char* symbol, std::string& error)
{
    std::string path = moduleFolder() + "/" + moduleFileName;
    // dlopen counts references: a module already loaded is found again, not loaded twice.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes a function the module cannot resolve fail here, with a reason, not at its
    // first call.
    if (!module) {
        const char* reason = dlerror();
        error = "cannot load " + path + (reason ? std::string(": ") + reason : std::string());
        return nullptr;
    }
    dlerror();
    void* address = dlsym(module, symbol);
    if (!address) {
        error = std::string("the module ") + path + " lacks " + symbol;
        return nullptr;
    }
    return address;
}

} // namespace base
