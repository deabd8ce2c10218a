// Pixmaps of the display-less back end. A native pixmap is an integer under
// which the application registered its description of dma-buf planes; the
// back end looks the description up and wraps the planes as a colour buffer.
// The identifier mapping is process-wide: identifiers outlive displays.

#include "egl/src/vexa_egl_api.h"

#include <stddef.h>
#include <stdlib.h>

#include "cutils/vexa_cutils_dict.h"
#include "cutils/vexa_cutils_list.h"
#include "egl/src/winsys/linux/vexa_dummy.h"
#include "osu/platform_dummy/vexa_osu.h"
#include "surfaces/vexa_cobj_format.h"

// Hands out integer identifiers for pixmap descriptions and turns a described pixmap into a colour
// buffer group. The identifier functions share one map and take its mutex through dummyp_lock_ids,
// which also sets the map up. The back-end functions receive an identifier in the shape of a
// pointer, resolve it with dummyp_pixmap, and let dummy_match_native_pixmap choose the format
// before the planes are wrapped. The map stores pointers only: a description stays the
// application's and must remain valid while it is registered or being used. These offsets are
// checked because the application fills the structure by the same layout.
static_assert(offsetof(dummy_native_pixmap, planes[1].stride) == 32, "the application's layout");
static_assert(offsetof(dummy_native_pixmap, planes[2].offset) == 72, "the application's layout");
// A value of 0 here means that the fourcc, modifier and YUV word further down describe the pixels
// instead.
static_assert(offsetof(dummy_native_pixmap, format) == 80, "the application's layout");
// One descriptor for each of the three planes, read at the same index as the plane's offset and
// stride.
static_assert(offsetof(dummy_native_pixmap, fds) == 88, "the application's layout");
static_assert(offsetof(dummy_native_pixmap, fourcc) == 104, "the application's layout");
static_assert(offsetof(dummy_native_pixmap, modifier) == 112, "the application's layout");
static_assert(offsetof(dummy_native_pixmap, yuv_info) == 120, "the application's layout");

