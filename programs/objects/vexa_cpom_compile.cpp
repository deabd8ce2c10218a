// The compile and link driver: shaders through the program compiler (and
// the application's blob cache), programs through the GPU program build,
// the linker and the binding of linked resources to compiled bindings.

#include <string.h>

#include <initializer_list>

#include "compiler/vbs2/vexa_vbs2.h"
#include "cutils/vexa_cutils_sha1.h"
#include "device/vexa_buildinfo.h"
#include "device/vexa_cctx.h"
#include "gfx/program/vexa_gfx_program_compile.h"
#include "programs/link/vexa_cpom_link_driver.h"
#include "programs/link/vexa_cpom_stage_check.h"
#include "programs/objects/vexa_cpom_compile.h"

// Compiles single shaders from source and links programs from their compiled stages. A shader
// compile leaves code and log in the shader's state. A link picks up that code, finishes the
// stages that are not binaries yet, builds the GPU program, runs the linker over the reflection
// the build wrote, and then ties linked resources to descriptor bindings. One cpomp_link_state
// carries the data from step to step, so their order matters. Statuses are numbers: 0 is success,
// 2 out of memory, and 3 a shader or program at fault.
const char cpom_missing_main_log[] = "0:1: L0009: Missing main() function for shader";

namespace {

// Byte layout of the reflection block: a 96-byte root for each GPU stage, and from byte 576, six
// roots in, a 4-byte language word for each. Stage 2 has its root at 192 and its word at 584. Both
// numbers must agree with what the build writes.
const uint32_t cpomp_root_size = 96;
const uint32_t cpomp_reflection_languages = 576;
// Descriptor-set uniform buffers follow the fourteen reserved ones.
const int32_t cpomp_first_set_uniform_buffer = 14;

bool cpomp_has_slot(uint8_t mask, uint32_t slot)
{
    return (mask >> slot & 1u) != 0;
}

// Compute has a slot of its own; the other stages are numbered one below their slots, so graphics
// stage 2 is slot 3.
uint32_t cpomp_gpu_stage_to_slot(uint32_t stage)
{
    return stage == CPOM_GPU_STAGE_COMPUTE ? CPOM_SLOT_COMPUTE : stage + 1;
}

// The cache adapter of one compile: present only with callbacks, which
// also put the build digest into the options.
struct cpomp_cache {
    cpom_blob_cache_adapter adapter;
    cpom_blob_cache_adapter *use;
};

// Must run after the options are filled, because filling clears them and would wipe the digest.
// The use pointer leads into *cache itself, so the struct has to stay in place while a compile
// uses it.
void cpomp_cache_init(cpomp_cache *cache, cctx_device_context *ctx, const cpom_blob_cache_callbacks *callbacks,
                      cpom_link_options *options)
{
    cache->use = nullptr;
    if (callbacks == nullptr)
        return;
    cpom_build_digest(options->build_digest);
    cpom_blob_cache_adapter_init(&cache->adapter, callbacks, ctx);
    cache->use = &cache->adapter;
}

// Lives on the stack for one link and must not be copied, since outputs starts out pointing at
// out_codes inside it. The stages pointers borrow the shaders' own code records. The compiler may
// replace an outputs pointer, so results are read through outputs and not from out_codes.
struct cpomp_link_state {
    cctx_device_context *ctx;
    cpom_program *program;
    cpom_linked_program *linked;
    gfx_backend_context *backend;
    cpom_gpu_program_data *data;
    cpom_link_options options;
    gfx_capture_request capture;
    const cpom_stage_code *stages[CPOM_GPU_STAGE_COUNT];
    cpom_stage_code out_codes[CPOM_GPU_STAGE_COUNT];
    cpom_stage_code *outputs[CPOM_GPU_STAGE_COUNT];
    gfx_program_info_log logs[CPOM_GPU_STAGE_COUNT];
    // Filled by the GPU program build through reflection_out; while it is NULL there is nothing
    // for the linker to read.
    uint8_t *reflection;
};

// One compile call of the stages present in `stages`; their logs are kept
// for the link log whatever the outcome.
uint32_t cpomp_compile_stages(cpomp_link_state *s, const cpom_stage_code *const *stages, cpomp_cache *cache,
                              gfx_linear_allocator *scratch)
{
    gfx_program_compile_request request;
    memset(&request, 0, sizeof request);
    request.options = GFX_COMPILE_RETURN_LOGS;
    cpom_stage_code *outputs[CPOM_GPU_STAGE_COUNT] = {};
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++)
        if (stages[g] != nullptr)
            outputs[g] = s->outputs[g];
    // The compiler hands back records of its own in place of ours.
    uint32_t status = gfx_program_compile_cached(&request, stages, outputs, 1, &s->options, cache->use, scratch);
    // Runs after a failure too, but only for the stages of this call, so a one-stage call leaves
    // the results of earlier calls alone.
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++) {
        if (stages[g] == nullptr)
            continue;
        s->logs[g] = request.logs[g];
        s->outputs[g] = outputs[g];
    }
    return status;
}

