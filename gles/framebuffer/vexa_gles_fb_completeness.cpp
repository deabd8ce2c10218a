// Framebuffer completeness: the check behind glCheckFramebufferStatus and
// every operation that needs a complete framebuffer, cached in the
// needs-validation byte; the attachment check that hands each point's
// surfaces to the back end; and the attachment lists of images, through
// which a change of an image reaches the framebuffers using it.

#include <string.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_format.h"

#ifndef GL_FRAMEBUFFER_INCOMPLETE_VIEW_TARGETS_OVR
// The core GLES 3.2 header has no OVR_multiview enums, so the status is defined here unless
// another header already did.
#define GL_FRAMEBUFFER_INCOMPLETE_VIEW_TARGETS_OVR 0x9633
#endif

namespace {

// Marks sample_count and fixed_sample_locations as not yet set by a point, so the first examined
// point sets them and later ones must agree.
constexpr uint32_t glesp_unset = 255;

// What the framebuffer check gathers over the points it examines.
struct glesp_gathered {
    // Bits are or-ed in per point, so the value 3 means layered and non-layered points are mixed.
    uint32_t layered_mask; // bit 0 a point not layered, bit 1 a layered one
    uint64_t view_mask;    // bit v for v views, bit 0 for a point without views
    // Counts points with implicit_resolve; compared with examined, it shows whether some points
    // resolve and others do not.
    uint32_t resolving;
    uint32_t examined;
};

// Runs the check of one point and adds its traits to g. The traits are added even when the check
// fails, because the layer and view rules in gles_fb_check_completeness can replace the point's
// own status.
uint32_t glesp_examine(gles_framebuffer *fb, gles_fb_attachment *point, glesp_gathered *g)
{
    uint32_t status = gles_fb_check_attachment(fb, point);
    g->layered_mask |= point->layered != 0 ? 2u : 1u;
    // View counts of 64 and more share bit 63, since shifting a 64-bit value by 64 or more is
    // undefined.
    g->view_mask |= point->view_count < 64 ? 1ull << point->view_count : 1ull << 63;
    g->resolving += point->implicit_resolve != 0 ? 1u : 0u;
    g->examined++;
    return status;
}

// Null for a format outside the descriptor table; callers then test for YUV or treat it as not
// renderable.
const gles_format_desc *glesp_table_row(uint64_t format)
{
    uint32_t spf = gles_format_spf(format);
    return spf >= GLES_SPF_RGB8 && spf < GLES_SPF_MAX ? gles_format_desc_get(spf) : nullptr;
}

bool glesp_renderable(uint32_t kind, uint64_t format)
{
    const gles_format_desc *row = glesp_table_row(format);
    if (kind == GLES_FB_KIND_DEPTH)
        return row != nullptr && (row->flags & GLES_SPF_CAP_DEPTH_RENDERABLE) != 0;
    if (kind == GLES_FB_KIND_STENCIL)
        return row != nullptr && (row->flags & GLES_SPF_CAP_STENCIL_RENDERABLE) != 0;
    // A table row decides alone. Only a colour format without a row gets the YUV test, so YUV can
    // pass as colour but not as depth or stencil.
    if (row != nullptr)
        return (row->flags & GLES_SPF_CAP_COLOR_RENDERABLE) != 0;
    return gles_format_is_yuv(format) && gles_format_yuv_is_renderable(format);
}

// The image a point's check looks at: for a layered point of a texture
// other than 3D, its first layer-face (the base view of a multiview point).
gles_image *glesp_representative(const gles_fb_attachment *point)
{
    gles_fb_object *object = point->object;
    if (point->object_type == GLES_FB_OBJECT_RENDERBUFFER)
        return object->ops->image(object, 0, 0, 0);
    if (point->object_type != GLES_FB_OBJECT_TEXTURE)
        return nullptr;
    uint32_t layer = point->layer;
    uint32_t face = point->face;
    // The faces test guards the division below. A 3D texture keeps its layer and face, as its
    // layers are slices of one image.
    if (point->layered != 0 && object->kind != GLES_TEXTURE_KIND_3D && object->faces != 0) {
        // For a multiview point, layer is a running layer-face number: with 6 faces, number 8
        // gives layer 1, face 2. A layered point without views starts at layer-face 0.
        uint32_t number = point->view_count != 0 ? point->layer : 0;
        layer = number / object->faces;
        face = number % object->faces;
    }
    // Keeps the image lookup within the object's layers, faces and levels; out of range counts as
    // no image.
    if (layer >= object->layers || face >= object->faces || point->level >= object->levels)
        return nullptr;
    return object->ops->image(object, layer, face, point->level);
}

// Fills the surfaces, views and layer indices of a point's n images; false
// when one is missing.
bool glesp_collect(const gles_fb_attachment *point, const gles_image *representative, uint32_t n, void **surfaces,
                   void **views, uint32_t *layers)
{
    for (uint32_t i = 0; i < n; i++) {
        const gles_image *image = representative;
        layers[i] = 0;
        // With depth 1 each index is an image of its own, and its layer index stays 0. A deeper
        // image is shared by the n entries, which differ only in the slice they name.
        if (representative->depth <= 1) {
            image = gles_fb_attachment_image(point, i);
        } else {
            // A layered point takes slices 0 to n-1, and views shift them by the base slice: base
            // 2 with two views gives 2 and 3. A non-layered point names its one slice.
            layers[i] = point->layered != 0 ? i : point->slice;
            if (point->view_count != 0)
                layers[i] += point->slice;
        }
        if (image == nullptr)
            return false;
        // A stencil plane kept in its own surface has its own tracker too; the two must be picked
        // together, or accesses would be recorded against the wrong surface.
        bool separate = point->kind == GLES_FB_KIND_STENCIL && image->stencil_surface != nullptr;
        surfaces[i] = separate ? image->stencil_surface : image->surface;
        // The back end records its frames' accesses on the image's tracker:
        // an image without one cannot be rendered into.
        views[i] = separate ? image->second_tracker : image->tracker;
        if (surfaces[i] == nullptr || views[i] == nullptr)
            return false;
    }
    return true;
}

// Arrays of n surfaces, views and layer indices: inline for one image,
// else from the context heap.
struct glesp_scratch {
    void *inline_surface;
    void *inline_view;
    uint32_t inline_layer;
    void **surfaces;
    void **views;
    uint32_t *layers;
    void *block;

