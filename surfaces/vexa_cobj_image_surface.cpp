// Image surfaces: one image of one format, its planes in one memory object
// (or in the caller's memory when wrapped).

#include <string.h>

#include "cutils/vexa_cutils_math.h"
#include "device/vexa_cctx.h"
#include "surfaces/vexa_cobj.h"

namespace {

constexpr uint32_t kPageLog2 = 12;

// Runs when an instance is torn down. Wrapped memory belongs to the caller and was never added to
// a channel counter, so it is handed to the release callback instead of being freed and
// subtracted.
void cobjp_image_instance_destroy(cobj_instance *instance)
{
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    if (im->wrapped) {
        if (im->release != nullptr)
            im->release(cobj_format_get_plane_count(&im->format), im->planes, im->crc.address != 0 ? &im->crc : nullptr,
                        im->release_data);
    } else {
        // Plane 0 stands for the whole allocation: the planes share one block, and
        // cobjp_image_alloc_planes stored the full size in planes[0].size, so the subtraction
        // matches what was added.
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&im->planes[0]);
        cobjp_gpu_free(&mem);
        cobjp_channel_sub(instance->ctx, COBJ_CHANNEL_TEXTURE, im->planes[0].size);
        if (im->crc.address != 0) {
            cobjp_gpu_mem crc = cobjp_gpu_mem_of(&im->crc);
            cobjp_gpu_free(&crc);
            cobjp_channel_sub(instance->ctx, COBJ_CHANNEL_CRC, im->crc.size);
        }
    }
    pthread_mutex_destroy(&im->mutex);
    cmem_slab_free(im);
}

// The term call still works on the template, so its slab slot goes back last.
void cobjp_image_surface_template_destroy(cobj_template *tmpl)
{
    cobj_template_term(tmpl);
    cmem_slab_free(tmpl);
}

// Counts per plane, not per block, so two planes in the same external block add 2. Instances with
// their own single allocation pass 1 to count it once.
uint64_t cobjp_external_planes(const cobj_image_instance *im, uint32_t planes)
{
    uint64_t n = 0;
    for (uint32_t i = 0; i < planes; ++i) {
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&im->planes[i]);
        n += cobjp_gpu_mem_external(&mem, nullptr) ? 1 : 0;
    }
    return n;
}

// Gives an instance whose geometry is set its own memory: one allocation
// shared by every plane, counted in the texture channel.
uint32_t cobjp_image_alloc_planes(cobj_image_instance *im, cobjp_gpu_heap *heap)
{
    // The caller must have put the byte total of the whole image in planes[0].size. Offsets and
    // strides are left alone; they are what tells the planes apart inside the shared block.
    uint64_t total = im->planes[0].size;
    cobjp_gpu_mem mem;
    if (cobjp_gpu_alloc(heap, &mem, total, im->log2_align) != 0)
        return 2;
    cobjp_channel_add(im->base.ctx, COBJ_CHANNEL_TEXTURE, total);
    uint32_t n = cobj_format_get_plane_count(&im->format);
    // A format that reports no planes still records the block in plane 0, where the destroy and
    // free paths look for it.
    for (uint32_t i = 0; i < (n ? n : 1) && i < 4; ++i) {
        im->planes[i].address = mem.address;
        im->planes[i].memory = mem.block;
        // Storing the total in the planes lets a later instance copy them and call this function
        // again without redoing the layout.
        im->planes[i].size = total;
    }
    return 0;
}

// Undoes cobjp_image_alloc_planes on failure paths that come before cobj_instance_init; after that
// point the destroy callback does the same work.
void cobjp_image_free_planes(cobj_image_instance *im)
{
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(&im->planes[0]);
    cobjp_gpu_free(&mem);
    cobjp_channel_sub(im->base.ctx, COBJ_CHANNEL_TEXTURE, im->planes[0].size);
}

// Sets the state of an image that owns its memory and has no CRC buffer. Geometry, planes and
// mutex are not touched, so it can follow the allocation.
void cobjp_image_state_init(cobj_image_instance *im)
{
    im->crc_state = COBJ_CRC_NONE;
    memset(&im->crc, 0, sizeof(im->crc));
    im->release = nullptr;
    im->release_data = nullptr;
    im->wrapped = 0;
    memset(im->constants, 0, sizeof(im->constants));
    im->contents = 0;
}