void *cpomp_check_alloc(void *user, size_t size)
{
    return cmem_chunk_pool_alloc(static_cast<cmem_chunk_pool *>(user), size);
}

void cpomp_check_free(void *user, void *pointer)
{
    // Chunk memory goes back with the mark.
    (void)user;
    (void)pointer;
}

// Stage binaries the application loaded (glShaderBinary installs them
// unread and marks them `loaded`) are read against the link's limits
// before anything is built from them: one of another stage, or one whose interface no table of the link
// can hold, fails the link with a log line. -> 0, 2 out of memory, 3.
uint32_t cpomp_check_loaded_binaries(cpomp_link_state *s)
{
    const uint32_t *limits = s->program->limits;
    if (limits == nullptr)
        return 0;
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++) {
        const cpom_stage_code *code = s->stages[g];
        if (code == nullptr || code->form != CPOM_FORM_BINARY || code->loaded == 0)
            continue;
        cmem_chunk_pool *pool = &cpomp_state(s->ctx)->host_chunks;
        // Each binary is decoded into chunk memory that goes back right after the check, so root
        // is dead from then on and only the verdict in fits survives.
        cmem_chunk_mark *mark = cmem_chunk_pool_get_chunk(pool);
        if (mark == nullptr)
            return 2;
        vbs2_stream stream;
        memset(&stream, 0, sizeof stream);
        stream.user_data = pool;
        vbs2_stream_init_reader(&stream, cpomp_check_alloc, cpomp_check_free, nullptr, code->data, code->length);
        cmpbe_chunk_VBS2 *root = nullptr;
        // The read has to succeed and yield a root before the stage check may look at it, so the
        // order of these tests matters.
        const bool fits = vbs2_read_binary(&stream, &root) == 0 && root != nullptr &&
                          cpom_stage_binary_check(root, cpomp_gpu_stage_to_slot(g), limits);
        cmem_chunk_pool_put_chunk(mark);
        if (!fits) {
            cpom_log_append_message(&s->program->link_log, "L0001", "Shader binaries are not compatible");
            return 3;
        }
    }
    return 0;
}

// Finishes every stage that is not a final binary yet.
uint32_t cpomp_compile_program(cpomp_link_state *s, const cpom_blob_cache_callbacks *callbacks,
                               gfx_linear_allocator *scratch)
{
    cpomp_cache cache;
    cpomp_cache_init(&cache, s->ctx, callbacks, &s->options);
    // One call can take all stages only when each present one is intermediate. With a binary
    // vertex stage and an intermediate fragment stage, the vertex record is copied across and the
    // fragment stage is compiled alone.
    bool all_intermediate = true;
    for (const cpom_stage_code *code : s->stages)
        if (code != nullptr && code->form != CPOM_FORM_INTERMEDIATE)
            all_intermediate = false;
    if (all_intermediate)
        return cpomp_compile_stages(s, s->stages, &cache, scratch);
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++) {
        if (s->stages[g] == nullptr)
            continue;
        if (s->stages[g]->form == CPOM_FORM_BINARY) {
            *s->outputs[g] = *s->stages[g];
            continue;
        }
        const cpom_stage_code *alone[CPOM_GPU_STAGE_COUNT] = {};
        alone[g] = s->stages[g];
        uint32_t status = cpomp_compile_stages(s, alone, &cache, scratch);
        if (status != 0)
            return status;
    }
    return 0;
}

