// GBM EGL displays: the probe of a gbm_device, the display record with the
// device's bus id, the window visuals of the configurations, and the DRM
// services a display server asks of EGL.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "platform/drm/vexa_drm.h"

namespace {

// A window visual: the fourccs in both component orders and the limits a
// configuration's sizes must keep.
struct gbmp_visual {
    uint32_t fourcc;
    uint32_t blue_first;
    // Alpha has a lower bound too, which separates XR24 from AR24. The colours have only upper
    // bounds, so smaller sizes also match.
    int32_t alpha_min, alpha_max;
    int32_t red_max, green_max, blue_max;
};

// The order matters, as gbmp_visual_for takes the first row that fits. Were AR24 moved to the top,
// a 5/5/5/1 configuration would get it instead of AR15.
const gbmp_visual kVisuals[] = {
    {gbmp_fourcc("RG16"), gbmp_fourcc("BG16"), 0, 0, 5, 6, 5},
    {gbmp_fourcc("AR15"), gbmp_fourcc("AB15"), 1, 1, 5, 5, 5},
    {gbmp_fourcc("AR12"), gbmp_fourcc("AB12"), 1, 4, 4, 4, 4},
    {gbmp_fourcc("XR24"), gbmp_fourcc("XB24"), 0, 0, 8, 8, 8},
    {gbmp_fourcc("AR24"), gbmp_fourcc("AB24"), 1, 8, 8, 8, 8},
};

// Where a configuration list keeps an attribute's value, NULL when absent.
int32_t *gbmp_value(int32_t *list, int32_t attribute)
{
    // The list holds attribute and value pairs ended by EGL_NONE. Stepping by two keeps a value
    // from being mistaken for an attribute, and the pointer returned lets gbmp_update_config write
    // in place.
    for (int32_t *p = list; p[0] != EGL_NONE; p += 2)
        if (p[0] == attribute)
            return &p[1];
    return nullptr;
}

// An absent attribute reads as 0, so a missing colour size later means no visual and a missing
// variant means no variant bits.
int32_t gbmp_read(int32_t *list, int32_t attribute)
{
    const int32_t *value = gbmp_value(list, attribute);
    return value != nullptr ? *value : 0;
}

// Takes the sizes as red, green, blue, alpha. 8/8/8/8 fails RG16 and XR24 on alpha above 0, AR15
// on alpha above 1 and AR12 on alpha above 4, and so gets AR24. 10/10/10/2 fits no row and gives
// NULL.
const gbmp_visual *gbmp_visual_for(const int32_t sizes[4])
{
    for (const gbmp_visual &v : kVisuals)
        if (sizes[3] >= v.alpha_min && sizes[3] <= v.alpha_max && sizes[0] <= v.red_max && sizes[1] <= v.green_max &&
            sizes[2] <= v.blue_max)
            return &v;
    return nullptr;
}

// Rewrites one configuration in place: with a visual it gains the window bits and a fourcc as its
// visual id, without one the id becomes -1 and the surface type stays as it was. Attributes
// missing from the list are skipped, never added.
void gbmp_update_config(int32_t *list)
{
    const int32_t sizes[4] = {gbmp_read(list, EGL_RED_SIZE), gbmp_read(list, EGL_GREEN_SIZE),
                              gbmp_read(list, EGL_BLUE_SIZE), gbmp_read(list, EGL_ALPHA_SIZE)};
    const int32_t variant = gbmp_read(list, EGLP_FORMAT_VARIANT);
    int32_t *visual_id = gbmp_value(list, EGL_NATIVE_VISUAL_ID);
    // The colour sizes need this check because the table has no lower bounds for them: 0/0/0/0
    // would otherwise match RG16.
    const gbmp_visual *visual = sizes[0] > 0 && sizes[1] > 0 && sizes[2] > 0 ? gbmp_visual_for(sizes) : nullptr;
    // A format variant with bit 0 set has no window visual.
    if (visual == nullptr || (variant & 1) != 0) {
        if (visual_id != nullptr)
            *visual_id = -1;
        return;
    }
    int32_t *surface_type = gbmp_value(list, EGL_SURFACE_TYPE);
    // The bits are added with OR so that the surface types already listed are kept.
    if (surface_type != nullptr)
        *surface_type |= EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
    // Bit 1 of the variant picks the component order: a 8/8/8/0 configuration gets XB24 with it
    // and XR24 without.
    if (visual_id != nullptr)
        *visual_id = static_cast<int32_t>((variant & 2) != 0 ? visual->blue_first : visual->fourcc);
    if (int32_t *visual_type = gbmp_value(list, EGL_NATIVE_VISUAL_TYPE))
        *visual_type = -1;
}

} // namespace

