// Program objects: the attached shaders and inputs of a link, its log and
// the retained final binaries of the stages.

#include <string.h>

#include "device/vexa_cctx.h"
#include "programs/objects/vexa_cpom_objects.h"

// Holds what a link reads and what it leaves behind. Shaders sit one per stage slot under a
// reference, while attribute bindings, transform feedback and limits are kept as plain pointers
// that destroy does not free. Changing one of these inputs clears link_status, so an earlier link
// result stops counting. Final stage binaries are copied in by the retain call and handed out as
// pointers into the program, both only while the retain flag is set. Destroying the program frees
// those copies and drops the shader references.
cpom_program *cpom_program_create_bare(cctx_device_context *ctx)
{
    cpom_program *program = cpomp_new<cpom_program>(ctx);
    if (program != nullptr)
        cpom_log_init(&program->link_log, ctx);
    return program;
}

cpom_program *cpom_program_create(cctx_device_context *ctx, gfx_backend_context *backend)
{
    cpom_program *program = cpom_program_create_bare(ctx);
    if (program == nullptr)
        return nullptr;
    // The program owns only this one-pointer cell. Destroy frees the cell and leaves the backend
    // it points to alone.
    program->backend_cell = static_cast<gfx_backend_context **>(cpom_host_alloc(ctx, sizeof(gfx_backend_context *)));
    if (program->backend_cell == nullptr) {
        // A half-built program goes through the ordinary destroy, which must therefore cope with a
        // null cell and empty shader slots.
        cpom_program_destroy(program);
        return nullptr;
    }
    *program->backend_cell = backend;
    return program;
}

void cpom_program_destroy(cpom_program *program)
{
    if (program == nullptr)
        return;
    // Whatever a link kept goes, also when the retain flag was cleared
    // after it: without the flag every slot is empty anyway.
    cpom_program_free_stage_binaries(program);
    for (cpom_shader *&shader : program->shaders) {
        cpom_shader_release(shader);
        shader = nullptr;
    }
    cpom_log_clear(&program->link_log);
    cmem_heap_free(program->backend_cell);
    cmem_heap_free(program);
}

void cpom_program_attach_shader(cpom_program *program, cpom_shader *shader)
{
    if (shader == nullptr)
        return;
    uint32_t slot = cpom_shader_kind_to_slot(shader->kind);
    // Retain first: attaching the shader already in its slot keeps it alive.
    cpom_shader_retain(shader);
    // A replaced shader leaves its mask bit as it was; only filling an empty slot sets one. A
    // fragment shader has kind 1, which maps to slot 5, so the first one attached adds 0x20 to
    // stage_mask.
    if (program->shaders[slot] != nullptr)
        cpom_shader_release(program->shaders[slot]);
    else
        program->stage_mask |= static_cast<uint8_t>(1u << slot);
    program->shaders[slot] = shader;
    program->link_status = 0;
}

void cpom_program_set_attribute_bindings(cpom_program *program, const cutils_strdict *bindings)
{
    program->attribute_bindings = bindings;
    program->link_status = 0;
}

void cpom_program_set_transform_feedback(cpom_program *program, const cpom_xfb_request *request)
{
    program->xfb = request;
    program->link_status = 0;
}

void cpom_program_set_limits(cpom_program *program, const uint32_t *limits)
{
    program->limits = limits;
    program->link_status = 0;
}

void cpom_program_set_separable(cpom_program *program, uint8_t flag)
{
    program->separable = flag;
}

void cpom_program_get_link_log(const cpom_program *program, const char **text, uint32_t *length)
{
    *text = program->link_log.buffer != nullptr ? program->link_log.buffer : program->link_log.fixed_message;
    cpom_log_get_length(&program->link_log, length);
}

void cpom_program_get_stage_binary(const cpom_program *program, uint32_t slot, const void **data, uint64_t *length)
{
    *data = nullptr;
    *length = 0;
    if (slot >= CPOM_SLOT_COUNT || program->retain == 0 || program->binaries[slot] == nullptr)
        return;
    *data = program->binaries[slot];
    *length = program->binary_lengths[slot];
}

void cpom_program_free_stage_binaries(cpom_program *program)
{
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        cmem_heap_free(program->binaries[slot]);
        program->binaries[slot] = nullptr;
        program->binary_lengths[slot] = 0;
    }
}

uint32_t cpom_program_retain_stage_binary(cpom_program *program, uint32_t slot, const void *data, uint64_t length)
{
    // Keeping nothing is no error: a bad slot or a cleared flag returns 0, and only a failed
    // allocation returns 2.
    if (slot >= CPOM_SLOT_COUNT || program->retain == 0)
        return 0;
    // The old copy goes before the new data is looked at, so null data or zero length empties the
    // slot. For the same reason data must not point into the copy the slot currently holds.
    cmem_heap_free(program->binaries[slot]);
    program->binaries[slot] = nullptr;
    program->binary_lengths[slot] = 0;
    if (data == nullptr || length == 0)
        return 0;
    void *copy = cmem_heap_alloc(&cpomp_state(program->link_log.ctx)->host_heap, length);
    if (copy == nullptr)
        return 2;
    memcpy(copy, data, length);
    program->binaries[slot] = copy;
    program->binary_lengths[slot] = length;
    return 0;
}
