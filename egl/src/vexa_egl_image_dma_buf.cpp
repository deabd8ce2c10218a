// Linux dma-buf images: the attribute names images accept per target, the
// import of a dma-buf described by fourcc, planes and format modifier, and
// the queries of the fourccs and modifiers the device imports.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_surface.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Sizes both name tables and bounds the loops that look for names of planes the format does not
// have.
constexpr uint32_t kMaxPlanes = 4;
// Equals what eglp_option_word_modifier builds from a word with just bits 0 and 12 set: 0x08 in
// the top byte and block value 1. The modifier query uses it to find out whether a fourcc has a
// QFBC form.
constexpr uint64_t kQfbc16x16 = 0x0800000000000001ull;

// The FD, OFFSET and PITCH names of planes 0 to 3, and the modifier LO and
// HI names.
constexpr int32_t kPlaneNames[kMaxPlanes][3] = {
    {EGL_DMA_BUF_PLANE0_FD_EXT, EGL_DMA_BUF_PLANE0_OFFSET_EXT, EGL_DMA_BUF_PLANE0_PITCH_EXT},
    {EGL_DMA_BUF_PLANE1_FD_EXT, EGL_DMA_BUF_PLANE1_OFFSET_EXT, EGL_DMA_BUF_PLANE1_PITCH_EXT},
    {EGL_DMA_BUF_PLANE2_FD_EXT, EGL_DMA_BUF_PLANE2_OFFSET_EXT, EGL_DMA_BUF_PLANE2_PITCH_EXT},
    {EGL_DMA_BUF_PLANE3_FD_EXT, EGL_DMA_BUF_PLANE3_OFFSET_EXT, EGL_DMA_BUF_PLANE3_PITCH_EXT},
};
// A modifier has 64 bits and an attribute value 32, so each plane's modifier arrives as two halves
// that eglp_dma_buf_modifier joins.
constexpr int32_t kModifierNames[kMaxPlanes][2] = {
    {EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT, EGL_DMA_BUF_PLANE0_MODIFIER_HI_EXT},
    {EGL_DMA_BUF_PLANE1_MODIFIER_LO_EXT, EGL_DMA_BUF_PLANE1_MODIFIER_HI_EXT},
    {EGL_DMA_BUF_PLANE2_MODIFIER_LO_EXT, EGL_DMA_BUF_PLANE2_MODIFIER_HI_EXT},
    {EGL_DMA_BUF_PLANE3_MODIFIER_LO_EXT, EGL_DMA_BUF_PLANE3_MODIFIER_HI_EXT},
};

bool eglp_is_dma_buf_name(int32_t name)
{
    // The FD, OFFSET and PITCH names of planes 0 to 2 have consecutive values, so one range test
    // covers all nine.
    if (name >= EGL_DMA_BUF_PLANE0_FD_EXT && name <= EGL_DMA_BUF_PLANE2_PITCH_EXT)
        return true;
    // This second run starts with plane 3's three names and continues through the LO and HI names
    // of planes 0 to 3, so the lower planes' modifiers are accepted here as well.
    if (name >= EGL_DMA_BUF_PLANE3_FD_EXT && name <= EGL_DMA_BUF_PLANE3_MODIFIER_HI_EXT)
        return true;
    switch (name) {
    case EGL_WIDTH:
    case EGL_HEIGHT:
    case EGL_LINUX_DRM_FOURCC_EXT:
    case EGL_YUV_COLOR_SPACE_HINT_EXT:
    case EGL_SAMPLE_RANGE_HINT_EXT:
    case EGL_YUV_CHROMA_HORIZONTAL_SITING_HINT_EXT:
    case EGL_YUV_CHROMA_VERTICAL_SITING_HINT_EXT:
        return true;
    default:
        return false;
    }
}

bool eglp_is_texture_target(uint32_t target)
{
    // The six cube map faces have consecutive values from positive X to negative Z.
    return target == EGL_GL_TEXTURE_2D_KHR ||
           (target >= EGL_GL_TEXTURE_CUBE_MAP_POSITIVE_X_KHR && target <= EGL_GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_KHR);
}

// Blank-padded codes, grouped by plane count.
const char *const kOnePlane[] = {"C8  ", "R8  ", "R16 ", "RG16", "BG16", "RGB8", "BGR8", "GR32", "AR12", "XR12", "AB12",
                                 "XB12", "RA12", "RX12", "BA12", "BX12", "AR15", "XR15", "AB15", "XB15", "RA15", "RX15",
                                 "BA15", "BX15", "AR24", "XR24", "AB24", "XB24", "RA24", "RX24", "BA24", "BX24", "RG24",
                                 "BG24", "AR30", "XR30", "AB30", "XB30", "RA30", "RX30", "BA30", "BX30", "AB4H", "YUYV",
                                 "YVYU", "UYVY", "VYUY", "AYUV", "Y210", "Y410", "Y0L2", "YU08", "YU10"};
