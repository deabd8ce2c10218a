// The aligned-tuple cover: stack accesses move R, D, P or Q tuples in one
// instruction, and D and P start at even registers, Q at multiples of four.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"

#include <llvm/CodeGen/TargetRegisterInfo.h>

#include <cstdint>

using namespace llvm;

namespace {

// A tuple's width in registers names its class: R, D, P, Q.
enum DrovaneCoverTuple : uint8_t { CoverNone = 0, CoverR = 1, CoverD = 2, CoverP = 3, CoverQ = 4 };

constexpr unsigned CoverLanes = 64;

struct DrovaneCoverTables {
    // Head[m][min(n, 5)]: the tuples that take a run starting at m modulo 4
    // (m 1-3) and n long up to a multiple of four, or to its end.
    DrovaneCoverTuple Head[4][6][2];
    // Tail[n]: the tuple of the last n < 4 registers of a run.
    DrovaneCoverTuple Tail[4];
};

DrovaneCoverTables drovane_build_cover_tables()
{
    // Columns min(n, 5) = 1 to 5 of rows m = 1 to 3.
    const DrovaneCoverTuple Rows[3][5][2] = {
        {{CoverR, CoverNone}, {CoverR, CoverR}, {CoverR, CoverD}, {CoverR, CoverP}, {CoverR, CoverD}},
        {{CoverR, CoverNone}, {CoverD, CoverNone}, {CoverP, CoverNone}, {CoverD, CoverNone}, {CoverD, CoverNone}},
        {{CoverR, CoverNone}, {CoverR, CoverNone}, {CoverR, CoverNone}, {CoverR, CoverNone}, {CoverR, CoverNone}},
    };
    DrovaneCoverTables T = {};
    for (unsigned M = 0; M < 3; ++M)
        for (unsigned K = 0; K < 5; ++K)
            for (unsigned J = 0; J < 2; ++J)
                T.Head[M + 1][K + 1][J] = Rows[M][K][J];
    const DrovaneCoverTuple Tail[4] = {CoverNone, CoverR, CoverD, CoverP};
    for (unsigned N = 0; N < 4; ++N)
        T.Tail[N] = Tail[N];
    return T;
}

const DrovaneCoverTables &drovane_cover_tables()
{
    // Built on first use; the guarded static makes concurrent compiles
    // safe.
    static const DrovaneCoverTables Tables = drovane_build_cover_tables();
    return Tables;
}

unsigned drovane_cover_register(DrovaneCoverTuple Tuple, unsigned Lane)
{
    switch (Tuple) {
    case CoverR:
        return Drovane::R0 + Lane;
    case CoverD:
        return Drovane::D0 + Lane / 2;
    case CoverP:
        return Drovane::P0 + Lane / 2;
    case CoverQ:
        return Drovane::Q0 + Lane / 4;
    case CoverNone:
        break;
    }
    return 0;
}

bool drovane_is_lane_register(unsigned Reg)
{
    return Reg >= Drovane::R0 && Reg <= Drovane::R63;
}

} // namespace

void drovane_cover_with_aligned_tuples(const TargetRegisterInfo &TRI, BitVector &Regs)
{
    const DrovaneCoverTables &Tables = drovane_cover_tables();
    uint64_t Lanes = 0;
    BitVector Kept(TRI.getNumRegs());
    for (unsigned Reg : Regs.set_bits()) {
        uint64_t Own = 0;
        bool Outside = false;
        for (MCRegUnitIterator Unit(MCRegister(Reg), &TRI); Unit.isValid(); ++Unit)
            for (MCRegUnitRootIterator Root(*Unit, &TRI); Root.isValid(); ++Root) {
                if (drovane_is_lane_register(*Root))
                    Own |= uint64_t(1) << (*Root - Drovane::R0);
                else
                    Outside = true;
            }
        // Regrouping a register that is not made of general registers would
        // drop it from the set; it stays as it is.
        if (Outside || Own == 0) {
            if (Reg < Kept.size())
                Kept.set(Reg);
            continue;
        }
        Lanes |= Own;
    }

    Regs.clear();
    Regs.resize(TRI.getNumRegs());
    Regs |= Kept;
    unsigned Lane = 0;
    while (Lane < CoverLanes) {
        if ((Lanes >> Lane & 1) == 0) {
            ++Lane;
            continue;
        }
        unsigned N = 0;
        while (Lane + N < CoverLanes && (Lanes >> (Lane + N) & 1) != 0)
            ++N;
        unsigned C = Lane;
        Lane += N;
        if (unsigned M = C % 4) {
            for (DrovaneCoverTuple Tuple : Tables.Head[M][N < 5 ? N : 5]) {
                if (Tuple == CoverNone)
                    break;
                Regs.set(drovane_cover_register(Tuple, C));
                C += Tuple;
                N -= Tuple;
            }
        }
        for (; N >= 4; N -= 4, C += 4)
            Regs.set(drovane_cover_register(CoverQ, C));
        if (N != 0)
            Regs.set(drovane_cover_register(Tables.Tail[N], C));
    }
}
