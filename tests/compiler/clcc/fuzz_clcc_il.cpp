// libFuzzer entry for the check of a program's intermediate language.
#include <stdlib.h>

#include "tests/compiler/clcc/il_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!clcctest::il_fuzz_one(data, size))
        abort();
    return 0;
}
