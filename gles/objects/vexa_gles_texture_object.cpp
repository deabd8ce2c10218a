// Texture records: the shared part with its level storage records, the
// per-context part with its images and trackers, and the version protocol
// between them (re-deriving an instance, begin and end of an update).

#include "gles/objects/vexa_gles_texture.h"

#include <string.h>

#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_sampler.h"
#include "gles/objects/vexa_gles_texture_storage.h"

namespace {

// Views handed to the frame's deferred releases: recorded GPU work may
// still read them. The frame defers per-context objects, so the views
// travel in one of their own, which releases them when it goes.
struct glesp_deferred_views {
    // Must stay the first member: the destroy callback gets a pointer to the header and casts it
    // back to the whole carrier.
    gles_object_instance header;
    uint32_t count;
    cobj_instance *views[1]; // count of them
};

void glesp_deferred_views_destroy(gles_object_instance *instance)
{
    auto *held = reinterpret_cast<glesp_deferred_views *>(instance);
    for (uint32_t i = 0; i < held->count; i++)
        cobj_instance_release(held->views[i]);
    cmem_heap_free(held);
}

} // namespace

// The non-NULL views of `views` (cleared) go to the frame; without a frame
// to wait for, or without memory to carry them, they are released now.
void gles_texture_defer_view_release(gles_context *ctx, cobj_instance **views, uint32_t count)
{
    // The first pass only counts, so that the carrier can be allocated at its exact size and not
    // at all when there is nothing to release.
    uint32_t held = 0;
    for (uint32_t i = 0; i < count; i++)
        held += views[i] != nullptr ? 1u : 0u;
    if (held == 0)
        return;
    glesp_deferred_views *carrier = nullptr;
    if (ctx != nullptr && ctx->frame_state != nullptr) {
        // The struct already has room for one view, so three views need two more pointers. The
        // early return above ensures at least one, so the subtraction cannot wrap.
        const uint64_t bytes = sizeof(glesp_deferred_views) + (held - 1) * sizeof(cobj_instance *);
        // The device's heap: the carrier may outlive the context on the
        // command runtime's thread.
        carrier = static_cast<glesp_deferred_views *>(
            cmem_heap_alloc(&cmemp_state(ctx->device_context)->default_heap, bytes));
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++) {
        cobj_instance *view = views[i];
        // Cleared whichever way the view goes, so the caller's array is left without pointers to
        // views it no longer owns.
        views[i] = nullptr;
        if (view == nullptr)
            continue;
        if (carrier != nullptr)
            carrier->views[n++] = view;
        else
            cobj_instance_release(view);
    }
    if (carrier == nullptr)
        return;
    // The header is filled in by hand because the carrier belongs to no shared object and sits in
    // no instance list. Its single reference is the one handed to the frame.
    memset(static_cast<void *>(&carrier->header), 0, sizeof(carrier->header));
    carrier->header.destroy = glesp_deferred_views_destroy;
    carrier->header.refcount = 1;
    carrier->header.context = ctx;
    carrier->count = n;
    gles_frame_defer_release(ctx, &carrier->header);
}

