// The compile entry points: up to eight shaders of one program through the
// front end, the early pass list and the back end, with an info log and a
// binary (or the intermediate text) per shader in an array from the
// caller's callbacks. Everything else of a call lives in its pools and
// contexts and is gone when it returns.

#include <string.h>

#include <atomic>

#include "compiler/essl/sema/vexa_essl_frontend.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/interface/support/vexa_ccomp_variant.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/link/vexa_lir_link.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "compiler/lir/vexa_lir.h"

namespace {

std::atomic<cmpbep_compile_hook_fn> cmpbepp_hook{nullptr};

struct cmpbepp_stage_names {
    const char *image_sizes;
    const char *texture_sizes;
    const char *ssbo;
    const char *color_space;
};

// By shader kind; kinds without names of their own take the compute ones.
const cmpbepp_stage_names cmpbepp_names[8] = {
    {nullptr, "gl_vexa_TextureSizesCompute", "gl_vexa_SSBOCompute", "gl_vexa_ColorSpaceCoeffCompute"},
    {"gl_vexa_ImageSizesVertex", "gl_vexa_TextureSizesVertex", "gl_vexa_SSBOVertex", "gl_vexa_ColorSpaceCoeffVertex"},
    {"gl_vexa_ImageSizesFragment", "gl_vexa_TextureSizesFragment", "gl_vexa_SSBOFragment",
     "gl_vexa_ColorSpaceCoeffFragment"},
    {nullptr, "gl_vexa_TextureSizesCompute", "gl_vexa_SSBOCompute", "gl_vexa_ColorSpaceCoeffCompute"},
    {"gl_vexa_ImageSizesCompute", "gl_vexa_TextureSizesCompute", "gl_vexa_SSBOCompute",
     "gl_vexa_ColorSpaceCoeffCompute"},
    {"gl_vexa_ImageSizesTessCtrl", "gl_vexa_TextureSizesTessCtrl", "gl_vexa_SSBOTessCtrl",
     "gl_vexa_ColorSpaceCoeffTessCtrl"},
    {"gl_vexa_ImageSizesTessEval", "gl_vexa_TextureSizesTessEval", "gl_vexa_SSBOTessEval",
     "gl_vexa_ColorSpaceCoeffTessEval"},
    {"gl_vexa_ImageSizesGeometry", "gl_vexa_TextureSizesGeometry", "gl_vexa_SSBOGeometry",
     "gl_vexa_ColorSpaceCoeffGeometry"},
};

const cmpbepp_stage_names &cmpbepp_names_of(uint32_t kind)
{
    return cmpbepp_names[kind < 8 ? kind : 0];
}

// One compile call.
struct cmpbepp_call {
    const cmpbe_v2_compile_request *request;
    uint32_t count;
    const char *const *sources;
    const uint64_t *lengths;
    const cmpbe_v2_shader_options *blocks;
    uint32_t phase_mask;
    uint32_t variant_count;
    cmpbe_v2_compilation_result *result;
    cmpbep_allocator allocator;
    cmpbep_pool pool;
    // The worker's pool of a two-shader back end.
    cmpbep_allocator second_allocator;
    cmpbep_pool second_pool;
    essl_compiler_options options[CMPBE_MAX_SHADERS];
    uint32_t kinds[CMPBE_MAX_SHADERS];
    // Bit 1 << stage id of every shader: which stages make up the program,
    // as the variant sets need to know.
    uint32_t stage_set;
    essl_error_log logs[CMPBE_MAX_SHADERS];
    lir_context *contexts[CMPBE_MAX_SHADERS];
};

const cmpbe_v2_shader_options *cmpbepp_block(const cmpbepp_call *c, uint32_t k)
{
    return c->blocks != nullptr ? &c->blocks[k] : nullptr;
}

bool cmpbepp_on_spirv(const cmpbepp_call *c, uint32_t k)
{
    return c->request->spirv_mode != 0 || c->options[k].essl_on_spirv != 0;
}

// The context's timings go to its entry, behind what is there; its cycle
// records, unless a job took them, go with it.
void cmpbepp_release_context(cmpbepp_call *c, uint32_t k)
{
    lir_context *context = c->contexts[k];
    if (context == nullptr)
        return;
    cmpbep_timing_phase **tail = &c->result[k].phase_timings;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = context->timings;
    context->timings = nullptr;
    if (context->cycle_records != nullptr)
        context->free(context->cycle_records);
    context->cycle_records = nullptr;
    lir_context_destroy(context);
    c->contexts[k] = nullptr;
}

// The intermediate text (the token form) of a compile that stops before
// the back end goes into the entry as its binary; the context ends there.
// 0, 2 or 3.
int cmpbepp_write_text(cmpbepp_call *c, uint32_t k)
{
    lir_context *context = c->contexts[k];
    for (lir_function_entry *f = context->module->functions; f != nullptr; f = f->next)
        if (!lir_function_remove_unused_nodes(f->function))
            return 2;
    // The writer's flag is the inverse of the compact request; the token
    // form is the only one there is, so a compact request gets no text,
    // which is a failed compile rather than a lack of memory.
    if (c->request->compact_lir_text) {
        lir_report_internal(context, "The compact intermediate text is not written; ask for the token form");
        return 3;
    }
    uint32_t size = 0;
    char *text = lir_context_write_text(context, &size, 1, c->request->alloc, c->request->free);
    if (text == nullptr)
        return 2;
    c->result[k].binary = text;
    c->result[k].binary_size = size;
    cmpbepp_release_context(c, k);
    return 0;
}

// The source strings of a shader for the front end, from the call's pool.
// 0 when it ran out.
int cmpbepp_strings(cmpbepp_call *c, uint32_t k, const char ***strings, const int32_t **lengths, uint32_t *count,
                    uint64_t *total)
{
    const cmpbe_v2_shader_options *block = cmpbepp_block(c, k);
    const char *source = c->sources[k];
    if (block == nullptr || block->string_count == 0) {
        auto *one = static_cast<const char **>(cmpbep_pool_alloc(&c->pool, sizeof(char *)));
        auto *length = static_cast<int32_t *>(cmpbep_pool_alloc(&c->pool, sizeof(int32_t)));
        if (one == nullptr || length == nullptr)
            return 0;
        one[0] = source;
        // Only the low 32 bits count.
        length[0] = int32_t(uint32_t(c->lengths[k]));
        *strings = one;
        *lengths = length;
        *count = 1;
        *total = length[0] > 0 ? uint64_t(length[0]) : 0;
        return 1;
    }
    uint32_t n = block->string_count;
    auto *many = static_cast<const char **>(cmpbep_pool_alloc(&c->pool, sizeof(char *) * n));
    if (many == nullptr)
        return 0;
    uint64_t at = 0;
    for (uint32_t i = 0; i < n; i++) {
        many[i] = source + at;
        at += block->string_lengths[i] > 0 ? uint64_t(block->string_lengths[i]) : 0;
    }
    *strings = many;
    *lengths = block->string_lengths;
    *count = n;
    *total = at;
    return 1;
}

// The front end and IR generation of one shader into its context: 0, 2 or
// 3.
int cmpbepp_run_front_end(cmpbepp_call *c, uint32_t k)
{
    lir_context *context = c->contexts[k];
    essl_error_log *log = &c->logs[k];
    const char **strings = nullptr;
    const int32_t *lengths = nullptr;
    uint32_t count = 0;
    uint64_t total = 0;
    if (!cmpbepp_strings(c, k, &strings, &lengths, &count, &total))
        return 2;
    // Shaders that declare their interface in "//!" lines drive the layers
    // above in tests without the front end.
    if (cmpbep_standin_declares(c->sources[k], total))
        return cmpbep_standin_declare(context, c->sources[k], total);
    const cmpbe_v2_shader_options *block = cmpbepp_block(c, k);
    const char *prelude = block != nullptr ? block->prelude : nullptr;
    uint32_t prelude_length = prelude != nullptr ? uint32_t(strlen(prelude)) : 0;
    essl_frontend *frontend =
        essl_frontend_create(&c->pool, context->target, log, strings, lengths, count, prelude, prelude_length);
    if (frontend == nullptr)
        return 2;
    essl_frontend_result *result = essl_frontend_run(frontend);
    int status = 0;
    if (_essl_error_get_error_count(log) != 0)
        status = 3;
    else if (result == nullptr || result->unit == nullptr)
        status = 2;
    if (status == 0) {
        essl_compiler_options *options = &c->options[k];
        if (options->essl_on_spirv)
            options->finite_math = 1;
        const uint8_t disallow = frontend->layout.disallow_contract;
        options->unsafe_math = disallow ? 0 : 1;
        const uint32_t errors = _essl_error_get_error_count(log);
        if (!lir_metadata_set_flag(context->module->metadata, "disallow_contract", disallow != 0)) {
            status = 3;
        } else if (!lir_gen_translation_unit(&c->pool, log, frontend->types, context->target, result, context)) {
            // IR generation that said nothing of its failure still fails
            // the compile with a line.
            if (_essl_error_get_error_count(log) == errors)
                lir_report_internal(context, "IR generation failed");
            status = 3;
        }
    }
    essl_frontend_destroy(frontend);
    return status;
}

// Phase 1 of one shader: its context, the front end and IR generation, and
// the text when the compile stops here. 0, 2 or 3.
int cmpbepp_phase_front_end(cmpbepp_call *c, uint32_t k)
{
    const cmpbe_v2_compile_request *request = c->request;
    const cmpbe_v2_shader_options *block = cmpbepp_block(c, k);
    lir_context_params params;
    memset(&params, 0, sizeof params);
    params.alloc = request->alloc;
    params.free = request->free;
    params.user_value = request->user_value;
    params.options = &c->options[k];
    params.gpu_id = request->gpu_id;
    params.kind = c->kinds[k];
    params.error_log = &c->logs[k];
    params.statistics_gate = request->collect_statistics;
    lir_context *context = nullptr;
    if (cmpbepp_on_spirv(c, k)) {
        context = lir_context_create_for_spirv(&params);
    } else {
        params.target = block != nullptr ? static_cast<lir_target *>(block->target_override) : nullptr;
        context = lir_context_create(&params);
    }
    if (context == nullptr)
        return 3;
    c->contexts[k] = context;
    cmpbep_timing_record *record = request->time_phases ? cmpbep_timing_record_start(context, "Parser") : nullptr;

    lir_module *module = context->module;
    int status = 0;
    if (!lir_metadata_set_int(module->metadata, "gfx.vert.disabled_views_mask", request->disabled_views_mask))
        status = 3;
    if (status == 0) {
        if (cmpbepp_on_spirv(c, k))
            module->request = request;
        if (lir_target_has_structured_buffers(context->target))
            module->structured_buffer_layout = request->structured_buffer_layout;
        context->user_value = request->user_value;
        module->target = context->target;
        context->variant_request_count = c->variant_count;
        if (!request->spirv_mode)
            status = cmpbepp_run_front_end(c, k);
    }
    if (status != 0) {
        cmpbep_timing_record_discard(context, record);
        return status;
    }
    cmpbep_timing_record_finish(context, record, "Frontend");
    if ((c->phase_mask & CMPBE_PHASE_MIDDLE_END) == 0)
        return cmpbepp_write_text(c, k);
    return 0;
}

// Contexts of intermediate text; with the back end alone they also get the
// settings that only the caller knows. 0 or 3.
int cmpbepp_read_texts(cmpbepp_call *c)
{
    const cmpbe_v2_compile_request *request = c->request;
    const bool back_end_only = (c->phase_mask & CMPBE_PHASE_MIDDLE_END) == 0;
    for (uint32_t k = 0; k < c->count; k++) {
        lir_context *context =
            lir_context_read_text(c->sources[k], c->lengths[k], request->alloc, request->free, request->user_value);
        if (context == nullptr) {
            _essl_error_report(&c->logs[k], ESSL_ERROR_CODE_INTERNAL, 0,
                               "Internal compiler error: the intermediate text cannot be read\n");
            return 3;
        }
        c->contexts[k] = context;
        context->error_log = &c->logs[k];
        if (!back_end_only)
            continue;
        essl_compiler_options *options = context->target->options;
        options->variant_data = c->options[k].variant_data;
        memcpy(options->reserved, c->options[k].reserved, sizeof options->reserved);
        context->module->request = request;
        context->statistics_gate = request->collect_statistics;
    }
    return 0;
}

// The cross-stage optimisation of the program's stages, once every early
// list has run: a vertex and fragment pair, or a vertex shader with both
// tessellation stages or a geometry stage. false fails the compile.
bool cmpbepp_link_stages(cmpbepp_call *c)
{
    lir_context *by_kind[8] = {};
    uint8_t xfb = 0;
    for (uint32_t k = 0; k < c->count; k++) {
        lir_context *context = c->contexts[k];
        if (context->target->kind < 8)
            by_kind[context->target->kind] = context;
        if (lir_metadata_get_flag(context->module->metadata, "gfx.has_xfb_variables"))
            xfb = 1;
    }
    lir_context *vertex = by_kind[LIR_SHADER_VERTEX];
    lir_context *tess_control = by_kind[LIR_SHADER_TESS_CONTROL];
    lir_context *tess_evaluation = by_kind[LIR_SHADER_TESS_EVALUATION];
    lir_context *geometry = by_kind[LIR_SHADER_GEOMETRY];
    lir_context *fragment = by_kind[LIR_SHADER_FRAGMENT];
    if (vertex == nullptr)
        return true;
    if (c->count == 2 && fragment != nullptr)
        return lir_link_optimize_vertex_fragment(vertex, fragment, xfb, &c->pool) != 0;
    if ((tess_control != nullptr && tess_evaluation != nullptr) || geometry != nullptr)
        return lir_link_optimize_stages(vertex, tess_control, tess_evaluation, geometry, fragment, xfb, &c->pool,
                                        c->request->split_idvs_variants) != 0;
    return true;
}

// Phase 2: the early pass list of every shader, then the cross-stage
// optimisation. 0, 2 or 3.
int cmpbepp_phase_middle_end(cmpbepp_call *c)
{
    for (uint32_t k = 0; k < c->count; k++) {
        lir_context *context = c->contexts[k];
        if (context == nullptr)
            return 3;
        context->late_expansion = 0;
        cmpbep_timing_record *record =
            c->request->time_phases ? cmpbep_timing_record_start(context, "Early middle-end") : nullptr;
        lir_run_request run;
        memset(&run, 0, sizeof run);
        run.run_mode = LIR_COMPILE_RUN_EARLY;
        lir_compile_result *result = lir_compile_run(context, &run);
        if (result == nullptr || result->status != 0) {
            lir_compile_result_free(result);
            cmpbep_timing_record_discard(context, record);
            return 3;
        }
        if (result->context != nullptr)
            c->contexts[k] = result->context;
        lir_compile_result_free(result);
        cmpbep_timing_record_finish(c->contexts[k], record, "Middle-end");
    }
    if (!cmpbepp_link_stages(c))
        return 3;
    if ((c->phase_mask & CMPBE_PHASE_BACK_END) == 0)
        for (uint32_t k = 0; k < c->count; k++) {
            int status = cmpbepp_write_text(c, k);
            if (status != 0)
                return status;
        }
    return 0;
}

// Phase 3: the variants of every shader, then a back-end job per shader.
// A pair shares the work with the worker thread; otherwise the jobs run
// here in order up to the first that fails. 0, 2 or 3.
int cmpbepp_phase_back_end(cmpbepp_call *c, const cmpbe_v2_variant_request *variants)
{
    cmpbep_backend_job jobs[CMPBE_MAX_SHADERS];
    for (uint32_t k = 0; k < c->count; k++) {
        if (c->contexts[k] == nullptr)
            return 3;
        jobs[k] = {c->request, c->contexts[k], &c->result[k], &c->pool, 0};
    }
    int status = cmpbep_variant_assign(c->request, c->contexts, c->count, c->stage_set, c->variant_count, variants);
    if (status != 0)
        return status;
    if (c->count == 2 && !c->request->single_threaded)
        return cmpbep_run_backend_pair(jobs, &c->logs[1], &c->second_allocator, &c->second_pool);
    for (uint32_t k = 0; k < c->count; k++) {
        cmpbep_run_backend_job(&jobs[k]);
        if (jobs[k].status != 0)
            return jobs[k].status;
    }
    return 0;
}

void cmpbepp_destroy_pools(cmpbepp_call *c)
{
    cmpbep_pool_destroy(&c->second_pool);
    cmpbep_pool_destroy(&c->pool);
}

// The end of every call that handed its results out: contexts, counts and
// logs, pools.
int cmpbepp_finish(cmpbepp_call *c, int status)
{
    for (uint32_t k = 0; k < c->count; k++)
        cmpbepp_release_context(c, k);
    for (uint32_t k = 0; k < c->count; k++) {
        const essl_error_log *log = &c->logs[k];
        cmpbe_v2_compilation_result *entry = &c->result[k];
        entry->error_count = _essl_error_get_error_count(log);
        entry->warning_count = _essl_error_get_warning_count(log);
        uint64_t size = _essl_error_get_log_size(log);
        entry->info_log = size <= UINT32_MAX ? static_cast<char *>(c->request->alloc(uint32_t(size))) : nullptr;
        if (entry->info_log == nullptr) {
            cmpbepp_destroy_pools(c);
            return 2;
        }
        _essl_error_copy_log(log, entry->info_log, size);
    }
    cmpbepp_destroy_pools(c);
    return status;
}

int cmpbepp_compile(cmpbepp_call *c, const uint32_t *stages, const cmpbe_v2_variant_request *variants,
                    cmpbe_v2_compilation_result **result)
{
    const cmpbe_v2_compile_request *request = c->request;
    essl_compiler_options defaults;
    cmpbe_v2_init_options(&defaults, request->gpu_id, nullptr);
    for (uint32_t k = 0; k < c->count; k++) {
        const cmpbe_v2_shader_options *block = cmpbepp_block(c, k);
        c->options[k] = block != nullptr && block->options != nullptr ? *block->options : defaults;
        if (c->variant_count != 0)
            c->options[k].variant_data = variants[0].xfb_description;
    }

    const uint64_t bytes = uint64_t(c->count) * sizeof(cmpbe_v2_compilation_result);
    c->result = static_cast<cmpbe_v2_compilation_result *>(request->alloc(uint32_t(bytes)));
    if (c->result == nullptr)
        return 2;
    memset(c->result, 0, bytes);
    c->result[0].entry_count = c->count;

    cmpbep_allocator_init(&c->allocator, request->alloc, request->free);
    if (!cmpbep_pool_init(&c->pool, 0, &c->allocator)) {
        request->free(c->result);
        return 2;
    }
    for (uint32_t k = 0; k < c->count; k++) {
        c->kinds[k] = cmpbep_shader_kind_of_stage(stages[k]);
        c->stage_set |= 1u << stages[k];
        if (!_essl_error_init(&c->logs[k], &c->pool, nullptr, nullptr, 0)) {
            cmpbep_pool_destroy(&c->pool);
            request->free(c->result);
            return 2;
        }
    }
    *result = c->result;
    for (uint32_t k = 0; k < c->count; k++)
        c->result[k].free = request->free;

    cmpbep_compile_hook_fn hook = cmpbepp_hook.load();
    if (hook != nullptr) {
        int status = hook(request, c->count, c->sources, c->lengths, c->blocks, stages, c->phase_mask, c->variant_count,
                          variants, c->result);
        cmpbepp_destroy_pools(c);
        return status;
    }

    int status = 0;
    if ((c->phase_mask & CMPBE_PHASE_FRONT_END) != 0) {
        for (uint32_t k = 0; k < c->count && status == 0; k++)
            status = cmpbepp_phase_front_end(c, k);
    } else if ((c->phase_mask & (CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END)) != 0) {
        status = cmpbepp_read_texts(c);
    }
    if (status == 0 && (c->phase_mask & CMPBE_PHASE_MIDDLE_END) != 0)
        status = cmpbepp_phase_middle_end(c);
    if (status == 0 && (c->phase_mask & CMPBE_PHASE_BACK_END) != 0)
        status = cmpbepp_phase_back_end(c, variants);
    return cmpbepp_finish(c, status);
}

} // namespace

