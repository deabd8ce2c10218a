// The load-time check of a stage binary from outside the driver: the GL
// shapes of its symbol types and the counts its symbols claim, measured in
// 64 bits so that no count can wrap into a small one.

#include "programs/link/vexa_cpom_stage_check.h"

#include "programs/link/vexa_cpom_limits.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_stage_code.h"

namespace {

constexpr uint32_t cpomp_no_address = 0xFFFFFFFFu;
// Far above any limit; sums saturate here instead of wrapping.
constexpr uint64_t cpomp_saturated = uint64_t(1) << 62;

uint64_t cpomp_add(uint64_t a, uint64_t b)
{
    return a + b < cpomp_saturated ? a + b : cpomp_saturated;
}

uint64_t cpomp_mul(uint64_t a, uint64_t b)
{
    return b == 0 || a < cpomp_saturated / b ? a * b : cpomp_saturated;
}

// What a type takes: locations (a matrix counted by its larger dimension,
// whichever way the link counts it) and components.
struct cpomp_measure {
    uint64_t locations;
    uint64_t components;
};

enum cpomp_place : uint32_t {
    CPOMP_TOP,    // a variable, or an array of them
    CPOMP_MEMBER, // inside a structure or block
};

// The unit a symbol set's strides are in. Uniforms and blocks lie in
// memory and count bytes; stage inputs and outputs count locations, where
// a scalar or vector takes one whatever its width (the compiler writes
// stride 1 for a vec4 output) and a matrix one per column or row. Binaries
// that give an interface stride in bytes are no less sound, and load too.
enum cpomp_unit : uint32_t {
    CPOMP_BYTES,
    CPOMP_LOCATIONS,
};

// Scalars and vectors of float, int, unsigned int or bool, 16 or 32 bits
// wide, whose stride holds their bytes, or their location.
bool cpomp_basic_fits(const cmpbe_chunk_TPGE &g, bool float_only, cpomp_unit unit)
{
    if (g.scalar_type < 1 || g.scalar_type > 4 || (float_only && g.scalar_type != 1))
        return false;
    if (g.vector_size < 1 || g.vector_size > 4 || g.scalar_size < 1 || g.scalar_size > 2)
        return false;
    return g.stride >= (unit == CPOMP_LOCATIONS ? 1u : uint32_t(g.vector_size) << g.scalar_size);
}

bool cpomp_type_fits(const cmpbe_chunk_TYPE &type, cpomp_place place, cpomp_unit unit, cpomp_measure *m)
{
    *m = {0, 0};
    if (type.tppo != nullptr || type.tpqu != nullptr || type.tppr != nullptr || type.tppw != nullptr)
        return false; // kernel argument types have no place in a GL stage
    if (const cmpbe_chunk_TPGE *g = type.tpge) {
        *m = {1, g->vector_size};
        return cpomp_basic_fits(*g, false, unit);
    }
    if (const cmpbe_chunk_TPMA *ma = type.tpma) {
        // GL matrices are float, 2 to 4 columns of 2 to 4 rows; the major
        // stride holds one column (or row) of them.
        const cmpbe_chunk_TPGE &column = ma->column_type;
        if (ma->nof_columns < 2 || ma->nof_columns > 4 || !cpomp_basic_fits(column, true, unit) ||
            column.vector_size < 2)
            return false;
        uint32_t minor = ma->is_row_major ? ma->nof_columns : column.vector_size;
        if (ma->major_stride < (unit == CPOMP_LOCATIONS ? 1u : minor << column.scalar_size))
            return false;
        uint32_t larger = ma->nof_columns > column.vector_size ? ma->nof_columns : column.vector_size;
        *m = {larger, uint64_t(ma->nof_columns) * column.vector_size};
        return true;
    }
    if (const cmpbe_chunk_TPSA *sa = type.tpsa) {
        *m = {cpom_sampler_type_takes_two(sa->kind) ? 2u : 1u, 0};
        return true;
    }
    if (type.tpac != nullptr) {
        *m = {1, 0};
        return place == CPOMP_TOP;
    }
    if (const cmpbe_chunk_TPAR *ar = type.tpar) {
        cpomp_measure element;
        if (!cpomp_type_fits(ar->element_type, place, unit, &element))
            return false;
        *m = {cpomp_mul(element.locations, ar->array_size), cpomp_mul(element.components, ar->array_size)};
        return true;
    }
    const cmpbe_chunk_TPSE *members = nullptr;
    uint32_t count = 0;
    if (const cmpbe_chunk_TPST *st = type.tpst) {
        members = st->tpse;
        count = st->nof_members;
    } else if (const cmpbe_chunk_TPIB *ib = type.tpib) {
        // Blocks are variables of their own, never members.
        if (place != CPOMP_TOP)
            return false;
        members = ib->tpse;
        count = ib->nof_members;
    } else {
        return false; // no type at all
    }
    for (uint32_t i = 0; i < count; i++) {
        cpomp_measure member;
        if (members == nullptr || !cpomp_type_fits(members[i].type, CPOMP_MEMBER, unit, &member))
            return false;
        *m = {cpomp_add(m->locations, member.locations), cpomp_add(m->components, member.components)};
    }
    return true;
}

// The bounds of one symbol set: where its addresses may reach (0 when its
// addresses are not counted in locations) and how many components one of
// its variables may hold.
struct cpomp_set_bounds {
    uint64_t locations;
    uint64_t components;
    cpomp_unit unit;
};

bool cpomp_symbols_fit(const cmpbe_chunk_SSYM &set, cpomp_set_bounds bounds)
{
    for (uint32_t i = 0; i < set.count; i++) {
        const cmpbe_chunk_SYMB &s = set.symb[i];
        cpomp_measure m;
        if (!cpomp_type_fits(s.type, CPOMP_TOP, bounds.unit, &m) || m.components > bounds.components)
            return false;
        if (bounds.locations != 0 && s.address != cpomp_no_address &&
            cpomp_add(s.address, m.locations) > bounds.locations)
            return false;
        if (bounds.locations != 0 && (s.flags & (1u << 1)) != 0 &&
            cpomp_add(s.location, m.locations) > bounds.locations)
            return false;
    }
    return true;
}

const cmpbe_chunk_CMMN *cpomp_common_of(const cmpbe_chunk_VBS2 *root, uint32_t slot)
{
    switch (slot) {
    case CPOM_SLOT_COMPUTE:
        return root->ccom != nullptr ? &root->ccom->cmmn : nullptr;
    case CPOM_SLOT_VERTEX:
        return root->cver != nullptr ? &root->cver->cmmn : nullptr;
    case CPOM_SLOT_TESS_CONTROL:
        return root->ctsc != nullptr ? &root->ctsc->cmmn : nullptr;
    case CPOM_SLOT_TESS_EVALUATION:
        return root->ctse != nullptr ? &root->ctse->cmmn : nullptr;
    case CPOM_SLOT_GEOMETRY:
        return root->cgeo != nullptr ? &root->cgeo->cmmn : nullptr;
    case CPOM_SLOT_FRAGMENT:
        return root->cfra != nullptr ? &root->cfra->cmmn : nullptr;
    default:
        return nullptr;
    }
}

uint64_t cpomp_max(uint64_t a, uint64_t b)
{
    return a > b ? a : b;
}

} // namespace

