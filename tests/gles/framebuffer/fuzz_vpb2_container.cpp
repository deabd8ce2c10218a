// libFuzzer entry for the program container's readers.
#include <stdlib.h>

#include "tests/gles/framebuffer/vpb2_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!vpb2test::fuzz_one(data, size))
        abort();
    return 0;
}
