// The frame's texture-unit and image-unit slots: what a sampling view and
// a sampler descriptor leave in a texture slot, and the storage-image
// descriptor an image unit's binding becomes.

#include "gles/objects/vexa_gles_unit_slots.h"

#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_image_unit.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Records what each texture unit and image unit of a frame binds, in the form the GPU tables need,
// and flags those tables for rebuilding when a descriptor changes. Callers hand in a view, a
// sampler or an image-unit record; the setter finds the slot through the context's frame state,
// rewrites it, compares it with its former content and sets a dirty bit if it differs. Slots own
// references to the instances they were written from, which init starts as empty and term drops.
// After the slot work each setter also calls its observer, if one is installed, even when no slot
// was written.
glesp_unit_view_hook_fn glesp_view_observer = nullptr;
glesp_unit_sampler_hook_fn glesp_sampler_observer = nullptr;
glesp_image_slot_set_hook_fn glesp_image_set_observer = nullptr;
glesp_image_slot_clear_hook_fn glesp_image_clear_observer = nullptr;

// The low bits of a surface format word that name the hardware pixel format.
const cobj_format glesp_pixel_format_bits = 0x3FFFFFu;
// Level count - 1 in the texture descriptor's byte 10.
const uint32_t glesp_descriptor_levels_byte = 10;
const uint32_t glesp_descriptor_levels_mask = 0x1Fu;

// NULL while the context has no frame state. The setters then skip the slot but still tell their
// observer.
gles_frame_unit_slots *glesp_slots(gles_context *ctx)
{
    return ctx->frame_state != nullptr ? &ctx->frame_state->unit_slots : nullptr;
}

// Moves a slot's reference from one instance to another; a NULL next just empties it. Retaining
// first matters when next is already the held instance, since releasing first could destroy it.
void glesp_replace(cobj_instance **held, cobj_instance *next)
{
    if (next != nullptr)
        cobj_instance_retain(next);
    cobj_instance *old = *held;
    *held = next;
    cobj_instance_release(old);
}

// The instance's kind is told by its copy function, so an instance with any other copy function is
// not treated as an image.
bool glesp_is_image(const cobj_instance *instance)
{
    return instance != nullptr && instance->ops.copy == cobj_image_copy;
}

// An unchecked cast: call it only on an instance that glesp_is_image has accepted.
const cobj_image_instance *glesp_image(const cobj_instance *instance)
{
    return reinterpret_cast<const cobj_image_instance *>(instance);
}

bool glesp_is_composite(const cobj_instance *instance)
{
    return instance != nullptr && instance->ops.copy == cobj_composite_copy;
}

// Drops both references and leaves a null descriptor. Dimension 0 marks the empty slot, since a
// filled one has 1, 2 or 3. The two pointers must be NULL or held on entry, because they are
// released here.
void glesp_clear_image_slot(gles_frame_image_slot *slot)
{
    glesp_replace(&slot->surface, nullptr);
    glesp_replace(&slot->layered_view, nullptr);
    slot->dimension = 0;
    slot->slice = GLES_IMAGE_UNIT_ALL_LAYERS;
    slot->layers = 0;
    gfx_buffer_desc_init_null(&slot->descriptor, nullptr);
    memset(slot->descriptor.size_m1, 0, sizeof(slot->descriptor.size_m1));
}

uint8_t glesp_gfx_layout(cobj_format word)
{
    switch (cobj_format_layout(word)) {
    case 1:
        return GFX_LAYOUT_INTERLEAVED;
    case 12:
        return GFX_LAYOUT_BLOCK_COMPRESSED;
    default:
        return GFX_LAYOUT_LINEAR;
    }
}

