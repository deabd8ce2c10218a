// The register block of a tuple: ports 0-2 carry reads, ports 2 and 3
// writes; the block's 27 bits name the registers and the component masks,
// packed differently in 32-bit and 64-bit clauses.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"

#include <utility>

using namespace llvm;

namespace {

// One past the last port index; pPorts leaves out an access that carries it, so it adds nothing to
// the block.
constexpr unsigned NoPort = 4;

struct Ports {
    DrovaneRegisterAccess *at[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The entries point into the caller's list, so a port changed through them stays changed there. A
// port claimed twice keeps its first access.
Ports pPorts(MutableArrayRef<DrovaneRegisterAccess> accesses)
{
    Ports P;
    for (DrovaneRegisterAccess &A : accesses)
        if (A.port < NoPort && P.at[A.port] == nullptr)
            P.at[A.port] = &A;
    return P;
}

bool pIsWrite(const DrovaneRegisterAccess *A)
{
    return A != nullptr && A->kind == DROVANE_ACCESS_WRITE;
}

bool pIsRead(const DrovaneRegisterAccess *A)
{
    return A != nullptr && A->kind == DROVANE_ACCESS_READ;
}

// Only the first ref counts; a write with no refs is taken as an FMA write.
unsigned pWriterSlot(const DrovaneRegisterAccess &A)
{
    return A.refs.empty() ? DROVANE_SLOT_FMA : A.refs.front().slot;
}

// i(2) = 0, i(4) = 1, i(1) = 2.
unsigned pMaskIndex(unsigned mask)
{
    return mask == DROVANE_MASK_LOW ? 0 : mask == DROVANE_MASK_HIGH ? 1 : 2;
}

// The 4-bit code of the 32-bit packing by the contents of ports 2 and 3.
unsigned pCode32(const DrovaneRegisterAccess *p2, const DrovaneRegisterAccess *p3, bool block0)
{
    if (pIsWrite(p2) && pIsWrite(p3)) {
        // Two writes to one register get the codes the formula below gives for opposite halves:
        // low then high is 7 + 0 + 1 = 8, high then low is 7 + 3 + 0 = 10.
        if (p2->reg == p3->reg)
            return p2->mask == DROVANE_MASK_LOW ? 8 : 10;
        return 7 + 3 * pMaskIndex(p2->mask) + pMaskIndex(p3->mask);
    }
    bool Add = p3 != nullptr && pWriterSlot(*p3) == DROVANE_SLOT_ADD;
    if (pIsRead(p2)) {
        if (p3 == nullptr)
            return block0 ? 12 : 4;
        // Masks 2, 4, 1 give 1, 2, 3 for the FMA slot, 4, 5, 6 for the ADD slot.
        return 1 + pMaskIndex(p3->mask) + (Add ? 3 : 0);
    }
    if (p3 == nullptr)
        return block0 ? 8 : 11;
    // The order here is whole, low, high, unlike pMaskIndex. An ADD write of the low half in
    // block0 gives 9 + 1 + 4 = 14.
    unsigned M = p3->mask == DROVANE_MASK_WHOLE ? 0 : p3->mask == DROVANE_MASK_LOW ? 1 : 2;
    return (block0 ? 9 : 1) + M + (Add ? 4 : 0);
}

uint32_t pEncode32(const Ports &P, bool block0)
{
    const DrovaneRegisterAccess *P2 = P.at[2], *P3 = P.at[3];
    // When only one of ports 2 and 3 is in use, its register fills both fields.
    uint32_t R2 = P2 ? P2->reg : P3 ? P3->reg : 0;
    uint32_t R3 = P3 ? P3->reg : P2 ? P2->reg : 0;
    uint32_t Low = (R2 & 0x3F) << 6 | (R3 & 0x3F);
    uint32_t Code = pCode32(P2, P3, block0);
    if (pIsRead(P.at[0]) && pIsRead(P.at[1])) {
        uint32_t A = P.at[0]->reg, B = P.at[1]->reg;
        // Port 0 has only five bits here, so a register of 32 or more is stored as 63 minus
        // itself, and port 1 likewise. This reverses their order, which records the change: 40 and
        // 50 become 23 and 13.
        if (A >= 32) {
            A = 63 - A;
            B = 63 - B;
        }
        // pCode32 returns 1 to 15, so bits 23-26 are never all zero here; the two forms below
        // leave them zero and use bit 18 to tell one read from none.
        return Code << 23 | (B & 0x3F) << 17 | (A & 0x1F) << 12 | Low;
    }
    if (pIsRead(P.at[0]))
        return Code << 19 | (P.at[0]->reg & 0x3F) << 12 | Low;
    return Code << 19 | 1u << 18 | Low;
}

enum Layout { M0, M1, M2 };

struct ReadPart {
    Layout layout = M2;
    // These defaults stand for no reads: a single read in layout M2 has rc 0 to 2, never 3.
    uint32_t rc = 3, f0 = 0, f1 = 0;
};

uint32_t pReadCodeByMasks(unsigned a, unsigned b)
{
    // Rows (P0 mask, P1 mask) -> RC.
    static const struct {
        unsigned a, b, rc;
    } Rows[] = {{2, 2, 7}, {2, 4, 6}, {2, 1, 5}, {4, 2, 3}, {4, 4, 2}, {4, 1, 1}, {1, 2, 4}, {1, 4, 0}};
    for (const auto &R : Rows)
        if (R.a == a && R.b == b)
            return R.rc;
    // Of the mask pairs only whole with whole has no row, and pRead64 gives that pair layout M1,
    // which has no rc field.
    return 0;
}

ReadPart pRead64(const Ports &P)
{
    ReadPart R;
    DrovaneRegisterAccess *A = pIsRead(P.at[0]) ? P.at[0] : nullptr;
    DrovaneRegisterAccess *B = pIsRead(P.at[1]) ? P.at[1] : nullptr;
    if (A == nullptr)
        return R;
    uint32_t Pair = A->reg;
    if (B == nullptr) {
        // By i(mask): 2, 4, 1.
        static const uint32_t LowRc[3] = {7, 2, 0}, HighRc[3] = {2, 1, 0};
        bool High = Pair >= 16;
        R.f0 = R.f1 = High ? Pair - 16 : Pair;
        R.layout = High ? M2 : A->mask == DROVANE_MASK_WHOLE ? M1 : M0;
        R.rc = (High ? HighRc : LowRc)[pMaskIndex(A->mask)];
        return R;
    }
    if (B->reg == Pair) {
        // The rows' orders; the other order exchanges the two ports.
        static const struct {
            bool high;
            unsigned a, b, rc;
        } Rows[] = {{false, 4, 2, 3}, {false, 1, 2, 4}, {false, 1, 4, 0},
                    {true, 2, 4, 6},  {true, 2, 1, 5},  {true, 4, 1, 1}};
        bool High = Pair >= 16;
        // The field drops 16 and rc restores it, since high and low rows share no code. Register
        // 20 with masks 4 and 2 gives field 4 and rc 6; register 4 with the same masks gives rc 3.
        R.f0 = R.f1 = High ? Pair - 16 : Pair;
        R.layout = M0;
        for (const auto &Row : Rows) {
            if (Row.high != High)
                continue;
            // Only one order of each mask pair has a code, so the accesses trade ports to match
            // it. The caller sees the new ports; the register bits stay the same because both name
            // one register.
            if (Row.a == B->mask && Row.b == A->mask)
                std::swap(A->port, B->port);
            if ((Row.a == A->mask && Row.b == B->mask) || (Row.a == B->mask && Row.b == A->mask)) {
                R.rc = Row.rc;
                break;
            }
        }
        return R;
    }
    // f0 keeps four bits, so a port 0 register above 15 is stored as 31 minus itself, together
    // with port 1's: 20 and 25 become 11 and 6.
    bool Low = Pair <= 15;
    R.f0 = Low ? Pair : 31 - Pair;
    R.f1 = Low ? B->reg : 31 - B->reg;
    if (A->mask == DROVANE_MASK_WHOLE && B->mask == DROVANE_MASK_WHOLE) {
        R.layout = M1;
        return R;
    }
    R.layout = M0;
    R.rc = pReadCodeByMasks(A->mask, B->mask);
    return R;
}

struct WritePart {
    // wc 27 means at most one of ports 2 and 3 is in use; f3 then holds a small code instead of a
    // register, 7 for neither.
    uint32_t r2 = 0, f3 = 7, wc = 27;
};

WritePart pWrite64(const Ports &P)
{
    WritePart W;
    const DrovaneRegisterAccess *P2 = P.at[2], *P3 = P.at[3];
    if (P2 == nullptr && P3 == nullptr)
        return W;
    if (P2 == nullptr) {
        static const uint32_t Fma[3] = {5, 4, 6}, Add[3] = {1, 0, 2}; // by i(mask)
        W.r2 = P3->reg;
        W.f3 = (pWriterSlot(*P3) == DROVANE_SLOT_ADD ? Add : Fma)[pMaskIndex(P3->mask)];
        return W;
    }
    if (P3 == nullptr) {
        static const uint32_t Read[3] = {9, 8, 10};
        W.r2 = P2->reg;
        W.f3 = Read[pMaskIndex(P2->mask)];
        return W;
    }
    W.r2 = P2->reg;
    W.f3 = P3->reg;
    // Both ports in use: 0-8 for two writes, 9-17 for a read with an ADD write, 18-26 for a read
    // with an FMA write. Reading a high half while FMA writes a low half gives 18 + 0 + 1 = 19.
    uint32_t Base = 0;
    if (pIsRead(P2))
        Base = pWriterSlot(*P3) == DROVANE_SLOT_ADD ? 9 : 18;
    W.wc = Base + 3 * pMaskIndex(P3->mask) + pMaskIndex(P2->mask);
    return W;
}

uint32_t pEncode64(const Ports &P)
{
    ReadPart R = pRead64(P);
    WritePart W = pWrite64(P);
    uint32_t Low = (R.f0 & 0xF) << 10 | (W.f3 & 0x1F) << 5 | (W.r2 & 0x1F);
    // The leading bits tell the layouts apart because wc never exceeds 27: its top three bits are
    // never all ones, so M0 cannot look like M1, nor M1 like M2.
    switch (R.layout) {
    case M0:
        return (W.wc & 0x1F) << 22 | (R.rc & 7) << 19 | (R.f1 & 0x1F) << 14 | Low;
    case M1:
        return 7u << 24 | (W.wc & 0x1F) << 19 | (R.f1 & 0x1F) << 14 | Low;
    case M2:
        break;
    }
    return 0x3Fu << 21 | (W.wc & 0x1F) << 16 | (R.rc & 3) << 14 | Low;
}

} // namespace

void drovane_assign_register_ports(MutableArrayRef<DrovaneRegisterAccess> accesses)
{
    unsigned NextRead = 0;
    // Reads take ports 0, 1 and 2 in list order; a fourth gets none.
    for (DrovaneRegisterAccess &A : accesses)
        A.port = A.kind == DROVANE_ACCESS_READ && NextRead < 3 ? uint8_t(NextRead++) : uint8_t(NoPort);
    size_t N = accesses.size();
    // Writes must close the list, as only the last two entries are looked at. Two writes need port
    // 2, which leaves room for two reads.
    if (N >= 1 && accesses[N - 1].kind == DROVANE_ACCESS_WRITE) {
        accesses[N - 1].port = 3;
        if (N >= 2 && accesses[N - 2].kind == DROVANE_ACCESS_WRITE)
            accesses[N - 2].port = 2;
    }
}

// Overwrites the port of every access; callers should read the ports only after this returns,
// since the 64-bit packing may exchange ports 0 and 1. block0 matters only to the 32-bit packing.
uint32_t drovane_encode_register_block(MutableArrayRef<DrovaneRegisterAccess> accesses, bool is64Bit, bool block0)
{
    drovane_assign_register_ports(accesses);
    Ports P = pPorts(accesses);
    return is64Bit ? pEncode64(P) : pEncode32(P, block0);
}
