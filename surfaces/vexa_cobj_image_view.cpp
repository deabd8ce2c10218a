// Image views: a set of image instances by level, layer and face, with the
// composite instance (texture descriptor and surface-descriptor array) built
// from them on demand and cached until anything changes.

#include <string.h>

#include "device/vexa_cctx.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_view.h"

namespace {

// Callers hold the template lock.
void cobjp_view_drop_composite(cobj_image_view_template *v)
{
    // The view gives up its reference only after forgetting the pointer. Callers that got the
    // composite earlier hold their own references and can go on using it.
    cobj_instance *cached = v->base.current;
    if (cached == nullptr)
        return;
    v->base.current = nullptr;
    // Pairs with the acquire load in cobj_image_template_get_instance and tells holders of the
    // composite that it no longer matches the view.
    __atomic_store_n(&cached->current, 0, __ATOMIC_RELEASE);
    cobj_instance_release(cached);
}

void cobjp_view_template_destroy(cobj_template *tmpl)
{
    auto *v = reinterpret_cast<cobj_image_view_template *>(tmpl);
    cobj_template_term(tmpl);
    // The slots are part of the template's own heap block, so their instances are released before
    // that block is freed.
    for (uint64_t i = 0; i < v->slot_count; ++i)
        cobj_instance_release(v->slots[i].instance);
    cmem_heap_free(v);
}

void cobjp_composite_destroy(cobj_instance *instance)
{
    auto *c = reinterpret_cast<cobj_composite_instance *>(instance);
    // array_size is nonzero only after a complete build, so a view that needed no surface array
    // frees nothing and leaves the counter alone.
    if (c->array_size != 0) {
        cobjp_gpu_free(&c->array);
        cobjp_channel_sub(instance->ctx, COBJ_CHANNEL_IMAGE_DESCRIPTOR, c->array_size);
    }
    for (uint64_t i = 0; i < c->slot_count; ++i)
        cobj_instance_release(c->slots[i]);
    cmem_heap_free(c);
}

// Describes a slot to the descriptor builder straight from its instance.
void cobjp_view_slot(const void *owner, uint64_t index, cobj_view_slot *out)
{
    const auto *v = static_cast<const cobj_image_view_template *>(owner);
    memset(out, 0, sizeof(*out));
    const cobj_region *r = &v->slots[index];
    // An empty slot, or one holding something other than an image, such as a composite, stays
    // zeroed with present at 0.
    if (r->instance == nullptr || r->instance->ops.copy != cobj_image_copy)
        return;
    const auto *im = reinterpret_cast<const cobj_image_instance *>(r->instance);
    out->present = 1;
    out->format = im->format;
    out->width = im->width;
    out->height = im->height;
    out->depth = im->depth;
    out->x = r->x;
    out->y = r->y;
    out->z = r->z;
    out->region_width = r->width;
    out->region_height = r->height;
    out->region_depth = r->depth;
    // The four entries are copied whatever the format's plane count; unused ones carry what the
    // instance has there.
    for (uint32_t i = 0; i < 4; ++i) {
        out->planes[i].address = im->planes[i].address;
        out->planes[i].memory_size = im->planes[i].size;
        out->planes[i].row_stride = im->planes[i].row_stride;
        out->planes[i].slice_stride = im->planes[i].slice_stride;
        out->planes[i].offset = im->planes[i].offset;
    }
}

// Copies the view's own fields, but slots are read later through the callback and the pointer to
// the template. The result is therefore good only while the template is alive and its lock is
// held.
void cobjp_view_describe(const cobj_image_view_template *v, cobj_view *out)
{
    memset(out, 0, sizeof(*out));
    out->format = v->format;
    memcpy(out->swizzle, v->swizzle, sizeof(out->swizzle));
    out->base_width = v->base_size[0];
    out->base_height = v->base_size[1];
    out->base_depth = v->base_size[2];
    out->crop_enabled = v->crop_enabled;
    out->crop_x = v->crop.x;
    out->crop_y = v->crop.y;
    out->crop_width = v->crop.width;
    out->crop_height = v->crop.height;
    out->layers = v->layers;
    out->layers_in_use = v->layers_in_use;
    out->min_lod = v->min_lod;
    out->max_lod = v->max_lod;
    out->levels = v->levels;
    out->flags = v->flags;
    out->slot_count = v->slot_count;
    out->slot = cobjp_view_slot;
    out->slot_owner = v;
}

// The structs already contain one slot, and sizes are computed as room minus one extra slots. Zero
// slots must count as one, or the subtraction would wrap; five slots add four.
uint64_t cobjp_room(uint64_t slots)
{
    return slots ? slots : 1;
}

// The slot's old instance goes, the new one (already retained) comes.
void cobjp_view_store(cobj_image_view_template *v, uint64_t slot, const cobj_region *region)
{
    // The old instance is released after the overwrite, so the slot never names an instance whose
    // reference is gone. Callers hold the template lock.
    cobj_instance *old = v->slots[slot].instance;
    v->slots[slot] = *region;
    cobj_instance_release(old);
}

} // namespace

