// The module the program loads for its first JPEG-2000 file: the decoder and OpenJPEG behind one entry point.
#include "Jpeg2000Decoder.h"

#include "kit/ModuleDecoder.h"

TRELVANE_DECODER_MODULE(kit::createJpeg2000Decoder);