namespace {

// Image-template dimensionality of each kind: 1 1D, 2 2D, 3 3D, 4 cube,
// 8 multisampled.
const uint32_t glesp_dimensionality[GLES_TEXTURE_KIND_COUNT] = {2, 4, 2, 3, 2, 8, 8, 4, 1};

uint32_t glesp_image_count(uint32_t levels, uint32_t faces, uint32_t layers)
{
    return levels * faces * layers;
}

uint32_t glesp_shared_image_count(const gles_texture_shared *shared)
{
    return glesp_image_count(shared->level_count, shared->face_count, shared->layer_count);
}

// The acquire pairs with the release increments of the version: a thread that sees the new number
// also sees what was written before it.
uint32_t glesp_load_version(const uint32_t *word)
{
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

void glesp_level_storage_free(gles_level_storage *storage)
{
    gles_level_storage_release(storage);
    cmem_slab_free(storage);
}

// Sampling views and layered views are rebuilt on demand after anything
// that can change what sampling sees. A live texture defers their release;
// one being freed is past every GPU use of them.
void glesp_release_layered_views(gles_texture *texture, bool defer = true)
{
    if (texture->layered_views == nullptr)
        return;
    if (defer) {
        // Only the entries are given away and cleared; the array stays allocated for views built
        // later.
        gles_texture_defer_view_release(texture->header.context, texture->layered_views, texture->level_count);
        return;
    }
    for (uint32_t level = 0; level < texture->level_count; level++) {
        cobj_instance_release(texture->layered_views[level]);
        texture->layered_views[level] = nullptr;
    }
}

// Lets go of the two sampling views and all layered views. The completeness bits are cleared only
// on request, so a change that cannot affect completeness keeps the earlier result.
void glesp_drop_views(gles_texture *texture, bool clear_completeness, bool defer = true)
{
    if (defer) {
        cobj_instance *views[2] = {texture->base_view, texture->mipmap_view};
        gles_texture_defer_view_release(texture->header.context, views, 2);
    } else {
        cobj_instance_release(texture->base_view);
        cobj_instance_release(texture->mipmap_view);
    }
    // The deferred path cleared only the local array, so the members need clearing here for both
    // paths.
    texture->base_view = nullptr;
    texture->mipmap_view = nullptr;
    if (clear_completeness)
        texture->flags &= ~GLES_TEXTURE_FLAG_COMPLETENESS;
    glesp_release_layered_views(texture, defer);
}

// In a layered kind several images share a level, so the level gets a tracker of its own. In the
// other kinds a level has one image, and its level entry simply points at that image's tracker.
bool glesp_owns_level_trackers(gles_texture_kind kind)
{
    return gles_texture_kind_is_layered(kind);
}

void glesp_free_level_trackers(gles_texture_kind kind, cdeps_tracker **trackers, uint32_t from, uint32_t to)
{
    // For kinds that are not layered the entries are borrowed from the images, so freeing them
    // here would free the images' trackers.
    if (trackers == nullptr || !glesp_owns_level_trackers(kind))
        return;
    for (uint32_t level = from; level < to; level++) {
        if (trackers[level] == nullptr)
            continue;
        cdeps_tracker_term(trackers[level]);
        cmem_heap_free(trackers[level]);
        trackers[level] = nullptr;
    }
}

// The level trackers for the shared level count: the old ones move over,
// layered kinds get a tracker of their own for each new level. NULL when
// memory runs out, with nothing changed.
cdeps_tracker **glesp_grow_level_trackers(gles_texture *texture, uint32_t levels)
{
    gles_context *ctx = texture->header.context;
    auto *trackers = static_cast<cdeps_tracker **>(cmem_heap_alloc(ctx->heap, levels * sizeof(cdeps_tracker *)));
    if (trackers == nullptr)
        return nullptr;
    memset(trackers, 0, levels * sizeof(cdeps_tracker *));
    // Zero for a new instance, so every level then gets a fresh tracker.
    const uint32_t old = texture->level_count < levels ? texture->level_count : levels;
    // Until the caller swaps the arrays, the old and new ones point at the same trackers. Clean-up
    // after a failure must therefore start at the old count and never touch the entries copied
    // here.
    if (texture->level_trackers != nullptr)
        memcpy(trackers, texture->level_trackers, old * sizeof(cdeps_tracker *));
    if (!glesp_owns_level_trackers(texture->kind))
        return trackers;
    for (uint32_t level = old; level < levels; level++) {
        auto *tracker = static_cast<cdeps_tracker *>(cmem_heap_alloc(ctx->heap, sizeof(cdeps_tracker)));
        if (tracker == nullptr) {
            glesp_free_level_trackers(texture->kind, trackers, old, level);
            cmem_heap_free(trackers);
            return nullptr;
        }
        cdeps_tracker_init(tracker, ctx->device_context);
        // The level's tracker becomes a child of the texture's, and gles_texture_create_image
        // hangs the images below it.
        cdeps_tracker_attach(&texture->tracker, tracker);
        trackers[level] = tracker;
    }
    return trackers;
}

// Grows the image grid and the image template to the shared counts; every
// image keeps its (layer, level, face). False with nothing changed when
// memory runs out.
bool glesp_grow_images(gles_texture *texture, const gles_texture_shared *shared)
{
    gles_context *ctx = texture->header.context;
    // All three allocations are made before the texture is touched, which is what lets a failure
    // return with nothing changed.
    const uint32_t count = glesp_shared_image_count(shared);
    auto *images = static_cast<gles_image **>(cmem_heap_alloc(ctx->heap, count * sizeof(gles_image *)));
    if (images == nullptr)
        return false;
    memset(images, 0, count * sizeof(gles_image *));
    auto *layered = static_cast<cobj_instance **>(cmem_heap_alloc(ctx->heap, shared->level_count * sizeof(void *)));
    if (layered == nullptr) {
        cmem_heap_free(images);
        return false;
    }
    memset(layered, 0, shared->level_count * sizeof(void *));
    const uint32_t one[3] = {1, 1, 1};
    cobj_image_view_template *tmpl = nullptr;
    if (cobj_image_template_create(&tmpl, ctx->device_context, glesp_dimensionality[texture->kind], one,
                                   gles_format_default_pixel_format(false), shared->level_count,
                                   shared->layer_count) != 0) {
        cmem_heap_free(layered);
        cmem_heap_free(images);
        return false;
    }
    // The level count is part of the index stride, so images move when it grows. With one face and
    // 2 levels growing to 3, layer 1 level 0 goes from index 2 to index 3.
    for (uint32_t layer = 0; layer < texture->layer_count; layer++) {
        for (uint32_t level = 0; level < texture->level_count; level++) {
            for (uint32_t face = 0; face < texture->face_count; face++) {
                uint32_t from = gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count);
                uint32_t to = gles_texture_image_index(level, face, layer, shared->level_count, shared->face_count);
                images[to] = texture->images[from];
            }
        }
    }
    // Has to run before the level count is overwritten below, because it walks the old array by
    // the old count.
    glesp_release_layered_views(texture);
    cmem_heap_free(texture->layered_views);
    texture->layered_views = layered;
    cmem_heap_free(texture->images);
    texture->images = images;
    texture->level_count = shared->level_count;
    texture->face_count = shared->face_count;
    texture->layer_count = shared->layer_count;
    if (texture->image_template != nullptr)
        cobj_template_release(&texture->image_template->base);
    // The new template has been given no surfaces yet; glesp_resync_images puts them in later in
    // the same resync.
    texture->image_template = tmpl;
    cobj_image_template_set_swizzle(tmpl, shared->swizzle);
    // Copied along with the template's swizzle so that the comparison in gles_texture_resync finds
    // them equal and does not do the work twice.
    memcpy(texture->swizzle, shared->swizzle, sizeof(texture->swizzle));
    glesp_drop_views(texture, true);
    return true;
}

void glesp_copy_state(gles_texture *texture, const gles_texture_shared *shared)
{
    // Another context's level range: the views and completeness follow it.
    if (texture->base_level != shared->base_level || texture->max_level != shared->max_level)
        glesp_drop_views(texture, true);
    texture->base_level = shared->base_level;
    texture->max_level = shared->max_level;
    memcpy(texture->border_colour, shared->border_colour, sizeof(texture->border_colour));
    texture->astc_decode_precision = shared->astc_decode_precision;
    memcpy(texture->crop_rect, shared->crop_rect, sizeof(texture->crop_rect));
    // The framebuffer side reads these copies, so this function has to run after the grid has
    // grown and the flags have been refreshed.
    texture->fb_object.levels = texture->level_count;
    texture->fb_object.faces = texture->face_count;
    texture->fb_object.layers = texture->layer_count;
    texture->fb_object.fixed_sample_locations = (texture->flags & GLES_TEXTURE_FLAG_FIXED_SAMPLES) != 0 ? 1 : 0;
}

// Brings every specified image up to its level storage record; false when
// an image cannot be made (the others are still brought up to date).
bool glesp_resync_images(gles_texture *texture, const gles_texture_shared *shared)
{
    bool failed = false;
    bool views_marked = false;
    bool any_changed = false;
    const uint32_t count = glesp_shared_image_count(shared);
    for (uint32_t index = 0; index < count; index++) {
        // A null record is a level that was never specified; it gets no image.
        const gles_level_storage *storage = shared->level_storage[index];
        if (storage == nullptr)
            continue;
        gles_image *image = texture->images[index];
        if (image == nullptr)
            image = gles_texture_create_image(texture, index);
        if (image == nullptr) {
            failed = true;
            views_marked = true;
            any_changed = true;
            continue;
        }
        // Reports whether the image had to take over new storage. The slot result below is
        // separate, since the same surface may merely have moved to another template slot after a
        // change of base level.
        const bool changed = gles_image_update_and_invalidate(image, storage);
        const bool slot_changed = gles_texture_attach_image_surface(texture, index);
        // Images of this format carry a second tracker, made the first time the format is met and
        // kept from then on.
        if (storage->format == GLES_SPF_DEPTH32F_STENCIL8 && image->second_tracker == nullptr &&
            gles_image_create_tracker(image) != 0)
            return false;
        if (changed || slot_changed)
            views_marked = true;
        if (!changed)
            continue;
        any_changed = true;
        auto *surface = static_cast<cobj_template *>(image->surface);
        // What the old storage still owed the GPU stays ordered through the
        // parents; the new storage starts with no dependencies.
        if ((surface == nullptr || cobj_template_is_shared(surface) == 0) &&
            cdeps_tracker_isolate_and_clear(image->tracker) != 0)
            failed = true;
    }
    // A changed slot alone drops the views but keeps the completeness bits; those are cleared only
    // if some image's storage changed or could not be made.
    if (views_marked)
        glesp_drop_views(texture, any_changed);
    return !failed;
}

// Steps back from the embedded member to the texture around it, so it is valid only for a
// gles_fb_object that lives inside a gles_texture. The ops table below is set only on those.
gles_texture *glesp_texture_of(gles_fb_object *object)
{
    return reinterpret_cast<gles_texture *>(reinterpret_cast<char *>(object) - offsetof(gles_texture, fb_object));
}

bool glesp_inside(const gles_texture *texture, uint32_t level, uint32_t face, uint32_t layer)
{
    return level < texture->level_count && face < texture->face_count && layer < texture->layer_count;
}

// What framebuffers ask of a texture attached to them.
gles_image *glesp_fb_image(gles_fb_object *object, uint32_t layer, uint32_t face, uint32_t level)
{
    gles_texture *texture = glesp_texture_of(object);
    // The parameters arrive as layer, face, level, the reverse of glesp_fb_attachment_image. All
    // are uint32_t, so the compiler does not catch a mix-up. Null means either outside the grid or
    // an image not made yet.
    if (!glesp_inside(texture, level, face, layer))
        return nullptr;
    return texture->images[gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count)];
}