bool cpom_stage_binary_check(const cmpbe_chunk_VBS2 *root, uint32_t slot, const uint32_t *limits)
{
    const cmpbe_chunk_CMMN *common = root != nullptr ? cpomp_common_of(root, slot) : nullptr;
    if (common == nullptr || limits == nullptr)
        return false;
    // No stage interface carries more than a tessellation control stage's
    // outputs for all its vertices, or a geometry stage's.
    uint64_t interface =
        cpomp_max(limits[CPOM_LIMIT_TESS_CONTROL_TOTAL_OUTPUTS], limits[CPOM_LIMIT_GEOMETRY_TOTAL_OUTPUTS]);
    cpomp_set_bounds io = {cpomp_max(interface / 4, 1), interface, CPOMP_LOCATIONS};
    // Opaque uniforms take binding slots of the stage, at most one per
    // texture unit; plain uniforms and blocks stay within the stage's
    // combined uniform components and the block sizes (every component is
    // at least a byte).
    uint64_t uniforms =
        cpomp_max(limits[CPOM_LIMIT_COMBINED_UNIFORM_COMPONENTS + slot], limits[CPOM_LIMIT_UNIFORM_BLOCK_SIZE]);
    cpomp_set_bounds opaque = {cpomp_max(limits[CPOM_LIMIT_TOTAL_SAMPLERS], 1), uniforms, CPOMP_BYTES};
    cpomp_set_bounds plain = {0, uniforms, CPOMP_BYTES};
    cpomp_set_bounds storage = {0, limits[CPOM_LIMIT_STORAGE_BLOCK_SIZE], CPOMP_BYTES};
    if (!cpomp_symbols_fit(common->sinp, io) || !cpomp_symbols_fit(common->sout, io) ||
        !cpomp_symbols_fit(common->suni, plain) || !cpomp_symbols_fit(common->simg, opaque) ||
        !cpomp_symbols_fit(common->ssmp, opaque) || !cpomp_symbols_fit(common->s3bo, storage))
        return false;
    // The stage's own uniform buffers are copied whole.
    for (uint32_t i = 0; i < common->ubuf.count; i++)
        if (common->ubuf.sizes == nullptr || common->ubuf.sizes[i] > 4 * uniforms)
            return false;
    const cmpbe_chunk_FOTV *outputs = slot == CPOM_SLOT_FRAGMENT ? root->cfra->output_vars : nullptr;
    for (uint32_t i = 0; outputs != nullptr && i < outputs->nb_outputs; i++) {
        cpomp_measure m;
        if (!cpomp_type_fits(outputs->outputs[i].type, CPOMP_TOP, io.unit, &m) || m.components > io.components ||
            cpomp_add(outputs->outputs[i].location, m.locations) > io.locations)
            return false;
    }
    return true;
}
