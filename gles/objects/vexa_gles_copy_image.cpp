// glCopyImageSubData: both ends are checked and recorded, then the GPU
// copies the region between the images' instances on the transfer batch,
// block for block when the formats count blocks.

#include "gles/objects/vexa_gles_copy_image.h"

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>
#include <string.h>

#include "gfx/blit/vexa_blit_image.h"
#include "gfx/draw/vexa_gfx_cmd_copy.h"
#include "gfx/draw/vexa_gfx_resource_desc.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_renderbuffer.h"
#include "gles/objects/vexa_gles_gpu_copy.h"
#include "gles/objects/vexa_gles_image.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_view.h"
#include "memory/vexa_cmem.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Copies a region between two images, each a texture level or a renderbuffer, without the CPU
// touching the texels. Validation runs for the source and then for the destination, whose checks
// read the sample count, block size and format that the source's pass left in the shared pair. The
// back end then describes the layers of both sides, records a single region on the transfer batch
// and either submits or drops it. Objects found by the lookups stay held in the pair until the
// release call, which follows success and failure alike.
constexpr uint32_t glesp_message_incomplete = 134;
constexpr uint32_t glesp_message_not_generated = 148;
constexpr uint32_t glesp_message_samples = 292;
constexpr uint32_t glesp_message_block_size = 293;
constexpr uint32_t glesp_message_unaligned = 294;
// Descriptions kept on the stack; more layers take them from the heap.
constexpr uint32_t glesp_local_descriptions = 16;

// Returns false in every case, so a check can record its error and leave in one return statement.
bool glesp_fail(gles_context *ctx, uint32_t error, uint32_t message)
{
    gles_set_error(ctx, error, message);
    return false;
}

// Decides what z means: for a 3D texture it is an offset inside one image, for the layered targets
// it picks the first layer.
bool glesp_is_3d(const gles_copy_image_endpoint *e)
{
    return e->target == GL_TEXTURE_3D;
}

// The layers (or layer-faces) the endpoint's depth counts.
uint32_t glesp_depth_of(const gles_copy_image_endpoint *e, const gles_image *image)
{
    // No texture means the endpoint is a renderbuffer, which has a single layer.
    if (e->texture == nullptr)
        return 1;
    switch (e->target) {
    case GL_TEXTURE_3D:
        // Taken from the image of the chosen level, while the array counts below come from the
        // texture and hold for each level.
        return image->depth;
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        // Faces are counted one by one: a layer_count of 2 gives 12, so z may run from 0 to 11.
        return static_cast<uint32_t>(e->texture->layer_count) * 6;
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        return e->texture->layer_count;
    default:
        return 1;
    }
}

// Rounds up and never returns 0: 10 by 4 gives 3, and 0 by 4 gives 1. The divisor must not be 0,
// which glesp_blocks ensures for block sizes.
uint32_t glesp_ceil_div(uint32_t a, uint32_t b)
{
    const uint32_t q = (a + b - 1) / b;
    return q != 0 ? q : 1;
}

// The endpoint's object: a texture of the target's kind or a renderbuffer,
// with its level in range. The endpoint holds what was found.
bool glesp_find_object(gles_context *ctx, gles_copy_image_endpoint *e)
{
    int32_t kind = -1;
    // A refusal here is not an error yet, since the target may still be GL_RENDERBUFFER.
    if (gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_PARAMETER, e->target, &kind, nullptr)) {
        e->kind = static_cast<uint32_t>(kind);
        // Stored in the endpoint before any check on it, so the release call drops the texture
        // even when a later check fails.
        e->texture = gles_texture_lookup(ctx, e->name);
        if (e->texture == nullptr)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_not_generated);
        // Runs before the kind and level count are read below. Zero means failure here, the
        // reverse of the status values used elsewhere.
        if (gles_texture_sync_shared_state(e->texture) == 0) {
            gles_set_error_from_status(ctx, 2);
            return false;
        }
        if (e->texture->kind != e->kind)
            return glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_TEXTURE_MESSAGE_TARGET_MISMATCH);
        // The negative test comes first and the count is cast to signed, so the comparison is
        // between signed values; valid levels run from 0 to level_count - 1.
        if (e->level < 0 || e->level >= static_cast<int32_t>(e->texture->level_count))
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return true;
    }
    if (e->target != GL_RENDERBUFFER)
        return glesp_fail(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
    e->renderbuffer = gles_renderbuffer_lookup(ctx, e->name);
    if (e->renderbuffer == nullptr)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_not_generated);
    gles_renderbuffer_sync(e->renderbuffer);
    if (e->level != 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
    return true;
}

