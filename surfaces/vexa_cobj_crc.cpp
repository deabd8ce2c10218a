// Per-tile CRC buffers of image instances: 64 bits per 16 x 16 tile, made
// on first use from the instance's own GPU heap.

#include <string.h>

#include "surfaces/vexa_cobj.h"

namespace {

// Computes the layout of an image's CRC buffer and allocates that buffer when it is first asked
// for. The image's mutex guards the check and the creation together, so concurrent callers get the
// same buffer.
constexpr uint64_t kHeaderBytes = 64;
// Used for the strides and the allocation alike. The header is also 64 bytes, so the data after it
// stays aligned.
constexpr uint32_t kLog2Align = 6;

void cobjp_crc_layout(const uint32_t size[3], cobj_memory_range *out)
{
    cobj_plane_layout layout;
    memset(&layout, 0, sizeof(layout));
    layout.bits_per_tile = 64;
    layout.tile_width = 16;
    layout.tile_height = 16;
    layout.tile_depth = 1;
    layout.a = {kLog2Align, kLog2Align};
    layout.stride_align_width = 32;
    layout.stride_align_height = 32;
    layout.storage_align_width = 32;
    layout.storage_align_height = 32;
    int32_t row = 0, slice = 0;
    uint64_t bytes = 0;
    cobj_plane_layout_compute(&layout, size, 0, &row, &slice, &bytes, nullptr);
    out->row_stride = row;
    out->slice_stride = slice;
    out->size = bytes;
    out->offset = 0;
}

} // namespace

// Reports the layout without the optional header, and leaves address and memory unset.
void cobj_crc_buffer_layout(cobj_memory_range *out, const void *unused, const uint32_t size[3])
{
    (void)unused;
    cobjp_crc_layout(size, out);
}

// Returns 3 for wrapped or heapless images and 2 when allocation fails; im->crc then stays empty,
// so a later call tries again. The result points into the instance and must not outlive it.
uint32_t cobj_instance_get_crc_buffer(cobj_instance *instance, const cobj_memory_range **out)
{
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    *out = nullptr;
    uint32_t status = 0;
    pthread_mutex_lock(&im->mutex);
    if (im->crc.address != 0) {
        *out = &im->crc;
    } else if (im->wrapped || instance->heap == nullptr) {
        status = 3;
    } else {
        const uint32_t size[3] = {im->width, im->height, im->depth};
        cobj_memory_range r;
        memset(&r, 0, sizeof(r));
        cobjp_crc_layout(size, &r);
        if (im->creation_flags & COBJ_LAYOUT_FLAG_CRC_HEADER) {
            r.offset = kHeaderBytes;
            r.size += kHeaderBytes;
        }
        cobjp_gpu_mem mem;
        if (cobjp_gpu_alloc(instance->heap, &mem, r.size, kLog2Align) != 0) {
            status = 2;
        } else {
            cobjp_channel_add(instance->ctx, COBJ_CHANNEL_CRC, r.size);
            if (cobjp_gpu_mem_external(&mem, nullptr))
                instance->external_count++;
            r.address = mem.address;
            r.memory = mem.block;
            im->crc = r;
            // The new memory holds no computed CRCs yet.
            im->crc_state = COBJ_CRC_STALE;
            *out = &im->crc;
        }
    }
    pthread_mutex_unlock(&im->mutex);
    return status;
}
