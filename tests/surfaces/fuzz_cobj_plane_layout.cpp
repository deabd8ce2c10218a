// libFuzzer entry for the plane layout computation.
#include <stdlib.h>

#include "tests/surfaces/cobj_layout_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!cobj_fuzz::layout_one(data, size))
        abort();
    return 0;
}
