// Plain access to a colour buffer's fields for EGL and the window systems,
// its user properties, and colour-buffer groups.

#include <string.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_color_buffer_internal.h"

// Gives callers direct reads and writes of a colour buffer's fields, with no null check on the
// buffer and no lock taken here, so the caller supplies a live buffer and any ordering between
// threads. The two surface getters add a reference that the caller must release, whereas the
// tracker, fence, mapped address and descriptor pointer are handed out as stored. User properties
// go through a dictionary held inside the buffer. Groups are separate heap records whose layer
// slots hold plain pointers and keep no buffer alive.
void *eglp_dict_alloc(void *heap, size_t size)
{
    return cmem_heap_alloc(static_cast<cmem_heap *>(heap), size);
}

int64_t egl_color_buffer_get_width(const egl_color_buffer *buffer)
{
    return buffer->width;
}

int64_t egl_color_buffer_get_height(const egl_color_buffer *buffer)
{
    return buffer->height;
}

uint64_t egl_color_buffer_get_format(const egl_color_buffer *buffer)
{
    return buffer->format;
}

uint32_t egl_color_buffer_get_num_planes(const egl_color_buffer *buffer)
{
    return buffer->plane_count;
}

// The bound is the size of the planes array, not plane_count, so an index between the two returns
// whatever the record holds there.
uint32_t egl_color_buffer_get_line_stride(const egl_color_buffer *buffer, uint32_t plane)
{
    return plane < 4 ? buffer->planes[plane].line_stride : 0;
}

// Null means either a plane index of 4 or more or a plane whose stored CPU address is null;
// callers can't tell the two apart.
void *egl_color_buffer_get_mapped_address(const egl_color_buffer *buffer, uint32_t plane)
{
    return plane < 4 ? buffer->planes[plane].cpu : nullptr;
}

int32_t egl_color_buffer_get_age(const egl_color_buffer *buffer)
{
    return buffer->age;
}

void egl_color_buffer_set_age(egl_color_buffer *buffer, int32_t age)
{
    buffer->age = age;
}

// No value is treated specially: an age of 0 becomes 1.
void egl_color_buffer_increment_age(egl_color_buffer *buffer)
{
    buffer->age++;
}

uint32_t egl_color_buffer_get_rotation(const egl_color_buffer *buffer)
{
    return buffer->rotation;
}

void egl_color_buffer_set_rotation(egl_color_buffer *buffer, uint32_t rotation)
{
    buffer->rotation = rotation;
}

// Stores both halves of the orientation, while egl_color_buffer_set_rotation leaves y_inversion as
// it was.
void egl_color_buffer_set_transform(egl_color_buffer *buffer, uint32_t rotation, uint32_t y_inversion)
{
    buffer->rotation = rotation;
    buffer->y_inversion = y_inversion;
}

uint32_t egl_color_buffer_get_y_inversion(const egl_color_buffer *buffer)
{
    return buffer->y_inversion;
}

uint32_t egl_color_buffer_is_protected(const egl_color_buffer *buffer)
{
    return buffer->is_protected;
}

int32_t egl_color_buffer_get_fence(const egl_color_buffer *buffer)
{
    return buffer->fence;
}

// The old value is overwritten without being waited on or closed here, so a caller that still
// needs it must read it first.
void egl_color_buffer_set_fence(egl_color_buffer *buffer, int32_t fence)
{
    buffer->fence = fence;
}

// Early display is kept in sync_method; this getter and its setter share that one field.
uint32_t egl_color_buffer_get_early_display(const egl_color_buffer *buffer)
{
    return buffer->sync_method;
}

void egl_color_buffer_set_early_display(egl_color_buffer *buffer, uint32_t sync_method)
{
    buffer->sync_method = sync_method;
}

uint32_t egl_color_buffer_get_non_thread_safe(const egl_color_buffer *buffer)
{
    return buffer->non_thread_safe;
}

void egl_color_buffer_set_non_thread_safe(egl_color_buffer *buffer, uint32_t value)
{
    buffer->non_thread_safe = value;
}

void *egl_color_buffer_get_private_data(const egl_color_buffer *buffer)
{
    return buffer->private_data;
}

void egl_color_buffer_set_private_data(egl_color_buffer *buffer, void *data)
{
    buffer->private_data = data;
}

void egl_color_buffer_get_crop_rectangle(const egl_color_buffer *buffer, int32_t out[4])
{
    // The length comes from the field because an array parameter is only a pointer, whose sizeof
    // would be wrong here.
    memcpy(out, buffer->crop, sizeof(buffer->crop));
}

void egl_color_buffer_set_crop_rectangle(egl_color_buffer *buffer, const int32_t rect[4])
{
    memcpy(buffer->crop, rect, sizeof(buffer->crop));
}

// Gives the plane's size in blocks by dividing the buffer's size by the plane's block size. With
// 2x2 blocks, 1920x1080 becomes 960x540; the division truncates, so a height of 1081 also gives
// 540.
void egl_color_buffer_get_plane_dims(const egl_color_buffer *buffer, uint32_t plane, uint32_t *width, uint32_t *height)
{
    uint32_t block[3] = {0, 0, 0};
    cobj_format_get_plane_block_size(&buffer->format, plane, block);
    uint32_t w = static_cast<uint32_t>(buffer->width), h = static_cast<uint32_t>(buffer->height);
    // Zero block sizes, which are also the starting values, leave the full buffer size in place
    // and keep the division from trapping.
    if (block[0] != 0 && block[1] != 0) {
        w /= block[0];
        h /= block[1];
    }
    *width = w;
    *height = h;
}

