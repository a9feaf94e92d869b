// Fuzz target palette_chunk: see fz::runPaletteChunk in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fz::runPaletteChunk(data, size);
    return 0;
}
