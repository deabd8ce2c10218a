// Colour buffers: creation over memory of their own or over dma-bufs, the
// COBJ surface over the planes, the sRGB switch, CPU mapping and the
// two-phase destruction that lets GPU work finish with the memory first.

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "base/src/vexa_base.h"
#include "cdbg/src/vexa_cdbg.h"
#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_color_buffer_internal.h"
#include "egl/src/vexa_egl_frame_dump.h"

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint32_t kModule = 15;
constexpr uint32_t kSurfaceFlags = 0x109;
constexpr uint32_t kLayoutFlagsRender = 9;
constexpr uint32_t kLayoutFlagsWrapCheck = 0x108;
constexpr uint32_t kCrcHeader = 64;
constexpr uint32_t kCrcLog2Align = 6;
constexpr uint32_t kHeapLog2Chunk = 10;

// egl_color_buffer_map goes through this pointer, while eglp_color_buffer_clear calls
// cmem_gpu_mem_map directly and is not affected by a replacement. It is shared by all buffers and
// has no lock.
uint32_t (*g_plane_map)(const cmem_gpu_mem *, cmem_mapping *) = cmem_gpu_mem_map;

// Works for any non-zero align, not just powers of two: with 4096, 5000 becomes 8192, while 8192
// and 0 stay as they are.
uint64_t round_up(uint64_t value, uint64_t align)
{
    return (value + align - 1) / align * align;
}

// Yields 0, not -1, when there is no config or no sample buffers. The record keeps -1 for creation
// without any sample record, and that value rules out a CRC buffer later.
int32_t eglp_sample_count(const eglp_config *config)
{
    return config != nullptr && config->sample_buffers != 0 ? config->samples : 0;
}

uint64_t eglp_memory_flags(uint32_t is_protected, uint32_t channel)
{
    return (is_protected ? 0x1080Cull : 0x80Full) | CMEM_CHANNEL_FLAGS(channel);
}

// The checks shared by the public creators and eglp_color_buffer_create_record. Both dimensions
// may be 1 to 65536 inclusive, and protected content cannot be combined with multisampling.
bool eglp_creation_allowed(const egl_display *display, uint64_t format, uint32_t width, uint32_t height,
                           int32_t samples, int32_t is_protected)
{
    if (display == nullptr || !cobj_format_is_supported(&format))
        return false;
    if (eglp_format_is_qfbc_yuv_refused(format))
        return false;
    if (width < 1 || width > 65536 || height < 1 || height > 65536)
        return false;
    return !(is_protected && samples > 0);
}

// The ranges allocated from the heap must be given back before this call. The heap goes first
// because it lies over the pages behind the handle. A private heap has handle 0, so there is
// nothing more to free than the record.
void eglp_plane_memory_destroy(eglp_plane_memory *m)
{
    if (m == nullptr)
        return;
    cctx_device_context *ctx = m->display->device_context;
    cmem_gpu_heap_term(&m->heap);
    if (m->handle != 0) {
        if ((m->handle & BASE_MEM_HANDLE_IMPORTED) != 0) {
            uint64_t address = base_mem_handle_address(m->handle);
            // Freed next whatever the kernel answers: nothing to undo.
            (void)base_sticky_resource_unmap(ctx, 1, &address);
        }
        base_mem_free(ctx, m->handle, m->pages);
    }
    cmem_heap_free(m);
}

// The zeroed record has handle 0, which is how eglp_plane_memory_destroy tells a private heap from
// kernel memory. The heap is not usable yet, so a caller that fails before initialising it frees
// the bare record instead of destroying it.
eglp_plane_memory *eglp_plane_memory_new(egl_display *display, int32_t import_type, int32_t fd)
{
    auto *m = static_cast<eglp_plane_memory *>(cmem_heap_alloc(eglp_device_heap(display), sizeof(eglp_plane_memory)));
    if (m == nullptr)
        return nullptr;
    memset(m, 0, sizeof(*m));
    m->import_type = import_type;
    m->fd = fd;
    m->display = display;
    return m;
}

// A private heap; the range comes from it at the given alignment.
eglp_plane_memory *eglp_plane_memory_private(egl_display *display, uint64_t flags)
{
    eglp_plane_memory *m = eglp_plane_memory_new(display, EGLP_IMPORT_OWN, -1);
    if (m == nullptr)
        return nullptr;
    if (cmem_gpu_heap_init(&m->heap, display->device_context, kHeapLog2Chunk, flags) != 0) {
        cmem_heap_free(m);
        return nullptr;
    }
    return m;
}