// Work the draw framebuffer still holds on the object goes first.
bool glesp_flush_if_drawn(gles_context *ctx, const gles_copy_image_endpoint *e)
{
    gles_framebuffer *draw = gles_fb_get_draw_framebuffer(ctx);
    // glesp_find_object has set exactly one of the two pointers by now, so the other branch may be
    // read without a test.
    const gles_fb_object *object = e->texture != nullptr ? &e->texture->fb_object : &e->renderbuffer->fb_object;
    if (draw == nullptr || !gles_fb_has_attached_object(draw, object))
        return true;
    const uint32_t status = gles_fb_flush(draw, 1, 0);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    return true;
}

// The format word's plane-0 blocks; QFBC words count as tiled ones.
void glesp_blocks(gles_copy_image_endpoint *e)
{
    // Works on a copy: e->format must keep its QFBC layout, because the destination's validation
    // asks both formats for it later.
    cobj_format word = e->format;
    if (gles_pixel_format_is_qfbc(word))
        gles_pixel_format_set_layout(&word, COBJ_LAYOUT_TILED);
    uint32_t block[3] = {1, 1, 1};
    cobj_format_get_plane_block_size(&word, 0, block);
    // A reported size of 0 becomes 1, as all three sizes serve as divisors in the validation.
    e->block_width = block[0] != 0 ? block[0] : 1;
    e->block_height = block[1] != 0 ? block[1] : 1;
    e->block_depth = block[2] != 0 ? block[2] : 1;
    e->bytes_per_block = cobj_format_get_plane_bits_per_block(&word, 0) / 8;
}

// The depth and stencil views of combined formats are copied as the
// combined format's aspects.
uint16_t glesp_copy_format_id(uint16_t id)
{
    return id == 156 ? 151 : id == 157 ? 152 : id;
}

// Writes only the call's arguments. The other fields rely on the caller having zeroed the pair,
// since null object pointers are what tells a texture from a renderbuffer and a failed lookup from
// a held object.
void glesp_set_endpoint(gles_copy_image_endpoint *e, uint32_t target, uint32_t name, int32_t level, int32_t x,
                        int32_t y, int32_t z)
{
    e->target = target;
    e->name = name;
    e->level = level;
    e->x = x;
    e->y = y;
    e->z = z;
}

} // namespace