const char *const kTwoPlanes[] = {"NV12", "NV21", "NV16", "NV61", "NV15", "P010", "P210"};
const char *const kThreePlanes[] = {"YU12", "YV12", "YU11", "YV11", "YU16", "YV16",
                                    "YU24", "YV24", "YUV9", "YVU9", "Q410", "Q401"};

// Reads exactly four characters, so the padding blanks of the short codes are part of the value
// compared.
uint32_t eglp_code(const char *text)
{
    return eglp_fourcc(text[0], text[1], text[2], text[3]);
}

template <size_t N> bool eglp_listed(const char *const (&codes)[N], uint32_t fourcc)
{
    for (const char *c : codes)
        if (eglp_code(c) == fourcc)
            return true;
    return false;
}

// Returns 0 for a fourcc in none of the three lists, which eglp_image_import_dma_buf turns into
// EGL_BAD_MATCH.
uint32_t eglp_dma_buf_plane_count(uint32_t fourcc)
{
    if (eglp_listed(kOnePlane, fourcc))
        return 1;
    if (eglp_listed(kTwoPlanes, fourcc))
        return 2;
    return eglp_listed(kThreePlanes, fourcc) ? 3 : 0;
}

bool eglp_find(const int32_t *list, int32_t name, int32_t *value)
{
    return eglp_attrib_list_find(list, name, value) != 0;
}

// EGL_SUCCESS with the modifier (0 when none is given), or the error.
int32_t eglp_dma_buf_modifier(const int32_t *list, uint32_t planes, uint64_t *out)
{
    int32_t lo = 0, hi = 0;
    bool has_lo = eglp_find(list, kModifierNames[0][0], &lo), has_hi = eglp_find(list, kModifierNames[0][1], &hi);
    *out = 0;
    // One half without the other does not form a modifier.
    if (has_lo != has_hi)
        return EGL_BAD_PARAMETER;
    // The planes share one modifier: if plane 0 has one, the format's other planes must repeat
    // both halves, and planes past the format may carry none. For NV12 with a modifier, plane 1
    // must match plane 0, while a half given for plane 2 or 3 is an error.
    for (uint32_t k = 1; k < kMaxPlanes; k++) {
        int32_t plo = 0, phi = 0;
        bool given_lo = eglp_find(list, kModifierNames[k][0], &plo),
             given_hi = eglp_find(list, kModifierNames[k][1], &phi);
        if (k >= planes) {
            if (given_lo || given_hi)
                return EGL_BAD_PARAMETER;
        } else if (has_lo && (!given_lo || !given_hi || plo != lo || phi != hi)) {
            return EGL_BAD_PARAMETER;
        }
    }
    // Both halves go through uint32_t first, or a low half with its top bit set would sign-extend
    // and overwrite the high half with ones. For example, hi 0x08000000 and lo 1 give
    // 0x0800000000000001.
    if (has_lo)
        *out = static_cast<uint32_t>(lo) | static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32;
    return EGL_SUCCESS;
}

// EGL_SUCCESS with the colour information word of the hints, or the error.
int32_t eglp_dma_buf_color_info(const int32_t *list, uint32_t *out)
{
    // Siting hints are checked for a legal value but add nothing to the resulting word.
    for (int32_t name : {EGL_YUV_CHROMA_HORIZONTAL_SITING_HINT_EXT, EGL_YUV_CHROMA_VERTICAL_SITING_HINT_EXT}) {
        int32_t siting = 0;
        if (eglp_find(list, name, &siting) && siting != EGL_YUV_CHROMA_SITING_0_EXT &&
            siting != EGL_YUV_CHROMA_SITING_0_5_EXT)
            return EGL_BAD_ATTRIBUTE;
    }
    // These defaults stand when the list lacks the hint, which is why the results of the two
    // lookups below are ignored.
    int32_t space = EGL_ITU_REC601_EXT, range = EGL_YUV_NARROW_RANGE_EXT;
    eglp_find(list, EGL_YUV_COLOR_SPACE_HINT_EXT, &space);
    eglp_find(list, EGL_SAMPLE_RANGE_HINT_EXT, &range);
    // The colour space is a number from 1 to 3 in the low bits, and bit 16 marks full range: Rec.
    // 709 with full range gives 0x10002.
    uint32_t info;
    if (space == EGL_ITU_REC601_EXT)
        info = 1;
    else if (space == EGL_ITU_REC709_EXT)
        info = 2;
    else if (space == EGL_ITU_REC2020_EXT)
        info = 3;
    else
        return EGL_BAD_ATTRIBUTE;
    if (range == EGL_YUV_FULL_RANGE_EXT)
        info |= 0x10000;
    else if (range != EGL_YUV_NARROW_RANGE_EXT)
        return EGL_BAD_ATTRIBUTE;
    *out = info;
    return EGL_SUCCESS;
}