// Records the capture request twice: in the options for the compiler and in capture for the GPU
// program build. The capture stage is taken from the options, so they are filled first. The names
// are shared with xfb and not copied, so xfb must outlive the link.
void cpomp_fill_link_options(cpomp_link_state *s, const cutils_strdict *bindings, const cpom_xfb_request *xfb,
                             uint8_t separable)
{
    cpom_link_options_fill(&s->options, s->program->stage_mask, bindings, xfb, separable);
    if (xfb != nullptr) {
        s->capture.stage = s->options.xfb_stage;
        s->capture.buffer_mode = s->options.buffer_mode;
        s->capture.count = xfb->count;
        s->capture.names = xfb->names;
    }
}

// The GPU program: a separable program keeps its gfx_program, any other
// the program state built from it.
uint32_t cpomp_build_gpu_program(cpomp_link_state *s, const cpom_xfb_request *xfb, gfx_linear_allocator *scratch)
{
    gfx_program_builder builder;
    memset(&builder, 0, sizeof builder);
    builder.reflection_out = &s->reflection;
    builder.context = s->backend;
    builder.capture = xfb != nullptr ? &s->capture : nullptr;
    builder.state_flag = s->options.separable;
    builder.mode = 1;
    builder.reflection_wanted = 1;
    const cpom_stage_code *stages[CPOM_GPU_STAGE_COUNT];
    // An outputs pointer is set even for a stage the program lacks, so absent stages are sorted
    // out by s->stages.
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++)
        stages[g] = s->stages[g] != nullptr ? s->outputs[g] : nullptr;
    builder.stages = stages;
    if (s->options.separable != 0) {
        gfx_program_created created;
        uint32_t status = gfx_program_create(&builder, &s->data->allocator, &created);
        s->data->program = created.program;
        return status;
    }
    return gfx_program_build_monolithic(&builder, &s->data->allocator, scratch, &s->data->output.state);
}

// Runs the linker over the stage roots the build reflected.
uint32_t cpomp_run_linker(cpomp_link_state *s, const cutils_strdict *bindings, const cpom_xfb_request *xfb,
                          uint32_t build_status)
{
    cmem_chunk_mark *chunk = cmem_chunk_pool_get_chunk(&cpomp_state(s->ctx)->host_chunks);
    if (chunk == nullptr)
        return 2;
    const cmpbe_chunk_VBS2 *roots[CPOM_SLOT_COUNT] = {};
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++)
        if (s->stages[g] != nullptr)
            roots[cpomp_gpu_stage_to_slot(g)] =
                reinterpret_cast<const cmpbe_chunk_VBS2 *>(s->reflection + cpomp_root_size * g);
    // Takes the first nonzero language word in stage order and then stops; a language that is
    // already set is kept.
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT && s->data->language == 0; g++)
        memcpy(&s->data->language, s->reflection + cpomp_reflection_languages + 4 * g, 4);

    // Zeroed so that arena_block starts as NULL; it is released below whether or not collecting
    // and linking succeed.
    cpom_link_input input{};
    input.stage_mask = s->program->stage_mask;
    cpom_log *log = &s->program->link_log;
    uint32_t status = cpom_link_collect_stages(roots, &input, log);
    if (status == 0)
        status = cpom_link_stages(s->ctx, s->linked, &input, bindings, xfb, s->program->limits, log, 0, 1);
    else if (build_status != 0)
        status = build_status;
    cmem_heap_free(input.arena_block);
    cmem_chunk_pool_put_chunk(chunk);
    return status;
}

// The layouts sit in a different place for each kind of program, so this choice must follow the
// same flag as cpomp_build_gpu_program.
const gfx_descriptor_set_layout *const *cpomp_binding_sets(const cpomp_link_state *s)
{
    if (s->options.separable != 0)
        return static_cast<const gfx_program *>(s->data->program)->set_layouts;
    return s->data->output.state.set_layouts;
}

