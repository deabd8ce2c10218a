// The query-results copy: its record's set-up and its compute job.

#include "gfx/blit/vexa_blit_query_copy.h"

#include <string.h>

#include "gfx/blit/precompiled/vexa_blit_pass_records.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/blit/vexa_blit_op.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_hw_format.h"

// Prepares and records a compute job that writes query results into a buffer. Set-up comes first:
// it builds the programs, adds up the memory one copy needs and looks up the view formats. Emit
// then picks a program by query type, fills uniforms and descriptors in the cursor's GPU memory
// and writes the dispatch. Emit does not check for room, so the caller must have reserved the
// record's requirement.
static_assert(sizeof(copy_query_pool_results_uniforms) == GFX_QUERY_COPY_UNIFORM_BYTES, "the copy's uniform block");

namespace {

// The index here is also the program's bit in `present` and its row in GFXP_VIEW_FORMATS, so the
// order must follow GFX_QUERY_COPY_PLAIN (0) and GFX_QUERY_COPY_XFB (1).
constexpr uint32_t GFXP_PROGRAMS[GFX_QUERY_COPY_PROGRAMS] = {GFX_SHADER_COPY_QUERY_POOL_RESULTS_DEFAULT,
                                                             GFX_SHADER_COPY_QUERY_POOL_RESULTS_XFB_DEFAULT};
constexpr uint32_t GFXP_EXTRA_BYTES = 88;
constexpr uint32_t GFXP_EXTRA_ALIGNMENT = 32;
constexpr uint32_t GFXP_CHAIN_HOST = 232;
constexpr uint32_t GFXP_ATTRIBUTE_ALIGNMENT = 32;
constexpr uint8_t GFXP_CHAIN_USAGE = 8;
// 32-bit unsigned components.
constexpr uint32_t GFXP_COMPONENT_UINT = 5;
constexpr uint8_t GFXP_FORMAT_TABLE = 1;
// The destination's views of each program by location: the format index
// (1, 2 or 4 components).
constexpr uint8_t GFXP_VIEW_FORMATS[GFX_QUERY_COPY_PROGRAMS][GFX_QUERY_COPY_VIEWS] = {
    {0, 0, 1, 1}, // dstUIntResult, dstUIntAvailability, dstUVec2Result, dstUVec2Availability
    {1, 0, 2, 1}, // dstResult32, dstAvailability32, dstResult64, dstAvailability64
};

} // namespace

void gfx_query_copy_setup(gfx_query_copy_record *record, gfx_device *device)
{
    // Bits are ORed into `present` and sizes added to `requirement`, so both must start at zero.
    // Without a device no bit is set, and emit returns 0 for such a record.
    memset(record, 0, sizeof *record);
    // 1. Both programs, each job with its own shared thread storage.
    for (uint32_t i = 0; i < GFX_QUERY_COPY_PROGRAMS; i++)
        if (device != nullptr && gfx_compute_program_from_builtin(&record->programs[i], device, GFXP_PROGRAMS[i]))
            record->present |= uint8_t(1u << i);

    // 2. The uniform block and the destination's views.
    gfx_mem_requirements &r = record->requirement;
    gfx_size_alignment a = {0, 0};
    gfx_internal_resources_size(&a, GFX_QUERY_COPY_UNIFORM_BYTES, &gfx_builtin_storage_image_layouts[0]);
    gfx_mem_requirements_add_gpu(&r, gfx_mem_size_saturate(a.size), uint32_t(a.alignment));
    gfx_mem_requirements_add_gpu(&r, GFXP_EXTRA_BYTES, GFXP_EXTRA_ALIGNMENT);

    // 3. The larger of the two jobs, field by field, and a chain record.
    gfx_mem_requirements jobs = {};
    // One copy runs only one of the programs, so the maximum of the two is enough, not their sum.
    for (uint32_t i = 0; i < GFX_QUERY_COPY_PROGRAMS; i++) {
        gfx_dispatch_requirements d = {};
        gfx_aux_job job;
        gfx_aux_job_init(&job, &record->programs[i], true, false, nullptr);
        if (device != nullptr)
            gfx_aux_job_size(&job, &d, device);
        gfx_dispatch_storage_requirement(&d.memory, &d);
        gfx_mem_requirements_max(&jobs, &d.memory);
    }
    gfx_mem_requirements_merge(&r, &jobs);
    gfx_mem_requirements_add_host(&r, GFXP_CHAIN_HOST, 8);

    // 4.
    const uint32_t components[3] = {1, 2, 4};
    for (uint32_t i = 0; i < 3; i++)
        record->formats[i] = cobj_hw_format_for_component_type(GFXP_COMPONENT_UINT, components[i], GFXP_FORMAT_TABLE);
}

