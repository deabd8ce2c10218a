// libFuzzer entry for the program binary container's reader, lookups and
// module parses.
#include <stdlib.h>

#include "tests/compiler/clcc/container_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!clcctest::container_fuzz_one(data, size))
        abort();
    return 0;
}
