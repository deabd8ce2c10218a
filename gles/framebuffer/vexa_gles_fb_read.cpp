// glReadPixels and glReadnPixels: the checks of the calls in their order,
// the client layout of the read (pack state, surface orientation) and the
// read of the read attachment's surface on the CPU, or as a job into the
// bound pixel pack buffer.

#include "gles/framebuffer/vexa_gles_fb_read.h"

#include <stddef.h>
#include <stdint.h>

#include <GLES3/gl32.h>
// Reads pixels from the bound read framebuffer into client memory or a pixel pack buffer. Both
// entry points go through one chain of checks, where the first failure ends the call, and then
// into gles_fb_read_back. That works out the client layout from the unclipped rectangle, clips,
// flushes pending drawing, fetches the surface, makes a linear copy where the layout or format
// needs one, and stores the result. The layout is a start offset with two signed pitches, so a
// turned or flipped surface is read in its own order and lands upright without a second pass.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_sync.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/framebuffer/vexa_gles_renderbuffer.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_upload.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// Reported when the read buffer is none or has nothing attached.
const uint32_t glesp_message_no_read_buffer = 191u;

// The flags of the linear copy made of a surface the CPU cannot read as
// it is laid out.
const uint64_t glesp_copy_memory_flags = 0x100Fu;
const uint32_t glesp_copy_layout_flags = 0x11Du;

bool glesp_in(uint32_t value, const uint32_t *list, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (list[i] == value)
            return true;
    }
    return false;
}

// Tells only whether the enum is known to this kind of context, which decides between
// GL_INVALID_ENUM and the later GL_INVALID_OPERATION for a known format that does not suit the
// attachment.
bool glesp_format_accepted(uint32_t format, bool gles2)
{
    static const uint32_t every[] = {GL_RGBA,      GL_BGRA_EXT,        GL_RED, GL_ALPHA, GL_RGB,
                                     GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RG};
    static const uint32_t later[] = {GL_RED_INTEGER, GL_RG_INTEGER, GL_RGB_INTEGER, GL_RGBA_INTEGER};
    return glesp_in(format, every, sizeof(every) / sizeof(every[0])) ||
           (gles2 && glesp_in(format, later, sizeof(later) / sizeof(later[0])));
}

// The same test for the type; `later` counts only in GLES_API_GLES2 contexts.
bool glesp_type_accepted(uint32_t type, bool gles2)
{
    static const uint32_t every[] = {
        GL_UNSIGNED_BYTE,        GL_UNSIGNED_SHORT_4_4_4_4,         GL_UNSIGNED_SHORT_5_5_5_1,
        GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_4_4_4_4_REV_EXT, GL_UNSIGNED_SHORT_1_5_5_5_REV_EXT};
    static const uint32_t later[] = {GL_BYTE,
                                     GL_SHORT,
                                     GL_UNSIGNED_SHORT,
                                     GL_INT,
                                     GL_UNSIGNED_INT,
                                     GL_FLOAT,
                                     GL_HALF_FLOAT,
                                     GL_UNSIGNED_INT_2_10_10_10_REV,
                                     GL_UNSIGNED_INT_10F_11F_11F_REV,
                                     GL_UNSIGNED_INT_5_9_9_9_REV};
    return glesp_in(type, every, sizeof(every) / sizeof(every[0])) ||
           (gles2 && glesp_in(type, later, sizeof(later) / sizeof(later[0])));
}

int32_t glesp_clamp_size(uint32_t size)
{
    // A plain cast would turn sizes above INT32_MAX negative and upset the clipping: 0xFFFFFFFF
    // becomes 2147483647, not -1.
    return size > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(size);
}

// The framebuffer's size in GL window coordinates and its orientation;
// named framebuffers are never turned.
void glesp_orientation(const gles_framebuffer *fb, int32_t *gw, int32_t *gh, uint32_t *rotation, uint8_t *y_flip)
{
    *rotation = fb->name == 0 ? fb->rotation & 3u : 0u;
    *y_flip = fb->name == 0 ? fb->y_flip : 0;
    *gw = glesp_clamp_size((*rotation & 1u) != 0 ? fb->height : fb->width);
    *gh = glesp_clamp_size((*rotation & 1u) != 0 ? fb->width : fb->height);
}

