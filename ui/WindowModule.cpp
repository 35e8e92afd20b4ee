// The window module's one exported entry point; the program looks it up by name.
#include "WindowApp.h"

#include "base/ModuleEntryPoints.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int trelvaneRunWindow(int argc, const char* const* argv,
                                                                        const base::AppLoaders& app,
                                                                        const base::ViewerRequest* viewer)
{
    return ui::runWindowMode(argc, argv, app, viewer);
}

// The program and the module must agree on the entry point's type.
static_assert(std::is_same_v<decltype(&trelvaneRunWindow), base::WindowEntryPoint>);