// Looks at the first query only, so the queries of one request must share a type. NULL gives the
// plain slot, which lets emit call this before its own NULL check.
uint32_t gfx_query_copy_program_slot(const gfx_query_slot *first)
{
    return first != nullptr && first->type == GFX_QUERY_TYPE_TWO_VALUES ? GFX_QUERY_COPY_XFB : GFX_QUERY_COPY_PLAIN;
}

uint16_t gfx_query_copy_emit(gfx_query_copy_record *record, gfx_device *device, gfx_cmd_cursor *cursor,
                             gfx_job_chain_list *stream, const gfx_query_copy_request *request)
{
    const uint32_t slot = gfx_query_copy_program_slot(request->first);
    // These checks come before any memory is taken, so a refused request leaves the cursor and the
    // stream unchanged.
    if (request->first == nullptr || request->count == 0 || device == nullptr || (record->present >> slot & 1u) == 0)
        return 0;

    // The uniform block.
    gfx_internal_resources resources;
    memset(&resources, 0, sizeof resources);
    gfx_stage_memory memory = {cursor->gpu, nullptr, nullptr};
    gfx_internal_resources_storage_images(&resources, &memory, GFX_QUERY_COPY_UNIFORM_BYTES, 0);
    copy_query_pool_results_uniforms uniforms = {};
    // Only the first block's address is passed, so the queries must be consecutive in the pool. It
    // is split into halves: 0x123456780 gives lo 0x23456780 and hi 1.
    uniforms.src_buffer.lo = uint32_t(request->first->block_address);
    uniforms.src_buffer.hi = uint32_t(request->first->block_address >> 32);
    uniforms.flags = request->flags;
    uniforms.stride = request->stride;
    uniforms.offset = request->offset;
    uniforms.num_cores = device->core_slots;
    memcpy(resources.uniform_data, &uniforms, sizeof uniforms);

    // The destination through its four views, each from the buffer's start
    // (the shader adds the offset).
    const uintptr_t at = (reinterpret_cast<uintptr_t>(memory.cursor) + GFXP_ATTRIBUTE_ALIGNMENT - 1) &
                         ~uintptr_t(GFXP_ATTRIBUTE_ALIGNMENT - 1);
    // The block follows the uniform memory, rounded up to 32 bytes: 0x1048 becomes 0x1060.
    uint8_t *block = reinterpret_cast<uint8_t *>(at);
    memset(block, 0, GFX_QUERY_COPY_ATTRIBUTE_BLOCK);
    gfx_buffer_desc_write(block, GFX_BUFFER_1D, request->destination, 4, request->destination_size);
    const uint32_t misalignment = uint32_t(request->destination & 63);
    for (uint32_t k = 0; k < GFX_QUERY_COPY_VIEWS; k++) {
        // Two 64-bit values take four 32-bit components: slot 1, view 2 has index 2 and so
        // formats[2]. Its availability, view 3, has index 1, two components.
        const uint64_t word =
            gfx_attribute_desc_word(0, false, record->formats[GFXP_VIEW_FORMATS[slot][k]], misalignment);
        memcpy(block + GFX_BUFFER_DESC_SIZE + GFX_ATTRIBUTE_DESC_SIZE * k, &word, sizeof word);
    }
    // No images: the shader writes through the attribute views.
    resources.stage.image_buffers = nullptr;
    resources.stage.image_attributes = nullptr;
    resources.stage.fallback_attribute_buffers = block;
    resources.stage.fallback_attributes = block + GFX_BUFFER_DESC_SIZE;
    // The cursor moves past the uniforms and the 48-byte block before the chain and the job use
    // it; otherwise they could overwrite the descriptors.
    cursor->gpu = block + GFX_QUERY_COPY_ATTRIBUTE_BLOCK;

    // One workgroup per query, in the stream's compute chain.
    gfx_job_chain *chain = gfx_internal_chain_get(cursor, stream, GFX_CHAIN_GPU, GFXP_CHAIN_USAGE);
    gfx_aux_job job;
    gfx_aux_job_init(&job, &record->programs[slot], true, false, nullptr);
    gfx_dispatch_memory dispatch = {cursor, nullptr, {cursor->heap_address, cursor->dedicated_address}};
    const uint32_t groups[3] = {request->count, 1, 1};
    const uint16_t index = gfx_aux_job_write(&job, chain, false, false, device, &dispatch, groups, &resources.stage);
    // The job writer worked on a copy of these two addresses, so what it left there goes back to
    // the cursor for later jobs.
    cursor->heap_address = dispatch.storage[0];
    cursor->dedicated_address = dispatch.storage[1];
    return index;
}
