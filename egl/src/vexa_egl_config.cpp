// EGL configurations of a display: attribute access, the built-in table,
// the set-up at initialisation in which the window system adjusts that
// table, and the replacement of a display's configurations by a companion
// window system.

#include "egl/src/vexa_egl_api.h"

#include <stddef.h>
#include <string.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Finds a configuration's attributes through a table of field offsets, then through its own list
// of window-system pairs, and the getters and setters all share that lookup. Initialisation copies
// the built-in rows, lets the window system edit them as flat attribute lists, and keeps the rows
// that still have a surface type. A configuration handle is a pointer into the display's array, so
// replacing or freeing that array ends the life of its handles. The first configuration must hold
// the start of the shared pair block, since the block is freed through it.
struct eglp_field {
    int32_t attribute;
    uint32_t offset;
};

#define EGLP_FIELD(attr, member)                                                                                       \
    {                                                                                                                  \
        attr, static_cast<uint32_t>(offsetof(eglp_config, member))                                                     \
    }
// Each member named here is accessed as an int32_t through its offset, so it must have that size
// and representation. Members without a row, such as yuv_fourcc, can't be reached by attribute.
const eglp_field kFields[] = {
    EGLP_FIELD(EGL_RED_SIZE, red_size),
    EGLP_FIELD(EGL_GREEN_SIZE, green_size),
    EGLP_FIELD(EGL_BLUE_SIZE, blue_size),
    EGLP_FIELD(EGL_ALPHA_SIZE, alpha_size),
    EGLP_FIELD(EGL_DEPTH_SIZE, depth_size),
    EGLP_FIELD(EGL_STENCIL_SIZE, stencil_size),
    EGLP_FIELD(EGL_SAMPLES, samples),
    EGLP_FIELD(EGL_ALPHA_MASK_SIZE, alpha_mask_size),
    EGLP_FIELD(EGL_COLOR_COMPONENT_TYPE_EXT, component_type),
    EGLP_FIELD(EGL_BUFFER_SIZE, buffer_size),
    EGLP_FIELD(EGL_LUMINANCE_SIZE, luminance_size),
    EGLP_FIELD(EGL_BIND_TO_TEXTURE_RGB, bind_to_texture_rgb),
    EGLP_FIELD(EGL_BIND_TO_TEXTURE_RGBA, bind_to_texture_rgba),
    EGLP_FIELD(EGL_COLOR_BUFFER_TYPE, color_buffer_type),
    EGLP_FIELD(EGL_CONFIG_CAVEAT, caveat),
    EGLP_FIELD(EGL_CONFIG_ID, config_id),
    EGLP_FIELD(EGL_CONFORMANT, conformant),
    EGLP_FIELD(EGL_LEVEL, level),
    EGLP_FIELD(EGL_MAX_PBUFFER_WIDTH, max_pbuffer_width),
    EGLP_FIELD(EGL_MAX_PBUFFER_HEIGHT, max_pbuffer_height),
    EGLP_FIELD(EGL_MAX_PBUFFER_PIXELS, max_pbuffer_pixels),
    EGLP_FIELD(EGL_MAX_SWAP_INTERVAL, max_swap_interval),
    EGLP_FIELD(EGL_MIN_SWAP_INTERVAL, min_swap_interval),
    EGLP_FIELD(EGL_NATIVE_RENDERABLE, native_renderable),
    EGLP_FIELD(EGL_NATIVE_VISUAL_ID, native_visual_id),
    EGLP_FIELD(EGL_NATIVE_VISUAL_TYPE, native_visual_type),
    EGLP_FIELD(EGL_RENDERABLE_TYPE, renderable_type),
    EGLP_FIELD(EGL_SAMPLE_BUFFERS, sample_buffers),
    EGLP_FIELD(EGL_SURFACE_TYPE, surface_type),
    EGLP_FIELD(EGL_TRANSPARENT_TYPE, transparent_type),
    EGLP_FIELD(EGL_TRANSPARENT_RED_VALUE, transparent_red),
    EGLP_FIELD(EGL_TRANSPARENT_GREEN_VALUE, transparent_green),
    EGLP_FIELD(EGL_TRANSPARENT_BLUE_VALUE, transparent_blue),
    EGLP_FIELD(EGLP_FORMAT_VARIANT, format_variant),
    EGLP_FIELD(EGL_YUV_ORDER_EXT, yuv_order),
    EGLP_FIELD(EGL_YUV_NUMBER_OF_PLANES_EXT, yuv_planes),
    EGLP_FIELD(EGL_YUV_SUBSAMPLE_EXT, yuv_subsample),
    EGLP_FIELD(EGL_YUV_DEPTH_RANGE_EXT, yuv_depth_range),
    EGLP_FIELD(EGL_YUV_CSC_STANDARD_EXT, yuv_csc_standard),
    EGLP_FIELD(EGL_YUV_PLANE_BPP_EXT, yuv_plane_bpp),
};
#undef EGLP_FIELD

