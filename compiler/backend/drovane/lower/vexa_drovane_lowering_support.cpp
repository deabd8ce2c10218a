#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/Format.h>
#include <llvm/Support/raw_ostream.h>

using namespace llvm;

namespace {

const ConstantInt *pIntOperand(const MDNode &Entry, unsigned Index)
{
    return mdconst::dyn_extract_or_null<ConstantInt>(Entry.getOperand(Index));
}

// The decorated name of byte offset E, or empty when no entry covers it.
StringRef pDecoratedName(Module &M, StringRef Base, uint64_t E)
{
    const NamedMDNode *Offsets = M.getNamedMetadata("drovane.set.fau.ram.offset");
    if (Offsets == nullptr)
        return StringRef();
    for (const MDNode *Entry : Offsets->operands()) {
        if (Entry == nullptr || Entry->getNumOperands() != 4)
            continue;
        const ConstantInt *G = pIntOperand(*Entry, 1), *D = pIntOperand(*Entry, 2), *B = pIntOperand(*Entry, 3);
        if (G == nullptr || D == nullptr || B == nullptr)
            continue;
        uint64_t Base64 = B->getZExtValue();
        if (E < Base64 || E - Base64 >= D->getZExtValue())
            continue;
        const auto *Named = dyn_cast_or_null<ValueAsMetadata>(Entry->getOperand(0).get());
        if (Named == nullptr || !Named->getValue()->hasName())
            return StringRef();
        SmallString<64> Name;
        raw_svector_ostream OS(Name);
        OS << Base << '_' << Named->getValue()->getName() << '_'
           << format_hex(E + G->getZExtValue() - Base64, 4, /*Upper=*/false);
        return M.getOrInsertNamedMetadata(Name)->getName();
    }
    return StringRef();
}

} // namespace

StringRef drovane_uniform_slot_name(const char *const *Names, unsigned Slot, SelectionDAG &DAG, bool LowWord)
{
    if (Names == nullptr)
        return StringRef();
    bool Uniforms = Names == drovane_uniform_reg_names();
    if (Uniforms && Slot >= DROVANE_UNIFORM_REGS)
        return StringRef();
    StringRef Plain = Names[Slot] != nullptr ? StringRef(Names[Slot]) : StringRef();
    if (Uniforms && vexa::vexa_backend_options().DecorateFAU.get()) {
        Module *M = DAG.getMachineFunction().getFunction().getParent();
        StringRef Decorated = M != nullptr ? pDecoratedName(*M, Plain, 8ull * Slot + (LowWord ? 0 : 4)) : StringRef();
        if (!Decorated.empty())
            return Decorated;
    }
    return Plain;
}

uint64_t drovane_pack_lane_codes(unsigned C1, unsigned C2, unsigned C3)
{
    uint64_t List = 0;
    unsigned Count = 0;
    for (unsigned Code : {C1, C2, C3}) {
        if (Code == 0)
            break;
        List |= uint64_t(Code & 0xFF) << (8 * (Count + 1));
        ++Count;
    }
    return List | uint64_t(Count) << 4;
}

SDValue drovane_dag_lane_read(SelectionDAG &DAG, const SDLoc &DL, SDValue X, SDValue L, const DrovaneSubtarget &ST,
                              unsigned C1, unsigned C2, unsigned C3)
{
    EVT VT = X.getNode()->getValueType(0);
    if (!ST.isa_implements_instructions_warp_lane_mask)
        return DAG.getNode(DrovaneISD::LANE_READ, DL, VT, X, L);
    return DAG.getNode(DrovaneISD::LANE_READ_CODES, DL, VT, X, L,
                       DAG.getConstant(drovane_pack_lane_codes(C1, C2, C3), DL, MVT::i64));
}

SDValue drovane_dag_high_part(SelectionDAG &DAG, const SDLoc &DL, EVT T, SDValue V)
{
    EVT VT = V.getValueType();
    if (VT.getSizeInBits() > 32) {
        unsigned Index = T.getSizeInBits() <= 32 ? 3 : 5;
        return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, T, V, DAG.getTargetConstant(Index, DL, MVT::i32));
    }
    if (T == VT)
        return V;
    return DAG.getNode(DrovaneISD::REINTERPRET, DL, T, V);
}

SDValue drovane_dag_to_type(SelectionDAG &DAG, const SDLoc &DL, SDValue V, EVT T)
{
    if (V.getOpcode() == ISD::ZERO_EXTEND && V.getOperand(0).getValueType() == T)
        return V.getOperand(0);
    return DAG.getNode(DrovaneISD::REINTERPRET, DL, T, V);
}

bool drovane_is_zext_or_zero(const SDNode *N)
{
    if (N->getOpcode() == ISD::ZERO_EXTEND)
        return true;
    if (const auto *C = dyn_cast<ConstantSDNode>(N))
        return C->isZero();
    return false;
}

unsigned drovane_shader_stage_of_record(const cmpbe_chunk_VBS2 *Record)
{
    if (Record == nullptr)
        return 7;
    if (Record->ccom != nullptr)
        return 3;
    if (Record->cfra != nullptr)
        return 1;
    if (Record->cver != nullptr)
        return 0;
    if (Record->ctsc != nullptr)
        return 4;
    if (Record->ctse != nullptr)
        return 5;
    if (Record->cgeo != nullptr)
        return 6;
    if (Record->cble != nullptr)
        return 2;
    return 7;
}

bool drovane_shader_variant_not_3_or_5(const cmpbe_chunk_VBS2 *Record)
{
    if (Record == nullptr)
        return false;
    if (Record->cble != nullptr)
        return true;
    uint32_t Variant = 0;
    return vexa::vexa_module_stage_language(Record, Variant) && Variant != 3 && Variant != 5;
}

bool drovane_shader_variant_test_7(const cmpbe_chunk_VBS2 *Record)
{
    if (Record == nullptr || Record->cble != nullptr)
        return true;
    const cmpbe_chunk_CMMN *Common = vexa::vexa_module_stage_common(Record);
    return Common == nullptr || Common->vela.lang != 7 || (Record->momd != nullptr && Record->momd->essl_on_spirv);
}

unsigned drovane_low_subreg_index(uint64_t Bits)
{
    if (Bits <= 32)
        return Drovane::subreg_0;
    switch (Bits) {
    case 48:
    case 64:
        return Drovane::subreg_0_subreg_1;
    case 96:
        return Drovane::subreg_0_subreg_1_subreg_2;
    case 128:
        return Drovane::subreg_0_subreg_1_subreg_2_subreg_3;
    case 160:
        return Drovane::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4;
    case 192:
        return Drovane::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5;
    default:
        return Drovane::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6;
    }
}
