// Primitive types of the draws the passes see: 0 points, 1 lines, 2 line
// loop, 3 line strip, 4 triangles, 5 triangle strip, 6 triangle fan, 7
// lines with adjacency, 8 line strip with adjacency, 9 triangles with
// adjacency, 10 triangle strip with adjacency.

// Primitives that `n` consecutive vertices of one run (no restart inside)
// make; none for an unknown type.
uint gfxp_primitives_of_run(uint type, uint n)
{
    if (type == 0u)
        return n;
    if (type == 1u)
        return n / 2u;
    if (type == 2u)
        return n >= 2u ? n : 0u;
    if (type == 3u)
        return n >= 2u ? n - 1u : 0u;
    if (type == 4u)
        return n / 3u;
    if (type == 5u || type == 6u)
        return n >= 3u ? n - 2u : 0u;
    if (type == 7u)
        return n / 4u;
    if (type == 8u)
        return n >= 4u ? n - 3u : 0u;
    if (type == 9u)
        return n / 6u;
    if (type == 10u)
        return n >= 6u ? (n - 4u) / 2u : 0u;
    return 0u;
}

// The run's vertex that is vertex c of the run's primitive p (of
// `primitives`) for the types without adjacency: lists take theirs in
// turn, loops close on their first vertex, odd triangles of a strip swap
// their first two to keep the winding, fans turn about the first vertex.
uint gfxp_run_vertex(uint type, uint p, uint c, uint primitives)
{
    if (type == 2u)
        return p + c < primitives ? p + c : 0u;
    if (type == 3u)
        return p + c;
    if (type == 5u)
        return c == 2u ? p + 2u : (p & 1u) == 0u ? p + c : p + 1u - c;
    if (type == 6u)
        return c == 0u ? 0u : p + c;
    return p * (type == 0u ? 1u : type == 1u ? 2u : 3u) + c;
}

// The run's vertex that is corner c of primitive p of a type with
// adjacency (7 to 10): the line's two inner vertices, the triangle's
// even vertices, with a strip's odd triangles swapping their first two.
uint gfxp_adjacency_corner(uint type, uint p, uint c)
{
    if (type == 7u)
        return 4u * p + 1u + c;
    if (type == 8u)
        return p + 1u + c;
    if (type == 9u)
        return 6u * p + 2u * c;
    return c == 2u ? 2u * p + 4u : (p & 1u) == 0u ? 2u * p + 2u * c : 2u * p + 2u - 2u * c;
}

// Vertices of a primitive of the type once its adjacent vertices are
// dropped: 1 of points, 2 of lines, 3 of triangles.
uint gfxp_corners(uint type)
{
    return type == 0u ? 1u : type <= 3u || type == 7u || type == 8u ? 2u : 3u;
}
