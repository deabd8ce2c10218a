// Register block packing: port assignment and the 32-bit and 64-bit layouts.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A read of one register, the whole of it unless a mask is given, with a single reference from the
// FMA slot. The kind stays at the default of DrovaneRegisterAccess, which the tests below count as
// a read.
DrovaneRegisterAccess pRead(uint32_t reg, uint32_t mask = DROVANE_MASK_WHOLE)
{
    DrovaneRegisterAccess A;
    A.reg = reg;
    A.mask = mask;
    A.refs.push_back({0, DROVANE_SLOT_FMA, 1});
    return A;
}

// Unlike in pRead the slot is a parameter, because for a write it changes the result: it decides
// between ports 2 and 3 when there are two writes, and it enters the control code.
DrovaneRegisterAccess pWrite(uint32_t reg, uint32_t slot, uint32_t mask = DROVANE_MASK_WHOLE)
{
    DrovaneRegisterAccess A;
    A.reg = reg;
    A.kind = DROVANE_ACCESS_WRITE;
    A.mask = mask;
    A.refs.push_back({0, uint8_t(slot), 0});
    return A;
}

// Both ends are inclusive: bits 12 to 16 are five wide, so the mask is (1 << 5) - 1 = 31. The
// range must stay narrower than 32 bits, since shifting 1u by 32 is undefined.
uint32_t pBits(uint32_t word, unsigned low, unsigned high)
{
    return (word >> low) & ((1u << (high - low + 1)) - 1);
}

// The ports are written into the list itself. Reads count up from port 0, an ADD write takes port
// 3 and an FMA write beside it port 2, so one read with two writes leaves port 1 free.
TEST(DrovaneRegisterBlocks, PortsFromTheFrontForReadsAndFromTheBackForWrites)
{
    std::vector<DrovaneRegisterAccess> L = {pRead(1), pRead(2), pRead(3), pWrite(4, DROVANE_SLOT_ADD)};
    drovane_assign_register_ports(L);
    EXPECT_EQ(L[0].port, 0u);
    EXPECT_EQ(L[1].port, 1u);
    EXPECT_EQ(L[2].port, 2u);
    EXPECT_EQ(L[3].port, 3u);
    std::vector<DrovaneRegisterAccess> W = {pRead(1), pWrite(5, DROVANE_SLOT_FMA), pWrite(6, DROVANE_SLOT_ADD)};
    drovane_assign_register_ports(W);
    EXPECT_EQ(W[0].port, 0u);
    EXPECT_EQ(W[1].port, 2u);
    EXPECT_EQ(W[2].port, 3u);
}

TEST(DrovaneRegisterBlocks, ThirtyTwoBitLayouts)
{
    // R40 and R50 outside block 0: registers of 32 or more are stored as 63 - r.
    std::vector<DrovaneRegisterAccess> L = {pRead(40), pRead(50)};
    // The second argument selects the 64-bit layout, the third says whether this is block 0. Here
    // 63 - 40 = 23 and 63 - 50 = 13, and the descending fields mark the 63 - r form. Code 11 means
    // that ports 2 and 3 are idle outside block 0.
    uint32_t B = drovane_encode_register_block(L, false, false);
    EXPECT_EQ(pBits(B, 12, 16), 23u);
    EXPECT_EQ(pBits(B, 17, 22), 13u);
    EXPECT_EQ(pBits(B, 23, 26), 11u);
    L = {pRead(4), pRead(9)};
    B = drovane_encode_register_block(L, false, false);
    EXPECT_EQ(pBits(B, 12, 16), 4u);
    EXPECT_EQ(pBits(B, 17, 22), 9u);

    // Empty block 0: code 8, bit 18 for "no read".
    L.clear();
    B = drovane_encode_register_block(L, false, true);
    // Without a second read the code sits in bits 19 to 22 instead of 23 to 26. Comparing the
    // whole word also checks that every other bit is zero.
    EXPECT_EQ(B, 8u << 19 | 1u << 18);
    // One read.
    L = {pRead(33)};
    B = drovane_encode_register_block(L, false, false);
    // A lone read has six bits from bit 12 on, so R33 fits as it is and needs no 63 - r form. Bit
    // 18 stays clear because there is a read.
    EXPECT_EQ(B, 11u << 19 | 33u << 12);
}

