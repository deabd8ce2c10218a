// The format and size of a new window of the display-less back end: the
// configuration's colour sizes pick one of the candidate formats, a
// surface-compression request adds the fixed-rate modifier the format
// accepts, and VEXA_EGL_DUMMY_WINDOW_FORMAT may override the choice with a
// pattern over the format names. The choice goes into the display's
// description and is reported in VEXA_EGL_DUMMY_WINDOW_FORMAT_SELECTED.

#include "egl/src/vexa_egl_api.h"

#include <regex.h>
#include <stdlib.h>
#include <string.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

constexpr int32_t kCompressionNone = 0x34B1;
constexpr const char kFallbackFormat[] = "EGL_COLOR_BUFFER_FORMAT_ABGR8888";
constexpr const char kInvalidName[] = "EGL_COLOR_BUFFER_FORMAT_INVALID";
constexpr const char kPatternVariable[] = "VEXA_EGL_DUMMY_WINDOW_FORMAT";
constexpr const char kSelectedVariable[] = "VEXA_EGL_DUMMY_WINDOW_FORMAT_SELECTED";

constexpr uint32_t dummyp_fourcc(const char *s)
{
    return eglp_fourcc(s[0], s[1], s[2], s[3]);
}

// The formats a configuration's sizes are matched against, in order.
constexpr uint32_t kCandidates[] = {
    dummyp_fourcc("BA24"), dummyp_fourcc("XB24"), dummyp_fourcc("BG16"), dummyp_fourcc("BG24"), dummyp_fourcc("AB15"),
    dummyp_fourcc("AB12"), dummyp_fourcc("R8  "), dummyp_fourcc("AB30"), dummyp_fourcc("AB4H"),
};

// The YUV fourccs whose chroma planes take the luma plane's fixed rate.
constexpr const char *kPlanarYuv[] = {
    "P010", "P210", "Y210", "Q410", "Y410", "YU10", "Q401", "YU11", "YV11", "NV21",
    "NV61", "YU12", "NV12", "YV12", "Y0L2", "YU24", "YV24", "NV15", "YU16", "NV16",
    "YV16", "YU08", "YVU9", "YUV9", "YVYU", "AYUV", "YUYV", "VYUY", "UYVY",
};

struct dummyp_choice {
    uint32_t fourcc;
    uint64_t modifier;
    uint32_t yuv_info;
};

void dummyp_component_sizes(uint64_t format, int32_t out[4])
{
    cobj_component_layout layout = {};
    cobj_format f = format;
    cobj_format_get_component_layout(&f, &layout);
    for (int i = 0; i < 4; i++)
        out[i] = layout.channel[i].size;
}

// Red, green, blue and alpha of the configuration; a failed read counts as
// 0 together with every later one.
void dummyp_config_sizes(const eglp_config *config, int32_t out[4])
{
    const int32_t names[4] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE};
    bool read = true;
    for (int i = 0; i < 4; i++) {
        out[i] = 0;
        read = read && eglp_config_get_attribute(config, names[i], &out[i]) != 0;
        if (!read)
            out[i] = 0;
    }
}

// 1 and the first candidate with exactly the configuration's sizes, else 0.
bool dummyp_match_candidate(const eglp_config *config, dummyp_choice *out)
{
    int32_t want[4];
    dummyp_config_sizes(config, want);
    for (uint32_t fourcc : kCandidates) {
        int32_t have[4];
        dummyp_component_sizes(egl_cobj_surface_format_create(fourcc, 0, 0), have);
        if (memcmp(have, want, sizeof have) == 0) {
            *out = {fourcc, 0, 0};
            return true;
        }
    }
    return false;
}

// The compression request of a matched candidate: the fixed-rate modifier
// when the format has that layout and colour buffers can be made in it,
// else no compression. Compression is a request: a window the buffers
// cannot hold compressed is still made, and reports none.
void dummyp_apply_compression(dummy_window *window, dummyp_choice *choice)
{
    if (window->compression == kCompressionNone)
        return;
    uint32_t rate = dummy_fixed_rate_class(window->compression, choice->fourcc);
    uint64_t modifier = DUMMY_FIXED_RATE_MODIFIER | rate;
    uint64_t format = rate != 0 ? egl_cobj_surface_format_create(choice->fourcc, modifier, 0) : 0;
    if (format != 0 && egl_color_buffer_validate_format(format) != 0)
        choice->modifier = modifier;
    else
        window->compression = kCompressionNone;
}

void dummyp_report(const char *name)
{
    setenv(kSelectedVariable, name, 1);
}

