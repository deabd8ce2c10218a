// libFuzzer entry for the VBS2 reader.
#include <stdlib.h>

#include "tests/compiler/vbs2/vbs2_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!vbs2test::fuzz_one(data, size))
        abort();
    return 0;
}