// Kernel memory of the memory object's own: a dma-buf import or a
// dedicated allocation, with a heap over it.
eglp_plane_memory *eglp_plane_memory_kernel(egl_display *display, int32_t import_type, int32_t fd, uint64_t extent,
                                            uint32_t is_protected)
{
    cctx_device_context *ctx = display->device_context;
    eglp_plane_memory *m = eglp_plane_memory_new(display, import_type, fd);
    if (m == nullptr)
        return nullptr;
    // An import must be seekable, since its size comes from lseek. The size is rounded to whole
    // pages before the comparison: a 10000 byte buffer counts as 12288 and satisfies an extent of
    // 12000, but not one of 12289.
    if (import_type != EGLP_IMPORT_OWN) {
        off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            cmem_heap_free(m);
            return nullptr;
        }
        // The kernel cannot pad an import: a buffer too small for the plane
        // would let the GPU run past it.
        uint64_t size = round_up(static_cast<uint64_t>(end), kPage);
        if (size < extent) {
            cmem_heap_free(m);
            return nullptr;
        }
        m->handle = base_mem_import(ctx, EGLP_IMPORT_DMA_BUF, &m->fd, is_protected ? 0x1080C : 0x80F, 0, &m->pages);
    } else {
        // A dedicated allocation covers the extent in whole pages: 5000 bytes become 8192, which
        // is 2 pages.
        m->pages = round_up(extent, kPage) / kPage;
        m->handle = base_mem_alloc(ctx, m->pages, 0, m->pages, is_protected ? 0x10A0C : 0xA0F);
    }
    if (m->handle == 0) {
        cmem_heap_free(m);
        return nullptr;
    }
    bool ok = cmem_gpu_heap_init_imported(&m->heap, ctx, m->handle, m->pages) == 0;
    // Imports also need the sticky mapping that eglp_plane_memory_destroy undoes. If it fails, the
    // heap is terminated here, because the shared failure path below frees just the handle and the
    // record.
    if (ok && import_type != EGLP_IMPORT_OWN) {
        uint64_t address = base_mem_handle_address(m->handle);
        if (base_sticky_resource_map(ctx, 1, &address) != 0) {
            cmem_gpu_heap_term(&m->heap);
            ok = false;
        }
    }
    if (!ok) {
        base_mem_free(ctx, m->handle, m->pages);
        cmem_heap_free(m);
        return nullptr;
    }
    return m;
}

// Leaves every plane and CRC field empty, so a second call finds nothing to free. That matters
// when eglp_color_buffer_alloc_planes fails: it calls this, and the discard that follows reaches
// it again through the destroy function.
void eglp_color_buffer_free_planes(egl_color_buffer *b)
{
    // Body planes map their header's range: every mapping goes before any
    // memory does.
    egl_color_buffer_unmap(b);
    for (uint32_t i = 0; i < 4; ++i) {
        eglp_color_buffer_plane_memory &pm = b->plane_memory[i];
        // A body plane has a copy of its header's mem but no memory of its own. Testing memory
        // rather than mem.block keeps the shared range from being freed twice, and the copy is
        // simply cleared below.
        if (pm.memory != nullptr) {
            if (pm.mem.block != nullptr)
                cmem_gpu_mem_free(&pm.mem);
            eglp_plane_memory_destroy(pm.memory);
        }
        pm.memory = nullptr;
        pm.mem = cmem_gpu_mem{};
    }
    cmem_mapping_release(&b->crc_mapping);
    if (b->crc_mem.block != nullptr)
        cmem_gpu_mem_free(&b->crc_mem);
    b->crc_mem = cmem_gpu_mem{};
    eglp_plane_memory_destroy(b->crc_memory);
    b->crc_memory = nullptr;
}

void eglp_color_buffer_destroy(egl_color_buffer *b);

// The COBJ template calls this when it has finished with the planes. It drops one buffer
// reference, which in the second phase of destruction is the last one.
void eglp_color_buffer_surface_released(uint32_t, const cobj_memory_range *, const cobj_memory_range *, void *data)
{
    egl_color_buffer_release(static_cast<egl_color_buffer *>(data));
}

// The CRC buffer's range, made on first use; 0, or 1 or 2 without one.
uint32_t eglp_color_buffer_crc(egl_color_buffer *b, cobj_memory_range *out)
{
    uint32_t factor;
    // Samples widen the CRC layout instead of adding a dimension: a buffer 100 wide with 8 samples
    // is laid out as 200 wide, and with 16 samples as 400.
    switch (b->samples) {
    case 0:
    case 4:
        factor = 1;
        break;
    case 8:
        factor = 2;
        break;
    case 16:
        factor = 4;
        break;
    default:
        factor = 0;
        break;
    }
    const uint32_t size[3] = {static_cast<uint32_t>(b->width) * factor, static_cast<uint32_t>(b->height), 1};
    cobj_memory_range region;
    memset(&region, 0, sizeof(region));
    cobj_crc_buffer_layout(&region, nullptr, size);
    uint64_t header = (b->surface_flags & COBJ_LAYOUT_FLAG_CRC_HEADER) ? kCrcHeader : 0;
    // The heap and the range are made separately and then kept on the buffer, so a surface rebuilt
    // by the sRGB switch uses the same CRC memory. If the range fails the heap stays, to be reused
    // by a later attempt or freed with the planes.
    if (b->crc_memory == nullptr) {
        b->crc_memory = eglp_plane_memory_private(b->display, eglp_memory_flags(0, EGLP_CHANNEL_CRC));
        if (b->crc_memory == nullptr)
            return 2;
    }
    if (b->crc_mem.block == nullptr &&
        cmem_gpu_heap_alloc(&b->crc_memory->heap, &b->crc_mem, region.size + header, kCrcLog2Align) != 0)
        return 1;
    *out = cobj_memory_range{b->crc_mem.address, b->crc_mem.block, region.size + header, region.row_stride, 0, header};
    return 0;
}

} // namespace

