// eglGetConfigs, eglGetConfigAttrib and eglChooseConfig: the listing, the
// query, and the selection with its filters and its sort.

#include "egl/src/vexa_egl_api.h"

#include <stdint.h>

#include <initializer_list>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"

namespace {

// Lists, queries and selects a display's configurations for the three EGL entry points. Each of
// them runs its body through one wrapper that retains the display, releases it afterwards and
// records the result as the thread's error. Selection builds a list of defaults, merges the
// caller's attributes into it, sets failing candidates to null filter by filter, then packs and
// sorts what is left. The rule table, the merged list and the window system's attributes are tied
// together by position, so their order must stay in step. Configuration handles given out are
// addresses inside the display's own array, not copies.
enum eglp_filter : uint8_t {
    EGLP_FILTER_ID,
    EGLP_FILTER_EXACT,
    EGLP_FILTER_AT_LEAST,
    EGLP_FILTER_MASK,
    EGLP_FILTER_PIXMAP,
};

// Allowed requested values (EGL_DONT_CARE is always allowed).
enum eglp_allowed : uint8_t {
    // For values with no fixed set to check against. The value test has no case for this kind and
    // accepts it through its default branch.
    EGLP_ANY,
    EGLP_BOOLEAN,
    EGLP_BUFFER_TYPE,
    EGLP_CAVEAT,
    EGLP_API_BITS,
    EGLP_SURFACE_BITS,
    EGLP_TRANSPARENCY,
    EGLP_NOT_DONT_CARE,
};

// One row drives three steps: the default placed in the selection list, the check of the requested
// value, and the comparison with each configuration.
struct eglp_selection_rule {
    int32_t attribute;
    int32_t default_value;
    eglp_filter filter;
    eglp_allowed allowed;
};

constexpr int32_t kDontCare = EGL_DONT_CARE;

// The selection defaults, in the order the filters run.
const eglp_selection_rule eglp_config_selection_defaults[] = {
    {EGL_CONFIG_ID, kDontCare, EGLP_FILTER_ID, EGLP_ANY},
    {EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_BUFFER_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_RED_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_GREEN_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_BLUE_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_LUMINANCE_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_ALPHA_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_ALPHA_MASK_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_BIND_TO_TEXTURE_RGB, kDontCare, EGLP_FILTER_EXACT, EGLP_BOOLEAN},
    {EGL_BIND_TO_TEXTURE_RGBA, kDontCare, EGLP_FILTER_EXACT, EGLP_BOOLEAN},
    {EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGLP_FILTER_EXACT, EGLP_BUFFER_TYPE},
    {EGL_CONFIG_CAVEAT, kDontCare, EGLP_FILTER_EXACT, EGLP_CAVEAT},
    {EGL_CONFORMANT, 0, EGLP_FILTER_MASK, EGLP_API_BITS},
    {EGL_DEPTH_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_LEVEL, 0, EGLP_FILTER_EXACT, EGLP_NOT_DONT_CARE},
    {EGL_MATCH_NATIVE_PIXMAP, EGL_NONE, EGLP_FILTER_PIXMAP, EGLP_ANY},
    {EGL_MAX_SWAP_INTERVAL, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_MIN_SWAP_INTERVAL, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_NATIVE_RENDERABLE, kDontCare, EGLP_FILTER_EXACT, EGLP_BOOLEAN},
    {EGL_NATIVE_VISUAL_TYPE, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGLP_FILTER_MASK, EGLP_API_BITS},
    {EGL_SAMPLE_BUFFERS, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_SAMPLES, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_STENCIL_SIZE, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGLP_FILTER_MASK, EGLP_SURFACE_BITS},
    {EGL_TRANSPARENT_TYPE, EGL_NONE, EGLP_FILTER_EXACT, EGLP_TRANSPARENCY},
    {EGL_TRANSPARENT_RED_VALUE, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_TRANSPARENT_GREEN_VALUE, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_TRANSPARENT_BLUE_VALUE, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_YUV_ORDER_EXT, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_YUV_NUMBER_OF_PLANES_EXT, 0, EGLP_FILTER_AT_LEAST, EGLP_ANY},
    {EGL_YUV_SUBSAMPLE_EXT, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_YUV_DEPTH_RANGE_EXT, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_YUV_CSC_STANDARD_EXT, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
    {EGL_YUV_PLANE_BPP_EXT, kDontCare, EGLP_FILTER_EXACT, EGLP_ANY},
};
// Also the index at which the window system's attributes begin in the selection list, counted in
// pairs.
constexpr uint32_t kRules = sizeof(eglp_config_selection_defaults) / sizeof(eglp_config_selection_defaults[0]);
static_assert(kRules == 36, "one rule per selection attribute");

bool eglp_value_allowed(eglp_allowed allowed, int32_t v)
{
    // Has to come before the general EGL_DONT_CARE test, which would accept the very value this
    // kind refuses.
    if (allowed == EGLP_NOT_DONT_CARE)
        return v != kDontCare;
    // EGL_DONT_CARE is -1, with all bits set, so the mask tests below would refuse it if it got
    // that far.
    if (v == kDontCare)
        return true;
    switch (allowed) {
    case EGLP_BOOLEAN:
        return v == 0 || v == 1;
    case EGLP_BUFFER_TYPE:
        return v == EGL_RGB_BUFFER || v == EGL_LUMINANCE_BUFFER || v == EGL_YUV_BUFFER_EXT;
    case EGLP_CAVEAT:
        return v == EGL_NONE || v == EGL_SLOW_CONFIG || v == EGL_NON_CONFORMANT_CONFIG;
    case EGLP_API_BITS:
        // Passes when no bit outside the mask is set: 0x45 is accepted, 0x10 is refused. A request
        // of 0 passes and later matches every configuration.
        return (v & ~0x4F) == 0;
    case EGLP_SURFACE_BITS:
        return (v & ~0x1667) == 0;
    case EGLP_TRANSPARENCY:
        return v == EGL_NONE || v == EGL_TRANSPARENT_RGB;
    default:
        return true;
    }
}

// Drops the status of the lookup, so a caller cannot tell a failed lookup from a stored value.
int32_t eglp_config_value(const eglp_config *config, int32_t attribute)
{
    int32_t value = 0;
    eglp_config_get_attribute(config, attribute, &value);
    return value;
}

// Drops, in place, the candidates that fail one filter.
template <typename Keep> void eglp_filter_candidates(eglp_config **candidates, uint32_t count, Keep keep)
{
    // Dropped entries become null and the rest keep their index, so filters can run one after
    // another; eglp_choose closes the gaps once at the end.
    for (uint32_t i = 0; i < count; i++)
        if (candidates[i] != nullptr && !keep(candidates[i]))
            candidates[i] = nullptr;
}

// Callers skip EGL_DONT_CARE before coming here, as it would be compared like an ordinary number.
// The rule is a plain integer because window-system attributes compute theirs.
void eglp_filter_by_rule(eglp_config **candidates, uint32_t count, int32_t attribute, uint32_t rule, int32_t requested)
{
    eglp_filter_candidates(candidates, count, [&](const eglp_config *c) {
        int32_t value = eglp_config_value(c, attribute);
        switch (rule) {
        case EGLP_FILTER_EXACT:
            return value == requested;
        case EGLP_FILTER_AT_LEAST:
            return value >= requested;
        case EGLP_FILTER_MASK:
            // All requested bits must be present, extra ones do no harm: a request of 0x5 matches
            // 0x45 but not 0x44.
            return (value & requested) == requested;
        default:
            return true;
        }
    });
}

// The selection's filters; EGL_SUCCESS or EGL_BAD_ATTRIBUTE.
int32_t eglp_filter_selection(egl_display *d, const int32_t *selection, eglp_config **candidates, uint32_t count)
{
    // Reads the value of the first pair, so EGL_CONFIG_ID has to stay the first row of the rule
    // table. The loop below starts at 1 for the same reason.
    int32_t id = selection[1];
    // An explicit id overrides all other attributes, which are then neither checked nor compared.
    // An id that does not exist gives success with no matches.
    if (id != kDontCare) {
        eglp_filter_candidates(candidates, count, [id](const eglp_config *c) { return c->config_id == id; });
        return EGL_SUCCESS;
    }
    for (uint32_t r = 1; r < kRules; r++) {
        const eglp_selection_rule &rule = eglp_config_selection_defaults[r];
        int32_t requested = selection[2 * r + 1];
        // The check precedes any skipping, so a bad value is an error even when no candidates
        // remain. Candidates may be partly filtered by then; the caller ignores them on failure.
        if (!eglp_value_allowed(rule.allowed, requested))
            return EGL_BAD_ATTRIBUTE;
        if (requested == kDontCare)
            continue;
        if (rule.filter == EGLP_FILTER_PIXMAP) {
            // EGL_NONE is this attribute's default and means that no pixmap was named.
            if (requested == EGL_NONE)
                continue;
            void *pixmap = reinterpret_cast<void *>(static_cast<intptr_t>(requested));
            eglp_filter_candidates(candidates, count, [&](const eglp_config *c) {
                return eglp_pixmap_check_config(d, c, pixmap) == EGL_SUCCESS;
            });
            continue;
        }
        eglp_filter_by_rule(candidates, count, rule.attribute, rule.filter, requested);
    }
    static_assert(EGLP_FILTER_EXACT == 1 && EGLP_FILTER_AT_LEAST == 2 && EGLP_FILTER_MASK == 3,
                  "window-system match rules are these filters less one");
    for (uint32_t k = 0; k < d->native_attribute_count; k++) {
        const egl_winsys_config_attribute &a = d->native_attributes[k];
        auto attribute = static_cast<int32_t>(a.attribute);
        // The window system's pairs follow the built-in ones in the order of native_attributes:
        // with 36 rules, the value for k = 0 is at index 73.
        int32_t requested = selection[2 * (kRules + k) + 1];
        // The validator runs before the EGL_DONT_CARE test, so it sees that value too and can
        // refuse it.
        if (a.validator != nullptr && a.validator(a.attribute, static_cast<uint32_t>(requested)) == 0)
            return EGL_BAD_ATTRIBUTE;
        if (requested == kDontCare)
            continue;
        // match_rule counts from 0, one below the filter numbers: 0 is exact, 1 at least, 2 mask.
        // A larger value reaches the default branch and drops nothing.
        eglp_filter_by_rule(candidates, count, attribute, a.match_rule + 1, requested);
    }
    return EGL_SUCCESS;
}

// The position in the list, or the list's length for a value that is not in it, so unknown values
// sort last. For the three caveats, EGL_SLOW_CONFIG gives 1 and an unknown value 3.
uint32_t eglp_rank(int32_t value, std::initializer_list<int32_t> order)
{
    uint32_t rank = 0;
    for (int32_t v : order) {
        if (v == value)
            return rank;
        rank++;
    }
    return rank;
}

uint32_t eglp_yuv_order_rank(int32_t order)
{
    uint32_t rank =
        eglp_rank(order, {EGL_YUV_ORDER_YUV_EXT, EGL_YUV_ORDER_YVU_EXT, EGL_YUV_ORDER_YUYV_EXT, EGL_YUV_ORDER_YVYU_EXT,
                          EGL_YUV_ORDER_UYVY_EXT, EGL_YUV_ORDER_VYUY_EXT, EGL_YUV_ORDER_AYUV_EXT});
    // Shifts the known orders to 1 to 7 and gives 0 to anything else, so configurations without a
    // YUV order, such as RGB ones holding EGL_NONE, sort ahead.
    return rank < 7 ? rank + 1 : 0;
}

// The requested sizes the colour-bit key counts by.
struct eglp_color_request {
    // Taken from the merged selection list, so a size the caller left out is the default 0 and
    // does not count.
    int32_t red, green, blue, alpha, luminance, buffer;
};

int32_t eglp_counted(int32_t requested, int32_t size)
{
    // A component adds its bits only if the caller asked for it, and then with the configuration's
    // full size rather than the requested one.
    return requested != 0 && requested != kDontCare ? size : 0;
}

int32_t eglp_color_bits(const eglp_config *c, const eglp_color_request &q)
{
    // The components that count depend on the buffer type; a YUV configuration has no per-channel
    // sizes and is measured by its buffer size.
    if (c->color_buffer_type == EGL_YUV_BUFFER_EXT)
        return eglp_counted(q.buffer, c->buffer_size);
    if (c->color_buffer_type == EGL_LUMINANCE_BUFFER)
        return eglp_counted(q.luminance, c->luminance_size) + eglp_counted(q.alpha, c->alpha_size);
    return eglp_counted(q.red, c->red_size) + eglp_counted(q.green, c->green_size) +
           eglp_counted(q.blue, c->blue_size) + eglp_counted(q.alpha, c->alpha_size);
}

// Negative when a sorts before b.
int64_t eglp_compare(const eglp_config *a, const eglp_config *b, const eglp_color_request &q)
{
    auto caveat = [](const eglp_config *c) {
        return eglp_rank(c->caveat, {EGL_NONE, EGL_SLOW_CONFIG, EGL_NON_CONFORMANT_CONFIG});
    };
    auto component = [](const eglp_config *c) {
        return c->component_type == EGL_COLOR_COMPONENT_TYPE_FIXED_EXT ? 0 : 1;
    };
    auto buffer_type = [](const eglp_config *c) {
        return eglp_rank(c->color_buffer_type, {EGL_RGB_BUFFER, EGL_LUMINANCE_BUFFER, EGL_YUV_BUFFER_EXT});
    };
    // The keys run from most to least important, and the first that differs decides. Colour bits
    // are negated so that more bits come first, while the sizes after them favour the smaller
    // value. With only red requested, an 8-bit red gives -8 and a 5-bit one -5, so the 8-bit
    // configuration wins.
    const int64_t keys[][2] = {
        {caveat(a), caveat(b)},
        {component(a), component(b)},
        {buffer_type(a), buffer_type(b)},
        {-eglp_color_bits(a, q), -eglp_color_bits(b, q)},
        {a->buffer_size, b->buffer_size},
        {a->sample_buffers, b->sample_buffers},
        {a->samples, b->samples},
        {a->depth_size, b->depth_size},
        {a->stencil_size, b->stencil_size},
        {a->alpha_mask_size, b->alpha_mask_size},
        {eglp_yuv_order_rank(a->yuv_order), eglp_yuv_order_rank(b->yuv_order)},
        {a->config_id, b->config_id},
    };
    for (const auto &k : keys)
        if (k[0] != k[1])
            return k[0] - k[1];
    return 0;
}

// Selection sort over the pointers, leaving the display's array untouched. Swapping can reorder
// equal elements, but the id as last key leaves no ties between configurations with different ids.
void eglp_sort(eglp_config **configs, uint32_t count, const eglp_color_request &q)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t pick = i;
        for (uint32_t j = i + 1; j < count; j++)
            if (eglp_compare(configs[j], configs[pick], q) < 0)
                pick = j;
        eglp_config *t = configs[i];
        configs[i] = configs[pick];
        configs[pick] = t;
    }
}

