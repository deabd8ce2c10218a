// Work-group sizes of a compute job from its packed invocation fields.

#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_format_gfx.h"

namespace {

// Start bits of local x, y, z and group x, y, z, and the end of the last.
struct bounds {
    uint32_t at[7];
};

bounds field_bounds(const gfx_compute_invocation *rec)
{
    uint32_t a = rec->shifts_local, b = rec->shifts_group;
    return {{0, a & 31, (a >> 5) & 31, (a >> 10) & 63, b & 63, (b >> 6) & 63, 32}};
}

// How much of field [lo, hi) one job covers when jobs split P at bit s.
uint64_t part(uint32_t packed, uint32_t lo, uint32_t hi, uint32_t s)
{
    if (s <= lo)
        return 1;
    uint64_t v = hi > lo && lo < 32 ? ((uint64_t)packed >> lo) & ((1ull << (hi - lo)) - 1) : 0;
    uint32_t span = s - lo;
    if (span >= 63)
        return v + 1;
    uint64_t cap = 1ull << span;
    return v + 1 < cap ? v + 1 : cap;
}

void dims_at(const gfx_compute_invocation *rec, uint32_t s, uint64_t out[3])
{
    bounds b = field_bounds(rec);
    for (int i = 0; i < 3; ++i)
        out[i] = part(rec->packed, b.at[i], b.at[i + 1], s) * part(rec->packed, b.at[i + 3], b.at[i + 4], s);
}

} // namespace

void cobj_invocation_get_dims(const gfx_compute_invocation *rec, uint32_t split, uint32_t out[3])
{
    uint64_t d[3];
    dims_at(rec, split, d);
    for (int i = 0; i < 3; ++i)
        out[i] = (uint32_t)d[i];
}

void cobj_invocation_get_job_dims(const gfx_compute_invocation *rec, uint32_t out[3])
{
    cobj_invocation_get_dims(rec, (rec->shifts_group >> 12) & 15, out);
}

void cobj_invocation_count_jobs(const gfx_compute_invocation *rec, uint32_t *jobs, uint32_t *per_job)
{
    uint64_t full[3], job[3];
    dims_at(rec, 32, full);
    dims_at(rec, (rec->job_word >> 26) & 63, job);
    uint64_t count = 1;
    for (int i = 0; i < 3; ++i)
        count *= (full[i] + job[i] - 1) / job[i];
    *per_job = (uint32_t)(job[0] * job[1] * job[2]);
    *jobs = (uint32_t)count;
}