// Decides what the client's `data` means: with a buffer it is an offset, without one a pointer.
// The checks and the store both ask here, so they cannot disagree.
gles_buffer *glesp_pack_buffer(gles_context *ctx)
{
    return ctx->api_kind == GLES_API_GLES2 ? ctx->buffer_state->generic[GLES_BUFFER_TARGET_PIXEL_PACK] : nullptr;
}

// Turns a status into a recorded error and a go-ahead: true only for 0.
bool glesp_reported(gles_context *ctx, uint32_t status)
{
    if (status != 0)
        gles_set_error_from_status(ctx, status);
    return status == 0;
}

// The region of a surface that needs a GPU copy before the CPU can read it
// (compressed layouts, YUV) copied into a new linear surface: 0 with
// *copy retained, or the status after reporting.
bool glesp_linear_copy(gles_context *ctx, cobj_region *region, cdeps_tracker *tracker, cobj_format word,
                       cdeps_tracker *copy_tracker, cobj_instance **copy)
{
    // On success returns true, and the caller owns the reference in *copy; on failure the error is
    // already recorded.
    const uint64_t flags = gles_texture_memory_flags(glesp_copy_memory_flags);
    cobj_image_surface_template *surface = cobj_image_surface_create(ctx->device_context, flags, region->width,
                                                                     region->height, 1, word, glesp_copy_layout_flags);
    if (surface == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
        return false;
    }
    // Corners are edges, not sizes: x 10 with width 20 runs from 10 to 30 and lands on 0 to 20.
    const gles_copy_corners from = {int32_t(region->x), int32_t(region->y), int32_t(region->x + region->width),
                                    int32_t(region->y + region->height)};
    const gles_copy_corners to = {0, 0, int32_t(region->width), int32_t(region->height)};
    *copy = gles_blit_from_framebuffer(ctx, region->instance, from, region->z, tracker, &surface->base, to, 0,
                                       copy_tracker, 0, 0);
    // Released before the result is looked at, so the failing path drops it too. From here on only
    // the instance is used.
    cobj_template_release(&surface->base);
    if (*copy == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
        return false;
    }
    return true;
}

// Writes the region into the client's memory or the pack buffer.
bool glesp_store(gles_context *ctx, const cobj_region &region, cdeps_tracker *tracker, const gles_fb_read_layout &l,
                 cobj_format word, uint64_t client_format, void *data)
{
    gles_buffer *pack = glesp_pack_buffer(ctx);
    if (pack != nullptr) {
        // With a pack buffer bound, `data` is a byte offset into it, to which the skipped rows and
        // pixels are added.
        uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(data)) + l.skip;
        uint8_t whole = 0;
        // Once this succeeds, gles_buffer_end_pack_write has to follow, whether or not the pixels
        // were packed; it is told the outcome.
        if (gles_buffer_begin_pack_write(pack, client_format, offset, l.extent, &whole) == nullptr)
            return false;
        // Units differ between the two targets: here the y pitch is in bytes and the x pitch in
        // bits, while the host image below takes both in bits.
        const gles_transfer_store store = {word, int32_t(l.y_pitch), 0, l.extent, int32_t(l.x_pitch * 8), l.start};
        bool ok = gles_buffer_pack_pixels(ctx, &region, tracker, pack, whole, offset, &store);
        gles_buffer_end_pack_write(pack, ok);
        return ok;
    }
    // The CPU reads right away, so GPU writes to the surface must have finished. The pack path
    // hands its tracker on instead of waiting here.
    if (tracker != nullptr && !glesp_reported(ctx, gles_tracker_flush_and_wait_writes(ctx, tracker)))
        return false;
    // The address is that of the surface's first pixel, not of the client's first: with a negative
    // pitch the walk starts at the far end and moves back.
    const cobj_host_image host = {uint64_t(reinterpret_cast<uintptr_t>(data)) + l.skip + l.start,
                                  int32_t(l.x_pitch * 8), int32_t(l.y_pitch * 8), 0, word};
    int result = cobj_region_read(&host, &region);
    // The read has its own result codes, which are mapped to statuses here: 1 becomes 2, any other
    // failure 3.
    return glesp_reported(ctx, result == 0 ? 0u : result == 1 ? 2u : 3u);
}

