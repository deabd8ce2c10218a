// The host's answers for what the families call beyond the harness's
// intrinsics; see bifl_workitems_shim.h.

#include "bifl_workitems_shim.h"

#include <stdlib.h>
#include <string.h>

#include "vexa_bifl_host.h"

// Answers on the host the primitives that the tested built-ins call, with each function bound by
// an asm label to the symbol its callers use. The cross-lane reads combine vexa_bifl_host_state,
// which says which lane is running, with bifl_lane_state, which holds the other lanes' values. The
// printf readers all go through take, which moves one position along the test's list, so arguments
// are consumed in the order they are asked for. Both states are globals, so a test must set them
// before it calls a built-in.
bifl_lanes bifl_lane_state;

namespace {

// The reference points into the vector the test owns, which must outlive the list. The argument's
// kind is not checked: each reader simply picks the field it needs.
const bifl_argument &take(void *list)
{
    auto *l = static_cast<bifl_argument_list *>(list);
    // A format asking for more than was passed reads past the list in C;
    // here it fails the test run loudly instead.
    if (l->next >= l->arguments->size())
        abort();
    return (*l->arguments)[l->next++];
}

} // namespace

extern "C" {

// The label sits on a separate declaration because a function definition cannot carry one.
uint32_t bifl_wmask(uint32_t x, uint32_t mode) __asm__("__drovane_wmask");
uint32_t bifl_wmask(uint32_t x, uint32_t mode)
{
    // The lanes whose operand is not 0: on the host one work-item stands for
    // them all, so its operand decides for every active lane.
    (void)mode;
    return x != 0 ? vexa_bifl_host_state.active_mask : 0;
}

int32_t bifl_clper_int(int32_t x, uint32_t lane, uint32_t, uint32_t) __asm__("_Z15__drovane_clperijjj");
int32_t bifl_clper_int(int32_t x, uint32_t lane, uint32_t, uint32_t)
{
    // The work-item's own lane holds its own value.
    if (lane == vexa_bifl_host_state.lane_id)
        return x;
    // Lanes past 15 answer 0 instead of reading beyond the array. The cast keeps the low 32 bits
    // of the stored value.
    return lane < 16 ? static_cast<int32_t>(bifl_lane_state.values[lane]) : 0;
}

float bifl_clper_float(float x, uint32_t lane, uint32_t, uint32_t) __asm__("_Z15__drovane_clperfjjj");
float bifl_clper_float(float x, uint32_t lane, uint32_t, uint32_t)
{
    if (lane == vexa_bifl_host_state.lane_id)
        return x;
    float f = 0;
    if (lane < 16) {
        // A float lane is stored as its bit pattern, so the bits are copied and not converted:
        // 0xc0200000 becomes -2.5.
        const uint32_t bits = static_cast<uint32_t>(bifl_lane_state.values[lane]);
        memcpy(&f, &bits, 4);
    }
    return f;
}

uint32_t bifl_max_sub_group_size() __asm__("_Z22get_max_sub_group_sizev");
uint32_t bifl_max_sub_group_size()
{
    return bifl_lane_state.max_sub_group_size;
}

uint64_t bifl_local_segment_base() __asm__("llvm.drovane.1547");
uint64_t bifl_local_segment_base()
{
    return bifl_lane_state.local_segment_base;
}

uint32_t bifl_atomic_add(volatile uint32_t *p, uint32_t v) __asm__("_Z10atomic_addPU3AS1Vjj");
uint32_t bifl_atomic_add(volatile uint32_t *p, uint32_t v)
{
    // The answer is the value before the addition, as OpenCL's atomic_add requires.
    return __atomic_fetch_add(p, v, __ATOMIC_RELAXED);
}

int32_t bifl_va_int(void *list) __asm__("__bifl_va_int");
int32_t bifl_va_int(void *list)
{
    // Keeps the low 32 bits, so 0x123456789 is read as 0x23456789.
    return static_cast<int32_t>(take(list).integer_value);
}

int64_t bifl_va_long(void *list) __asm__("__bifl_va_long");
int64_t bifl_va_long(void *list)
{
    return take(list).integer_value;
}

float bifl_va_float(void *list) __asm__("__bifl_va_float");
float bifl_va_float(void *list)
{
    return take(list).real_value;
}

const char *bifl_va_string(void *list) __asm__("__bifl_va_string");
const char *bifl_va_string(void *list)
{
    return take(list).string_value;
}

uint64_t bifl_va_pointer(void *list) __asm__("__bifl_va_pointer");
uint64_t bifl_va_pointer(void *list)
{
    return static_cast<uint64_t>(take(list).integer_value);
}

} // extern "C"

// The vector readers: the lanes as the test gave them, as many as the
// reader's width.
#define BIFL_READER(type, n, lane, field)                                                                              \
    extern "C" void bifl_get_arg_##type##_##n(void *list, lane *out) __asm__("__bifl_get_arg_" #type "_" #n);          \
    extern "C" void bifl_get_arg_##type##_##n(void *list, lane *out)                                                   \
    {                                                                                                                  \
        const bifl_argument &a = take(list);                                                                           \
        for (size_t i = 0; i < (n); i++)                                                                               \
            out[i] = i < a.field.size() ? a.field[i] : 0;                                                              \
    }
// A whole vector counts as one argument, whatever its width. Lanes the test did not give become 0,
// and out must have room for the full width.
#define BIFL_READERS(type, lane, field)                                                                                \
    BIFL_READER(type, 2, lane, field)                                                                                  \
    BIFL_READER(type, 3, lane, field)                                                                                  \
    BIFL_READER(type, 4, lane, field)                                                                                  \
    BIFL_READER(type, 8, lane, field)                                                                                  \
    BIFL_READER(type, 16, lane, field)
// The integer types share 64-bit lanes, and nothing is narrowed here: a char lane of 255 arrives
// as 255.
BIFL_READERS(char, int64_t, integer_lanes)
BIFL_READERS(uchar, int64_t, integer_lanes)
BIFL_READERS(short, int64_t, integer_lanes)
BIFL_READERS(ushort, int64_t, integer_lanes)
BIFL_READERS(int, int64_t, integer_lanes)
BIFL_READERS(uint, int64_t, integer_lanes)
BIFL_READERS(long, int64_t, integer_lanes)
BIFL_READERS(ulong, int64_t, integer_lanes)
BIFL_READERS(half, float, real_lanes)
BIFL_READERS(float, float, real_lanes)