constexpr int32_t kEsBits = EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT_KHR;

// What every built-in row and every configuration a companion window
// system asks for start from.
constexpr eglp_config eglp_config_base(void)
{
    // Value initialisation zeroes the rest, including winsys_attributes, which stays null until a
    // slice is assigned.
    eglp_config c{};
    c.component_type = EGL_COLOR_COMPONENT_TYPE_FIXED_EXT;
    c.color_buffer_type = EGL_RGB_BUFFER;
    c.caveat = EGL_NONE;
    c.max_pbuffer_width = 8192;
    c.max_pbuffer_height = 8192;
    // The product of the two limits above: 8192 * 8192 = 67108864.
    c.max_pbuffer_pixels = 67108864;
    c.transparent_type = EGL_NONE;
    return c;
}

// The parameters are nearly all plain integers, so a swapped pair in a row still compiles; note
// that the buffer size comes before depth and stencil. It is passed in rather than summed, so each
// row must agree with its components, as 5, 6, 5, 0 does with 16.
constexpr eglp_config eglp_default_row(int32_t id, int32_t r, int32_t g, int32_t b, int32_t a, int32_t buffer,
                                       int32_t depth, int32_t stencil, int32_t samples, int32_t alpha_mask,
                                       bool is_float, int32_t bind_rgb, int32_t bind_rgba, int32_t conformant,
                                       int32_t variant)
{
    eglp_config c = eglp_config_base();
    c.red_size = r;
    c.green_size = g;
    c.blue_size = b;
    c.alpha_size = a;
    c.buffer_size = buffer;
    c.depth_size = depth;
    c.stencil_size = stencil;
    c.samples = samples;
    c.sample_buffers = samples != 0 ? 1 : 0;
    c.alpha_mask_size = alpha_mask;
    c.component_type = is_float ? EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT : EGL_COLOR_COMPONENT_TYPE_FIXED_EXT;
    c.bind_to_texture_rgb = bind_rgb;
    c.bind_to_texture_rgba = bind_rgba;
    c.config_id = id;
    c.conformant = conformant;
    c.max_swap_interval = 1;
    c.native_visual_type = EGL_NONE;
    c.renderable_type = kEsBits;
    // Rows start with pbuffer support only; other surface types can come from the window system's
    // edit of the list.
    c.surface_type = EGL_PBUFFER_BIT;
    c.format_variant = variant;
    return c;
}

// Attributes for which "does not apply" is written as EGL_NONE. Each must have a row in kFields,
// because the loops that use this array dereference the lookup result unchecked.
constexpr int32_t kNoYuvAttributes[] = {EGL_YUV_ORDER_EXT, EGL_YUV_SUBSAMPLE_EXT, EGL_YUV_DEPTH_RANGE_EXT,
                                        EGL_YUV_CSC_STANDARD_EXT, EGL_YUV_PLANE_BPP_EXT};

void eglp_config_clear_yuv(eglp_config *c)
{
    c->yuv = 0;
    for (int32_t attribute : kNoYuvAttributes)
        *eglp_config_attribute_ptr(c, attribute) = EGL_NONE;
    c->yuv_planes = 0;
    c->yuv_fourcc = 0;
    c->yuv_conversion = 0;
}

// The index in the template of the first value a window system's edit
// carries back into the configuration.
constexpr uint32_t kFirstKeptPair = 8;
static_assert(kFirstKeptPair < EGLP_CONFIG_TEMPLATE_PAIRS, "the caveat is in the template");
// The zero-based position of EGL_SURFACE_TYPE in eglp_config_attribute_template. It has to follow
// if pairs are moved there, or the filter at initialisation would test another value.
constexpr uint32_t kSurfaceTypePair = 10;

} // namespace