// The checks both calls share, then the read.
void glesp_read_pixels(gles_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       const int32_t *buf_size, void *data)
{
    // Only negative sizes are errors. Zero passes and ends later as an empty read.
    if (width < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_WIDTH);
        return;
    }
    if (height < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_HEIGHT);
        return;
    }
    // With a pack buffer bound, a null pointer is simply offset 0.
    if (data == nullptr && glesp_pack_buffer(ctx) == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NULL_OUTPUT);
        return;
    }
    // The lines below use the read framebuffer without testing it for NULL, so they rely on this
    // check having passed.
    if (!gles_fb_validate_read(ctx))
        return;
    gles_framebuffer *fb = ctx->fb.read;
    // Covers a read buffer of none and one that names an empty point, so the point fetched further
    // down is an occupied one. Other kinds of context return without an error and leave the
    // client's memory as it was.
    if (fb->read_buffer == 0 || (fb->attachment_mask & fb->read_buffer) == 0) {
        if (ctx->api_kind == GLES_API_GLES2)
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_no_read_buffer);
        return;
    }
    if (fb->view_count > 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_MESSAGE_MULTIVIEW_READ);
        return;
    }
    const gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, fb->read_buffer);
    // Samples cannot be read one by one; a multisampled attachment is readable only when it
    // resolves implicitly. The default framebuffer is exempt.
    if (fb->name != 0 && fb->sample_count != 0 && point->implicit_resolve == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_SAMPLE_COUNT);
        return;
    }
    // Replaces the general format check for these images, so GL_BGRA_EXT bytes, which a UNORM
    // image accepts, are refused here.
    if (gles_format_is_yuv(point->format)) {
        // A YUV image reads back only as RGBA bytes of an external texture.
        uint32_t message = 0;
        if (point->object_type == GLES_FB_OBJECT_TEXTURE && point->object->kind != GLES_TEXTURE_KIND_EXTERNAL)
            message = GLES_TEXTURE_MESSAGE_TARGET_MISMATCH;
        else if (format != GL_RGBA)
            message = GLES_MESSAGE_BAD_FORMAT;
        else if (type != GL_UNSIGNED_BYTE)
            message = GLES_MESSAGE_BAD_TYPE;
        if (message != 0) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
            return;
        }
    } else if (!gles_fb_check_read_format_type(ctx, format, type)) {
        return;
    }
    (void)gles_fb_read_back(ctx, x, y, width, height, format, type, buf_size, data);
}

} // namespace

// Used twice per read, first in window coordinates and then in the surface's own.
void gles_fb_clip_read_rect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, int32_t W, int32_t H)
{
    gles_clip_copy_rect(x, y, width, height, W, H);
}

bool gles_fb_check_read_format_type(gles_context *ctx, uint32_t format, uint32_t type)
{
    uint32_t read_format = 0, read_type = 0, cls = 0;
    gles_fb_read_format_state(ctx, &read_format);
    // A zero from any of these three queries means that they have already recorded an error, so
    // nothing is added. Asking them first also lets an incomplete framebuffer win over a bad enum.
    if (read_format == 0)
        return false;
    gles_fb_read_type_state(ctx, &read_type);
    if (read_type == 0)
        return false;
    gles_fb_read_component_class(ctx, &cls);
    if (cls == 0)
        return false;
    bool gles2 = ctx->api_kind == GLES_API_GLES2;
    if (!glesp_format_accepted(format, gles2)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_FORMAT);
        return false;
    }
    if (!glesp_type_accepted(type, gles2)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
        return false;
    }
    // Two pairs are open to any kind of context: the attachment's own read format and type, and
    // four-channel bytes for UNORM images.
    bool accepted =
        (format == read_format && type == read_type) ||
        (cls == GLES_FORMAT_CLASS_UNORM && (format == GL_RGBA || format == GL_BGRA_EXT) && type == GL_UNSIGNED_BYTE);
    // The other classes each get one wide pair of their own. A float image may be read as GL_RGBA
    // with GL_FLOAT, but GL_RGBA_INTEGER is refused for it.
    if (!accepted && gles2)
        accepted = (cls == GLES_FORMAT_CLASS_FLOAT && format == GL_RGBA && type == GL_FLOAT) ||
                   (cls == GLES_FORMAT_CLASS_UINT && format == GL_RGBA_INTEGER && type == GL_UNSIGNED_INT) ||
                   (cls == GLES_FORMAT_CLASS_SINT && format == GL_RGBA_INTEGER && type == GL_INT);
    if (!accepted)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PACKED_TYPE_MISMATCH);
    return accepted;
}