namespace {

constexpr uint32_t kPixmapMutex = 6;
// The largest int32_t. The counter stops on reaching it, so 2147483646 is the highest identifier
// handed out and the increment cannot overflow.
constexpr int32_t kLastIdentifier = 2147483647;
constexpr uint32_t kNativePixmapTarget = 0x30B0; // EGL_NATIVE_PIXMAP_KHR
constexpr uint32_t kYv12Code = 0x27;

// One row of the translation from a format word to a triple. The fourcc array has room for four
// letters and the terminator.
struct dummyp_known_word {
    uint64_t word;
    const char fourcc[5];
    // Uses the bits of the QFBC modifiers in the format table: 0x800000000000051 is sparse (0x40),
    // with colour transform (0x10) and 16x16 blocks (0x1).
    uint64_t modifier;
    // The standard number with 0x10000 added for the wide range, so 0x10002 is BT.709 wide; RGB
    // rows have 0.
    uint32_t yuv_info;
};

// The format words an application may give instead of a DRM triple.
constexpr dummyp_known_word kKnownWords[] = {
    {0x10bb688, "AB24", 0x0ull, 0x0},
    {0x360bb688, "AB24", 0x800000000000051ull, 0x0},
    {0x760bb688, "AB24", 0x800000000000071ull, 0x0},
    {0xf60bb688, "AB24", 0x800000000000072ull, 0x0},
    {0x1360bb688, "AB24", 0x800000000000151ull, 0x0},
    {0x1760bb688, "AB24", 0x800000000000171ull, 0x0},
    {0x1f60bb688, "AB24", 0x800000000000172ull, 0x0},
    {0x10bba88, "XB24", 0x0ull, 0x0},
    {0x360bba88, "XB24", 0x800000000000051ull, 0x0},
    {0x760bba88, "XB24", 0x800000000000071ull, 0x0},
    {0xf60bba88, "XB24", 0x800000000000072ull, 0x0},
    {0x1360bba88, "XB24", 0x800000000000151ull, 0x0},
    {0x1760bba88, "XB24", 0x800000000000171ull, 0x0},
    {0x1f60bba88, "XB24", 0x800000000000172ull, 0x0},
    {0x10b3a88, "BG24", 0x0ull, 0x0},
    {0x360b3a88, "BG24", 0x800000000000051ull, 0x0},
    {0x760b3a88, "BG24", 0x800000000000071ull, 0x0},
    {0xf60b3a88, "BG24", 0x800000000000072ull, 0x0},
    {0x1360b3a88, "BG24", 0x800000000000151ull, 0x0},
    {0x1760b3a88, "BG24", 0x800000000000171ull, 0x0},
    {0x1f60b3a88, "BG24", 0x800000000000172ull, 0x0},
    {0x1040a88, "BG16", 0x0ull, 0x0},
    {0x36040a88, "BG16", 0x800000000000051ull, 0x0},
    {0xb6040a88, "BG16", 0x800000000000052ull, 0x0},
    {0x76040a88, "BG16", 0x800000000000071ull, 0x0},
    {0x136040a88, "BG16", 0x800000000000151ull, 0x0},
    {0x1b6040a88, "BG16", 0x800000000000152ull, 0x0},
    {0x176040a88, "BG16", 0x800000000000171ull, 0x0},
    {0x10ba688, "AB12", 0x0ull, 0x0},
    {0x360ba688, "AB12", 0x800000000000051ull, 0x0},
    {0x1360ba688, "AB12", 0x800000000000151ull, 0x0},
    {0x1041688, "AB15", 0x0ull, 0x0},
    {0x36041688, "AB15", 0x800000000000051ull, 0x0},
    {0x136041688, "AB15", 0x800000000000151ull, 0x0},
    {0x1043688, "AB30", 0x0ull, 0x0},
    {0x11043688, "AB30", 0x800000000000051ull, 0x0},
    {0x111043688, "AB30", 0x800000000000151ull, 0x0},
    {0x10bb60a, "AR24", 0x0ull, 0x0},
    {0x10bb0d1, "BA24", 0x0ull, 0x0},
    {0x10bb053, "RA24", 0x0ull, 0x0},
    {0x10bba0a, "XR24", 0x0ull, 0x0},
    {0x10bbad1, "BX24", 0x0ull, 0x0},
    {0x10bba53, "RX24", 0x0ull, 0x0},
    {0x10b3a0a, "RG24", 0x0ull, 0x0},
    {0x1040a0a, "RG16", 0x0ull, 0x0},
    {0x104160a, "AR15", 0x0ull, 0x0},
    {0x104260a, "BA15", 0x0ull, 0x0},
    {0x1042688, "RA15", 0x0ull, 0x0},
    {0x10ba60a, "AR12", 0x0ull, 0x0},
    {0x10ba0d1, "BA12", 0x0ull, 0x0},
    {0x10ba053, "RA12", 0x0ull, 0x0},
    {0x10a3b20, "R8  ", 0x0ull, 0x0},
    {0x1026a88, "NV12", 0x0ull, 0x1},
    {0x401026a88, "NV12", 0x0ull, 0x10001},
    {0x801026a88, "NV12", 0x0ull, 0x2},
    {0xc01026a88, "NV12", 0x0ull, 0x10002},
    {0x1032a88, "NV16", 0x0ull, 0x1},
    {0x401032a88, "NV16", 0x0ull, 0x10001},
    {0x801032a88, "NV16", 0x0ull, 0x2},
    {0xc01032a88, "NV16", 0x0ull, 0x10002},
    {0x1026a50, "NV21", 0x0ull, 0x1},
    {0x801026a50, "NV21", 0x0ull, 0x2},
    {0xc01026a50, "NV21", 0x0ull, 0x10002},
    {0x1027a88, "YV12", 0x0ull, 0x1},
    {0x401027a88, "YV12", 0x0ull, 0x10001},
    {0x801027a88, "YV12", 0x0ull, 0x2},
    {0xc01027a88, "YV12", 0x0ull, 0x10002},
    {0x1022a88, "YUYV", 0x0ull, 0x1},
    {0x401022a88, "YUYV", 0x0ull, 0x10001},
    {0x801022a88, "YUYV", 0x0ull, 0x2},
    {0xc01022a88, "YUYV", 0x0ull, 0x10002},
    {0x16032a88, "YUYV", 0x800000000000041ull, 0x1},
    {0x416032a88, "YUYV", 0x800000000000041ull, 0x10001},
    {0x816032a88, "YUYV", 0x800000000000041ull, 0x2},
    {0xc16032a88, "YUYV", 0x800000000000041ull, 0x10002},
    {0x96032a88, "YUYV", 0x800000000000042ull, 0x1},
    {0x496032a88, "YUYV", 0x800000000000042ull, 0x10001},
    {0x896032a88, "YUYV", 0x800000000000042ull, 0x2},
    {0xc96032a88, "YUYV", 0x800000000000042ull, 0x10002},
    {0x116032a88, "YUYV", 0x800000000000141ull, 0x1},
    {0x516032a88, "YUYV", 0x800000000000141ull, 0x10001},
    {0x916032a88, "YUYV", 0x800000000000141ull, 0x2},
    {0xd16032a88, "YUYV", 0x800000000000141ull, 0x10002},
    {0x196032a88, "YUYV", 0x800000000000142ull, 0x1},
    {0x596032a88, "YUYV", 0x800000000000142ull, 0x10001},
    {0x996032a88, "YUYV", 0x800000000000142ull, 0x2},
    {0xd96032a88, "YUYV", 0x800000000000142ull, 0x10002},
    {0x16026a88, "YU08", 0x800000000000041ull, 0x1},
    {0x416026a88, "YU08", 0x800000000000041ull, 0x10001},
    {0x816026a88, "YU08", 0x800000000000041ull, 0x2},
    {0xc16026a88, "YU08", 0x800000000000041ull, 0x10002},
    {0x96026a88, "YU08", 0x800000000000042ull, 0x1},
    {0x496026a88, "YU08", 0x800000000000042ull, 0x10001},
    {0x896026a88, "YU08", 0x800000000000042ull, 0x2},
    {0xc96026a88, "YU08", 0x800000000000042ull, 0x10002},
    {0x56026a88, "YU08", 0x800000000000061ull, 0x1},
    {0x456026a88, "YU08", 0x800000000000061ull, 0x10001},
    {0x856026a88, "YU08", 0x800000000000061ull, 0x2},
    {0xc56026a88, "YU08", 0x800000000000061ull, 0x10002},
    {0x116026a88, "YU08", 0x800000000000141ull, 0x1},
    {0x516026a88, "YU08", 0x800000000000141ull, 0x10001},
    {0x916026a88, "YU08", 0x800000000000141ull, 0x2},
    {0xd16026a88, "YU08", 0x800000000000141ull, 0x10002},
    {0x196026a88, "YU08", 0x800000000000142ull, 0x1},
    {0x596026a88, "YU08", 0x800000000000142ull, 0x10001},
    {0x996026a88, "YU08", 0x800000000000142ull, 0x2},
    {0xd96026a88, "YU08", 0x800000000000142ull, 0x10002},
    {0x156026a88, "YU08", 0x800000000000161ull, 0x1},
    {0x556026a88, "YU08", 0x800000000000161ull, 0x10001},
    {0x956026a88, "YU08", 0x800000000000161ull, 0x2},
    {0xd56026a88, "YU08", 0x800000000000161ull, 0x10002},
    {0x10001036690, "P010", 0x0ull, 0x10003},
    {0x20001037690, "P010", 0x0ull, 0x10003},
    {0x10001034290, "P210", 0x0ull, 0x10003},
    {0x1000102a690, "Y0L2", 0x0ull, 0x10003},
    {0x10001032290, "Y210", 0x0ull, 0x10003},
    {0x10001028092, "Y410", 0x0ull, 0x10003},
    {0x1001602a690, "YU10", 0x800000000000041ull, 0x10003},
    {0x1009602a690, "YU10", 0x800000000000042ull, 0x10003},
    {0x1011602a690, "YU10", 0x800000000000141ull, 0x10003},
    {0x1019602a690, "YU10", 0x800000000000142ull, 0x10003},
};
// Ties the row count to the constant in the header, so adding or removing a row means changing
// both.
static_assert(sizeof kKnownWords / sizeof kKnownWords[0] == DUMMY_PIXMAP_KNOWN_WORDS, "every known word");

// A released identifier waiting for reuse. The node must stay the first member, because
// egl_create_pixmap_ID_mapping casts the node's address back to the entry.
struct dummyp_free_id {
    cutils_list_node node;
    int32_t id;
};

// The mapping, guarded by the static mutex: created on first use and kept
// until the process ends.
struct dummyp_id_map {
    // False before the first use, since the map has static storage and starts zeroed;
    // dummyp_lock_ids sets it once.
    bool ready;
    cutils_ptrdict dict;
    // The lowest identifier not yet handed out. Released ones go to the list and do not lower it.
    int32_t next;
    cutils_list free_ids; // released identifiers, the last released first
};

// To be touched only between dummyp_lock_ids and the matching unlock.
dummyp_id_map g_ids;

// Has the shape the dictionary asks for; the ignored first parameter is its context, which is
// given as null at set-up.
void *dummyp_alloc(void *, size_t size)
{
    return malloc(size);
}

void dummyp_free(void *p)
{
    free(p);
}

// Returns with the mutex held, and the caller must unlock the returned mutex on each path out.
// Doing the set-up under the lock keeps two first callers from both initialising the dictionary.
pthread_mutex_t *dummyp_lock_ids(void)
{
    pthread_mutex_t *m = osup_mutex_static_get(kPixmapMutex);
    osup_mutex_lock(m);
    if (!g_ids.ready) {
        cutils_ptrdict_init(&g_ids.dict, nullptr, dummyp_alloc, dummyp_free);
        // Numbering starts at 1 because 0 stands for no pixmap: a null native pixmap converts to
        // identifier 0.
        g_ids.next = 1;
        g_ids.free_ids = {nullptr, nullptr};
        g_ids.ready = true;
    }
    return m;
}

// Widens with the sign, so that inserting, finding and removing compute the same key for the same
// identifier. A negative number from a caller simply becomes a key that was not handed out.
uintptr_t dummyp_key(int32_t id)
{
    return static_cast<uintptr_t>(static_cast<intptr_t>(id));
}

// The pointer is not an address but carries the identifier in its low 32 bits, so it must not be
// dereferenced. The result is null for an identifier without a mapping.
dummy_native_pixmap *dummyp_pixmap(void *native_pixmap)
{
    return static_cast<dummy_native_pixmap *>(
        egl_lookup_pixmap_ID_mapping(static_cast<int32_t>(reinterpret_cast<intptr_t>(native_pixmap))));
}

} // namespace

