// Frame dumps: the switch and the frame numbers, the selection of frames by
// range, frequency and list, and the files: QFBC buffers as a 32-byte
// header and plane 0's memory, QFRC buffers as every plane's memory, other
// YUV buffers row by row, everything else as a 32-bit TGA image.

#include "egl/src/vexa_egl_frame_dump.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_host_image.h"
#include "surfaces/vexa_cobj_region.h"

namespace {

// Chooses which presented frames to save and writes each in a form that depends on its surface
// layout. The entry function applies the selection rule, turns away protected buffers, obtains the
// surface's instance and holds it until one of four writers returns. The selection settings are
// read once under a mutex and copied out, while the switch and the frame counter are atomics that
// take no lock. Writers report nothing and stop at the first failure, so a file may be left short.
constexpr uint32_t kNameSize = 50;
constexpr uint64_t kTgaFormat = 0x10bb004u;
constexpr uint64_t kSrgbBit = 1u << 20;

uint8_t g_enabled;      // atomic
uint8_t g_enabled_read; // atomic
uint32_t g_counter;     // atomic
// Guards g_settings and g_settings_read.
pthread_mutex_t g_settings_mutex = PTHREAD_MUTEX_INITIALIZER;
eglp_frame_dump_settings g_settings;
// Once set it stays set: eglp_frame_dump_reset makes only the switch be read again, not these
// settings.
uint8_t g_settings_read;

// Owns the stream. The destructor closes it, which lets the writers return early from any point
// after opening.
struct eglp_file {
    FILE *stream = nullptr;
    bool open(const char *name)
    {
        return cdbg_file_open(&stream, CDBG_FILE_KIND_LOCAL, name, CDBG_FILE_MODE_WRITE) == 0 && stream != nullptr;
    }
    // An empty write counts as success without calling fwrite, which would return 0 for it. The
    // data goes out as one item, so a partial write is a failure.
    bool write(const void *data, size_t size) { return size == 0 || fwrite(data, size, 1, stream) == 1; }
    ~eglp_file()
    {
        if (stream != nullptr)
            fclose(stream);
    }
};

// Stores the low byte first whatever the host's byte order; 0x0102 becomes 02 01.
void eglp_put16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void eglp_put32(uint8_t *p, uint32_t v)
{
    eglp_put16(p, v);
    eglp_put16(p + 2, v >> 16);
}

// "frame_<n>" with the extension of the file's form.
void eglp_file_name(char (&name)[kNameSize], uint32_t number, const char *extension)
{
    snprintf(name, sizeof(name), "frame_%u.%s", number, extension);
}

// Rounds up: 1080 rows in blocks of 16 give 1095 / 16 = 68. The divisor must not be zero.
uint32_t eglp_ceil_div(uint32_t a, uint32_t b)
{
    return (a + b - 1) / b;
}

// The format with the linear layout and the block-compressed codes
// replaced by their plain equivalents.
uint64_t eglp_linear_equivalent(uint64_t format)
{
    // Pairs of format ids in decimal, compressed first. 43 is 0x2B, the id of YU10 in the fourcc
    // table, and becomes 55, which is 0x37, the id of P010. Ids not listed stay as they are.
    static const uint32_t kCodes[4][2] = {{27, 39}, {34, 37}, {43, 55}, {44, 53}};
    uint64_t linear = (format & ~(static_cast<uint64_t>(0xF) << 23)) | static_cast<uint64_t>(COBJ_LAYOUT_LINEAR) << 23;
    const auto code = static_cast<uint32_t>((linear >> 12) & 0xFF);
    for (const auto &c : kCodes)
        if (code == c[0])
            linear = (linear & ~(static_cast<uint64_t>(0xFF) << 12)) | static_cast<uint64_t>(c[1]) << 12;
    return linear;
}

void eglp_dump_qfbc(egl_color_buffer *b, const cobj_image_instance *image, uint32_t number)
{
    const uint64_t format = egl_color_buffer_get_format(b);
    // These bits hold the modifier's block number less one, as eglp_qfbc_params stored it, so the
    // wide form is block 2.
    const bool wide = ((format >> 32) & 7) == 1; // superblocks of 32 x 8
    const uint32_t sw = wide ? 32 : 16, sh = wide ? 8 : 16;
    uint8_t header[32] = {};
    uint8_t code = 0;
    cobj_format word = format;
    if (cobj_format_is_yuv(&word)) {
        int32_t c[4];
        egl_color_buffer_get_yuva_comp_sizes(format, c);
        header[12] = 3;
        for (uint32_t i = 0; i < 3; i++)
            header[16 + i] = static_cast<uint8_t>(c[i]);
        // Chroma subsampling is read from the linear form: from plane 1 if there are several
        // planes, otherwise from plane 0. A block size above 1 in a direction means chroma is
        // halved or coarser that way.
        cobj_format linear = eglp_linear_equivalent(format);
        uint32_t block[3] = {1, 1, 1};
        cobj_format_get_plane_block_size(&linear, cobj_format_get_plane_count(&linear) > 1 ? 1 : 0, block);
        const bool horizontal = block[0] > 1, vertical = block[1] > 1;
        // Subsampling in the vertical direction alone has no code, so no file is made.
        if (vertical && !horizontal)
            return;
        // With 16 x 16 superblocks the codes are 1 for both directions, 2 for horizontal only and
        // 0 for none; the wide form uses 5, 6 and 4.
        code =
            static_cast<uint8_t>(wide ? (horizontal ? (vertical ? 5 : 6) : 4) : (horizontal ? (vertical ? 1 : 2) : 0));
    } else {
        cobj_component_layout layout;
        cobj_format_get_component_layout(&word, &layout);
        header[12] = cobj_format_get_component_count(&word);
        // The sizes fill bytes 16 to 19 at most; the superblock counts start at byte 20.
        for (uint32_t i = 0; i < 4 && i < header[12]; i++)
            header[16 + i] = layout.channel[i].size;
        code = static_cast<uint8_t>(wide ? (egl_color_buffer_rgb_format_get_bpp(format) <= 16 ? 4 : 3) : 0);
    }
    // Mapped before the file is opened, so a failed mapping leaves no file behind.
    cmem_mapping m{};
    if (cmem_gpu_mem_map(&b->plane_memory[0].mem, &m) != 0)
        return;
    char name[kNameSize];
    eglp_file_name(name, number, "qfb");
    eglp_file file;
    if (file.open(name)) {
        memcpy(header, "QFBC", 4);
        eglp_put16(header + 4, 32);
        eglp_put16(header + 6, 5);
        eglp_put32(header + 8, static_cast<uint32_t>(m.size));
        header[13] = code;
        // Bits 29, 30 and 31 are the options that eglp_qfbc_params sets from modifier bits 0x10,
        // 0x20 and 0x100. The last of them goes to byte 30 below.
        header[14] = static_cast<uint8_t>((format >> 29) & 1);
        header[15] = static_cast<uint8_t>((format >> 30) & 1);
        // The size in superblocks, rounded up: 1920 x 1080 gives 120 by 68, or 60 by 135 in the
        // wide form.
        eglp_put16(header + 20, eglp_ceil_div(image->width, sw));
        eglp_put16(header + 22, eglp_ceil_div(image->height, sh));
        eglp_put16(header + 24, image->width);
        eglp_put16(header + 26, image->height);
        header[30] = static_cast<uint8_t>((format >> 31) & 1);
        // Has to come before the first read through m.cpu, so that the file gets what the GPU
        // wrote.
        cmem_mapping_sync_to_cpu(&m);
        if (file.write(header, sizeof(header)))
            (void)file.write(m.cpu, m.size);
    }
    cmem_mapping_release(&m);
}

void eglp_dump_qfrc(egl_color_buffer *b, uint32_t number)
{
    char name[kNameSize];
    eglp_file_name(name, number, "qfrc");
    eglp_file file;
    if (!file.open(name))
        return;
    // Planes follow one another without a header or separator, so whoever reads the file must know
    // their sizes.
    for (uint32_t i = 0; i < egl_color_buffer_get_num_planes(b) && i < 4; i++) {
        cmem_mapping m{};
        if (cmem_gpu_mem_map(&b->plane_memory[i].mem, &m) != 0)
            return;
        cmem_mapping_sync_to_cpu(&m);
        // The result is kept so that the mapping is released before a failure returns.
        bool written = file.write(m.cpu, m.size);
        cmem_mapping_release(&m);
        if (!written)
            return;
    }
}

void eglp_dump_yuv(cobj_instance *instance, const cobj_image_instance *image, uint32_t number)
{
    char name[kNameSize];
    eglp_file_name(name, number, "yuv");
    eglp_file file;
    if (!file.open(name))
        return;
    cobj_format format = image->format;
    for (uint32_t p = 0; p < cobj_format_get_plane_count(&format); p++) {
        cobj_host_image view{};
        cobj_mapping mapping{};
        if (cobj_instance_map_plane(instance, p, &view, &mapping) != 0)
            return;
        cmem_mapping_sync_to_cpu(&mapping.map);
        // The pitch is in bits. A negative pitch, or one that is not a whole number of bytes,
        // cannot be walked by the loop below, so the dump ends there.
        bool ok = view.row_pitch >= 0 && view.row_pitch % 8 == 0;
        if (ok) {
            uint32_t tile[3] = {1, 1, 1};
            const uint32_t bits = cobj_format_get_plane_tile_bits(&format, p, tile);
            // Counts whole tiles and then rounds bits up to bytes. With 16-bit tiles two pixels
            // wide, a width of 1919 gives 960 tiles, or 1920 bytes. Padding up to the row pitch is
            // not written.
            const uint64_t row_bytes = (static_cast<uint64_t>(bits) * eglp_ceil_div(image->width, tile[0]) + 7) / 8;
            const uint32_t rows = eglp_ceil_div(image->height, tile[1]);
            const auto *at = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(view.base));
            for (uint32_t r = 0; r < rows && ok; r++)
                ok = file.write(at + static_cast<uint64_t>(r) * (static_cast<uint32_t>(view.row_pitch) / 8), row_bytes);
        }
        // Reached on success and failure alike, so each mapped plane is unmapped before the
        // function can return.
        cobj_unmap_memory(&mapping);
        if (!ok)
            return;
    }
    fflush(file.stream);
}