uint32_t glesp_fb_attachment_image(gles_fb_object *object, uint32_t level, uint32_t face, uint32_t layer,
                                   gles_image **out)
{
    const uint32_t status = gles_texture_get_attachment_image(out, glesp_texture_of(object), level, face, layer);
    // An immutable texture lacking the image has nothing to attach.
    return status == 0 && *out == nullptr ? GLES_TEXTURE_STATUS_IMMUTABLE : status;
}

void glesp_fb_refresh_image_surface(gles_fb_object *object, uint32_t index)
{
    gles_texture_refresh_image_surface(glesp_texture_of(object), index);
}

void glesp_fb_sync(gles_fb_object *object)
{
    (void)gles_texture_sync_shared_state(glesp_texture_of(object));
}

void glesp_fb_retain(gles_fb_object *object)
{
    gles_object_instance_retain(&glesp_texture_of(object)->header);
}

void glesp_fb_release(gles_fb_object *object, gles_context *ctx)
{
    // Goes through gles_texture_release rather than straight to the reference count, so an
    // uncached texture is held until the frame is done with it.
    gles_texture_release(ctx, glesp_texture_of(object));
}

uint32_t glesp_fb_record_frame_event(gles_fb_object *object, uint32_t index, cmar_event *event)
{
    return gles_texture_set_level_event(glesp_texture_of(object), index, event);
}

