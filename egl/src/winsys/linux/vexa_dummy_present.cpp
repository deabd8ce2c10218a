// Presenting a window of the display-less back end: the rendered colour
// buffer is copied, plane by plane, into the frame memory the application
// described. A pre-rotated buffer is first turned upright into a temporary
// buffer. Whatever happens, the present gives its buffer count back to the
// window, so an acquisition waiting on it never blocks for good.

#include "egl/src/vexa_egl_api.h"

#include <string.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// One plane as the copies see it: size in blocks, bytes per block, stride.
struct dummyp_plane {
    uint8_t *base;
    uint32_t width;
    uint32_t height;
    uint32_t bytes;
    uint32_t stride;
};

dummyp_plane dummyp_plane_get(const egl_color_buffer *buffer, uint32_t plane)
{
    dummyp_plane p = {};
    cobj_format format = egl_color_buffer_get_format(buffer);
    p.base = static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(buffer, plane));
    egl_color_buffer_get_plane_dims(buffer, plane, &p.width, &p.height);
    p.bytes = cobj_format_get_plane_bits_per_block(&format, plane) / 8;
    p.stride = egl_color_buffer_get_line_stride(buffer, plane);
    return p;
}

// Compressed layouts have no rows of pixels to copy: the block-compressed
// framebuffer layout, and the fixed-rate one whose window has no pixel size
// (a negative pitch would write before the application's memory).
bool dummyp_layout_copyable(uint64_t format)
{
    uint32_t layout = cobj_format_layout(format);
    return layout != COBJ_LAYOUT_QFBC && layout != COBJ_LAYOUT_QFRC;
}

// A quarter turn maps a plane's rows onto columns, which only keeps the
// planes' relation when every plane's block is square (4:2:2 chroma and
// packed two-pixel blocks are not).
bool dummyp_quarter_turn_possible(const egl_color_buffer *buffer)
{
    cobj_format format = egl_color_buffer_get_format(buffer);
    for (uint32_t p = 0; p < egl_color_buffer_get_num_planes(buffer); p++) {
        uint32_t block[3] = {0, 0, 0};
        cobj_format_get_plane_block_size(&format, p, block);
        if (block[0] != block[1])
            return false;
    }
    return true;
}

uint32_t dummyp_min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Turns one plane of N-byte blocks upright into the target's plane, T(i, j)
// from the source block the rotation puts there. The walk goes in square
// tiles so that the column-wise side stays in the cache.
template <uint32_t N>
void dummyp_rotate_blocks(const dummyp_plane &from, const dummyp_plane &to, uint32_t rotation, uint32_t rows,
                          uint32_t cols)
{
    const uint32_t pw = from.width, ph = from.height;
    // Source address of T(i, 0) and the step from T(i, j) to T(i, j + 1).
    const ptrdiff_t stride = static_cast<ptrdiff_t>(from.stride);
    ptrdiff_t step = 0;
    if (rotation == 180)
        step = -static_cast<ptrdiff_t>(N);
    else if (rotation == 270)
        step = stride;
    else
        step = -stride;
    constexpr uint32_t kTile = 32;
    for (uint32_t ti = 0; ti < rows; ti += kTile) {
        uint32_t ie = ti + kTile < rows ? ti + kTile : rows;
        for (uint32_t tj = 0; tj < cols; tj += kTile) {
            uint32_t je = tj + kTile < cols ? tj + kTile : cols;
            for (uint32_t i = ti; i < ie; i++) {
                size_t si = 0, sj = 0; // source block of T(i, tj)
                if (rotation == 180) {
                    si = ph - 1 - i;
                    sj = pw - 1 - tj;
                } else if (rotation == 270) {
                    si = tj;
                    sj = pw - 1 - i;
                } else {
                    si = ph - 1 - tj;
                    sj = i;
                }
                const uint8_t *src = from.base + si * from.stride + sj * N;
                uint8_t *dst = to.base + static_cast<size_t>(i) * to.stride + static_cast<size_t>(tj) * N;
                for (uint32_t j = tj; j < je; j++, src += step, dst += N)
                    memcpy(dst, src, N);
            }
        }
    }
}

