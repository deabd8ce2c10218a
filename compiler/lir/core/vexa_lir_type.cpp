/*
 * Defines the size-class tables that the inline type helpers index.
 */
#include "compiler/lir/core/vexa_lir_type.h"

const uint32_t lir_type_class_bytes[3] = {1, 2, 4};
const uint32_t lir_type_class_lanes_128[4] = {16, 8, 4, 2};
