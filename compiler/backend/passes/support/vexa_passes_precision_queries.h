#ifndef VEXA_PASSES_PRECISION_QUERIES_H
#define VEXA_PASSES_PRECISION_QUERIES_H

// The two questions the precision-promotion pass asks of the cost model:
// may an instruction be computed at a higher precision than its type, and
// may one of its operands be given at a higher precision. LLVM 14's
// TargetTransformInfo takes no new queries, so the target that answers them
// sets its answers here when it registers, and the pass asks through the
// functions below. Until a target sets them every answer is false, as for
// a target that does not provide the queries.

namespace llvm {
class Value;
} // namespace llvm

namespace vexa {

struct VexaPrecisionQueries {
    bool (*CanPromotePrecision)(const llvm::Value *V);
    bool (*CanPromoteOperandPrecision)(const llvm::Value *V, unsigned OpIdx);
};

// Sets the answers (null clears them); meant for a target's registration,
// safe to call from several threads. Both entries of a table must be set.
void vexa_set_precision_queries(const VexaPrecisionQueries *Table);
// The answers set last; null when none are.
const VexaPrecisionQueries *vexa_precision_queries();

bool vexa_can_promote_precision(const llvm::Value *V);
bool vexa_can_promote_operand_precision(const llvm::Value *V, unsigned OpIdx);

} // namespace vexa

#endif
