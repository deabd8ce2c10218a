// The blend tests' view of the blend-shader generator: the test binaries
// link with --wrap=cmpbe_blend_shadergen_generate_shader, so the cache's
// calls arrive here, are counted, and reach the real generator, whose
// binary a test may fail or reshape (another register need, the code
// outside a blend chunk) by reading and rewriting its records.

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/gfx/blend_fixture.h"

namespace {

// The reader's and writer's blocks, freed together.
struct Blocks {
    std::vector<void *> all;
    ~Blocks()
    {
        for (void *p : all)
            free(p);
    }
};

void *BlockAlloc(void *user, size_t size)
{
    void *p = calloc(1, size != 0 ? size : 1);
    if (p != nullptr && user != nullptr)
        static_cast<Blocks *>(user)->all.push_back(p);
    return p;
}

void BlockFree(void *user, void *p)
{
    if (user == nullptr)
        free(p);
}

// The binary's records, read into `blocks`; NULL when it does not read.
cmpbe_chunk_VBS2 *ReadBinary(const void *binary, uint32_t size, Blocks *blocks)
{
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.user_data = blocks;
    vbs2_stream_init_reader(&stream, BlockAlloc, BlockFree, nullptr, binary, size);
    stream.user_data = blocks;
    cmpbe_chunk_VBS2 *root = nullptr;
    const u32 status = vbs2_read_binary(&stream, &root);
    vbs2_stream_term(&stream);
    return status == VBS2_STATUS_OK ? root : nullptr;
}

// The generator's binary with the settings' register need, or with its
// code in a common chunk instead of the blend chunk.
void *Reshape(void *binary, uint32_t *size, void *(*alloc)(uint32_t size), void (*release)(void *block))
{
    blend_test::HookSettings &h = blend_test::Hook();
    Blocks blocks;
    cmpbe_chunk_VBS2 *root = ReadBinary(binary, *size, &blocks);
    release(binary);
    *size = 0;
    if (root == nullptr || root->cble == nullptr)
        return nullptr;
    cmpbe_chunk_EBIN ebin = root->cble->ebin;
    if (h.register_count != 0)
        ebin.fsha.nof_reg = h.register_count;
    cmpbe_chunk_CBLE cble = *root->cble;
    cble.ebin = ebin;
    cmpbe_chunk_CVER cver;
    memset(&cver, 0, sizeof cver);
    cver.cmmn.nof_ebin = 1;
    cver.cmmn.ebin = &ebin;
    cmpbe_chunk_VBS2 shaped;
    memset(&shaped, 0, sizeof shaped);
    shaped.version = root->version;
    if (h.no_blend_chunk)
        shaped.cver = &cver;
    else
        shaped.cble = &cble;

    void *out = nullptr;
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    if (vbs2_stream_init_writer(&stream, BlockAlloc, BlockFree, nullptr) == VBS2_STATUS_OK) {
        if (vbs2_write_binary(&stream, &shaped) == VBS2_STATUS_OK) {
            // Whole words, as the generator hands them over.
            const uint32_t whole = uint32_t((stream.size + 3) & ~size_t(3));
            out = alloc(whole);
            if (out != nullptr) {
                memset(out, 0, whole);
                memcpy(out, stream.buffer, stream.size);
                *size = whole;
            }
        }
        vbs2_stream_term(&stream);
    }
    return out;
}

} // namespace

extern "C" void *__wrap_cmpbe_blend_shadergen_generate_shader(const cmpbe_blend_request *request, uint32_t *size,
                                                              uint32_t gpu_id, const char *options,
                                                              void *(*alloc)(uint32_t size),
                                                              void (*release)(void *block))
{
    blend_test::HookSettings &h = blend_test::Hook();
    h.calls++;
    if (h.inside != nullptr)
        h.inside();
    if (h.fail) {
        *size = 0;
        return nullptr;
    }
    void *binary = __real_cmpbe_blend_shadergen_generate_shader(request, size, gpu_id, options, alloc, release);
    if (binary == nullptr || (h.register_count == 0 && !h.no_blend_chunk))
        return binary;
    return Reshape(binary, size, alloc, release);
}

std::vector<uint8_t> blend_test::CodeOf(const cmpbe_blend_request &request, uint32_t *register_count)
{
    std::vector<uint8_t> code;
    uint32_t size = 0;
    void *binary = __real_cmpbe_blend_shadergen_generate_shader(
        &request, &size, 0, nullptr, [](uint32_t n) { return malloc(n); }, free);
    if (binary == nullptr)
        return code;
    Blocks blocks;
    const cmpbe_chunk_VBS2 *root = ReadBinary(binary, size, &blocks);
    if (root != nullptr && root->cble != nullptr && root->cble->ebin.objc.data != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(root->cble->ebin.objc.data);
        code.assign(bytes, bytes + root->cble->ebin.objc.size);
        if (register_count != nullptr)
            *register_count = root->cble->ebin.fsha.nof_reg;
    }
    free(binary);
    return code;
}
