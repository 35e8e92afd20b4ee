// The TIFF module: the decoder's one entry point for the program to load.
#include "kit/ModuleDecoder.h"
#include "TiffDecoder.h"

TRELVANE_DECODER_MODULE(kit::createTiffDecoder)
