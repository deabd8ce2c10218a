#ifndef VEXA_CLCC_BUILTIN_CLASSIFY_H
#define VEXA_CLCC_BUILTIN_CLASSIFY_H

// Recognition of built-ins by name that the analyses and the kernel
// lowering share: the work-item queries and the dimensions a call asks
// for, the barrier, the 32-bit legacy atomics, and the OpenCL opaque types
// behind a pointer. Plain functions without state of their own.

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/Type.h>

#include <stdint.h>

namespace clcc {

struct work_item_query {
    const char *builtin;
    const char *mangled;
};

// The rows of work_item_query_table; rows before wi_get_local_id take no
// dimension, the others take it as their only argument.
enum work_item_query_row : uint32_t {
    wi_get_work_dim = 0,
    wi_qor_get_core_id = 1,
    wi_get_printf_buffer = 2,
    wi_get_local_id = 3,
    wi_get_global_id = 4,
    wi_get_local_size = 5,
    wi_get_global_size = 6,
    wi_get_global_offset = 7,
    wi_get_group_id = 8,
    wi_get_num_groups = 9,
    wi_get_first_local_id = 10,
};
constexpr uint32_t work_item_query_rows = 11;
extern const work_item_query work_item_query_table[work_item_query_rows];

// Four bits per row: bit 4 * row + d for a constant dimension d of 0 to 2,
// bit 4 * row + 3 for any other dimension. Rows without a dimension use
// only bit 4 * row.
constexpr unsigned work_item_query_bit_count = 4 * work_item_query_rows;

// A call, direct or not, that may be the barrier: true for calls that do
// not name a function (pointers, inline assembly) and for every overload
// of "barrier"; "work_group_barrier" is not one.
bool is_barrier_call(const llvm::Instruction &instruction);
// atomic_* and atom_* (inc, dec, add, sub, xchg, min, max, and, or, xor,
// cmpxchg) on volatile int or uint in the global or local address space,
// and xchg on float there: the 92 mangled names exactly.
bool is_legacy_atomic_name(llvm::StringRef name);
// get_local_id and get_global_id, plain, mangled or as "bif.lid"/"bif.gid".
bool is_work_item_id_name(llvm::StringRef name);
// get_local_size and get_global_size, plain, mangled or as
// "bif.lsz"/"bif.gsz".
bool is_work_size_name(llvm::StringRef name);
// A work-item id or a legacy atomic.
bool is_thread_dependent_builtin_name(llvm::StringRef name);

// The queries a call of `callee` makes; `call` (or null) gives the
// dimension argument. Empty for a callee that is not in the table.
llvm::BitVector work_item_query_bits(const llvm::Function *callee, const llvm::Instruction *call);
// Whether a query with a dimension argument uses dimension d (3: a
// dimension not known at compile time).
bool query_bits_use_dimension(const llvm::BitVector &bits, unsigned dimension);

// The kinds of the OpenCL opaque types by their struct's name (LLVM's
// numeric suffixes cut off); kind 0 is anything that is not a pointer to
// an opaque struct, 1 an opaque struct of another name. Images run by
// access (read-only, write-only, read-write), each as 1d, 1d buffer,
// 1d array, 2d, 2d array, 2d depth, 2d array depth, 3d.
enum opencl_type_kind : uint8_t {
    opencl_type_none = 0,
    opencl_type_other = 1,
    opencl_type_image1d_ro = 2,
    opencl_type_image1d_buffer_ro = 3,
    opencl_type_image1d_array_ro = 4,
    opencl_type_image2d_ro = 5,
    opencl_type_image2d_array_ro = 6,
    opencl_type_image2d_depth_ro = 7,
    opencl_type_image2d_array_depth_ro = 8,
    opencl_type_image3d_ro = 9,
    opencl_type_image1d_wo = 10,
    opencl_type_image1d_buffer_wo = 11,
    opencl_type_image1d_array_wo = 12,
    opencl_type_image2d_wo = 13,
    opencl_type_image2d_array_wo = 14,
    opencl_type_image2d_depth_wo = 15,
    opencl_type_image2d_array_depth_wo = 16,
    opencl_type_image3d_wo = 17,
    opencl_type_image1d_rw = 18,
    opencl_type_image1d_buffer_rw = 19,
    opencl_type_image1d_array_rw = 20,
    opencl_type_image2d_rw = 21,
    opencl_type_image2d_array_rw = 22,
    opencl_type_image2d_depth_rw = 23,
    opencl_type_image2d_array_depth_rw = 24,
    opencl_type_image3d_rw = 25,
    opencl_type_sampler = 26,
    opencl_type_event = 27,
    opencl_type_pipe_ro = 28,
    opencl_type_pipe_wo = 29,
    opencl_type_queue = 30,
};

// Reads typed pointers; an opaque pointer has no pointee to classify and
// is kind 0.
opencl_type_kind classify_opencl_type(const llvm::Type *type);
// Kinds 2 to 25.
bool is_opencl_image_type(const llvm::Type *type);

} // namespace clcc

#endif