uint32_t cpomp_bind_linked_symbols(cpomp_link_state *s)
{
    cpom_binding_context binding;
    memset(&binding, 0, sizeof binding);
    binding.linked = s->linked;
    binding.log = &s->program->link_log;
    const gfx_descriptor_set_layout *const *sets = cpomp_binding_sets(s);
    // A descriptor yields at most one entry, so the sum over the sets is capacity enough. Sets of
    // 3, 0 and 5 bindings give room for 8 entries.
    uint64_t total = 0;
    for (uint32_t i = 0; i < CPOM_BIND_SETS; i++) {
        binding.sets[i] = sets[i];
        if (sets[i] != nullptr)
            total += sets[i]->binding_count;
    }
    if (total == 0)
        return 0;
    if (total > UINT32_MAX / sizeof(cpom_binding_entry))
        return 2;
    // Taken from the program data's allocator and not from scratch, because the linked resources
    // keep pointers into this array after the link.
    binding.entries = static_cast<cpom_binding_entry *>(
        gfx_linear_allocator_alloc_tracked(&s->data->allocator, total * sizeof(cpom_binding_entry), 8));
    if (binding.entries == nullptr)
        return 2;
    memset(binding.entries, 0, total * sizeof(cpom_binding_entry));
    binding.capacity = static_cast<uint32_t>(total);
    // All kinds append to the same array, as binding.count runs on from call to call.
    for (uint32_t kind : {CPOM_BIND_SAMPLERS, CPOM_BIND_IMAGES, CPOM_BIND_STORAGE_BLOCKS, CPOM_BIND_UNIFORM_BLOCKS,
                          CPOM_BIND_COUNTER_BUFFERS}) {
        uint32_t status = cpom_link_bind_symbols(&binding, kind);
        if (status != 0)
            return status;
    }
    return 0;
}

// Runs after all other steps have succeeded, so a failed link retains nothing; cpom_program_link
// drops the binaries of the previous link beforehand. Stages without output bytes are skipped, and
// a failure of any kind is reported as 2.
uint32_t cpomp_retain_binaries(cpomp_link_state *s)
{
    if (s->program->retain == 0)
        return 0;
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++) {
        if (s->stages[g] == nullptr || s->outputs[g]->length == 0)
            continue;
        if (cpom_program_retain_stage_binary(s->program, cpomp_gpu_stage_to_slot(g), s->outputs[g]->data,
                                             s->outputs[g]->length) != 0)
            return 2;
    }
    return 0;
}

uint32_t cpomp_compile_and_link(cpomp_link_state *s, const cutils_strdict *bindings, const cpom_xfb_request *xfb,
                                const cpom_blob_cache_callbacks *callbacks, gfx_linear_allocator *scratch)
{
    cpom_program *program = s->program;
    // The mask and the shaders go by slot, the link state by GPU stage. The pointers lead to the
    // shaders' own records, which must stay unchanged until the link is done.
    for (uint32_t slot = cpom_stage_mask_next(program->stage_mask, CPOM_STAGE_MASK_FIRST); slot < CPOM_SLOT_COUNT;
         slot = cpom_stage_mask_next(program->stage_mask, slot)) {
        const cpom_shader *shader = program->shaders[slot];
        if (shader != nullptr)
            s->stages[cpom_slot_to_gpu_stage(slot)] = &shader->compile->code;
    }
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++) {
        cpom_stage_code_init_none(&s->out_codes[g]);
        s->outputs[g] = &s->out_codes[g];
    }

    uint32_t status = cpomp_compile_program(s, callbacks, scratch);
    // Done before the status is tested, so that a failed compile still leaves its messages in the
    // link log.
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++)
        if (s->stages[g] != nullptr && s->logs[g].length != 0)
            cpom_log_append_line(&program->link_log, s->logs[g].text, s->logs[g].length - 1);
    if (status != 0)
        return status;

    if ((status = cpomp_check_loaded_binaries(s)) != 0)
        return status;
    // A stage the compiler gave no final binary for would drop out of the
    // build unnoticed: it fails as a binary the build cannot read does.
    bool unreadable = false;
    for (uint32_t g = 0; g < CPOM_GPU_STAGE_COUNT; g++)
        if (s->stages[g] != nullptr && s->outputs[g]->form != CPOM_FORM_BINARY)
            unreadable = true;
    uint32_t build = unreadable ? 3 : cpomp_build_gpu_program(s, xfb, scratch);
    if (build == 1 || build == 2)
        return build;
    // An unreadable stage ends here as well: the build was not run for it, so reflection is still
    // NULL.
    if (build == 3 && s->reflection == nullptr) {
        cpom_log_append_message(&program->link_log, "L0001", "Invalid shader type loaded");
        return 3;
    }
    // Also after a failed build the linker runs, so that its messages
    // reach the log.
    if (s->reflection == nullptr)
        return build != 0 ? build : 3;
    status = cpomp_run_linker(s, bindings, xfb, build);
    // The build's status outranks the linker's, and binding goes ahead only when both succeeded.
    if (build != 0)
        return build;
    if (status != 0)
        return status;
    if ((status = cpomp_bind_linked_symbols(s)) != 0)
        return status;
    status = cpomp_retain_binaries(s);
    gfx_linear_allocator_sync(&s->data->allocator);
    return status;
}

} // namespace

