#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"

#include <atomic>

namespace vexa {

namespace {

// Stands in for a virtual of LLVM's TTI model; the table it points to is
// the target's and lives as long as the program.
std::atomic<const VexaPrecisionQueries *> Queries{nullptr};

} // namespace

void vexa_set_precision_queries(const VexaPrecisionQueries *Table)
{
    Queries.store(Table);
}

const VexaPrecisionQueries *vexa_precision_queries()
{
    return Queries.load();
}

bool vexa_can_promote_precision(const llvm::Value *V)
{
    const VexaPrecisionQueries *Q = vexa_precision_queries();
    return Q != nullptr && V != nullptr && Q->CanPromotePrecision(V);
}

bool vexa_can_promote_operand_precision(const llvm::Value *V, unsigned OpIdx)
{
    const VexaPrecisionQueries *Q = vexa_precision_queries();
    return Q != nullptr && V != nullptr && Q->CanPromoteOperandPrecision(V, OpIdx);
}

} // namespace vexa