// Rows of buffer plane `plane`: later planes are as many rows shorter as the
// format subsamples its chroma vertically (compressed layouts included,
// whose block sizes say nothing of it).
int64_t eglp_dma_buf_plane_rows(uint64_t format, uint32_t plane, int32_t height)
{
    // Plane 0 has the full height, so the descriptor is looked up just for later planes; without a
    // descriptor they count as full height too. With sub_y 1, a height of 1080 gives 540 rows.
    const cobj_hw_format_desc *desc = plane != 0 ? cobj_hw_format_desc_get(&format) : nullptr;
    return desc != nullptr ? height >> desc->sub_y : height;
}

// EGL_SUCCESS with the plane descriptors and the y-inversion flag, or the
// error.
int32_t eglp_dma_buf_planes(const int32_t *list, uint32_t fourcc, uint32_t planes, uint64_t format, int32_t height,
                            egl_color_buffer_plane_desc *desc, int32_t *y_inverted)
{
    // An FD, OFFSET or PITCH for a plane the format lacks is refused with EGL_BAD_ATTRIBUTE,
    // whereas a missing one for a plane it has is EGL_BAD_PARAMETER further down.
    for (uint32_t k = planes; k < kMaxPlanes; k++)
        for (int32_t name : kPlaneNames[k])
            if (eglp_check_attribute_present(list, name))
                return EGL_BAD_ATTRIBUTE;
    memset(desc, 0, sizeof(*desc));
    int32_t negative = 0, positive = 0;
    for (uint32_t k = 0; k < planes; k++) {
        // YV12 gives V before U; buffers keep Y, U, V.
        uint32_t slot = fourcc == eglp_fourcc('Y', 'V', '1', '2') && k != 0 ? 3 - k : k;
        // Pitch is the one value of the three that may be negative; its sign tells the row order
        // and is counted to compare the planes.
        int32_t fd = 0, offset = 0, pitch = 0;
        if (!eglp_find(list, kPlaneNames[k][0], &fd) || !eglp_find(list, kPlaneNames[k][1], &offset) ||
            !eglp_find(list, kPlaneNames[k][2], &pitch) || fd < 0 || offset < 0)
            return EGL_BAD_PARAMETER;
        (pitch < 0 ? negative : positive)++;
        // Values are read by attribute plane k but stored by slot, so for YV12 plane 1 lands in
        // slot 2 and plane 2 in slot 1. The descriptor number is stored as given, neither
        // duplicated nor closed here.
        desc->fd[slot] = fd;
        desc->offset[slot] = offset;
        desc->line_stride[slot] = pitch;
        desc->import_type[slot] = EGLP_IMPORT_DMA_BUF;
    }
    // There is a single inversion flag for the whole buffer, so planes cannot differ in row order.
    if (negative != 0 && positive != 0)
        return EGL_BAD_PARAMETER;
    *y_inverted = negative != 0;
    for (uint32_t k = 0; negative != 0 && k < planes; k++) {
        // A bottom-up image: the given offset is the last row's.
        int64_t pitch = -static_cast<int64_t>(desc->line_stride[k]);
        // Moves the offset back to the lowest row in memory, in 64 bits because pitch times rows
        // can exceed 32. With pitch -256, offset 768 and 4 rows, the stride becomes 256 and the
        // offset 768 - 256 * 3 = 0; a smaller offset would start before the buffer and is refused.
        int64_t first = desc->offset[k] - pitch * (eglp_dma_buf_plane_rows(format, k, height) - 1);
        if (first < 0)
            return EGL_BAD_PARAMETER;
        desc->line_stride[k] = static_cast<int32_t>(pitch);
        desc->offset[k] = static_cast<int32_t>(first);
    }
    return EGL_SUCCESS;
}

