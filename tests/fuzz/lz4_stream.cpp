// Fuzz target lz4_stream: see fz::runLz4Stream in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fz::runLz4Stream(data, size);
    return 0;
}
