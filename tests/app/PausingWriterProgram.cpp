// The program itself, writing every output under a temporary name (as on a
// file system without unnamed files) and holding still for up to 30 seconds
// once such a file exists, so that a test can end it at that moment.
//
//     trelvane_pausing_writer OUTPUT|* program-arguments...
//
// OUTPUT is the base name of the output to hold at ("*": every one).
#include "app/TrelvaneImageToolApp.h"
#include "base/AtomicFile.h"

#include <cstring>
#include <unistd.h>

namespace {

const char* g_holdAt = "*";

void holdStill(const char* targetBaseName)
{
    if (std::strcmp(g_holdAt, "*") != 0 && std::strcmp(g_holdAt, targetBaseName) != 0)
        return;
    for (int tick = 0; tick < 300; ++tick)
        usleep(100000);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    g_holdAt = argv[1];
    static const base::AtomicFileTestHooks hooks{true, holdStill};
    base::setAtomicFileTestHooks(&hooks);
    argv[1] = argv[0];
    return TheApp().Run(argc - 1, argv + 1);
}