// The modifier of a QFBC option word the device reports.
uint64_t eglp_option_word_modifier(uint32_t word)
{
    // Without bit 0 the word gives modifier 0, the same value an attribute list without modifiers
    // gets.
    if ((word & 1) == 0)
        return 0;
    uint64_t block = 0;
    if ((word & 1u << 12) != 0)
        block = 1;
    if ((word & 1u << 2) != 0)
        block += 2;
    // The order of these tests matters: bit 8 replaces what bits 12 and 2 gave, and bit 11 then
    // adds to the result. Word 0x905 has bits 0, 2, 8 and 11 set and goes through 2 and 3 to 7.
    if ((word & 1u << 8) != 0)
        block = 3;
    if ((word & 1u << 11) != 0)
        block += 4;
    uint64_t modifier = 0x08ull << 56 | block;
    // Pairs of a bit in the word and its bit in the modifier. The targets are bits 4 to 12, clear
    // of the block value in bits 0 to 2. Word 0x100B gives block 1, bit 6 from bit 3 and bit 5
    // from bit 1, so 0x0800000000000061.
    const uint32_t moves[][2] = {{3, 6}, {1, 5}, {4, 4}, {6, 8}, {10, 11}, {13, 9}, {9, 10}, {14, 12}};
    for (const auto &m : moves)
        if ((word & 1u << m[0]) != 0)
            modifier |= 1ull << m[1];
    return modifier;
}

// The argument rules both queries share.
bool eglp_query_arguments_valid(int32_t max, const void *array, const int32_t *count)
{
    // A maximum of 0 asks for the count, so the count pointer is required and the array may be
    // null; a positive maximum requires the array and leaves the count optional.
    return max >= 0 && !(max > 0 && array == nullptr) && !(max == 0 && count == nullptr);
}

// The entry frame of the two queries: thread state, display checks, error.
template <typename Body> EGLBoolean eglp_dma_buf_query(EGLDisplay dpy, Body body)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *display = static_cast<egl_display *>(dpy);
    // Success takes a reference that keeps the display while the body runs; it is released just on
    // that path, since a failed check leaves nothing to give back.
    int32_t error = egl_check_display_valid_and_retain(display);
    if (error == EGL_SUCCESS) {
        error = body(display);
        egl_display_release(display);
    }
    // Written on success as well, so a completed query replaces an earlier error of the thread.
    state->error = static_cast<uint32_t>(error);
    return error == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

bool eglp_fourcc_in_tables(uint32_t fourcc)
{
    // Searches the same tables that eglQueryDmaBufFormatsEXT lists, not the plane count lists the
    // import uses.
    for (const eglp_drm_rgb_format &r : drm_rgb_format_table)
        if (r.fourcc == fourcc)
            return true;
    return eglp_fourcc_is_yuv(fourcc) != 0;
}

} // namespace

int32_t eglp_image_attribute_hook(void *question)
{
    auto *q = static_cast<eglp_image_attribute_question *>(question);
    switch (q->attribute) {
    case EGL_IMAGE_PRESERVED_KHR:
    case EGL_GL_COLORSPACE:
        return EGL_SUCCESS;
    case EGL_GL_TEXTURE_LEVEL_KHR:
        return eglp_is_texture_target(q->target) ? EGL_SUCCESS : EGL_BAD_MATCH;
    default:
        // A known name on the wrong target is EGL_BAD_MATCH; a name no target takes is
        // EGL_BAD_PARAMETER.
        if (eglp_is_dma_buf_name(q->attribute))
            return q->target == EGL_LINUX_DMA_BUF_EXT ? EGL_SUCCESS : EGL_BAD_MATCH;
        return EGL_BAD_PARAMETER;
    }
}

int32_t eglp_image_import_dma_buf(egl_display *display, void *buffer, const int32_t *list, egl_color_buffer **out)
{
    int32_t width = 0, height = 0, code = 0;
    // The attributes alone describe the image, so a client buffer must not be given, and width,
    // height and fourcc are mandatory.
    if (buffer != nullptr || !eglp_find(list, EGL_WIDTH, &width) || !eglp_find(list, EGL_HEIGHT, &height) ||
        !eglp_find(list, EGL_LINUX_DRM_FOURCC_EXT, &code) || width < 0 || height < 0 || code == 0)
        return EGL_BAD_PARAMETER;
    auto fourcc = static_cast<uint32_t>(code);
    uint32_t planes = eglp_dma_buf_plane_count(fourcc);
    if (planes == 0)
        return EGL_BAD_MATCH;
    uint64_t modifier = 0;
    int32_t error = eglp_dma_buf_modifier(list, planes, &modifier);
    uint32_t color_info = 0;
    if (error == EGL_SUCCESS)
        error = eglp_dma_buf_color_info(list, &color_info);
    if (error != EGL_SUCCESS)
        return error;
    // Needs the checked modifier and colour word, and has to come before the planes are read,
    // because the row count of a bottom-up plane depends on the format.
    uint64_t format = egl_cobj_surface_format_create(fourcc, modifier, color_info);
    if (format == 0)
        return EGL_BAD_MATCH;
    egl_color_buffer_plane_desc desc;
    int32_t y_inverted = 0;
    error = eglp_dma_buf_planes(list, fourcc, planes, format, height, &desc, &y_inverted);
    if (error != EGL_SUCCESS)
        return error;
    *out = egl_color_buffer_wrap_external_planar(display, &desc, static_cast<uint32_t>(width),
                                                 static_cast<uint32_t>(height), nullptr, format, y_inverted, 0, 0, 0,
                                                 nullptr);
    return *out != nullptr ? EGL_SUCCESS : EGL_BAD_ALLOC;
}

