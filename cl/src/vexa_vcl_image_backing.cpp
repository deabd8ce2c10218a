// The storage of images: a COBJ image surface (new memory, or wrapped over
// a buffer's or another image's memory), the composite view kernels bind,
// and the region operations of transfers and copies.

#include <string.h>

#include "cl/src/vexa_vcl_device.h"
#include "cl/src/vexa_vcl_image.h"
#include "cl/src/vexa_vcl_object.h"
#include "cl/src/vexa_vcl_status.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// Every usage of a surface the runtime can put an image to.
constexpr uint32_t vclp_surface_usage = 511;

// Wrapped memory hands a reference on what it wraps to the surface; the
// surface's last instance gives it back.
void vclp_release_wrapped(uint32_t plane_count, const cobj_memory_range *planes, const cobj_memory_range *crc,
                          void *data)
{
    (void)plane_count;
    (void)planes;
    (void)crc;
    // Balances the retain in vcl_image_backing_init; data is the parent_backing given to the wrap
    // call there.
    vcl_mem_backing_release(static_cast<vcl_mem_backing *>(data));
}

// COBJ region results as the backing's: 0 stays, 1 out of memory, others
// as they are.
uint32_t vclp_region_status(int result)
{
    return result == 0 ? VCL_STATUS_SUCCESS : static_cast<uint32_t>(result);
}

// Maps a descriptor to the three surface extents, putting array layers where the surface keeps
// them. A 1D array of width 64 with 8 layers becomes 64 x 8 x 1, and a 64 x 32 2D array with 8
// layers becomes 64 x 32 x 8. vclp_finish must use the same mapping as the surface creation, or
// its layer slots would point at other rows or slices.
void vclp_surface_size(const vcl_image_descriptor *d, uint32_t size[3])
{
    switch (d->kind) {
    case VCL_IMAGE_KIND_2D_ARRAY:
        size[0] = static_cast<uint32_t>(d->width);
        size[1] = static_cast<uint32_t>(d->height);
        size[2] = static_cast<uint32_t>(d->array_size);
        break;
    case VCL_IMAGE_KIND_1D_ARRAY:
        size[0] = static_cast<uint32_t>(d->width);
        size[1] = static_cast<uint32_t>(d->array_size);
        size[2] = 1;
        break;
    default:
        size[0] = static_cast<uint32_t>(d->width);
        size[1] = static_cast<uint32_t>(d->height);
        size[2] = static_cast<uint32_t>(d->depth);
        break;
    }
}

// Array layers do not count as a dimension: a 1D array gives 1 although its surface has several
// rows.
uint32_t vclp_dimensions(uint32_t kind)
{
    switch (kind) {
    case VCL_IMAGE_KIND_2D:
    case VCL_IMAGE_KIND_2D_ARRAY:
        return 2;
    case VCL_IMAGE_KIND_3D:
        return 3;
    default:
        return 1;
    }
}

// Host or fine-grain access on a coherent device asks for coherent memory.
uint64_t vclp_coherency_flags(uint64_t bits)
{
    return vcl_device_get_coherency_level() != 0 && (bits & 0x30) != 0 ? 0x8400 : 0x800;
}

uint64_t vclp_surface_memory_flags(uint64_t bits)
{
    // Bits 0-1 and 2-3 trade places, bit 7 moves to 18, bit 8 to 16 and bits 32-35 to 22-25, while
    // 0x3000 is set in any case. For bits 0x81 this gives 0x4 | 0x40000 | 0x3000 | 0x800 =
    // 0x43804.
    return (bits & 0x3) << 2 | (bits & 0xC) >> 2 | (bits >> 7 & 1) << 18 | (bits >> 8 & 1) << 16 |
           ((bits >> 32) & 0xF) << 22 | 0x3000 | vclp_coherency_flags(bits);
}