// Makes a replacement instance with the geometry of the current one but fresh memory; pixels are
// not copied. The template must have a current instance. Returns 0, the status of a failed step, 2
// when out of memory or 3 when the mutex can't be made, with *out null on failure.
uint32_t cobjp_image_new_instance(cobj_template *tmpl, uint32_t generation, cobj_instance **out)
{
    *out = nullptr;
    auto *cur = reinterpret_cast<cobj_image_instance *>(tmpl->current);
    cobjp_gpu_heap *heap = nullptr;
    uint32_t status = cobj_gpu_heap_get(&heap, tmpl->ctx, tmpl->memory_flags);
    if (status != 0)
        return status;
    auto *im = static_cast<cobj_image_instance *>(cmem_slab_alloc(&cobjp_state(tmpl->ctx)->instances));
    if (im == nullptr)
        return 2;
    memset(im, 0, sizeof(*im));
    im->format = cur->format;
    im->width = cur->width;
    im->height = cur->height;
    im->depth = cur->depth;
    im->log2_align = cur->log2_align;
    im->creation_flags = cur->creation_flags;
    // Brings over strides, offsets and the total size. The copied addresses and blocks still name
    // the current instance's memory until cobjp_image_alloc_planes replaces them.
    memcpy(im->planes, cur->planes, sizeof(im->planes));
    im->base.ctx = tmpl->ctx;
    if ((status = cobjp_image_alloc_planes(im, heap)) != 0) {
        cmem_slab_free(im);
        return status;
    }
    if (pthread_mutex_init(&im->mutex, nullptr) != 0) {
        cobjp_image_free_planes(im);
        cmem_slab_free(im);
        return 3;
    }
    cobjp_image_state_init(im);
    // Counted from what this instance holds: its one plane allocation, and no
    // CRC buffer yet, whatever the current instance had gathered.
    cobj_instance_init(&im->base, tmpl->ctx, generation, cobjp_external_planes(im, 1), heap, &cobj_image_instance_ops,
                       cobjp_image_instance_destroy);
    // The fill maps planes through the instance, so it has to follow cobj_instance_init. From
    // there on a failure goes through release, whose destroy callback frees memory, mutex and slab
    // slot together.
    if ((status = cobjp_image_fill_clear_planes(im)) != 0) {
        cobj_instance_release(&im->base);
        return status;
    }
    *out = &im->base;
    return 0;
}

} // namespace

// The copy entry also serves as a type mark: the view code compares ops.copy with cobj_image_copy
// to tell image instances from others.
const cobj_instance_ops cobj_image_instance_ops = {cobj_image_list_memory, cobj_image_copy, cobj_image_mark_gpu_written,
                                                   cobj_image_has_memory_flag};

// Fills the planes the format says need a starting value, each with its own byte. Stops at the
// first plane that can't be mapped and returns that status; planes filled earlier stay filled.
uint32_t cobjp_image_fill_clear_planes(cobj_image_instance *im)
{
    uint32_t n = cobj_format_get_plane_count(&im->format);
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        uint8_t byte = 0;
        if (!cobj_format_plane_needs_clear(&im->format, i, &byte))
            continue;
        cobj_mapping m;
        uint32_t status = cobj_instance_map_plane(&im->base, i, nullptr, &m);
        if (status != 0)
            return status;
        cobj_mapping_fill(&m, byte);
        cobj_unmap_memory(&m);
    }
    return 0;
}

