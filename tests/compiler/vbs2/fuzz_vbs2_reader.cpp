// libFuzzer entry for the VBS2 reader.
#include "tests/compiler/vbs2/vbs2_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vbs2test::fuzz_one(data, size);
    return 0;
}