// Returns 0 both when the storage was moved and when nothing had to be; other values are a status
// for the caller to report. The default framebuffer is left alone.
uint32_t gles_fb_prepare_read_attachment(gles_framebuffer *fb)
{
    const gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, fb->read_buffer);
    if (fb->name == 0 || point == nullptr || point->object == nullptr)
        return 0;
    // Only storage in the compressed framebuffer layout is moved.
    gles_image *image = gles_fb_attachment_image(point, 0);
    if (image == nullptr || image->surface == nullptr)
        return 0;
    // Comes with a reference that has to be given back, so the format is looked at before the
    // release below.
    cobj_instance *current = cobj_template_get_instance(static_cast<cobj_template *>(image->surface));
    if (current == nullptr)
        return 0;
    bool compressed = gles_pixel_format_is_qfbc(reinterpret_cast<cobj_image_instance *>(current)->format);
    cobj_instance_release(current);
    if (!compressed)
        return 0;
    // The point refers to the embedded fb_object, so the owning texture or renderbuffer is found
    // by subtracting that member's offset, with the object type choosing the struct.
    auto *base = reinterpret_cast<char *>(point->object);
    if (point->object_type == GLES_FB_OBJECT_TEXTURE)
        return gles_texture_convert_storage(reinterpret_cast<gles_texture *>(base - offsetof(gles_texture, fb_object)),
                                            COBJ_LAYOUT_TILED, gles_texture_memory_flags(0xF), 0);
    if (point->object_type == GLES_FB_OBJECT_RENDERBUFFER)
        return gles_renderbuffer_convert_from_qfbc(
            reinterpret_cast<gles_renderbuffer *>(base - offsetof(gles_renderbuffer, fb_object)), COBJ_LAYOUT_TILED,
            0xF);
    return 0;
}

void gles_fb_read_layout_compute(gles_fb_read_layout *out, uint32_t pixel, uint32_t row_length, uint32_t alignment,
                                 uint32_t skip_rows, uint32_t skip_pixels, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t gw, int32_t gh, uint32_t rotation, uint8_t y_flip)
{
    // An alignment of 0 would divide by zero in the rounding below.
    const uint64_t a = alignment != 0 ? alignment : 1;
    const uint64_t b = pixel;
    // Rounds the row up to the alignment: 5 pixels of 3 bytes are 15 bytes, which with alignment 4
    // gives a stride of 16.
    const uint64_t s = (uint64_t(row_length) * b + a - 1) / a * a;
    out->pixel = pixel;
    out->stride = s;
    // With that stride, 2 skipped rows and 1 skipped pixel give 2 * 16 + 3 = 35. A read 4 pixels
    // wide and 3 rows high then spans 2 * 16 + 12 = 44 bytes.
    out->skip = uint64_t(skip_rows) * s + uint64_t(skip_pixels) * b;
    // Every row but the last spans the stride; the last one its pixels
    // rounded up to the alignment. An empty read covers nothing.
    out->extent = width == 0 || height == 0 ? 0 : uint64_t(height - 1) * s + (uint64_t(width) * b + a - 1) / a * a;
    // The first and last client column and row the surface holds.
    const int64_t cx = x < 0 ? -int64_t(x) : 0;
    const int64_t cy = y < 0 ? -int64_t(y) : 0;
    // For x = -3, width 10 and gw 5, the client columns on the surface run from cx = 3 to lx = 5 +
    // 3 - 1 = 7, five in all. The sums are 64-bit because x + width can exceed 32 bits.
    const int64_t lx = int64_t(x) + width > gw ? int64_t(gw) - x - 1 : int64_t(width) - 1;
    const int64_t ly = int64_t(y) + height > gh ? int64_t(gh) - y - 1 : int64_t(height) - 1;
    const int64_t bs = int64_t(b);
    const int64_t ss = int64_t(s);
    // The pitches are the bytes to move in client memory for one step along the surface's x and y.
    // Column and line name the client pixel that takes the first surface pixel read.
    struct row {
        int64_t x_pitch, y_pitch, column, line;
    };
    // Rows are quarter turns, columns the flip. On odd turns a step in surface x moves by a whole
    // client row. Each negative pitch is paired with the far end, -bs with lx and -ss with ly;
    // changing one without the other would write outside the rectangle.
    const row rows[4][2] = {
        {{bs, ss, cx, cy}, {bs, -ss, cx, ly}},
        {{-ss, bs, cx, ly}, {-ss, -bs, lx, ly}},
        {{-bs, -ss, lx, ly}, {-bs, ss, lx, cy}},
        {{ss, -bs, lx, cy}, {ss, bs, cx, cy}},
    };
    const row &r = rows[rotation & 3u][y_flip != 0 ? 1 : 0];
    // Flipped and unturned, with 4-byte pixels, stride 16 and 3 rows fully inside, y_pitch is -16
    // and start is 2 * 16 = 32, so the first surface row fills the last client row.
    out->x_pitch = r.x_pitch;
    out->y_pitch = r.y_pitch;
    // Only read with a region left after clipping, where both are >= 0.
    out->start = uint64_t(r.column > 0 ? r.column : 0) * b + uint64_t(r.line > 0 ? r.line : 0) * s;
}

