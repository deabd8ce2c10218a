#ifndef VEXA_DROVANE_CUSTOM_INSERTER_LENGTH_H
#define VEXA_DROVANE_CUSTOM_INSERTER_LENGTH_H

// The vector-length, unit-scaling and indexed uniform family of the custom
// inserter.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"

// 271-284, 286-291.
bool drovane_is_length_pseudo(unsigned n);
DrovaneInserterResult drovane_expand_length(DrovaneInserter &I, unsigned n);

#endif
