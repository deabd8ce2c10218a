// libFuzzer entry for programs from intermediate language, from their
// creation through their build.
#include <stdlib.h>

#include "tests/compiler/clcc/il_build_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!clcctest::il_build_fuzz_one(data, size))
        abort();
    return 0;
}