// The initialisers are positional and must follow the order of the members in gles_fb_object_ops.
const gles_fb_object_ops glesp_texture_fb_ops = {
    glesp_fb_image,  glesp_fb_attachment_image, glesp_fb_refresh_image_surface, glesp_fb_sync,
    glesp_fb_retain, glesp_fb_release,          glesp_fb_record_frame_event,
};

} // namespace

uint32_t gles_texture_face_count(gles_texture_kind kind)
{
    return kind == GLES_TEXTURE_KIND_CUBE_MAP || kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY ? 6u : 1u;
}

// True for the kinds in which one level can hold more than one separately kept image. A plain cube
// map counts because of its six faces.
bool gles_texture_kind_is_layered(gles_texture_kind kind)
{
    return kind == GLES_TEXTURE_KIND_CUBE_MAP || kind == GLES_TEXTURE_KIND_2D_ARRAY ||
           kind == GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY || kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY;
}

// The face varies fastest, then the level, then the layer. With 4 levels and 6 faces, layer 1
// level 2 face 3 is (1 * 4 + 2) * 6 + 3 = 39, and the reverse is 39 % 6 = 3, 39 / 6 % 4 = 2 and 39
// / 6 / 4 = 1.
uint32_t gles_texture_image_index(uint32_t level, uint32_t face, uint32_t layer, uint32_t level_count,
                                  uint32_t face_count)
{
    return (layer * level_count + level) * face_count + face;
}

// Null once the context has let go of the instance, a case gles_texture_sync_shared_state tests
// for.
gles_texture_shared *gles_texture_get_shared(const gles_texture *texture)
{
    return reinterpret_cast<gles_texture_shared *>(texture->header.shared);
}

// Makes the shared record with one level already in its grid and returns it with one reference
// owned by the caller. It is not entered in a namespace; the caller does that for named textures.
gles_texture_shared *gles_texture_shared_create(gles_context *ctx, gles_texture_kind kind, uint32_t name)
{
    gles_share_group *group = ctx->share_group;
    auto *shared = static_cast<gles_texture_shared *>(cmem_slab_alloc(&group->texture_pool));
    if (shared == nullptr)
        return nullptr;
    memset(shared, 0, sizeof(*shared));
    if (!gles_shared_object_init(&shared->header, name, gles_texture_shared_destroy)) {
        // Only here is the record freed directly. After a successful init, failures release the
        // reference instead, and the destroy callback takes the half-built record apart.
        cmem_slab_free(shared);
        return nullptr;
    }
    shared->kind = kind;
    shared->share_group = group;
    shared->sampler_desc = gles_sampler_desc_create(ctx->heap);
    if (shared->sampler_desc == nullptr) {
        gles_shared_object_release(&shared->header);
        return nullptr;
    }
    gles_sampler_desc_init_defaults(nullptr, 0, shared->sampler_desc);
    // The growth below multiplies by the face count, so it must be set first. The level count is
    // still 0, so asking for level 0 really does allocate.
    shared->face_count = static_cast<uint8_t>(gles_texture_face_count(kind));
    shared->layer_count = 1;
    if (gles_texture_shared_grow(shared, 0, kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY ? 5 : 0, group) == 0) {
        gles_shared_object_release(&shared->header);
        return nullptr;
    }
    // The growth above is the creation, not a change.
    shared->header.version = 1;
    shared->external_layout = kind == GLES_TEXTURE_KIND_EXTERNAL ? 2 : 0;
    shared->astc_decode_precision = GL_RGBA16F;
    // The identity swizzle: each component reads itself.
    for (uint32_t i = 0; i < 4; i++)
        shared->swizzle[i] = i;
    // The default that OpenGL ES gives GL_TEXTURE_MAX_LEVEL. It is not bounded by the level count.
    shared->max_level = 1000;
    shared->header.flags = GLES_TEXTURE_FLAGS_INITIAL;
    shared->egl_crop[5] = 1;
    gles_texture_shared_init_kind_defaults(shared);
    return shared;
}

