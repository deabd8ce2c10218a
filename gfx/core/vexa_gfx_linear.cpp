// The linear allocator and the VBS2 reader over it.

#include <string.h>

#include "gfx/core/vexa_gfx_linear.h"
#include "gfx/submit/vexa_gfx_desc.h"

namespace {

// Hands out three kinds of memory: host blocks recorded in a growing pointer array, host blocks
// the caller frees itself, and GPU memory from a linear allocator. Host allocators must be set
// before host memory is asked for, and GPU memory needs a successful init; until then the
// allocation calls return null. A reset starts a new GPU frame and frees every recorded host
// block, so pointers of both kinds end there. The binary reader draws its records from the
// recorded kind, which ties a parsed tree to the next reset.
constexpr uint64_t gfxp_linear_flags = 0xa40000080full; // channel 41
constexpr uint64_t gfxp_linear_code_flag = 0x1000ull;
constexpr uint32_t gfxp_linear_chunk_log2 = 12;

void gfxp_ignore_error(vbs2_stream *stream, u32 status, const char *message)
{
    // The status alone reports the failure.
    (void)stream;
    (void)status;
    (void)message;
}

} // namespace

// Both host allocators and the GPU view start out null, which the allocation methods test for, so
// an allocator that was never initialised can still be destroyed.
gfx_linear_allocator::gfx_linear_allocator()
    : tracking_allocator(nullptr), second_allocator(nullptr), gpu(), gpu_view(nullptr), array_allocator(nullptr),
      tracked(nullptr), capacity(0), count(0), growth_step(GFX_LINEAR_GROWTH_STEP), ctx(nullptr), flag(0)
{
}

gfx_linear_allocator::~gfx_linear_allocator()
{
    // Runs first because it walks the pointer array and needs the tracking allocator; the array
    // itself is freed last.
    gfx_linear_allocator_reset(this);
    if (gpu_view != nullptr) {
        cmem_gpu_linear_term(&gpu);
        gpu_view = nullptr;
    }
    if (tracked != nullptr)
        gfx_host_free(array_allocator, tracked);
    tracked = nullptr;
    capacity = 0;
}

void *gfx_linear_allocator::alloc_tracked(uint64_t size, uint64_t alignment)
{
    if (tracking_allocator == nullptr)
        return nullptr;
    // The block is taken before its slot in the array is certain, so the failure path below has to
    // give it back.
    void *p = gfx_host_alloc(tracking_allocator, size, alignment);
    if (p == nullptr)
        return nullptr;
    if (count == capacity) {
        uint32_t step = growth_step != 0 ? growth_step : GFX_LINEAR_GROWTH_STEP;
        // Rounds up to the next whole multiple of the step: with a step of 64, a count of 0 gives
        // 64 slots and a full array of 64 gives 128.
        uint64_t grown = (static_cast<uint64_t>(count) / step + 1) * step;
        auto *array = static_cast<void **>(
            grown <= UINT32_MAX ? gfx_host_alloc(array_allocator, grown * sizeof(void *), 8) : nullptr);
        // Reached when the array cannot be allocated or would outgrow the 32-bit capacity. The old
        // array stays in place, so blocks recorded earlier are still freed by a reset.
        if (array == nullptr) {
            gfx_host_free(tracking_allocator, p);
            return nullptr;
        }
        // The old pointers are copied before their array is freed; losing them would leave blocks
        // that no reset can find.
        if (count != 0)
            memcpy(array, tracked, count * sizeof(void *));
        if (tracked != nullptr)
            gfx_host_free(array_allocator, tracked);
        tracked = array;
        capacity = static_cast<uint32_t>(grown);
    }
    tracked[count++] = p;
    return p;
}

void *gfx_linear_allocator::host_alloc(uint64_t size, uint64_t alignment)
{
    // These blocks are not recorded, so a reset leaves them alone and the caller returns each one
    // through host_free.
    return second_allocator != nullptr ? gfx_host_alloc(second_allocator, size, alignment) : nullptr;
}

void gfx_linear_allocator::host_free(void *pointer)
{
    if (pointer != nullptr && second_allocator != nullptr)
        gfx_host_free(second_allocator, pointer);
}

void *gfx_linear_allocator::alloc_gpu(uint64_t size, uint64_t alignment)
{
    if (gpu_view == nullptr)
        return nullptr;
    cmem_gpu_linear_mem mem;
    // The GPU allocator takes the alignment as a power of two's exponent: 256 is passed as 8.
    if (cmem_linear_alloc(&gpu, &mem, size, gfxp_ceil_log2(alignment)) != 0)
        return nullptr;
    return reinterpret_cast<void *>(mem.address);
}

uint32_t gfx_linear_allocator::get_flag()
{
    return flag;
}