// The first layer's plane and the layer count the descriptor covers. The
// descriptor steps through layers one plane size apart: a layered view
// whose layers are not laid out so gives false (nothing in reach of one
// descriptor addresses them all).
bool glesp_layered_planes(const cobj_composite_instance *view, int32_t slice, gfx_plane *plane, uint32_t *layers)
{
    // An empty view, or one whose first slot is not an image, has no plane to start from.
    const uint64_t count = view->slot_count;
    if (count == 0 || !glesp_is_image(view->slots[0]))
        return false;
    const cobj_memory_range &first = glesp_image(view->slots[0])->planes[0];
    const uint64_t base = first.address + first.offset;
    for (uint64_t i = 1; i < count; i++) {
        if (!glesp_is_image(view->slots[i]))
            return false;
        const cobj_memory_range &p = glesp_image(view->slots[i])->planes[0];
        // Every layer must have the first one's size and sit at its exact multiple. With a first
        // layer at 0x10000 of size 0x4000, layer 2 has to start at 0x18000. This is checked over
        // the whole view even when one slice is wanted.
        if (p.size != first.size || p.address + p.offset != base + i * first.size)
            return false;
    }
    // The cast also turns away negative slices other than the all-layers value, since they become
    // huge unsigned numbers.
    if (slice != GLES_IMAGE_UNIT_ALL_LAYERS && static_cast<uint64_t>(slice) >= count)
        return false;
    // One slice moves the start address and covers one layer: slice 3 of the view above starts at
    // 0x1C000. All layers keep the base and the full count.
    const uint64_t skip = slice != GLES_IMAGE_UNIT_ALL_LAYERS ? static_cast<uint64_t>(slice) : 0;
    *plane = {base + skip * first.size, static_cast<uint32_t>(first.size), static_cast<uint32_t>(first.row_stride), 0,
              static_cast<int32_t>(first.size)};
    *layers = slice != GLES_IMAGE_UNIT_ALL_LAYERS ? 1u : static_cast<uint32_t>(count);
    return true;
}

// A surface instance without a layered view: one layer (a 3D texture's
// slice) or, for all layers, its slices.
void glesp_surface_planes(const cobj_image_instance *image, uint32_t kind, int32_t slice, gfx_plane *plane,
                          uint32_t *layers)
{
    // Only a 3D texture uses the slice. With a slice stride of 0x1000, slice 5 starts 0x5000 past
    // the base, spans 0x1000 bytes and counts as one layer. For all layers the plane keeps its
    // full size and the count is the depth, at least 1. Other kinds give one layer from the base.
    const cobj_memory_range &p = image->planes[0];
    const uint64_t base = p.address + p.offset;
    const bool three_d = kind == GLES_TEXTURE_KIND_3D;
    const uint64_t skip = three_d && slice != GLES_IMAGE_UNIT_ALL_LAYERS ? static_cast<uint64_t>(slice) : 0;
    const uint32_t slice_bytes =
        three_d && p.slice_stride > 0 ? static_cast<uint32_t>(p.slice_stride) : static_cast<uint32_t>(p.size);
    const bool one_slice = three_d && slice != GLES_IMAGE_UNIT_ALL_LAYERS;
    // One slice spans only its own bytes.
    *plane = {base + skip * slice_bytes, one_slice ? slice_bytes : static_cast<uint32_t>(p.size),
              static_cast<uint32_t>(p.row_stride), 0, p.slice_stride};
    *layers = three_d && !one_slice ? (image->depth != 0 ? image->depth : 1u) : 1u;
}

} // namespace

// Meant for slots that hold nothing yet: the texture slots are zeroed without releasing their
// views.
void gles_frame_unit_slots_init(gles_frame_unit_slots *slots)
{
    memset(static_cast<void *>(slots->textures), 0, sizeof(slots->textures));
    for (gles_frame_image_slot &slot : slots->images) {
        // The pointers are set to NULL first because glesp_clear_image_slot releases whatever they
        // hold, and the memory may contain anything at this point.
        slot.surface = nullptr;
        slot.layered_view = nullptr;
        glesp_clear_image_slot(&slot);
    }
    slots->dirty = 0;
}

// Only views and image surfaces are released. A slot's sampler pointer carries no reference, so
// there is nothing to give back for it.
void gles_frame_unit_slots_term(gles_frame_unit_slots *slots)
{
    for (gles_frame_texture_slot &slot : slots->textures)
        glesp_replace(&slot.view, nullptr);
    for (gles_frame_image_slot &slot : slots->images) {
        glesp_replace(&slot.surface, nullptr);
        glesp_replace(&slot.layered_view, nullptr);
    }
}

void glesp_set_unit_slot_observers(glesp_unit_view_hook_fn view, glesp_unit_sampler_hook_fn sampler)
{
    glesp_view_observer = view;
    glesp_sampler_observer = sampler;
}

void glesp_set_image_slot_hooks(glesp_image_slot_set_hook_fn set, glesp_image_slot_clear_hook_fn clear)
{
    glesp_image_set_observer = set;
    glesp_image_clear_observer = clear;
}