// Index 0 must pass before index 1 is tried. The extents are in source texels in both calls; for
// the destination they are converted to its own texels before the bounds are tested.
bool gles_copy_image_validate_endpoint(gles_context *ctx, uint32_t index, gles_copy_image_endpoint pair[2],
                                       int32_t width, int32_t height, int32_t depth)
{
    gles_copy_image_endpoint *e = &pair[index];
    // Rejected before the lookup, so the remainders and sums below work on offsets of 0 or more.
    if (e->x < 0 || e->y < 0 || e->z < 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
    // The flush comes before the image is fetched, so what is read from it below is its state
    // after the pending drawing.
    if (!glesp_find_object(ctx, e) || !glesp_flush_if_drawn(ctx, e))
        return false;
    gles_image *image = nullptr;
    if (e->renderbuffer != nullptr) {
        image = gles_renderbuffer_get_image(e->renderbuffer);
    } else {
        const bool mipmapped = (e->texture->flags & GLES_TEXTURE_FLAG_MIPMAPPED_FILTER) != 0;
        // Level 0 of a texture without a mipmapped filter skips the completeness test; any other
        // level, or a mipmapped filter, needs the full chain.
        if ((mipmapped || e->level != 0) && gles_texture_check_completeness(e->texture) != GLES_TEXTURE_MIPMAP_COMPLETE)
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_incomplete);
        uint32_t at = 0;
        // Layer 0 stands for the whole level here, giving its size, samples and format. The layers
        // from z onwards are looked up when they are described.
        image = gles_copy_image_endpoint_get_image(e, 0, &at);
        if (image == nullptr)
            return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
    }
    // Held in 64 bits, so that sums such as x + w cannot overflow when both are near the 32-bit
    // limit.
    const int64_t image_width = image->width, image_height = image->height;
    const int64_t image_depth = glesp_depth_of(e, image);
    if (image->surface == nullptr)
        return glesp_fail(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
    e->format = cobj_surface_get_format(static_cast<cobj_template *>(image->surface));
    e->samples = image->samples;
    // Must come before the alignment test, which divides by these sizes, and it also stores the
    // source's block data for the destination's pass.
    glesp_blocks(e);
    // The region has to start on a block corner: with blocks 4 wide, x = 8 passes and x = 6 fails.
    if (e->x % static_cast<int32_t>(e->block_width) != 0 || e->y % static_cast<int32_t>(e->block_height) != 0 ||
        e->z % static_cast<int32_t>(e->block_depth) != 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_unaligned);
    int64_t w = width, h = height, d = depth;
    if (index == 1) {
        const gles_copy_image_endpoint &s = pair[0];
        if (e->samples != s.samples)
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_samples);
        // Counts the source blocks the region touches, partial ones included: a width of 10 with
        // blocks 4 wide makes 3.
        const uint32_t blocks_w = glesp_ceil_div(static_cast<uint32_t>(width), s.block_width);
        const uint32_t blocks_h = glesp_ceil_div(static_cast<uint32_t>(height), s.block_height);
        const uint32_t blocks_d = glesp_ceil_div(static_cast<uint32_t>(depth), s.block_depth);
        // Each source block becomes one destination block, so both must hold the same number of
        // bytes.
        if (e->bytes_per_block != s.bytes_per_block)
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_block_size);
        const bool blocks_differ = e->block_width != s.block_width || e->block_height != s.block_height;
        const bool qfbc = gles_pixel_format_is_qfbc(e->format) || gles_pixel_format_is_qfbc(s.format);
        // Differing block shapes pass when just one side is compressed, for example 4x4 blocks to
        // single texels of the same byte size, or when either side is QFBC. Two compressed formats
        // with 4x4 and 8x8 blocks are refused.
        if (blocks_differ && !qfbc &&
            (cobj_format_is_compressed(&e->format) != 0) == (cobj_format_is_compressed(&s.format) != 0))
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_block_size);
        // The offset needs no test here: it is block-aligned, so an offset of a block or more with
        // a region this large fails the bounds check below. The depth must be covered too, so
        // filling one layer of a larger array leaves whole_image at 0.
        if (int64_t(e->block_height) * blocks_h >= image_height && int64_t(e->block_width) * blocks_w >= image_width &&
            int64_t(e->block_depth) * blocks_d >= image_depth)
            e->whole_image = 1;
        // A partial block at the source's edge is a whole block to the copy,
        // which writes one destination texel for it: rounded down, the
        // bounds below would let the copy write past the destination, or
        // drop a copy of fewer texels than one block.
        d = (d * e->block_depth + s.block_depth - 1) / s.block_depth;
        h = (h * e->block_height + s.block_height - 1) / s.block_height;
        // Going from blocks 4 wide to single texels, a width of 10 gives (10 * 1 + 3) / 4 = 3. The
        // other way, 3 texels become 3 * 4 = 12. With equal blocks the width stays as it is.
        w = (w * e->block_width + s.block_width - 1) / s.block_width;
        // Nothing is left to copy: not an error.
        if (w == 0 || h == 0 || d == 0)
            return false;
    }
    if (e->x + w > image_width || e->y + h > image_height || e->z + d > image_depth)
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
    // A size that is not a whole number of blocks is accepted only where it ends exactly at the
    // image's edge: in an image 10 wide with blocks 4 wide, x = 8 with w = 2 passes, but x = 4
    // with w = 2 fails.
    if ((w % e->block_width != 0 && e->x + w != image_width) ||
        (h % e->block_height != 0 && e->y + h != image_height) || (d % e->block_depth != 0 && e->z + d != image_depth))
        return glesp_fail(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_unaligned);
    return true;
}

