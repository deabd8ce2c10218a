// What the two query-result copies share: the "default_uniform_buffer"
// block and the reading of a query's 64-bit words from its result block.
// One workgroup per query: query q's result block follows the first at
// q times the pool's block stride, its destination at "offset" + q times
// "stride" bytes. "flags" bit 0 asks for 64-bit values, bit 1 for the
// availability word after the values; a value that is not available is
// left unwritten.
layout(std140, binding = 10) uniform default_uniform_buffer
{
    uvec2 src_buffer;
    uint flags;
    uint stride;
    uint offset;
    uint num_cores;
};

const uint GFXP_COPY_64BIT = 1u;
const uint GFXP_COPY_AVAILABILITY = 2u;

// The 64-bit word at byte `at` of the result block at `block`.
uvec2 gfxp_result_word(uvec2 block, uint at)
{
    return uvec2(load32QOR(block, int(at)), load32QOR(block, int(at + 4u)));
}

// Two 64-bit values added.
uvec2 gfxp_add64(uvec2 a, uvec2 b)
{
    uint carry;
    uint low = uaddCarry(a.x, b.x, carry);
    return uvec2(low, a.y + b.y + carry);
}

// A 64-bit value saturated to 32 bits.
uint gfxp_narrow(uvec2 v)
{
    return v.y != 0u ? 0xffffffffu : v.x;
}

// The byte of the destination where this workgroup's query goes.
uint gfxp_destination_byte()
{
    return offset + gl_WorkGroupID.x * stride;
}
