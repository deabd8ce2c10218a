// Tessellation pattern tables: generators of the edge and ring patterns,
// strip compression and the once-only build.

#include "gfx/submit/vexa_gfx_tess.h"

#include <string.h>

#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"

namespace {

// Indexed by half a tessellation level, 0 to 32: where the ring walks start
// (T0), the order they visit (T1) and where they end (T2).
const uint8_t kRingFirst[33] = {1, 1, 17, 9, 9, 5, 5, 5, 5, 3, 3, 3, 3, 3, 3, 3, 3,
                                2, 2, 2,  2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
const uint8_t kRingOrder[33] = {0, 32, 16, 8,  17, 4,  18, 9,  19, 2,  20, 10, 21, 5,  22, 11, 23,
                                1, 24, 12, 25, 6,  26, 13, 27, 3,  28, 14, 29, 7,  30, 15, 31};
const uint8_t kRingLast[33] = {0,  0,  17, 17, 25, 25, 25, 25, 29, 29, 29, 29, 29, 29, 29, 29, 31,
                               31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 32};

// Most triangles of any record, with room to spare.
const uint32_t kMaxTriangles = 256;
const uint32_t kStripRoom = GFX_TESS_RECORD_SIZE - 4;

struct gfxp_tri_list {
    uint8_t *out;
    uint32_t capacity; // bytes
    uint32_t length;

    void add(uint32_t a, uint32_t b, uint32_t c)
    {
        if (length + 3 > capacity)
            return;
        out[length++] = static_cast<uint8_t>(a);
        out[length++] = static_cast<uint8_t>(b);
        out[length++] = static_cast<uint8_t>(c);
    }
};

// Quad i between rows A and B, split forward or backward.
void gfxp_quad(gfxp_tri_list &list, uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1, bool backward)
{
    if (backward) {
        list.add(b0, a1, a0);
        list.add(b0, b1, a1);
    } else {
        list.add(a0, b0, b1);
        list.add(a0, b1, a1);
    }
}

// family 0, 1, 2: the first, second (with end triangles) and third (row A
// numbered down from 127) edge families.
void gfxp_pattern_edge(gfxp_tri_list &list, uint32_t family, uint32_t kind, uint32_t level)
{
    uint32_t quads = kind == 1 && level == 1 ? 1 : level - 1;
    uint32_t e = level / 2;
    uint32_t b_base = family == 1 ? 129 : 128;
    auto row_a = [family](uint32_t i) { return family == 2 ? 127 - i : i; };
    if (family == 1)
        list.add(128, 129, row_a(0));
    for (uint32_t i = 0; i < quads; i++) {
        bool backward = (kind == 1 && i == (e > 1 ? e : 1) - 1) || (kind == 2 && i < e);
        gfxp_quad(list, row_a(i), row_a(i + 1), b_base + i, b_base + i + 1, backward);
    }
    if (family == 1)
        list.add(b_base + quads, b_base + quads + 1, row_a(quads));
}

void gfxp_pattern_ring_a(gfxp_tri_list &list, uint32_t p, uint32_t q, uint32_t v)
{
    uint32_t o = q - v;
    uint32_t a = 0, b = 128;
    if (o != 0) {
        list.add(128, 129, 0);
        b = 129;
    }
    uint32_t lo = kRingFirst[p] < kRingFirst[o] ? kRingFirst[p] : kRingFirst[o];
    uint32_t hi = kRingLast[p] > kRingLast[o] ? kRingLast[p] : kRingLast[o];
    for (uint32_t k = lo; k <= hi; k++) {
        uint32_t t = kRingOrder[k];
        if (t < p) {
            list.add(a, b, a + 1);
            a++;
        }
        if (t < o) {
            list.add(b, b + 1, a);
            b++;
        }
    }
    if (v == 1) {
        list.add(a, b, b + 1);
        b++;
    }
    for (uint32_t k = hi + 1; k-- > lo;) {
        uint32_t t = kRingOrder[k];
        if (t < o) {
            list.add(b, b + 1, a);
            b++;
        }
        if (t < p) {
            list.add(a, b, a + 1);
            a++;
        }
    }
    if (o != 0)
        list.add(b, b + 1, a);
}

void gfxp_pattern_ring_b(gfxp_tri_list &list, uint32_t p, uint32_t q, uint32_t v)
{
    uint32_t o = p - 1, r = q - v;
    uint32_t a = 1, prev = 0, b = 128;
    if (r != 0) {
        list.add(128, 129, 0);
        b = 129;
    }
    uint32_t lo = kRingFirst[o] < kRingFirst[r] ? kRingFirst[o] : kRingFirst[r];
    uint32_t hi = kRingLast[o] > kRingLast[r] ? kRingLast[o] : kRingLast[r];
    for (uint32_t k = lo; k <= hi; k++) {
        uint32_t t = kRingOrder[k];
        if (t < o) {
            list.add(prev, b, a);
            prev = a;
        }
        if (t < r) {
            list.add(b, b + 1, prev);
            b++;
        }
        a = prev + 1;
    }
    list.add(prev, b, a);
    if (v == 1) {
        list.add(a, b, b + 1);
        b++;
    }
    for (uint32_t k = hi + 1; k-- > lo;) {
        uint32_t t = kRingOrder[k];
        if (t < r) {
            list.add(b, b + 1, a);
            b++;
        }
        if (t < o) {
            list.add(a, b, a + 1);
            a++;
        }
    }
    if (r != 0)
        list.add(b, b + 1, a);
}

// Rotation r of triangle t: its vertices starting at index r.
void gfxp_rotate(const uint8_t *t, uint32_t r, uint8_t out[3])
{
    for (uint32_t i = 0; i < 3; i++)
        out[i] = t[(r + i) % 3];
}

// The vertex a rotation of t adds after the edge (first, second), or -1.
int gfxp_continues(const uint8_t *t, uint8_t first, uint8_t second)
{
    for (uint32_t r = 0; r < 3; r++)
        if (t[r] == first && t[(r + 1) % 3] == second)
            return t[(r + 2) % 3];
    return -1;
}

// The vertex triangle t adds to a strip whose last two vertices are
// `last`, as the strip's triangle k (odd k take them swapped), or -1.
int gfxp_strip_next(const uint8_t *t, const uint8_t last[2], uint32_t k)
{
    return k & 1 ? gfxp_continues(t, last[1], last[0]) : gfxp_continues(t, last[0], last[1]);
}

// Triangles of the strip that starts at triangle i, 1 when the next one
// shares no edge in strip order; `first` gets the rotation it starts with.
uint32_t gfxp_strip_run(const uint8_t *triangles, uint32_t count, uint32_t i, uint8_t first[3])
{
    if (i >= count)
        return 0;
    const uint8_t *t = triangles + 3 * i;
    if (i + 1 >= count)
        return 1;
    // The shared edge comes last in the first triangle.
    for (uint32_t r = 0; r < 3; r++) {
        uint8_t rt[3];
        gfxp_rotate(t, r, rt);
        if (gfxp_continues(triangles + 3 * (i + 1), rt[2], rt[1]) < 0)
            continue;
        if (first != nullptr)
            memcpy(first, rt, 3);
        uint8_t last[2] = {rt[1], rt[2]};
        uint32_t k = 1;
        for (; i + k < count; k++) {
            int v = gfxp_strip_next(triangles + 3 * (i + k), last, k);
            if (v < 0)
                break;
            last[0] = last[1];
            last[1] = static_cast<uint8_t>(v);
        }
        return k;
    }
    return 1;
}

void gfxp_put32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, sizeof v);
}