// Tells whether the second and third plane have to trade places. The present path asks the same
// question, so wrapping and copying follow one rule. Compressed YV12 keeps its order.
int32_t dummy_format_exchanges_chroma(uint64_t format)
{
    cobj_format f = format;
    return cobj_format_code(f) == kYv12Code && cobj_format_is_compressed(&f) == 0 ? 1 : 0;
}

// Returns 1 with the triple filled in, or 0 with the outputs untouched. Different words may lead
// to one triple, as the two P010 rows do, so the word cannot be recovered from the result.
int32_t dummy_pixmap_known_word(uint64_t word, uint32_t *fourcc, uint64_t *modifier, uint32_t *yuv_info)
{
    for (const dummyp_known_word &k : kKnownWords) {
        if (k.word == word) {
            *fourcc = eglp_fourcc(k.fourcc[0], k.fourcc[1], k.fourcc[2], k.fourcc[3]);
            *modifier = k.modifier;
            *yuv_info = k.yuv_info;
            return 1;
        }
    }
    return 0;
}

// Returns the new identifier, or -1 when the dictionary refuses the entry or the numbers have run
// out. Released identifiers go first, the latest one foremost: after creating 1, 2 and 3 and
// destroying 2 and then 1, the next calls give 1, 2 and 4.
int egl_create_pixmap_ID_mapping(void *pixmap)
{
    pthread_mutex_t *m = dummyp_lock_ids();
    int32_t id = -1;
    cutils_list_node *node = g_ids.free_ids.head != nullptr ? cutils_list_pop_front(&g_ids.free_ids) : nullptr;
    if (node != nullptr) {
        auto *entry = reinterpret_cast<dummyp_free_id *>(node);
        // The node is freed only after the insertion has succeeded, because until then it is the
        // sole record of the released identifier.
        if (cutils_ptrdict_insert(&g_ids.dict, dummyp_key(entry->id), pixmap) == 0) {
            id = entry->id;
            free(entry);
        } else {
            // Puts the identifier back at the front, leaving the list as it was, so a later call
            // can try it again.
            cutils_list_push_front(&g_ids.free_ids, node);
        }
    } else if (g_ids.next != kLastIdentifier &&
               cutils_ptrdict_insert(&g_ids.dict, dummyp_key(g_ids.next), pixmap) == 0) {
        // Advances only after a successful insertion, so a failed call does not use up a number.
        id = g_ids.next++;
    }
    osup_mutex_unlock(m);
    return id;
}