void gles_texture_shared_destroy(gles_shared_object *object)
{
    auto *shared = reinterpret_cast<gles_texture_shared *>(object);
    // The flag is still set when the last reference goes without a call to gles_delete_textures,
    // for instance when the share group ends.
    if ((shared->header.flags & GLES_TEXTURE_FLAG_PBUFFER) != 0 && eglp_release_tex_image_binding != nullptr)
        eglp_release_tex_image_binding(shared->header.name, shared->share_group);
    // Null if creation stopped before the first growth.
    if (shared->level_storage != nullptr) {
        const uint32_t count = glesp_shared_image_count(shared);
        for (uint32_t i = 0; i < count; i++) {
            if (shared->level_storage[i] != nullptr)
                glesp_level_storage_free(shared->level_storage[i]);
        }
        cmem_heap_free(shared->level_storage);
    }
    // A buffer texture holds a reference on its buffer, given back here.
    if (shared->tex_buffer != nullptr)
        gles_shared_object_release(reinterpret_cast<gles_shared_object *>(shared->tex_buffer));
    cmem_heap_free(shared->header.label);
    gles_sampler_desc_destroy(shared->sampler_desc);
    // The mutex went with the last reference (gles_shared_object_release).
    cmem_slab_free(shared);
}

// Only ever enlarges the slot grid. Returns 1 when it is already big enough and 0 when the counts
// would not fit or memory runs out, with the old grid intact. Once the record is visible to
// others, the caller must hold its mutex, as gles_texture_begin_level_update does.
uint32_t gles_texture_shared_grow(gles_texture_shared *shared, uint32_t level, uint32_t layer, gles_share_group *group)
{
    const uint32_t needed_levels = level + 1;
    uint32_t needed_layers = layer + 1;
    // Layers arrive counted in faces while the record counts whole cubes: layer 5 gives 6 / 6 = 1
    // cube, layer 11 gives 12 / 6 = 2.
    if (shared->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY)
        needed_layers /= 6;
    const uint32_t old_levels = shared->level_count;
    const uint32_t old_layers = shared->layer_count;
    const uint32_t levels = needed_levels > old_levels ? needed_levels : old_levels;
    const uint32_t layers = needed_layers > old_layers ? needed_layers : old_layers;
    if (levels == old_levels && layers == old_layers)
        return 1;
    // The counts are kept in 8 and 16 bits.
    if (levels > 0xFFu || layers > 0xFFFFu)
        return 0;
    const uint32_t faces = shared->face_count;
    const uint64_t bytes = static_cast<uint64_t>(levels) * faces * layers * sizeof(gles_level_storage *);
    auto *slots = static_cast<gles_level_storage **>(cmem_heap_alloc(&group->level_heap, bytes));
    if (slots == nullptr)
        return 0;
    memset(slots, 0, bytes);
    if (shared->level_storage != nullptr) {
        // Each layer's block moves because its stride depends on the level count. With 6 faces and
        // 2 levels growing to 3, entry 4 of layer 1 goes from 1 * 2 * 6 + 4 = 16 to 1 * 3 * 6 + 4
        // = 22.
        for (uint32_t l = 0; l < old_layers; l++) {
            for (uint32_t j = 0; j < old_levels * faces; j++)
                slots[l * levels * faces + j] = shared->level_storage[l * old_levels * faces + j];
        }
        cmem_heap_free(shared->level_storage);
    }
    shared->level_storage = slots;
    shared->level_count = static_cast<uint8_t>(levels);
    shared->layer_count = static_cast<uint16_t>(layers);
    // Makes the instances in all contexts count as behind, so each enlarges its own image grid at
    // its next sync.
    __atomic_add_fetch(&shared->header.version, 1u, __ATOMIC_RELEASE);
    return 1;
}

gles_level_storage *gles_texture_shared_create_level_storage(gles_texture_shared *shared, uint32_t index,
                                                             gles_share_group *group)
{
    if (index >= glesp_shared_image_count(shared))
        return nullptr;
    auto *storage = static_cast<gles_level_storage *>(cmem_slab_alloc(&group->level_storage_pool));
    if (storage != nullptr)
        gles_level_storage_init(storage);
    // The slot is overwritten without a look at what it held, so an earlier record must be gone by
    // now. A failed allocation stores null, which reads as an unspecified level.
    shared->level_storage[index] = storage;
    return storage;
}

// Unlike gles_texture_get_or_create it never makes a shared texture, but it does make this
// context's instance if there is none. Name 0 gives null, so default textures cannot be reached
// this way. The caller owns the returned reference.
gles_texture *gles_texture_lookup(gles_context *ctx, uint32_t name)
{
    if (name == 0)
        return nullptr;
    gles_namespace *ns = &ctx->share_group->textures;
    pthread_mutex_lock(&ns->mutex);
    auto *shared = static_cast<gles_shared_object *>(gles_namespace_get_object(ns, name));
    gles_object_instance *instance =
        shared != nullptr ? gles_shared_object_get_instance(shared, ctx, gles_texture_create) : nullptr;
    pthread_mutex_unlock(&ns->mutex);
    return reinterpret_cast<gles_texture *>(instance);
}