// Writes a sampling view into its texture slot. A view that is NULL or not a composite leaves the
// slot as it was, including the view it holds.
void gles_frame_set_unit_view(gles_context *ctx, uint32_t slot, cobj_instance *view, uint8_t yuv)
{
    gles_frame_unit_slots *slots = glesp_slots(ctx);
    if (slots != nullptr && slot < GLES_FRAME_TEXTURE_SLOTS && glesp_is_composite(view)) {
        gles_frame_texture_slot &s = slots->textures[slot];
        // A copy for the comparison below. Its view may already have been released by then, so
        // only the pointer value is compared and the instance is not read.
        const gles_frame_texture_slot before = s;
        glesp_replace(&s.view, view);
        auto *composite = reinterpret_cast<cobj_composite_instance *>(view);
        s.format = composite->format;
        // Points into the view itself, which is why the slot has to hold the view for as long as
        // it keeps this address.
        s.descriptor = &composite->descriptor;
        // The stored count is one less than the real one: a byte of 0x6A masks to 0x0A, which
        // gives 11 levels.
        s.levels = static_cast<uint16_t>(
            (composite->descriptor.bytes[glesp_descriptor_levels_byte] & glesp_descriptor_levels_mask) + 1u);
        // Zeroed first so that bytes of an earlier YUV view do not linger and show up as a
        // difference.
        memset(s.yuv, 0, sizeof(s.yuv));
        s.yuv_valid = 0;
        if (yuv != 0) {
            (void)cobj_format_get_yuv_info(&composite->format, s.yuv);
            s.yuv_valid = 1;
        }
        // Views are written again whenever a texture's bindings are
        // refreshed: only a record that moved rebuilds the tables.
        if (before.view != s.view || before.format != s.format || before.descriptor != s.descriptor ||
            before.levels != s.levels || before.yuv_valid != s.yuv_valid ||
            memcmp(before.yuv, s.yuv, sizeof s.yuv) != 0)
            slots->dirty |= GLES_FRAME_DESCRIPTORS_TEXTURES;
    }
    if (glesp_view_observer != nullptr)
        glesp_view_observer(ctx, slot, view, yuv);
}

// The slot keeps the pointer without a reference and a copy of the descriptor's bytes. No sampler
// is stored as NULL with all bytes zero.
void gles_frame_set_unit_sampler(gles_context *ctx, uint32_t slot, gles_sampler_desc *desc)
{
    gles_frame_unit_slots *slots = glesp_slots(ctx);
    if (slots != nullptr && slot < GLES_FRAME_TEXTURE_SLOTS) {
        gles_frame_texture_slot &s = slots->textures[slot];
        uint8_t bytes[GFX_SAMPLER_DESC_BYTES] = {};
        if (desc != nullptr)
            memcpy(bytes, desc->object.record.desc, sizeof bytes);
        // Either a different pointer or different bytes behind the same pointer counts as a
        // change; rewriting an identical sampler leaves the tables alone.
        if (s.sampler != desc || memcmp(s.sampler_bytes, bytes, sizeof bytes) != 0) {
            s.sampler = desc;
            memcpy(s.sampler_bytes, bytes, sizeof bytes);
            slots->dirty |= GLES_FRAME_DESCRIPTORS_TEXTURES;
        }
    }
    if (glesp_sampler_observer != nullptr)
        glesp_sampler_observer(ctx, slot, desc);
}