    // Sets the three array pointers, to the inline members or into one block. The inline case
    // points into the struct itself, so a scratch must not be copied after init. On false nothing
    // is held and term is not needed.
    bool init(gles_context *ctx, uint32_t n)
    {
        block = nullptr;
        surfaces = &inline_surface;
        views = &inline_view;
        layers = &inline_layer;
        if (n <= 1)
            return true;
        // Widened to 64 bits so that the size cannot wrap for a large n. With 8-byte pointers and
        // n = 6 the block is 48 + 48 + 24 = 120 bytes.
        uint64_t pointers = static_cast<uint64_t>(n) * sizeof(void *);
        block = cmem_heap_alloc(ctx->heap, 2 * pointers + static_cast<uint64_t>(n) * sizeof(uint32_t));
        if (block == nullptr)
            return false;
        // The pointer arrays come first and the 32-bit indices last, which keeps each array
        // aligned without padding.
        surfaces = static_cast<void **>(block);
        views = surfaces + n;
        layers = reinterpret_cast<uint32_t *>(views + n);
        return true;
    }

    void term() { cmem_heap_free(block); }
};

// The size, sample and sample-location rules of one examined image.
uint32_t glesp_check_image(gles_framebuffer *fb, const gles_fb_attachment *point, const gles_image *image)
{
    // GLES2 lets attachments differ in size: the usable area is the smallest and the maximum is
    // kept beside it. Images of 64x64 and 128x32 give width 64, height 32, max_width 128 and
    // max_height 64. The other APIs take the first point's size and refuse a different one.
    if (fb->context->api_kind == GLES_API_GLES2) {
        fb->width = image->width < fb->width ? image->width : fb->width;
        fb->height = image->height < fb->height ? image->height : fb->height;
        fb->max_width = image->width > fb->max_width ? image->width : fb->max_width;
        fb->max_height = image->height > fb->max_height ? image->height : fb->max_height;
        fb->layer_count = point->image_count < fb->layer_count ? point->image_count : fb->layer_count;
    } else if (fb->max_width == 0) {
        // No image has width 0 here: a zero maximum means no point yet.
        fb->width = fb->max_width = image->width;
        fb->height = fb->max_height = image->height;
        fb->layer_count = point->image_count;
    } else if (fb->width != image->width || fb->height != image->height || fb->layer_count != point->image_count) {
        return GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS;
    }
    uint32_t status = GL_FRAMEBUFFER_COMPLETE;
    // The larger count wins, so a single-sample image attached with 4 requested samples counts as
    // 4.
    uint32_t samples = image->samples > point->requested_samples ? image->samples : point->requested_samples;
    if (fb->sample_count == glesp_unset)
        fb->sample_count = samples;
    else if (fb->sample_count != samples)
        status = GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
    // Anything but a texture counts as having fixed sample locations, so a renderbuffer beside a
    // texture without them fails as incomplete multisample.
    uint8_t fixed = point->object_type == GLES_FB_OBJECT_TEXTURE ? point->object->fixed_sample_locations : 1;
    if (fb->fixed_sample_locations == glesp_unset)
        fb->fixed_sample_locations = fixed;
    else if (fb->fixed_sample_locations != fixed)
        status = GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
    return status;
}

// Expects at most one bit set, which the caller has checked. Both 0 (no attachments) and 1 (points
// without views) give 0 views; bit 2 gives 2.
uint32_t glesp_log2(uint64_t single_bit)
{
    return single_bit <= 1 ? 0u : static_cast<uint32_t>(__builtin_ctzll(single_bit));
}

// Derives the state that depends on the validated formats and caches the result. The formats read
// here were stored by gles_fb_check_attachment, so this must run after the points passed.
uint32_t glesp_complete(gles_framebuffer *fb, uint64_t view_mask)
{
    fb->view_count = glesp_log2(view_mask);
    fb->non_blendable_mask = 0;
    fb->writable_nibbles = 0;
    for (uint32_t i = 0; i < 4; i++) {
        if ((fb->attachment_mask & (GLES_FB_COLOUR0 << i)) == 0)
            continue;
        uint64_t format = fb->points[i].format;
        // Colour point i owns the four bits from 4 * i, so point 2 uses bits 8 to 11.
        fb->writable_nibbles |= gles_fb_format_channel_nibble(format) << (4 * i);
        const gles_format_desc *row = glesp_table_row(format);
        bool not_blendable = row != nullptr ? (row->flags & GLES_SPF_CAP_NO_BLEND) != 0 : gles_format_is_yuv(format);
        if (not_blendable)
            fb->non_blendable_mask |= GLES_FB_COLOUR0 << i;
    }
    // From here gles_fb_check_completeness answers at once, until something sets the byte again.
    fb->needs_validation = 0;
    // Only the bound draw framebuffer touches context state; validating a framebuffer bound just
    // for reading must leave the draw masks alone.
    if (fb->context != nullptr && fb == fb->context->fb.draw) {
        fb->context->fb.draw_state_changed = 1;
        // The channels written follow the formats just validated.
        gles_fb_apply_draw_masks(fb->context, fb);
    }
    return GL_FRAMEBUFFER_COMPLETE;
}

// The cast relies on link being the first member of gles_fb_attachment_node.
gles_fb_attachment_node *glesp_node(cutils_list_node *link)
{
    return reinterpret_cast<gles_fb_attachment_node *>(link);
}

} // namespace