// Runs an entry point's body on a retained display and records its result
// as the thread's error.
template <typename Body> EGLBoolean eglp_config_entry(EGLDisplay dpy, Body body)
{
    // Without thread state there is nowhere to record an error, so the call fails before the
    // display is looked at.
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *d = static_cast<egl_display *>(dpy);
    // The handle comes from the application and is validated before the body reads through it. The
    // release below matches a successful retain and is skipped otherwise.
    int32_t result = egl_check_display_valid_and_retain(d);
    if (result == EGL_SUCCESS) {
        result = body(d);
        egl_display_release(d);
    }
    // Written on success as well, which replaces an error left by an earlier call.
    state->error = static_cast<uint32_t>(result);
    return result == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

int32_t eglp_choose(egl_display *d, const EGLint *attrib_list, EGLConfig *configs, EGLint size, EGLint *count)
{
    cmem_heap *heap = eglp_device_heap(d);
    const uint32_t n = d->native_attribute_count;
    // A key and a value per attribute plus the terminator: with two window-system attributes, 2 *
    // 38 + 1 = 77 integers.
    const uint64_t ints = 2ull * (kRules + n) + 1;
    auto *selection = static_cast<int32_t *>(cmem_heap_alloc(heap, ints * sizeof(int32_t)));
    auto *candidates =
        static_cast<eglp_config **>(cmem_heap_alloc(heap, (d->config_count + 1ull) * sizeof(eglp_config *)));
    if (selection == nullptr || candidates == nullptr) {
        cmem_heap_free(selection);
        cmem_heap_free(candidates);
        return EGL_BAD_ALLOC;
    }
    // Pair r must belong to rule r, because eglp_filter_selection finds requested values by
    // position and not by key.
    for (uint32_t r = 0; r < kRules; r++) {
        selection[2 * r] = eglp_config_selection_defaults[r].attribute;
        selection[2 * r + 1] = eglp_config_selection_defaults[r].default_value;
    }
    for (uint32_t k = 0; k < n; k++) {
        selection[2 * (kRules + k)] = static_cast<int32_t>(d->native_attributes[k].attribute);
        selection[2 * (kRules + k) + 1] = static_cast<int32_t>(d->native_attributes[k].default_value);
    }
    selection[ints - 1] = EGL_NONE;

    // Any result other than EGL_SUCCESS, here or from the filters, skips everything up to the
    // frees, so configs and *count stay unwritten.
    int32_t result = eglp_attrib_list_merge(attrib_list, selection);
    uint32_t matches = 0;
    if (result == EGL_SUCCESS) {
        for (uint32_t i = 0; i < d->config_count; i++)
            candidates[i] = &d->configs[i];
        result = eglp_filter_selection(d, selection, candidates, d->config_count);
    }
    if (result == EGL_SUCCESS) {
        // Packs the survivors to the front in array order. matches never exceeds i, so no entry is
        // overwritten before it has been read.
        for (uint32_t i = 0; i < d->config_count; i++)
            if (candidates[i] != nullptr)
                candidates[matches++] = candidates[i];
        // A null array asks for the number of matches alone, so size is ignored and no sort is
        // needed.
        if (configs == nullptr) {
            *count = static_cast<EGLint>(matches);
        } else {
            auto value = [selection](int32_t attribute) {
                int32_t v = 0;
                eglp_attrib_list_find(selection, attribute, &v);
                return v;
            };
            const eglp_color_request q = {value(EGL_RED_SIZE),   value(EGL_GREEN_SIZE),     value(EGL_BLUE_SIZE),
                                          value(EGL_ALPHA_SIZE), value(EGL_LUMINANCE_SIZE), value(EGL_BUFFER_SIZE)};
            eglp_sort(candidates, matches, q);
            // A negative size counts as 0. With five matches and a size of 2, the two best are
            // written and *count is 2, not 5. Sorting has to come before this cut.
            uint32_t wanted = size > 0 ? static_cast<uint32_t>(size) : 0;
            uint32_t written = wanted < matches ? wanted : matches;
            for (uint32_t i = 0; i < written; i++)
                configs[i] = candidates[i];
            *count = static_cast<EGLint>(written);
        }
    }
    cmem_heap_free(candidates);
    cmem_heap_free(selection);
    return result;
}

} // namespace

