// A shader binary back to C source: read into a pool of its own, written
// out by the VBS2 C-source writer, and the text handed over in a block of
// the caller's. The tree dies with the pool, so its numbers are not kept:
// each conversion numbers from 0.

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/vbs2/vexa_vbs2.h"

namespace {

void *cmpbepp_stream_alloc(void *pool, size_t size)
{
    return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(pool), size);
}

// The text in the pool's stream, copied to the caller. 0 or 2.
int cmpbepp_to_c(const cmpbe_v2_compile_request *request, const cmpbe_v2_compilation_result *binary, cmpbep_pool *pool,
                 char **text)
{
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    vbs2_stream_init_reader(&stream, cmpbepp_stream_alloc, nullptr, nullptr, binary->binary,
                            uint32_t(binary->binary_size));
    stream.user_data = pool;
    cmpbe_chunk_VBS2 *root = nullptr;
    if (vbs2_read_binary(&stream, &root) != 0 || root == nullptr)
        return 2;
    if (vbs2_stream_init_writer(&stream, cmpbepp_stream_alloc, nullptr, nullptr) != 0 ||
        vbs2_dump_c_source_afresh(&stream, root) != 0)
        return 2;
    *text = static_cast<char *>(request->alloc(stream.size));
    if (*text == nullptr)
        return 2;
    memcpy(*text, stream.buffer, stream.size);
    return 0;
}

} // namespace

int cmpbe_v2_deserialize_VBS2_to_C(const cmpbe_v2_compile_request *request, const cmpbe_v2_compilation_result *binary,
                                   char **text)
{
    if (binary == nullptr || binary->binary == nullptr)
        return 2;
    cmpbep_allocator allocator;
    cmpbep_allocator_init(&allocator, request->alloc, request->free);
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 0, &allocator))
        return 2;
    // The pool holds the parsed tree and the stream's buffer.
    const int status = cmpbepp_to_c(request, binary, &pool, text);
    cmpbep_pool_destroy(&pool);
    return status;
}