// The pattern override: among the names the pattern matches whose formats
// can be rendered to, the one whose properties add least to those of the
// format chosen so far. Marks the configuration as taking any format when
// the pattern selects one, or when it does not compile.
void dummyp_apply_pattern(const char *pattern, eglp_config *config, dummyp_choice *choice)
{
    uint64_t reference =
        dummy_format_key(egl_cobj_surface_format_create(choice->fourcc, choice->modifier, choice->yuv_info));
    regex_t expression;
    if (regcomp(&expression, pattern, REG_EXTENDED | REG_ICASE) != 0) {
        eglp_config_set_any_format(config, 1);
        dummyp_report(vexa_dummy_drm_format_to_env_string(choice->fourcc, choice->modifier, choice->yuv_info));
        return;
    }
    const dummy_format_entry *winner = nullptr;
    uint64_t best = 0;
    for (const dummy_format_entry &e : dummy_format_table) {
        if (regexec(&expression, e.name, 0, nullptr, 0) != 0)
            continue;
        uint64_t format = egl_cobj_surface_format_create(e.fourcc, e.modifier, e.yuv_info);
        if (format == 0 || egl_color_buffer_validate_render_target(format) == 0)
            continue;
        uint64_t score = dummy_format_key(format) & ~reference;
        if (winner == nullptr || score < best) {
            winner = &e;
            best = score;
        }
    }
    regfree(&expression);
    eglp_config_set_any_format(config, winner != nullptr ? 1 : 0);
    if (winner == nullptr) {
        dummyp_report(kInvalidName);
        return;
    }
    dummyp_report(winner->name);
    *choice = {winner->fourcc, winner->modifier, winner->yuv_info};
}

} // namespace

uint32_t dummy_fixed_rate_class(int32_t compression, uint32_t fourcc)
{
    uint32_t rate = 0;
    switch (compression) {
    case 0x34B2:
    case 0x34B4:
        rate = 1;
        break;
    case 0x34B5:
        rate = 2;
        break;
    case 0x34B6:
        rate = 3;
        break;
    default:
        return 0;
    }
    for (const char *yuv : kPlanarYuv)
        if (dummyp_fourcc(yuv) == fourcc)
            return rate | rate << 4;
    return rate;
}

uint64_t dummy_format_key(uint64_t format)
{
    cobj_format f = format;
    auto bits = [format](uint32_t at, uint32_t count) { return (format >> at) & ((1ull << count) - 1); };
    uint64_t key = 0;
    bool yuv = cobj_format_is_yuv(&f) != 0;
    if (yuv) {
        uint64_t total = 0;
        uint32_t planes = cobj_format_get_plane_count(&f);
        for (uint32_t p = 0; p < planes; p++)
            total += cobj_format_get_plane_bits_per_block(&f, p);
        key |= 1ull << 36;
        key |= (total & 0xFFFFF) << 16;
        key |= bits(3, 1) << 8 | bits(0, 3) << 9;
        key |= bits(5, 4) << 1;
        key |= bits(4, 1);
    } else {
        int32_t sizes[4];
        dummyp_component_sizes(format, sizes);
        uint64_t components = 0;
        for (int i = 0; i < 4; i++)
            components |= static_cast<uint64_t>(static_cast<uint32_t>(sizes[i])) << (4 * i);
        key |= (components & 0xFFFFF) << 16;
        key |= bits(0, 8) << 8;
        key |= static_cast<uint64_t>(cobj_hw_pixel_format_is_srgb(&f) != 0 ? 1 : 0) << 1;
    }
    if (cobj_format_layout(format) == COBJ_LAYOUT_QFBC)
        key |= 1ull << 7 | bits(30, 1) << 6 | static_cast<uint64_t>(bits(32, 3) == 1 ? 1 : 0) << 5;
    return key;
}

int32_t dummy_window_setup(dummy_display *display, dummy_window *window, dummy_native_window *native_window,
                           const void *config)
{
    // The mark is the back end's own field of the configuration.
    auto *cfg = const_cast<eglp_config *>(static_cast<const eglp_config *>(config));
    dummyp_choice choice = {};
    if (dummyp_match_candidate(cfg, &choice))
        dummyp_apply_compression(window, &choice);
    else
        vexa_dummy_drm_format_from_env_string(kFallbackFormat, &choice.fourcc, &choice.modifier, &choice.yuv_info);

    // The environment and the default display are process-wide: windows
    // made on other threads wait here.
    dummy_process_lock();
    const char *pattern = getenv(kPatternVariable);
    if (pattern != nullptr)
        dummyp_apply_pattern(pattern, cfg, &choice);
    dummy_native_display *d = display->native_display != nullptr ? display->native_display : dummy_default_display();
    d->fourcc = choice.fourcc;
    d->modifier = choice.modifier;
    d->yuv_info = choice.yuv_info;
    d->bytes_per_pixel = dummy_fourcc_bytes_per_pixel(choice.fourcc, choice.modifier);
    window->memory = d->memory;
    window->fourcc = choice.fourcc;
    window->modifier = choice.modifier;
    window->yuv_info = choice.yuv_info;
    window->bytes_per_pixel = d->bytes_per_pixel;
    int32_t display_width = d->width;
    int32_t display_height = d->height;
    dummy_process_unlock();

    if (native_window != nullptr) {
        if (native_window->width > display_width || native_window->height > display_height)
            return EGL_BAD_NATIVE_WINDOW;
        window->width = native_window->width;
        window->height = native_window->height;
    } else {
        window->width = static_cast<uint32_t>(display_width);
        window->height = static_cast<uint32_t>(display_height);
    }
    window->display_width = display_width;
    window->display_height = display_height;
    window->native_window = native_window;
    window->buffer_count = 2;
    window->acquire_index = 0;
    return EGL_SUCCESS;
}
