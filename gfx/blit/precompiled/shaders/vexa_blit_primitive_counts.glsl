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
