// libFuzzer entry for the compiler's load of program binaries.
#include <stdlib.h>

#include "tests/compiler/clcc/load_binary_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!clcctest::load_binary_fuzz_one(data, size))
        abort();
    return 0;
}