// Checks one point, hands its surfaces to the back end and keeps the result in point->status. It
// also folds the image's size and samples into fb, so gles_fb_check_completeness resets those
// fields before the first point.
uint32_t gles_fb_check_attachment(gles_framebuffer *fb, gles_fb_attachment *point)
{
    gles_context *ctx = fb->context;
    uint32_t n = point->image_count;
    glesp_scratch scratch;
    if (!scratch.init(ctx, n)) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
        point->status = GL_FRAMEBUFFER_UNSUPPORTED;
        return point->status;
    }
    // Stays the answer when a condition below fails without a more specific status.
    uint32_t status = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    const gles_image *image = glesp_representative(point);
    gles_fb_object *object = point->object;
    // The representative of a layered point uses a recomputed layer and face, so the point's own
    // values are tested here as well when it has a single image.
    bool outside = point->object_type == GLES_FB_OBJECT_TEXTURE && n == 1 &&
                   (point->layer >= object->layers || point->face >= object->faces || point->level >= object->levels);
    if (image != nullptr && image->width != 0 && image->height != 0 && image->depth != 0 &&
        point->slice < image->depth && !outside && glesp_renderable(point->kind, image->format)) {
        // Size and sample rules come before the surfaces are collected, so a point that breaks
        // them does not replace the back end's list.
        status = glesp_check_image(fb, point, image);
        if (status == GL_FRAMEBUFFER_COMPLETE) {
            if (!glesp_collect(point, image, n, scratch.surfaces, scratch.views, scratch.layers)) {
                status = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
            } else {
                // Kept for later readers: glesp_complete derives channel and blend masks from it,
                // and gles_fb_get_copy_source checks it against the destination.
                point->format = image->format;
                if (gles_fb_surface_list_set(fb, point->kind, point->colour_index, scratch.surfaces, scratch.views,
                                             scratch.layers, n, point->implicit_resolve) != 0) {
                    gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
                    status = GL_FRAMEBUFFER_UNSUPPORTED;
                }
            }
        }
    }
    point->status = status;
    scratch.term();
    return status;
}