namespace {

void glesp_fill_image_slot(gles_frame_image_slot *slot, const gles_image_unit_record *record);

void glesp_write_image_slot(gles_context *ctx, const gles_image_unit_record *record)
{
    gles_frame_unit_slots *slots = glesp_slots(ctx);
    if (slots == nullptr || record->unit >= GLES_FRAME_IMAGE_SLOTS)
        return;
    gles_frame_image_slot *slot = &slots->images[record->unit];
    // Draws write their image units again every time: only a descriptor
    // that moved rebuilds the tables holding it.
    const gfx_storage_image_record before = slot->descriptor;
    glesp_fill_image_slot(slot, record);
    // Only the descriptor's bytes decide. A new surface or slice number that yields the same
    // descriptor updates the slot without a rebuild.
    if (memcmp(&before, &slot->descriptor, sizeof before) != 0)
        slots->dirty |= GLES_FRAME_DESCRIPTORS_IMAGES;
}

void glesp_fill_image_slot(gles_frame_image_slot *slot, const gles_image_unit_record *record)
{
    // A record without an image surface turns the slot into the null descriptor rather than
    // keeping its old content.
    if (!glesp_is_image(record->surface)) {
        glesp_clear_image_slot(slot);
        return;
    }
    const cobj_image_instance *image = glesp_image(record->surface);
    // The low 22 bits come from the format the unit was bound with, the rest from the surface. A
    // surface word of 0x01400005 with bound bits 0x12 gives 0x01400012.
    const cobj_format word =
        (image->format & ~glesp_pixel_format_bits) | (record->format_bits & glesp_pixel_format_bits);
    gfx_plane plane = {};
    uint32_t layers = 1;
    if (record->layered_view != nullptr) {
        // A layered view that one descriptor cannot cover empties the slot; there is no fallback
        // to the plain surface.
        if (!glesp_is_composite(record->layered_view) ||
            !glesp_layered_planes(reinterpret_cast<const cobj_composite_instance *>(record->layered_view),
                                  record->slice, &plane, &layers)) {
            glesp_clear_image_slot(slot);
            return;
        }
    } else {
        glesp_surface_planes(image, record->kind, record->slice, &plane, &layers);
    }
    const bool cube = record->kind == GLES_TEXTURE_KIND_CUBE_MAP || record->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
    // Whole cubes only: 12 layers make 2 cubes, while a single bound face makes 0 and takes the
    // two-dimensional path below.
    const uint32_t cubes = cube && layers >= 6 ? layers / 6 : 0;
    uint8_t kind = 0;
    uint16_t id = cobj_gpu_format_from_format(word, &kind);
    // When the combined word has no hardware format, the surface's own format is tried instead.
    if (id == 0)
        id = cobj_gpu_format_from_format(image->format, &kind);
    // The view description points at these locals, so the descriptor has to be built before this
    // function returns.
    gfx_plane_set set = {};
    set.planes[0] = plane;
    const gfx_plane_set *sets[1] = {&set};
    gfx_image_view_desc view = {};
    view.aspect = GFX_ASPECT_COLOUR;
    view.layout = glesp_gfx_layout(image->format);
    view.format = id;
    view.width = image->width;
    view.height = image->height;
    view.depth = 1;
    view.levels = 1;
    view.samples = 1;
    view.surfaces_per_level = 1;
    view.surfaces = sets;
    for (uint8_t c = 0; c < 4; c++)
        view.swizzle[c] = c;
    uint32_t dimension = 1;
    if (cubes != 0) {
        dimension = 3;
        view.view_type = GFX_VIEW_CUBE;
        // The view counts cubes here, while slot->layers below keeps the number of faces.
        view.layers = cubes;
    } else if (record->kind == GLES_TEXTURE_KIND_3D) {
        // The dimension stays 2 even for a single slice, which is described to the hardware as a
        // 2D view.
        dimension = 2;
        view.view_type = layers > 1 ? GFX_VIEW_3D : GFX_VIEW_2D;
        view.depth = layers;
        view.layers = 1;
    } else {
        view.view_type = GFX_VIEW_2D;
        view.layers = layers;
    }
    // The references move only after every early return, so a slot ends up either fully written or
    // cleared.
    glesp_replace(&slot->surface, record->surface);
    glesp_replace(&slot->layered_view, record->layered_view);
    slot->dimension = dimension;
    slot->slice = record->slice;
    slot->layers = layers;
    gfx_storage_image_desc_build(&slot->descriptor, &view, nullptr, false, 0);
}

} // namespace

void gles_frame_set_image_unit(gles_context *ctx, const void *unused, const gles_image_unit_record *record)
{
    (void)unused;
    glesp_write_image_slot(ctx, record);
    if (glesp_image_set_observer != nullptr)
        glesp_image_set_observer(ctx, record);
}

// Unlike a write, clearing sets the dirty bit without comparing, so clearing an empty slot also
// rebuilds the image tables.
void gles_frame_clear_image_unit(gles_context *ctx, uint32_t unit)
{
    gles_frame_unit_slots *slots = glesp_slots(ctx);
    if (slots != nullptr && unit < GLES_FRAME_IMAGE_SLOTS) {
        glesp_clear_image_slot(&slots->images[unit]);
        slots->dirty |= GLES_FRAME_DESCRIPTORS_IMAGES;
    }
    if (glesp_image_clear_observer != nullptr)
        glesp_image_clear_observer(ctx, unit);
}
