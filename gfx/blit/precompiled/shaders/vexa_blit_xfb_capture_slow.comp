#version 310 es
// XFB_CAPTURE_SLOW_DEFAULT: the general capture, in one invocation: per
// instance, the draw's indices ("index_buffer" when "has_index_buffer" is
// 1, else the vertices' ordinals) are cut into runs at "restart_index"
// (unless it is 0 or 0xFFFFFFFF, or there are no indices), each run into its
// primitives, and each primitive is captured as a separate one of its
// base kind (strips and fans in the order of their primitives, loops
// closed) while fewer than "max_primitives" are. Then every buffer's write
// position in "positions" advances by what went into it, and the query's
// availability word is set when the description asks for it.
#extension GL_QOR_explicit_attribute_access : enable
precision highp int;
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
#include "vexa_blit_pass_records.glsl"
#include "vexa_blit_primitive_counts.glsl"
layout(std140, binding = 10) uniform constants
{
    uint num_attributes;
    uint restart_index;
    uint has_index_buffer;
};
layout(std430, binding = 0) readonly buffer xfb_desc_
{
    xfb_description xfb_desc;
};
layout(std430, binding = 1) buffer xfb_state_
{
    uint positions[4];
} xfb_state;
#include "vexa_blit_xfb_query.glsl"
layout(location = 0) in uvec4 inputs[64];
layout(location = 0) out uint index_buffer;
layout(location = 1) out uvec4 outputs[64];

uint index_at(uint i)
{
    return has_index_buffer != 0u ? loadExplicitQOR(index_buffer, int(xfb_desc.first_index + i)) : i;
}

// The run's vertex that is captured vertex c of the run's primitive p.
uint run_vertex(uint type, uint p, uint c, uint primitives)
{
    return type >= 7u ? gfxp_adjacency_corner(type, p, c) : gfxp_run_vertex(type, p, c, primitives);
}

// Captures the primitives of the run of `n` indices from `start` of
// instance k from primitive `written` on -> the primitives captured.
uint capture_run(uint start, uint n, uint k, uint written)
{
    uint type = xfb_desc.primitive_type, per = gfxp_corners(type);
    uint primitives = gfxp_primitives_of_run(type, n);
    uint room = xfb_desc.max_primitives > written ? xfb_desc.max_primitives - written : 0u;
    primitives = min(primitives, room);
    for (uint p = 0u; p < primitives; p++)
        for (uint c = 0u; c < per; c++) {
            uint index = index_at(start + run_vertex(type, p, c, primitives));
            int element = int(index + xfb_desc.vertex_offset + k * xfb_desc.padded_instance_size);
            int at = int((written + p) * per + c);
            for (uint a = 0u; a < min(num_attributes, 64u); a++)
                storeExplicitQOR(outputs[a], at, loadExplicitQOR(inputs[a], element));
        }
    return primitives;
}

void main()
{
    uint count = xfb_desc.count, written = 0u;
    bool restart = has_index_buffer != 0u && restart_index != 0xffffffffu && restart_index != 0u;
    for (uint k = 0u; k < xfb_desc.instance_count; k++) {
        uint start = 0u;
        for (uint i = 0u; i <= count; i++) {
            if (i < count && !(restart && index_at(i) == restart_index))
                continue;
            written += capture_run(start, i - start, k, written);
            start = i + 1u;
        }
    }
    uint type = xfb_desc.primitive_type;
    uint vertices = written * gfxp_corners(type);
    for (uint b = 0u; b < 4u; b++)
        xfb_state.positions[b] += vertices * xfb_desc.buffer_strides[b];
    if (xfb_desc.set_availability_flag != 0u)
        availability_flag = 1u;
}