// Only success is cached. An incomplete result leaves needs_validation set, so the next call
// examines the points again.
uint32_t gles_fb_check_completeness(gles_framebuffer *fb)
{
    if (fb->needs_validation == 0)
        return GL_FRAMEBUFFER_COMPLETE;
    if (gles_fb_is_default_unbacked(fb))
        return GL_FRAMEBUFFER_UNDEFINED;
    // Without attachments the default parameters stand in for the images, and both width and
    // height must be nonzero. Zero default layers count as one.
    if (fb->attachment_mask == 0) {
        if (fb->default_width == 0 || fb->default_height == 0)
            return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;
        fb->width = fb->max_width = static_cast<uint32_t>(fb->default_width);
        fb->height = fb->max_height = static_cast<uint32_t>(fb->default_height);
        fb->layer_count = fb->default_layers != 0 ? static_cast<uint32_t>(fb->default_layers) : 1u;
        fb->sample_count = fb->default_samples_effective;
        return glesp_complete(fb, 0);
    }
    // Starting values for the folding in glesp_check_image: UINT32_MAX lets the first image win
    // each minimum, and a max_width of 0 tells it that no point has been seen.
    fb->sample_count = glesp_unset;
    fb->fixed_sample_locations = glesp_unset;
    fb->width = fb->height = UINT32_MAX;
    fb->max_width = fb->max_height = 0;
    fb->layer_count = UINT32_MAX;
    glesp_gathered g = {};

    uint32_t status = GL_FRAMEBUFFER_COMPLETE;
    gles_fb_attachment *depth = &fb->points[GLES_FB_POINT_DEPTH];
    gles_fb_attachment *stencil = &fb->points[GLES_FB_POINT_STENCIL];
    bool has_stencil = (fb->attachment_mask & GLES_FB_HAS_STENCIL) != 0;
    if ((fb->attachment_mask & GLES_FB_HAS_DEPTH) != 0) {
        status = glesp_examine(fb, depth, &g);
        if (status == GL_FRAMEBUFFER_COMPLETE && has_stencil) {
            status = glesp_examine(fb, stencil, &g);
            // Depth and stencil come from one depth-stencil object or not at all.
            if (depth->object != nullptr && stencil->object != nullptr && depth->object != stencil->object)
                status = GL_FRAMEBUFFER_UNSUPPORTED;
        }
    } else if (has_stencil) {
        status = glesp_examine(fb, stencil, &g);
    }

    bool mixed = false;
    bool external = false;
    const gles_fb_object *first_texture = nullptr;
    // Stops at the first point that fails, so mixed, external and g cover only the points examined
    // up to then.
    for (uint32_t i = 0; i < 4 && status == GL_FRAMEBUFFER_COMPLETE; i++) {
        if ((fb->attachment_mask & (GLES_FB_COLOUR0 << i)) == 0)
            continue;
        gles_fb_attachment *point = &fb->points[i];
        status = glesp_examine(fb, point, &g);
        // A renderbuffer sets mixed even when it is the only colour point; among textures it takes
        // two different kinds.
        if (point->object_type == GLES_FB_OBJECT_RENDERBUFFER) {
            mixed = true;
        } else if (point->object_type == GLES_FB_OBJECT_TEXTURE) {
            if (point->object == nullptr)
                mixed = true;
            else if (first_texture == nullptr)
                first_texture = point->object;
            else if (first_texture->kind != point->object->kind)
                mixed = true;
            external = external || (point->object != nullptr && point->object->kind == GLES_TEXTURE_KIND_EXTERNAL);
        }
    }

    // Replaces an earlier failure. Mask 3 is a layered point beside a non-layered one; mask 2 with
    // mixed means that the points are layered but their colour targets differ in kind.
    if (g.layered_mask == 3 || (g.layered_mask == 2 && mixed))
        status = GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
    // Nonzero when more than one bit is set, meaning that view counts differ: points with 0 and 2
    // views give 1 | 4 = 5, and 5 & 4 is 4. This too is returned ahead of a point's own failure.
    if ((g.view_mask & (g.view_mask - 1)) != 0)
        return mixed && external ? GL_FRAMEBUFFER_UNSUPPORTED : GL_FRAMEBUFFER_INCOMPLETE_VIEW_TARGETS_OVR;
    if (mixed && external)
        return GL_FRAMEBUFFER_UNSUPPORTED;
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return status;
    // Implicit resolve must apply to all examined points or to none: two of three with 4 samples
    // is incomplete. A sample count of 0 leaves nothing to resolve.
    if (g.resolving != 0 && g.resolving != g.examined && fb->sample_count != 0)
        return GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
    return glesp_complete(fb, g.view_mask);
}

