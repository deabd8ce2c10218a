// libFuzzer entry for the shader compiler, the linker and the program
// binary, over a display-less context of the drop-in libraries.
#include <stdio.h>
#include <stdlib.h>

#include "tests/gles/framebuffer/gles_program_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!gles_program_fuzz::make_context_current()) {
        fprintf(stderr, "no GLES context\n");
        abort();
    }
    gles_program_fuzz::outcome outcome;
    std::string why;
    if (!gles_program_fuzz::fuzz_one(data, size, &outcome, &why)) {
        fprintf(stderr, "%s\n", why.c_str());
        abort();
    }
    return 0;
}