// Passing null brings back cmem_gpu_mem_map. Mappings that already exist are not changed.
void eglp_color_buffer_map_fn_set(uint32_t (*fn)(const cmem_gpu_mem *, cmem_mapping *))
{
    g_plane_map = fn != nullptr ? fn : cmem_gpu_mem_map;
}

cmem_heap *eglp_device_heap(egl_display *display)
{
    return &cmemp_state(display->device_context)->default_heap;
}

// Reads the format, surface flags, planes and sample count from the buffer, so they must be final
// before the call. The template gets the buffer as its callback data and will release one
// reference to it, so each template that is made needs one reference set aside before it is
// released.
cobj_template *eglp_color_buffer_create_surface(egl_color_buffer *b)
{
    cobj_memory_range planes[4];
    memset(planes, 0, sizeof(planes));
    for (uint32_t i = 0; i < b->plane_count; ++i) {
        const cmem_gpu_mem &mem = b->plane_memory[i].mem;
        // A body plane shows the same address, block and full range size as its header, and just
        // the offset and stride set it apart. A body at offset 8192 is therefore reached from the
        // header's base address.
        planes[i] = cobj_memory_range{mem.address,
                                      mem.block,
                                      mem.block != nullptr ? cmem_gpu_mem_get_size(&mem) : 0,
                                      static_cast<int32_t>(b->planes[i].line_stride),
                                      0,
                                      static_cast<uint64_t>(b->planes[i].offset)};
    }
    cobj_memory_range crc;
    const cobj_memory_range *with_crc = nullptr;
    // A CRC buffer needs a sample record (samples is not -1), flag bit 0 and unprotected content.
    // Once those hold it is required: failing to get one fails the whole surface.
    if (b->samples >= 0 && (b->flags & 1) != 0 && !b->is_protected) {
        if (eglp_color_buffer_crc(b, &crc) != 0)
            return nullptr;
        with_crc = &crc;
    }
    cobj_image_surface_template *t = cobj_image_surface_wrap_memory(
        b->display->device_context, static_cast<uint32_t>(b->width), static_cast<uint32_t>(b->height), 1, b->format,
        b->surface_flags, 0, planes, with_crc, eglp_color_buffer_surface_released, b);
    if (t == nullptr)
        return nullptr;
    cobj_template_mark_shared(&t->base);
    return &t->base;
}

// Builds the buffer with one reference but no memory and no surface. The caller then runs
// eglp_color_buffer_alloc_planes, and on failure eglp_color_buffer_discard. Plane offsets and
// strides are copied from desc, so they must be relative to each plane's range by now.
egl_color_buffer *eglp_color_buffer_create_record(egl_display *display, uint64_t format, uint32_t width,
                                                  uint32_t height, const eglp_sample_record *samples, uint32_t flags,
                                                  const egl_color_buffer_plane_desc *desc,
                                                  egl_color_buffer_destroy_hook hook)
{
    int32_t count = samples != nullptr ? samples->samples : -1;
    if (!eglp_creation_allowed(display, format, width, height, count, (flags & 2) != 0))
        return nullptr;
    cmem_heap *heap = eglp_device_heap(display);
    auto *b = static_cast<egl_color_buffer *>(cmem_heap_alloc(heap, sizeof(egl_color_buffer)));
    if (b == nullptr)
        return nullptr;
    // Zeroing matters beyond the defaults: the destroy path reads null surfaces, memories and mem
    // blocks as "nothing to free", so a buffer can be released at any point after this function.
    memset(b, 0, sizeof(*b));
    b->tracker = static_cast<cdeps_tracker *>(cmem_heap_alloc(heap, sizeof(cdeps_tracker)));
    // The record is not complete yet, so this path frees the two allocations by hand and must not
    // go through egl_color_buffer_release.
    if (b->tracker == nullptr || pthread_mutex_init(&b->mutex, nullptr) != 0) {
        cmem_heap_free(b->tracker);
        cmem_heap_free(b);
        return nullptr;
    }
    cdeps_tracker_init(b->tracker, display->device_context);
    cdeps_tracker_set_state(b->tracker, CDEPS_STATE_RENEWED);
    cutils_ptrdict_init(&b->user_properties, heap, eglp_dict_alloc, cmem_heap_free);
    b->destroy = eglp_color_buffer_destroy;
    b->width = static_cast<int32_t>(width);
    b->height = static_cast<int32_t>(height);
    b->format = format;
    b->flags = flags;
    b->samples = count;
    b->dedicated = samples != nullptr ? samples->dedicated : 0;
    b->plane_count = cobj_format_get_plane_count(&format);
    if (b->plane_count > 4)
        b->plane_count = 4;
    // Flag bit 1 marks protected content, so flags of 2 or 3 give 1 here. Bit 0 is the one that
    // permits a CRC buffer.
    b->is_protected = (flags >> 1) & 1;
    b->surface_flags = kSurfaceFlags;
    for (uint32_t i = 0; i < 4; ++i) {
        b->planes[i].offset = desc->offset[i];
        b->planes[i].line_stride = static_cast<uint32_t>(desc->line_stride[i]);
    }
    b->display = display;
    b->destroy_hook = hook;
    b->fence = -1;
    b->crop[2] = static_cast<int32_t>(width);
    b->crop[3] = static_cast<int32_t>(height);
    __atomic_store_n(&b->refcount, 1, __ATOMIC_RELEASE);
    return b;
}