uint32_t cmpbep_shader_kind_of_stage(uint32_t stage)
{
    static const uint32_t kinds[7] = {
        0,
        LIR_SHADER_VERTEX,
        LIR_SHADER_TESS_CONTROL,
        LIR_SHADER_TESS_EVALUATION,
        LIR_SHADER_GEOMETRY,
        LIR_SHADER_FRAGMENT,
        LIR_SHADER_COMPUTE,
    };
    return stage < 7 ? kinds[stage] : 0;
}

const char *cmpbep_stage_image_sizes_name(uint32_t kind)
{
    return cmpbepp_names_of(kind).image_sizes;
}

const char *cmpbep_stage_texture_sizes_name(uint32_t kind)
{
    return cmpbepp_names_of(kind).texture_sizes;
}

const char *cmpbep_stage_ssbo_name(uint32_t kind)
{
    return cmpbepp_names_of(kind).ssbo;
}

const char *cmpbep_stage_color_space_name(uint32_t kind)
{
    return cmpbepp_names_of(kind).color_space;
}

void cmpbep_set_compile_hook(cmpbep_compile_hook_fn hook)
{
    cmpbepp_hook.store(hook);
}

void *cmpbep_result_block(const cmpbe_v2_compile_request *request, const void *data, uint64_t size)
{
    if (size + 1 > UINT32_MAX)
        return nullptr;
    auto *block = static_cast<char *>(request->alloc(uint32_t(size + 1)));
    if (block == nullptr)
        return nullptr;
    if (size != 0)
        memcpy(block, data, size);
    block[size] = '\0';
    return block;
}