// Clears the whole record first, so anything set earlier, the build digest included, is lost. The
// bindings and varying names are borrowed from the caller.
void cpom_link_options_fill(cpom_link_options *options, uint8_t stage_mask, const cutils_strdict *bindings,
                            const cpom_xfb_request *xfb, uint8_t separable)
{
    memset(options, 0, sizeof *options);
    options->attribute_bindings = const_cast<cutils_strdict *>(bindings);
    options->separable = separable;
    if (xfb == nullptr)
        return;
    options->varying_count = xfb->count;
    // Modes 0 and 1 pass unchanged and anything larger becomes 2. A plain cast to 8 bits would
    // turn 256 into 0, a valid mode.
    options->buffer_mode = static_cast<uint8_t>(xfb->buffer_mode <= 1 ? xfb->buffer_mode : 2);
    // The last stage before rasterisation captures.
    options->xfb_stage = cpomp_has_slot(stage_mask, CPOM_SLOT_GEOMETRY)          ? CPOM_GPU_STAGE_GEOMETRY
                         : cpomp_has_slot(stage_mask, CPOM_SLOT_TESS_EVALUATION) ? CPOM_GPU_STAGE_TESS_EVALUATION
                                                                                 : CPOM_GPU_STAGE_VERTEX;
    options->varying_names = xfb->names;
}

// Hashes the version string and then the date string, so a change in either changes the digest.
// The final copy relies on the finished digest standing at the start of the hash context.
void cpom_build_digest(uint8_t digest[CPOM_BUILD_DIGEST_SIZE])
{
    cutils_sha1 sha;
    cutils_sha1_init(&sha);
    cutils_sha1_update(&sha, buildinfo_get_version_string(), int32_t(buildinfo_get_version_string_size() - 1));
    cutils_sha1_update(&sha, buildinfo_get_date_string(), int32_t(buildinfo_get_date_string_size() - 1));
    cutils_sha1_final(&sha);
    memcpy(digest, &sha, CPOM_BUILD_DIGEST_SIZE);
}

