#ifndef VEXA_BIFL_HOST_H
#define VEXA_BIFL_HOST_H

// The built-in library on the host (see CMakeLists.txt): the hardware state
// the shims answer the target intrinsics from, the storage of the interface
// symbols, and the means to call a library function by its mangled name.

#include <stdint.h>

// A library function by its mangled name, e.g.
//   VEXA_BIFL_HOST_FUNCTION(float, cl_sin, "_Z3sinf", float);
// Scalars and pointers pass as in C; vectors do not (call them through a
// test-local OpenCL C driver built into the same host library).
#define VEXA_BIFL_HOST_FUNCTION(ret, name, mangled, ...) extern "C" ret name(__VA_ARGS__) __asm__(mangled)

// Makes the C function `function` answer calls of the library's `symbol`
// ("llvm.drovane.1637.f32"). The shims' own definitions are weak, so a
// test-local one replaces them.
#define VEXA_BIFL_HOST_INTRINSIC(symbol, function) __asm__(".globl " symbol "\n.set " symbol ", " #function)

// What the hardware would report to the work-item being run.
struct vexa_bifl_host_hardware {
    // llvm.drovane.1465: the global invocation id, per dimension.
    uint32_t global_id[3];
    // llvm.drovane.1471 (lanes 0 and 1) and 1472 (lane 0).
    uint16_t local_id[3];
    // llvm.drovane.1481: the work-group id, per dimension.
    uint32_t group_id[3];
    // llvm.drovane.1470.
    uint32_t lane_id;
    // llvm.drovane.1660 (wmask), whatever its operands: the active lanes.
    uint32_t active_mask;
    // llvm.drovane.1462.
    uint32_t core_id;
    // llvm.drovane.1408 and 1644 return it and then add one.
    uint64_t clock;
    // The GPU implements instruction table 2 (the evaluators' sequences of
    // reciprocal, inverse square root, base-2 logarithm and exponential).
    uint8_t table2;
    // Calls of llvm.drovane.1391 (barrier) so far.
    uint32_t barriers;
};

extern "C" vexa_bifl_host_hardware vexa_bifl_host_state;

// The interface symbols the library reads, by their names; a test sets them.
extern "C" {
extern uint64_t vexa_bifl_host_global_offset_plus_hdsdv_offset[4] __asm__("__bifl_global_offset_plus_hdsdv_offset");
extern uint64_t
    vexa_bifl_host_group_id_hardware_subdivision_offset[4] __asm__("__bifl_group_id_hardware_subdivision_offset");
extern uint64_t vexa_bifl_host_global_offset[4] __asm__("__bifl_global_offset");
extern uint64_t vexa_bifl_host_global_size[4] __asm__("__bifl_global_size");
extern uint64_t vexa_bifl_host_local_size[4] __asm__("__bifl_local_size");
extern uint64_t vexa_bifl_host_enqueued_local_size[4] __asm__("__bifl_enqueued_local_size");
extern uint64_t vexa_bifl_host_num_groups[4] __asm__("__bifl_num_groups");
extern uint32_t vexa_bifl_host_work_dim __asm__("__bifl_work_dim");
extern uint32_t vexa_bifl_host_local_mem_size __asm__("__bifl_local_mem_size");
extern uint32_t vexa_bifl_host_private_mem_size __asm__("__bifl_private_mem_size");
extern uint64_t vexa_bifl_host_image_properties_table_ro __asm__("__bifl_image_properties_table_ro");
extern uint64_t vexa_bifl_host_image_properties_table_w __asm__("__bifl_image_properties_table_w");
extern uint64_t vexa_bifl_host_printf_buffer __asm__("__bifl_printf_buffer");
extern uint64_t vexa_bifl_host_event_buffer __asm__("__bifl_event_buffer");
extern uint64_t vexa_bifl_host_default_cmd_queue __asm__("__bifl_default_cmd_queue");
extern uint64_t vexa_bifl_host_owner_payload __asm__("__bifl_owner_payload");
extern uint64_t vexa_bifl_host_dse_commit_ptr __asm__("__bifl_dse_commit_ptr");
// What the compiler's link fixes: 1 without the job-offset feature.
extern int32_t vexa_bifl_host_needs_offset __asm__("__bifl_needs_offset");
}

// Every interface symbol and the hardware state back to a one-work-item
// dispatch of one dimension: ids 0, sizes 1 (element 3 as the runtime writes
// it), one active lane, __bifl_needs_offset 1, no table 2.
void vexa_bifl_host_reset();

#endif
