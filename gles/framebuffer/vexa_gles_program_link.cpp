// glLinkProgram: which stage sets may be linked and with which log a link
// is refused, the CPOM link of the chosen stages, and the new link result
// that replaces the program's old one.

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "gles/framebuffer/vexa_gles_program.h"
#include "gles/framebuffer/vexa_gles_program_binary.h"
#include "gles/framebuffer/vexa_gles_program_link.h"
#include "gles/framebuffer/vexa_gles_program_messages.h"
#include "memory/vexa_cmem.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_compile.h"
#include "programs/objects/vexa_cpom_objects.h"
#include "programs/objects/vexa_cpom_uniform_storage.h"

namespace {

// The implementation limits every link hands to CPOM, in the order of its
// limits record.
const uint32_t glesp_link_limits[GLES_LINK_LIMIT_COUNT] = {
    1024,        16384,  1024,        1024,        1024,        16384,                     // 0-5
    0xFFFFFFFFu, 4096,   0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 4096,                      // 6-11
    36,          36,     36,          36,          36,          36,                        // 12-17
    590848,      606208, 590848,      590848,      590848,      606208,                    // 18-23
    16,          16,     16,          16,          16,          16,                        // 24-29
    8,           0,      0,           0,           0,           8,                         // 30-35
    35,          0,      0,           0,           0,           35,                        // 36-41
    8,           0,      0,           0,           0,           8,                         // 42-47
    8,           0,      0,           0,           0,           8,                         // 48-53
    0,                                                                                     // 54
    128,         128,    128,         128,                                                 // 55-58
    0,           0,      0,                                                                // 59-61
    128,         128,                                                                      // 62-63
    64,          124,    216,         96,          8,           35,     8, 8, 47, 124, 16, // 64-74
    4096,        65536,  268435456,                                                        // 75-77
    384,         384,    384,         384,                                                 // 78-81
    120,         4096,   256,         1024,        64,          4,      4,                 // 82-88
};

// The order the shaders of a graphics link are checked and locked in.
const uint32_t glesp_graphics_order[5] = {GLES_SHADER_VERTEX, GLES_SHADER_TESS_CONTROL, GLES_SHADER_TESS_EVALUATION,
                                          GLES_SHADER_GEOMETRY, GLES_SHADER_FRAGMENT};
// Indexed by shader type code, not by the link order above: gles_program_link reads it as
// glesp_invalid_log[order[i]], so its entries must keep the order of the type codes.
const uint32_t glesp_invalid_log[GLES_SHADER_TYPE_COUNT] = {
    GLES_PROGRAM_LOG_INVALID_VERTEX,       GLES_PROGRAM_LOG_INVALID_FRAGMENT,        GLES_PROGRAM_LOG_INVALID_COMPUTE,
    GLES_PROGRAM_LOG_INVALID_TESS_CONTROL, GLES_PROGRAM_LOG_INVALID_TESS_EVALUATION, GLES_PROGRAM_LOG_INVALID_GEOMETRY,
};

// True only for a shader that is attached and has a compiled object. It does not look at
// compile_status; gles_program_link checks that later, with the shader's mutex held.
bool glesp_has_object(const gles_shader_object *shader)
{
    return shader != nullptr && shader->cpom != nullptr;
}

// The log index that refuses the stage combination before any shader is
// locked, or 0.
uint32_t glesp_check_combination(const gles_program_object *program)
{
    // The tests run from general to specific and the first match decides the log, so their order
    // settles what the application reads when several things are wrong at once.
    gles_shader_object *const *s = program->shaders;
    bool compute = s[GLES_SHADER_COMPUTE] != nullptr;
    bool graphics = false;
    for (uint32_t code : glesp_graphics_order)
        graphics = graphics || s[code] != nullptr;
    // Compute excludes every graphics stage, separable or not. Past the next two tests exactly one
    // of the two flags is true.
    if (compute && graphics)
        return GLES_PROGRAM_LOG_COMPUTE_MIX;
    if (!compute && !graphics)
        return GLES_PROGRAM_LOG_MISSING_SHADER;
    // A lone compute shader needs no further stage, so its compiled object is the only thing left
    // to check.
    if (compute)
        return glesp_has_object(s[GLES_SHADER_COMPUTE]) ? 0 : GLES_PROGRAM_LOG_INVALID_COMPUTE;
    // A separable program may hold any subset of the graphics stages, so nothing is reported as
    // missing. The one demand is that transform feedback has a stage to capture from: a
    // fragment-only program with two varyings gives feeds == false and is refused, while the same
    // program with no varyings passes.
    if (program->separable != 0) {
        bool feeds = s[GLES_SHADER_VERTEX] != nullptr || s[GLES_SHADER_TESS_EVALUATION] != nullptr ||
                     s[GLES_SHADER_GEOMETRY] != nullptr;
        return !feeds && program->xfb_count != 0 ? GLES_PROGRAM_LOG_XFB_WITHOUT_STAGE : 0;
    }
    // From here the program is not separable and must be complete. A shader that is attached but
    // has no compiled object counts as missing, the same as an empty slot.
    if (!glesp_has_object(s[GLES_SHADER_VERTEX]))
        return GLES_PROGRAM_LOG_MISSING_VERTEX;
    bool tc = s[GLES_SHADER_TESS_CONTROL] != nullptr;
    bool te = s[GLES_SHADER_TESS_EVALUATION] != nullptr;
    // Tessellation stages come in pairs. With only an evaluation shader the control shader is
    // reported missing here; with only a control shader that has an object, this test passes and
    // the next one reports the evaluation shader.
    if ((te && !tc) || (tc && !glesp_has_object(s[GLES_SHADER_TESS_CONTROL])))
        return GLES_PROGRAM_LOG_MISSING_TESS_CONTROL;
    if ((tc && !te) || (te && !glesp_has_object(s[GLES_SHADER_TESS_EVALUATION])))
        return GLES_PROGRAM_LOG_MISSING_TESS_EVALUATION;
    if (!glesp_has_object(s[GLES_SHADER_FRAGMENT]))
        return GLES_PROGRAM_LOG_MISSING_FRAGMENT;
    // A geometry shader without a compiled object is not caught here; the locking loop of
    // gles_program_link refuses it with the invalid-geometry log.
    return 0;
}

// Separable stage sets that cannot run alone get no executable: they run
// only inside a pipeline.
bool glesp_runs_alone(const gles_program_object *program, cpom_shader *const stages[GLES_SHADER_TYPE_COUNT])
{
    // Compute programs and programs that are not separable have passed the completeness checks or
    // have one stage only, so they get an executable.
    if (stages[GLES_SHADER_COMPUTE] != nullptr || program->separable == 0)
        return true;
    bool tc = stages[GLES_SHADER_TESS_CONTROL] != nullptr;
    bool te = stages[GLES_SHADER_TESS_EVALUATION] != nullptr;
    // A vertex stage is required, and tessellation must be there in full or not at all. Vertex
    // alone gives true; fragment alone, or vertex with only a control shader, gives false, and the
    // result keeps a null executable.
    return stages[GLES_SHADER_VERTEX] != nullptr && tc == te;
}

// The GPU program of a linked program, over its uniform storage -> 0 with
// *out set, or the failing status.
uint32_t glesp_build_executable(cctx_device_context *dc, gfx_backend_context *backend, cpom_uniform_storage *storage,
                                cpom_program_executable **out)
{
    *out = nullptr;
    cpom_program_executable *executable = cpom_program_executable_create_with_gpu_data(dc, backend);
    if (executable == nullptr)
        return 2;
    // The storage must be attached before the GPU program is built. Both the link result and this
    // executable then refer to the same storage.
    cpom_program_executable_attach_storage(executable, storage);
    uint32_t status = cpom_program_build_gpu_program(executable);
    if (status != 0) {
        // A failed build leaves nothing behind: the executable is released here and *out stays
        // null, so the caller has only the status to deal with.
        cpom_program_executable_release(executable);
        return status;
    }
    *out = executable;
    return 0;
}

// The generic vertex attributes a program with a vertex stage reads: one
// bit per location below 16 of every input its stages use, over all the
// locations an input takes (a matrix takes one per column).
uint16_t glesp_vertex_input_key(const cpom_symbol_table *inputs)
{
    uint32_t key = 0;
    for (uint32_t i = 0; i < inputs->count; i++) {
        const cpom_symbol *s = inputs->symbols[i];
        // Inputs that no stage uses, inputs without a place in the location table and the built-in
        // gl_ inputs take no generic attribute.
        if (s->used_mask == 0 || s->table_index < 0 || cpom_name_has_prefix(s->name, "gl_"))
            continue;
        // A location count of 0 is taken as one location, so a plain input still sets its bit.
        const uint32_t taken = s->location_count != 0 ? s->location_count : 1;
        for (uint32_t k = 0; k < taken; k++) {
            // Consecutive table entries are mapped one by one, as each has its own mapped
            // location. A four-column matrix mapped to locations 3 to 6 sets bits 3, 4, 5 and 6,
            // which makes the key 0x78. A negative location, or one past the attribute limit, sets
            // no bit and keeps the shift in range.
            const int32_t location = cpom_symbol_table_remap_location(inputs, s->table_index + int32_t(k));
            if (location >= 0 && location < int32_t(GLES_MAX_VERTEX_ATTRIBS))
                key |= 1u << location;
        }
    }
    return uint16_t(key);
}

// Everything of a new link result that comes from the linked program:
// uniform storage, binding table, executable, samplers, blocks, the
// location map and the setter cache. False when any of it failed.
bool glesp_fill_result(gles_context *ctx, gfx_backend_context *backend, const gles_program_object *program,
                       cpom_shader *const stages[GLES_SHADER_TYPE_COUNT], gles_link_result *result)
{
    // The caller has already put the linked program into the result. On any false return the
    // partly filled result stays as it is, and the caller's release frees whatever was made so
    // far.
    cpom_linked_program *linked = result->linked;
    // Storage comes first because the executable below is built over it.
    result->storage = cpom_uniform_storage_create(ctx->device_context, linked);
    if (result->storage == nullptr)
        return false;
    const cpom_resource_tables *t = linked->tables;
    // All kinds start at zero, so a linked program without resource tables gets a binding table
    // with no block or counter-buffer entries.
    uint32_t counts[GLES_BINDING_KINDS] = {};
    counts[GLES_BINDING_SAMPLERS] = linked->locations.entry_counts[CPOM_LOCATIONS_SAMPLERS];
    counts[GLES_BINDING_IMAGES] = linked->locations.entry_counts[CPOM_LOCATIONS_IMAGES];
    if (t != nullptr) {
        counts[GLES_BINDING_UNIFORM_BLOCKS] = t->uniform_blocks.instances;
        counts[GLES_BINDING_STORAGE_BLOCKS] = t->storage_blocks.instances;
        counts[GLES_BINDING_COUNTER_BUFFERS] = t->counter_buffers.count;
    }
    if (gles_resource_binding_table_create(&backend->host_allocator, counts, &result->bindings) != 0)
        return false;
    // A separable set that cannot run alone skips the build and still succeeds; its executable
    // stays null, which gles_program_link_stages checks before binding.
    if (glesp_runs_alone(program, stages) &&
        glesp_build_executable(ctx->device_context, backend, result->storage, &result->executable) != 0)
        return false;
    // Only a vertex stage has generic attributes as inputs. For other stage sets the key stays 0
    // from the creation of the result.
    if (t != nullptr && stages[GLES_SHADER_VERTEX] != nullptr)
        result->vertex_input_key = glesp_vertex_input_key(&t->inputs);
    cmem_heap *heap = program->heap;
    if (gles_link_result_init_samplers(result, heap) != 0 || gles_link_result_init_blocks(result, heap) != 0 ||
        gles_uniform_location_map_init(&result->location_map, heap, result) != 0)
        return false;
    // One setter slot per entry of the location map, so the map has to be built first. An empty
    // map leaves setters null and setter_count 0.
    uint32_t setters = result->location_map.size;
    if (setters != 0) {
        result->setters =
            static_cast<gles_uniform_setter *>(cmem_heap_alloc(heap, setters * sizeof(gles_uniform_setter)));
        if (result->setters == nullptr)
            return false;
        // The slots start zeroed, and setter_count is set only once the array exists, so the count
        // never promises slots that are not there.
        memset(result->setters, 0, setters * sizeof(gles_uniform_setter));
        result->setter_count = setters;
    }
    return true;
}

// Status 1 stands for GPU memory and 2 for CPU memory. Any other failure raises no GL error here
// and shows only in the info log, as an ordinary link error should.
void glesp_report_link_status(gles_context *ctx, uint32_t status)
{
    if (status == 1)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
    else if (status == 2)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

} // namespace

// Returns the static table itself, so the pointer stays valid for the whole run and must not be
// freed.
const uint32_t *gles_link_limits(void)
{
    return glesp_link_limits;
}

bool gles_program_link_stages(gles_context *ctx, gles_program_instance *instance,
                              cpom_shader *const stages[GLES_SHADER_TYPE_COUNT], const cutils_strdict *bindings)
{
    auto *program = reinterpret_cast<gles_program_object *>(instance->header.shared);
    // The old log goes before anything can fail, so no text of an earlier link survives this one.
    gles_program_set_info_log(ctx, program, GLES_PROGRAM_LOG_CLEAR, nullptr);
    gles_device_state *device = gles_device_get_state(ctx->device_context);
    // A missing device state or backend ends in the same out-of-memory report as a link object
    // that could not be created.
    gfx_backend_context *backend = device != nullptr ? device->backend : nullptr;
    cpom_program *link = backend != nullptr ? cpom_program_create(ctx->device_context, backend) : nullptr;
    if (link == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    cpom_program_set_separable(link, program->separable);
    cpom_program_set_limits(link, glesp_link_limits);
    // The program's binary is written from the stage binaries the link keeps.
    link->retain = 1;
    // The names are borrowed from the program object, and the request itself is a local of this
    // function. Both facts matter for the detaching after the link.
    cpom_xfb_request xfb = {program->xfb_count, program->xfb_names,
                            program->xfb_separate != 0 ? uint32_t(GL_SEPARATE_ATTRIBS)
                                                       : uint32_t(GL_INTERLEAVED_ATTRIBS)};
    // Set for compute and for every graphics stage other than fragment. A separable fragment-only
    // program therefore leaves it 0, which also keeps its transform feedback request out of the
    // link.
    uint8_t vertex_pipeline = 0;
    uint8_t stage_mask = 0;
    if (stages[GLES_SHADER_COMPUTE] != nullptr) {
        cpom_program_attach_shader(link, stages[GLES_SHADER_COMPUTE]);
        vertex_pipeline = 1;
        stage_mask = 1u << GLES_SHADER_COMPUTE;
    } else {
        for (uint32_t code : glesp_graphics_order) {
            if (stages[code] == nullptr)
                continue;
            cpom_program_attach_shader(link, stages[code]);
            // One bit per shader type code, so the mask does not depend on the attach order.
            stage_mask |= uint8_t(1u << code);
            if (code != GLES_SHADER_FRAGMENT)
                vertex_pipeline = 1;
        }
        // Attribute bindings mean something only for vertex inputs; gles_program_link likewise
        // passes null without a vertex stage.
        if (stages[GLES_SHADER_VERTEX] != nullptr)
            cpom_program_set_attribute_bindings(link, bindings);
        if (vertex_pipeline != 0)
            cpom_program_set_transform_feedback(link, &xfb);
    }
    cpom_linked_program *linked = nullptr;
    uint32_t status = cpom_program_link(ctx->device_context, link, &linked, nullptr);
    // What the link state pointed at stays with the program object.
    cpom_program_set_attribute_bindings(link, nullptr);
    // The link object outlives this call inside the result, while xfb is on the stack, so this
    // pointer must be cleared on every path before returning.
    cpom_program_set_transform_feedback(link, nullptr);
    gles_link_result *result = nullptr;
    if (status == 0 && linked != nullptr) {
        result = gles_link_result_create(program->heap);
        // From here the result owns the linked program, and releasing the result releases both.
        if (result != nullptr)
            result->linked = linked;
        // The tests run left to right: the result must be filled before the binary is produced
        // from it and from the link object.
        if (result == nullptr || !glesp_fill_result(ctx, backend, program, stages, result) ||
            !gles_program_binary_produce(ctx, result, link, bindings, program->separable)) {
            // Without a result nobody owns the linked program yet, so it is released by itself.
            // Otherwise the release below takes care of it, and a second one here would be one too
            // many.
            if (result == nullptr)
                cpom_linked_program_release(linked);
            gles_link_result_release(result);
            // The link object is not in the result yet, since link_state is set only after
            // success, so it is destroyed separately here.
            cpom_program_destroy(link);
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            return false;
        }
    }
    // Reached without a result only when the link itself failed; running out of memory afterwards
    // has already returned.
    if (result == nullptr) {
        glesp_report_link_status(ctx, status);
        // The log text is copied out of the link object, so this has to come before it is
        // destroyed.
        gles_program_set_info_log(ctx, program, GLES_PROGRAM_LOG_CPOM, link);
        cpom_program_destroy(link);
        return false;
    }
    // The result takes over the link object here and destroys it together with itself.
    result->link_state = link;
    result->retrievable_hint = program->retrievable_hint;
    result->separable = program->separable;
    result->stage_mask = stage_mask;
    result->has_vertex_pipeline = vertex_pipeline;
    // Compute also sets vertex_pipeline, so it is excluded by name; its transform feedback fields
    // stay 0.
    if (vertex_pipeline != 0 && stages[GLES_SHADER_COMPUTE] == nullptr) {
        result->xfb_varying_count = program->xfb_count;
        result->xfb_separate = program->xfb_separate;
    }

    // Install; the calling context switches at once when it uses the
    // program and the new result can run.
    // Draws read the program's link result without its mutex.
    __atomic_store_n(&program->link_result, result, __ATOMIC_RELEASE);
    // The separable setting counts from the link on. A later change to program->separable does not
    // reach the instances until the next successful link copies it.
    program->separable_in_effect = program->separable;
    gles_program_state *state = ctx->program_state;
    if (state->current == instance)
        gles_program_apply_vertex_inputs(ctx, result);
    // A result without an executable leaves the bound executable and current_result as they were,
    // so the context goes on with the previous one.
    if (state->current == instance && result->executable != nullptr) {
        gles_context_bind_program_executable(ctx, result->executable);
        // current_result holds a reference of its own beside the one the program owns. The new
        // result is retained before the old one is dropped.
        gles_link_result_retain(result);
        gles_link_result_release(state->current_result);
        state->current_result = result;
    }
    // Set one behind the counter, so the stamp cannot equal the current count after a relink.
    instance->use_stamp = state->use_counter - 1;
    // Brings this context's instance up to date at once, under the program's mutex the caller
    // holds. Instances of other contexts follow through gles_program_instance_refresh.
    gles_program_instance_sync(instance);
    return true;
}

// Takes the program's mutex, then those of its shaders, and releases them in reverse. Each early
// return must give back the instance reference from the lookup.
void gles_program_link(gles_context *ctx, GLuint name)
{
    gles_program_instance *instance = gles_program_instance_lookup(ctx, name, true);
    if (instance == nullptr)
        return;
    // Transform feedback that uses the program through this instance forbids a relink. The test
    // comes before any state changes, so the old link result stays fully usable.
    if (instance->xfb_use_count != 0) {
        gles_program_instance_release(instance);
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_LINK_IN_XFB);
        return;
    }
    gles_pipeline_executables_drop(ctx, name);
    auto *program = reinterpret_cast<gles_program_object *>(instance->header.shared);
    // An instance can be detached from its program; then there is nothing to link and no error is
    // raised.
    if (program == nullptr) {
        gles_program_instance_release(instance);
        return;
    }
    pthread_mutex_lock(&program->header.mutex);
    // Raised before the outcome is known, so a failed link also makes the other instances notice a
    // change.
    __atomic_add_fetch(&program->header.version, 1u, __ATOMIC_RELEASE);
    // Only the program's own reference is dropped. Instances and current_result hold theirs, so a
    // context goes on drawing with the old result even when this link fails.
    gles_link_result_release(program->link_result);
    program->link_result = nullptr;
    gles_program_set_info_log(ctx, program, GLES_PROGRAM_LOG_CLEAR, nullptr);

    uint32_t log = glesp_check_combination(program);
    gles_shader_object *locked[GLES_SHADER_TYPE_COUNT] = {};
    uint32_t locked_count = 0;
    cpom_shader *stages[GLES_SHADER_TYPE_COUNT] = {};
    if (log == 0) {
        bool compute = program->shaders[GLES_SHADER_COMPUTE] != nullptr;
        const uint32_t compute_order[1] = {GLES_SHADER_COMPUTE};
        const uint32_t *order = compute ? compute_order : glesp_graphics_order;
        uint32_t order_count = compute ? 1 : 5;
        // Ends at the first shader that is refused, so the log names the earliest bad stage in
        // link order.
        for (uint32_t i = 0; i < order_count && log == 0; i++) {
            gles_shader_object *shader = program->shaders[order[i]];
            if (shader == nullptr)
                continue;
            // Shaders are locked in the fixed order of the table. Two programs that share a vertex
            // and a fragment shader both lock the vertex shader first and so cannot wait for each
            // other in a circle.
            pthread_mutex_lock(&shader->header.mutex);
            // Recorded before the compile check, so a shader that gets refused is unlocked at the
            // end as well.
            locked[locked_count++] = shader;
            if (shader->compile_status == 0 || shader->cpom == nullptr)
                log = glesp_invalid_log[order[i]];
            else
                stages[order[i]] = shader->cpom;
        }
    }
    if (log == 0) {
        // Points into the program object and is used only during the call, while the program's
        // mutex is held.
        const cutils_strdict *bindings = stages[GLES_SHADER_VERTEX] != nullptr ? &program->attribute_bindings : nullptr;
        gles_program_link_stages(ctx, instance, stages, bindings);
    } else {
        gles_program_set_info_log(ctx, program, log, nullptr);
    }
    // The count is lowered before it is used as an index, which unlocks the last shader first and
    // does nothing when none was locked.
    while (locked_count != 0)
        pthread_mutex_unlock(&locked[--locked_count]->header.mutex);
    pthread_mutex_unlock(&program->header.mutex);
    // Comes after the unlock, because dropping the last reference could destroy the program along
    // with its mutex.
    gles_program_instance_release(instance);
}
