// EGL attribute lists: (attribute, value) pairs ending in EGL_NONE.

#include "egl/src/vexa_egl_api.h"

#include <initializer_list>

#include "egl/src/vexa_egl_display.h"

namespace {

constexpr int32_t kDiscardSamples = 0x3286;
constexpr int32_t kSurfaceCompression = 0x34B0;
constexpr int32_t kEsBits = EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT_KHR;

// Steps two entries at a time, so a value that happens to equal EGL_NONE does not end the walk.
// With duplicates the first pair wins. A null list acts as an empty one, and looking up EGL_NONE
// itself yields null.
int32_t *eglp_attrib_slot(int32_t *list, int32_t attribute)
{
    for (; list != nullptr && list[0] != EGL_NONE; list += 2)
        if (list[0] == attribute)
            return list;
    return nullptr;
}

bool eglp_one_of(int32_t value, std::initializer_list<int32_t> accepted)
{
    for (int32_t a : accepted)
        if (value == a)
            return true;
    return false;
}

// EGL_SUCCESS for the plain value, EGL_BAD_MATCH for the conditional one
// when its condition fails, EGL_BAD_ATTRIBUTE for anything else.
int32_t eglp_conditional(int32_t value, int32_t plain, int32_t conditional, bool allowed)
{
    // The plain value passes before the condition is looked at, so allowed matters for the
    // conditional value alone. For kDiscardSamples, 0 passes on any config, 1 needs a config with
    // samples and otherwise gives EGL_BAD_MATCH, and 2 gives EGL_BAD_ATTRIBUTE.
    if (value == plain)
        return EGL_SUCCESS;
    if (value == conditional)
        return allowed ? EGL_SUCCESS : EGL_BAD_MATCH;
    return EGL_BAD_ATTRIBUTE;
}

int32_t eglp_surface_check_pair(const eglp_config *config, int32_t attribute, int32_t value)
{
    // One ES bit of any version is enough. Without it the texture attributes accept just their "no
    // texture" values.
    bool es = (config->renderable_type & kEsBits) != 0;
    switch (attribute) {
    case EGL_WIDTH:
    case EGL_HEIGHT:
        return value >= 0 ? EGL_SUCCESS : EGL_BAD_PARAMETER;
    case EGL_LARGEST_PBUFFER:
        return value == 0 || value == 1 ? EGL_SUCCESS : EGL_BAD_ATTRIBUTE;
    case EGL_TEXTURE_FORMAT:
        return value == EGL_NO_TEXTURE || (es && (value == EGL_TEXTURE_RGB || value == EGL_TEXTURE_RGBA))
                   ? EGL_SUCCESS
                   : EGL_BAD_ATTRIBUTE;
    case EGL_TEXTURE_TARGET:
        return value == EGL_NO_TEXTURE || (es && value == EGL_TEXTURE_2D) ? EGL_SUCCESS : EGL_BAD_ATTRIBUTE;
    case EGL_MIPMAP_TEXTURE:
        return value == 0 || (es && value == 1) ? EGL_SUCCESS : EGL_BAD_ATTRIBUTE;
    case EGL_RENDER_BUFFER:
        return eglp_one_of(value, {EGL_BACK_BUFFER, EGL_SINGLE_BUFFER}) ? EGL_SUCCESS : EGL_BAD_ATTRIBUTE;
    case EGL_VG_COLORSPACE:
        return eglp_conditional(value, EGL_VG_COLORSPACE_sRGB, EGL_VG_COLORSPACE_LINEAR,
                                (config->surface_type & EGL_VG_COLORSPACE_LINEAR_BIT) != 0);
    case EGL_VG_ALPHA_FORMAT:
        return eglp_conditional(value, EGL_VG_ALPHA_FORMAT_NONPRE, EGL_VG_ALPHA_FORMAT_PRE,
                                (config->surface_type & EGL_VG_ALPHA_FORMAT_PRE_BIT) != 0);
    case kDiscardSamples:
        return eglp_conditional(value, 0, 1, config->samples != 0);
    case EGL_COLOR_COMPONENT_TYPE_EXT:
        return eglp_one_of(value, {EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT})
                   ? EGL_SUCCESS
                   : EGL_BAD_ATTRIBUTE;
    case EGL_GL_COLORSPACE_KHR:
        return eglp_one_of(value, {EGL_GL_COLORSPACE_SRGB_KHR, EGL_GL_COLORSPACE_LINEAR_KHR}) ? EGL_SUCCESS
                                                                                              : EGL_BAD_ATTRIBUTE;
    case kSurfaceCompression:
        // When the build lacks surface compression the value is not looked at, so any number
        // passes here.
        if (!eglp_build_has_surface_compression())
            return EGL_SUCCESS;
        return eglp_one_of(value, {EGL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT,
                                   EGL_SURFACE_COMPRESSION_FIXED_RATE_DEFAULT_EXT, 0x34B4, 0x34B5, 0x34B6})
                   ? EGL_SUCCESS
                   : EGL_BAD_ATTRIBUTE;
    default:
        // An attribute with no case above passes unchecked, so success does not mean the attribute
        // is known.
        return EGL_SUCCESS;
    }
}

} // namespace

// On a miss *value is left untouched, which lets eglp_get_attribute_value preload its fallback
// there.
uint32_t eglp_attrib_list_find(const int32_t *list, int32_t attribute, int32_t *value)
{
    const int32_t *slot = eglp_attrib_slot(const_cast<int32_t *>(list), attribute);
    if (slot == nullptr)
        return 0;
    *value = slot[1];
    return 1;
}

// Returns EGL_BAD_ATTRIBUTE for a missing attribute. A stored value equal to that code looks the
// same, so use eglp_attrib_list_find where the difference matters.
int32_t eglp_get_attribute_value(const int32_t *list, int32_t attribute)
{
    int32_t value = EGL_BAD_ATTRIBUTE;
    eglp_attrib_list_find(list, attribute, &value);
    return value;
}

uint32_t eglp_check_attribute_present(const int32_t *list, int32_t attribute)
{
    return eglp_attrib_slot(const_cast<int32_t *>(list), attribute) != nullptr ? 1 : 0;
}

// Overwrites values in place and adds no pairs, so selection must already hold a slot for each
// attribute it accepts. The four attributes skipped below are ignored even when selection has no
// slot for them. A repeated user attribute ends with its last value, and on EGL_BAD_ATTRIBUTE the
// pairs before the unknown one have already been written.
int32_t eglp_attrib_list_merge(const int32_t *user, int32_t *selection)
{
    for (; user != nullptr && user[0] != EGL_NONE; user += 2) {
        if (eglp_one_of(user[0],
                        {EGL_MAX_PBUFFER_HEIGHT, EGL_MAX_PBUFFER_PIXELS, EGL_MAX_PBUFFER_WIDTH, EGL_NATIVE_VISUAL_ID}))
            continue;
        int32_t *slot = eglp_attrib_slot(selection, user[0]);
        if (slot == nullptr)
            return EGL_BAD_ATTRIBUTE;
        slot[1] = user[1];
    }
    return EGL_SUCCESS;
}

// The first failing pair decides the error, so the list order can change which code comes back. An
// empty list succeeds, but the list pointer must not be null, unlike in the lookups above.
int32_t eglp_surface_check_attributes(const eglp_config *config, const int32_t *attributes)
{
    for (const int32_t *p = attributes; p[0] != EGL_NONE; p += 2) {
        int32_t result = eglp_surface_check_pair(config, p[0], p[1]);
        if (result != EGL_SUCCESS)
            return result;
    }
    return EGL_SUCCESS;
}