// Returns the registered pointer or null. The lock covers the search only, not the later use of
// the description, so its owner has to keep it alive for as long as a caller works with it.
void *egl_lookup_pixmap_ID_mapping(int id)
{
    pthread_mutex_t *m = dummyp_lock_ids();
    void *pixmap = nullptr;
    // Identifier 0 skips the search and keeps the null set above.
    if (id != 0 && cutils_ptrdict_get(&g_ids.dict, dummyp_key(id), &pixmap) != 0)
        pixmap = nullptr;
    osup_mutex_unlock(m);
    return pixmap;
}

// Returns 1 when the mapping was removed, and 0 when the identifier is unknown or no memory was
// left for the list node. In the latter case the mapping stays intact and the call can be
// repeated.
int egl_destroy_pixmap_ID_mapping(int id)
{
    pthread_mutex_t *m = dummyp_lock_ids();
    // The node first: once the key is gone the identifier must be kept.
    auto *entry = static_cast<dummyp_free_id *>(malloc(sizeof(dummyp_free_id)));
    int result = 0;
    if (entry != nullptr) {
        void *old = nullptr;
        // The removal decides whether the identifier was live. A second destroy of the same number
        // fails here, which keeps it from entering the free list twice and later being given to
        // two pixmaps.
        if (cutils_ptrdict_remove(&g_ids.dict, dummyp_key(id), &old) == 0) {
            // The removed pointer is dropped and not freed, since the description belongs to the
            // application; only the number is kept.
            entry->id = id;
            cutils_list_push_front(&g_ids.free_ids, &entry->node);
            result = 1;
        } else {
            free(entry);
        }
    }
    osup_mutex_unlock(m);
    return result;
}