void gfxp_put64(uint8_t *p, uint64_t v)
{
    memcpy(p, &v, sizeof v);
}

// Record `record` of one winding: its length word, strip and the two
// size-table bytes.
void gfxp_write_record(uint8_t *patterns, uint8_t *sizes, uint32_t winding, uint32_t record, const uint8_t *strip,
                       uint32_t length, uint32_t length_byte, uint32_t triangles)
{
    uint8_t *r = patterns + winding * GFX_TESS_WINDING_SIZE + record * GFX_TESS_RECORD_SIZE;
    gfxp_put32(r, length_byte);
    memcpy(r + 4, strip, length);
    sizes[winding * GFX_TESS_RECORDS + record] = static_cast<uint8_t>(length_byte);
    sizes[GFX_TESS_TRIANGLE_COUNTS + winding * GFX_TESS_RECORDS + record] = static_cast<uint8_t>(triangles);
}

// Every generated record of one winding. false when a strip does not fit
// its record, which the generators never produce.
bool gfxp_write_generated(uint8_t *patterns, uint8_t *sizes, uint32_t winding)
{
    uint8_t list[3 * kMaxTriangles];
    uint8_t strip[4 * kMaxTriangles];
    for (uint32_t record = 0; record < GFX_TESS_PASS_THROUGH; record++) {
        uint32_t length = gfxp_tess_pattern(record, list, sizeof list);
        if (length == 0)
            continue;
        if (winding == 0)
            for (uint32_t i = 0; i < length; i += 3) {
                uint8_t t = list[i + 1];
                list[i + 1] = list[i + 2];
                list[i + 2] = t;
            }
        uint32_t n = gfx_strip_compress(strip, list, length);
        if (n > kStripRoom)
            return false;
        gfxp_write_record(patterns, sizes, winding, record, strip, n, n - 1, length / 3);
    }
    return true;
}