// Two reads at the boundary of the 63 - r form: R31 is stored as itself,
// R32 as 31 (in five bits, 32 itself would read back as R0); the reader
// tells the forms apart by the order of the two fields.
TEST(DrovaneRegisterBlocks, ThirtyTwoBitTwoReadsAroundRegister32)
{
    // P0 and P1 are the raw fields. The first register alone picks the form for both: after R31,
    // R63 is stored as 63; after R32 both are turned, to 63 - 32 = 31 and 63 - 63 = 0.
    struct Case {
        uint32_t First, Second;
        uint32_t P0, P1;
    } Cases[] = {
        {30, 31, 30, 31}, {31, 32, 31, 32}, {31, 63, 31, 63}, {32, 33, 31, 30}, {32, 63, 31, 0}, {0, 32, 0, 32},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << "R" << C.First << ", R" << C.Second);
        std::vector<DrovaneRegisterAccess> L = {pRead(C.First), pRead(C.Second)};
        uint32_t B = drovane_encode_register_block(L, false, false);
        EXPECT_EQ(pBits(B, 12, 16), C.P0);
        EXPECT_EQ(pBits(B, 17, 22), C.P1);
        // Decoded: ascending fields are the registers, descending ones
        // 63 minus them.
        const uint32_t P0 = pBits(B, 12, 16), P1 = pBits(B, 17, 22);
        EXPECT_EQ(P0 <= P1 ? P0 : 63 - P0, C.First);
        EXPECT_EQ(P0 <= P1 ? P1 : 63 - P1, C.Second);
    }
}