// IDs run from 1 in row order. They belong to the row, not the array position, so dropping rows at
// initialisation leaves gaps rather than renumbering the rest.
const eglp_config eglp_default_configs[EGLP_DEFAULT_CONFIG_COUNT] = {
    eglp_default_row(1, 8, 8, 8, 8, 32, 0, 0, 0, 8, false, 0, 1, 0x45, 0),
    eglp_default_row(2, 8, 8, 8, 8, 32, 24, 0, 0, 8, false, 0, 1, 0x45, 0),
    eglp_default_row(3, 8, 8, 8, 8, 32, 24, 8, 0, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(4, 8, 8, 8, 8, 32, 24, 8, 4, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(5, 5, 6, 5, 0, 16, 0, 0, 0, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(6, 5, 6, 5, 0, 16, 24, 0, 0, 8, false, 1, 0, 0x45, 0),
    eglp_default_row(7, 5, 6, 5, 0, 16, 24, 8, 0, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(8, 5, 6, 5, 0, 16, 24, 8, 4, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(9, 8, 8, 8, 0, 24, 0, 0, 0, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(10, 8, 8, 8, 0, 24, 24, 8, 0, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(11, 8, 8, 8, 0, 24, 0, 0, 4, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(12, 8, 8, 8, 0, 24, 24, 8, 4, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(13, 5, 5, 5, 1, 16, 24, 8, 0, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(14, 5, 5, 5, 1, 16, 24, 8, 4, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(15, 4, 4, 4, 4, 16, 24, 8, 0, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(16, 4, 4, 4, 4, 16, 24, 8, 4, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(17, 8, 8, 8, 8, 32, 24, 8, 8, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(18, 5, 6, 5, 0, 16, 24, 8, 8, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(19, 8, 8, 8, 0, 24, 24, 8, 8, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(20, 8, 8, 8, 8, 32, 24, 8, 16, 0, false, 0, 1, 0x45, 0),
    eglp_default_row(21, 5, 6, 5, 0, 16, 24, 8, 16, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(22, 8, 8, 8, 0, 24, 24, 8, 16, 0, false, 1, 0, 0x45, 0),
    eglp_default_row(23, 8, 8, 8, 0, 24, 0, 0, 0, 0, false, 0, 0, 0x45, 1),
    eglp_default_row(24, 16, 16, 16, 16, 64, 24, 8, 0, 0, true, 0, 0, 0x44, 0),
    eglp_default_row(25, 10, 10, 10, 2, 32, 24, 8, 0, 0, false, 0, 1, 0x44, 0),
    eglp_default_row(26, 8, 8, 8, 0, 24, 0, 0, 0, 0, false, 1, 0, 0x45, 2),
};

// The order matters. The first eight entries, up to EGLP_FORMAT_VARIANT, are shown to the window
// system but its changes to them are not copied back; from EGL_CONFIG_CAVEAT on they are.
const int32_t eglp_config_attribute_template[EGLP_CONFIG_TEMPLATE_PAIRS] = {
    EGL_RED_SIZE,
    EGL_GREEN_SIZE,
    EGL_BLUE_SIZE,
    EGL_ALPHA_SIZE,
    EGL_LUMINANCE_SIZE,
    EGL_BUFFER_SIZE,
    EGL_SAMPLES,
    EGLP_FORMAT_VARIANT,
    EGL_CONFIG_CAVEAT,
    EGL_LEVEL,
    EGL_SURFACE_TYPE,
    EGL_NATIVE_RENDERABLE,
    EGL_NATIVE_VISUAL_ID,
    EGL_NATIVE_VISUAL_TYPE,
    EGL_MIN_SWAP_INTERVAL,
    EGL_MAX_SWAP_INTERVAL,
    EGL_TRANSPARENT_TYPE,
    EGL_TRANSPARENT_BLUE_VALUE,
    EGL_TRANSPARENT_GREEN_VALUE,
    EGL_TRANSPARENT_RED_VALUE,
};

// Returns a writable pointer to the value, in the structure or in the pair list, or null for an
// unknown attribute. The table is searched first, so a window-system pair with the same attribute
// as a row of kFields is never reached.
int32_t *eglp_config_attribute_ptr(eglp_config *config, int32_t attribute)
{
    for (const eglp_field &f : kFields)
        if (f.attribute == attribute)
            return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(config) + f.offset);
    // Steps over attribute and value together, so a value that happens to equal EGL_NONE doesn't
    // end the list.
    for (int32_t *p = config->winsys_attributes; p != nullptr && p[0] != EGL_NONE; p += 2)
        if (p[0] == attribute)
            return &p[1];
    return nullptr;
}

// Returns 0 and leaves the output alone for an unknown attribute. The cast only lets reads share
// the lookup; nothing is written through it.
uint32_t eglp_config_get_attribute(const eglp_config *config, int32_t attribute, int32_t *value)
{
    const int32_t *slot = eglp_config_attribute_ptr(const_cast<eglp_config *>(config), attribute);
    if (slot == nullptr)
        return 0;
    *value = *slot;
    return 1;
}

// Unknown attributes are skipped, and when one is repeated the last value wins. The list must end
// with EGL_NONE.
eglp_config *eglp_config_set_attributes(eglp_config *config, const int32_t *attributes)
{
    for (const int32_t *p = attributes; p != nullptr && p[0] != EGL_NONE; p += 2) {
        int32_t *slot = eglp_config_attribute_ptr(config, p[0]);
        if (slot != nullptr)
            *slot = p[1];
    }
    return config;
}

// The list is both question and answer: each attribute's value is filled in behind it, and an
// unknown one keeps the value the caller put there.
void eglp_config_get_attributes(const eglp_config *config, int32_t *attributes)
{
    for (int32_t *p = attributes; p != nullptr && p[0] != EGL_NONE; p += 2)
        eglp_config_get_attribute(config, p[0], &p[1]);
}

// Judges a handle by address alone and never reads through it, so a stale or foreign pointer can
// be tested. It must fall on an element boundary within the array: with three configurations, an
// offset of two elements passes, but two elements plus 4 bytes or three elements do not.
int32_t eglp_display_check_config(const egl_display *display, const void *config)
{
    if (display->configs == nullptr || display->config_count == 0 || config == nullptr)
        return EGL_BAD_CONFIG;
    auto first = reinterpret_cast<uintptr_t>(display->configs);
    auto handle = reinterpret_cast<uintptr_t>(config);
    // Tested before the subtraction, which would otherwise wrap to a large unsigned offset.
    if (handle < first)
        return EGL_BAD_CONFIG;
    uintptr_t offset = handle - first;
    if (offset % sizeof(eglp_config) != 0 || offset / sizeof(eglp_config) >= display->config_count)
        return EGL_BAD_CONFIG;
    return EGL_SUCCESS;
}

void eglp_display_free_configs(egl_display *display)
{
    // The first configuration holds the start of the shared block of
    // window-system attributes.
    if (display->configs != nullptr)
        cmem_heap_free(display->configs[0].winsys_attributes);
    cmem_heap_free(display->configs);
    // With the array null and the count 0, eglp_display_check_config refuses every handle until a
    // new array is set.
    display->configs = nullptr;
    display->config_count = 0;
}

// Gives every configuration its own list of default pairs, cut from one allocation. Only the first
// slice's address may be freed, as the others point inside the block. Without window-system
// attributes it succeeds and leaves the pointers as they were.
int32_t eglp_config_alloc_winsys_slices(egl_display *display, eglp_config *configs, uint32_t count)
{
    uint32_t n = display->native_attribute_count;
    if (n == 0 || count == 0)
        return EGL_SUCCESS;
    // Two ints per pair plus the terminator: three attributes give 7 ints, so the third slice
    // starts at int 14. The 64-bit factor also keeps the size products from being computed in 32
    // bits.
    uint64_t stride = 2ull * n + 1;
    auto *block = static_cast<int32_t *>(cmem_heap_alloc(eglp_device_heap(display), count * stride * sizeof(int32_t)));
    if (block == nullptr)
        return EGL_BAD_ALLOC;
    for (uint32_t i = 0; i < count; i++) {
        int32_t *slice = block + i * stride;
        for (uint32_t k = 0; k < n; k++) {
            slice[2 * k] = static_cast<int32_t>(display->native_attributes[k].attribute);
            slice[2 * k + 1] = static_cast<int32_t>(display->native_attributes[k].default_value);
        }
        slice[2 * n] = EGL_NONE;
        configs[i].winsys_attributes = slice;
    }
    return EGL_SUCCESS;
}

// Builds the display's first array in temporary storage and stores it on the display only after
// every allocation has succeeded.
int32_t eglp_display_init_default_configs(egl_display *d)
{
    cmem_heap *heap = eglp_device_heap(d);
    eglp_winsys_config_info_fn info = eglp_winsys_get_config_info(d->winsys);
    if (info != nullptr)
        info(d->winsys_display, &d->native_attributes, &d->native_attribute_count);
    // A count without an array would make the slice loop read through null.
    if (d->native_attributes == nullptr)
        d->native_attribute_count = 0;
    const uint32_t count = EGLP_DEFAULT_CONFIG_COUNT;
    const uint32_t n = d->native_attribute_count;

    auto *configs = static_cast<eglp_config *>(cmem_heap_alloc(heap, sizeof(eglp_default_configs)));
    if (configs == nullptr)
        return EGL_BAD_ALLOC;
    memcpy(configs, eglp_default_configs, sizeof(eglp_default_configs));
    // The table rows hold 0 in the YUV fields, so the EGL_NONE markers are written into the copies
    // here.
    for (uint32_t i = 0; i < count; i++)
        eglp_config_clear_yuv(&configs[i]);
    if (eglp_config_alloc_winsys_slices(d, configs, count) != EGL_SUCCESS) {
        cmem_heap_free(configs);
        return EGL_BAD_ALLOC;
    }
    // Remembered separately because compaction may overwrite the first configuration. It is null
    // when there are no window-system attributes.
    int32_t *block = configs[0].winsys_attributes;

    // One list per configuration for the window system to edit: the
    // template, then the configuration's window-system pairs.
    const uint64_t list_ints = 2ull * (EGLP_CONFIG_TEMPLATE_PAIRS + n) + 1;
    // Each list has two ints per pair plus one terminator: 20 template pairs and 3 window-system
    // pairs take 47 ints.
    auto **lists = static_cast<int32_t **>(cmem_heap_alloc(heap, count * sizeof(int32_t *)));
    auto *list_block = static_cast<int32_t *>(cmem_heap_alloc(heap, count * list_ints * sizeof(int32_t)));
    // One of the two allocations may have succeeded, so both are released together with the slices
    // and the copied rows.
    if (lists == nullptr || list_block == nullptr) {
        cmem_heap_free(lists);
        cmem_heap_free(list_block);
        cmem_heap_free(block);
        cmem_heap_free(configs);
        return EGL_BAD_ALLOC;
    }
    for (uint32_t i = 0; i < count; i++) {
        int32_t *list = list_block + i * list_ints;
        lists[i] = list;
        for (uint32_t k = 0; k < EGLP_CONFIG_TEMPLATE_PAIRS; k++) {
            list[2 * k] = eglp_config_attribute_template[k];
            list[2 * k + 1] = 0;
        }
        // The terminator must be written before the next call, which scans the list up to it. With
        // window-system pairs present, the copy below then overwrites it with the first pair and
        // brings its own terminator, hence 2 * n + 1 ints.
        list[2 * EGLP_CONFIG_TEMPLATE_PAIRS] = EGL_NONE;
        eglp_config_get_attributes(&configs[i], list);
        if (n != 0)
            memcpy(list + 2 * EGLP_CONFIG_TEMPLATE_PAIRS, configs[i].winsys_attributes, (2 * n + 1) * sizeof(int32_t));
    }

    eglp_winsys_update_configs_fn update = eglp_winsys_get_update_configs(d->winsys);
    // The window system edits the lists in place, not the configurations. Without this hook the
    // lists keep their built-in values, so every row survives the filter with its pbuffer bit.
    if (update != nullptr)
        update(d->winsys_display, lists, count);

    // Keep the configurations the window system left a surface type, in
    // order. Slices stay where they are, so that the first configuration
    // keeps the block's start; a moved configuration takes the slice of its
    // new place, which its list's window-system pairs then fill.
    const uint64_t stride = 2ull * n + 1;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; i++) {
        const int32_t *list = lists[i];
        // Reads the value behind the attribute in the edited list; the configuration itself still
        // has its old surface type.
        if ((list[2 * kSurfaceTypePair + 1] & (EGL_PBUFFER_BIT | EGL_PIXMAP_BIT | EGL_WINDOW_BIT)) == 0)
            continue;
        // kept never exceeds i, so a move only overwrites a row already dealt with. If row 0 is
        // dropped and row 1 kept, row 1 moves to place 0; the structure copy brings along slice
        // 1's address, which is why the pointer is set again.
        if (kept != i) {
            configs[kept] = configs[i];
            if (n != 0)
                configs[kept].winsys_attributes = block + kept * stride;
        }
        // Starts at the caveat and runs on through the window-system pairs to EGL_NONE, so one
        // call updates both the fields and the slice.
        eglp_config_set_attributes(&configs[kept], list + 2 * kFirstKeptPair);
        kept++;
    }
    // Holds even when no row was kept, so eglp_display_free_configs can still find the block
    // through the first configuration.
    if (n != 0)
        configs[0].winsys_attributes = block;
    cmem_heap_free(list_block);
    cmem_heap_free(lists);

    d->configs = configs;
    d->config_count = kept;
    return EGL_SUCCESS;
}

// Replaces the array with count identical starting configurations, all with ID 1, for the caller
// to fill in. They get no window-system slices, so their pair pointer is null. A count of 0 just
// removes the current ones.
void eglp_display_create_default_configs(egl_display *display, uint32_t count)
{
    eglp_config *configs = nullptr;
    if (count != 0) {
        configs = static_cast<eglp_config *>(
            cmem_heap_alloc(eglp_device_heap(display), static_cast<uint64_t>(count) * sizeof(eglp_config)));
        // Nothing has been freed yet, so on failure the display keeps its old configurations; with
        // no return value, the caller can tell only from the display's fields.
        if (configs == nullptr)
            return;
        for (uint32_t i = 0; i < count; i++) {
            eglp_config c = eglp_config_base();
            c.config_id = 1;
            c.renderable_type = EGL_OPENGL_ES_BIT;
            c.surface_type = EGL_WINDOW_BIT;
            for (int32_t attribute : kNoYuvAttributes)
                *eglp_config_attribute_ptr(&c, attribute) = EGL_NONE;
            configs[i] = c;
        }
    }
    // Ends the old array and its pair block, so handles taken from it must not be used after this
    // call.
    eglp_display_free_configs(display);
    display->configs = configs;
    display->config_count = count;
}

// Asks the window system for the pixmap's format and compares component sizes. A missing hook is
// reported as a mismatch, while a format of 0 means a bad pixmap.
int32_t eglp_pixmap_check_config(egl_display *display, const eglp_config *config, void *pixmap)
{
    eglp_winsys_match_pixmap_fn match = eglp_winsys_get_match_pixmap(display->winsys);
    if (match == nullptr)
        return EGL_BAD_MATCH;
    cobj_format format = match(display->winsys_display, pixmap, config);
    // No format at all: the window system does not know the pixmap.
    if (format == 0)
        return EGL_BAD_NATIVE_PIXMAP;
    // Formats outside the cases below keep these zeros, so they match only a configuration whose
    // colour and alpha sizes are also 0.
    int32_t sizes[4] = {0, 0, 0, 0};
    switch (cobj_format_code(format)) {
    case 64:
    case 65:
    case 66:
    case 179:
    case 186:
    case 187: {
        cobj_component_layout layout;
        cobj_format_get_component_layout(&format, &layout);
        for (uint32_t i = 0; i < 4; i++)
            sizes[i] = layout.channel[i].size;
        break;
    }
    default:
        break;
    }
    // Colours must match exactly, but extra alpha is accepted: an 8, 8, 8, 8 pixmap fits a
    // configuration of 8, 8, 8, 0, while an 8, 8, 8, 0 pixmap does not fit one that asks for 8
    // bits of alpha.
    return sizes[0] == config->red_size && sizes[1] == config->green_size && sizes[2] == config->blue_size &&
                   sizes[3] >= config->alpha_size
               ? EGL_SUCCESS
               : EGL_BAD_MATCH;
}
