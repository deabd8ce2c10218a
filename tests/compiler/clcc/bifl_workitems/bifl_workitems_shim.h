#ifndef BIFL_WORKITEMS_SHIM_H
#define BIFL_WORKITEMS_SHIM_H

// What these tests add to the host harness: the compiler's expansions the
// families call (the sub-group primitives, the device's sub-group size),
// the local segment base, the legacy atomic add, and printf's argument
// readers over a list a test fills.

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The values of the sub-group's lanes for the cross-lane read, by
// hardware lane, and the device's sub-group size.
struct bifl_lanes {
    uint64_t values[16];
    uint32_t max_sub_group_size;
    uint64_t local_segment_base;
};
extern bifl_lanes bifl_lane_state;

// One printf argument: an integer, a float, a string or the lanes of a
// vector (widened as the readers store them).
struct bifl_argument {
    enum kind_t { integer, real, string, vector } kind;
    int64_t integer_value;
    float real_value;
    const char *string_value;
    std::vector<int64_t> integer_lanes;
    std::vector<float> real_lanes;
};

// A variable-argument list: the arguments and the next one to read.
struct bifl_argument_list {
    const std::vector<bifl_argument> *arguments;
    size_t next;
};

#endif