gles_object_instance *gles_texture_create(gles_context *ctx, gles_shared_object *object)
{
    auto *shared = reinterpret_cast<gles_texture_shared *>(object);
    auto *texture = static_cast<gles_texture *>(cmem_heap_alloc(ctx->heap, sizeof(gles_texture)));
    if (texture == nullptr) {
        gles_set_error_from_status(ctx, 2);
        return nullptr;
    }
    memset(texture, 0, sizeof(*texture));
    texture->kind = shared->kind;
    // The level and layer counts stay 0 from the memset, so the first resync always finds the
    // shared grid larger and builds the images array and the template.
    texture->face_count = static_cast<uint8_t>(gles_texture_face_count(shared->kind));
    texture->astc_decode_precision = GL_RGBA16F;
    texture->sampler_desc = gles_sampler_desc_create(ctx->heap);
    if (texture->sampler_desc == nullptr) {
        cmem_heap_free(texture);
        gles_set_error_from_status(ctx, 2);
        return nullptr;
    }
    // A rebuilt descriptor is new texture state for the context's draws.
    if (ctx->texture_state != nullptr)
        texture->sampler_desc->object.owner_mask = &ctx->texture_state->dirty;
    // Has to be ready before the resync below, which attaches the level and image trackers to it.
    cdeps_tracker_init(&texture->tracker, ctx->device_context);
    texture->fb_object.ops = &glesp_texture_fb_ops;
    texture->fb_object.kind = shared->kind;
    // Re-derived before the instance is listed: a failure leaves nothing to
    // unlink from the shared texture.
    texture->header.context = ctx;
    texture->header.shared = object;
    if (gles_texture_resync(texture) == 0) {
        // Called directly, not through gles_texture_destroy: the instance is in no list yet, and
        // its share group is still null, so no group reference is dropped.
        gles_texture_free(texture);
        return nullptr;
    }
    // Saved across gles_object_instance_init and stored again after it, so the instance counts as
    // current at the version it was just derived from.
    const uint32_t seen = texture->header.version_seen;
    // A default texture leaves its shared texture's list with its context,
    // so only named ones can need the group after it.
    if (object->name != 0) {
        texture->share_group = ctx->share_group;
        // The reference keeps the group, and with it the namespace mutex that gles_texture_destroy
        // needs, alive as long as the instance.
        gles_share_group_retain(texture->share_group);
    }
    gles_object_instance_init(&texture->header, ctx, object, gles_texture_destroy);
    __atomic_store_n(&texture->header.version_seen, seen, __ATOMIC_RELEASE);
    return &texture->header;
}

void gles_texture_destroy(gles_object_instance *instance)
{
    auto *texture = reinterpret_cast<gles_texture *>(instance);
    // Default textures have no group here, and glesp_release_default has already taken them off
    // their shared texture's list.
    if (texture->share_group != nullptr)
        gles_object_instance_detach(instance, &texture->share_group->textures.mutex);
    gles_texture_free(texture);
}

void gles_texture_free(gles_texture *texture)
{
    if (texture->images != nullptr) {
        // Counted by the instance's own grid, since the shared one may have grown after the last
        // sync.
        const uint32_t count = glesp_image_count(texture->level_count, texture->face_count, texture->layer_count);
        for (uint32_t i = 0; i < count; i++) {
            if (texture->images[i] == nullptr)
                continue;
            // Trackers go from the bottom up: first the images', then the levels', and the
            // texture's own last.
            gles_image_term(texture->images[i]);
            cmem_heap_free(texture->images[i]);
        }
        cmem_heap_free(texture->images);
    }
    glesp_free_level_trackers(texture->kind, texture->level_trackers, 0, texture->level_count);
    cmem_heap_free(texture->level_trackers);
    glesp_release_layered_views(texture, false);
    cmem_heap_free(texture->layered_views);
    // Neither deferred nor followed by a completeness reset, as the record itself is about to go.
    glesp_drop_views(texture, false, false);
    if (texture->image_template != nullptr)
        cobj_template_release(&texture->image_template->base);
    cdeps_tracker_term(&texture->tracker);
    gles_sampler_desc_destroy(texture->sampler_desc);
    // Read out before the texture is freed, and released last because this may be the group's
    // final reference.
    gles_share_group *group = texture->share_group;
    cmem_heap_free(texture);
    if (group != nullptr)
        gles_share_group_release(group);
}

gles_image *gles_texture_create_image(gles_texture *texture, uint32_t index)
{
    gles_context *ctx = texture->header.context;
    auto *image = static_cast<gles_image *>(cmem_heap_alloc(ctx->heap, sizeof(gles_image)));
    if (image != nullptr)
        (void)gles_image_init(ctx, image);
    // Stored even when the allocation failed; the slot then stays null and the next resync tries
    // again.
    texture->images[index] = image;
    if (image == nullptr)
        return nullptr;
    // Undoes gles_texture_image_index: index 15 with 6 faces and 4 levels is 15 / 6 = 2, and 2 % 4
    // = 2.
    const uint32_t level = (index / texture->face_count) % texture->level_count;
    if (glesp_owns_level_trackers(texture->kind)) {
        // Reads the level's entry in the tracker array, so gles_texture_resync has to install a
        // grown array before it makes images.
        cdeps_tracker_attach(texture->level_trackers[level], image->tracker);
    } else {
        cdeps_tracker_attach(&texture->tracker, image->tracker);
        texture->level_trackers[level] = image->tracker;
    }
    return image;
}

