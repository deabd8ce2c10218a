#ifndef VEXA_DROVANE_CUSTOM_INSERTER_LOG_EXP_H
#define VEXA_DROVANE_CUSTOM_INSERTER_LOG_EXP_H

// The logarithm, exponential and power family of the custom inserter.

#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter.h"
#include "compiler/backend/drovane/inserter/vexa_drovane_custom_inserter_rows.h"

// 211, 220-227, 229-235, 256-261, 292, 293.
bool drovane_is_log_exp_pseudo(unsigned n);
DrovaneInserterResult drovane_expand_log_exp(DrovaneInserter &I, unsigned n);
// The rows pseudo n expands to: table2 is the subtarget's feature (224),
// fastPath the table2 fast-path flag (227, 234, 235). Count 0 for 226
// and 232, which the builder's sequences expand, and for other opcodes.
DrovaneRowSeq drovane_log_exp_rows(unsigned n, bool table2, bool fastPath);

#endif