void gfxp_write_fixed(uint8_t *patterns, uint8_t *sizes)
{
    static const uint8_t quad[] = {0, 3, 1, 2, GFX_STRIP_RESTART};
    static const uint8_t tri[] = {0, 2, 1, GFX_STRIP_RESTART};
    uint8_t pass[66 + 1];
    for (uint32_t w = 0; w < 2; w++) {
        for (uint32_t n = 0; n < 66; n++) {
            for (uint32_t i = 0; i < n; i++)
                pass[i] = static_cast<uint8_t>(i);
            pass[n] = GFX_STRIP_RESTART;
            gfxp_write_record(patterns, sizes, w, GFX_TESS_PASS_THROUGH + n, pass, n + 1, n, n);
        }
        gfxp_write_record(patterns, sizes, w, GFX_TESS_FIXED_QUAD, quad, sizeof quad, 4, 4);
        gfxp_write_record(patterns, sizes, w, GFX_TESS_FIXED_TRIANGLE, tri, sizeof tri, 3, 3);
    }
}

// The block the tessellation programs read the pattern table through; the
// buffer starts on the 64-byte line of the table, so every offset is raised
// by the table's misalignment.
void gfxp_write_descriptors(uint8_t *block, uint64_t table, uint32_t misalignment)
{
    gfx_buffer_desc_write(block, GFX_BUFFER_1D, table, 4, GFX_TESS_PATTERN_TABLE_SIZE);
    const uint32_t units = cobj_hw_format_for_component_type(5, 4, 1);
    for (uint32_t i = 0; i < GFX_TESS_DESC_ATTRIBUTE_COUNT; i++)
        gfxp_put64(block + GFX_TESS_DESC_ATTRIBUTES + i * GFX_ATTRIBUTE_DESC_SIZE,
                   gfx_attribute_desc_word(i, false, units, misalignment + (i & 1) * 16));
    const uint32_t word = cobj_hw_format_for_component_type(5, 1, 1);
    const uint32_t bytes = cobj_hw_format_for_component_type(3, 4, 1);
    for (uint32_t w = 0; w < 2; w++) {
        uint8_t *pair = block + GFX_TESS_DESC_WINDINGS + w * GFX_TESS_DESC_WINDING_PAIR;
        uint32_t base = misalignment + w * GFX_TESS_WINDING_SIZE;
        gfxp_put64(pair, gfx_attribute_desc_word(0, false, word, base));
        gfxp_put64(pair + GFX_ATTRIBUTE_DESC_SIZE, gfx_attribute_desc_word(0, false, bytes, base + 4));
    }
}

uint32_t gfxp_fill(cmem_gpu_mem *mem, cmem_mapping *mapping)
{
    uint32_t status = cmem_gpu_mem_map(mem, mapping);
    if (status == 0)
        memset(mapping->cpu, 0, mapping->size);
    return status;
}

void gfxp_free_tables(gfx_tess_tables *tables)
{
    cmem_gpu_mem_free(&tables->desc_block);
    cmem_gpu_mem_free(&tables->size_table);
    cmem_gpu_mem_free(&tables->pattern_table);
}

uint32_t gfxp_build(gfx_tess_tables *tables, cmem_gpu_heap *pattern_heap, cmem_gpu_heap *desc_heap)
{
    uint32_t status = cmem_gpu_heap_alloc(pattern_heap, &tables->pattern_table, GFX_TESS_PATTERN_TABLE_SIZE, 6);
    if (status == 0)
        status = cmem_gpu_heap_alloc(pattern_heap, &tables->size_table, GFX_TESS_SIZE_TABLE_SIZE, 6);
    if (status == 0)
        status = cmem_gpu_heap_alloc(desc_heap, &tables->desc_block, GFX_TESS_DESC_BLOCK_SIZE, 5);
    if (status != 0)
        return status;
    cmem_mapping patterns = {}, sizes = {}, descs = {};
    if ((status = gfxp_fill(&tables->pattern_table, &patterns)) == 0 &&
        (status = gfxp_fill(&tables->size_table, &sizes)) == 0 &&
        (status = gfxp_fill(&tables->desc_block, &descs)) == 0) {
        uint8_t *p = static_cast<uint8_t *>(patterns.cpu), *s = static_cast<uint8_t *>(sizes.cpu);
        if (gfxp_write_generated(p, s, 0) && gfxp_write_generated(p, s, 1)) {
            gfxp_write_fixed(p, s);
            uint64_t address = tables->pattern_table.address;
            tables->misalignment = static_cast<uint32_t>(address & 63);
            gfxp_write_descriptors(static_cast<uint8_t *>(descs.cpu), address, tables->misalignment);
            tables->buffer_desc = descs.gpu_address;
            tables->attribute_descs = descs.gpu_address + GFX_TESS_DESC_ATTRIBUTES;
            tables->extra_descs[0] = descs.gpu_address + GFX_TESS_DESC_WINDINGS;
            tables->extra_descs[1] = descs.gpu_address + GFX_TESS_DESC_WINDINGS + GFX_TESS_DESC_WINDING_PAIR;
            cmem_mapping_sync_to_gpu(&patterns);
            cmem_mapping_sync_to_gpu(&sizes);
            cmem_mapping_sync_to_gpu(&descs);
        } else {
            status = 3;
        }
    }
    cmem_mapping_release(&descs);
    cmem_mapping_release(&sizes);
    cmem_mapping_release(&patterns);
    return status;
}

} // namespace

