// Displays and configurations of the display-less back end: the check of an
// application's frame description, the display record, the default display
// whose size comes from configuration, and the window and pixmap support the
// back end adds to EGL's built-in configurations.

#include "egl/src/vexa_egl_api.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cutils/cstr/vexa_cutils_cstr.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "memory/vexa_cmem.h"

namespace {

constexpr int32_t kDefaultSize = 4096;
constexpr const char kDefaultFormat[] = "EGL_COLOR_BUFFER_FORMAT_ABGR8888";

dummy_native_display g_default_display;
pthread_mutex_t g_process_lock = PTHREAD_MUTEX_INITIALIZER;

bool dummyp_attributes_empty(const int32_t *attributes)
{
    return attributes == nullptr || attributes[0] == EGL_NONE;
}

bool dummyp_description_usable(const dummy_native_display *d)
{
    if (d->width <= 0 || d->height <= 0)
        return false;
    uint64_t format = egl_cobj_surface_format_create(d->fourcc, d->modifier, d->yuv_info);
    return format != 0 && eglp_format_is_supported(format);
}

// A size setting: its first nine characters parsed with C's base rules, or
// the default when unset, empty or refused by the parser. The value is used
// as parsed, zero and negative values included.
int32_t dummyp_size_setting(const char *name)
{
    char text[10];
    int32_t value = 0;
    if (cdbg_env_get(name, text, sizeof text) > 0 && cutils_cstr_strtos32(&value, text, nullptr, 0) == 0)
        return value;
    return kDefaultSize;
}

void dummyp_fill_default_display(void)
{
    uint32_t fourcc = 0, yuv_info = 0;
    uint64_t modifier = 0;
    vexa_dummy_drm_format_from_env_string(kDefaultFormat, &fourcc, &modifier, &yuv_info);
    // The settings may come from the process environment: read them under
    // the lock that window creation's setenv takes.
    dummy_process_lock();
    int32_t width = dummyp_size_setting("VEXA_EGL_DUMMY_DISPLAY_WIDTH");
    int32_t height = dummyp_size_setting("VEXA_EGL_DUMMY_DISPLAY_HEIGHT");
    g_default_display.width = width;
    g_default_display.height = height;
    g_default_display.fourcc = fourcc;
    g_default_display.modifier = modifier;
    g_default_display.yuv_info = yuv_info;
    g_default_display.bytes_per_pixel = dummy_fourcc_bytes_per_pixel(fourcc, modifier);
    g_default_display.memory = nullptr;
    dummy_process_unlock();
}

// Where one configuration list keeps the values the back end reads or edits.
struct dummyp_config_view {
    int32_t sizes[4]; // red, green, blue, alpha; 0 when absent
    int32_t variant;  // bit 0 of the format-variant attribute
    int32_t *surface_type;
    int32_t *visual_id;
    int32_t *visual_type;
    int32_t *max_swap_interval;
};

dummyp_config_view dummyp_view(int32_t *list)
{
    dummyp_config_view v = {};
    for (int32_t *p = list; p[0] != EGL_NONE; p += 2) {
        switch (p[0]) {
        case EGL_RED_SIZE:
            v.sizes[0] = p[1];
            break;
        case EGL_GREEN_SIZE:
            v.sizes[1] = p[1];
            break;
        case EGL_BLUE_SIZE:
            v.sizes[2] = p[1];
            break;
        case EGL_ALPHA_SIZE:
            v.sizes[3] = p[1];
            break;
        case EGLP_FORMAT_VARIANT:
            v.variant = p[1] & 1;
            break;
        case EGL_SURFACE_TYPE:
            v.surface_type = &p[1];
            break;
        case EGL_NATIVE_VISUAL_ID:
            v.visual_id = &p[1];
            break;
        case EGL_NATIVE_VISUAL_TYPE:
            v.visual_type = &p[1];
            break;
        case EGL_MAX_SWAP_INTERVAL:
            v.max_swap_interval = &p[1];
            break;
        default:
            break;
        }
    }
    return v;
}

void dummyp_set(int32_t *value, int32_t to)
{
    if (value != nullptr)
        *value = to;
}

// Window support for one configuration, and pixmap support where the
// configuration also renders to pbuffers: a format variant has no preserved
// swap and is a type-1 visual; otherwise only configurations with a channel
// of at most 8 bits can back a pixmap.
void dummyp_add_window_support(dummyp_config_view *v)
{
    dummyp_set(v->max_swap_interval, 0);
    dummyp_set(v->visual_id, 0);
    int32_t type = v->surface_type != nullptr ? *v->surface_type : 0;
    bool pixmap = false;
    if (v->variant) {
        type |= EGL_WINDOW_BIT;
        dummyp_set(v->visual_type, 1);
        pixmap = (type & EGL_PBUFFER_BIT) != 0;
    } else {
        type |= EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
        dummyp_set(v->visual_type, 0);
        pixmap = (type & EGL_PBUFFER_BIT) != 0 && (v->sizes[0] <= 8 || v->sizes[1] <= 8 || v->sizes[2] <= 8);
    }
    if (pixmap)
        type |= EGL_PIXMAP_BIT;
    dummyp_set(v->surface_type, type);
}

} // namespace