TEST(DrovaneRegisterBlocks, ThirtyTwoBitCodesByPortsTwoAndThree)
{
    // r2 and r3 are the fields for ports 2 and 3. When only one of the two ports is used, its
    // register fills both fields. The codes repeat between rows, so the fields matter too: code 1
    // is a whole FMA write with 7 and 7, but a read plus a low FMA write with 3 and 8.
    struct Case {
        std::vector<DrovaneRegisterAccess> accesses;
        bool block0;
        uint32_t code, r2, r3;
    };
    // In rows with two reads and one more access, block 0 adds 8 to the code: a whole FMA write is
    // 1 outside it and 9 inside. In the two-write formula further down, c is the FMA write and d
    // the ADD write; low counts 0, high 1 and whole 2, so FMA high with ADD low gives 7 + 3 + 0 =
    // 10.
    const Case Cases[] = {
        {{pRead(1), pRead(2)}, true, 8, 0, 0},
        {{pRead(1), pRead(2), pWrite(7, DROVANE_SLOT_FMA)}, true, 9, 7, 7},
        {{pRead(1), pRead(2), pWrite(7, DROVANE_SLOT_FMA)}, false, 1, 7, 7},
        {{pRead(1), pRead(2), pWrite(7, DROVANE_SLOT_FMA, DROVANE_MASK_LOW)}, true, 10, 7, 7},
        {{pRead(1), pRead(2), pWrite(7, DROVANE_SLOT_FMA, DROVANE_MASK_HIGH)}, false, 3, 7, 7},
        {{pRead(1), pRead(2), pWrite(7, DROVANE_SLOT_ADD)}, true, 13, 7, 7},
        {{pRead(1), pRead(2), pWrite(7, DROVANE_SLOT_ADD, DROVANE_MASK_HIGH)}, true, 15, 7, 7},
        {{pRead(1), pRead(2), pWrite(7, DROVANE_SLOT_ADD, DROVANE_MASK_LOW)}, false, 6, 7, 7},
        {{pRead(1), pRead(2), pRead(3)}, true, 12, 3, 3},
        {{pRead(1), pRead(2), pRead(3)}, false, 4, 3, 3},
        {{pRead(1), pRead(2), pRead(3), pWrite(8, DROVANE_SLOT_FMA, DROVANE_MASK_LOW)}, false, 1, 3, 8},
        {{pRead(1), pRead(2), pRead(3), pWrite(8, DROVANE_SLOT_FMA)}, true, 3, 3, 8},
        {{pRead(1), pRead(2), pRead(3), pWrite(8, DROVANE_SLOT_ADD)}, false, 6, 3, 8},
        {{pRead(1), pRead(2), pRead(3), pWrite(8, DROVANE_SLOT_ADD, DROVANE_MASK_HIGH)}, false, 5, 3, 8},
        {{pRead(1), pWrite(9, DROVANE_SLOT_FMA, DROVANE_MASK_LOW), pWrite(9, DROVANE_SLOT_ADD, DROVANE_MASK_HIGH)},
         false,
         8,
         9,
         9},
        {{pRead(1), pWrite(9, DROVANE_SLOT_FMA, DROVANE_MASK_HIGH), pWrite(9, DROVANE_SLOT_ADD, DROVANE_MASK_LOW)},
         false,
         10,
         9,
         9},
        // 7 + 3 i(c) + i(d): i(2) = 0, i(4) = 1, i(1) = 2.
        {{pRead(1), pWrite(9, DROVANE_SLOT_FMA), pWrite(10, DROVANE_SLOT_ADD)}, false, 15, 9, 10},
        {{pRead(1), pWrite(9, DROVANE_SLOT_FMA, DROVANE_MASK_LOW), pWrite(10, DROVANE_SLOT_ADD, DROVANE_MASK_HIGH)},
         false,
         8,
         9,
         10},
    };
    for (const Case &C : Cases) {
        std::vector<DrovaneRegisterAccess> L = C.accesses;
        uint32_t B = drovane_encode_register_block(L, false, C.block0);
        // The second access tells where the code is: if it is a write there is only one read, and
        // the code is in bits 19 to 22.
        bool TwoReads = L.size() >= 2 && L[1].kind == DROVANE_ACCESS_READ;
        EXPECT_EQ(TwoReads ? pBits(B, 23, 26) : pBits(B, 19, 22), C.code) << &C - Cases;
        EXPECT_EQ(pBits(B, 6, 11), C.r2) << &C - Cases;
        EXPECT_EQ(pBits(B, 0, 5), C.r3) << &C - Cases;
    }
}

