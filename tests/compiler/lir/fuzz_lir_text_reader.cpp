// libFuzzer entry for the token form's reader.
#include <stdlib.h>

#include "tests/compiler/lir/lir_text_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!lir_text_fuzz::fuzz_one(data, size))
        abort();
    return 0;
}