bool gles_fb_read_back(gles_context *ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                       uint32_t type, const int32_t *buf_size, void *data)
{
    gles_framebuffer *fb = ctx->fb.read;
    // Has to come before the surface is fetched further down, since it may replace the
    // attachment's storage.
    if (!glesp_reported(ctx, gles_fb_prepare_read_attachment(fb)))
        return false;
    const gles_fb_attachment *point = gles_fb_attachment_for_mask(fb, fb->read_buffer);
    // The readable size, in the surface's orientation: a window's buffers
    // have the framebuffer's size.
    uint32_t aw = fb->width, ah = fb->height;
    if (fb->name != 0)
        gles_fb_attachment_size(point, &aw, &ah);
    // W and H are in the surface's orientation, unlike gw and gh below, and the smaller of
    // attachment and framebuffer counts.
    const int32_t W = glesp_clamp_size(aw < fb->width ? aw : fb->width);
    const int32_t H = glesp_clamp_size(ah < fb->height ? ah : fb->height);

    const gles_spf spf =
        gles_format_from_format_type(format, type, gles_format_is_srgb(point->format), ctx->api_kind, nullptr);
    if (spf == GLES_SPF_NONE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_PACKED_TYPE_MISMATCH);
        return false;
    }
    const gles_format client = gles_format_from_spf(spf);
    cobj_format client_word = gles_format_client_pixel_format(client);
    // Bits per block to bytes per pixel: a 32-bit format gives 4.
    const uint32_t pixel = cobj_format_get_plane_bits_per_block(&client_word, 0) / 8;
    // The same client format in linear layout; this word describes the destination when the pixels
    // are stored.
    const cobj_format word = gles_format_build_pixel_format(spf, 0, 0, COBJ_LAYOUT_LINEAR, true, false, 0);

    gles_pixel_store store;
    gles_get_pack_state(ctx, &store, width, height);
    int32_t gw, gh;
    uint32_t rotation;
    uint8_t y_flip;
    // An odd turn swaps the sides: a default framebuffer 1920 wide and 1080 high with rotation 1
    // has gw 1080 and gh 1920.
    glesp_orientation(fb, &gw, &gh, &rotation, &y_flip);
    gles_fb_read_layout layout;
    // Takes the rectangle as the client gave it. Clipped pixels keep their place in client memory,
    // so the layout must know about them.
    gles_fb_read_layout_compute(&layout, pixel, uint32_t(store.row_length), store.alignment & 0xFFu,
                                uint32_t(store.skip_rows), uint32_t(store.skip_pixels), x, y, width, height, gw, gh,
                                rotation, y_flip);
    // 64-bit sums: a large read must not wrap below the client's size.
    if (buf_size != nullptr && uint64_t(uint32_t(*buf_size)) < layout.skip + layout.extent) {
        // Judged on the unclipped size and before the empty-read returns, so a read that lies
        // wholly outside the framebuffer still fails when the client's size is too small.
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_OUTPUT_TOO_SMALL);
        return false;
    }
    // The pitches are handed on in bits within 31 bits.
    if (layout.stride > uint64_t(INT32_MAX) / 8) {
        // The largest stride let through is 268435455 bytes, or 2147483640 bits, which still fits
        // an int32_t.
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_EXECUTION_FAILED);
        return false;
    }
    gles_buffer *pack = glesp_pack_buffer(ctx);
    uint8_t whole = 0;
    if (pack != nullptr &&
        !gles_buffer_check_pack_range(ctx, pack, uint64_t(reinterpret_cast<uintptr_t>(data)) + layout.skip, client,
                                      layout.extent, 1, &whole))
        return false;
    // The layer comes from the first surface listed for this colour point, or is 0 for an empty
    // list. The mask keeps the index within four lists.
    const gles_fb_surface_list *list = &fb->lists[point->colour_index & 3u];
    const uint32_t layer = list->count != 0 ? list->entries[0].layer : 0;

    int32_t rx = x, ry = y, rw = width, rh = height;
    gles_fb_clip_read_rect(&rx, &ry, &rw, &rh, gw, gh);
    // Nothing left after clipping is a success: the client's memory is not touched.
    if (rw == 0 || rh == 0)
        return true;
    gles_rect r = gles_fb_transform_rect(ctx, 1, {rx, ry, rw, rh});
    // The second clip is against the surface, in its own orientation; an attachment may hold less
    // than the window-space rectangle allows.
    gles_fb_clip_read_rect(&r.x, &r.y, &r.width, &r.height, W, H);
    if (r.width == 0 || r.height == 0)
        return true;

    gles_framebuffer *draw = gles_fb_get_draw_framebuffer(ctx);
    // Drawing still pending on the draw framebuffer may go to the surface about to be read, so it
    // is flushed first.
    if (draw != nullptr && !glesp_reported(ctx, gles_fb_flush(draw, 1, 0)))
        return false;
    cobj_instance *instance = nullptr;
    cdeps_tracker *tracker = nullptr;
    if (!glesp_reported(ctx,
                        gles_fb_surface_get(fb, GLES_FB_KIND_COLOUR, point->colour_index, 0, &instance, &tracker, 0)))
        return false;
    if (instance == nullptr) {
        // A point without a surface has nothing to read.
        gles_set_error(ctx, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION, GLES_FB_MESSAGE_INCOMPLETE);
        return false;
    }
    // From here the instance is held, so each way out has to release it, this one included.
    if (tracker != nullptr && !glesp_reported(ctx, gles_sync_add_wait_dependency(ctx, tracker))) {
        cobj_instance_release(instance);
        return false;
    }
    cobj_region region = {instance, uint32_t(r.x), uint32_t(r.y), layer, uint32_t(r.width), uint32_t(r.height), 1};

    const cobj_format stored = reinterpret_cast<cobj_image_instance *>(instance)->format;
    const bool yuv = gles_format_is_yuv(point->format);
    bool ok = true;
    // A named attachment in the QFBC layout was already moved at the top; the default framebuffer
    // was not, so the layout is tested again here.
    bool copied = yuv || gles_pixel_format_is_qfbc(stored) || gles_pixel_format_is_qfrc(stored);
    cdeps_tracker copy_tracker;
    if (copied) {
        // Set up only for a copy, and torn down under the same condition at the end.
        cdeps_tracker_init(&copy_tracker, ctx->device_context);
        // YUV is converted to the client's format on the way.
        cobj_format linear = yuv ? word : stored;
        if (!yuv)
            gles_pixel_format_set_layout(&linear, COBJ_LAYOUT_LINEAR);
        cobj_instance *copy = nullptr;
        ok = glesp_linear_copy(ctx, &region, tracker, linear, &copy_tracker, &copy);
        // The source is no longer needed once the copy was tried. If that failed, `copy` is NULL
        // and so is the instance from here on.
        cobj_instance_release(instance);
        instance = copy;
        // The copy holds just the region, so the origin and layer go back to 0 and only the size
        // carries over.
        region = {copy, 0, 0, 0, region.width, region.height, 1};
        // The store now has to wait for the copy's writes instead of the source's.
        tracker = &copy_tracker;
    }
    // Memory the CPU may not see: there is nothing to read.
    if (ok && cobj_instance_has_memory_flag(instance) == 0)
        ok = glesp_store(ctx, region, tracker, layout, word, client, data);
    // NULL only after a failed copy; otherwise this drops the source or the copy, whichever was
    // read.
    if (instance != nullptr)
        cobj_instance_release(instance);
    // Comes after the store, which may still wait on this tracker.
    if (copied)
        cdeps_tracker_term(&copy_tracker);
    return ok;
}

void gles_fb_read_pixels(gles_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                         void *data)
{
    // No size pointer means that the output size is not checked.
    glesp_read_pixels(ctx, x, y, width, height, format, type, nullptr, data);
}

void gles_fb_readn_pixels(gles_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, GLsizei bufSize, void *data)
{
    // Refused ahead of all other checks, so even an empty read with a bufSize of 0 is an error.
    if (bufSize <= 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_OUTPUT_TOO_SMALL);
        return;
    }
    const int32_t size = bufSize;
    glesp_read_pixels(ctx, x, y, width, height, format, type, &size, data);
}
