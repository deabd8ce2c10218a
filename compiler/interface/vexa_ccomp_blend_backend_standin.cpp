// Stand-in for the back end of blend shaders until it emits blend code: the
// binary has the shape the blend cache reads (a blend chunk with one code
// record and its register and storage needs), and the code is the token form
// of the generated module after the request's words, so that equal
// requests give equal code and different ones different code.

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "compiler/interface/vexa_ccomp_blend.h"
#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_text.h"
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

int cmpbep_blend_backend(cmpbep_pool *, void *, void *user, lir_target *, lir_module *module,
                         cmpbep_word_buffer *output, essl_compiler_options *)
{
    const auto *request = static_cast<const cmpbe_blend_request *>(user);
    if (request == nullptr || output == nullptr)
        return 0;
    cmpbep_blend_shape shape = {16, 0, 0, 0, 0};
    cmpbep_blend_hook_fn hook = cmpbep_blend_hook.load();
    if (hook != nullptr)
        hook(request, &shape);
    if (shape.fail || shape.code_size % 4 != 0)
        return 0;

    // The code stands for the shader the generator built: the request's
    // equation word, control word and constants, then the module's token
    // form.
    lir_context *context = module->context;
    uint32_t text_size = 0;
    char *text = lir_context_write_text(context, &text_size, 1, context->alloc, context->free);
    if (text == nullptr)
        return 0;
    uint8_t words[24];
    memcpy(&words[0], &request->equation, 4);
    memcpy(&words[4], &request->control, 4);
    memcpy(&words[8], request->constants, 16);
    const uint32_t length = sizeof words + text_size;
    uint32_t code_size = shape.code_size != 0 ? shape.code_size : (length + 3) & ~3u;
    auto *code = static_cast<u8 *>(calloc(code_size, 1));
    if (code == nullptr) {
        context->free(text);
        return 0;
    }
    for (uint32_t i = 0; i < code_size; i++) {
        uint32_t at = i % length;
        code[i] = at < sizeof words ? words[at] : static_cast<u8>(text[at - sizeof words]);
    }
    context->free(text);

    cmpbe_chunk_EBIN ebin;
    memset(&ebin, 0, sizeof ebin);
    ebin.fsha.tls_size = shape.tls_size;
    ebin.fsha.nof_reg = shape.register_count;
    ebin.objc.size = code_size;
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

    int ok = 0;
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    if (vbs2_stream_init_writer(&stream, cmpbep_writer_alloc, cmpbep_writer_free, nullptr) == VBS2_STATUS_OK) {
        if (vbs2_write_binary(&stream, &root) == VBS2_STATUS_OK) {
            ok = 1;
            // Whole words, the last one padded with zeros.
            for (size_t at = 0; ok && at < stream.size; at += 4) {
                uint32_t word = 0;
                for (size_t i = 0; i < 4 && at + i < stream.size; i++)
                    word |= uint32_t(static_cast<const u8 *>(stream.buffer)[at + i]) << (8 * i);
                ok = cmpbep_word_buffer_append_bits(output, 32, word);
            }
        }
        vbs2_stream_term(&stream);
    }
    free(code);
    return ok;
}