void dummyp_rotate_plane(const dummyp_plane &from, const dummyp_plane &to, uint32_t rotation)
{
    if (from.bytes != to.bytes)
        return;
    // The target's plane is the source's turned; never read past the source.
    const bool half = rotation == 180;
    const uint32_t rows = dummyp_min(to.height, half ? from.height : from.width);
    const uint32_t cols = dummyp_min(to.width, half ? from.width : from.height);
    switch (from.bytes) {
    case 1:
        dummyp_rotate_blocks<1>(from, to, rotation, rows, cols);
        break;
    case 2:
        dummyp_rotate_blocks<2>(from, to, rotation, rows, cols);
        break;
    case 4:
        dummyp_rotate_blocks<4>(from, to, rotation, rows, cols);
        break;
    case 8:
        dummyp_rotate_blocks<8>(from, to, rotation, rows, cols);
        break;
    case 16:
        dummyp_rotate_blocks<16>(from, to, rotation, rows, cols);
        break;
    default:
        break;
    }
}

// The rotated buffer turned upright into a new temporary buffer: the new
// buffer, mapped, or NULL.
egl_color_buffer *dummyp_make_upright(dummy_display *d, const dummy_window *w, egl_color_buffer *source,
                                      uint32_t rotation)
{
    uint32_t width = static_cast<uint32_t>(egl_color_buffer_get_width(source));
    uint32_t height = static_cast<uint32_t>(egl_color_buffer_get_height(source));
    if (rotation != 180) {
        uint32_t t = width;
        width = height;
        height = t;
    }
    egl_color_buffer *upright = egl_color_buffer_new(d->display, egl_color_buffer_get_format(source), width, height,
                                                     static_cast<const eglp_config *>(w->config),
                                                     static_cast<int32_t>(egl_color_buffer_get_y_inversion(source)),
                                                     egl_color_buffer_is_protected(source) != 0 ? 1 : 0, 0, nullptr);
    if (upright == nullptr)
        return nullptr;
    if (egl_color_buffer_map(upright) != EGL_SUCCESS) {
        egl_color_buffer_release(upright);
        return nullptr;
    }
    for (uint32_t p = 0; p < egl_color_buffer_get_num_planes(source); p++)
        dummyp_rotate_plane(dummyp_plane_get(source, p), dummyp_plane_get(upright, p), rotation);
    return upright;
}

// One row in 64-byte pieces: the C library's copy of a few kilobytes takes
// the string instruction, which some processors run several times slower
// when the two sides are not equally aligned, as a frame row and a buffer
// row rarely are.
void dummyp_copy_row(uint8_t *to, const uint8_t *from, size_t length)
{
    size_t i = 0;
    for (; i + 64 <= length; i += 64) {
        uint8_t piece[64];
        memcpy(piece, from + i, 64);
        memcpy(to + i, piece, 64);
    }
    memcpy(to + i, from + i, length - i);
}

// Copies rows [row, row + rows) of a plane, the bytes [start, start + length)
// of each, to the same rows and bytes of the plane's place in the memory.
// Rows that follow each other without a gap on both sides go in one copy.
void dummyp_copy_rows(const dummyp_plane &from, uint8_t *to, size_t pitch, uint32_t row, uint32_t rows, size_t start,
                      size_t length)
{
    if (length == pitch && length == from.stride) {
        memcpy(to + row * pitch, from.base + static_cast<size_t>(row) * from.stride, length * rows);
        return;
    }
    for (uint32_t k = row; k < row + rows; k++)
        dummyp_copy_row(to + k * pitch + start, from.base + static_cast<size_t>(k) * from.stride + start, length);
}

// One damage rectangle (bottom-left origin, in buffer pixels) on one plane:
// scaled to the plane's blocks, covering every block the rectangle touches,
// and kept inside the plane and the pitch.
void dummyp_copy_rectangle(const dummyp_plane &from, uint8_t *to, size_t pitch, const int32_t *rect, uint32_t fx,
                           uint32_t fy)
{
    int64_t x0 = rect[0] < 0 ? 0 : rect[0], y0 = rect[1] < 0 ? 0 : rect[1];
    int64_t x1 = static_cast<int64_t>(rect[0]) + rect[2], y1 = static_cast<int64_t>(rect[1]) + rect[3];
    if (x1 <= x0 || y1 <= y0)
        return;
    uint64_t px0 = fx != 0 ? static_cast<uint64_t>(x0) / fx : 0;
    uint64_t px1 = fx != 0 ? (static_cast<uint64_t>(x1) + fx - 1) / fx : 0;
    uint64_t py0 = fy != 0 ? static_cast<uint64_t>(y0) / fy : 0;
    uint64_t py1 = fy != 0 ? (static_cast<uint64_t>(y1) + fy - 1) / fy : 0;
    uint64_t columns = from.width < pitch / from.bytes ? from.width : pitch / from.bytes;
    px1 = px1 < columns ? px1 : columns;
    py1 = py1 < from.height ? py1 : from.height;
    if (px1 <= px0 || py1 <= py0)
        return;
    // Rows count from the bottom of the plane; the upright copy puts each
    // buffer row at the same row of the memory.
    uint32_t top = from.height - static_cast<uint32_t>(py1);
    dummyp_copy_rows(from, to, pitch, top, static_cast<uint32_t>(py1 - py0), px0 * from.bytes,
                     (px1 - px0) * from.bytes);
}