// Works on a pair that was only partly filled, as lookups that failed or never ran leave null
// pointers. Clearing the pointers makes a second call do nothing.
void gles_copy_image_release_endpoints(gles_context *ctx, gles_copy_image_endpoint pair[2])
{
    for (uint32_t i = 0; i < 2; i++) {
        if (pair[i].renderbuffer != nullptr)
            gles_renderbuffer_release(pair[i].renderbuffer);
        if (pair[i].texture != nullptr)
            gles_texture_release(ctx, pair[i].texture);
        pair[i].renderbuffer = nullptr;
        pair[i].texture = nullptr;
    }
}

// Images lie layer by layer, each layer holding its levels and each level its faces. A
// renderbuffer ignores the layer and leaves *index untouched, so callers set it to 0 beforehand.
gles_image *gles_copy_image_endpoint_get_image(const gles_copy_image_endpoint *e, uint32_t layer, uint32_t *index)
{
    if (e->renderbuffer != nullptr)
        return gles_renderbuffer_get_image(e->renderbuffer);
    const gles_texture *texture = e->texture;
    const uint32_t level = static_cast<uint32_t>(e->level);
    const uint32_t levels = texture->level_count, faces = texture->face_count;
    // For these targets the layer is ignored: a level of a 3D texture is one image that contains
    // all its slices.
    switch (e->target) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_3D:
    case GL_TEXTURE_EXTERNAL_OES:
    case GL_TEXTURE_2D_MULTISAMPLE:
        *index = level * faces;
        break;
    // The layer-face splits into a face and a cube. With 5 levels and 6 faces, layer-face 8 of
    // level 2 is face 2 of cube 1: 2 + (2 + 1 * 5) * 6 = 44.
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        *index = layer % 6 + (level + layer / 6 * levels) * faces;
        break;
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        *index = (level + layer * levels) * faces;
        break;
    default:
        break;
    }
    const uint32_t count = levels * faces * texture->layer_count;
    // The bound catches a layer past the end of an array; callers have to handle the null result.
    return *index < count && texture->images != nullptr ? texture->images[*index] : nullptr;
}