void eglp_dump_tga(egl_color_buffer *b, cobj_instance *instance, const cobj_image_instance *image, uint32_t number)
{
    const uint32_t w = image->width, h = image->height;
    const uint64_t size = static_cast<uint64_t>(w) * 4 * h;
    // Asks for at least one byte, so an empty image does not depend on how the heap treats a size
    // of zero.
    auto *pixels = static_cast<uint8_t *>(cmem_heap_alloc(eglp_device_heap(b->display), size != 0 ? size : 1));
    if (pixels == nullptr)
        return;
    cobj_region region;
    cobj_region_init(&region, instance);
    cobj_host_image host{};
    const bool flipped = egl_color_buffer_get_y_inversion(b) != 0;
    // A y-inverted buffer fills the image bottom-up.
    host.base = reinterpret_cast<uintptr_t>(pixels) + (flipped && h > 0 ? static_cast<uint64_t>(h - 1) * w * 4 : 0);
    host.element_pitch = 32;
    // The pitch is in bits, and a negative one goes with a base at the last row. For a flipped 100
    // x 50 image the base is at byte 19600 and each row steps back 400 bytes.
    host.row_pitch = static_cast<int32_t>(w * 32) * (flipped ? -1 : 1);
    // Carries over the buffer's own sRGB bit, so both sides of the read agree on it.
    host.format = kTgaFormat | (egl_color_buffer_get_format(b) & kSrgbBit);
    // The file is created only after the pixels have been read, so a failed read leaves none.
    if (cobj_region_read(&host, &region) == 0) {
        char name[kNameSize];
        eglp_file_name(name, number, "tga");
        eglp_file file;
        if (file.open(name)) {
            // Type 2 in byte 2 is TGA's uncompressed true colour, with 32 bits per pixel in byte
            // 16. Byte 17 stays zero, which tells a reader that the first stored row is the bottom
            // one.
            uint8_t header[18] = {};
            header[2] = 2;
            header[7] = 32;
            eglp_put16(header + 12, w);
            eglp_put16(header + 14, h);
            header[16] = 32;
            if (file.write(header, sizeof(header)) && file.write(pixels, size))
                fflush(file.stream);
        }
    }
    cmem_heap_free(pixels);
}

} // namespace

