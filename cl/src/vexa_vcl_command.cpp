// What every command shares: the timeline identifiers of the command types
// and the synchronisation of a resource slot's region.

#include "cl/src/vexa_vcl_command.h"

#include "cl/src/vexa_vcl_mem_storage.h"

namespace {

// clang-format off
constexpr uint8_t vclp_timeline_ids[VCL_COMMAND_TYPE_COUNT] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, // 0-13
    26,                                                     // marker
    14, 15, 16, 17, 18, 19,                                 // 15-20
    27,                                                     // barrier
    23,                                                     // migrate
    22, 22, 22, 22, 22,                                     // fills and SVM free, copy, fill
    11, 13,                                                 // SVM map, unmap
    20, 21,                                                 // EGL acquire, release
};
// clang-format on

} // namespace

uint32_t vcl_command_timeline_id(uint32_t type)
{
    return type < VCL_COMMAND_TYPE_COUNT ? vclp_timeline_ids[type] : 0;
}

void vcl_resource_sync(const vcl_command_resource *slot, uint8_t direction)
{
    if (direction == VCL_SYNC_NONE || slot->storage == nullptr || slot->storage->backing == nullptr)
        return;
    vcl_mem_backing *backing = slot->storage->backing;
    auto sync = [&](uint64_t offset, uint64_t size) {
        if (direction == VCL_SYNC_TO_CPU)
            backing->sync_to_cpu(offset, size);
        else
            backing->sync_to_gpu(offset, size);
    };
    const uint64_t row = slot->region[0], rows = slot->region[1], slices = slot->region[2];
    switch (slot->layout) {
    case VCL_RESOURCE_CONTIGUOUS:
        sync(slot->offset, row * rows * slices);
        break;
    case VCL_RESOURCE_ROWS_CONTIGUOUS:
        for (uint64_t z = 0; z < slices; z++)
            sync(slot->offset + z * slot->slice_pitch, row * rows);
        break;
    default:
        for (uint64_t z = 0; z < slices; z++)
            for (uint64_t y = 0; y < rows; y++)
                sync(slot->offset + y * slot->row_pitch + z * slot->slice_pitch, row);
        break;
    }
}
