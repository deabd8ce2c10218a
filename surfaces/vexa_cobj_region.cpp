// Region operations of image instances, over the plane-0 region code: the
// instance supplies the plane's layout and maps its GPU memory for the CPU.

#include "surfaces/vexa_cobj_region.h"
#include "surfaces/vexa_cobj_texel_plane.h"

namespace {

// One CPU mapping of an instance's plane 0 at a time, as each region
// operation needs per side.
struct cobjp_region_side {
    cobj_image_instance *instance;
    // Holds the live mapping between the map and unmap callbacks, so one side can carry only one
    // mapping at a time.
    cobj_mapping mapping;
};

// Map callback for the plane code, where ctx is the cobjp_region_side. A non-zero status is passed
// straight back and leaves out untouched.
int cobjp_region_map(void *ctx, uint64_t offset, uint64_t size, cobj_plane_mapping *out)
{
    auto *side = static_cast<cobjp_region_side *>(ctx);
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(&side->instance->planes[0]);
    uint32_t status = cobj_map_memory_range(&side->mapping, &mem, offset, size);
    if (status != 0)
        return static_cast<int>(status);
    out->ptr = static_cast<uint8_t *>(side->mapping.map.cpu);
    out->size = side->mapping.map.size;
    out->handle = &side->mapping;
    // The plane code reports its writes through this flag, which the unmap callback reads.
    out->written = 0;
    return 0;
}

// Works on the mapping in ctx, not on the record passed as second argument, so it may only run
// between map and unmap.
void cobjp_region_sync_to_cpu(void *ctx, cobj_plane_mapping *)
{
    cobjp_gpu_sync_to_cpu(&static_cast<cobjp_region_side *>(ctx)->mapping.map);
}

void cobjp_region_unmap(void *ctx, cobj_plane_mapping *m)
{
    auto *side = static_cast<cobjp_region_side *>(ctx);
    // The plane code sees only its own record, so its written flag is carried over here. Without
    // this, cobj_unmap_memory would skip the flush and the GPU could miss the new texels.
    side->mapping.written = m->written;
    cobj_unmap_memory(&side->mapping);
}

const cobj_plane_memory_ops cobjp_region_memory_ops = {
    cobjp_region_map,
    cobjp_region_sync_to_cpu,
    cobjp_region_unmap,
};

// Fills the access record of a region's instance; false when the region does
// not name an image instance.
bool cobjp_region_access(const cobj_region *region, cobjp_region_side *side, cobj_plane_access *access, uint32_t box[6])
{
    cobj_instance *instance = region->instance;
    // The copy pointer identifies image instances. This test must precede the cast, as other kinds
    // lack the plane and size fields read below.
    if (instance == nullptr || instance->ops.copy != cobj_image_copy)
        return false;
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    side->instance = im;
    access->ops = &cobjp_region_memory_ops;
    // The access record keeps a pointer to side, so side has to outlive every use of access; the
    // callers keep both on their stack for the length of one call.
    access->ctx = side;
    access->format = im->format;
    access->extent[0] = im->width;
    access->extent[1] = im->height;
    access->extent[2] = im->depth;
    // Only plane 0 is described, so the region operations never reach the other planes of a
    // multi-plane format.
    access->row_stride = im->planes[0].row_stride;
    access->slice_stride = im->planes[0].slice_stride;
    access->plane_offset = im->planes[0].offset;
    // Box order is origin first, then size: a region at (4, 8, 0) of 16x16x1 becomes {4, 8, 0, 16,
    // 16, 1}. It is not checked against the extent here; both are handed to the plane code.
    box[0] = region->x;
    box[1] = region->y;
    box[2] = region->z;
    box[3] = region->width;
    box[4] = region->height;
    box[5] = region->depth;
    return true;
}

} // namespace

// Copies a region of an image into host memory. Returns 3 before mapping anything if the region
// names no image instance, otherwise the plane code's result.
int cobj_region_read(const cobj_host_image *dst, const cobj_region *src)
{
    cobjp_region_side side = {};
    cobj_plane_access access;
    uint32_t box[6];
    if (!cobjp_region_access(src, &side, &access, box))
        return 3;
    return cobj_plane_region_read(dst, &access, box);
}

int cobj_region_write(const cobj_region *dst, const cobj_host_image *src)
{
    cobjp_region_side side = {};
    cobj_plane_access access;
    uint32_t box[6];
    if (!cobjp_region_access(dst, &side, &access, box))
        return 3;
    return cobj_plane_region_write(&access, box, src);
}

int cobj_region_copy(const cobj_region *dst, const cobj_region *src)
{
    // Each side has its own record, so source and destination can be mapped at the same time, even
    // when both regions name the same instance.
    cobjp_region_side dst_side = {}, src_side = {};
    cobj_plane_access dst_access, src_access;
    uint32_t dst_box[6], src_box[6];
    // Both regions are checked before the plane code runs, so a bad source leaves the destination
    // unmapped and unchanged.
    if (!cobjp_region_access(dst, &dst_side, &dst_access, dst_box) ||
        !cobjp_region_access(src, &src_side, &src_access, src_box))
        return 3;
    return cobj_plane_region_copy(&dst_access, dst_box, &src_access, src_box);
}
