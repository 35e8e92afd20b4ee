#include "TrelvaneImageToolApp.h"

int main(int argc, char* argv[])
{
    return TheApp().Run(argc, argv);
}