// Fills one surface description per layer and takes the image description from the first, so
// layers must be at least 1. A copy of zero depth has already ended in the destination's
// validation.
bool gles_copy_image_describe_endpoint(gles_context *ctx, gles_cmd_batch *batch, const gles_copy_image_endpoint *e,
                                       uint8_t destination, uint32_t layers, gfx_image_desc *image,
                                       gfx_surface_desc *surfaces)
{
    // For layered targets z is used up here as the first layer. For a 3D texture it goes into the
    // region's offset instead.
    const uint32_t first = e->renderbuffer != nullptr || glesp_is_3d(e) ? 0 : static_cast<uint32_t>(e->z);
    bool changed = false;
    uint32_t status = 0;
    for (uint32_t i = 0; i < layers && status == 0; i++) {
        uint32_t index = 0;
        gles_image *layer = gles_copy_image_endpoint_get_image(e, first + i, &index);
        if (layer == nullptr || layer->surface == nullptr) {
            status = 2;
            break;
        }
        auto *surface = static_cast<cobj_template *>(layer->surface);
        cobj_instance *instance = nullptr;
        if (destination != 0) {
            status = gles_tracker_acquire_instance(layer->tracker, surface, e->whole_image, &instance);
            if (status != 0)
                break;
            // Only noted here, so that the views are released once after the loop rather than for
            // each layer.
            if (e->texture != nullptr && gles_texture_attach_image_surface(e->texture, index))
                changed = true;
            cobj_instance_mark_written(instance, &gles_gpu_copy_written_whole, nullptr, nullptr);
        } else {
            // The source is only read, so its current instance is used as it stands, without going
            // through the tracker's acquire.
            instance = cobj_template_get_instance(surface);
            if (instance == nullptr) {
                status = 2;
                break;
            }
        }
        // The batch has to keep the instance before the reference taken above is dropped at the
        // end of this pass.
        status = destination != 0 ? gles_gpu_copy_keep_destination(ctx, batch, instance, layer->tracker)
                                  : gles_gpu_copy_keep_source(ctx, batch, instance, layer->tracker);
        if (status == 0)
            status = gles_fill_surface_desc(instance, &surfaces[i]);
        // Only an instance the description took is known to be an image.
        if (status == 0) {
            const auto *im = reinterpret_cast<const cobj_image_instance *>(instance);
            const bool single = layer->samples < 2;
            // Only images with fewer than 2 samples carry their depth; a multisampled one is
            // described with a depth of 1.
            surfaces[i].depth = single && im->depth > 1 ? im->depth : 1;
            surfaces[i].samples = layer->samples != 0 ? layer->samples : 1;
            // The format and layout of the first layer stand for all the layers.
            if (i == 0) {
                uint8_t kind = 0;
                image->format = glesp_copy_format_id(cobj_gpu_format_from_format(im->format, &kind));
                image->layout = kind;
            }
        }
        cobj_instance_release(instance);
    }
    // Comes before the status test, so the views are released even if a later layer failed after
    // an earlier one changed the texture.
    if (changed)
        gles_texture_release_views(e->texture, false);
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    image->kind = glesp_is_3d(e) ? GFX_IMAGE_KIND_3D : 1;
    image->width = surfaces[0].width;
    image->height = surfaces[0].height;
    image->samples = static_cast<uint8_t>(surfaces[0].samples);
    image->descriptions_per_layer = 1;
    return true;
}