void eglp_color_buffer_discard(egl_color_buffer *b)
{
    // The caller of a failed creation keeps what its hook would free.
    b->destroy_hook = nullptr;
    egl_color_buffer_release(b);
}

// Gives each plane its memory and then builds the surface over all of them. It returns 0, or 2
// after freeing whatever was allocated; the record itself stays for the caller to discard.
uint32_t eglp_color_buffer_alloc_planes(egl_color_buffer *b, const egl_color_buffer_plane_desc *desc,
                                        const eglp_plane_placement *placement, uint8_t dedicated, uint32_t log2_align)
{
    bool failed = false;
    uint32_t owner = 0;
    for (uint32_t i = 0; i < b->plane_count && !failed; ++i) {
        eglp_color_buffer_plane_memory &pm = b->plane_memory[i];
        // Shares the range of the nearest header before it. Plane 0 is never marked as a body by
        // eglp_place_planes, so owner already names a plane with memory of its own when this runs.
        if (placement->body[i]) {
            pm.mem = b->plane_memory[owner].mem;
            continue;
        }
        owner = i;
        uint64_t offset = placement->range_offset[i];
        uint64_t size = placement->range_size[i];
        // Kernel memory must reach from its start to the end of the range: a plane at offset 8192
        // with size 5000 asks for an extent of 13192, and the range is then claimed at exactly
        // 8192. Private heaps choose the position themselves, guided by log2_align.
        if (desc->import_type[i] != EGLP_IMPORT_OWN || dedicated) {
            pm.memory =
                eglp_plane_memory_kernel(b->display, desc->import_type[i], desc->fd[i], offset + size, b->is_protected);
            failed = pm.memory == nullptr || cmem_gpu_heap_alloc_at(&pm.memory->heap, &pm.mem, offset, size) != 0;
        } else {
            pm.memory =
                eglp_plane_memory_private(b->display, eglp_memory_flags(b->is_protected, EGLP_CHANNEL_COLOR_PLANE));
            failed = pm.memory == nullptr || cmem_gpu_heap_alloc(&pm.memory->heap, &pm.mem, size, log2_align) != 0;
        }
    }
    if (!failed) {
        // Comes last because the surface takes the plane addresses and sizes, which do not exist
        // before the loop has finished.
        b->surface = eglp_color_buffer_create_surface(b);
        failed = b->surface == nullptr;
    }
    if (failed) {
        eglp_color_buffer_free_planes(b);
        return 2;
    }
    return 0;
}

namespace {

// Runs twice for a buffer with a surface. The first pass releases the template, and the template's
// callback drops the parked reference and brings control back here with surface null to free the
// rest. A buffer whose creation failed has no surface and is freed in one pass.
void eglp_color_buffer_destroy(egl_color_buffer *b)
{
    if (b->msaa_surface != nullptr) {
        cobj_template_release(b->msaa_surface);
        b->msaa_surface = nullptr;
    }
    if (b->surface != nullptr) {
        // The template's memory may still be in use by GPU work: the
        // reference parked here comes back through its release function.
        cobj_template *t = b->surface;
        // Cleared and re-counted before the template is released, since the callback may run
        // inside that call. The second pass may then free the buffer, so nothing may touch it
        // after the release.
        b->surface = nullptr;
        __atomic_store_n(&b->refcount, 1, __ATOMIC_RELEASE);
        cobj_template_release(t);
        return;
    }
    eglp_color_buffer_free_planes(b);
    cdeps_tracker_term(b->tracker);
    cmem_heap_free(b->tracker);
    // The hook runs when the plane memory and the tracker are gone, but the record, its user
    // properties and its mutex still exist, so it can read the buffer but not its pixels.
    if (b->destroy_hook != nullptr)
        b->destroy_hook(b);
    cutils_ptrdict_term(&b->user_properties);
    pthread_mutex_destroy(&b->mutex);
    cmem_heap_free(b);
}

// Positions of the planes of one memory range: a block-compressed body
// plane follows its header plane (rounded to 2^log2_header) and earlier
// bodies inside the header's range.
void eglp_place_planes(uint64_t format, uint32_t count, const uint64_t sizes[4], uint32_t log2_header,
                       eglp_plane_placement *out, int64_t offsets[4])
{
    bool qfbc = cobj_format_layout(format) == COBJ_LAYOUT_QFBC;
    uint32_t owner = 0;
    uint64_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Only block-compressed formats have body planes. In other formats each plane starts its
        // own range at offset 0.
        out->body[i] = qfbc && i > 0 && cobj_format_qfbc_plane_flag(&format, i);
        if (!out->body[i]) {
            owner = i;
            offsets[i] = 0;
            end = qfbc ? round_up(sizes[i], 1ull << log2_header) : sizes[i];
            out->range_offset[i] = 0;
            out->range_size[i] = sizes[i];
            continue;
        }
        // With a 5000 byte header and log2_header 12, a 20000 byte body lands at 8192 and the
        // header's range grows to 28192. The body's own range size stays 0, because it allocates
        // nothing.
        offsets[i] = static_cast<int64_t>(end);
        end += sizes[i];
        out->range_size[owner] = end;
        out->range_offset[i] = 0;
        out->range_size[i] = 0;
    }
}

