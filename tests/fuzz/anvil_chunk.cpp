// Fuzz target anvil_chunk: see fz::runAnvilChunk in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::preferMemoryTmp();
    fz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fz::runAnvilChunk(data, size);
    return 0;
}
