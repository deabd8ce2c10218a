// Query slots over their result memory. The values live where the GPU
// would write them (one or two 64-bit words at the result address); the
// availability and the status of a wait are kept in the slot.

#include <string.h>

#include "gfx/blit/vexa_blit_query.h"

#include "gfx/blit/vexa_blit_hook.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

constexpr uint32_t kEmptyState = 8;
constexpr uint32_t kBoundState = 1;
constexpr uint32_t kWaitStatus = 0; // index in words
constexpr uint32_t kAvailable = 1;

} // namespace

void gfx_query_slot_clear(gfx_query_slot *slot)
{
    memset(slot, 0, sizeof *slot);
    slot->state = kEmptyState;
}

uint32_t gfx_query_slot_init(gfx_query_slot *slot, gfx_device *device, uint32_t type, void *result)
{
    slot->device = device;
    slot->result = result;
    slot->type = type;
    slot->state = kBoundState;
    return 0;
}

void gfx_query_slot_destroy(gfx_query_slot *slot)
{
    gfx_query_slot_clear(slot);
}

uint32_t gfx_query_slot_wait(gfx_query_slot *slot)
{
    return slot->words[kWaitStatus];
}

void gfx_query_slot_read(const gfx_query_slot *slot, uint64_t values[2], uint8_t *available)
{
    values[0] = values[1] = 0;
    if (slot->result != nullptr)
        memcpy(values, slot->result, (slot->type == GFX_QUERY_TYPE_TWO_VALUES ? 2 : 1) * sizeof(uint64_t));
    *available = slot->words[kAvailable] != 0;
}

uint32_t gfx_query_result_alignment(uint32_t type)
{
    (void)type;
    return 8;
}

void gfx_query_slot_set_result(gfx_query_slot *slot, uint64_t value, uint64_t second, uint8_t available)
{
    uint64_t values[2] = {value, second};
    if (slot->result != nullptr)
        memcpy(slot->result, values, (slot->type == GFX_QUERY_TYPE_TWO_VALUES ? 2 : 1) * sizeof(uint64_t));
    slot->words[kAvailable] = available;
}

void gfx_query_slot_set_wait_status(gfx_query_slot *slot, uint32_t status)
{
    slot->words[kWaitStatus] = status;
}

namespace {

// What the engine's write takes per view, until it records jobs: its host
// record and its GPU job with descriptors.
constexpr uint32_t kWriteHost = 256;
constexpr uint32_t kWriteGpu = 136;
constexpr uint32_t kStepHost = 256;

gfx_blit_hook<gfx_blit_query_hook> query_hook = {nullptr, nullptr};

} // namespace

void gfx_blit_query_object_init(gfx_blit_query_object *object, gfx_device *device, uint32_t kind)
{
    memset(object, 0, sizeof *object);
    object->device = device;
    object->kind = kind;
    if (kind == GFX_BLIT_QUERY_WRITE) {
        gfx_mem_requirements_add_host(&object->per_view, kWriteHost, 8);
        gfx_mem_requirements_add_gpu(&object->per_view, kWriteGpu, 64);
    } else {
        gfx_mem_requirements_add_host(&object->per_view, kStepHost, 8);
    }
}

gfx_mem_requirements gfx_blit_query_requirements(const gfx_blit_query_object *object, uint32_t views)
{
    gfx_mem_requirements r = {};
    for (uint32_t v = 0; v < views; v++)
        gfx_mem_requirements_merge(&r, &object->per_view);
    return r;
}

void gfx_blit_query_emit(gfx_blit_query_object *object, gfx_cmd_cursor *, gfx_job_chain_list *, uint32_t stream,
                         gfx_query_slot *slot, uint32_t views, uint32_t flags)
{
    if (query_hook.fn == nullptr)
        return;
    const gfx_blit_query_call call = {object->kind, stream, slot, views, flags};
    query_hook.fn(&call, query_hook.data);
}

void gfxp_blit_set_query_hook(gfx_blit_query_hook hook, void *data)
{
    query_hook = {hook, data};
}
