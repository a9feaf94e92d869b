// Fuzz target texture_zip: see fz::runTextureZip in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::preferMemoryTmp();
    fz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fz::runTextureZip(data, size);
    return 0;
}
