// The TIFF module: the decoder's one entry point for the program to load.
#include "TiffDecoder.h"

#include "kit/ModuleDecoder.h"

TRELVANE_DECODER_MODULE(kit::createTiffDecoder);
