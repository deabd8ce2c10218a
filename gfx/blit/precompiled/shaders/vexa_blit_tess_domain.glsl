// The tessellator of the tessellation passes: a patch's whole segment
// counts, its domain points and its primitives.
//
// A patch's facts travel as "processed_patch_info": x holds the segment
// counts n0 to n3 in bytes 0 to 3, y n4 and n5 in bytes 0 and 1, the
// domain in bits 24-25, the output primitive in bits 26-27 and "culled"
// in bit 31. The counts: isolines n0 lines of n1 segments; triangles n0
// inner, n1 to n3 the outer edges u = 0, v = 0, w = 0; quads n0 and n1
// inner (along u and v), n2 to n5 the outer edges u = 0, v = 0, u = 1,
// v = 1. Output primitives: 0 points, 1 lines, 2 clockwise triangles, 3
// counter-clockwise ones.
//
// A level becomes whole segments: equal spacing rounds it up; the
// fractional spacings round it up to the next odd or even count (their
// shorter fractional segments are not made). Triangles are rings of
// segments around the centre, the outer ring on the outer levels, the
// inner ones n0 - 2k segments a side; quads an outer ring on the outer
// levels around a regular (n0 - 2) x (n1 - 2) grid of inner cells. Each
// ring is stitched to the next one side by side.

const uint GFXP_TESS_ISOLINES = 0u;
const uint GFXP_TESS_TRIANGLES = 1u;
const uint GFXP_TESS_QUADS = 2u;
const uint GFXP_TESS_POINTS_OUT = 0u;
const uint GFXP_TESS_CLOCKWISE = 2u;
const uint GFXP_TESS_MAX_SEGMENTS = 64u;

struct gfxp_patch
{
    uint domain;
    uint output_primitive;
    bool culled;
    uint n[6];
};

// The domain by its bits rather than by comparisons of one value with
// several constants, which the code generator would make a jump table of.
bool gfxp_is_isolines(gfxp_patch p)
{
    return (p.domain & 3u) == 0u;
}

bool gfxp_is_triangles(gfxp_patch p)
{
    return (p.domain & 1u) != 0u;
}

bool gfxp_is_quads(gfxp_patch p)
{
    return (p.domain & 2u) != 0u;
}

gfxp_patch gfxp_patch_unpack(uvec2 info)
{
    gfxp_patch p;
    for (int i = 0; i < 4; i++)
        p.n[i] = bitfieldExtract(info.x, 8 * i, 8);
    p.n[4] = bitfieldExtract(info.y, 0, 8);
    p.n[5] = bitfieldExtract(info.y, 8, 8);
    p.domain = bitfieldExtract(info.y, 24, 2);
    p.output_primitive = bitfieldExtract(info.y, 26, 2);
    p.culled = bitfieldExtract(info.y, 31, 1) != 0u;
    return p;
}

uvec2 gfxp_patch_pack(gfxp_patch p)
{
    uvec2 info = uvec2(p.n[0] | p.n[1] << 8 | p.n[2] << 16 | p.n[3] << 24, p.n[4] | p.n[5] << 8);
    info.y |= p.domain << 24 | p.output_primitive << 26 | (p.culled ? 1u : 0u) << 31;
    return info;
}

// a / b for the small counts of a patch (b at least 1): the quotient of
// the float division, corrected to the exact one.
uint gfxp_quotient(uint a, uint b)
{
    uint q = uint(float(a) / float(b));
    if (q * b > a)
        q--;
    if ((q + 1u) * b <= a)
        q++;
    return q;
}

// Whole segments of a level under the partitioning (0 equal, 2 fractional
// odd, 3 fractional even; any other as equal).
uint gfxp_segments(float level, int partitioning)
{
    if (partitioning == 2) {
        uint n = uint(ceil(clamp(level, 1.0, 63.0)));
        return n % 2u == 0u ? n + 1u : n;
    }
    if (partitioning == 3) {
        uint n = uint(ceil(clamp(level, 2.0, 64.0)));
        return n % 2u == 0u ? n : n + 1u;
    }
    return uint(ceil(clamp(level, 1.0, 64.0)));
}

// An outer level that discards its patch: not above 0, or not a number.
bool gfxp_discards(float level)
{
    return !(level > 0.0);
}

// The patch's counts with every level 1 but the inner ones raised to 2
// when an outer edge is subdivided (a lone triangle or quad otherwise).
bool gfxp_patch_single(gfxp_patch p)
{
    uint edges = gfxp_is_triangles(p) ? 4u : 6u;
    for (uint i = 0u; i < edges; i++)
        if (p.n[i] != 1u)
            return false;
    return true;
}