// The null entry means a composite has no GPU-write marker of its own; the pixels belong to the
// images in its slots.
const cobj_instance_ops cobj_composite_instance_ops = {cobj_composite_list_memory, cobj_composite_copy, nullptr,
                                                       cobj_composite_has_memory_flag};

// The template-level view operations read the template through the same
// plain description the descriptor code works on. All but the build take the
// template mutex themselves; the build runs inside
// cobj_image_template_get_instance, which holds it.

uint32_t cobj_image_template_check(cobj_image_view_template *v)
{
    // The lock covers the check as well as the describe step, because cobj_view_check can read
    // slots through the template.
    cobjp_template_lock(&v->base);
    cobj_view view;
    cobjp_view_describe(v, &view);
    uint32_t reasons = cobj_view_check(&view);
    cobjp_template_unlock(&v->base);
    return reasons;
}

uint32_t cobj_image_template_uses_origin(cobj_image_view_template *v)
{
    cobjp_template_lock(&v->base);
    cobj_view view;
    cobjp_view_describe(v, &view);
    uint32_t uses = cobj_view_uses_origin(&view) ? 1 : 0;
    cobjp_template_unlock(&v->base);
    return uses;
}

// Writes size and origin through the caller's arrays and returns 1 when cobj_view_get_extent
// reports a difference, otherwise 0.
uint32_t cobj_image_template_get_extent(cobj_image_view_template *v, uint32_t size[3], uint32_t origin[3],
                                        uint8_t use_origin)
{
    cobjp_template_lock(&v->base);
    cobj_view view;
    cobjp_view_describe(v, &view);
    uint32_t differs = cobj_view_get_extent(&view, size, origin, use_origin) ? 1 : 0;
    cobjp_template_unlock(&v->base);
    return differs;
}

// Writes the descriptor header for an array address the caller supplies; nothing is allocated and
// the cached composite is not consulted.
void cobj_image_template_write_header(cobj_image_view_template *v, gfx_texture_descriptor *out, uint64_t array_address,
                                      uint32_t planes, uint8_t use_origin)
{
    cobjp_template_lock(&v->base);
    cobj_view view;
    cobjp_view_describe(v, &view);
    cobj_view_write_header(&view, out, array_address, planes, use_origin);
    cobjp_template_unlock(&v->base);
}

// The descriptor and, when the view needs one, its surface array in fresh
// GPU memory of `heap`. 0, or the first failure with nothing left allocated.
uint32_t cobj_image_template_build_descriptor(cobj_image_view_template *v, cobjp_gpu_heap *heap,
                                              cobj_composite_instance *c)
{
    cobj_view view;
    cobjp_view_describe(v, &view);
    cobj_view_array_layout layout;
    if (cobj_view_get_array_layout(&view, &layout) != 0)
        return 3;
    // Stays 0 until the array is complete, which keeps cobjp_composite_destroy from freeing an
    // array that was never finished.
    c->array_size = 0;
    // No surface array is needed, so the descriptor is built alone and no GPU memory is taken.
    if (layout.size == 0)
        return cobj_view_build_descriptor(&view, nullptr, 0, 0, &c->descriptor) == 0 ? 0 : 3;
    if (cobjp_gpu_alloc(heap, &c->array, layout.size, layout.log2_align) != 0)
        return 2;
    cobj_mapping m;
    uint32_t status = cobj_map_memory_range(&m, &c->array, ~0ull, ~0ull);
    if (status == 0) {
        m.written = 1;
        // The array is filled through the CPU mapping, while its GPU address is passed separately
        // for the descriptor.
        if (cobj_view_build_descriptor(&view, m.map.cpu, m.map.size, c->array.address, &c->descriptor) != 0)
            status = 3;
        cobj_unmap_memory(&m);
    }
    if (status != 0) {
        cobjp_gpu_free(&c->array);
        return status;
    }
    // Size and counter are set together and only on success, so the later subtraction equals this
    // addition.
    c->array_size = layout.size;
    cobjp_channel_add(c->base.ctx, COBJ_CHANNEL_IMAGE_DESCRIPTOR, layout.size);
    return 0;
}

