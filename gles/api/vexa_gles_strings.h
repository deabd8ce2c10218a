#ifndef VEXA_GLES_STRINGS_H
#define VEXA_GLES_STRINGS_H

// glGetString and glGetStringi: vendor, GPU, versions and the extension
// lists of both API generations. The lists are two constant tables whose
// entries can be withheld per GPU product and above a level; every caller
// asks for one fixed GPU identity, so they do not depend on the GPU the
// process runs on.

#include <stddef.h>
#include <stdint.h>

struct gles_context;

// The identity and level every list is built for.
#define GLES_EXTENSIONS_GPU_IDENTITY 0x120000u
#define GLES_EXTENSIONS_LEVEL 0u

// Sizes of the two process-wide version buffers.
#define GLES_VERSION_BUFFER_SIZE_GLES1 71u
#define GLES_VERSION_BUFFER_SIZE_GLES2 68u

// Allocation function of the builders: a block of `size` bytes, or NULL.
typedef void *(*gles_string_alloc_fn)(void *alloc_ctx, size_t size);

// GL_VENDOR and GL_RENDERER; NULL for any other name, with no error.
const char *gles_get_common_string(gles_context *ctx, uint32_t name);

// The cached extension string of the context's device for that API
// generation, built on first use; NULL after an allocation failure, which
// is reported as GL_OUT_OF_MEMORY (the next query builds again).
const char *gles1_get_extensions_string(gles_context *ctx);
const char *gles2_get_extensions_string(gles_context *ctx);

// A new string of the offered names of the table, each followed by one
// space; NULL when `alloc` fails.
char *gles1_build_extensions_string(gles_string_alloc_fn alloc, void *alloc_ctx, uint32_t gpu_identity, uint8_t level);
char *gles2_build_extensions_string(gles_string_alloc_fn alloc, void *alloc_ctx, uint32_t gpu_identity, uint8_t level);

// Offered entries of the OpenGL ES 2.0-3.2 table, and the index-th of them
// (NULL when there is none).
uint32_t gles_count_extensions(uint32_t gpu_identity, uint8_t level);
const char *gles_extension_by_index(uint32_t gpu_identity, uint8_t level, uint32_t index);

// Private: the extension string of API generation `api` (GLES_API_GLES1 or
// GLES_API_GLES2) built with the given allocator on a miss, so that tests
// can fail the build.
const char *glesp_get_extensions_string_with(gles_context *ctx, uint32_t api, gles_string_alloc_fn alloc,
                                             void *alloc_ctx);

#endif