EGLBoolean eglQueryDmaBufFormatsEXT(EGLDisplay dpy, EGLint max_formats, EGLint *formats, EGLint *num_formats)
{
    return eglp_dma_buf_query(dpy, [&](egl_display *) {
        if (!eglp_query_arguments_valid(max_formats, formats, num_formats))
            return EGL_BAD_PARAMETER;
        constexpr uint32_t total = EGLP_DRM_RGB_FORMATS + EGLP_DRM_YUV_FORMATS;
        if (max_formats == 0) {
            *num_formats = total;
            return EGL_SUCCESS;
        }
        uint32_t n = static_cast<uint32_t>(max_formats) < total ? static_cast<uint32_t>(max_formats) : total;
        // One index runs over both tables, RGB first; past the RGB entries it is rebased to the
        // start of the YUV table.
        for (uint32_t i = 0; i < n; i++)
            formats[i] =
                static_cast<EGLint>(i < EGLP_DRM_RGB_FORMATS ? drm_rgb_format_table[i].fourcc
                                                             : drm_yuv_format_table[i - EGLP_DRM_RGB_FORMATS].fourcc);
        if (num_formats != nullptr)
            *num_formats = static_cast<EGLint>(n);
        return EGL_SUCCESS;
    });
}

EGLBoolean eglQueryDmaBufModifiersEXT(EGLDisplay dpy, EGLint format, EGLint max_modifiers, EGLuint64KHR *modifiers,
                                      EGLBoolean *external_only, EGLint *num_modifiers)
{
    return eglp_dma_buf_query(dpy, [&](egl_display *display) {
        if (!eglp_query_arguments_valid(max_modifiers, modifiers, num_modifiers))
            return EGL_BAD_PARAMETER;
        auto fourcc = static_cast<uint32_t>(format);
        if (!eglp_fourcc_in_tables(fourcc))
            return EGL_BAD_PARAMETER;
        uint32_t stored = 0;
        // A result of 0 means the fourcc has no QFBC form: the query then succeeds with a count of
        // 0.
        uint64_t qfbc = egl_cobj_surface_format_create(fourcc, kQfbc16x16, 0);
        if (qfbc != 0) {
            uint32_t count = 0;
            // The first call, without an array, asks how many words there are; the second one
            // fills the array.
            if (gles_device_get_format_modifiers(display->device_context, qfbc, nullptr, &count) != 0)
                return EGL_BAD_ALLOC;
            // Allocates at least one element, because calloc may return null for zero elements and
            // that would be taken for lack of memory.
            auto *words = static_cast<uint32_t *>(calloc(count != 0 ? count : 1, sizeof(uint32_t)));
            if (words == nullptr ||
                (count != 0 && gles_device_get_format_modifiers(display->device_context, qfbc, words, &count) != 0)) {
                free(words);
                return EGL_BAD_ALLOC;
            }
            for (uint32_t i = 0; i < count; i++) {
                // Applies when the caller gave an array; a pure count runs through all words.
                if (max_modifiers != 0 && stored >= static_cast<uint32_t>(max_modifiers))
                    break;
                uint64_t modifier = eglp_option_word_modifier(words[i]);
                uint64_t word = egl_cobj_surface_format_create(fourcc, modifier, 0);
                // Modifiers that make no surface format with this fourcc are skipped without using
                // a slot, so stored can fall behind i and the array has no gaps.
                if (word == 0)
                    continue;
                if (max_modifiers != 0) {
                    modifiers[stored] = modifier;
                    if (external_only != nullptr)
                        external_only[stored] = gles_surface_format_is_yuv(word) ? EGL_TRUE : EGL_FALSE;
                }
                stored++;
            }
            free(words);
        }
        if (num_modifiers != nullptr)
            *num_modifiers = static_cast<EGLint>(stored);
        return EGL_SUCCESS;
    });
}
