#ifndef VEXA_CLCC_KERNEL_IMAGES_H
#define VEXA_CLCC_KERNEL_IMAGES_H

// Image handling of a per-kernel module: the library's image-to-index
// overloads become converters of the 32-bit handles the entry function
// passes, and the image read and write built-ins become target operations
// on those handles.

#include <llvm/ADT/ArrayRef.h>

#include <stdint.h>

#include <array>

namespace llvm {
class CallInst;
class Function;
class Value;
} // namespace llvm

namespace clcc {

class compiler;

constexpr const char image_index_converter_read[] = "__gpu_convert_image_to_index_r";
constexpr const char image_index_converter_write[] = "__gpu_convert_image_to_index_w";

// Defines "__gpu_convert_image_to_index_r" (read) or "_w" in the module of
// any_function: i16 (i32), the handle's low 16 bits, always inlined. An
// existing definition is kept; none (null) when the module has the name
// with another type.
llvm::Function *define_image_index_converter(llvm::Function &any_function, bool read);

// Defines both converters, then rewires the module's overloads to them:
// read-only images to "_r", write-only and read-write ones to "_w".
void convert_image_index_calls(llvm::Function &kernel, llvm::Function &source_kernel);

// Rewrites the image built-in calls of F: reads with a sampler to a texture
// call, reads without one and writes to an access value and a load or
// store through it. Calls whose operands do not have the built-ins' shapes
// stay as they are.
void lower_image_builtins(llvm::Function &F, compiler &compiler);

// The coordinates of the call's operand `coordinate` as four values of its
// element type (missing ones zero, a fourth element unused); with
// always_move_layer, or on a GPU with shader resource tables, an array
// image's layer moves last: 1D array (x, 0, 0, layer), 2D arrays
// (x, y, 0, layer). `codes` are the callee's demangled parameter codes.
// Instructions go before the call.
std::array<llvm::Value *, 4> split_image_coordinates(llvm::CallInst &call, llvm::ArrayRef<uint32_t> codes,
                                                     unsigned coordinate, bool always_move_layer,
                                                     const uint32_t *features);

// Operand 1's integer coordinates as two <2 x i16> values (c0, c1) and
// (c2, c3).
std::array<llvm::Value *, 2> pack_image_coordinates(llvm::CallInst &call, llvm::ArrayRef<uint32_t> codes,
                                                    const uint32_t *features);

} // namespace clcc

#endif
