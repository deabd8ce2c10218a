// The running sums of the two-level passes over groups of 32 elements, one
// per invocation of a 32-invocation workgroup, of type SCAN_T (uint or
// uvec4, defined before this text): one element per invocation in
// workgroup memory.
shared SCAN_T gfxp_scan_values[32];

// The sum of `value` over the invocations before this one, with the sum
// over all 32 in `total`. Every invocation of the workgroup calls it.
SCAN_T gfxp_scan32(SCAN_T value, out SCAN_T total)
{
    uint i = gl_LocalInvocationIndex;
    gfxp_scan_values[i] = value;
    barrier();
    for (uint d = 1u; d < 32u; d <<= 1) {
        SCAN_T before = i >= d ? gfxp_scan_values[i - d] : SCAN_T(0u);
        barrier();
        gfxp_scan_values[i] += before;
        barrier();
    }
    total = gfxp_scan_values[31];
    SCAN_T inclusive = gfxp_scan_values[i];
    barrier();
    return inclusive - value;
}

// Elements of `count` in groups of 32: the first level's group count.
uint gfxp_groups_of_32(uint count)
{
    return count / 32u + (count % 32u != 0u ? 1u : 0u);
}