// Lays out the planes one after another, allocates one block for them and wraps the instance in a
// template that can make replacements. Returns null on failure, with what was taken so far given
// back.
cobj_image_surface_template *cobj_image_surface_create(cctx_device_context *ctx, uint64_t flags, uint32_t width,
                                                       uint32_t height, uint32_t depth, cobj_format format,
                                                       uint32_t layout_flags)
{
    cobj_module_state *s = cobjp_state(ctx);
    auto *t = static_cast<cobj_image_surface_template *>(cmem_slab_alloc(&s->templates));
    if (t == nullptr)
        return nullptr;
    auto *im = static_cast<cobj_image_instance *>(cmem_slab_alloc(&s->instances));
    if (im == nullptr) {
        cmem_slab_free(t);
        return nullptr;
    }
    memset(t, 0, sizeof(*t));
    memset(im, 0, sizeof(*im));
    im->base.ctx = ctx;
    im->format = format;
    im->width = width;
    im->height = height;
    im->depth = depth;
    im->creation_flags = layout_flags;

    uint32_t n = cobj_format_get_plane_count(&format);
    const uint32_t size[3] = {width, height, depth};
    uint64_t running = 0;
    bool fits = true;
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        cobj_plane_layout layout;
        cobj_plane_layout_init(&layout, &format, layout_flags, i);
        cobj_memory_range *p = &im->planes[i];
        p->row_stride = 0;
        p->slice_stride = 0;
        uint64_t plane_size = 0, plane_offset = 0;
        // A stride that is too large is only noted here; the loop goes on and the image is refused
        // below, before GPU memory is allocated.
        if (cobj_plane_layout_compute(&layout, size, 1, &p->row_stride, &p->slice_stride, &plane_size, &plane_offset) &
            COBJ_LAYOUT_STRIDE_TOO_LARGE)
            fits = false;
        if (i == 0)
            im->log2_align = layout.b.surface;
        uint64_t align = 1ull << layout.b.surface;
        // Each plane starts at the next multiple of its own alignment. If plane 0 ends at 1000 and
        // plane 1 has a surface value of 9, plane 1 starts at 1024.
        running = cutils_align_up(running, align);
        p->offset = plane_offset + running;
        running += plane_size;
    }
    // cobjp_image_alloc_planes reads the total from here.
    im->planes[0].size = running;
    // An image of 4096 bytes or more gets at least page alignment; a stricter alignment from plane
    // 0 is kept.
    if ((running > 4095 || (layout_flags & COBJ_LAYOUT_FLAG_PAGE_ALIGN)) && im->log2_align < kPageLog2)
        im->log2_align = kPageLog2;

    cobjp_gpu_heap *heap = nullptr;
    // The allocation comes last in the chain, so when one of these tests fails there is no GPU
    // memory or mutex to undo.
    if (!fits || cobj_gpu_heap_get(&heap, ctx, flags) != 0 || cobjp_image_alloc_planes(im, heap) != 0) {
        cmem_slab_free(im);
        cmem_slab_free(t);
        return nullptr;
    }
    if (pthread_mutex_init(&im->mutex, nullptr) != 0) {
        cobjp_image_free_planes(im);
        cmem_slab_free(im);
        cmem_slab_free(t);
        return nullptr;
    }
    cobjp_image_state_init(im);
    cobjp_gpu_mem mem = cobjp_gpu_mem_of(&im->planes[0]);
    cobj_instance_init(&im->base, ctx, 1, cobjp_gpu_mem_external(&mem, nullptr) ? 1 : 0, heap, &cobj_image_instance_ops,
                       cobjp_image_instance_destroy);
    // Once the template holds the instance, the failure below releases the template alone; freeing
    // the instance there as well would free it twice.
    cobj_template_init(&t->base, &im->base, ctx, cobjp_image_new_instance, cobjp_image_surface_template_destroy, flags);
    t->shared = 0;
    if ((flags & COBJ_MEM_FLAG_REPORTED) == 0 && cobjp_image_fill_clear_planes(im) != 0) {
        cobj_template_release(&t->base);
        return nullptr;
    }
    return t;
}

// Builds a surface over ranges the caller supplies, allocating no GPU memory. On a null return the
// release callback has not been called, so the caller still has to dispose of its memory.
cobj_image_surface_template *cobj_image_surface_wrap_memory(cctx_device_context *ctx, uint32_t width, uint32_t height,
                                                            uint32_t depth, cobj_format format, uint32_t layout_flags,
                                                            uint8_t contents_defined, const cobj_memory_range planes[4],
                                                            const cobj_memory_range *crc, cobj_release_fn release,
                                                            void *release_data)
{
    cobj_module_state *s = cobjp_state(ctx);
    auto *t = static_cast<cobj_image_surface_template *>(cmem_slab_alloc(&s->templates));
    auto *im = static_cast<cobj_image_instance *>(cmem_slab_alloc(&s->instances));
    // Must come before the mutex is initialised, since clearing the instance afterwards would wipe
    // the mutex.
    if (im != nullptr)
        memset(im, 0, sizeof(*im));
    if (t == nullptr || im == nullptr || pthread_mutex_init(&im->mutex, nullptr) != 0) {
        if (im != nullptr)
            cmem_slab_free(im);
        if (t != nullptr)
            cmem_slab_free(t);
        return nullptr;
    }
    memset(t, 0, sizeof(*t));
    uint32_t n = cobj_format_get_plane_count(&format);
    if (n > 4)
        n = 4;
    for (uint32_t i = 0; i < n; ++i)
        im->planes[i] = planes[i];
    // The planes may lie in different blocks, so each one is asked, unlike the single count for
    // owned images.
    uint64_t external = cobjp_external_planes(im, n);
    im->crc_state = COBJ_CRC_NONE;
    if (crc != nullptr) {
        im->crc = *crc;
        // Nothing here checks that the values in the buffer match the pixels, so they start out as
        // stale.
        im->crc_state = COBJ_CRC_STALE;
        cobjp_gpu_mem c = cobjp_gpu_mem_of(crc);
        external += cobjp_gpu_mem_external(&c, nullptr) ? 1 : 0;
    }
    im->width = width;
    im->height = height;
    im->depth = depth;
    im->format = format;
    im->creation_flags = layout_flags;
    im->release = release;
    im->release_data = release_data;
    im->contents = contents_defined ? 0xF0 : 0;
    im->wrapped = 1;
    // Generation 0 goes with defined contents. cobj_image_mark_gpu_written leaves contents alone
    // for generation 0, which is fine because they already hold 0xF0.
    cobj_instance_init(&im->base, ctx, contents_defined ? 0 : 1, external, nullptr, &cobj_image_instance_ops,
                       cobjp_image_instance_destroy);
    // There is no new-instance callback, because a replacement would need memory of its own and
    // this surface stands for the caller's.
    cobj_template_init(&t->base, &im->base, ctx, nullptr, cobjp_image_surface_template_destroy,
                       COBJ_WRAPPED_MEMORY_FLAGS);
    t->shared = 0;
    return t;
}