void gles_copy_image_back_end(gles_context *ctx, gles_copy_image_endpoint pair[2], int32_t width, int32_t height,
                              int32_t depth)
{
    // Nothing is allocated yet, so this failure can return directly; later ones must go through
    // the clean-up at the end.
    if (!gles_frame_begin_transfer_batch(ctx)) {
        gles_set_error_from_status(ctx, 1);
        return;
    }
    gles_frame_state *fs = ctx->frame_state;
    gles_cmd_batch *batch = fs->transfer_batch;
    const gles_copy_image_endpoint &s = pair[0], &d = pair[1];
    gfx_copy_image_region region = {};
    // The aspects come from the source's format alone and apply to both sides.
    region.aspect = gles_gpu_copy_aspects(s.format);
    region.source_offset[0] = s.x;
    region.source_offset[1] = s.y;
    // For a layered side the descriptions already start at layer z, so giving z here as well would
    // count it twice.
    region.source_offset[2] = glesp_is_3d(&s) ? s.z : 0;
    region.destination_offset[0] = d.x;
    region.destination_offset[1] = d.y;
    region.destination_offset[2] = glesp_is_3d(&d) ? d.z : 0;
    // The extent stays in source texels; the converted sizes are used only inside the validation.
    region.extent[0] = static_cast<uint32_t>(width);
    region.extent[1] = static_cast<uint32_t>(height);
    region.extent[2] = static_cast<uint32_t>(depth);
    region.layer_count = static_cast<uint32_t>(depth);
    // A 3D side needs one description whatever the depth. Copying 5 slices of a 3D texture into a
    // 2D array takes 1 description for the source and 5 for the destination.
    const uint32_t layers[2] = {glesp_is_3d(&s) ? 1u : region.layer_count, glesp_is_3d(&d) ? 1u : region.layer_count};

    gfx_image_desc images[2];
    gfx_surface_desc local[2][glesp_local_descriptions];
    // Starting at the local arrays lets the clean-up tell heap memory from stack memory by
    // comparing pointers.
    gfx_surface_desc *descriptions[2] = {local[0], local[1]};
    gfx_surface_desc **pointers[2] = {nullptr, nullptr};
    bool ok = true;
    for (uint32_t side = 0; side < 2 && ok; side++) {
        gfx_image_desc_clear(&images[side]);
        // Up to 16 layers fit on the stack; 17 or more move that side alone to the heap.
        if (layers[side] > glesp_local_descriptions)
            descriptions[side] =
                static_cast<gfx_surface_desc *>(cmem_heap_alloc(ctx->heap, sizeof(gfx_surface_desc) * layers[side]));
        pointers[side] =
            static_cast<gfx_surface_desc **>(cmem_heap_alloc(ctx->heap, sizeof(gfx_surface_desc *) * layers[side]));
        if (descriptions[side] == nullptr || pointers[side] == nullptr) {
            gles_set_error_from_status(ctx, 2);
            ok = false;
            break;
        }
        // The copy command takes an array of pointers, so each entry is aimed at its description,
        // which is cleared before the describe call fills it in.
        for (uint32_t i = 0; i < layers[side]; i++) {
            gfx_surface_desc_clear(&descriptions[side][i]);
            pointers[side][i] = &descriptions[side][i];
        }
        // The side index doubles as the destination flag: 0 describes the source for reading, 1
        // the destination for writing.
        ok = gles_copy_image_describe_endpoint(ctx, batch, &pair[side], side, layers[side], &images[side],
                                               descriptions[side]);
    }
    uint32_t status = 0;
    if (ok) {
        status = gfx_cmd_copy_image(&fs->transfer, &images[0], &images[1], pointers[0], pointers[1], 1, &region);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            ok = false;
        }
    }
    // A batch whose sides were not both described, or whose copy was not recorded, is dropped
    // instead of submitted.
    if (ok)
        (void)gles_gpu_copy_submit_transfer(ctx);
    else
        gles_gpu_copy_drop_transfer(ctx);
    for (uint32_t side = 0; side < 2; side++) {
        if (descriptions[side] != local[side])
            cmem_heap_free(descriptions[side]);
        cmem_heap_free(pointers[side]);
    }
}

void gles_copy_image_sub_data(gles_context *ctx, GLuint srcName, GLenum srcTarget, GLint srcLevel, GLint srcX,
                              GLint srcY, GLint srcZ, GLuint dstName, GLenum dstTarget, GLint dstLevel, GLint dstX,
                              GLint dstY, GLint dstZ, GLsizei srcWidth, GLsizei srcHeight, GLsizei srcDepth)
{
    // Checked once for both ends, because the sizes are cast to unsigned further on, where a
    // negative one would become huge.
    if (srcWidth < 0 || srcHeight < 0 || srcDepth < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_DIMENSIONS);
        return;
    }
    gles_copy_image_endpoint pair[2];
    memset(pair, 0, sizeof(pair));
    glesp_set_endpoint(&pair[0], srcTarget, srcName, srcLevel, srcX, srcY, srcZ);
    glesp_set_endpoint(&pair[1], dstTarget, dstName, dstLevel, dstX, dstY, dstZ);
    // If the source fails, the destination is not even looked up. A false result without an error,
    // for an empty region, skips the copy in the same way.
    if (gles_copy_image_validate_endpoint(ctx, 0, pair, srcWidth, srcHeight, srcDepth) &&
        gles_copy_image_validate_endpoint(ctx, 1, pair, srcWidth, srcHeight, srcDepth)) {
        gles_copy_image_back_end(ctx, pair, srcWidth, srcHeight, srcDepth);
        // Set whether or not the back end recorded an error, as it returns no result.
        ctx->texture_state->dirty = 1;
    }
    gles_copy_image_release_endpoints(ctx, pair);
}
