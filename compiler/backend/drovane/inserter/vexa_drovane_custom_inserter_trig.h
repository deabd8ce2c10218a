#ifndef VEXA_DROVANE_CUSTOM_INSERTER_TRIG_H
#define VEXA_DROVANE_CUSTOM_INSERTER_TRIG_H

// The trigonometric, arc-tangent and hyperbolic family of the custom
// inserter.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_rows.h"

// 174-176, 205-210, 212-214, 240-246, 252.
bool drovane_is_trig_pseudo(unsigned n);
DrovaneInserterResult drovane_expand_trig(DrovaneInserter &I, unsigned n);
// The rows of the straight members written as one table: 212, 244 (the
// pi-scaled pair), 207, 174 (the arc tangent on x = 1) and 209; Count 0
// for the others.
DrovaneRowSeq drovane_trig_rows(unsigned n);

#endif