dummy_native_display *dummy_default_display(void)
{
    return &g_default_display;
}

void dummy_process_lock(void)
{
    pthread_mutex_lock(&g_process_lock);
}

void dummy_process_unlock(void)
{
    pthread_mutex_unlock(&g_process_lock);
}

int32_t dummy_probe_native_display(void *native_display, const int32_t *attributes, int32_t *valid)
{
    if (!dummyp_attributes_empty(attributes))
        return EGL_BAD_ATTRIBUTE;
    const auto *d = static_cast<const dummy_native_display *>(native_display);
    *valid = d == nullptr || dummyp_description_usable(d) ? 1 : 0;
    return EGL_SUCCESS;
}

void *dummy_display_init(void *native_display, egl_display *display, const int32_t *attributes)
{
    if (!dummyp_attributes_empty(attributes))
        return nullptr;
    auto *native = static_cast<dummy_native_display *>(native_display);
    if (native != nullptr && !dummyp_description_usable(native))
        return nullptr;
    if (native == nullptr)
        dummyp_fill_default_display();
    auto *d = static_cast<dummy_display *>(cmem_heap_alloc(eglp_device_heap(display), sizeof(dummy_display)));
    if (d == nullptr)
        return nullptr;
    d->windows = {nullptr, nullptr};
    if (pthread_mutex_init(&d->mutex, nullptr) != 0) {
        cmem_heap_free(d);
        return nullptr;
    }
    d->display = display;
    d->native_display = native;
    return d;
}

void dummy_display_term(void *handle)
{
    auto *d = static_cast<dummy_display *>(handle);
    if (d == nullptr)
        return;
    pthread_mutex_destroy(&d->mutex);
    cmem_heap_free(d);
}

void dummy_update_configs(void *, int32_t **attribute_lists, uint32_t count)
{
    // Read from the process environment, not the configuration store: test
    // tools set it per run.
    unsigned filter[4] = {};
    dummy_process_lock();
    const char *filter_text = getenv("VEXA_EGL_DUMMY_CONFIG_FORMAT");
    bool filtered = filter_text != nullptr &&
                    sscanf(filter_text, "%u,%u,%u,%u", &filter[0], &filter[1], &filter[2], &filter[3]) == 4;
    dummy_process_unlock();
    // Every configuration is examined; one of other sizes keeps its initial
    // values and stays pbuffer-only.
    for (uint32_t i = 0; i < count; i++) {
        dummyp_config_view v = dummyp_view(attribute_lists[i]);
        bool matches = true;
        for (int c = 0; c < 4 && filtered; c++)
            matches = matches && static_cast<unsigned>(v.sizes[c]) == filter[c];
        if (matches)
            dummyp_add_window_support(&v);
    }
}

const char *dummy_get_extension_string(void *)
{
    return "EGL_KHR_partial_update EGL_EXT_swap_buffers_with_damage EGL_KHR_swap_buffers_with_damage "
           "EGL_KHR_image_pixmap EGL_QOR_surface_compression EGL_QOR_surface_compression_fixed_rate_16 "
           "EGL_QOR_surface_compression_fixed_rate_24 EGL_QOR_surface_compression_fixed_rate_32";
}