void gfxp_patch_settle(inout gfxp_patch p)
{
    if (gfxp_is_isolines(p) || gfxp_patch_single(p))
        return;
    p.n[0] = max(p.n[0], 2u);
    if (gfxp_is_quads(p))
        p.n[1] = max(p.n[1], 2u);
}

// Triangles: segments of side s (0 from corner u to v, 1 from v to w, 2
// from w to u) of ring k, its first point and the ring's point count.
uint gfxp_tri_side_segments(gfxp_patch p, uint k, uint s)
{
    if (k == 0u)
        return p.n[s == 0u ? 3u : s];
    return p.n[0] - 2u * k;
}

uint gfxp_tri_ring_points(gfxp_patch p, uint k)
{
    if (k == 0u)
        return p.n[1] + p.n[2] + p.n[3];
    uint m = p.n[0] - 2u * k;
    return m == 0u ? 1u : 3u * m;
}

uint gfxp_tri_ring_start(gfxp_patch p, uint k)
{
    uint start = 0u;
    for (uint r = 0u; r < k; r++)
        start += gfxp_tri_ring_points(p, r);
    return start;
}

// Rings inside the outer one.
uint gfxp_tri_inner_rings(gfxp_patch p)
{
    return p.n[0] / 2u;
}

// Quads: segments of side s of the outer ring (0 along v = 0, 1 along
// u = 1, 2 along v = 1 backwards, 3 along u = 0 backwards) and of the
// inner grid's boundary.
uint gfxp_quad_side_segments(gfxp_patch p, uint ring, uint s)
{
    if (ring == 0u)
        return p.n[s == 3u ? 2u : s + 3u];
    return (s % 2u == 0u ? p.n[0] : p.n[1]) - 2u;
}

uint gfxp_quad_outer_points(gfxp_patch p)
{
    return p.n[2] + p.n[3] + p.n[4] + p.n[5];
}

// The ordinal of inner grid point (i, j), 1 <= i < n0, 1 <= j < n1.
uint gfxp_quad_grid_point(gfxp_patch p, uint i, uint j)
{
    return gfxp_quad_outer_points(p) + (j - 1u) * (p.n[0] - 1u) + i - 1u;
}

// The ordinal of point t of side s of ring `ring` (t = the side's
// segments is the next side's first point).
uint gfxp_side_point(gfxp_patch p, uint ring, uint s, uint t)
{
    if (gfxp_is_triangles(p)) {
        uint start = gfxp_tri_ring_start(p, ring), size = gfxp_tri_ring_points(p, ring);
        uint before = 0u;
        for (uint r = 0u; r < s; r++)
            before += gfxp_tri_side_segments(p, ring, r);
        return size == 1u ? start : start + (before + t) % size;
    }
    if (ring == 0u) {
        uint before = 0u;
        for (uint r = 0u; r < s; r++)
            before += gfxp_quad_side_segments(p, 0u, r);
        return (before + t) % gfxp_quad_outer_points(p);
    }
    uint a = p.n[0], b = p.n[1];
    if (s == 0u)
        return gfxp_quad_grid_point(p, 1u + t, 1u);
    if (s == 1u)
        return gfxp_quad_grid_point(p, a - 1u, 1u + t);
    if (s == 2u)
        return gfxp_quad_grid_point(p, a - 1u - t, b - 1u);
    return gfxp_quad_grid_point(p, 1u, b - 1u - t);
}

uint gfxp_patch_points(gfxp_patch p)
{
    if (p.culled)
        return 0u;
    if (gfxp_is_isolines(p))
        return p.n[0] * (p.n[1] + 1u);
    if (gfxp_patch_single(p))
        return gfxp_is_triangles(p) ? 3u : 4u;
    if (gfxp_is_triangles(p))
        return gfxp_tri_ring_start(p, gfxp_tri_inner_rings(p) + 1u);
    return gfxp_quad_outer_points(p) + (p.n[0] - 1u) * (p.n[1] - 1u);
}

// Triangles of the stitch between two rings along one side: one per
// segment of either.
uint gfxp_patch_triangles(gfxp_patch p)
{
    if (gfxp_patch_single(p))
        return gfxp_is_triangles(p) ? 1u : 2u;
    uint triangles = 0u;
    if (gfxp_is_triangles(p)) {
        uint rings = gfxp_tri_inner_rings(p);
        for (uint k = 0u; k < rings; k++)
            for (uint s = 0u; s < 3u; s++)
                triangles += gfxp_tri_side_segments(p, k, s) + gfxp_tri_side_segments(p, k + 1u, s);
        return triangles + (p.n[0] % 2u != 0u ? 1u : 0u);
    }
    for (uint s = 0u; s < 4u; s++)
        triangles += gfxp_quad_side_segments(p, 0u, s) + gfxp_quad_side_segments(p, 1u, s);
    return triangles + 2u * (p.n[0] - 2u) * (p.n[1] - 2u);
}