// Strides and sizes of planes laid out for rendering and sampling, and the
// largest plane alignment.
bool eglp_own_plane_layouts(uint64_t format, uint32_t count, uint32_t width, uint32_t height,
                            egl_color_buffer_plane_desc *desc, uint64_t sizes[4], uint32_t *log2_align)
{
    const uint32_t size[3] = {width, height, 1};
    for (uint32_t i = 0; i < count; ++i) {
        cobj_plane_layout layout;
        cobj_plane_layout_init(&layout, &format, kLayoutFlagsRender, i);
        int32_t stride = 0;
        uint64_t lead = 0;
        if (cobj_plane_layout_compute(&layout, size, 0, &stride, nullptr, &sizes[i], &lead) &
            COBJ_LAYOUT_STRIDE_TOO_LARGE)
            return false;
        desc->line_stride[i] = stride;
        if (layout.a.surface > *log2_align)
            *log2_align = layout.a.surface;
    }
    return true;
}

// Fills every plane's memory with zeros, through a mapping.
void eglp_color_buffer_clear(egl_color_buffer *b)
{
    for (uint32_t i = 0; i < b->plane_count; ++i) {
        // Bodies are skipped as they own no memory; their bytes lie in the header's range and are
        // cleared with it. A plane that cannot be mapped keeps its contents, and creation still
        // succeeds.
        if (b->plane_memory[i].memory == nullptr)
            continue;
        cmem_mapping m{};
        if (cmem_gpu_mem_map(&b->plane_memory[i].mem, &m) != 0)
            continue;
        memset(m.cpu, 0, m.size);
        cmem_mapping_sync_to_gpu(&m);
        cmem_mapping_release(&m);
    }
}

// Own memory, laid out for rendering and sampling.
egl_color_buffer *eglp_color_buffer_allocate(egl_display *display, uint64_t format, uint32_t width, uint32_t height,
                                             const eglp_sample_record *samples, uint32_t flags,
                                             egl_color_buffer_destroy_hook hook)
{
    // Bit 0 must arrive clear and is set here, so memory made by this function permits a CRC
    // buffer.
    if ((flags & 1) != 0 || display == nullptr)
        return nullptr;
    flags |= 1;
    egl_color_buffer_plane_desc desc;
    memset(&desc, 0, sizeof(desc));
    uint32_t count = cobj_format_get_plane_count(&format);
    if (count > 4)
        return nullptr;
    uint64_t sizes[4] = {0, 0, 0, 0};
    uint32_t log2_align = 0;
    if (!eglp_own_plane_layouts(format, count, width, height, &desc, sizes, &log2_align))
        return nullptr;
    bool qfbc = cobj_format_layout(format) == COBJ_LAYOUT_QFBC;
    if (qfbc) {
        // Compressed planes start on at least 4096 bytes when format bit 31 is set and 1024 bytes
        // otherwise. A larger alignment from the layouts is kept, and the same value places the
        // bodies after the header.
        uint32_t least = (format >> 31) & 1 ? 12 : 10;
        if (log2_align < least)
            log2_align = least;
    }
    eglp_plane_placement placement;
    memset(&placement, 0, sizeof(placement));
    int64_t offsets[4] = {0, 0, 0, 0};
    eglp_place_planes(format, count, sizes, log2_align, &placement, offsets);
    for (uint32_t i = 0; i < 4; ++i)
        desc.offset[i] = static_cast<int32_t>(offsets[i]);
    egl_color_buffer *b = eglp_color_buffer_create_record(display, format, width, height, samples, flags, &desc, hook);
    if (b == nullptr)
        return nullptr;
    // Private heaps take precedence over the caller's dedicated request. The clearing below is
    // tied to the same condition, so memory from a dedicated allocation is not cleared here.
    bool private_heaps = eglp_frame_dump_enabled() || (qfbc && !b->is_protected);
    if (eglp_color_buffer_alloc_planes(b, &desc, &placement, private_heaps ? 0 : b->dedicated, log2_align) != 0) {
        eglp_color_buffer_discard(b);
        return nullptr;
    }
    if (private_heaps)
        eglp_color_buffer_clear(b);
    return b;
}

bool eglp_is_three_planes_of_one_fd(const egl_color_buffer_plane_desc *desc, uint32_t count)
{
    // Compares descriptor numbers, so duplicates of one dma-buf under different numbers do not
    // count as one.
    return count == 3 && desc->fd[0] == desc->fd[1] && desc->fd[1] == desc->fd[2];
}