// Inverts the dictionary's convention: its status 0 becomes 1 here, and any other status becomes
// 0.
uint32_t egl_color_buffer_user_property_set(egl_color_buffer *buffer, uint32_t key, void *value)
{
    return cutils_ptrdict_insert(&buffer->user_properties, key, value) == 0 ? 1 : 0;
}

// A missing key yields null, so it looks the same as a key stored with a null value.
void egl_color_buffer_user_property_get(egl_color_buffer *buffer, uint32_t key, void **value)
{
    void *found = nullptr;
    if (cutils_ptrdict_get(&buffer->user_properties, key, &found) != 0)
        found = nullptr;
    if (value != nullptr)
        *value = found;
}

cobj_template *eglp_color_buffer_get_surface(egl_color_buffer *buffer)
{
    if (buffer->surface != nullptr)
        cobj_template_retain(buffer->surface);
    return buffer->surface;
}

cdeps_tracker *eglp_color_buffer_get_tracker(egl_color_buffer *buffer)
{
    return buffer->tracker;
}

cobj_template *eglp_color_buffer_get_msaa_surface(egl_color_buffer *buffer)
{
    if (buffer->msaa_surface != nullptr)
        cobj_template_retain(buffer->msaa_surface);
    return buffer->msaa_surface;
}

// The new surface is retained before the old one is released. If both are the same object with one
// reference, the count goes 1, 2, 1; the other order would drop it to 0 and destroy the surface
// while it is being stored.
void eglp_color_buffer_set_msaa_surface(egl_color_buffer *buffer, cobj_template *surface)
{
    if (surface != nullptr)
        cobj_template_retain(surface);
    cobj_template *old = buffer->msaa_surface;
    buffer->msaa_surface = surface;
    if (old != nullptr)
        cobj_template_release(old);
}

// Returns a pointer into the plane's memory record, not a duplicate descriptor, so it is usable
// only while that record lives. Buffers with more than one plane give null even when they were
// imported.
const int32_t *eglp_color_buffer_get_dma_buf_fd(const egl_color_buffer *buffer)
{
    const eglp_plane_memory *m = buffer->plane_memory[0].memory;
    if (buffer->plane_count != 1 || m == nullptr || m->import_type != EGLP_IMPORT_DMA_BUF)
        return nullptr;
    return &m->fd;
}

// Plane 0 answers for the whole buffer, and a buffer without memory there counts as
// EGLP_IMPORT_OWN.
int32_t eglp_color_buffer_get_import_type(const egl_color_buffer *buffer)
{
    const eglp_plane_memory *m = buffer->plane_memory[0].memory;
    return m != nullptr ? m->import_type : EGLP_IMPORT_OWN;
}

uint64_t eglp_color_buffer_get_memory_size(const egl_color_buffer *buffer)
{
    // Body planes of a block-compressed buffer share their header's range.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < buffer->plane_count; ++i)
        if (buffer->plane_memory[i].memory != nullptr)
            sum += cmem_gpu_mem_get_size(&buffer->plane_memory[i].mem);
    return sum;
}

// Makes two allocations, the record and its slot array. A count of 0 is valid and leaves layers
// null, which the index checks in the layer accessors keep from being read.
egl_color_buffer_group *egl_color_buffer_group_create(egl_display *display, uint32_t count)
{
    if (display == nullptr)
        return nullptr;
    cmem_heap *heap = eglp_device_heap(display);
    auto *g = static_cast<egl_color_buffer_group *>(cmem_heap_alloc(heap, sizeof(egl_color_buffer_group)));
    if (g == nullptr)
        return nullptr;
    g->count = count;
    g->layers = nullptr;
    if (count != 0) {
        g->layers = static_cast<egl_color_buffer **>(cmem_heap_alloc(heap, sizeof(egl_color_buffer *) * count));
        if (g->layers == nullptr) {
            cmem_heap_free(g);
            return nullptr;
        }
        // Cleared slots let egl_color_buffer_group_get_layer return null for a layer that was
        // never set.
        memset(g->layers, 0, sizeof(egl_color_buffer *) * count);
    }
    return g;
}

// An index outside the group is ignored without notice. No reference is taken on the new buffer or
// dropped on the replaced one, so the caller keeps each layer alive while the group uses it.
void egl_color_buffer_group_set_layer(egl_color_buffer_group *group, uint32_t index, egl_color_buffer *buffer)
{
    if (index < group->count)
        group->layers[index] = buffer;
}

egl_color_buffer *egl_color_buffer_group_get_layer(const egl_color_buffer_group *group, uint32_t index)
{
    return index < group->count ? group->layers[index] : nullptr;
}

uint32_t egl_color_buffer_group_get_num_layers(const egl_color_buffer_group *group)
{
    return group->count;
}

void egl_color_buffer_group_free(egl_color_buffer_group *group)
{
    if (group == nullptr)
        return;
    // The slot array goes first because its address is read from the record. The layer buffers
    // themselves are not released.
    cmem_heap_free(group->layers);
    cmem_heap_free(group);
}