bool eglp_frame_dump_enabled(void)
{
    // Several threads may get here first and each read the variable. g_enabled is stored before
    // the release store of g_enabled_read, so a thread that sees the flag set also sees the value.
    if (!__atomic_load_n(&g_enabled_read, __ATOMIC_ACQUIRE)) {
        char value[2];
        bool on = cdbg_env_get("VEXA_SAVE_FRAMES_TO_FILE", value, sizeof(value)) == 1 && value[0] != '0';
        __atomic_store_n(&g_enabled, on ? 1 : 0, __ATOMIC_RELAXED);
        __atomic_store_n(&g_enabled_read, 1, __ATOMIC_RELEASE);
    }
    return __atomic_load_n(&g_enabled, __ATOMIC_RELAXED) != 0;
}

void eglp_frame_dump_reset(void)
{
    // The old switch value stays until the next query reads the variable again; the frame counter
    // keeps running.
    __atomic_store_n(&g_enabled_read, 0, __ATOMIC_RELEASE);
}

uint32_t eglp_frame_dump_next_number(void)
{
    // Returns the value before the increment. After 4294967295 the count wraps to 0.
    return __atomic_fetch_add(&g_counter, 1, __ATOMIC_RELAXED);
}

void eglp_frame_dump_read_settings(eglp_frame_dump_settings *out)
{
    *out = eglp_frame_dump_settings{};
    // Without any variables the range is unlimited and the frequency is 1, so each frame is
    // selected.
    out->last = 0xFFFFFFFFu;
    out->frequency = 1;
    char range[16];
    if (cdbg_env_get("VEXA_SAVE_FRAMES_TO_FILE_RANGE", range, sizeof(range)) >= 0) {
        uint32_t first = 0, last = 0;
        // Both numbers are needed: "10,20" gives 2 and sets the range, while "10" gives 1 and
        // leaves the defaults.
        out->range_values = sscanf(range, "%u,%u", &first, &last);
        if (out->range_values == 2) {
            out->first = first;
            out->last = last;
        }
    }
    char frequency[8];
    if (cdbg_env_get("VEXA_SAVE_FRAMES_TO_FILE_FREQUENCY", frequency, sizeof(frequency)) >= 0) {
        // Text without a leading number gives 0, which keeps the frequency at 1. This matters
        // because the selection rule divides by it.
        long value = strtol(frequency, nullptr, 10);
        if (value > 0 && value <= 0xFFFFFFFFL)
            out->frequency = static_cast<uint32_t>(value);
    }
    char list[40];
    if (cdbg_env_get("VEXA_SAVE_FRAMES_LIST", list, sizeof(list)) >= 0) {
        char *rest = list;
        uint32_t items = 0;
        for (char *item = strsep(&rest, ","); item != nullptr; item = strsep(&rest, ",")) {
            // The sixth item sets the overflow and ends the loop, so list_count cannot pass the
            // five slots. An empty item, as in "3,,7", uses up one of the five turns but stores
            // nothing.
            if (items++ == 5) {
                out->list_overflow = 1;
                break;
            }
            uint32_t n = 0;
            if (sscanf(item, "%u", &n) == 1)
                out->list[out->list_count++] = n;
        }
    }
}