TEST(DrovaneRegisterBlocks, SixtyFourBitReadParts)
{
    // One whole read of pair 3, no writes: M1 with F0 = F1 = 3, F3 7, WC 27.
    std::vector<DrovaneRegisterAccess> L = {pRead(3)};
    uint32_t B = drovane_encode_register_block(L, true, false);
    EXPECT_EQ(pBits(B, 24, 26), 7u);
    // WC 27 is 11011 in binary, so its top three bits, at 21 to 23, are 110 and bits 21 to 26 read
    // 0x3E. A WC of 28 or more would fill them and turn the word into M2.
    EXPECT_NE(pBits(B, 21, 26), 0x3Fu);
    EXPECT_EQ(pBits(B, 19, 23), 27u);
    EXPECT_EQ(pBits(B, 14, 18), 3u);
    EXPECT_EQ(pBits(B, 10, 13), 3u);
    EXPECT_EQ(pBits(B, 5, 9), 7u);
    EXPECT_EQ(pBits(B, 0, 4), 0u);

    // Pair 20 as (high, low): the two exchange ports, (2, 4) gives RC 6.
    L = {pRead(20, DROVANE_MASK_HIGH), pRead(20, DROVANE_MASK_LOW)};
    // Encoding writes the ports back into L, which is how the exchange shows. Both fields hold 20
    // - 16 = 4, as F0 has only four bits; RC has to tell this pair from pair 4.
    B = drovane_encode_register_block(L, true, false);
    EXPECT_EQ(L[0].port, 1u);
    EXPECT_EQ(L[1].port, 0u);
    EXPECT_EQ(pBits(B, 19, 21), 6u);
    EXPECT_EQ(pBits(B, 22, 26), 27u);
    EXPECT_EQ(pBits(B, 10, 13), 4u);
    EXPECT_EQ(pBits(B, 14, 18), 4u);

    // No reads: bits 21-26 all set, RC 3.
    L.clear();
    B = drovane_encode_register_block(L, true, true);
    EXPECT_EQ(pBits(B, 21, 26), 0x3Fu);
    // RC 0, 1 and 2 in M2 stand for one whole, high or low read, as the rows for pair 18 show,
    // which leaves 3 for none.
    EXPECT_EQ(pBits(B, 14, 15), 3u);
    EXPECT_EQ(pBits(B, 16, 20), 27u);

    struct Case {
        std::vector<DrovaneRegisterAccess> accesses;
        unsigned layout; // 0 M0, 1 M1, 2 M2
        uint32_t rc, f0, f1;
        unsigned firstPort;
    };
    // Two different pairs from 16 up are stored as 31 - r: 17 and 25 become 14 and 6, descending.
    // One pair read twice is stored less 16 instead, and the port order follows its range: pair 6
    // puts the high half on port 0, pair 20 the low half.
    const Case Cases[] = {
        {{pRead(5, DROVANE_MASK_LOW)}, 0, 7, 5, 5, 0},
        {{pRead(5, DROVANE_MASK_HIGH)}, 0, 2, 5, 5, 0},
        {{pRead(18, DROVANE_MASK_LOW)}, 2, 2, 2, 0, 0},
        {{pRead(18, DROVANE_MASK_HIGH)}, 2, 1, 2, 0, 0},
        {{pRead(18)}, 2, 0, 2, 0, 0},
        {{pRead(6, DROVANE_MASK_HIGH), pRead(6, DROVANE_MASK_LOW)}, 0, 3, 6, 6, 0},
        {{pRead(6, DROVANE_MASK_LOW), pRead(6, DROVANE_MASK_HIGH)}, 0, 3, 6, 6, 1},
        {{pRead(6), pRead(6, DROVANE_MASK_LOW)}, 0, 4, 6, 6, 0},
        {{pRead(6, DROVANE_MASK_HIGH), pRead(6)}, 0, 0, 6, 6, 1},
        {{pRead(20, DROVANE_MASK_LOW), pRead(20)}, 0, 5, 4, 4, 0},
        {{pRead(20, DROVANE_MASK_HIGH), pRead(20)}, 0, 1, 4, 4, 0},
        {{pRead(2), pRead(9)}, 1, 0, 2, 9, 0},
        {{pRead(17), pRead(25)}, 1, 0, 14, 6, 0},
        {{pRead(2, DROVANE_MASK_LOW), pRead(9, DROVANE_MASK_HIGH)}, 0, 6, 2, 9, 0},
        {{pRead(2, DROVANE_MASK_HIGH), pRead(9, DROVANE_MASK_HIGH)}, 0, 2, 2, 9, 0},
        {{pRead(2), pRead(9, DROVANE_MASK_HIGH)}, 0, 0, 2, 9, 0},
    };
    for (const Case &C : Cases) {
        std::vector<DrovaneRegisterAccess> A = C.accesses;
        uint32_t W = drovane_encode_register_block(A, true, false);
        // M2 has to be tested first, because bits 21 to 26 all set also make bits 24 to 26 equal
        // 7.
        unsigned Layout = pBits(W, 21, 26) == 0x3F ? 2 : pBits(W, 24, 26) == 7 ? 1 : 0;
        EXPECT_EQ(Layout, C.layout) << &C - Cases;
        // M1 has no RC field, so the expected value is compared with itself there. F1 is skipped
        // in the same way for M2, where RC and WC take up its bits.
        uint32_t Rc = Layout == 0 ? pBits(W, 19, 21) : Layout == 2 ? pBits(W, 14, 15) : C.rc;
        EXPECT_EQ(Rc, C.rc) << &C - Cases;
        EXPECT_EQ(pBits(W, 10, 13), C.f0) << &C - Cases;
        EXPECT_EQ(Layout == 2 ? C.f1 : pBits(W, 14, 18), C.f1) << &C - Cases;
        EXPECT_EQ(A[0].port, C.firstPort) << &C - Cases;
    }
}