// Returns 0 with the code stored in shader->compile, 3 when the shader itself is at fault, and any
// other code when the compile could not be carried out.
uint32_t cpom_shader_compile_source(cpom_shader *shader, const cpom_blob_cache_callbacks *callbacks)
{
    cpom_shader_compile_state *state = shader->compile;
    cpom_shader_reset_and_set_binary(shader, nullptr, 0, 0);
    if (shader->source == nullptr || shader->source_length == 0) {
        state->info_log = cpom_missing_main_log;
        state->info_log_length = sizeof cpom_missing_main_log;
        return 3;
    }
    uint32_t stage = cpom_shader_kind_to_gpu_stage(shader->kind);
    if (stage >= CPOM_GPU_STAGE_COUNT)
        return 3;
    cpom_stage_code source;
    cpom_stage_code_init_source(&source, static_cast<uint8_t>(stage), shader->source, shader->source_length,
                                shader->string_count, shader->string_lengths);
    const cpom_stage_code *stages[CPOM_GPU_STAGE_COUNT] = {};
    stages[stage] = &source;
    cpom_stage_code output;
    cpom_stage_code_init_none(&output);
    cpom_stage_code *outputs[CPOM_GPU_STAGE_COUNT] = {};
    outputs[stage] = &output;

    gfx_program_compile_request request;
    memset(&request, 0, sizeof request);
    // Graphics stages stop at the intermediate form, and cpomp_compile_program finishes them at
    // link time, when the program's other stages and its captured varyings are known. Compute is
    // compiled to the end here.
    request.options =
        stage == CPOM_GPU_STAGE_COMPUTE ? GFX_COMPILE_RETURN_LOGS : GFX_COMPILE_RETURN_LOGS | GFX_COMPILE_INTERMEDIATE;
    if (shader->robust != 0)
        request.options |= GFX_COMPILE_ROBUST;
    cpom_link_options options;
    memset(&options, 0, sizeof options);
    cpomp_cache cache;
    cpomp_cache_init(&cache, state->backend->ctx, callbacks, &options);

    uint32_t status = gfx_program_compile_cached(&request, stages, outputs, 1, &options, cache.use, &state->allocator);
    // Both 0 and 3 keep what the allocator holds, because the log of a failed shader is still
    // wanted. Any other status gives up everything in it.
    if (status != 0 && status != 3) {
        gfx_linear_allocator_reset(&state->allocator);
        return status;
    }
    if (request.logs[stage].length != 0) {
        // The compiler's log comes without its terminator; a shader's log
        // counts one, as the missing-main log does.
        uint64_t length = request.logs[stage].length;
        // A compiler log of 40 bytes takes 41 here, and info_log_length becomes 41.
        auto *text = static_cast<char *>(gfx_linear_allocator_alloc_tracked(&state->allocator, length + 1, 8));
        if (text == nullptr) {
            gfx_linear_allocator_reset(&state->allocator);
            return 2;
        }
        memcpy(text, request.logs[stage].text, length);
        text[length] = '\0';
        state->info_log = text;
        state->info_log_length = length + 1;
    }
    // Read through outputs[stage] and not from output, because the compiler may have put a record
    // of its own there. With status 3 the code stays as the reset left it.
    if (status == 0)
        state->code = *outputs[stage];
    return status;
}

// Turns 3 into 0: a shader that does not compile is an ordinary result, told by compile_status and
// the log. A nonzero return means the compile itself could not be done.
uint32_t cpom_shader_compile(cctx_device_context *ctx, cpom_shader *shader, const cpom_blob_cache_callbacks *callbacks)
{
    (void)ctx; // the shader's backend context names the device
    shader->compile_status = 0;
    uint32_t status = cpom_shader_compile_source(shader, callbacks);
    if (status == 0)
        shader->compile_status = 1;
    return status == 3 ? 0 : status;
}

uint32_t cpom_program_compile_and_link(cctx_device_context *ctx, cpom_program *program, cpom_linked_program *linked,
                                       const cutils_strdict *bindings, const cpom_xfb_request *xfb,
                                       const cpom_blob_cache_callbacks *callbacks, uint8_t separable)
{
    // 1. A compute program is never separable.
    if (cpomp_has_slot(program->stage_mask, CPOM_SLOT_COMPUTE))
        separable = 0;
    cpomp_link_state s;
    memset(&s, 0, sizeof s);
    s.ctx = ctx;
    s.program = program;
    s.linked = linked;
    s.backend = *program->backend_cell;
    s.data = linked->gpu_data;
    s.data->separable = separable;
    // The scratch memory of the link is host memory only and goes with it.
    gfx_linear_allocator scratch;
    gfx_linear_allocator_set_host_allocator(&scratch, &s.backend->host_allocator, &s.backend->host_allocator);
    uint32_t status = cpom_gpu_program_data_bind(s.data, s.backend);
    if (status != 0)
        return status;
    cpomp_fill_link_options(&s, bindings, xfb, separable);
    return cpomp_compile_and_link(&s, bindings, xfb, callbacks, &scratch);
}