// Checks that the pixmap is registered and creates no object: the output stays null on success
// too, so callers must go by the returned code.
int32_t dummy_create_pixmap_surface(void *, void *native_pixmap, void *, void **out)
{
    *out = nullptr;
    return dummyp_pixmap(native_pixmap) != nullptr ? EGL_SUCCESS : EGL_BAD_NATIVE_PIXMAP;
}

// Returns the format for the pixmap, or 0 when the identifier has no mapping.
uint64_t dummy_match_native_pixmap(void *, void *native_pixmap, const void *)
{
    const dummy_native_pixmap *p = dummyp_pixmap(native_pixmap);
    if (p == nullptr)
        return 0;
    // The description's own triple is the starting value and is used when its format word is 0; a
    // known word overwrites the three parts together.
    uint32_t fourcc = p->fourcc, yuv_info = p->yuv_info;
    uint64_t modifier = p->modifier;
    // A word missing from the table is taken to be a complete internal format and passed on
    // unchanged. The word 0x10bb688 is known, so it becomes AB24 with modifier 0 and YUV word 0
    // and goes through the conversion below.
    if (p->format != 0 && dummy_pixmap_known_word(p->format, &fourcc, &modifier, &yuv_info) == 0)
        return p->format;
    return egl_cobj_surface_format_create(fourcc, modifier, yuv_info);
}

// On success the output holds a group with one layer; on failure it is null, because it is cleared
// before the first check.
int32_t dummy_get_native_color_buffers(void *handle, uint32_t target, const void *config, void *native_pixmap,
                                       const int32_t *, egl_color_buffer_group **out)
{
    *out = nullptr;
    if (target != kNativePixmapTarget)
        return EGL_BAD_PARAMETER;
    const dummy_native_pixmap *p = dummyp_pixmap(native_pixmap);
    cobj_format format = dummy_match_native_pixmap(handle, native_pixmap, config);
    // Both results are tested before the description is read; the format can be 0 even for a
    // registered pixmap.
    if (p == nullptr || format == 0)
        return EGL_BAD_PARAMETER;
    egl_color_buffer_plane_desc planes = {};
    // Copies three planes whatever the format, so the application should leave unused entries in a
    // defined state.
    for (uint32_t i = 0; i < 3; i++) {
        // Offset and stride are narrowed to 32 bits, so both have to fit into an int32_t.
        planes.offset[i] = static_cast<int32_t>(static_cast<uint32_t>(p->planes[i].offset));
        planes.line_stride[i] = static_cast<int32_t>(static_cast<uint32_t>(p->planes[i].stride));
        planes.fd[i] = p->fds[i];
        planes.import_type[i] = 2;
    }
    // Three-plane YV12 keeps its chroma planes the other way round.
    if (dummy_format_exchanges_chroma(format) != 0) {
        // Offsets of 0, 100 and 125 become 0, 125 and 100; the first plane stays in place.
        int32_t t = planes.offset[1];
        planes.offset[1] = planes.offset[2];
        planes.offset[2] = t;
    }
    auto *d = static_cast<dummy_display *>(handle);
    egl_color_buffer *buffer =
        egl_color_buffer_wrap_external_planar(d->display, &planes, p->width, p->height,
                                              static_cast<const eglp_config *>(config), format, 0, 0, 0, 0, nullptr);
    if (buffer == nullptr)
        return EGL_BAD_ALLOC;
    egl_color_buffer_group *group = egl_color_buffer_group_create(d->display, 1);
    if (group == nullptr) {
        // Without a group nobody else would hold the new buffer, so it is released here before the
        // error is returned.
        egl_color_buffer_release(buffer);
        return EGL_BAD_ALLOC;
    }
    egl_color_buffer_group_set_layer(group, 0, buffer);
    *out = group;
    return EGL_SUCCESS;
}