uint gfxp_patch_primitives(gfxp_patch p)
{
    if (p.culled)
        return 0u;
    if (p.output_primitive == GFXP_TESS_POINTS_OUT)
        return gfxp_patch_points(p);
    if (gfxp_is_isolines(p))
        return p.n[0] * p.n[1];
    return gfxp_patch_triangles(p);
}

uint gfxp_patch_vertices_per_primitive(gfxp_patch p)
{
    return p.output_primitive == GFXP_TESS_POINTS_OUT ? 1u : gfxp_is_isolines(p) ? 2u : 3u;
}

// Corner c of the outer ring as (u, v, w): triangles 0 u, 1 v, 2 w;
// quads, in ring order, (0, 0), (1, 0), (1, 1), (0, 1) with w unused.
vec3 gfxp_corner(gfxp_patch p, uint c)
{
    if (gfxp_is_quads(p))
        return vec3(float((c + 1u) >> 1 & 1u), float(c >> 1), 0.0);
    return vec3(equal(uvec3(c), uvec3(0u, 1u, 2u)));
}

// The side of a ring that point `left` of the ring lies on, and the point
// along it (in `left`); the walk keeps its result once it is found.
uint gfxp_side_of(gfxp_patch p, uint ring, uint sides, inout uint left)
{
    uint s = 0u;
    for (uint r = 0u; r + 1u < sides; r++) {
        uint segments = gfxp_is_triangles(p) ? gfxp_tri_side_segments(p, ring, s)
                                                        : gfxp_quad_side_segments(p, ring, s);
        if (left >= segments) {
            left -= segments;
            s++;
        }
    }
    return s;
}

// The domain coordinate (u, v) of point `i`; w = 1 - u - v on triangles.
// A point is either a grid point, (u, v) = num / den, or point num.x /
// den.x of a side from corner `from` to corner `to` of ring k, whose
// corners lie num.y / den.y = 2k / n0 of the way to the centre; one
// division serves every case.
vec2 gfxp_patch_point(gfxp_patch p, uint i)
{
    vec2 num = vec2(0.0), den = vec2(1.0);
    bool grid = true;
    uint from = 0u, to = 0u;
    if (gfxp_is_isolines(p)) {
        uint line = gfxp_quotient(i, p.n[1] + 1u);
        num = vec2(float(i - line * (p.n[1] + 1u)), float(line));
        den = vec2(float(p.n[1]), float(p.n[0]));
    } else if (gfxp_patch_single(p)) {
        grid = false;
        from = min(i, gfxp_is_quads(p) ? 3u : 2u);
        to = from;
    } else if (gfxp_is_quads(p) && i >= gfxp_quad_outer_points(p)) {
        uint g = i - gfxp_quad_outer_points(p), a = p.n[0], row = gfxp_quotient(g, a - 1u);
        num = vec2(float(g - row * (a - 1u) + 1u), float(row + 1u));
        den = vec2(float(a), float(p.n[1]));
    } else {
        grid = false;
        uint k = 0u, left = i, sides = gfxp_is_quads(p) ? 4u : 3u;
        if (gfxp_is_triangles(p)) {
            uint rings = gfxp_tri_inner_rings(p);
            for (uint r = 0u; r < rings; r++) {
                uint size = gfxp_tri_ring_points(p, k);
                if (left >= size) {
                    left -= size;
                    k++;
                }
            }
        }
        uint s = gfxp_side_of(p, k, sides, left);
        uint segments = gfxp_is_triangles(p) ? gfxp_tri_side_segments(p, k, s)
                                                        : gfxp_quad_side_segments(p, 0u, s);
        from = s;
        to = (s + 1u) % sides;
        num = vec2(float(left), float(2u * k));
        den = vec2(float(max(segments, 1u)), float(max(p.n[0], 1u)));
    }
    vec2 ratio = num / den;
    if (grid)
        return ratio;
    vec3 centre = vec3(1.0 / 3.0);
    vec3 a = mix(gfxp_corner(p, from), centre, ratio.y), b = mix(gfxp_corner(p, to), centre, ratio.y);
    return mix(a, b, ratio.x).xy;
}