// The rest of the creation once the surface exists: instance, composite
// view, mapping and the recorded layout.
uint32_t vclp_finish(vcl_image_backing *b, const vcl_image_format &format, const vcl_image_descriptor *d,
                     cobj_memory_range *range_out)
{
    // Each early return below leaves what was made so far in the backing's fields, and
    // vcl_image_backing_init gives it back through vclp_release_parts. A new resource therefore
    // belongs in a field before the next step that can fail.
    b->instance = cobj_template_get_instance(&b->surface->base);
    if (b->instance == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    uint32_t size[3];
    vclp_surface_size(d, size);
    uint32_t layers = d->kind == VCL_IMAGE_KIND_2D_ARRAY || d->kind == VCL_IMAGE_KIND_1D_ARRAY
                          ? static_cast<uint32_t>(d->array_size)
                          : 1;
    auto *im = reinterpret_cast<cobj_image_instance *>(b->instance);
    // The view takes the format from the surface's instance, so the two agree whatever the word in
    // the backing says.
    if (cobj_image_template_create(&b->view, b->ctx, vclp_dimensions(d->kind), size, im->format, 1, layers) != 0)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    cobj_image_template_set_layer_count(b->view, layers);
    cobj_template_set_sub_instance(b->view, 0, b->instance);
    // Gives each layer a slot of its own. Slot 2 of a 1D array is the single row y = 2, and slot 2
    // of a 2D array is the full-size slice z = 2. With one layer no slot is set here.
    if (layers > 1) {
        for (uint32_t i = 0; i < layers; i++) {
            cobj_region layer{};
            layer.instance = b->instance;
            layer.width = size[0];
            if (d->kind == VCL_IMAGE_KIND_2D_ARRAY) {
                layer.height = size[1];
                layer.z = i;
            } else {
                layer.height = 1;
                layer.y = i;
            }
            layer.depth = 1;
            cobj_image_template_set_slot(b->view, i, &layer);
        }
    }
    b->composite = cobj_image_template_get_instance(b->view);
    if (b->composite == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;

    // Maps the memory block, not the plane, so the plane's offset is recorded apart and
    // cpu_pointer adds it.
    cmem_gpu_mem memory{im->planes[0].address, static_cast<cmemp_heap_block *>(im->planes[0].memory)};
    if (cmem_gpu_mem_map(&memory, &b->mapping) != 0)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    b->mapped.store(true);
    b->plane_offset = im->planes[0].offset;
    // A format without a row leaves hardware_bits unchanged, which is 0 for a new backing, and the
    // creation still succeeds.
    const vcl_image_format_row *row = nullptr;
    for (const vcl_image_format_row &r : vcl_image_format_rows) {
        if (r.format == format) {
            row = &r;
            break;
        }
    }
    // Packs the row into one word. A hardware code of 0x2A, a component code of 0xAC and srgb 1
    // give 0x2A000 | 0xAC | 0x100000 | 0x1000000 = 0x112A0AC.
    if (row != nullptr)
        b->hardware_bits = static_cast<uint64_t>(row->hardware_code) << 12 | row->component_code |
                           static_cast<uint64_t>(row->srgb) << 20 | 0x1000000u;
    b->channel_type = format.type;
    b->channel_order = format.order;
    b->element_size = vcl_image_format_element_size(format);
    b->layers = layers;
    // The surface's own pitches; a surface of one row or slice has none of
    // its own, so they follow from the width.
    b->row_pitch = size[1] == 1 ? size[0] * b->element_size : static_cast<uint64_t>(im->planes[0].row_stride);
    // Depends on row_pitch from the line above. With one slice, 10 rows and a row pitch of 512 it
    // is 5120. For a 1D array, whose layers are rows, it spans all the layers.
    b->slice_pitch = size[2] == 1 ? size[1] * b->row_pitch : static_cast<uint64_t>(im->planes[0].slice_stride);
    if (range_out != nullptr)
        *range_out = im->planes[0];
    return VCL_STATUS_SUCCESS;
}

// What vcl_image_backing_init made, given back; the backing stays
// allocated and without a surface.
void vclp_release_parts(vcl_image_backing *b)
{
    // Copes with a backing built only in part, as each piece is tested before its release. Pieces
    // go in the reverse of the order they were made, so the mapping ends while the surface still
    // holds its memory. Clearing the fields makes a second call harmless, and one does happen:
    // after a failed vcl_image_backing_init, vclp_create calls destroy, which comes here again.
    if (b->mapped.load())
        cmem_mapping_release(&b->mapping);
    b->mapped.store(false);
    b->mapping = cmem_mapping{};
    if (b->composite != nullptr)
        cobj_instance_release(&b->composite->base);
    if (b->view != nullptr)
        cobj_template_release(&b->view->base);
    if (b->instance != nullptr)
        cobj_instance_release(b->instance);
    if (b->surface != nullptr)
        cobj_template_release(&b->surface->base);
    b->composite = nullptr;
    b->view = nullptr;
    b->instance = nullptr;
    b->surface = nullptr;
}

uint32_t vclp_create(cctx_device_context *ctx, vcl_mem_backing **out, uint64_t bits, const vcl_image_format &format,
                     const vcl_image_descriptor *d, const cobj_memory_range *parent_range,
                     vcl_mem_backing *parent_backing, cobj_memory_range *range_out)
{
    *out = nullptr;
    // From here the object belongs to this function until *out is set; a failure ends in destroy,
    // and the caller finds *out null.
    auto *b = vcl_heap_new<vcl_image_backing>(ctx);
    if (b == nullptr)
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    b->kind = VCL_BACKING_IMAGE;
    b->ctx = ctx;
    // Remembered so that destroy only destroys a mutex that was really initialised. Without the
    // mutex no surface is made.
    b->mutex_made = pthread_mutex_init(&b->mapping_mutex, nullptr) == 0;
    uint32_t status = b->mutex_made
                          ? vcl_image_backing_init(b, bits, format, d, parent_range, parent_backing, range_out)
                          : VCL_STATUS_OUT_OF_HOST_MEMORY;
    if (status != VCL_STATUS_SUCCESS) {
        b->destroy();
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    *out = b;
    return VCL_STATUS_SUCCESS;
}

} // namespace

uint32_t vcl_image_backing_init(vcl_image_backing *b, uint64_t bits, const vcl_image_format &format,
                                const vcl_image_descriptor *d, const cobj_memory_range *parent_range,
                                vcl_mem_backing *parent_backing, cobj_memory_range *range_out)
{
    cctx_device_context *ctx = b->ctx;
    // Bit 512 of the allocation bits picks the YUV class of words. The word is kept because the
    // region reads and writes describe host memory with it.
    b->word = vcl_image_format_to_cobj(format, (bits & 512) != 0 ? VCL_FORMAT_CLASS_YUV : VCL_FORMAT_CLASS_NORMAL);
    uint32_t size[3];
    vclp_surface_size(d, size);
    // The parent's range decides between wrapping and new memory; parent_backing matters only when
    // there is a range.
    if (parent_range != nullptr) {
        cobj_memory_range planes[4] = {*parent_range};
        b->surface = cobj_image_surface_wrap_memory(ctx, size[0], size[1], size[2], b->word, 1, 1, planes, nullptr,
                                                    vclp_release_wrapped, parent_backing);
        // Retained only once the surface exists, since its release callback is what gives the
        // reference back; after a failed wrap no surface would do so. If vclp_finish fails later,
        // letting go of the surface returns this reference, so it must not be released here as
        // well.
        if (b->surface != nullptr && parent_backing != nullptr)
            vcl_mem_backing_retain(parent_backing);
    } else {
        b->surface = cobj_image_surface_create(ctx, vclp_surface_memory_flags(bits), size[0], size[1], size[2], b->word,
                                               vclp_surface_usage);
    }
    uint32_t status = b->surface != nullptr ? vclp_finish(b, format, d, range_out) : VCL_STATUS_OUT_OF_HOST_MEMORY;
    if (status != VCL_STATUS_SUCCESS) {
        vclp_release_parts(b);
        return VCL_STATUS_OUT_OF_HOST_MEMORY;
    }
    return VCL_STATUS_SUCCESS;
}

void *vcl_image_backing::cpu_pointer()
{
    // Double-checked locking: once mapped is true, callers skip the mutex. The acquire load pairs
    // with the release store below, so a thread that sees true also sees the filled mapping.
    if (!mapped.load(std::memory_order_acquire) && instance != nullptr && mutex_made) {
        pthread_mutex_lock(&mapping_mutex);
        // Another thread may have mapped the memory while this one waited for the mutex; a second
        // map would overwrite the first. A relaxed load is enough because the mutex already orders
        // the two.
        if (!mapped.load(std::memory_order_relaxed)) {
            const cobj_memory_range &plane = reinterpret_cast<cobj_image_instance *>(instance)->planes[0];
            cmem_gpu_mem memory{plane.address, static_cast<cmemp_heap_block *>(plane.memory)};
            if (cmem_gpu_mem_map(&memory, &mapping) == 0)
                mapped.store(true, std::memory_order_release);
        }
        pthread_mutex_unlock(&mapping_mutex);
    }
    // A failed map leaves mapped false, so this call returns null and the next one tries again.
    if (!mapped.load(std::memory_order_acquire) || mapping.cpu == nullptr)
        return nullptr;
    return static_cast<unsigned char *>(mapping.cpu) + plane_offset;
}

uint32_t vcl_image_backing::init_image(uint64_t allocation_bits, const vcl_image_descriptor *descriptor)
{
    // A second surface would overwrite the pointers to the first and leak it. After a failed
    // attempt surface is null again, so the call may be repeated.
    if (surface != nullptr)
        return VCL_STATUS_UNREPRESENTABLE;
    // The caller must have set channel_order and channel_type, and ctx too, before calling; the
    // descriptor does not carry them.
    const vcl_image_format format = {channel_order, channel_type};
    return vcl_image_backing_init(this, allocation_bits, format, descriptor, nullptr, nullptr, nullptr);
}

uint64_t vcl_image_backing::gpu_address()
{
    return instance != nullptr ? reinterpret_cast<cobj_image_instance *>(instance)->planes[0].address : 0;
}

uint64_t vcl_image_backing::content_size()
{
    if (instance == nullptr)
        return 0;
    uint64_t size = reinterpret_cast<cobj_image_instance *>(instance)->planes[0].size;
    // Counts from the first pixel, to match cpu_pointer. A plane of size 0x10000 at offset 0x1000
    // gives 0xF000, and an offset at or past the size gives 0 instead of wrapping.
    return size > plane_offset ? size - plane_offset : 0;
}

void vcl_image_backing::sync_to_gpu(uint64_t offset, uint64_t size)
{
    // The offset is relative to the first pixel, since cpu_pointer has the plane offset in it.
    // With no mapping there is nothing to sync, and none is made for it.
    if (mapped)
        cmem_mapping_sync_range_to_gpu(&mapping, static_cast<unsigned char *>(cpu_pointer()) + offset, size);
}

void vcl_image_backing::sync_to_cpu(uint64_t offset, uint64_t size)
{
    if (mapped)
        cmem_mapping_sync_range_to_cpu(&mapping, static_cast<unsigned char *>(cpu_pointer()) + offset, size);
}

void vcl_image_backing::pitches(uint64_t *row, uint64_t *slice)
{
    *row = row_pitch;
    *slice = slice_pitch;
}

// The image side of a region: pixels; 1D arrays keep their layers in rows
// and 2D arrays in slices, as the surface does.
uint32_t vcl_image_backing::read_image_region(void *pointer, const vcl_copy_desc *d)
{
    // The image is the source, so the src fields are pixels, as are the row length, rows and
    // slices.
    cobj_region region{instance,
                       static_cast<uint32_t>(d->src_x),
                       static_cast<uint32_t>(d->src_y),
                       static_cast<uint32_t>(d->src_z),
                       static_cast<uint32_t>(d->row_length),
                       static_cast<uint32_t>(d->rows),
                       static_cast<uint32_t>(d->slices)};
    // On the memory side x is already in bytes. With dst_x 16, dst_y 2, a row pitch of 256, dst_z
    // 1 and a slice pitch of 4096, the start is 16 + 512 + 4096 = 4624 bytes in.
    auto *base =
        static_cast<unsigned char *>(pointer) + d->dst_x + d->dst_y * d->dst_row_pitch + d->dst_z * d->dst_slice_pitch;
    // Units differ between the fields: element size and row pitch are passed in bits, the slice
    // pitch in bytes. A 512-byte row goes in as 4096.
    cobj_host_image host{reinterpret_cast<uintptr_t>(base), static_cast<int32_t>(element_size * 8),
                         static_cast<int32_t>(d->dst_row_pitch * 8), static_cast<int32_t>(d->dst_slice_pitch), word};
    return vclp_region_status(cobj_region_read(&host, &region));
}

uint32_t vcl_image_backing::write_image_region(const void *pointer, const vcl_copy_desc *d)
{
    // Mirror of read_image_region: here the dst fields are the pixels of the image and the src
    // fields locate the bytes in memory.
    cobj_region region{instance,
                       static_cast<uint32_t>(d->dst_x),
                       static_cast<uint32_t>(d->dst_y),
                       static_cast<uint32_t>(d->dst_z),
                       static_cast<uint32_t>(d->row_length),
                       static_cast<uint32_t>(d->rows),
                       static_cast<uint32_t>(d->slices)};
    auto *base = static_cast<const unsigned char *>(pointer) + d->src_x + d->src_y * d->src_row_pitch +
                 d->src_z * d->src_slice_pitch;
    cobj_host_image host{reinterpret_cast<uintptr_t>(base), static_cast<int32_t>(element_size * 8),
                         static_cast<int32_t>(d->src_row_pitch * 8), static_cast<int32_t>(d->src_slice_pitch), word};
    return vclp_region_status(cobj_region_write(&region, &host));
}

uint32_t vcl_image_backing::copy_image_region(vcl_mem_backing *other, const vcl_copy_desc *d)
{
    // Checked before the cast below, which would otherwise treat another kind of backing as an
    // image.
    if (other->kind != VCL_BACKING_IMAGE)
        return VCL_STATUS_IMAGE_FORMAT_NOT_SUPPORTED;
    auto *to = static_cast<vcl_image_backing *>(other);
    // This backing is the source and other the destination. Both regions share one size in pixels,
    // so the copy does not scale.
    uint32_t w = static_cast<uint32_t>(d->row_length), h = static_cast<uint32_t>(d->rows),
             n = static_cast<uint32_t>(d->slices);
    cobj_region src{instance,
                    static_cast<uint32_t>(d->src_x),
                    static_cast<uint32_t>(d->src_y),
                    static_cast<uint32_t>(d->src_z),
                    w,
                    h,
                    n};
    cobj_region dst{to->instance,
                    static_cast<uint32_t>(d->dst_x),
                    static_cast<uint32_t>(d->dst_y),
                    static_cast<uint32_t>(d->dst_z),
                    w,
                    h,
                    n};
    return vclp_region_status(cobj_region_copy(&dst, &src));
}

void vcl_image_backing::destroy()
{
    // Works on a half-built backing as well, which is how vclp_create discards one. The parts go
    // first, while the fields that hold them are still alive.
    vclp_release_parts(this);
    if (mutex_made)
        pthread_mutex_destroy(&mapping_mutex);
    // The object lives in memory from the runtime's heap, so the destructor is called by hand and
    // the memory is then freed there instead of with delete. Nothing may touch the backing after
    // this.
    this->~vcl_image_backing();
    cmem_heap_free(this);
}

uint32_t vcl_image_backing_create(cctx_device_context *ctx, vcl_mem_backing **out, uint64_t allocation_bits,
                                  const vcl_image_format &format, const vcl_image_descriptor *descriptor,
                                  cobj_memory_range *range_out)
{
    return vclp_create(ctx, out, allocation_bits, format, descriptor, nullptr, nullptr, range_out);
}

uint32_t vcl_image_backing_create_over(cctx_device_context *ctx, vcl_mem_backing **out, uint64_t allocation_bits,
                                       const vcl_image_format &format, const vcl_image_descriptor *descriptor,
                                       const cobj_memory_range *parent_range, vcl_mem_backing *parent_backing,
                                       cobj_memory_range *range_out)
{
    // A null parent_range would end in new memory, exactly as vcl_image_backing_create does.
    return vclp_create(ctx, out, allocation_bits, format, descriptor, parent_range, parent_backing, range_out);
}