uint64_t cobj_image_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max)
{
    return cobj_instance_get_memory_handles(instance, out, max);
}

// Copies plane by plane through mappings, then the constants and contents. Returns 3 when the
// plane counts differ, or the first failing status; in that case earlier planes of the destination
// are already overwritten while its constants and contents are unchanged.
uint32_t cobj_image_copy(cobj_instance *src_instance, cobj_instance *dst_instance, const cobj_kept_range *unused)
{
    (void)unused;
    if (src_instance == dst_instance)
        return 0;
    auto *src = reinterpret_cast<cobj_image_instance *>(src_instance);
    auto *dst = reinterpret_cast<cobj_image_instance *>(dst_instance);
    uint32_t n = cobj_format_get_plane_count(&src->format);
    if (n != cobj_format_get_plane_count(&dst->format))
        return 3;
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        cobj_mapping ms, md;
        uint32_t status = cobj_instance_map_plane(&src->base, i, nullptr, &ms);
        if (status != 0)
            return status;
        status = cobj_instance_map_plane(&dst->base, i, nullptr, &md);
        // The destination is unmapped only if it was mapped; the source is unmapped on both paths
        // before the status is looked at.
        if (status == 0) {
            status = cobj_mapping_copy(&ms, &md);
            cobj_unmap_memory(&md);
        }
        cobj_unmap_memory(&ms);
        if (status != 0)
            return status;
    }
    // The source state goes through locals so that the two mutexes are never held together. Two
    // threads copying in opposite directions would otherwise be able to deadlock.
    pthread_mutex_lock(&src->mutex);
    uint32_t constants[4];
    memcpy(constants, src->constants, sizeof(constants));
    uint32_t contents = src->contents;
    pthread_mutex_unlock(&src->mutex);
    pthread_mutex_lock(&dst->mutex);
    memcpy(dst->constants, constants, sizeof(constants));
    dst->contents = contents;
    pthread_mutex_unlock(&dst->mutex);
    return 0;
}

// Bumps the version, then records under the mutex that the pixels changed. An image without a CRC
// buffer stays at COBJ_CRC_NONE, since there is nothing to go stale.
void cobj_image_mark_gpu_written(cobj_instance *instance, cobj_version *old_version, cobj_version *new_version)
{
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    cobj_instance_bump_version(instance, old_version, new_version);
    pthread_mutex_lock(&im->mutex);
    if (im->crc_state != COBJ_CRC_NONE)
        im->crc_state = COBJ_CRC_STALE;
    if (instance->generation != 0)
        im->contents = 0xF0;
    pthread_mutex_unlock(&im->mutex);
}

// Returns 1 as soon as one plane lies in memory with the reported flag. Planes of a wrapped image
// can sit in different blocks, so plane 0 alone would not settle it.
uint32_t cobj_image_has_memory_flag(cobj_instance *instance)
{
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    uint32_t n = cobj_format_get_plane_count(&im->format);
    for (uint32_t i = 0; i < n && i < 4; ++i) {
        cobjp_gpu_mem mem = cobjp_gpu_mem_of(&im->planes[i]);
        if (cobjp_gpu_mem_flags(&mem) & COBJ_MEM_FLAG_REPORTED)
            return 1;
    }
    return 0;
}