// Returns 0 for a good link but also for a program with no stages or with a shader that is not
// compiled, so callers must look at link_status or *out. *out is set only on success and is NULL
// otherwise.
uint32_t cpom_program_link(cctx_device_context *ctx, cpom_program *program, cpom_linked_program **out,
                           const cpom_blob_cache_callbacks *callbacks)
{
    program->link_status = 0;
    cpom_program_free_stage_binaries(program);
    *out = nullptr;
    uint8_t mask = program->stage_mask;
    if (mask == 0)
        return 0;
    // Each slot in the mask needs a compiled shader. If one lacks it, the link ends with
    // link_status 0 and no log line.
    for (uint32_t slot = cpom_stage_mask_next(mask, CPOM_STAGE_MASK_FIRST); slot < CPOM_SLOT_COUNT;
         slot = cpom_stage_mask_next(mask, slot))
        if (program->shaders[slot] == nullptr || program->shaders[slot]->compile_status == 0)
            return 0;
    // Attribute bindings count only with a vertex stage, captures with any of the three stages
    // that can feed rasterisation. A program of only a fragment or compute stage passes neither.
    const cutils_strdict *bindings = nullptr;
    const cpom_xfb_request *xfb = nullptr;
    if (cpomp_has_slot(mask, CPOM_SLOT_VERTEX)) {
        bindings = program->attribute_bindings;
        xfb = program->xfb;
    } else if (cpomp_has_slot(mask, CPOM_SLOT_TESS_EVALUATION) || cpomp_has_slot(mask, CPOM_SLOT_GEOMETRY)) {
        xfb = program->xfb;
    }
    cpom_log_clear(&program->link_log);
    cpom_linked_program *linked = cpom_linked_program_create(ctx, mask);
    if (linked == nullptr)
        return 2;
    uint32_t status = cpom_program_compile_and_link(ctx, program, linked, bindings, xfb, callbacks, program->separable);
    // A status of 3 is passed on as it is, unlike in cpom_shader_compile; link_status stays 0.
    if (status != 0) {
        cpom_linked_program_release(linked);
        return status;
    }
    program->link_status = 1;
    *out = linked;
    return 0;
}

namespace {

// What a resource of one kind looks like to the binding.
struct cpomp_bind_target {
    uint8_t stage_mask;
    // These two point into the resource, so cpomp_bind_resource writes its results straight there
    // even though the target is const.
    uint32_t *binding_count;
    void **bindings;
    const cpom_location_entry *entry; // NULL for counter buffers
    int32_t counter_binding;
};

// The resource's value in `slot`; -1 when the stage has none.
int32_t cpomp_bind_value(const cpomp_bind_target &r, uint32_t kind, uint32_t slot)
{
    switch (kind) {
    case CPOM_BIND_UNIFORM_BLOCKS: {
        // A -1 must pass unshifted, or it would become -15 and fail the range check. Buffer 16
        // becomes 2, the third of the set buffers.
        int32_t buffer = cpom_location_entry_get_stage_second_value(r.entry, slot);
        return buffer == -1 ? -1 : buffer - cpomp_first_set_uniform_buffer;
    }
    case CPOM_BIND_STORAGE_BLOCKS:
        return cpom_location_entry_get_stage_second_value(r.entry, slot);
    case CPOM_BIND_COUNTER_BUFFERS:
        return r.counter_binding;
    default:
        return cpom_location_entry_get_stage_value(r.entry, slot);
    }
}

// A stage's bindings are grouped by kind in slot order: a binding's value
// is its place among those of its kind.
uint32_t cpomp_binding_value(const gfx_descriptor_set_layout *set, uint32_t index)
{
    // With kinds A, A, B, B, index 3 steps back to 2, where B starts, and gives 1; index 2 gives
    // 0.
    uint32_t first = index;
    while (first > 0 && set->bindings[first - 1].kind == set->bindings[index].kind)
        first--;
    return index - first;
}

// Walks the stages of one resource and adds an entry for each descriptor that matches in kind,
// stage and value. A resource's entries lie side by side, so bindings and binding_count describe
// them as one run. The seen bits are shared by all resources of the kind: a place goes to the
// first resource that claims it, and later ones do not get it.
uint32_t cpomp_bind_resource(cpom_binding_context *b, const cpomp_bind_target &r, uint32_t kind,
                             uint32_t seen[CPOM_BIND_SETS][CPOM_BIND_VALUES / 32])
{
    *r.binding_count = 0;
    *r.bindings = nullptr;
    for (uint32_t slot = cpom_stage_mask_next(r.stage_mask, CPOM_STAGE_MASK_FIRST); slot < CPOM_SLOT_COUNT;
         slot = cpom_stage_mask_next(r.stage_mask, slot)) {
        uint32_t g = cpom_slot_to_gpu_stage(slot);
        // Compute uses set 0; a graphics stage finds its descriptors in the set of its own number.
        uint32_t set_index = g == CPOM_GPU_STAGE_COMPUTE ? 0 : g;
        int32_t v = cpomp_bind_value(r, kind, slot);
        if (v == -1)
            continue;
        // The values come from the binary: one outside the tracked range
        // fails the link rather than reaching past the bit set.
        if (v < 0 || v >= int32_t(CPOM_BIND_VALUES)) {
            cpom_log_append_format(b->log, "L0001", "Resource binding %d of shader stage %u is out of range", int(v),
                                   unsigned(g));
            return 3;
        }
        const gfx_descriptor_set_layout *set = b->sets[set_index];
        for (uint32_t i = 0; set != nullptr && i < set->binding_count; i++) {
            const gfx_descriptor_binding &d = set->bindings[i];
            if (d.kind != kind || d.count == 0 || (d.stage_mask >> g & 1u) == 0 ||
                cpomp_binding_value(set, i) != uint32_t(v))
                continue;
            // Each value has one bit: value 37 in set 1 is bit 5 of seen[1][1].
            uint32_t &word = seen[set_index][uint32_t(v) / 32];
            uint32_t bit = 1u << (uint32_t(v) % 32);
            if ((word & bit) != 0 || b->count == b->capacity)
                continue;
            // The run starts at the first entry added; a resource without a match keeps NULL and
            // 0.
            if (*r.binding_count == 0)
                *r.bindings = &b->entries[b->count];
            cpom_binding_entry &e = b->entries[b->count++];
            // This is the descriptor's index in the whole set, while v counts only within its
            // kind.
            e.symbol = i;
            e.stage = static_cast<uint8_t>(set_index);
            if (kind == CPOM_BIND_SAMPLERS) {
                e.linked = d.linked_binding;
                e.linked_stage = static_cast<uint8_t>(set_index);
            }
            ++*r.binding_count;
            word |= bit;
        }
    }
    return 0;
}

} // namespace