TEST(DrovaneRegisterBlocks, SixtyFourBitWriteParts)
{
    // With one access on ports 2 and 3, r2 is its register and f3 a code: 0 for an ADD write, 4
    // for an FMA write or 8 for a read, plus 0 for high, 1 for low and 2 for whole. With two
    // accesses f3 is the register of port 3, and wc holds the code.
    struct Case {
        std::vector<DrovaneRegisterAccess> accesses;
        uint32_t r2, f3, wc;
    };
    // j is 0 for low, 1 for high and 2 for whole, not the order used in f3. A high read with a
    // whole ADD write gives 9 + 3 * 2 + 1 = 16. The largest sum is 18 + 8 = 26, so 27 is free to
    // mean that f3 holds a code.
    const Case Cases[] = {
        {{pRead(1), pWrite(12, DROVANE_SLOT_FMA)}, 12, 6, 27},
        {{pRead(1), pWrite(12, DROVANE_SLOT_FMA, DROVANE_MASK_LOW)}, 12, 5, 27},
        {{pRead(1), pWrite(12, DROVANE_SLOT_FMA, DROVANE_MASK_HIGH)}, 12, 4, 27},
        {{pRead(1), pWrite(12, DROVANE_SLOT_ADD)}, 12, 2, 27},
        {{pRead(1), pWrite(12, DROVANE_SLOT_ADD, DROVANE_MASK_LOW)}, 12, 1, 27},
        {{pRead(1), pWrite(12, DROVANE_SLOT_ADD, DROVANE_MASK_HIGH)}, 12, 0, 27},
        {{pRead(1), pRead(2), pRead(13)}, 13, 10, 27},
        {{pRead(1), pRead(2), pRead(13, DROVANE_MASK_LOW)}, 13, 9, 27},
        {{pRead(1), pRead(2), pRead(13, DROVANE_MASK_HIGH)}, 13, 8, 27},
        // Two writes: 3 j(port 3) + j(port 2).
        {{pRead(1), pWrite(12, DROVANE_SLOT_FMA, DROVANE_MASK_LOW), pWrite(14, DROVANE_SLOT_ADD)}, 12, 14, 6},
        {{pRead(1), pWrite(12, DROVANE_SLOT_FMA), pWrite(14, DROVANE_SLOT_ADD, DROVANE_MASK_HIGH)}, 12, 14, 5},
        // A read on port 2: 9 (ADD) or 18 (FMA) more.
        {{pRead(1), pRead(2), pRead(13, DROVANE_MASK_HIGH), pWrite(14, DROVANE_SLOT_ADD)}, 13, 14, 16},
        {{pRead(1), pRead(2), pRead(13), pWrite(14, DROVANE_SLOT_FMA, DROVANE_MASK_LOW)}, 13, 14, 20},
    };
    for (const Case &C : Cases) {
        std::vector<DrovaneRegisterAccess> A = C.accesses;
        uint32_t W = drovane_encode_register_block(A, true, false);
        unsigned Layout = pBits(W, 21, 26) == 0x3F ? 2 : pBits(W, 24, 26) == 7 ? 1 : 0;
        uint32_t Wc = Layout == 0 ? pBits(W, 22, 26) : Layout == 1 ? pBits(W, 19, 23) : pBits(W, 16, 20);
        EXPECT_EQ(pBits(W, 0, 4), C.r2) << &C - Cases;
        EXPECT_EQ(pBits(W, 5, 9), C.f3) << &C - Cases;
        EXPECT_EQ(Wc, C.wc) << &C - Cases;
    }
}

} // namespace
