// The primitives of a patch in output order, for a pass that defines,
// ahead of this text, void emit_primitive(uvec3 points, uint count): one
// point, line or triangle given by the patch's point ordinals.

void gfxp_emit_triangle(gfxp_patch p, uint a, uint b, uint c)
{
    if (p.output_primitive == GFXP_TESS_CLOCKWISE)
        emit_primitive(uvec3(a, c, b), 3u);
    else
        emit_primitive(uvec3(a, b, c), 3u);
}

// The triangles between side s of ring `ring` and the same side of the
// next ring inwards, walking both in step with their segments' middles.
void gfxp_stitch(gfxp_patch p, uint ring, uint s)
{
    bool triangles = gfxp_is_triangles(p);
    uint a = triangles ? gfxp_tri_side_segments(p, ring, s) : gfxp_quad_side_segments(p, ring, s);
    uint b = triangles ? gfxp_tri_side_segments(p, ring + 1u, s) : gfxp_quad_side_segments(p, ring + 1u, s);
    uint i = 0u, j = 0u;
    while (i < a || j < b) {
        if (j == b || (i < a && (2u * i + 1u) * b < (2u * j + 1u) * a)) {
            gfxp_emit_triangle(p, gfxp_side_point(p, ring, s, i), gfxp_side_point(p, ring, s, i + 1u),
                               gfxp_side_point(p, ring + 1u, s, j));
            i++;
        } else {
            gfxp_emit_triangle(p, gfxp_side_point(p, ring + 1u, s, j + 1u), gfxp_side_point(p, ring + 1u, s, j),
                               gfxp_side_point(p, ring, s, i));
            j++;
        }
    }
}

void gfxp_emit_patch(gfxp_patch p)
{
    if (p.culled)
        return;
    if (p.output_primitive == GFXP_TESS_POINTS_OUT) {
        uint points = gfxp_patch_points(p);
        for (uint i = 0u; i < points; i++)
            emit_primitive(uvec3(i, 0u, 0u), 1u);
        return;
    }
    if (gfxp_is_isolines(p)) {
        for (uint line = 0u; line < p.n[0]; line++)
            for (uint t = 0u; t < p.n[1]; t++) {
                uint first = line * (p.n[1] + 1u) + t;
                emit_primitive(uvec3(first, first + 1u, 0u), 2u);
            }
        return;
    }
    if (gfxp_patch_single(p)) {
        gfxp_emit_triangle(p, 0u, 1u, 2u);
        if (gfxp_is_quads(p))
            gfxp_emit_triangle(p, 0u, 2u, 3u);
        return;
    }
    if (gfxp_is_triangles(p)) {
        uint rings = gfxp_tri_inner_rings(p);
        for (uint k = 0u; k < rings; k++)
            for (uint s = 0u; s < 3u; s++)
                gfxp_stitch(p, k, s);
        if (p.n[0] % 2u != 0u)
            gfxp_emit_triangle(p, gfxp_side_point(p, rings, 0u, 0u), gfxp_side_point(p, rings, 1u, 0u),
                               gfxp_side_point(p, rings, 2u, 0u));
        return;
    }
    for (uint s = 0u; s < 4u; s++)
        gfxp_stitch(p, 0u, s);
    for (uint j = 1u; j + 1u < p.n[1]; j++)
        for (uint i = 1u; i + 1u < p.n[0]; i++) {
            uint q00 = gfxp_quad_grid_point(p, i, j), q10 = gfxp_quad_grid_point(p, i + 1u, j);
            uint q11 = gfxp_quad_grid_point(p, i + 1u, j + 1u), q01 = gfxp_quad_grid_point(p, i, j + 1u);
            gfxp_emit_triangle(p, q00, q10, q11);
            gfxp_emit_triangle(p, q00, q11, q01);
        }
}