// Every plane an import of its own dma-buf range.
egl_color_buffer *eglp_color_buffer_wrap_planes(egl_display *display, const egl_color_buffer_plane_desc *given,
                                                uint32_t width, uint32_t height, const eglp_sample_record *samples,
                                                uint32_t flags, uint64_t format, egl_color_buffer_destroy_hook hook)
{
    uint32_t count = cobj_format_get_plane_count(&format);
    if (count == 0 || count > 4)
        return nullptr;
    egl_color_buffer_plane_desc desc = *given;
    eglp_plane_placement placement;
    memset(&placement, 0, sizeof(placement));
    bool one_fd = eglp_is_three_planes_of_one_fd(given, count);
    const uint32_t size[3] = {width, height, 1};
    for (uint32_t i = 0; i < count; ++i) {
        if (given->import_type[i] == EGLP_IMPORT_OWN)
            return nullptr;
        // The first plane's stride is given per line and the layout wants it per row of blocks:
        // 256 with a block[1] of 4 becomes 1024. The product is made in 64 bits so that the range
        // check sees any overflow before it is narrowed.
        int64_t stride = given->line_stride[i];
        if (i == 0) {
            uint32_t block[3];
            cobj_format_get_plane_block_size(&format, 0, block);
            stride *= block[1];
            if (stride < INT32_MIN || stride > INT32_MAX)
                return nullptr;
        }
        // Each plane is laid out twice. This first layout gives the size the dma-buf must really
        // hold; the one with the render flags below gives the size of the range to allocate.
        cobj_plane_layout layout;
        cobj_plane_layout_init(&layout, &format, kLayoutFlagsWrapCheck, i);
        int32_t s1 = static_cast<int32_t>(stride);
        uint64_t plane_size = 0, lead = 0;
        if (cobj_plane_layout_compute(&layout, size, 0, &s1, nullptr, &plane_size, &lead) &
            COBJ_LAYOUT_STRIDE_TOO_LARGE)
            return nullptr;
        // lead is the part of the plane that lies before its offset, so the offset must leave room
        // for it. An offset of 9000 with a lead of 1000 makes the plane start at byte 8000.
        uint64_t offset = static_cast<uint64_t>(given->offset[i]);
        if (offset < lead)
            return nullptr;
        off_t end = lseek(given->fd[i], 0, SEEK_END);
        // With offset 4096, lead 0 and a plane of 1000000 bytes, the buffer must have at least
        // 1004096. A failed lseek is let through here and refused later, when
        // eglp_plane_memory_kernel seeks on the same descriptor.
        if (end >= 0 && static_cast<uint64_t>(end) < offset - lead + plane_size)
            return nullptr;
        cobj_plane_layout_init(&layout, &format, kLayoutFlagsRender, i);
        int32_t s2 = static_cast<int32_t>(stride);
        uint64_t alloc_size = 0, lead2 = 0;
        // The stride describes memory that already exists, so a layout that would have to raise it
        // is refused instead of adjusted.
        if ((cobj_plane_layout_compute(&layout, size, 0, &s2, nullptr, &alloc_size, &lead2) &
             (COBJ_LAYOUT_ROW_RAISED | COBJ_LAYOUT_STRIDE_TOO_LARGE)) != 0 ||
            offset < lead2)
            return nullptr;
        desc.line_stride[i] = s2;
        // Three planes of one descriptor each get a range from byte 0 to their own end and keep
        // the given offset. Otherwise the range starts at the plane, and the offset shrinks to the
        // lead: 9000 with a lead of 1000 becomes range offset 8000 and plane offset 1000.
        if (one_fd) {
            placement.range_offset[i] = 0;
            placement.range_size[i] = offset + alloc_size;
            desc.offset[i] = given->offset[i];
        } else {
            placement.range_offset[i] = offset - lead2;
            placement.range_size[i] = alloc_size;
            desc.offset[i] = static_cast<int32_t>(lead2);
        }
    }
    egl_color_buffer *b = eglp_color_buffer_create_record(display, format, width, height, samples, flags, &desc, hook);
    if (b == nullptr)
        return nullptr;
    // Every plane is an import at this point, so the dedicated flag and the alignment have no
    // effect and are passed as 0.
    if (eglp_color_buffer_alloc_planes(b, &desc, &placement, 0, 0) != 0) {
        eglp_color_buffer_discard(b);
        return nullptr;
    }
    return b;
}

// Block-compressed framebuffers: each header plane with its bodies in one
// import, or in a private heap when no descriptor is given for it.
egl_color_buffer *eglp_color_buffer_wrap_compressed(egl_display *display, const egl_color_buffer_plane_desc *given,
                                                    uint32_t given_count, uint32_t width, uint32_t height,
                                                    const eglp_sample_record *samples, uint32_t flags, uint64_t format,
                                                    int32_t compressed_variant, egl_color_buffer_destroy_hook hook)
{
    uint32_t count = cobj_format_get_plane_count(&format);
    if (count == 0 || count > 4)
        return nullptr;
    egl_color_buffer_plane_desc desc;
    memset(&desc, 0, sizeof(desc));
    uint64_t sizes[4] = {0, 0, 0, 0};
    uint32_t log2_align = 0;
    // The strides come from this layout; those in the given descriptor are not read.
    if (!eglp_own_plane_layouts(format, count, width, height, &desc, sizes, &log2_align))
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        sizes[i] = round_up(sizes[i], 1ull << log2_align);
    eglp_plane_placement placement;
    memset(&placement, 0, sizeof(placement));
    int64_t offsets[4] = {0, 0, 0, 0};
    eglp_place_planes(format, count, sizes, (format >> 31) & 1 ? 12 : 10, &placement, offsets);
    for (uint32_t i = 0; i < count; ++i) {
        desc.offset[i] = static_cast<int32_t>(offsets[i]);
        // The given offset positions the whole range inside the import, while desc.offset stays
        // relative to that range. Entries given for body planes are ignored, since a body follows
        // its header.
        if (!placement.body[i] && i < given_count) {
            desc.import_type[i] = given->import_type[i];
            desc.fd[i] = given->fd[i];
            placement.range_offset[i] = static_cast<uint64_t>(given->offset[i]);
        }
    }
    egl_color_buffer *b = eglp_color_buffer_create_record(display, format, width, height, samples, flags, &desc, hook);
    if (b == nullptr)
        return nullptr;
    bool header_only = count >= 3 && ((format >> 35) & 1) == 0;
    // Replaces the default from the record, and must happen before the planes are allocated,
    // because that step builds the surface from these flags.
    b->surface_flags = (header_only ? 0x101 : 0x109) | (compressed_variant ? 0x80 : 0);
    if (eglp_color_buffer_alloc_planes(b, &desc, &placement, 0, log2_align) != 0) {
        eglp_color_buffer_discard(b);
        return nullptr;
    }
    return b;
}

} // namespace

