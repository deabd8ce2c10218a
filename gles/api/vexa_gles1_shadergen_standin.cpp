// Stand-in of the built-in OpenGL ES 1.1 fragment shader generator until it
// lands: the binary is a small blob derived from the key (the key words and
// a tag), made through the caller's allocator; the test hook's non-zero
// answer makes the generator fail.

#include <string.h>

#include "gles/api/vexa_gles1_draw.h"
#include "gles/api/vexa_gles_standin.h"

namespace {

const uint32_t kFragmentTag = 0x46534831u; // "FSH1"

void *glesp_blob(const char *what, uint32_t tag, const uint32_t *key, uint32_t words, uint32_t *size,
                 gles1_generator_alloc_fn alloc)
{
    if (gles_standin_call(what) != 0)
        return nullptr;
    const uint32_t bytes = (words + 1) * sizeof(uint32_t);
    uint32_t *blob = static_cast<uint32_t *>(alloc(bytes));
    if (blob == nullptr)
        return nullptr;
    blob[0] = tag;
    memcpy(blob + 1, key, words * sizeof(uint32_t));
    *size = bytes;
    return blob;
}

} // namespace

void *gles1_generate_fragment_shader(const uint32_t *key, uint32_t *size, uint32_t gpu_id, const char *overrides,
                                     gles1_generator_alloc_fn alloc, gles1_generator_free_fn free)
{
    (void)gpu_id;
    (void)overrides;
    (void)free;
    return glesp_blob("gles1_generate_fragment_shader", kFragmentTag, key, GLES1_FRAGMENT_KEY_WORDS, size, alloc);
}