// Returns 0, or 2 when the context's node pool has no node to give. Pairs are not compared with
// those already listed, so each add needs its own remove.
uint32_t gles_fb_attachment_list_add(cutils_list *list, gles_framebuffer *fb, gles_fb_attachment *point)
{
    auto *node = static_cast<gles_fb_attachment_node *>(cmem_slab_alloc(&fb->context->fb.node_pool));
    if (node == nullptr)
        return 2;
    node->framebuffer = fb;
    node->point = point;
    cutils_list_push_back(list, &node->link);
    return 0;
}

void gles_fb_attachment_list_remove(cutils_list *list, gles_framebuffer *fb, gles_fb_attachment *point)
{
    for (cutils_list_node *link = list->head; link != nullptr; link = link->next) {
        gles_fb_attachment_node *node = glesp_node(link);
        // Both are compared because one framebuffer may use the same image at several points.
        // Returning right after the free matters, as the link lies inside the freed node.
        if (node->framebuffer == fb && node->point == point) {
            cutils_list_remove(list, link);
            cmem_slab_free(node);
            return;
        }
    }
}

// Drops the cached result of the listed framebuffers; the work is done at their next completeness
// check. A framebuffer listed twice is simply marked twice.
void gles_fb_attachment_list_invalidate(cutils_list *list)
{
    for (cutils_list_node *link = list->head; link != nullptr; link = link->next)
        glesp_node(link)->framebuffer->needs_validation = 1;
}

void gles_fb_attachment_list_mark_changed(cutils_list *list)
{
    for (cutils_list_node *link = list->head; link != nullptr; link = link->next)
        glesp_node(link)->framebuffer->attachments_changed = 1;
}

// Stops at the first failure: points earlier in the list have their new surfaces, later ones keep
// the old.
uint32_t gles_fb_attachment_list_refresh(cutils_list *list)
{
    for (cutils_list_node *link = list->head; link != nullptr; link = link->next) {
        gles_fb_attachment_node *node = glesp_node(link);
        uint32_t status = gles_fb_attachment_refresh_surfaces(node->framebuffer, node->point);
        if (status != 0)
            return status;
    }
    return 0;
}

// Changes only the points. The cached completeness result stays until
// gles_fb_attachment_list_invalidate or another writer sets needs_validation.
void gles_fb_attachment_list_set_implicit_resolve(cutils_list *list, uint8_t value)
{
    for (cutils_list_node *link = list->head; link != nullptr; link = link->next)
        glesp_node(link)->point->implicit_resolve = value;
}

bool gles_fb_attachment_list_contains(const cutils_list *list, const gles_framebuffer *fb)
{
    for (const cutils_list_node *link = list->head; link != nullptr; link = link->next) {
        if (reinterpret_cast<const gles_fb_attachment_node *>(link)->framebuffer == fb)
            return true;
    }
    return false;
}

// Hands over the point's current surfaces without repeating the format, size and sample rules. A
// missing image is not an error: the size becomes 0 and the status stays 0. Failing to get the
// scratch arrays returns 2.
uint32_t gles_fb_attachment_refresh_surfaces(gles_framebuffer *fb, gles_fb_attachment *point)
{
    uint32_t n = point->image_count;
    glesp_scratch scratch;
    if (!scratch.init(fb->context, n))
        return 2;
    const gles_image *image = glesp_representative(point);
    uint32_t status = 0;
    if (image == nullptr || !glesp_collect(point, image, n, scratch.surfaces, scratch.views, scratch.layers)) {
        // Nothing to render into: the next use sees an empty framebuffer.
        fb->width = 0;
        fb->height = 0;
    } else {
        status = gles_fb_surface_list_set(fb, point->kind, point->colour_index, scratch.surfaces, scratch.views,
                                          scratch.layers, n, point->implicit_resolve);
    }
    scratch.term();
    return status;
}