egl_color_buffer *egl_color_buffer_new(egl_display *display, uint64_t format, uint32_t width, uint32_t height,
                                       const eglp_config *config, int32_t y_inversion, int32_t is_protected,
                                       int32_t dedicated, egl_color_buffer_destroy_hook hook)
{
    // The public path always hands over a sample record, so the stored count is 0 or more even
    // without a config.
    eglp_sample_record samples = {eglp_sample_count(config), static_cast<uint8_t>(dedicated != 0)};
    if (!eglp_creation_allowed(display, format, width, height, samples.samples, is_protected))
        return nullptr;
    egl_color_buffer *b =
        eglp_color_buffer_allocate(display, format, width, height, &samples, is_protected ? 2 : 0, hook);
    if (b != nullptr) {
        b->y_inversion = y_inversion != 0;
        b->rotation = 0;
    }
    return b;
}

egl_color_buffer *egl_color_buffer_wrap_external(egl_display *display, int32_t import_type, const int32_t *fd,
                                                 int32_t offset, int32_t line_stride, uint32_t width, uint32_t height,
                                                 const eglp_config *config, uint64_t format, int32_t y_inversion,
                                                 int32_t is_protected, int32_t crc_allowed,
                                                 egl_color_buffer_destroy_hook hook)
{
    if (import_type != EGLP_IMPORT_DMA_BUF || fd == nullptr)
        return nullptr;
    // The single plane goes into slot 0 and the other slots stay zero, so the planar function does
    // the checks and picks the path for both entry points.
    egl_color_buffer_plane_desc desc;
    memset(&desc, 0, sizeof(desc));
    desc.offset[0] = offset;
    desc.line_stride[0] = line_stride;
    desc.fd[0] = *fd;
    desc.import_type[0] = EGLP_IMPORT_DMA_BUF;
    return egl_color_buffer_wrap_external_planar(display, &desc, width, height, config, format, y_inversion,
                                                 is_protected, 0, crc_allowed, hook);
}

egl_color_buffer *egl_color_buffer_wrap_external_planar(egl_display *display, const egl_color_buffer_plane_desc *planes,
                                                        uint32_t width, uint32_t height, const eglp_config *config,
                                                        uint64_t format, int32_t y_inversion, int32_t is_protected,
                                                        int32_t compressed_variant, int32_t crc_allowed,
                                                        egl_color_buffer_destroy_hook hook)
{
    if (planes == nullptr)
        return nullptr;
    eglp_sample_record samples = {eglp_sample_count(config), 0};
    if (!eglp_creation_allowed(display, format, width, height, samples.samples, is_protected))
        return nullptr;
    uint32_t given = 0;
    // Counts the leading dma-buf planes and stops at the first slot of another type; later slots
    // are not counted. Negative offsets must be refused here, because the wrap functions convert
    // them to unsigned. A negative stride is accepted only without y_inversion.
    while (given < 4 && planes->import_type[given] == EGLP_IMPORT_DMA_BUF) {
        if (planes->offset[given] < 0) {
            cdbg_print(CDBG_CHANNEL_ERROR, "ERROR", cdbg_module_get_name(kModule), __FILE__, __func__,
                       "Negative offset in egl_color_buffer_wrap_external in plane %u", given);
            return nullptr;
        }
        if (y_inversion && planes->line_stride[given] < 0) {
            cdbg_print(CDBG_CHANNEL_ERROR, "ERROR", cdbg_module_get_name(kModule), __FILE__, __func__,
                       "Negative line_stride in egl_color_buffer_wrap_external in plane %u", given);
            return nullptr;
        }
        given++;
    }
    uint32_t flags = (is_protected ? 2u : 0u) | (crc_allowed ? 1u : 0u);
    egl_color_buffer *b;
    // With no dma-buf the buffer gets its own memory. Otherwise the format decides: compressed
    // planes share the ranges of their headers, and other formats import plane by plane.
    if (given == 0)
        b = eglp_color_buffer_allocate(display, format, width, height, &samples, flags, hook);
    else if (cobj_format_layout(format) == COBJ_LAYOUT_QFBC)
        b = eglp_color_buffer_wrap_compressed(display, planes, given, width, height, &samples, flags, format,
                                              compressed_variant, hook);
    else
        b = eglp_color_buffer_wrap_planes(display, planes, width, height, &samples, flags, format, hook);
    if (b != nullptr) {
        b->y_inversion = y_inversion != 0;
        b->rotation = 0;
    }
    return b;
}

