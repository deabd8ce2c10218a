// libFuzzer entry for the scanner and the parser.
#include <stdlib.h>

#include "tests/compiler/essl/essl_parse_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!essl_test::parse_fuzz_one(data, size))
        abort();
    return 0;
}
