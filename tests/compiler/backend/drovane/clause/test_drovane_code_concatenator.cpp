// Clause code concatenation: measuring pieces, the header patch at each
// joint, and the closing fill.

#include "compiler/backend/drovane/clause/vexa_drovane_code_concatenator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexa;

namespace {

using Code = std::vector<uint8_t>;

// words of 16 bytes; each entry is the first byte of a word (0 empty).
Code piece(std::initializer_list<uint8_t> FirstBytes)
{
    Code C;
    for (uint8_t B : FirstBytes) {
        C.push_back(B);
        C.insert(C.end(), 15, B == 0 ? 0 : 0x11);
    }
    return C;
}

struct Joined {
    Code Out;
    DrovaneCodeConcatenator J;

    // The linker's calling order.
    void join(const std::vector<Code> &Pieces)
    {
        std::vector<CodePieceRef> Refs;
        uint64_t Size = J.endFillSize();
        for (const Code &P : Pieces) {
            Refs.push_back(J.measure(P.data(), P.size()));
            Size += Refs.back().usedLength;
        }
        Out.assign(Size, 0xEE);
        J.start = J.cursor = Out.data();
        J.length = Size;
        for (const CodePieceRef &R : Refs)
            J.append(R);
        J.writeEndFill();
    }
};

TEST(DrovaneCodeConcatenator, MeasureTrimsEmptyWordsAndFindsTheLastHeader)
{
    DrovaneCodeConcatenator J;
    struct Case {
        const char *What;
        Code Piece;
        uint32_t Used;
        uint32_t Header;
    } Cases[] = {
        {"two empty words at the end", piece({0x28, 0x01, 0, 0}), 32, 0},
        {"the later of two headers", piece({0x28, 0x01, 0x4B, 0x02}), 64, 32},
        {"a header after the last non-empty word is not read", piece({0x48, 0x02, 0}), 32, 0},
        {"no non-empty word", piece({0, 0, 0}), 0, DrovaneNoClauseHeader},
        {"no header", piece({0x01, 0x02}), 32, DrovaneNoClauseHeader},
        {"0x30 is no header kind", piece({0x30}), 16, DrovaneNoClauseHeader},
    };
    for (const Case &C : Cases) {
        CodePieceRef R = J.measure(C.Piece.data(), C.Piece.size());
        EXPECT_EQ(R.data, C.Piece.data()) << C.What;
        EXPECT_EQ(R.usedLength, C.Used) << C.What;
        EXPECT_EQ(R.lastHeaderOffset, C.Header) << C.What;
    }
    // Only whole words count; an empty word is one whose first byte is 0,
    // whatever follows.
    Code Partial = piece({0x28});
    Partial.push_back(0x28);
    EXPECT_EQ(J.measure(Partial.data(), Partial.size()).usedLength, 16u);
    Code ZeroFirst = piece({0x28, 0x01});
    ZeroFirst[16] = 0;
    EXPECT_EQ(J.measure(ZeroFirst.data(), ZeroFirst.size()).usedLength, 16u);
    EXPECT_EQ(J.endFillSize(), 112u);
}

TEST(DrovaneCodeConcatenator, JointPatchesThePreviousHeaderOnly)
{
    Code A = piece({0x28, 0x01});
    A[16 * 0 + 11] = 0x05;
    A[16 * 0 + 12] = 0xFF;
    A[16 * 0 + 15] = 0xFE;
    Code B = piece({0x2B, 0x01, 0x01});
    // N = 0xABCD: bits 6-10 are 0b01111.
    B[14] = 0xCD;
    B[15] = 0xAB;
    Joined R;
    R.join({A, piece({0x28, 0}), B});
    ASSERT_EQ(R.Out.size(), 32u + 16u + 48u + 112u);
    // The first piece's header is patched by the second piece.
    EXPECT_EQ(R.Out[11], 0x05u | 0xC0u);
    EXPECT_EQ(R.Out[12], 0xFCu);
    EXPECT_EQ(R.Out[15], (0xFEu & 0x07u) | (((0x1111u >> 6) & 0x1Fu) << 3));
    // The second piece's header takes bits 6-10 of B's first word.
    EXPECT_EQ(R.Out[32 + 11], 0x11u | 0xC0u);
    EXPECT_EQ(R.Out[32 + 12], 0x11u & 0xFCu);
    EXPECT_EQ(R.Out[32 + 15], (0x11u & 0x07u) | (((0xABCDu >> 6) & 0x1Fu) << 3));
    // Its second word and the last piece are copied as they are.
    EXPECT_EQ(R.Out[16 + 11], 0x11u);
    EXPECT_EQ(R.Out[48 + 14], 0xCDu);
    EXPECT_EQ(R.Out[48 + 11], 0x11u);
    for (size_t I = 96; I < R.Out.size(); I++)
        ASSERT_EQ(R.Out[I], 0u) << I;
    EXPECT_EQ(R.J.cursor, R.Out.data() + R.Out.size());
    EXPECT_EQ(R.J.lastHeader, R.Out.data() + 48);
}

TEST(DrovaneCodeConcatenator, LengthsAddUpAndTheFirstPieceIsUntouched)
{
    Code A = piece({0x28, 0x01, 0, 0});
    Code B = piece({0x28, 0x02, 0x03, 0});
    Joined R;
    R.join({A});
    ASSERT_EQ(R.Out.size(), 32u + 112u);
    EXPECT_TRUE(std::equal(A.begin(), A.begin() + 32, R.Out.begin()));
    Joined Two;
    Two.join({A, B});
    EXPECT_EQ(Two.Out.size(), 192u);
}

TEST(DrovaneCodeConcatenator, EmptyPieceBreaksTheChainAndNothingOverflows)
{
    Code A = piece({0x28});
    Code B = piece({0x28});
    B[14] = 0xFF;
    B[15] = 0xFF;
    Joined R;
    R.join({A, piece({0, 0}), B});
    ASSERT_EQ(R.Out.size(), 32u + 112u);
    // The empty piece has no header, so B patches nothing.
    EXPECT_EQ(R.Out[11], 0x11u);
    EXPECT_EQ(R.Out[15], 0x11u);

    // A buffer too small for a piece or the fill keeps the cursor.
    Code Small(20, 0xEE);
    DrovaneCodeConcatenator J;
    J.start = J.cursor = Small.data();
    J.length = Small.size();
    J.append(J.measure(A.data(), A.size()));
    EXPECT_EQ(J.cursor, Small.data() + 16);
    J.append(J.measure(B.data(), B.size()));
    J.writeEndFill();
    EXPECT_EQ(J.cursor, Small.data() + 16);
    EXPECT_EQ(Small[16], 0xEEu);
    EXPECT_EQ(Small[11], 0x11u);
}

} // namespace