// Binds the resources of one kind. Taken places are tracked for this call only, so each kind is to
// be bound once per context: a second call would append its entries again and repoint the
// resources.
uint32_t cpom_link_bind_symbols(cpom_binding_context *binding, uint32_t kind)
{
    uint32_t seen[CPOM_BIND_SETS][CPOM_BIND_VALUES / 32];
    memset(seen, 0, sizeof seen);
    cpom_linked_program *linked = binding->linked;
    if (kind == CPOM_BIND_COUNTER_BUFFERS) {
        if (linked->tables == nullptr)
            return 0;
        cpom_counter_buffer_list &list = linked->tables->counter_buffers;
        for (uint32_t i = 0; i < list.count; i++) {
            cpom_counter_buffer &buffer = list.buffers[i];
            // Counter buffers are not in the location tables, so the target carries the binding
            // itself, one value for all stages.
            cpomp_bind_target r = {buffer.stage_mask, &buffer.binding_count, &buffer.bindings, nullptr,
                                   int32_t(buffer.binding)};
            uint32_t status = cpomp_bind_resource(binding, r, kind, seen);
            if (status != 0)
                return status;
        }
        return 0;
    }
    // Indexed by kind, so the order must follow the CPOM_BIND values. The leading 0 is a filler,
    // as kind 0 is turned away before the lookup.
    static const uint32_t tables[] = {0, CPOM_LOCATIONS_SAMPLERS, CPOM_LOCATIONS_IMAGES, CPOM_LOCATIONS_UNIFORM_BLOCKS,
                                      CPOM_LOCATIONS_STORAGE_BLOCKS};
    if (kind == 0 || kind >= CPOM_BIND_COUNTER_BUFFERS)
        return 0;
    cpom_location_tables &t = linked->locations;
    for (uint32_t i = 0; i < t.entry_counts[tables[kind]]; i++) {
        cpom_location_entry &entry = t.entries[tables[kind]][i];
        cpomp_bind_target r = {entry.stage_mask, &entry.binding_count, &entry.bindings, &entry, 0};
        uint32_t status = cpomp_bind_resource(binding, r, kind, seen);
        if (status != 0)
            return status;
    }
    return 0;
}