uint32_t gfx_linear_allocator_init(gfx_linear_allocator *allocator, gfx_backend_context *context,
                                   const gfx_host_allocator *tracking, const gfx_host_allocator *second, uint32_t flag)
{
    // Set before the GPU part, so host allocation works even when the GPU allocator fails to start
    // and gpu_view is not set.
    gfx_linear_allocator_set_host_allocator(allocator, tracking, second);
    allocator->ctx = context->ctx;
    uint64_t flags = gfxp_linear_flags | (flag != 0 ? gfxp_linear_code_flag : 0);
    gfx_context_adjust_memory_flags(context, &flags);
    // Read back after the context has adjusted the flags, so get_flag reports bit 12 as the memory
    // was really requested, which may differ from the caller's argument.
    allocator->flag = static_cast<uint32_t>(flags >> 12) & 1;
    cmem_linear_view *view = nullptr;
    uint32_t status = cmem_gpu_linear_init(&allocator->gpu, context->ctx, gfxp_linear_chunk_log2, flags, &view);
    if (status != 0)
        return status;
    allocator->gpu_view = view;
    return 0;
}

void gfx_linear_allocator_set_host_allocator(gfx_linear_allocator *allocator, const gfx_host_allocator *tracking,
                                             const gfx_host_allocator *second)
{
    // A reset frees recorded blocks through whichever tracking allocator is set at that moment,
    // and the pointer array goes back through array_allocator. Change them only while nothing is
    // recorded and no array is held.
    allocator->tracking_allocator = tracking;
    allocator->array_allocator = tracking;
    allocator->second_allocator = second;
    allocator->growth_step = GFX_LINEAR_GROWTH_STEP;
}

void gfx_linear_allocator_term(gfx_linear_allocator *allocator)
{
    allocator->~gfx_linear_allocator();
}

void gfx_linear_allocator_delete(gfx_linear_allocator *allocator)
{
    delete allocator;
}

void *gfx_linear_allocator_alloc_tracked(gfx_linear_allocator *allocator, uint64_t size, uint64_t alignment)
{
    return allocator->alloc_tracked(size, alignment);
}

void *gfx_linear_allocator_host_alloc(gfx_linear_allocator *allocator, uint64_t size, uint64_t alignment)
{
    return allocator->host_alloc(size, alignment);
}

void gfx_linear_allocator_host_free(gfx_linear_allocator *allocator, void *pointer)
{
    allocator->host_free(pointer);
}

void *gfx_linear_allocator_alloc_gpu(gfx_linear_allocator *allocator, uint64_t size, uint64_t alignment)
{
    return allocator->alloc_gpu(size, alignment);
}

uint32_t gfx_linear_allocator_get_flag(gfx_linear_allocator *allocator)
{
    return allocator->get_flag();
}

uint32_t gfx_linear_allocator_reset(gfx_linear_allocator *allocator)
{
    if (allocator->gpu_view != nullptr)
        cmem_gpu_linear_new_frame(&allocator->gpu, &allocator->gpu_view);
    // Passing the address of gpu_view above lets the new frame replace the view, so read it again
    // after a reset. The count is saved here because it is zeroed before being returned.
    uint32_t freed = allocator->count;
    for (uint32_t i = 0; i < freed; i++)
        gfx_host_free(allocator->tracking_allocator, allocator->tracked[i]);
    // The array and its capacity are kept, so the next round records into the same slots without
    // allocating: after growing to 128 slots, the next 128 blocks need no new array.
    allocator->count = 0;
    return freed;
}

void gfx_linear_allocator_sync(gfx_linear_allocator *allocator)
{
    if (allocator->gpu_view != nullptr)
        cmem_linear_sync_view_to_gpu(allocator->gpu_view);
}

void *gfx_linear_alloc_callback(void *allocator, size_t size)
{
    return gfx_linear_allocator_alloc_tracked(static_cast<gfx_linear_allocator *>(allocator), size, 8);
}

uint32_t gfx_read_vbs2(const void *data, uint64_t length, cmpbe_chunk_VBS2 **root, gfx_linear_allocator *allocator)
{
    *root = nullptr;
    // The reader counts in 32 bits; a longer binary is not one it can read,
    // and cutting the length would parse something else.
    if (length > UINT32_MAX)
        return VBS2_STATUS_FORMAT;
    vbs2_stream stream;
    vbs2_stream_init_reader(&stream, gfx_linear_alloc_callback, nullptr, gfxp_ignore_error, data,
                            static_cast<u32>(length));
    // The callback casts its first argument back to the allocator, so this must be in place before
    // reading starts. Records made before a failed read stay recorded until the next reset.
    stream.user_data = allocator;
    return vbs2_read_binary(&stream, root);
}
