// Shared strings.

#include "cl/src/vexa_vcl_string.h"

#include <string.h>

// Places header and characters in one allocation, so they are freed together; text must be
// zero-terminated and not NULL, since strlen reads it.
vcl_string *vcl_string_create(cctx_device_context *ctx, const char *text)
{
    size_t length = strlen(text);
    void *block = cmem_heap_alloc(&vclp_state(ctx)->memory.heap, sizeof(vcl_string) + length + 1);
    if (block == nullptr)
        return nullptr;
    vcl_string *string = new (block) vcl_string(length);
    memcpy(reinterpret_cast<char *>(string + 1), text, length + 1);
    return string;
}
