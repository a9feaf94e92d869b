// Fuzz target inflate: see fz::runInflate in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::preferMemoryTmp();
    fz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fz::runInflate(data, size);
    return 0;
}
