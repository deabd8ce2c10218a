#ifndef VEXA_DROVANE_FIXUPS_H
#define VEXA_DROVANE_FIXUPS_H

// The Drovane fixup kinds: where each patches its value into a 64-bit
// little-endian word of a clause, and how the value is transformed first.
// Kinds 128-156 are absolute; 157-185 their PC-relative twins in the same
// order, six of which leave the top bits of their field to the PC-relative
// mode values the clause encoder writes.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCFixupKindInfo.h>

#include <cstdint>

enum DrovaneFixupKind : unsigned {
    fixup_R_DROVANE_LL28 = llvm::FirstTargetFixupKind,
    fixup_R_DROVANE_M_7_3,
    fixup_R_DROVANE_LH28,
    fixup_R_DROVANE_LH04,
    fixup_R_DROVANE_HL28,
    fixup_R_DROVANE_HH32,
    fixup_R_DROVANE_L56,
    fixup_R_DROVANE_L04,
    fixup_R_DROVANE_H60,
    fixup_R_DROVANE_EC0_H15,
    fixup_R_DROVANE_EC0_HL13,
    fixup_R_DROVANE_EC0_HH32,
    fixup_R_DROVANE_EC0_H45,
    fixup_R_DROVANE_T0_32_RRB,
    fixup_R_DROVANE_T1_32_RRB,
    fixup_R_DROVANE_T2_32_RRB,
    fixup_R_DROVANE_T3_32_RRB,
    fixup_R_DROVANE_T4_32_RRB,
    fixup_R_DROVANE_T5_32_RRB,
    fixup_R_DROVANE_T6_32_RRB,
    fixup_R_DROVANE_T7_32_RRB,
    fixup_R_DROVANE_T0_64_RRB,
    fixup_R_DROVANE_T1_64_RRB,
    fixup_R_DROVANE_T2_64_RRB,
    fixup_R_DROVANE_T3_64_RRB,
    fixup_R_DROVANE_T4_64_RRB,
    fixup_R_DROVANE_T5_64_RRB,
    fixup_R_DROVANE_T6_64_RRB,
    fixup_R_DROVANE_T7_64_RRB,
    fixup_R_DROVANE_PCREL_LL28,
    fixup_R_DROVANE_PCREL_M_7_3,
    fixup_R_DROVANE_PCREL_LH28,
    fixup_R_DROVANE_PCREL_LH04,
    fixup_R_DROVANE_PCREL_HL28,
    fixup_R_DROVANE_PCREL_HH32,
    fixup_R_DROVANE_PCREL_L56,
    fixup_R_DROVANE_PCREL_L04,
    fixup_R_DROVANE_PCREL_H60,
    fixup_R_DROVANE_PCREL_EC0_H15,
    fixup_R_DROVANE_PCREL_EC0_HL13,
    fixup_R_DROVANE_PCREL_EC0_HH32,
    fixup_R_DROVANE_PCREL_EC0_H45,
    fixup_R_DROVANE_PCREL_T0_32_RRB,
    fixup_R_DROVANE_PCREL_T1_32_RRB,
    fixup_R_DROVANE_PCREL_T2_32_RRB,
    fixup_R_DROVANE_PCREL_T3_32_RRB,
    fixup_R_DROVANE_PCREL_T4_32_RRB,
    fixup_R_DROVANE_PCREL_T5_32_RRB,
    fixup_R_DROVANE_PCREL_T6_32_RRB,
    fixup_R_DROVANE_PCREL_T7_32_RRB,
    fixup_R_DROVANE_PCREL_T0_64_RRB,
    fixup_R_DROVANE_PCREL_T1_64_RRB,
    fixup_R_DROVANE_PCREL_T2_64_RRB,
    fixup_R_DROVANE_PCREL_T3_64_RRB,
    fixup_R_DROVANE_PCREL_T4_64_RRB,
    fixup_R_DROVANE_PCREL_T5_64_RRB,
    fixup_R_DROVANE_PCREL_T6_64_RRB,
    fixup_R_DROVANE_PCREL_T7_64_RRB,
    fixup_R_DROVANE_LAST,
};

constexpr unsigned DROVANE_NUM_FIXUP_KINDS = fixup_R_DROVANE_LAST - llvm::FirstTargetFixupKind;
static_assert(DROVANE_NUM_FIXUP_KINDS == 58, "58 Drovane fixup kinds");
// A PC-relative twin is its absolute kind plus this.
constexpr unsigned DROVANE_FIXUP_PCREL_DISTANCE = fixup_R_DROVANE_PCREL_LL28 - fixup_R_DROVANE_LL28;

// The target kind's name, bit offset, bit size and flags.
const llvm::MCFixupKindInfo &drovane_fixup_kind_info(unsigned kind);

// The selector kind of tuple t (0-7) in a 64- or 32-bit clause.
unsigned drovane_selector_fixup_kind(unsigned tuple, bool is64Bit);
// The PC-relative twin of an absolute kind; other kinds as they are.
unsigned drovane_pcrel_fixup_kind(unsigned kind);

// Patches v into the 64-bit word. The data kinds replace exactly their
// low 1, 2, 4 or 8 bytes and keep the rest; the target kinds replace their
// field. A value of a high-lane target
// expression is its upper 32 bits. Other generic kinds warn and replace
// the word.
void drovane_apply_fixup_value(const llvm::MCFixup &fixup, uint64_t *word, uint64_t v);
// The number of bytes the fixup's kind patches from its offset (8 for the
// target kinds, which work on whole words).
unsigned drovane_fixup_patch_size(unsigned kind);
// Sets in the mask, bit k being bit k % 8 of byte k / 8 of the
// instruction's bytes, the bits the fixup patches.
void drovane_mark_fixup_bits(const llvm::MCFixup &fixup, llvm::MutableArrayRef<uint8_t> mask);

#endif
