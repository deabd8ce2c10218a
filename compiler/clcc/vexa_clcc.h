#ifndef VEXA_CLCC_H
#define VEXA_CLCC_H

// The OpenCL C compiler's services to the rest of the driver: patching
// values into a compiled kernel's code.

#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/vbs2/vexa_vbs2.h"

// What the code is for: {kind 2, 64-bit pointers, the GPU with its
// features}.
struct clcc_target_desc {
    uint32_t kind;
    uint32_t pointer_bits;
    hwfeat_gpu_info gpu;
};

// The code of one kernel: its code binary, its code bytes and their size.
struct clcc_code_desc {
    const cmpbe_chunk_EBIN *binary;
    uint8_t *code;
    uint32_t size;
};

// Patches `value` into the code at the fix-up points; 0, or 2 when no
// target machine can be made for the GPU or a fix-up names a kind the
// target lacks or a field past the code's end (nothing is patched then).
// Nothing happens (0) when the code description has no code bytes, or
// for code of a GPU family that is not patched here.
uint32_t clcc_patch_kernel_code(const clcc_target_desc *target, const cmpbe_chunk_FIXP *fixups, uint32_t fixup_count,
                                uint64_t value, const clcc_code_desc *code);

#endif
