// Stand-in blend-shader generator until the back end emits blend code: the
// binary has the shape the blend cache reads (a blend chunk with one code
// record and its register and storage needs), and the code is the request's
// equation word, control word and constants repeated, so that equal requests
// give equal code and different ones different code.

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "compiler/interface/vexa_ccomp_blend.h"
#include "compiler/vbs2/vexa_vbs2.h"

namespace {

std::atomic<cmpbep_blend_hook_fn> cmpbep_blend_hook{nullptr};

void *cmpbep_writer_alloc(void *user_data, size_t size)
{
    (void)user_data;
    return malloc(size);
}

void cmpbep_writer_free(void *user_data, void *pointer)
{
    (void)user_data;
    free(pointer);
}

} // namespace

void cmpbep_set_blend_hook(cmpbep_blend_hook_fn hook)
{
    cmpbep_blend_hook.store(hook);
}

void *cmpbe_blend_shadergen_generate_shader(const cmpbe_blend_request *request, uint32_t *size, uint32_t gpu_id,
                                            const char *options, void *(*alloc)(uint32_t size),
                                            void (*release)(void *block))
{
    (void)gpu_id;
    (void)options;
    (void)release;
    *size = 0;
    cmpbep_blend_shape shape = {16, 0, 64, 0, 0};
    cmpbep_blend_hook_fn hook = cmpbep_blend_hook.load();
    if (hook != nullptr)
        hook(request, &shape);
    if (shape.fail || shape.code_size == 0 || shape.code_size % 4 != 0)
        return nullptr;

    uint32_t words[6];
    memcpy(&words[0], &request->equation, 4);
    memcpy(&words[1], &request->control, 4);
    memcpy(&words[2], request->constants, 16);
    auto *code = static_cast<u8 *>(malloc(shape.code_size));
    if (code == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < shape.code_size / 4; i++)
        memcpy(code + 4 * i, &words[i % 6], 4);

    cmpbe_chunk_EBIN ebin;
    memset(&ebin, 0, sizeof ebin);
    ebin.fsha.tls_size = shape.tls_size;
    ebin.fsha.nof_reg = shape.register_count;
    ebin.objc.size = shape.code_size;
    ebin.objc.data = code;
    cmpbe_chunk_CBLE cble;
    memset(&cble, 0, sizeof cble);
    cble.ebin = ebin;
    cmpbe_chunk_CVER cver;
    memset(&cver, 0, sizeof cver);
    cver.cmmn.nof_ebin = 1;
    cver.cmmn.ebin = &ebin;
    cmpbe_chunk_VBS2 root;
    memset(&root, 0, sizeof root);
    root.version = VBS2_FORMAT_VERSION;
    if (shape.no_blend_chunk)
        root.cver = &cver;
    else
        root.cble = &cble;

    void *out = nullptr;
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    if (vbs2_stream_init_writer(&stream, cmpbep_writer_alloc, cmpbep_writer_free, nullptr) == VBS2_STATUS_OK) {
        if (vbs2_write_binary(&stream, &root) == VBS2_STATUS_OK) {
            out = alloc(stream.size);
            if (out != nullptr) {
                memcpy(out, stream.buffer, stream.size);
                *size = stream.size;
            }
        }
        vbs2_stream_term(&stream);
    }
    free(code);
    return out;
}