int cmpbe_v2_compile_multiple_shaders(const cmpbe_v2_compile_request *request, uint32_t count,
                                      const char *const *sources, const uint64_t *lengths,
                                      const cmpbe_v2_shader_options *options, const uint32_t *stages,
                                      uint32_t phase_mask, uint32_t variant_count,
                                      const cmpbe_v2_variant_request *variants, cmpbe_v2_compilation_result **result)
{
    *result = nullptr;
    if (count == 0 || count > CMPBE_MAX_SHADERS)
        return 3;
    for (uint32_t k = 0; k < count; k++)
        if (cmpbep_shader_kind_of_stage(stages[k]) == 0)
            return 3;
    cmpbepp_call call;
    memset(&call, 0, sizeof call);
    call.request = request;
    call.count = count;
    call.sources = sources;
    call.lengths = lengths;
    call.blocks = options;
    call.phase_mask = phase_mask;
    // Without an array there are no requests, whatever the count says.
    call.variant_count = variants != nullptr ? variant_count : 0;
    return cmpbepp_compile(&call, stages, variants, result);
}

int cmpbe_v2_compile_single_shader(const cmpbe_v2_compile_request *request, const char *source, uint64_t length,
                                   const cmpbe_v2_shader_options *options, uint32_t stage, uint32_t phase_mask,
                                   uint32_t variant_count, const cmpbe_v2_variant_request *variants,
                                   cmpbe_v2_compilation_result **result)
{
    return cmpbe_v2_compile_multiple_shaders(request, 1, &source, &length, options, &stage, phase_mask, variant_count,
                                             variants, result);
}

void cmpbe_v2_free_compilation_result(cmpbe_v2_compilation_result *result)
{
    if (result == nullptr)
        return;
    void (*release)(void *) = result[0].free;
    for (uint32_t k = 0; k < result[0].entry_count; k++) {
        if (result[k].info_log != nullptr)
            release(result[k].info_log);
        if (result[k].binary != nullptr)
            release(result[k].binary);
        if (result[k].cycle_records != nullptr)
            release(result[k].cycle_records);
    }
    release(result);
}