// Creates a view with empty slots, an identity swizzle and one layer in use. Returns 3 for too
// many levels and 2 when the slots can't be allocated; *out stays null in both cases.
uint32_t cobj_image_template_create(cobj_image_view_template **out, cctx_device_context *ctx, uint32_t flags,
                                    const uint32_t base_size[3], cobj_format format, uint32_t levels, uint32_t layers)
{
    *out = nullptr;
    // The low two flag bits hold the number of dimensions. When they are 0 it is derived: bits 0xC
    // force 2, then depth above 1 gives 3 and height above 1 gives 2. A 64 by 64 by 8 base gives
    // 3, and 256 by 1 by 1 gives 1.
    if ((flags & 0x3) == 0) {
        uint32_t dims = 1;
        if (flags & 0xC)
            dims = 2;
        else if (base_size[2] > 1)
            dims = 3;
        else if (base_size[1] > 1)
            dims = 2;
        flags |= dims;
    }
    // The level count is kept in 8 bits; more would index slots the view
    // never allocated.
    if (levels > 255)
        return 3;
    // A slot count that cannot be allocated is out of memory, not a wrapped
    // small one.
    uint64_t count = (uint64_t)levels * layers;
    // The division by 6 leaves room for the multiplication below, so neither the count nor the
    // byte size can wrap.
    uint64_t max_slots = (UINT64_MAX - sizeof(cobj_image_view_template)) / sizeof(cobj_region) / 6;
    if (count > max_slots)
        return 2;
    // Flag 0x4 gives six slots per level and layer: 3 levels and 2 layers make 36.
    count *= (flags & 0x4) ? 6 : 1;
    uint64_t bytes = sizeof(cobj_image_view_template) + (cobjp_room(count) - 1) * sizeof(cobj_region);
    auto *v = static_cast<cobj_image_view_template *>(cmem_heap_alloc(&cobjp_state(ctx)->heap, bytes));
    if (v == nullptr)
        return 2;
    memset(v, 0, bytes);
    // The view starts without a current instance and has no new-instance callback;
    // cobj_image_template_get_instance builds composites instead.
    cobj_template_init(&v->base, nullptr, ctx, nullptr, cobjp_view_template_destroy, COBJ_VIEW_MEMORY_FLAGS);
    v->slot_count = count;
    v->format = format;
    for (uint32_t i = 0; i < 4; ++i)
        v->swizzle[i] = i;
    memcpy(v->base_size, base_size, sizeof(v->base_size));
    v->layers = layers;
    v->layers_in_use = 1;
    v->levels = static_cast<uint8_t>(levels);
    v->flags = static_cast<uint8_t>(flags);
    *out = v;
    return 0;
}

// Puts the surface's current instance in a slot, or empties the slot when surface is null. Returns
// 1 if the slot changed, and 0 if it already held that instance or the index is out of range.
uint32_t cobj_image_template_set_surface(cobj_image_view_template *v, uint64_t slot, cobj_template *surface)
{
    if (slot >= v->slot_count)
        return 0;
    // Taken under the surface's own lock and retained before the view's lock:
    // a surface renamed meanwhile by another thread would otherwise free the
    // instance between the read and the retain.
    cobj_instance *fresh = surface != nullptr ? cobj_template_get_instance(surface) : nullptr;
    cobjp_template_lock(&v->base);
    if (fresh == v->slots[slot].instance) {
        cobjp_template_unlock(&v->base);
        cobj_instance_release(fresh); // never the last reference: the slot holds one
        return 0;
    }
    cobjp_view_drop_composite(v);
    cobj_region r;
    if (fresh != nullptr)
        cobj_region_init(&r, fresh);
    else
        memset(&r, 0, sizeof(r));
    // Hands over the reference obtained with fresh, so there is no further retain here.
    cobjp_view_store(v, slot, &r);
    cobjp_template_unlock(&v->base);
    return 1;
}

// Unlike cobj_image_template_set_surface, this takes its own reference and leaves the caller's
// alone. It also drops the composite even when the slot already held the same instance.
void cobj_template_set_sub_instance(cobj_image_view_template *v, uint64_t slot, cobj_instance *instance)
{
    if (slot >= v->slot_count)
        return;
    cobjp_template_lock(&v->base);
    cobjp_view_drop_composite(v);
    cobj_region r;
    cobj_region_init(&r, instance);
    if (instance != nullptr)
        cobj_instance_retain(instance);
    cobjp_view_store(v, slot, &r);
    cobjp_template_unlock(&v->base);
}