// Puts an image's surface into the template that views are made from, and tells the framebuffers
// attached to the image if that changed anything. Returns false if the image is missing or the
// base level lies outside the grid.
bool gles_texture_attach_image_surface(gles_texture *texture, uint32_t index)
{
    gles_image *image = texture->images[index];
    if (texture->base_level >= texture->level_count || image == nullptr)
        return false;
    const uint32_t face = index % texture->face_count;
    const uint32_t level = (index / texture->face_count) % texture->level_count;
    const uint32_t layer = index / texture->face_count / texture->level_count;
    bool changed = false;
    // Levels below the base are left out of the template, so their result is always unchanged.
    if (level >= texture->base_level) {
        // Template slots count from the base level. With 4 levels, 6 faces and base level 1, layer
        // 0 level 2 face 3 goes to (2 - 1) * 6 + 3 = 9, although its image index is 15.
        const uint64_t slot =
            static_cast<uint64_t>((layer * texture->level_count + level) - texture->base_level) * texture->face_count +
            face;
        changed = cobj_image_template_set_surface(texture->image_template, slot,
                                                  static_cast<cobj_template *>(image->surface)) != 0;
        if (changed)
            gles_fb_attachment_list_mark_changed(&image->fb_attachments);
    }
    // The draw state is marked for every image that gets this far, even if the template did not
    // change.
    texture->header.context->texture_state->dirty = 1;
    return changed;
}

void gles_texture_apply_image_crop(gles_texture *texture)
{
    const gles_texture_shared *shared = gles_texture_get_shared(texture);
    if (texture->image_template != nullptr) {
        const uint32_t *w = shared->egl_crop;
        const cobj_crop_rect rect = {w[0], w[1], w[2], w[3], w[4], w[5]};
        const uint32_t enabled = (shared->header.flags & GLES_TEXTURE_FLAG_EGL_CROP) != 0 ? 1 : 0;
        // A non-zero result means the crop differs from the one before, so views made with the old
        // crop have to go.
        if (cobj_image_template_set_crop(texture->image_template, enabled, &rect) != 0)
            glesp_drop_views(texture, true);
    }
    memcpy(texture->egl_region_size, shared->egl_region_size, sizeof(texture->egl_region_size));
}

void gles_texture_release_views(gles_texture *texture, bool reset)
{
    glesp_drop_views(texture, reset);
}

// Re-derives the instance from the shared record: grid first, then flags and parameters, then the
// images, and the version last. Returns 0 when something could not be made; the version seen is
// then not moved forward, so the next sync starts over.
uint32_t gles_texture_resync(gles_texture *texture)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    cdeps_tracker **trackers = nullptr;
    // Done while the instance still has its old level count, which tells glesp_grow_level_trackers
    // how many entries to carry over. glesp_grow_images overwrites that count.
    if (shared->level_count != texture->level_count) {
        trackers = glesp_grow_level_trackers(texture, shared->level_count);
        if (trackers == nullptr)
            return 0;
    }
    if (glesp_shared_image_count(shared) >
        glesp_image_count(texture->level_count, texture->face_count, texture->layer_count)) {
        const uint32_t old_levels = texture->level_count;
        if (!glesp_grow_images(texture, shared)) {
            if (trackers != nullptr) {
                // Only the trackers made for the new levels are freed; the earlier ones still
                // belong to the array the texture keeps.
                glesp_free_level_trackers(texture->kind, trackers, old_levels, shared->level_count);
                cmem_heap_free(trackers);
            }
            return 0;
        }
    }
    if (trackers != nullptr) {
        // Just the old array is freed, because its trackers have moved to the new one.
        cmem_heap_free(texture->level_trackers);
        texture->level_trackers = trackers;
    }
    const uint32_t flags = __atomic_load_n(&shared->header.flags, __ATOMIC_ACQUIRE);
    // Bits inside GLES_TEXTURE_FLAG_OWN_BITS belong to this instance and survive; the rest are
    // taken from the shared record.
    texture->flags = (flags & ~GLES_TEXTURE_FLAG_OWN_BITS) | (texture->flags & GLES_TEXTURE_FLAG_OWN_BITS);
    if (texture->image_template != nullptr && memcmp(texture->swizzle, shared->swizzle, sizeof(shared->swizzle)) != 0) {
        memcpy(texture->swizzle, shared->swizzle, sizeof(texture->swizzle));
        cobj_image_template_set_swizzle(texture->image_template, shared->swizzle);
        glesp_drop_views(texture, true);
    }
    // Must precede glesp_resync_images, which places surfaces by the base level copied here.
    glesp_copy_state(texture, shared);
    (void)gles_sampler_desc_copy(texture->sampler_desc, shared->sampler_desc);
    glesp_release_layered_views(texture);
    gles_texture_apply_image_crop(texture);
    if (!glesp_resync_images(texture, shared))
        return 0;
    // Stored only after everything above succeeded, since an equal version is what lets later
    // syncs skip the work.
    __atomic_store_n(&texture->header.version_seen, glesp_load_version(&shared->header.version), __ATOMIC_RELEASE);
    return 1;
}

// Returns 1 when the instance is up to date and 0 when the resync failed. It takes the shared
// mutex itself, so it must not be called between a begin and an end of an update.
uint32_t gles_texture_sync_shared_state(gles_texture *texture)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // Let go of by its context: nothing to follow.
    if (shared == nullptr)
        return 1;
    // The common case takes no lock; a stale read costs a locked re-check.
    if ((__atomic_load_n(&shared->header.flags, __ATOMIC_ACQUIRE) & GLES_TEXTURE_FLAG_EGL_IMAGE) == 0 &&
        glesp_load_version(&shared->header.version) == __atomic_load_n(&texture->header.version_seen, __ATOMIC_RELAXED))
        return 1;
    // Updates hold this mutex while they change the record, so the counts and the slot array stay
    // still while they are copied.
    pthread_mutex_lock(&shared->header.mutex);
    uint32_t result = gles_texture_resync(texture);
    pthread_mutex_unlock(&shared->header.mutex);
    return result;
}