uint32_t gfx_strip_compress(uint8_t *out, const uint8_t *triangles, uint32_t length)
{
    uint32_t count = length / 3, n = 0;
    uint32_t i = 0;
    while (i < count) {
        uint8_t first[3];
        uint32_t run = gfxp_strip_run(triangles, count, i, first);
        // A strip of two can keep the next triangle from starting a longer
        // one in the orientation the strip needs: the triangle goes alone.
        if (run == 2 && gfxp_strip_run(triangles, count, i + 1, nullptr) > 2)
            run = 1;
        if (run == 1) {
            memcpy(out + n, triangles + 3 * i, 3);
            out[n + 3] = GFX_STRIP_RESTART;
            n += 4;
            i++;
            continue;
        }
        memcpy(out + n, first, 3);
        n += 3;
        uint8_t last[2] = {first[1], first[2]};
        for (uint32_t k = 1; k < run; k++) {
            int v = gfxp_strip_next(triangles + 3 * (i + k), last, k);
            out[n++] = static_cast<uint8_t>(v);
            last[0] = last[1];
            last[1] = static_cast<uint8_t>(v);
        }
        out[n++] = GFX_STRIP_RESTART;
        i += run;
    }
    return n;
}

uint32_t gfxp_tess_pattern(uint32_t record, uint8_t *out, uint32_t capacity)
{
    gfxp_tri_list list = {out, capacity, 0};
    if (record < GFX_TESS_RING) {
        uint32_t family = record / 192, kind = record % 192 / 64, level = record % 64;
        if (level != 0)
            gfxp_pattern_edge(list, family, kind, level);
    } else if (record < GFX_TESS_PASS_THROUGH) {
        // 576 + 4p + 128q + 2v - 132 (first form) and one more (second).
        uint32_t x = record - GFX_TESS_RING + 128;
        uint32_t q = x / 128, rest = x % 128;
        uint32_t p = rest / 4 + 1, v = rest % 4 / 2, second = rest % 2;
        if (p >= 1 && p <= 32 && q >= 1 && q <= 32) {
            if (second)
                gfxp_pattern_ring_b(list, p, q, v);
            else
                gfxp_pattern_ring_a(list, p, q, v);
        }
    }
    return list.length;
}

uint32_t gfx_tess_tables_init(gfx_tess_tables *tables)
{
    memset(tables, 0, sizeof *tables);
    int err = pthread_mutex_init(&tables->mutex, nullptr);
    if (err != 0)
        return static_cast<uint32_t>(err);
    tables->mutex_initialised = 1;
    return 1;
}

void gfx_tess_tables_term(gfx_tess_tables *tables)
{
    gfxp_free_tables(tables);
    tables->built = 0;
    if (tables->mutex_initialised) {
        pthread_mutex_destroy(&tables->mutex);
        tables->mutex_initialised = 0;
    }
}

uint32_t gfx_tess_tables_build(gfx_tess_tables *tables, cmem_gpu_heap *pattern_heap, cmem_gpu_heap *desc_heap)
{
    if (!tables->mutex_initialised)
        return 2;
    pthread_mutex_lock(&tables->mutex);
    uint32_t status = 0;
    if (!__atomic_load_n(&tables->built, __ATOMIC_ACQUIRE)) {
        status = gfxp_build(tables, pattern_heap, desc_heap);
        if (status == 0)
            __atomic_store_n(&tables->built, 1, __ATOMIC_RELEASE);
        else
            gfxp_free_tables(tables);
    }
    pthread_mutex_unlock(&tables->mutex);
    return status;
}
