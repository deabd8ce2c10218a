// Making a clause constant's value PC-relative, in its plain form: the
// encoder's own version, which also serves its register blocks and FAU-RAM
// selectors, takes its place.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/backend/drovane/sched/vexa_drovane_constant_records.h"

#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>

using namespace llvm;

const DrovaneMCExpr *drovane_make_pc_relative(DrovaneConstantKey &key, MCContext &ctx)
{
    if (!key.isExpr()) {
        const MCExpr *Value = MCConstantExpr::create(static_cast<int64_t>(key.value), ctx);
        key = DrovaneConstantKey::expression(DrovaneMCExpr::create(Value, DROVANE_LANE_NONE, DROVANE_EXPR_PCREL, ctx));
    } else if (!drovane_key_is_pcrel(key) && key.getExpr() != nullptr) {
        key = DrovaneConstantKey::expression(DrovaneMCExpr::cloneAsPcRel(*key.getExpr(), ctx));
    }
    return key.getExpr();
}