// A non-empty attribute list is an error and leaves *valid unwritten. A display that is NULL, has
// a negative descriptor or fails the version request is no error: the call succeeds with *valid at
// 0.
int32_t gbmp_probe_native_display(void *native_display, const int32_t *attributes, int32_t *valid)
{
    if (attributes != nullptr && attributes[0] != EGL_NONE)
        return EGL_BAD_ATTRIBUTE;
    const auto *device = static_cast<const gbm_device *>(native_display);
    if (device == nullptr || device->fd < 0) {
        *valid = 0;
        return EGL_SUCCESS;
    }
    // Interface version 1.1 is requested, and the -1 pair leaves the driver's own version
    // unchecked.
    drmSetVersion version = {1, 1, -1, -1};
    *valid = vexa_drm()->set_interface_version(device->fd, &version) == 0 ? 1 : 0;
    return EGL_SUCCESS;
}

void *gbmp_display_init(void *native_display, egl_display *display, const int32_t *)
{
    auto *device = static_cast<gbm_device *>(native_display);
    if (device == nullptr)
        return nullptr;
    // The display keeps the device alive with its own reference, which gbmp_display_term returns.
    // Every failure below has to give it back.
    gbmp_device_retain(device);
    auto *d = static_cast<gbmp_display *>(malloc(sizeof(gbmp_display)));
    char *busid = d != nullptr ? vexa_drm()->get_busid(device->fd) : nullptr;
    // The mutex is initialised only once there is a bus id, and a bus id is only asked for when d
    // was allocated, so d is never NULL in that call. The mutex is the last step that can fail, so
    // the cleanup never has to destroy it.
    if (busid == nullptr || pthread_mutex_init(&d->mutex, nullptr) != 0) {
        if (busid != nullptr)
            vexa_drm()->free(busid);
        free(d);
        gbmp_device_release(device);
        return nullptr;
    }
    d->device = device;
    d->busid = busid;
    d->display = display;
    d->image_buffers = {nullptr, nullptr};
    return d;
}

void gbmp_display_term(void *handle)
{
    auto *d = static_cast<gbmp_display *>(handle);
    if (d == nullptr)
        return;
    // The image colour buffers use the display's device context.
    gbmp_display_drop_image_caches(d);
    pthread_mutex_destroy(&d->mutex);
    // The device reference may be the last one, so it goes only after the image caches, which
    // still need the device. The bus id returns through the DRM table's own free, as in the error
    // path of gbmp_display_init.
    gbmp_device_release(d->device);
    vexa_drm()->free(d->busid);
    free(d);
}

void gbmp_update_configs(void *, int32_t **attribute_lists, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        gbmp_update_config(attribute_lists[i]);
}

const char *gbmp_get_extension_string(void *)
{
    return "EGL_KHR_partial_update";
}

// The string still belongs to the display and is valid only until gbmp_display_term frees it.
const char *gbmp_get_native_device(void *handle)
{
    return static_cast<gbmp_display *>(handle)->busid;
}

int32_t gbmp_auth_magic(void *handle, uint32_t magic)
{
    const auto *d = static_cast<gbmp_display *>(handle);
    // The errno of a failed request is not passed on: every failure becomes EGL_BAD_ACCESS.
    return vexa_drm()->auth_magic(d->device->fd, magic) == 0 ? EGL_SUCCESS : EGL_BAD_ACCESS;
}