void cobj_image_template_set_slot(cobj_image_view_template *v, uint64_t slot, const cobj_region *region)
{
    if (slot >= v->slot_count)
        return;
    cobjp_template_lock(&v->base);
    cobjp_view_drop_composite(v);
    // Retained before the store: if the slot already holds this instance, releasing the old
    // reference can't free it.
    if (region->instance != nullptr)
        cobj_instance_retain(region->instance);
    cobjp_view_store(v, slot, region);
    cobjp_template_unlock(&v->base);
}

// Gives a copy of the slot, zeroed for an index out of range. The instance in it is not retained,
// so the pointer is good only as long as something else holds a reference.
void cobj_image_template_get_slot(cobj_image_view_template *v, uint64_t slot, cobj_region *out)
{
    memset(out, 0, sizeof(*out));
    if (slot >= v->slot_count)
        return;
    cobjp_template_lock(&v->base);
    *out = v->slots[slot];
    cobjp_template_unlock(&v->base);
}

namespace {

// Runs a setter's compare-and-store under the lock, dropping the composite
// when it changed something.
template <typename F> uint32_t cobjp_view_set(cobj_image_view_template *v, F change)
{
    cobjp_template_lock(&v->base);
    uint32_t changed = change() ? 1 : 0;
    // A setter that stores the same value keeps the cached composite, which saves a rebuild and a
    // new surface array.
    if (changed)
        cobjp_view_drop_composite(v);
    cobjp_template_unlock(&v->base);
    return changed;
}

} // namespace

uint32_t cobj_image_template_set_format(cobj_image_view_template *v, cobj_format format)
{
    return cobjp_view_set(v, [&] {
        if (cobj_format_equal(&v->format, &format))
            return false;
        v->format = format;
        return true;
    });
}

uint32_t cobj_image_template_set_swizzle(cobj_image_view_template *v, const uint32_t swizzle[4])
{
    return cobjp_view_set(v, [&] {
        if (memcmp(v->swizzle, swizzle, sizeof(v->swizzle)) == 0)
            return false;
        memcpy(v->swizzle, swizzle, sizeof(v->swizzle));
        return true;
    });
}

// Changes the size alone. The dimension bits in flags were settled at creation and are not derived
// again.
uint32_t cobj_image_template_set_base_size(cobj_image_view_template *v, const uint32_t size[3])
{
    return cobjp_view_set(v, [&] {
        if (memcmp(v->base_size, size, sizeof(v->base_size)) == 0)
            return false;
        memcpy(v->base_size, size, sizeof(v->base_size));
        return true;
    });
}

uint32_t cobj_image_template_set_lod_range(cobj_image_view_template *v, uint16_t min_lod, uint16_t max_lod)
{
    return cobjp_view_set(v, [&] {
        if (v->min_lod == min_lod && v->max_lod == max_lod)
            return false;
        v->min_lod = min_lod;
        v->max_lod = max_lod;
        return true;
    });
}

// Touches only layers_in_use; the slot array and layers keep the size they were given at creation.
uint32_t cobj_image_template_set_layer_count(cobj_image_view_template *v, uint32_t layers)
{
    return cobjp_view_set(v, [&] {
        if (v->layers_in_use == layers)
            return false;
        v->layers_in_use = layers;
        return true;
    });
}

// Returns 1 when the flag or the rectangle in use changed. A null rect with enabled set brings
// back the stored rectangle.
uint32_t cobj_image_template_set_crop(cobj_image_view_template *v, uint32_t enabled, const cobj_crop_rect *rect)
{
    return cobjp_view_set(v, [&] {
        // While cropping is off and stays off, a new rectangle is ignored rather than stored.
        if (enabled == v->crop_enabled && enabled == 0)
            return false;
        bool changed = false;
        // The raw values are compared, so going from 1 to 2 counts as a change. Turning cropping
        // off leaves the old rectangle in place.
        if (enabled != v->crop_enabled) {
            v->crop_enabled = enabled;
            changed = true;
        }
        if (enabled != 0 && rect != nullptr &&
            (rect->x != v->crop.x || rect->y != v->crop.y || rect->width != v->crop.width ||
             rect->height != v->crop.height)) {
            v->crop = *rect;
            changed = true;
        }
        return changed;
    });
}

// The rectangle is copied out even when cropping is off; the return value tells whether it
// applies.
uint32_t cobj_image_template_get_crop(cobj_image_view_template *v, cobj_crop_rect *out)
{
    cobjp_template_lock(&v->base);
    uint32_t enabled = v->crop_enabled;
    if (out != nullptr)
        *out = v->crop;
    cobjp_template_unlock(&v->base);
    return enabled;
}

