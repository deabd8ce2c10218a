// The active transform-feedback query's words, bound to the prepare and
// slow capture passes: its primitives-written and primitives-needed
// counters and its availability word. Without such a query the bindings
// carry an address no pass may touch.
layout(std430, binding = 3) readonly buffer xfb_primitives_written_
{
    uvec2 primitives_written;
};
layout(std430, binding = 12) readonly buffer xfb_primitives_needed_
{
    uvec2 primitives_needed;
};
layout(std430, binding = 13) buffer xfb_availability_flag_
{
    uint availability_flag;
};
