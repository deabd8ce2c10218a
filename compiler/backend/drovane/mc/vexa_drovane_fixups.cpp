// The fixup kinds' table and the insertion of a fixup's value into a word.

#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/MC/MCExpr.h>
#include <llvm/Support/Casting.h>
#include <llvm/Support/raw_ostream.h>

using namespace llvm;

namespace {

// Indexed by the kind minus FirstTargetFixupKind, so the rows must keep the order of the enum. The
// columns are name, first bit, number of bits and flags. The PC-relative rows repeat the absolute
// ones in the same order, which lets one fixed distance lead from one to the other; some cover
// fewer bits, and those with 0 bits patch nothing.
const MCFixupKindInfo Kinds[DROVANE_NUM_FIXUP_KINDS] = {
    {"fixup_R_DROVANE_LL28", 8, 28, 0},
    {"fixup_R_DROVANE_M_7_3", 32, 4, 0},
    {"fixup_R_DROVANE_LH28", 36, 28, 0},
    {"fixup_R_DROVANE_LH04", 0, 4, 0},
    {"fixup_R_DROVANE_HL28", 4, 28, 0},
    {"fixup_R_DROVANE_HH32", 32, 32, 0},
    {"fixup_R_DROVANE_L56", 8, 56, 0},
    {"fixup_R_DROVANE_L04", 0, 4, 0},
    {"fixup_R_DROVANE_H60", 4, 60, 0},
    {"fixup_R_DROVANE_EC0_H15", 49, 15, 0},
    {"fixup_R_DROVANE_EC0_HL13", 19, 13, 0},
    {"fixup_R_DROVANE_EC0_HH32", 32, 32, 0},
    {"fixup_R_DROVANE_EC0_H45", 19, 45, 0},
    {"fixup_R_DROVANE_T0_32_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T1_32_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T2_32_RRB", 19, 4, 0},
    {"fixup_R_DROVANE_T3_32_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T4_32_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T5_32_RRB", 19, 4, 0},
    {"fixup_R_DROVANE_T6_32_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T7_32_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T0_64_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T1_64_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T2_64_RRB", 19, 4, 0},
    {"fixup_R_DROVANE_T3_64_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T4_64_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T5_64_RRB", 19, 4, 0},
    {"fixup_R_DROVANE_T6_64_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_T7_64_RRB", 8, 4, 0},
    {"fixup_R_DROVANE_PCREL_LL28", 8, 24, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_M_7_3", 32, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_LH28", 36, 28, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_LH04", 0, 0, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_HL28", 4, 24, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_HH32", 32, 28, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_L56", 8, 56, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_L04", 0, 0, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_H60", 4, 56, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_EC0_H15", 49, 15, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_EC0_HL13", 19, 13, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_EC0_HH32", 32, 32, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_EC0_H45", 19, 45, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T0_32_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T1_32_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T2_32_RRB", 19, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T3_32_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T4_32_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T5_32_RRB", 19, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T6_32_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T7_32_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T0_64_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T1_64_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T2_64_RRB", 19, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T3_64_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T4_64_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T5_64_RRB", 19, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T6_64_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
    {"fixup_R_DROVANE_PCREL_T7_64_RRB", 8, 4, MCFixupKindInfo::FKF_IsPCRel},
};

// The value an absolute kind inserts.
uint64_t pTransform(unsigned kind, uint64_t v)
{
    switch (kind) {
    case fixup_R_DROVANE_LL28:
    case fixup_R_DROVANE_HL28:
    case fixup_R_DROVANE_L56:
    case fixup_R_DROVANE_H60:
    case fixup_R_DROVANE_EC0_H15:
        // Drops the low four bits, which these fields do not hold. For the H60 kind, 0x1230
        // becomes 0x123 and is put back at bit 4, so the word's own low four bits survive.
        return v >> 4;
    case fixup_R_DROVANE_M_7_3:
        // Bits 28-31 plus 3, wrapping within four bits: 0xE0000000 gives 14 + 3 = 17, stored as 1.
        return ((v >> 28) + 3) & 15;
    case fixup_R_DROVANE_LH28:
        return v & 0xFFFFFFF;
    case fixup_R_DROVANE_LH04:
        return v >> 28;
    case fixup_R_DROVANE_L04:
        return v >> 60;
    case fixup_R_DROVANE_EC0_HL13:
    case fixup_R_DROVANE_EC0_H45:
        // Both fields start at bit 19, so the value's bits end up at their own positions in the
        // word.
        return v >> 19;
    case fixup_R_DROVANE_HH32:
    case fixup_R_DROVANE_EC0_HH32:
        return v;
    default: // the selector kinds
        return v & 15;
    }
}

uint64_t pLowBits(unsigned n)
{
    // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
    return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
}

} // namespace

const MCFixupKindInfo &drovane_fixup_kind_info(unsigned kind)
{
    // A kind past the table patches nothing rather than reading beyond it.
    static const MCFixupKindInfo Unknown = {"", 0, 0, 0};
    if (kind < FirstTargetFixupKind || kind >= fixup_R_DROVANE_LAST)
        return Unknown;
    return Kinds[kind - FirstTargetFixupKind];
}

// The eight kinds of each clause width are consecutive, so the tuple number is simply added. The
// mask keeps the result within its group: tuple 10 gets the kind of tuple 2.
unsigned drovane_selector_fixup_kind(unsigned tuple, bool is64Bit)
{
    return (is64Bit ? fixup_R_DROVANE_T0_64_RRB : fixup_R_DROVANE_T0_32_RRB) + (tuple & 7);
}

// Generic kinds and kinds that are already PC-relative come back unchanged, so a repeated call
// does no harm.
unsigned drovane_pcrel_fixup_kind(unsigned kind)
{
    return kind >= fixup_R_DROVANE_LL28 && kind < fixup_R_DROVANE_PCREL_LL28 ? kind + DROVANE_FIXUP_PCREL_DISTANCE
                                                                             : kind;
}

unsigned drovane_fixup_patch_size(unsigned kind)
{
    switch (kind) {
    case FK_Data_1:
        return 1;
    case FK_Data_2:
        return 2;
    case FK_Data_4:
        return 4;
    // The target kinds also land here, as their bit offsets count within a 64-bit word.
    default:
        return 8;
    }
}

void drovane_apply_fixup_value(const MCFixup &fixup, uint64_t *word, uint64_t v)
{
    // An upper-half expression contributes its high 32 bits, and the shift must come before any
    // kind picks its bits. 0x1122334455667788 goes on as 0x11223344.
    if (const auto *X = dyn_cast_or_null<DrovaneMCExpr>(fixup.getValue()))
        if (X->getLane() == DROVANE_LANE_W1)
            v >>= 32;
    unsigned Kind = fixup.getKind();
    // Generic data replaces the low bytes and keeps the rest of the word: a two-byte fixup changes
    // bits 0 to 15.
    if (Kind >= FK_Data_1 && Kind <= FK_Data_8) {
        uint64_t Mask = pLowBits(8 * drovane_fixup_patch_size(Kind));
        *word = (*word & ~Mask) | (v & Mask);
        return;
    }
    // An unknown kind is reported, and the value then replaces the whole word.
    if (Kind < FirstTargetFixupKind || Kind >= fixup_R_DROVANE_LAST) {
        errs() << "Warning: un-handled fiuxup kind: " << Kind << "\n";
        *word = v;
        return;
    }
    const MCFixupKindInfo &Info = drovane_fixup_kind_info(Kind);
    if (Info.TargetSize == 0)
        return;
    // The transformation is shared with the absolute kind, but offset and width stay those of the
    // PC-relative row. The PC-relative HL28 kind shifts 0x12345670 to 0x1234567 and keeps 24 bits
    // of it, so it changes bits 4 to 27 and leaves bits 28 to 31 alone.
    unsigned Absolute = Kind >= fixup_R_DROVANE_PCREL_LL28 ? Kind - DROVANE_FIXUP_PCREL_DISTANCE : Kind;
    uint64_t Mask = pLowBits(Info.TargetSize) << Info.TargetOffset;
    *word = (*word & ~Mask) | ((pTransform(Absolute, v) << Info.TargetOffset) & Mask);
}

// Marks the bits that the fixup covers, adding to those already set in the mask. Kinds outside the
// table mark their full patch size from the first bit.
void drovane_mark_fixup_bits(const MCFixup &fixup, MutableArrayRef<uint8_t> mask)
{
    const unsigned Kind = fixup.getKind();
    unsigned First = 0, Count = 8 * drovane_fixup_patch_size(Kind);
    if (Kind >= FirstTargetFixupKind && Kind < fixup_R_DROVANE_LAST) {
        const MCFixupKindInfo &Info = drovane_fixup_kind_info(Kind);
        First = Info.TargetOffset;
        Count = Info.TargetSize;
    }
    // The fixup's offset is in bytes and First in bits. LH28 at offset 16 covers bits 164 to 191,
    // which is the upper half of byte 20 to the end of byte 23. Bits past the end of the mask are
    // dropped.
    for (size_t B = 8 * size_t(fixup.getOffset()) + First, End = B + Count; B < End && B / 8 < mask.size(); ++B)
        mask[B / 8] |= uint8_t(1u << (B % 8));
}