namespace {

// Under the shared mutex: re-derives the instance when it is behind.
bool glesp_sync_locked(gles_texture *texture, gles_texture_shared *shared)
{
    // Plain reads are enough for the version here, because updates move it while holding this
    // mutex.
    if ((shared->header.flags & GLES_TEXTURE_FLAG_EGL_IMAGE) == 0 &&
        shared->header.version == texture->header.version_seen)
        return true;
    return gles_texture_resync(texture) != 0;
}

// An attached draw framebuffer renders what the texture holds now: its
// work is flushed before the texture changes.
uint32_t glesp_flush_attached(gles_context *ctx, gles_texture *texture)
{
    gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
    // Only the current draw framebuffer is looked at. A failed flush returns its status, and the
    // update then does not start.
    if (fb != nullptr && gles_fb_has_attached_object(fb, &texture->fb_object))
        return gles_fb_flush(fb, 1, 0);
    return 0;
}

} // namespace

// On 0 the shared mutex stays locked and the caller must finish with gles_texture_end_update or
// gles_texture_unlock. On 2 it has already been unlocked.
uint32_t gles_texture_lock_and_sync(gles_texture *texture)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    pthread_mutex_lock(&shared->header.mutex);
    if (!glesp_sync_locked(texture, shared)) {
        pthread_mutex_unlock(&shared->header.mutex);
        return 2;
    }
    return 0;
}

uint32_t gles_texture_begin_update(gles_context *ctx, gles_texture *texture)
{
    // Flushed before the mutex is taken, because the framebuffer's sync op leads to
    // gles_texture_sync_shared_state, which may lock that same mutex.
    uint32_t status = glesp_flush_attached(ctx, texture);
    if (status != 0)
        return status;
    return gles_texture_lock_and_sync(texture);
}

uint32_t gles_texture_begin_level_update(gles_context *ctx, gles_texture *texture, uint32_t level, uint32_t layer)
{
    uint32_t status = glesp_flush_attached(ctx, texture);
    if (status != 0)
        return status;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    pthread_mutex_lock(&shared->header.mutex);
    // Checked under the mutex and before the growth, so an immutable texture's grid is never
    // enlarged by an update.
    if ((shared->header.flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0) {
        pthread_mutex_unlock(&shared->header.mutex);
        return GLES_TEXTURE_STATUS_IMMUTABLE;
    }
    // The order matters: growth raises the version, which makes the sync after it enlarge the
    // instance too. For level 3 on a one-level texture at version 5, the grid grows to 4 levels,
    // the version becomes 6, and the instance follows to 6.
    if (gles_texture_shared_grow(shared, level, layer, ctx->share_group) == 0 || !glesp_sync_locked(texture, shared)) {
        pthread_mutex_unlock(&shared->header.mutex);
        return 2;
    }
    return 0;
}

// For non-zero statuses only: 0 would reach the last branch and raise an error. The 2 from the
// begin functions also ends there, as running out of CPU memory.
void gles_texture_report_update_error(gles_context *ctx, uint32_t status)
{
    if (status == 1)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
    else if (status == GLES_TEXTURE_STATUS_IMMUTABLE)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_IMMUTABLE);
    else
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

// Ends what a successful begin started and unlocks the shared mutex on both paths. A non-zero last
// argument publishes the change to the other contexts through the version.
void gles_texture_end_update(gles_context *ctx, gles_texture *texture, uint8_t changed)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    if (changed == 0) {
        pthread_mutex_unlock(&shared->header.mutex);
        return;
    }
    // Taken before the increment to tell whether this instance was current: at version 7 with 7
    // seen, both become 8, while an instance that had seen 6 stays there and resyncs later.
    const uint32_t old = shared->header.version;
    const uint32_t version = __atomic_add_fetch(&shared->header.version, 1u, __ATOMIC_RELEASE);
    // The updating context made the change on its own instance too.
    if (__atomic_load_n(&texture->header.version_seen, __ATOMIC_RELAXED) == old)
        __atomic_store_n(&texture->header.version_seen, version, __ATOMIC_RELEASE);
    gles_texture_state *state = ctx->texture_state;
    state->dirty = 1;
    pthread_mutex_unlock(&shared->header.mutex);
    // Handled after the unlock, so the EGL hook runs without the texture's mutex. The name is then
    // cleared so that it is released once.
    if (state->pending_release_name != 0) {
        if (eglp_release_tex_image_binding != nullptr)
            eglp_release_tex_image_binding(state->pending_release_name, ctx->share_group);
        state->pending_release_name = 0;
    }
}

void gles_texture_unlock(gles_texture *texture)
{
    pthread_mutex_unlock(&gles_texture_get_shared(texture)->header.mutex);
}

void gles_texture_flush_hook(gles_context *ctx)
{
    (void)ctx;
}
