#ifndef VEXA_ESSL_PRECISION_H
#define VEXA_ESSL_PRECISION_H

// Precision of declarations: the qualifier sets record lowp, mediump and
// highp as declared, the types carry one of the two precisions the GPU
// computes in.

#include <stdint.h>

#include "compiler/essl/vexa_essl_type.h"
#include "compiler/interface/vexa_ccomp_hwfeat.h"

// The type at the precision a declaration of it with this declared precision
// computes in: highp float, int, bool and yuvCscStandardEXT stay highp, the
// others of them become mediump, atomic_uint is always highp and every other
// kind mediump. Struct and block members keep their own declared
// precisions. NULL when memory ran out.
essl_type *essl_type_with_effective_precision(const hwfeat_gpu_info *hardware, essl_type_store *store, essl_type *type,
                                              uint32_t declared_precision);

#endif
