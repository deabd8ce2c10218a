// Shader objects: source strings, compile state and binaries.

#include <string.h>

#include "device/vexa_cctx.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// Owns a shader's source text and its compile result under a reference count. Setting a source
// joins the given strings into one block with a table of their sizes; setting a binary resets the
// compile state and describes the binary in its code record. The logs and the code record are
// reached through the compile pointer, which create aims at the state embedded in the shader. The
// last release runs destroy, which frees an owned binary, the allocator and the source.
void cpomp_shader_drop_source(cpom_shader *shader)
{
    cmem_heap_free(shader->source);
    cmem_heap_free(shader->string_lengths);
    shader->source = nullptr;
    shader->string_lengths = nullptr;
    shader->source_length = 0;
    shader->string_count = 0;
}

} // namespace

cpom_shader *cpom_shader_create(cctx_device_context *ctx, gfx_backend_context *backend, uint32_t kind)
{
    cpom_shader *shader = cpomp_new<cpom_shader>(ctx);
    if (shader == nullptr)
        return nullptr;
    shader->kind = kind;
    // The destroy callback is registered before the first step that can fail, so the error path
    // below can simply release the shader.
    cpom_ref_init(&shader->ref, cpom_shader_destroy);
    shader->compile = &shader->state;
    shader->state.backend = backend;
    cpom_stage_code_init_none(&shader->state.code);
    if (gfx_linear_allocator_init(&shader->state.allocator, backend, &backend->host_allocator, &backend->host_allocator,
                                  1) != 0) {
        cpom_shader_release(shader);
        return nullptr;
    }
    return shader;
}

void cpom_shader_destroy(void *record)
{
    auto *shader = static_cast<cpom_shader *>(record);
    cmem_heap_free(shader->state.owned_binary);
    gfx_linear_allocator_term(&shader->state.allocator);
    cpomp_shader_drop_source(shader);
    cmem_heap_free(shader);
}

void cpom_shader_retain(cpom_shader *shader)
{
    cpom_ref_retain(&shader->ref);
}

void cpom_shader_release(cpom_shader *shader)
{
    if (shader != nullptr)
        cpom_ref_release(&shader->ref, shader);
}

uint32_t cpom_shader_set_source(cpom_shader *shader, cctx_device_context *ctx, int32_t count,
                                const char *const *strings, const int32_t *lengths)
{
    // The old source goes first, so a call that fails or gives no strings leaves the shader
    // without source rather than with the previous one.
    cpomp_shader_drop_source(shader);
    if (count < 1 || strings == nullptr)
        return 0;
    uint32_t n = static_cast<uint32_t>(count);
    auto *sizes = static_cast<uint32_t *>(cpom_host_alloc(ctx, sizeof(uint32_t) * n));
    if (sizes == nullptr)
        return 2;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; i++) {
        // A null string counts as empty whatever its length says; a missing length array or a
        // negative length means the string ends at its NUL. Strings "ab", null, "cde" with lengths
        // -1, 5, 2 give sizes 2, 0, 2 and the joined text "abcd".
        if (strings[i] == nullptr)
            sizes[i] = 0;
        else if (lengths == nullptr || lengths[i] < 0)
            sizes[i] = static_cast<uint32_t>(strnlen(strings[i], UINT32_MAX));
        else
            sizes[i] = static_cast<uint32_t>(lengths[i]);
        total += sizes[i];
    }
    // One byte at least, so that an all-empty source still has a block.
    auto *text = static_cast<char *>(cmem_heap_alloc(&cpomp_state(ctx)->host_heap, total != 0 ? total : 1));
    if (text == nullptr) {
        cmem_heap_free(sizes);
        return 2;
    }
    uint64_t at = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (sizes[i] != 0)
            memcpy(text + at, strings[i], sizes[i]);
        at += sizes[i];
    }
    // The fields are set only once both blocks exist, and the shader takes over sizes as its
    // length table. The text gets no closing NUL, so readers must go by source_length.
    shader->source = text;
    shader->source_length = total;
    shader->string_lengths = sizes;
    shader->string_count = n;
    return 0;
}

void cpom_shader_get_source(const cpom_shader *shader, const char **text, uint64_t *length)
{
    *text = shader->source;
    *length = shader->source_length;
}

void cpom_shader_set_robust(cpom_shader *shader, uint8_t flag)
{
    shader->robust = flag;
}

uint8_t cpom_shader_get_compile_status(const cpom_shader *shader)
{
    return shader->compile_status;
}

void cpom_shader_get_compile_log(const cpom_shader *shader, const char **text, uint64_t *length)
{
    *text = shader->compile->info_log;
    *length = shader->compile->info_log_length;
}

void cpom_shader_get_info_log(const cpom_shader *shader, const char **text, uint64_t *length)
{
    cpom_shader_get_compile_log(shader, text, length);
}

void cpom_shader_reset_and_set_binary(cpom_shader *shader, const void *binary, uint64_t length, uint8_t own)
{
    cpom_shader_compile_state *state = shader->compile;
    cmem_heap_free(state->owned_binary);
    state->owned_binary = nullptr;
    // The code record and log pointers are cleared before the allocator is reset, so neither can
    // still point into memory it takes back.
    cpom_stage_code_init_none(&state->code);
    state->info_log = nullptr;
    state->info_log_length = 0;
    gfx_linear_allocator_reset(&state->allocator);
    if (binary == nullptr)
        return;
    cpom_stage_code_init(&state->code, static_cast<uint8_t>(cpom_shader_kind_to_gpu_stage(shader->kind)), binary,
                         length, CPOM_FORM_BINARY);
    // With own set, the block passes to the state and is freed at the next reset or at destroy, so
    // it must come from the same heap. Otherwise the code record merely borrows it and the caller
    // has to keep it alive.
    if (own != 0)
        state->owned_binary = const_cast<void *>(binary);
}

void cpom_shader_mark_loaded_binary(cpom_shader *shader)
{
    // Setting a binary clears the loaded mark again, so this call has to follow it. Records of
    // another form stay unmarked.
    if (shader->compile->code.form == CPOM_FORM_BINARY)
        shader->compile->code.loaded = 1;
}

void cpom_shader_load_binary(cpom_shader *shader, const void *binary, uint64_t length, uint8_t own)
{
    shader->compile_status = 0;
    cpom_shader_reset_and_set_binary(shader, binary, length, own);
    if (binary != nullptr)
        shader->compile_status = 1;
}
