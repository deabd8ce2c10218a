#ifndef VEXA_DROVANE_ISD_STANDIN_H
#define VEXA_DROVANE_ISD_STANDIN_H

// The selection's target node kinds that the modifier folds read: the
// fourteen modifier wrappers (kinds 299 to 312), until the selection's own
// enumeration names them.

#include "compiler/backend/drovane/vexa_drovane_isd.h"

namespace DrovaneISD {

enum : unsigned {
    // abs, neg, byte lanes 1-3, h00, h10, h11, h1 and h0 to f32, the three
    // clamps and the one-bit sign extension.
    FIRST_MODIFIER_WRAPPER = ABS,
    MOD_ABS = FIRST_MODIFIER_WRAPPER,
    MOD_NEG,
    MOD_B1,
    MOD_B2,
    MOD_B3,
    MOD_H00,
    MOD_H10,
    MOD_H11,
    MOD_H1,
    MOD_H0,
    MOD_CLAMP_0_INF,
    MOD_CLAMP_M1_1,
    MOD_CLAMP_0_1,
    MOD_M1,
    LAST_MODIFIER_WRAPPER = MOD_M1,
};

} // namespace DrovaneISD

#endif
