// The library's view of the runtime-supplied interface symbols, the job
// offset switch and the target intrinsics the families share.
//
// OpenCL C declares no extern outside the global and constant spaces: the
// interface symbols are written here as global-space externs, and the
// library's build moves them to the runtime's address space (999) with the
// alignments the runtime expects.

#ifndef VEXA_BIFL_INTERFACE_H
#define VEXA_BIFL_INTERFACE_H

#define BIFL_OVERLOAD __attribute__((overloadable))

// For the families' double and half forms.
#ifdef cl_khr_fp64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#endif
#ifdef cl_khr_fp16
#pragma OPENCL EXTENSION cl_khr_fp16 : enable
#endif

// Per dimension in elements 0 to 2.
extern global ulong4 __bifl_global_offset_plus_hdsdv_offset;
extern global ulong4 __bifl_group_id_hardware_subdivision_offset;
extern global ulong4 __bifl_global_offset;
extern global ulong4 __bifl_global_size;
extern global ulong4 __bifl_local_size;
extern global ulong4 __bifl_enqueued_local_size;
extern global ulong4 __bifl_num_groups;
extern global uint __bifl_work_dim;
extern global uint __bifl_local_mem_size;
extern global uint __bifl_private_mem_size;
// The address of the printf buffer.
extern global ulong __bifl_printf_buffer;

// 1 when the hardware global id lacks the job offset, 0 when it has it; the
// compiler defines it when it links the library, so it folds away.
extern constant uint __bifl_needs_offset;

// Target intrinsics.
uint __bifl_hw_global_id(uint dimension) __asm("llvm.drovane.1465");
ushort2 __bifl_hw_local_id_01(void) __asm("llvm.drovane.1471");
ushort2 __bifl_hw_local_id_2(void) __asm("llvm.drovane.1472");
uint __bifl_hw_group_id(uint dimension) __asm("llvm.drovane.1481");
uint __bifl_hw_lane_id(void) __asm("llvm.drovane.1470");
ulong __bifl_hw_local_segment_base(void) __asm("llvm.drovane.1547");
void __bifl_hw_barrier(void) __asm("llvm.drovane.1391");

#endif