void egl_color_buffer_retain(egl_color_buffer *buffer)
{
    // Relaxed is enough, as the caller already holds a reference and nothing is published by
    // adding another.
    __atomic_fetch_add(&buffer->refcount, 1, __ATOMIC_RELAXED);
}

void egl_color_buffer_release(egl_color_buffer *buffer)
{
    if (buffer == nullptr)
        return;
    // The release ordering together with the fence makes writes by other threads that dropped
    // their references visible before destruction starts. The destroy function may set the count
    // back to 1 and return with the buffer still alive.
    if (__atomic_sub_fetch(&buffer->refcount, 1, __ATOMIC_RELEASE) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        buffer->destroy(buffer);
    }
}

// Returns 0 when the switch is done, not needed or not possible for the format, and 2 when no new
// surface could be made. In that last case the old format and surface stay in use.
uint32_t eglp_color_buffer_set_srgb(egl_color_buffer *buffer, uint32_t srgb)
{
    uint64_t format = buffer->format;
    if (!eglp_format_srgb_switchable(format))
        return 0;
    // Bit 20 of the format is the sRGB switch. Any non-zero srgb counts as 1, and asking for the
    // current state ends at the next test without building a surface.
    uint64_t changed = (format & ~(1ull << 20)) | (static_cast<uint64_t>(srgb != 0) << 20);
    if (changed == format)
        return 0;
    cobj_template *old = buffer->surface;
    // Set before the surface is built, as eglp_color_buffer_create_surface takes the format from
    // the buffer.
    buffer->format = changed;
    cobj_template *t = eglp_color_buffer_create_surface(buffer);
    if (t == nullptr) {
        buffer->format = format;
        return 2;
    }
    buffer->surface = t;
    // The old template's release function gives this reference back.
    egl_color_buffer_retain(buffer);
    cobj_template_release(old);
    return 0;
}

// Maps all planes or changes nothing: planes that were mapped before the call stay mapped on
// failure. Repeated calls reuse the mappings and are not counted, so one egl_color_buffer_unmap
// ends them all.
int32_t egl_color_buffer_map(egl_color_buffer *buffer)
{
    if (buffer->plane_count == 0)
        return EGLP_BAD_ALLOC;
    bool mapped_now[4] = {false, false, false, false};
    for (uint32_t i = 0; i < buffer->plane_count; ++i) {
        eglp_color_buffer_plane_memory &pm = buffer->plane_memory[i];
        if (pm.mapping.cpu != nullptr)
            continue;
        if (g_plane_map(&pm.mem, &pm.mapping) != 0) {
            // Undoes just the mappings made by this call. Releasing the others would pull memory
            // from under a caller that mapped them earlier.
            for (uint32_t k = 0; k < i; ++k) {
                if (mapped_now[k]) {
                    cmem_mapping_release(&buffer->plane_memory[k].mapping);
                    buffer->planes[k].cpu = nullptr;
                }
            }
            return EGLP_BAD_ALLOC;
        }
        mapped_now[i] = true;
    }
    // The pointers are set once every plane is mapped. The mapping starts at the plane's range, so
    // a body at offset 8192 gets a cpu pointer 8192 bytes past the start of its header's range.
    for (uint32_t i = 0; i < buffer->plane_count; ++i)
        buffer->planes[i].cpu = static_cast<char *>(buffer->plane_memory[i].mapping.cpu) + buffer->planes[i].offset;
    return EGLP_SUCCESS;
}

void egl_color_buffer_unmap(egl_color_buffer *buffer)
{
    // Visits all four slots whatever the plane count is, and is also called on buffers that were
    // never mapped, when their planes are freed.
    for (uint32_t i = 0; i < 4; ++i) {
        cmem_mapping_release(&buffer->plane_memory[i].mapping);
        buffer->planes[i].cpu = nullptr;
    }
}

// Call before the CPU reads what the GPU wrote. Unmapped planes are skipped, so calling it without
// a mapping does nothing.
void egl_color_buffer_flush_mapping_to_cpu(egl_color_buffer *buffer)
{
    for (uint32_t i = 0; i < buffer->plane_count; ++i)
        if (buffer->plane_memory[i].mapping.cpu != nullptr)
            cmem_mapping_sync_to_cpu(&buffer->plane_memory[i].mapping);
}

// The counterpart for CPU writes: call it after writing through the planes' cpu pointers and
// before the GPU reads them.
void egl_color_buffer_flush_mapping_to_gpu(egl_color_buffer *buffer)
{
    for (uint32_t i = 0; i < buffer->plane_count; ++i)
        if (buffer->plane_memory[i].mapping.cpu != nullptr)
            cmem_mapping_sync_to_gpu(&buffer->plane_memory[i].mapping);
}