EGLBoolean eglGetConfigs(EGLDisplay dpy, EGLConfig *configs, EGLint size, EGLint *count)
{
    return eglp_config_entry(dpy, [&](egl_display *d) -> int32_t {
        if (count == nullptr)
            return EGL_BAD_PARAMETER;
        // The same convention as in eglp_choose: a null array asks for the total and leaves size
        // unused.
        if (configs == nullptr) {
            *count = static_cast<EGLint>(d->config_count);
            return EGL_SUCCESS;
        }
        uint32_t wanted = size > 0 ? static_cast<uint32_t>(size) : 0;
        uint32_t written = wanted < d->config_count ? wanted : d->config_count;
        // Handles come out in array order, without the sort that eglChooseConfig applies.
        for (uint32_t i = 0; i < written; i++)
            configs[i] = &d->configs[i];
        *count = static_cast<EGLint>(written);
        return EGL_SUCCESS;
    });
}

EGLBoolean eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint *value)
{
    return eglp_config_entry(dpy, [&](egl_display *d) -> int32_t {
        // Must come first, since the handle is cast and read below and is only known to be an
        // element of the display's array after this check.
        if (eglp_display_check_config(d, config) != EGL_SUCCESS)
            return EGL_BAD_CONFIG;
        if (value == nullptr)
            return EGL_BAD_PARAMETER;
        int32_t v = 0;
        // The format variant is stored in the configuration but kept from applications, so it is
        // refused before the lookup would find it.
        if (attribute == EGLP_FORMAT_VARIANT ||
            eglp_config_get_attribute(static_cast<eglp_config *>(config), attribute, &v) == 0)
            return EGL_BAD_ATTRIBUTE;
        *value = v;
        return EGL_SUCCESS;
    });
}

EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint *attrib_list, EGLConfig *configs, EGLint size, EGLint *count)
{
    return eglp_config_entry(dpy, [&](egl_display *d) -> int32_t {
        // Tested before any allocation, as eglp_choose writes through count on each successful
        // path.
        if (count == nullptr)
            return EGL_BAD_PARAMETER;
        return eglp_choose(d, attrib_list, configs, size, count);
    });
}
