/*
 * Assigns argument values to consecutive 32-bit words and encodes each place as a custom location
 * number. CC_Drovane_EntryPoint first promotes narrow types, then picks one of three encodings by
 * size and advances NextWord, so values must be assigned in argument order.
 */
#include "compiler/backend/drovane/lower/vexa_drovane_calling_conv.h"

using namespace llvm;

void llvm::drovane_cc_promote(MVT &LocVT, CCValAssign::LocInfo &LocInfo, ISD::ArgFlagsTy ArgFlags)
{
    if (LocVT == MVT::i8 || LocVT == MVT::i16) {
        LocVT = MVT::i32;
        LocInfo = ArgFlags.isSExt() ? CCValAssign::SExt : ArgFlags.isZExt() ? CCValAssign::ZExt : CCValAssign::AExt;
    } else if (LocVT == MVT::f16) {
        LocVT = MVT::f32;
        LocInfo = CCValAssign::FPExt;
    }
}

unsigned llvm::drovane_cc_register_bits(MVT VT)
{
    switch (VT.SimpleTy) {
    case MVT::i32:
    case MVT::f32:
    case MVT::v2i16:
    case MVT::v2f16:
    case MVT::v2i8:
    case MVT::v4i8:
        return 32;
    case MVT::i64:
    case MVT::f64:
    case MVT::v8i8:
    case MVT::v2i32:
    case MVT::v3i16:
    case MVT::v4i16:
    case MVT::v3f16:
    case MVT::v4f16:
    case MVT::v2f32:
        return 64;
    case MVT::v3i32:
    case MVT::v3f32:
        return 96;
    case MVT::v16i8:
    case MVT::v8i16:
    case MVT::v4i32:
    case MVT::v2i64:
    case MVT::v8f16:
    case MVT::v4f32:
    case MVT::v2f64:
        return 128;
    default:
        return 0;
    }
}

bool llvm::CC_Drovane_EntryPoint(unsigned ValNo, MVT ValVT, MVT LocVT, CCValAssign::LocInfo LocInfo,
                                 ISD::ArgFlagsTy ArgFlags, CCState &State)
{
    auto &S = static_cast<DrovaneCCState &>(State);
    // LocVT and LocInfo are by-value parameters, so the promotion shows up in the size below and
    // in the recorded location.
    drovane_cc_promote(LocVT, LocInfo, ArgFlags);

    uint64_t Bits = LocVT.getFixedSizeInBits();
    unsigned Word = S.NextWord;
    unsigned Location;
    if (Bits <= 32) {
        if (Word >= S.WordLimit)
            return true;
        S.NextWord = Word + 1;
        // Word 5 lies in slot 2 as its high half: (2 << 6) | 6 = 134.
        Location = ((Word / 2) << 6) | ((Word & 1) != 0 ? 6 : 2);
    } else if (Bits <= 64) {
        // Rounds up to an even word in the local copy, so a failed assignment leaves NextWord
        // untouched. From word 3 the pair takes words 4 and 5, location (2 << 6) | 1 = 129, and
        // word 3 stays unused.
        Word += Word & 1;
        // Both words below the limit, whatever its parity.
        if (Word + 2 > S.WordLimit)
            return true;
        S.NextWord = Word + 2;
        Location = ((Word / 2) << 6) | 1;
    } else {
        unsigned Words = unsigned((Bits + 31) / 32);
        Word += Word & 1;
        if (Word + Words >= S.WordLimit)
            return true;
        S.NextWord = Word + Words;
        // Three words starting at word 0 give (3 << 2) | 3 = 15.
        Location = ((Word / 2) << 6) | (Words << 2) | 3;
    }
    State.addLoc(CCValAssign::getCustomReg(ValNo, ValVT, Location & 0x3FFFFF, LocVT, LocInfo));
    return false;
}