bool eglp_frame_dump_is_selected(const eglp_frame_dump_settings *s, uint32_t n)
{
    const bool periodic = n % s->frequency == 0;
    // An overflowing list also switches the range off, not just the list.
    if (s->list_overflow)
        return periodic;
    bool listed = false;
    for (uint32_t i = 0; i < s->list_count; i++)
        listed = listed || s->list[i] == n;
    // Outside the range only listed frames count. With range 10 to 20, frequency 5 and list 3,
    // frames 3, 10, 15 and 20 are written, but 5 is not.
    if (s->range_values == 2 && (n < s->first || n > s->last))
        return listed;
    return listed || periodic;
}

bool eglp_frame_dump_selected(uint32_t number)
{
    pthread_mutex_lock(&g_settings_mutex);
    if (!g_settings_read) {
        eglp_frame_dump_read_settings(&g_settings);
        g_settings_read = 1;
    }
    // Copied under the lock, so the rule itself runs without holding it.
    eglp_frame_dump_settings settings = g_settings;
    pthread_mutex_unlock(&g_settings_mutex);
    return eglp_frame_dump_is_selected(&settings, number);
}

void eglp_frame_dump(egl_color_buffer *buffer, uint32_t number)
{
    if (!eglp_frame_dump_selected(number))
        return;
    if (egl_color_buffer_is_protected(buffer))
        return;
    cobj_template *surface = eglp_color_buffer_get_surface(buffer);
    if (surface == nullptr)
        return;
    cobj_instance *instance = cobj_template_get_instance(surface);
    // The surface is given back at once, even when no instance came; from here on only the
    // instance is held, until the end of the function.
    cobj_template_release(surface);
    if (instance == nullptr)
        return;
    auto *image = reinterpret_cast<cobj_image_instance *>(instance);
    const uint64_t format = egl_color_buffer_get_format(buffer);
    cobj_format word = format;
    const uint32_t layout = cobj_format_layout(word);
    // The layout is tested before YUV because a compressed YUV buffer has to go to the writer for
    // its layout and not to the row-by-row one.
    if (layout == COBJ_LAYOUT_QFBC)
        eglp_dump_qfbc(buffer, image, number);
    else if (layout == COBJ_LAYOUT_QFRC)
        eglp_dump_qfrc(buffer, number);
    else if (cobj_format_is_yuv(&word))
        eglp_dump_yuv(instance, image, number);
    else
        eglp_dump_tga(buffer, instance, image, number);
    cobj_instance_release(instance);
}
