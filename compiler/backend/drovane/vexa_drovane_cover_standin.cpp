// Stand-in regrouping of a register set into aligned tuples until frame
// lowering brings its own: every lane of R0-R63 the set covers, walked
// upwards, goes into the widest tuple that starts there and stays within the
// covered run (Q at lanes divisible by 4, P and D at even lanes, else R).

#include "compiler/backend/drovane/vexa_drovane_frame_lowering_standin.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"

#include <llvm/CodeGen/TargetRegisterInfo.h>

using namespace llvm;

void drovane_cover_with_aligned_tuples(const TargetRegisterInfo &TRI, BitVector &Regs)
{
    bool Lanes[64] = {};
    for (unsigned R : Regs.set_bits())
        for (MCRegUnitIterator U(MCRegister(R), &TRI); U.isValid(); ++U)
            for (MCRegUnitRootIterator Root(*U, &TRI); Root.isValid(); ++Root)
                if (*Root >= Drovane::R0 && *Root <= Drovane::R63)
                    Lanes[*Root - Drovane::R0] = true;
    Regs.reset();
    unsigned L = 0;
    while (L < 64) {
        if (!Lanes[L]) {
            ++L;
            continue;
        }
        unsigned Run = 0;
        while (L + Run < 64 && Lanes[L + Run] && Run < 4)
            ++Run;
        if (L % 4 == 0 && Run == 4) {
            Regs.set(Drovane::Q0 + L / 4);
            L += 4;
        } else if (L % 2 == 0 && Run >= 3 && L / 2 <= 30) {
            Regs.set(Drovane::P0 + L / 2);
            L += 3;
        } else if (L % 2 == 0 && Run >= 2) {
            Regs.set(Drovane::D0 + L / 2);
            L += 2;
        } else {
            Regs.set(Drovane::R0 + L);
            L += 1;
        }
    }
}