void dummyp_copy_to_memory(const dummy_window *w, const egl_color_buffer *source, int32_t count, const int32_t *rects)
{
    auto *memory = static_cast<uint8_t *>(w->memory);
    const size_t pitch = static_cast<size_t>(w->bytes_per_pixel) * static_cast<size_t>(w->display_width);
    bool exchange = dummy_format_exchanges_chroma(egl_color_buffer_get_format(source)) != 0;
    uint32_t width = static_cast<uint32_t>(egl_color_buffer_get_width(source));
    uint32_t height = static_cast<uint32_t>(egl_color_buffer_get_height(source));
    size_t offset = 0;
    uint32_t planes = egl_color_buffer_get_num_planes(source);
    for (uint32_t p = 0; p < planes; p++) {
        dummyp_plane place = dummyp_plane_get(source, p);
        // Three-plane YV12 keeps its chroma planes the other way round.
        if (exchange && planes == 3 && p != 0)
            place.base = static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(source, 3 - p));
        if (place.base != nullptr && place.bytes != 0) {
            if (rects == nullptr) {
                size_t length = dummyp_min(place.width * place.bytes, static_cast<uint32_t>(pitch));
                dummyp_copy_rows(place, memory + offset, pitch, 0, place.height, 0, length);
            } else {
                uint32_t fx = place.width != 0 ? width / place.width : 0;
                uint32_t fy = place.height != 0 ? height / place.height : 0;
                for (int32_t r = 0; r < count; r++)
                    dummyp_copy_rectangle(place, memory + offset, pitch, rects + 4 * r, fx, fy);
            }
        }
        offset += static_cast<size_t>(place.height) * pitch;
    }
}

// The copy with the buffer mapped: 1, or 0 when a mapping or the upright
// buffer could not be made.
int32_t dummyp_present_mapped(dummy_display *d, const dummy_window *w, egl_color_buffer *buffer, int32_t count,
                              const int32_t *rects)
{
    if (egl_color_buffer_map(buffer) != EGL_SUCCESS)
        return 0;
    uint32_t rotation = egl_color_buffer_get_rotation(buffer);
    egl_color_buffer_flush_mapping_to_cpu(buffer);
    int32_t result = 1;
    if (rotation == 0) {
        dummyp_copy_to_memory(w, buffer, count, rects);
    } else if (rotation == 180 || dummyp_quarter_turn_possible(buffer)) {
        egl_color_buffer *upright = dummyp_make_upright(d, w, buffer, rotation);
        if (upright != nullptr) {
            dummyp_copy_to_memory(w, upright, count, rects);
            egl_color_buffer_unmap(upright);
            egl_color_buffer_release(upright);
        } else {
            result = 0;
        }
    }
    egl_color_buffer_unmap(buffer);
    return result;
}

} // namespace

int32_t dummy_present_buffer(void *handle, void *window, egl_color_buffer *buffer, int32_t count, const int32_t *rects)
{
    auto *d = static_cast<dummy_display *>(handle);
    auto *w = static_cast<dummy_window *>(window);
    pthread_mutex_lock(&d->mutex);
    if (gbmp_surface_has_buffer(&d->windows, &w->link) == 0) {
        pthread_mutex_unlock(&d->mutex);
        return 0;
    }
    int32_t result = 1;
    if (count >= 1 && w->memory != nullptr && w->bytes_per_pixel > 0 && w->display_width > 0 &&
        egl_color_buffer_is_protected(buffer) == 0 && dummyp_layout_copyable(egl_color_buffer_get_format(buffer)))
        result = dummyp_present_mapped(d, w, buffer, count, rects);
    pthread_mutex_unlock(&d->mutex);
    dummy_window_buffer_presented(w);
    return result;
}