// Returns the composite for the view's present state with a reference the caller must release, or
// null on failure. The lock is held for the whole build, so no setter can change the view halfway.
cobj_composite_instance *cobj_image_template_get_instance(cobj_image_view_template *v)
{
    cobjp_template_lock(&v->base);
    cobj_instance *cached = v->base.current;
    // A cached pointer is not enough: a composite whose current flag was cleared is rebuilt. The
    // retain happens under the lock, before another thread can drop the cached reference.
    if (cached != nullptr && __atomic_load_n(&cached->current, __ATOMIC_ACQUIRE)) {
        cobj_instance_retain(cached);
        cobjp_template_unlock(&v->base);
        return reinterpret_cast<cobj_composite_instance *>(cached);
    }
    cctx_device_context *ctx = v->base.ctx;
    uint64_t bytes = sizeof(cobj_composite_instance) + (cobjp_room(v->slot_count) - 1) * sizeof(cobj_instance *);
    auto *c = static_cast<cobj_composite_instance *>(cmem_heap_alloc(&cobjp_state(ctx)->heap, bytes));
    cobjp_gpu_heap *heap = nullptr;
    if (c == nullptr || cobj_gpu_heap_get(&heap, ctx, v->base.memory_flags) != 0) {
        if (c != nullptr)
            cmem_heap_free(c);
        cobjp_template_unlock(&v->base);
        return nullptr;
    }
    memset(c, 0, bytes);
    cobj_instance_init(&c->base, ctx, 0, 0, heap, &cobj_composite_instance_ops, cobjp_composite_destroy);
    // A failed build leaves no GPU memory behind and no slot has been retained yet, so freeing the
    // heap block is enough.
    if (cobj_image_template_build_descriptor(v, heap, c) != 0) {
        cmem_heap_free(c);
        cobjp_template_unlock(&v->base);
        return nullptr;
    }
    // The composite's own memory is counted apart; it names only what its
    // surfaces name.
    uint64_t external = 0;
    for (uint64_t i = 0; i < v->slot_count; ++i) {
        cobj_instance *sub = v->slots[i].instance;
        c->slots[i] = sub;
        if (sub != nullptr) {
            // The composite holds its own references, so its surfaces stay alive after the view
            // puts something else in the slot.
            cobj_instance_retain(sub);
            external += cobj_instance_get_memory_handles(sub, nullptr, 0);
        }
    }
    c->base.external_count = external;
    c->slot_count = v->slot_count;
    c->format = v->format;
    memcpy(c->swizzle, v->swizzle, sizeof(c->swizzle));
    // One reference is for the cache and this one is for the caller. Without it, the next setter
    // could free the composite while the caller uses it.
    cobj_instance_retain(&c->base);
    // Releases a cached composite that was found to be out of date; without this its reference
    // would be lost when current is overwritten.
    cobjp_view_drop_composite(v);
    v->base.current = &c->base;
    cobjp_template_unlock(&v->base);
    return c;
}

// Writes at most max handles but returns the full count, so a caller can ask with max 0 to size
// its buffer. With two surfaces of 2 handles and max 3, it writes 2 and then 1, and returns 4.
uint64_t cobj_composite_list_memory(cobj_instance *instance, uint64_t *out, uint64_t max)
{
    auto *c = reinterpret_cast<cobj_composite_instance *>(instance);
    uint64_t written = 0;
    for (uint64_t i = 0; i < c->slot_count && written < max; ++i) {
        cobj_instance *sub = c->slots[i];
        if (sub == nullptr)
            continue;
        uint64_t n = cobj_instance_get_memory_handles(sub, nullptr, 0);
        if (n == 0)
            continue;
        // A sub-instance may write fewer words than it counts; only what
        // fits is asked of it.
        uint64_t room = max - written;
        cobj_instance_get_memory_handles(sub, out + written, room);
        // Advances by the smaller of the two numbers, so written can't pass max and the room
        // computed next can't wrap.
        written += n < room ? n : room;
    }
    return instance->external_count;
}

// Refuses with 3, the code cobj_image_copy uses for images whose plane counts differ.
uint32_t cobj_composite_copy(cobj_instance *src, cobj_instance *dst, const cobj_kept_range *unused)
{
    (void)src;
    (void)dst;
    (void)unused;
    return 3;
}

// Asks the images in the slots and stops at the first hit. The composite's own descriptor array is
// not considered.
uint32_t cobj_composite_has_memory_flag(cobj_instance *instance)
{
    auto *c = reinterpret_cast<cobj_composite_instance *>(instance);
    for (uint64_t i = 0; i < c->slot_count; ++i)
        if (c->slots[i] != nullptr && cobj_instance_has_memory_flag(c->slots[i]))
            return 1;
    return 0;
}
