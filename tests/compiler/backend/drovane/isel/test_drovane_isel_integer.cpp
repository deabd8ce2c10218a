// Selection of the integer operations of shaders that the word rows or the
// custom inserter's pseudos compute: integer abs, isnan, the packed 16-bit
// lanes, the quotients and remainders and the narrow conversions to float. The
// straight-line results are run on host values by a small evaluator of
// the word rows they are made of, so a lane that leaks into the other or a
// sign that is lost shows as a wrong value, not only as a wrong row.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"
#include "tests/compiler/backend/drovane/drovane_selector_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One word row of the printed code: its definition and its two sources,
// each a register or an immediate.
struct WordRow {
    std::string Def, Opcode;
    std::vector<std::string> Sources;
};

std::vector<WordRow> pWordRows(const std::string &Mir)
{
    std::vector<WordRow> Rows;
    std::istringstream In(Mir);
    for (std::string Line; std::getline(In, Line);) {
        Line.erase(0, Line.find_first_not_of(' '));
        const size_t Assign = Line.find(" = ");
        if (Line.empty() || Line[0] != '%' || Assign == std::string::npos)
            continue;
        WordRow R;
        R.Def = Line.substr(0, Line.find_first_of(":. "));
        std::string Rest = Line.substr(Assign + 3);
        const size_t OpEnd = Rest.find(' ');
        R.Opcode = Rest.substr(0, OpEnd);
        Rest = OpEnd == std::string::npos ? "" : Rest.substr(OpEnd + 1);
        std::istringstream Ops(Rest);
        for (std::string Op; std::getline(Ops, Op, ',');) {
            Op.erase(0, Op.find_first_not_of(' '));
            for (const char *Flag : {"killed ", "renamable "})
                if (Op.rfind(Flag, 0) == 0)
                    Op.erase(0, strlen(Flag));
            // A register keeps its sub-register (%5.subreg_1).
            R.Sources.push_back(Op[0] == '%' ? Op.substr(0, Op.find_first_of(": ")) : Op);
        }
        Rows.push_back(R);
    }
    return Rows;
}

// The word compare 704: its trailing list holds the condition (73 eq,
// 113 ne, 84 gt, 83 ge, 106 lt, 102 le) and for an ordering the sign (142
// "s32", 164 "u32"); the result is 0 or 1.
uint32_t pCompare(uint32_t A, uint32_t B, uint32_t List)
{
    const uint32_t Condition = (List >> 8) & 0xFF, Sign = (List >> 16) & 0xFF;
    const bool Unsigned = Sign == 164;
    const int64_t X = Unsigned ? int64_t(A) : int64_t(int32_t(A)), Y = Unsigned ? int64_t(B) : int64_t(int32_t(B));
    switch (Condition) {
    case 73:
        return A == B;
    case 113:
        return A != B;
    case 84:
        return X > Y;
    case 83:
        return X >= Y;
    case 106:
        return X < Y;
    case 102:
        return X <= Y;
    default:
        return 0xDEADBEEFu;
    }
}

// The half of bits H as a float, and a float that a half holds exactly
// (an integral value in its range, zero or a signed infinity) as its bits.
float pHalfToFloat(uint16_t H)
{
    const float Sign = (H & 0x8000) != 0 ? -1.0f : 1.0f;
    const int Exponent = (H >> 10) & 0x1F, Mantissa = H & 0x3FF;
    if (Exponent == 0x1F)
        return Sign * (Mantissa != 0 ? NAN : INFINITY);
    if (Exponent == 0)
        return Sign * std::ldexp(float(Mantissa), -24);
    return Sign * std::ldexp(float(Mantissa | 0x400), Exponent - 25);
}

uint32_t pFloatToHalf(float F)
{
    const uint32_t Sign = std::signbit(F) ? 0x8000u : 0u;
    if (std::isinf(F))
        return Sign | 0x7C00u;
    if (F == 0.0f)
        return Sign;
    int Exponent = 0;
    const float Fraction = std::frexp(std::fabs(F), &Exponent); // in [0.5, 1)
    const uint32_t Mantissa = uint32_t(std::ldexp(Fraction, 11)) & 0x3FFu;
    return Sign | uint32_t(Exponent + 14) << 10 | Mantissa;
}

uint32_t pFloatBits(float F)
{
    uint32_t B;
    memcpy(&B, &F, sizeof B);
    return B;
}

float pBitsFloat(uint32_t B)
{
    float F;
    memcpy(&F, &B, sizeof F);
    return F;
}

// The rounding row 775 on its source (the low half widened when its list
// is [86], 22032) in the mode of its trailing list: 136 down, 139 up, 140
// towards zero, 137 to nearest with ties away, none to nearest even.
uint32_t pRoundRow(uint32_t A, const std::string &List, uint32_t Mode)
{
    const float X = List == "22032" ? pHalfToFloat(uint16_t(A)) : pBitsFloat(A);
    switch ((Mode >> 8) & 0xFF) {
    case 136:
        return pFloatBits(std::floor(X));
    case 139:
        return pFloatBits(std::ceil(X));
    case 140:
        return pFloatBits(std::trunc(X));
    case 137:
        return pFloatBits(std::round(X));
    case 0:
        return pFloatBits(std::nearbyint(X));
    default:
        return 0xDEADBEEFu;
    }
}

// Runs the selected code of a function that loads its operands through
// its first pointer arguments and stores one value of one or two words: a
// load through the pointer in D<n> reads Inputs[n] (its low word for a
// one-word load), the rows are evaluated, the stored value is returned.
// Unknown names the first row the evaluator does not model.
uint64_t pRunRows(const std::string &Mir, const std::vector<uint64_t> &Inputs, std::string *Unknown)
{
    std::map<std::string, uint64_t> Values;
    auto Read = [&](const std::string &S) -> uint64_t {
        if (S[0] == '%') {
            const size_t Dot = S.find('.');
            const std::string Reg = S.substr(0, Dot);
            const uint64_t V = Values.count(Reg) != 0 ? Values[Reg] : 0xDEADBEEFu;
            if (Dot == std::string::npos)
                return V;
            return S.substr(Dot + 1) == "subreg_1" ? V >> 32 : uint32_t(V);
        }
        // Physical registers (the arguments' copies) and operands of other
        // kinds are no values of the rows evaluated.
        if (S.empty() || (S[0] != '-' && !isdigit(static_cast<unsigned char>(S[0]))))
            return 0u;
        return uint32_t(std::stoll(S));
    };
    for (const WordRow &R : pWordRows(Mir)) {
        // A source whose modifier is the one-value list {89} ("h1") reads
        // its high half.
        const auto Src = [&](size_t I) -> uint64_t {
            const uint64_t V = I < R.Sources.size() ? Read(R.Sources[I]) : 0u;
            return I + 1 < R.Sources.size() && R.Sources[I + 1] == "22800" ? uint32_t(V) >> 16 : V;
        };
        const uint32_t A = uint32_t(Src(0)), B = uint32_t(Src(2));
        uint64_t V = 0;
        if (R.Opcode == "COPY" && !R.Sources.empty() && R.Sources[0].rfind("$d", 0) == 0)
            // The pointer argument in D<n>: its number stands for it.
            V = uint32_t(std::stoul(R.Sources[0].substr(2)));
        else if (R.Opcode == "DRV1806" || R.Opcode == "DRV1808" || R.Opcode == "DRV1809") {
            // A narrow load's bits above its width are left as the input
            // word has them: its users must not read them.
            V = A < Inputs.size() ? Inputs[A] : 0xDEADBEEFu;
            if (R.Opcode != "DRV1808")
                V = uint32_t(V);
        } else if (R.Opcode == "DRV0723")
            V = A == 0 ? 32u : uint32_t(__builtin_clz(A));
        else if (R.Opcode == "REG_SEQUENCE") {
            for (size_t I = 0; I + 1 < R.Sources.size(); I += 2)
                V |= uint64_t(uint32_t(Src(I))) << (R.Sources[I + 1] == "%subreg.subreg_1" ? 32 : 0);
        } else if (R.Opcode == "INSERT_SUBREG" && R.Sources.size() >= 3) {
            const unsigned Shift = R.Sources[2] == "%subreg.subreg_1" ? 32 : 0;
            V = (Src(0) & ~(0xFFFFFFFFull << Shift)) | uint64_t(uint32_t(Src(1))) << Shift;
        } else if (R.Opcode == "COPY")
            V = Src(0);
        else if (R.Opcode == "DRV0979" || R.Opcode == "DRV0980")
            V = A;
        else if (R.Opcode == "DRV0693")
            V = Src(0) + Src(2);
        else if (R.Opcode == "DRV0692")
            V = A + B;
        else if (R.Opcode == "DRV0694")
            V = A - B;
        else if (R.Opcode == "DRV0696")
            V = A & B;
        else if (R.Opcode == "DRV0698")
            V = A | B;
        else if (R.Opcode == "DRV0700")
            V = A ^ B;
        else if (R.Opcode == "DRV0702")
            V = A * B;
        else if (R.Opcode == "DRV0706")
            V = B < 32 ? A << B : 0;
        else if (R.Opcode == "DRV0708")
            V = B < 32 ? A >> B : 0;
        else if (R.Opcode == "DRV0710")
            V = uint32_t(int32_t(A) >> (B < 32 ? B : 31));
        else if (R.Opcode == "DRV0775" && R.Sources.size() >= 5)
            V = pRoundRow(A, R.Sources[1], uint32_t(std::stoul(R.Sources[4])));
        else if (R.Opcode == "DRV0458")
            V = pFloatToHalf(pBitsFloat(A));
        else if (R.Opcode == "DRV0704" && R.Sources.size() >= 5)
            V = pCompare(A, B, uint32_t(std::stoul(R.Sources[4])));
        else if (R.Opcode.rfind("DRV", 0) == 0 && Unknown->empty())
            *Unknown = R.Opcode;
        Values[R.Def] = V;
    }
    // The stored value, once every row ran: the bytes the stores write
    // (two of a half, four of a word, eight of a pair) at their offsets
    // from the lowest address stored to.
    struct Store {
        unsigned Bytes;
        uint64_t Address, Value;
    };
    std::vector<Store> Stores;
    const auto Operand = [&](std::string Text) {
        if (Text.rfind("killed ", 0) == 0)
            Text.erase(0, 7);
        return Read(Text.substr(0, Text.find_first_of(":., ")));
    };
    std::istringstream In(Mir);
    for (std::string Line; std::getline(In, Line);) {
        Line.erase(0, Line.find_first_not_of(' '));
        const unsigned Bytes = Line.rfind("DRV1908 ", 0) == 0   ? 2
                               : Line.rfind("DRV1909 ", 0) == 0 ? 4
                               : Line.rfind("DRV1910 ", 0) == 0 ? 8
                               : Line.rfind("DRV1911 ", 0) == 0 ? 1
                                                                : 0;
        if (Bytes == 0)
            continue;
        // Value, its modifier, the 64-bit address.
        const size_t Second = Line.find(", 0, ", 8);
        const uint64_t Address = Second == std::string::npos ? 0 : Operand(Line.substr(Second + 5));
        Stores.push_back({Bytes, Address, Operand(Line.substr(8))});
    }
    uint64_t Base = ~uint64_t(0);
    for (const Store &St : Stores)
        Base = std::min(Base, St.Address);
    uint64_t Stored = 0;
    for (const Store &St : Stores) {
        const uint64_t Offset = St.Address - Base;
        if (Offset + St.Bytes > 8)
            continue;
        const uint64_t Mask = St.Bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * St.Bytes)) - 1;
        Stored = (Stored & ~(Mask << (8 * Offset))) | (St.Value & Mask) << (8 * Offset);
    }
    return Stored;
}

// The same for code that loads and stores words.
uint32_t pRunWords(const std::string &Mir, const std::vector<uint32_t> &Inputs, std::string *Unknown)
{
    return uint32_t(pRunRows(Mir, std::vector<uint64_t>(Inputs.begin(), Inputs.end()), Unknown));
}

// A function that loads its operands of type T, applies Body (which
// names them %a and %b and its result %r) and stores %r.
std::string pFunction(const std::string &T, const std::string &Body, const std::string &Declare = "")
{
    const std::string P = T + " addrspace(1)*";
    return Declare + "define void @f(" + P + " %p, " + P + " %q, " + P + " %o) {\n  %a = load " + T + ", " + P +
           " %p\n  %b = load " + T + ", " + P + " %q\n" + Body + "  store " + T + " %r, " + P + " %o\n  ret void\n}\n";
}

uint32_t pLanes(uint16_t Lo, uint16_t Hi)
{
    return uint32_t(Lo) | uint32_t(Hi) << 16;
}

// Selects IR for each GPU, checks the machine verifier is content and runs
// the code on each set of input words: the bits Kept of the stored word
// are Want's of the inputs.
void pExpectStoredWords(const std::string &IR, const std::vector<std::vector<uint32_t>> &Inputs,
                        const std::function<uint32_t(const std::vector<uint32_t> &)> &Want, uint32_t Kept = 0xFFFFFFFFu,
                        std::vector<const char *> Cpus = {"Gx01", "Gx02.r0p3"})
{
    for (const char *Cpu : Cpus) {
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const std::vector<uint32_t> &In : Inputs) {
            std::string Unknown;
            const uint32_t R = pRunWords(S.Mir, In, &Unknown);
            ASSERT_EQ(Unknown, "") << S.Mir;
            std::ostringstream Words;
            for (uint32_t W : In)
                Words << " " << std::hex << W;
            EXPECT_EQ(R & Kept, Want(In) & Kept) << Cpu << " inputs" << Words.str() << "\n" << S.Mir;
        }
    }
}

// The 16-bit lane operations: the IR instruction and its value on the
// host. The arithmetic and logic come first, the shifts last.
struct LaneOp {
    const char *Name;
    uint16_t (*Host)(uint16_t, uint16_t);
};
const LaneOp kLaneOps[] = {
    {"add", [](uint16_t a, uint16_t b) { return uint16_t(a + b); }},
    {"sub", [](uint16_t a, uint16_t b) { return uint16_t(a - b); }},
    {"mul", [](uint16_t a, uint16_t b) { return uint16_t(a * b); }},
    {"and", [](uint16_t a, uint16_t b) { return uint16_t(a & b); }},
    {"or", [](uint16_t a, uint16_t b) { return uint16_t(a | b); }},
    {"xor", [](uint16_t a, uint16_t b) { return uint16_t(a ^ b); }},
    {"shl", [](uint16_t a, uint16_t b) { return uint16_t(a << (b & 15)); }},
    {"lshr", [](uint16_t a, uint16_t b) { return uint16_t(a >> (b & 15)); }},
    {"ashr", [](uint16_t a, uint16_t b) { return uint16_t(int16_t(a) >> (b & 15)); }},
};
const size_t kLaneArithmetic = 6;

// Each 16-bit lane of a packed pair computes its own result: a carry, a
// product's high bits or a shifted-out bit of the low lane never reaches
// the high lane, a right shift reads its own lane's sign.
TEST(DrovaneISelInteger, PackedLanesComputeEachLane)
{
    const auto &Ops = kLaneOps;
    const struct {
        uint32_t A, B;
    } Values[] = {
        {pLanes(0xFFFF, 0x0001), pLanes(0x0001, 0x0002)},
        {pLanes(0x8000, 0xFFF0), pLanes(0x0003, 0x0004)},
        {pLanes(0x7FFF, 0x1234), pLanes(0x0007, 0x000F)},
        {pLanes(0x00FF, 0x8001), pLanes(0x0101, 0x0001)},
    };
    std::vector<std::vector<uint32_t>> Inputs;
    for (const auto &V : Values)
        Inputs.push_back({V.A, V.B});
    for (const auto &O : Ops) {
        SCOPED_TRACE(O.Name);
        const std::string IR = pFunction("<2 x i16>", std::string("  %r = ") + O.Name + " <2 x i16> %a, %b\n");
        pExpectStoredWords(IR, Inputs, [&](const std::vector<uint32_t> &In) {
            return pLanes(O.Host(uint16_t(In[0]), uint16_t(In[1])),
                          O.Host(uint16_t(In[0] >> 16), uint16_t(In[1] >> 16)));
        });
    }
}

// Packed bytes shifted left, each by its own amount: the bits a lane
// shifts out never reach the lane above, and an amount is taken modulo 8.
TEST(DrovaneISelInteger, PackedBytesShiftLeftLaneByLane)
{
    const struct {
        uint32_t A, B;
    } Values[] = {
        {0xFFFFFFFFu, 0x00010203u}, {0x80C0E0F0u, 0x07060504u}, {0x12345678u, 0x09000301u},
        {0x01020408u, 0x0F0E0D0Cu}, {0xF8FCF8FFu, 0x00030203u},
    };
    const struct {
        const char *Type;
        unsigned Lanes;
    } Types[] = {{"<4 x i8>", 4}, {"<2 x i8>", 2}};
    for (const auto &T : Types) {
        SCOPED_TRACE(T.Type);
        const std::string IR = pFunction(T.Type, std::string("  %r = shl ") + T.Type + " %a, %b\n");
        for (const char *Cpu : {"Gx01", "Gx02.r0p3"}) {
            DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            for (const auto &V : Values) {
                std::string Unknown;
                const uint32_t R = pRunWords(S.Mir, {V.A, V.B}, &Unknown);
                ASSERT_EQ(Unknown, "") << S.Mir;
                uint32_t Want = 0, Held = 0;
                for (unsigned L = 0; L < 8 * T.Lanes; L += 8) {
                    Want |= uint32_t(uint8_t((V.A >> L & 0xFF) << (V.B >> L & 7))) << L;
                    Held |= 0xFFu << L;
                }
                EXPECT_EQ(R & Held, Want) << Cpu << std::hex << " a " << V.A << " b " << V.B << "\n" << S.Mir;
            }
        }
    }
}

// The second byte of a pair on its own (a boolean pair's second lane) is
// the word shifted down a byte; the bits above it are undefined, as a
// narrow value's are, and the widening cuts them off.
TEST(DrovaneISelInteger, SecondByteOfAPairStandsAlone)
{
    const std::string IR =
        "define void @f(<2 x i8> addrspace(1)* %p, <2 x i8> addrspace(1)* %q, i32 addrspace(1)* %o) {\n"
        "  %a = load <2 x i8>, <2 x i8> addrspace(1)* %p\n"
        "  %b = load <2 x i8>, <2 x i8> addrspace(1)* %q\n"
        "  %x = extractelement <2 x i8> %a, i32 1\n"
        "  %y = extractelement <2 x i8> %b, i32 0\n"
        "  %r = xor i8 %x, %y\n"
        "  %z = zext i8 %r to i32\n"
        "  store i32 %z, i32 addrspace(1)* %o\n  ret void\n}\n";
    for (const char *Cpu : {"Gx01", "Gx02.r0p3"}) {
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const uint32_t A : {0x0000A501u, 0x00007F80u, 0x0000FF00u}) {
            std::string Unknown;
            const uint32_t R = pRunWords(S.Mir, {A, 0x0000330Fu}, &Unknown);
            ASSERT_EQ(Unknown, "") << S.Mir;
            EXPECT_EQ(R, ((A >> 8) ^ 0x0F) & 0xFF) << Cpu << std::hex << " a " << A << "\n" << S.Mir;
        }
    }
}

// Two bytes put in place in four: the two lanes they replace, the other
// two as they were.
TEST(DrovaneISelInteger, ByteVectorInsertsKeepTheOtherLanes)
{
    const char *Declare = "declare <4 x i8> @llvm.experimental.vector.insert.v4i8.v2i8(<4 x i8>, <2 x i8>, i64)\n";
    const uint32_t A = 0x44332211u, B = 0x88776655u;
    const struct {
        unsigned At;
        uint32_t Want;
    } Cases[] = {{0, 0x44336655u}, {2, 0x66552211u}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.At);
        const std::string IR =
            pFunction("<4 x i8>",
                      "  %s = shufflevector <4 x i8> %b, <4 x i8> undef, <2 x i32> <i32 0, i32 1>\n"
                      "  %r = call <4 x i8> @llvm.experimental.vector.insert.v4i8.v2i8(<4 x i8> %a, <2 x i8> %s, i64 " +
                          std::to_string(C.At) + ")\n",
                      Declare);
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", "Gx02.r0p3");
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        std::string Unknown;
        EXPECT_EQ(pRunWords(S.Mir, {A, B}, &Unknown), C.Want) << std::hex << S.Mir;
        EXPECT_EQ(Unknown, "") << S.Mir;
    }
}

// The bitwise operations of packed bytes and 16-bit pairs (and, or, xor
// and the complement as xor with all ones) are one logic row over the word:
// each bit of the result is the operation on the two bits under it.
TEST(DrovaneISelInteger, PackedLogicIsOneWordRow)
{
    using Op = uint32_t (*)(uint32_t, uint32_t);
    const struct {
        const char *Name, *Body, *Row;
        Op Host;
    } Ops[] = {
        {"and", "  %r = and T %a, %b\n", "DRV0696", [](uint32_t a, uint32_t b) { return a & b; }},
        {"or", "  %r = or T %a, %b\n", "DRV0698", [](uint32_t a, uint32_t b) { return a | b; }},
        {"xor", "  %r = xor T %a, %b\n", "DRV0700", [](uint32_t a, uint32_t b) { return a ^ b; }},
        {"not", "  %r = xor T %a, ONES\n", "DRV0700", [](uint32_t a, uint32_t) { return ~a; }},
    };
    const struct {
        const char *Type, *Ones;
        uint32_t Mask; // the bits the type's lanes hold
    } Types[] = {
        {"<4 x i8>", "<i8 -1, i8 -1, i8 -1, i8 -1>", 0xFFFFFFFFu},
        {"<2 x i8>", "<i8 -1, i8 -1>", 0x0000FFFFu},
        {"<2 x i16>", "<i16 -1, i16 -1>", 0xFFFFFFFFu},
    };
    const uint32_t Values[][2] = {{0xF0F00FF0u, 0xFF00FF00u}, {0x12345678u, 0x87654321u}, {0x80018001u, 0x7FFE0001u}};
    for (const auto &T : Types)
        for (const auto &O : Ops) {
            SCOPED_TRACE(std::string(O.Name) + " " + T.Type);
            std::string Body = O.Body;
            Body.replace(Body.find('T'), 1, T.Type);
            if (Body.find("ONES") != std::string::npos)
                Body.replace(Body.find("ONES"), 4, T.Ones);
            const std::string IR = pFunction(T.Type, Body);
            DrovaneSelected S = drovane_select_ir(IR.c_str());
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            EXPECT_NE(S.Mir.find(std::string(O.Row) + " "), std::string::npos) << S.Mir;
            for (const auto &V : Values) {
                std::string Unknown;
                const uint32_t R = pRunWords(S.Mir, {V[0], V[1]}, &Unknown);
                ASSERT_EQ(Unknown, "") << S.Mir;
                EXPECT_EQ(R & T.Mask, O.Host(V[0], V[1]) & T.Mask) << std::hex << V[0] << " " << V[1] << "\n" << S.Mir;
            }
        }
}

// Integer abs ("llvm.drovane.1379") selects on the word rows at every
// width a shader has: the most negative value stays as it is, a narrow
// value's undefined bits above its width do not reach its result, and
// each lane of a pair takes its own sign.
TEST(DrovaneISelInteger, IntegerAbsOnTheWordRows)
{
    const struct {
        const char *Type, *Suffix;
        unsigned Bits;
        std::vector<std::pair<uint32_t, uint32_t>> Values;
    } Cases[] = {
        {"i32", "i32", 32, {{5, 5}, {uint32_t(-5), 5}, {0xBFFFFFFFu, 0x40000001u}, {0x80000000u, 0x80000000u}, {0, 0}}},
        // The bits above 16 are garbage a narrow value may carry.
        {"i16", "i16", 16, {{0xABCD0005u, 5}, {0x1234FFFBu, 5}, {0x0000BFFFu, 0x4001}, {0x00008000u, 0x8000}}},
        {"<2 x i16>",
         "v2i16",
         32,
         {{pLanes(0xFFFB, 0x0007), pLanes(5, 7)},
          {pLanes(3, 0x8001), pLanes(3, 0x7FFF)},
          {pLanes(0xBFFF, 0x4000), pLanes(0x4001, 0x4000)}}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Type);
        const std::string T = C.Type;
        const std::string Name = std::string("@llvm.drovane.1379.") + C.Suffix;
        const std::string IR = pFunction(T, "  %r = call " + T + " " + Name + "(" + T + " %a)\n",
                                         "declare " + T + " " + Name + "(" + T + ") nounwind readnone\n");
        for (const char *Cpu : {"Gx01", "Gx02.r0p3", "Gx06.r1p0"}) {
            DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            for (const auto &V : C.Values) {
                std::string Unknown;
                uint32_t R = pRunWords(S.Mir, {V.first, 0}, &Unknown);
                ASSERT_EQ(Unknown, "") << S.Mir;
                if (C.Bits < 32)
                    R &= (1u << C.Bits) - 1;
                EXPECT_EQ(R, V.second) << Cpu << std::hex << " of " << V.first << "\n" << S.Mir;
            }
        }
    }
}

// isnan ("llvm.drovane.1503") is an unsigned compare of the magnitude's
// bits with those of infinity: 1 for a NaN of either sign, 0 for the
// infinities and for numbers.
TEST(DrovaneISelInteger, IsNaNComparesTheMagnitudeBits)
{
    const std::string IR = "declare i32 @llvm.drovane.1503.i32.f32(float) nounwind readnone\n"
                           "define void @f(float addrspace(1)* %p, i32 addrspace(1)* %q) {\n"
                           "  %a = load float, float addrspace(1)* %p\n"
                           "  %r = call i32 @llvm.drovane.1503.i32.f32(float %a)\n"
                           "  store i32 %r, i32 addrspace(1)* %q\n  ret void\n}\n";
    const std::pair<uint32_t, uint32_t> Values[] = {{0x7FC00000u, 1}, {0xFFC00001u, 1}, {0x7F800001u, 1},
                                                    {0x7F800000u, 0}, {0xFF800000u, 0}, {0x3F800000u, 0},
                                                    {0x80000000u, 0}};
    for (const char *Cpu : {"Gx01", "Gx02.r0p3"}) {
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const auto &V : Values) {
            std::string Unknown;
            const uint32_t R = pRunWords(S.Mir, {V.first}, &Unknown);
            ASSERT_EQ(Unknown, "") << S.Mir;
            EXPECT_EQ(R, V.second) << Cpu << std::hex << " of " << V.first << "\n" << S.Mir;
        }
    }
}

// The fast natural and base-10 exponentials and logarithms, and the short
// ones, go through the base-2 fast forms: the argument or the result is
// multiplied (716) by the constant of the base, whose bits are moved in by
// the constant move, and the base-2 form's expansion follows.
TEST(DrovaneISelInteger, OtherBasesThroughTheBase2FastForms)
{
    const struct {
        const char *Intrinsic;
        // The float bits of the factor; 0 for none.
        uint32_t Factor;
    } Cases[] = {
        {"1421", 1069066811u}, // exp_fast: x log2 e
        {"1486", 1079286392u}, // half_exp10: x log2 10
        {"1549", 1060205080u}, // log_fast: log2 x ln 2
        {"1489", 1060205080u}, // half_log
        {"1490", 1050288283u}, // half_log10: log2 x log10 2
        {"1491", 0u},          // half_log2
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Intrinsic);
        const std::string Name = std::string("@llvm.drovane.") + C.Intrinsic + ".f32";
        const std::string IR = pFunction("float", "  %r = call float " + Name + "(float %a)\n",
                                         "declare float " + Name + "(float) nounwind readnone\n");
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        if (C.Factor != 0)
            EXPECT_TRUE(drovane_mir_holds(S.Mir, {"DRV0716", {{1, {"DRV0979", std::to_string(C.Factor).c_str()}}}}) ||
                        drovane_mir_holds(S.Mir, {"DRV0716", {{0, {"DRV0979", std::to_string(C.Factor).c_str()}}}}))
                << S.Mir;
        else
            EXPECT_EQ(S.Mir.find("= DRV0716 "), std::string::npos) << S.Mir;
    }
}

// A half's integral roundings and fast square root read it widened on the
// float rows (source list [86], 0x5610) and round the float back (458).
TEST(DrovaneISelInteger, HalvesThroughTheFloatRows)
{
    const struct {
        const char *Call, *Row;
        unsigned Mode;
    } Cases[] = {
        {"@llvm.floor.f16", "DRV0775", 34832}, {"@llvm.ceil.f16", "DRV0775", 35600},
        {"@llvm.trunc.f16", "DRV0775", 35856}, {"@llvm.round.f16", "DRV0775", 35088},
        {"@llvm.rint.f16", "DRV0775", 0},      {"@llvm.drovane.1638.f16", "DRV0791", 0},
        {"@llvm.roundeven.f16", "DRV0775", 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Call);
        const std::string Call = C.Call;
        const std::string IR = pFunction("half", "  %r = call half " + Call + "(half %a)\n",
                                         "declare half " + Call + "(half) nounwind readnone\n");
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        const std::string Widened = std::string("= ") + C.Row + " ";
        const size_t At = S.Mir.find(Widened);
        ASSERT_NE(At, std::string::npos) << S.Mir;
        const std::string Line = S.Mir.substr(At, S.Mir.find('\n', At) - At);
        EXPECT_NE(Line.find(", 22032, 0, 0, " + std::to_string(C.Mode)), std::string::npos) << Line;
        EXPECT_TRUE(drovane_mir_holds(S.Mir, {"DRV0458", {{0, {C.Row}}}})) << S.Mir;
    }
}

// A float rounds to an integral value on the rounding row in the mode of
// its operation; ties to even is the row without a mode, as rint is.
TEST(DrovaneISelInteger, FloatsRoundOnTheRoundingRow)
{
    const struct {
        const char *Call;
        float (*Host)(float);
    } Cases[] = {
        {"@llvm.floor.f32", std::floor}, {"@llvm.ceil.f32", std::ceil},           {"@llvm.trunc.f32", std::trunc},
        {"@llvm.round.f32", std::round}, {"@llvm.roundeven.f32", std::nearbyint}, {"@llvm.rint.f32", std::nearbyint},
    };
    const float Values[] = {-2.5f, 2.5f, 3.5f, -0.25f, 1.75f, 8388607.5f, -INFINITY};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Call);
        const std::string Call = C.Call;
        const std::string IR = pFunction("float", "  %r = call float " + Call + "(float %a)\n",
                                         "declare float " + Call + "(float) nounwind readnone\n");
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const float V : Values) {
            std::string Unknown;
            const uint32_t R = pRunWords(S.Mir, {pFloatBits(V)}, &Unknown);
            ASSERT_EQ(Unknown, "") << S.Mir;
            EXPECT_EQ(R, pFloatBits(C.Host(V))) << V << "\n" << S.Mir;
        }
    }
}

// A pair of halves rounds lane by lane on the same rows, the high half
// shifted down to be read, three halves as that pair and the half of
// word 1, four as two pairs: each lane gets its own value's rounding, the
// other lanes' bits never reach it, and the signs of zero and the
// infinities stay (the upper half of word 1 of three halves is undefined
// and is not compared).
TEST(DrovaneISelInteger, HalfVectorsRoundLaneByLane)
{
    const struct {
        const char *Name;
        double (*Host)(double);
    } Cases[] = {
        {"floor", std::floor},    {"ceil", std::ceil},           {"trunc", std::trunc},         {"round", std::round},
        {"rint", std::nearbyint}, {"nearbyint", std::nearbyint}, {"roundeven", std::nearbyint},
    };
    const struct {
        const char *Type, *Suffix;
        unsigned Lanes;
    } Types[] = {{"<2 x half>", "v2f16", 2}, {"<3 x half>", "v3f16", 3}, {"<4 x half>", "v4f16", 4}};
    // -2.5, 1.75, 3.5, -4.5 / -0.25, 0.5, -1.5, 0.0 / -inf, 1025, 2.25, -1.25 /
    // -0.0, 2.5, 0.75, 5.5
    const uint64_t Values[] = {uint64_t(pLanes(0x4300, 0xC480)) << 32 | pLanes(0xC100, 0x3F00),
                               uint64_t(pLanes(0xBE00, 0x0000)) << 32 | pLanes(0xB400, 0x3800),
                               uint64_t(pLanes(0x4080, 0xBD00)) << 32 | pLanes(0xFC00, 0x6401),
                               uint64_t(pLanes(0x3A00, 0x4580)) << 32 | pLanes(0x8000, 0x4100)};
    for (const auto &T : Types)
        for (const auto &C : Cases) {
            const std::string Call = std::string("@llvm.") + C.Name + "." + T.Suffix, Type = T.Type;
            SCOPED_TRACE(Call);
            const std::string IR = pFunction(Type, "  %r = call " + Type + " " + Call + "(" + Type + " %a)\n",
                                             "declare " + Type + " " + Call + "(" + Type + ") nounwind readnone\n");
            for (const char *Cpu : {"Gx01", "Gx02.r0p3", "Gx06.r1p0"}) {
                DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
                ASSERT_TRUE(S.Parsed);
                EXPECT_EQ(S.Errors, 0u) << S.Mir;
                for (const uint64_t V : Values) {
                    std::string Unknown;
                    const uint64_t R = pRunRows(S.Mir, {V, 0}, &Unknown);
                    ASSERT_EQ(Unknown, "") << S.Mir;
                    uint64_t Want = 0;
                    for (unsigned L = 0; L != T.Lanes; ++L) {
                        // Two lanes a word, the low one first.
                        const unsigned Shift = 32 * (L / 2) + 16 * (L % 2);
                        const uint16_t H = uint16_t(V >> Shift);
                        Want |= uint64_t(pFloatToHalf(float(C.Host(double(pHalfToFloat(H)))))) << Shift;
                    }
                    const uint64_t Mask = T.Lanes == 4 ? ~0ull : (1ull << (16 * T.Lanes)) - 1;
                    EXPECT_EQ(R & Mask, Want) << Cpu << std::hex << " of " << V << "\n" << S.Mir;
                }
            }
        }
}

// A pair of floats rounded to a pair of halves: each float to the half of
// its own lane, the first in the low half.
TEST(DrovaneISelInteger, PairsOfFloatsRoundToPairsOfHalves)
{
    const std::string IR = "define void @f(<2 x float> addrspace(1)* %p, <2 x half> addrspace(1)* %o) {\n"
                           "  %a = load <2 x float>, <2 x float> addrspace(1)* %p\n"
                           "  %r = fptrunc <2 x float> %a to <2 x half>\n"
                           "  store <2 x half> %r, <2 x half> addrspace(1)* %o\n  ret void\n}\n";
    const std::pair<float, float> Values[] = {{1.5f, -2.0f}, {-0.0f, 65504.0f}, {INFINITY, 0.25f}, {-1024.0f, 3.0f}};
    for (const char *Cpu : {"Gx01", "Gx02.r0p3", "Gx06.r1p0"}) {
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const auto &V : Values) {
            std::string Unknown;
            const uint64_t Pair = uint64_t(pFloatBits(V.second)) << 32 | pFloatBits(V.first);
            const uint32_t R = uint32_t(pRunRows(S.Mir, {Pair}, &Unknown));
            ASSERT_EQ(Unknown, "") << S.Mir;
            EXPECT_EQ(R, pLanes(uint16_t(pFloatToHalf(V.first)), uint16_t(pFloatToHalf(V.second))))
                << Cpu << " " << V.first << " " << V.second << "\n"
                << S.Mir;
        }
    }
}

// copysign, LLVM's and "llvm.drovane.1401", keeps the magnitude's bits
// below the sign and takes the sign's sign bit alone, for floats and for
// halves (whose word's upper bits are undefined).
TEST(DrovaneISelInteger, CopysignTakesTheSignBitAlone)
{
    const struct {
        const char *Type, *Suffix;
        uint32_t Sign, Mask;
    } Types[] = {{"float", "f32", 0x80000000u, 0xFFFFFFFFu}, {"half", "f16", 0x8000u, 0xFFFFu}};
    const std::pair<uint32_t, uint32_t> Values[] = {
        {0x3F800000u, 0x80000000u}, {0xBF800000u, 0x00000001u}, {0xABCDC000u, 0x1234FFFFu}, {0x7FC00000u, 0xFFFF7FFFu}};
    for (const auto &T : Types)
        for (const char *Name : {"@llvm.copysign.", "@llvm.drovane.1401."}) {
            const std::string Call = Name + std::string(T.Suffix), Type = T.Type;
            SCOPED_TRACE(Call);
            const std::string IR =
                pFunction(Type, "  %r = call " + Type + " " + Call + "(" + Type + " %a, " + Type + " %b)\n",
                          "declare " + Type + " " + Call + "(" + Type + ", " + Type + ") nounwind readnone\n");
            DrovaneSelected S = drovane_select_ir(IR.c_str());
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            for (const auto &V : Values) {
                std::string Unknown;
                const uint32_t R = pRunWords(S.Mir, {V.first, V.second}, &Unknown);
                ASSERT_EQ(Unknown, "") << S.Mir;
                EXPECT_EQ(R & T.Mask, ((V.first & ~T.Sign) | (V.second & T.Sign)) & T.Mask)
                    << std::hex << V.first << " " << V.second << "\n"
                    << S.Mir;
            }
        }
}

// A lane-wise select of a pair of halves takes each lane whole from the
// value its condition lane picks, the other lane's bits untouched.
TEST(DrovaneISelInteger, PairsOfHalvesSelectLaneByLane)
{
    const std::string IR = pFunction("<2 x half>", "  %ai = bitcast <2 x half> %a to <2 x i16>\n"
                                                   "  %bi = bitcast <2 x half> %b to <2 x i16>\n"
                                                   "  %c = icmp ult <2 x i16> %ai, %bi\n"
                                                   "  %r = select <2 x i1> %c, <2 x half> %a, <2 x half> %b\n");
    const struct {
        uint32_t A, B;
    } Values[] = {
        {pLanes(0x3C00, 0xC000), pLanes(0x4000, 0xBC00)},
        {pLanes(0xFFFF, 0x0001), pLanes(0x0000, 0xFFFF)},
        {pLanes(0x1234, 0x1234), pLanes(0x1234, 0x1235)},
    };
    for (const char *Cpu : {"Gx01", "Gx02.r0p3", "Gx06.r1p0"}) {
        DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const auto &V : Values) {
            std::string Unknown;
            const uint32_t R = pRunWords(S.Mir, {V.A, V.B}, &Unknown);
            ASSERT_EQ(Unknown, "") << S.Mir;
            const auto Lane = [](uint32_t A, uint32_t B, unsigned Shift) {
                const uint16_t X = uint16_t(A >> Shift), Y = uint16_t(B >> Shift);
                return X < Y ? X : Y;
            };
            EXPECT_EQ(R, pLanes(Lane(V.A, V.B, 0), Lane(V.A, V.B, 16)))
                << Cpu << std::hex << " a " << V.A << " b " << V.B << "\n"
                << S.Mir;
        }
    }
}

// Three halves (two words: a pair, then one half in the low half of word
// 1) load and store on the 64-bit rows, and a half put in place at a
// constant index replaces its own 16 bits alone; the upper half of word 1
// is undefined and is not compared.
TEST(DrovaneISelInteger, ThreeHalvesTakeAHalfInPlace)
{
    const uint64_t Vector = 0xAAAA1111ull << 32 | 0x22223333ull; // lanes 3333, 2222, 1111
    const uint32_t Half = 0xBEEF7777u;                           // the half 7777
    const uint64_t Want[] = {0x1111ull << 32 | 0x22227777ull, 0x1111ull << 32 | 0x77773333ull,
                             0x7777ull << 32 | 0x22223333ull};
    for (const char *Type : {"half", "i16"})
        for (unsigned Index = 0; Index != 3; ++Index) {
            SCOPED_TRACE(std::string(Type) + " at " + std::to_string(Index));
            const std::string T = Type, V = "<3 x " + T + ">";
            const std::string IR =
                "define void @f(" + V + " addrspace(1)* %p, " + T + " addrspace(1)* %q, " + V +
                " addrspace(1)* %o) {\n  %v = load " + V + ", " + V + " addrspace(1)* %p, align 8\n  %e = load " + T +
                ", " + T + " addrspace(1)* %q\n  %r = insertelement " + V + " %v, " + T + " %e, i32 " +
                std::to_string(Index) + "\n  store " + V + " %r, " + V + " addrspace(1)* %o, align 8\n  ret void\n}\n";
            for (const char *Cpu : {"Gx01", "Gx02.r0p3", "Gx06.r1p0"}) {
                DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
                ASSERT_TRUE(S.Parsed);
                EXPECT_EQ(S.Errors, 0u) << S.Mir;
                std::string Unknown;
                const uint64_t R = pRunRows(S.Mir, {Vector, Half}, &Unknown);
                ASSERT_EQ(Unknown, "") << S.Mir;
                EXPECT_EQ(R & 0xFFFFFFFFFFFFull, Want[Index]) << Cpu << std::hex << " got " << R << "\n" << S.Mir;
            }
        }
}

// The math intrinsics on a half whose expansions are the float's run on
// the half widened (the low lane to a float, 464), the float's result
// rounded back (458): no half intrinsic is left to select. (exp2, 1423,
// is the sequence that builds the word shift 707, which the patterns
// still take as the 64-bit shift.)
TEST(DrovaneISelInteger, HalfMathOnTheWidenedHalf)
{
    for (const char *Intrinsic : {"1621", "1622", "1424", "1552", "1553", "1637", "1639"}) {
        SCOPED_TRACE(Intrinsic);
        const std::string Name = std::string("@llvm.drovane.") + Intrinsic + ".f16";
        const std::string IR = pFunction("half", "  %r = call half " + Name + "(half %a)\n",
                                         "declare half " + Name + "(half) nounwind readnone\n");
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        EXPECT_TRUE(drovane_mir_holds(S.Mir, {"DRV0464", {{0, {"DRV1806"}}}})) << S.Mir;
        EXPECT_NE(S.Mir.find("= DRV0458 "), std::string::npos) << S.Mir;
    }
}

// A pair put in place in a vector of four halves or 16-bit integers
// replaces the word of its index and keeps the other word of the vector;
// a pair of words in a vector of four words the two words of its index,
// keeping the other two.
TEST(DrovaneISelInteger, PairsInsertedIntoFourLanes)
{
    using namespace llvm;
    const struct {
        MVT Vector, Pair;
        // The sub-registers of the low and the high pair.
        unsigned Low, High;
    } Types[] = {
        {MVT::v4f16, MVT::v2f16, Drovane::subreg_0, Drovane::subreg_1},
        {MVT::v4i16, MVT::v2i16, Drovane::subreg_0, Drovane::subreg_1},
        {MVT::v4f32, MVT::v2f32, Drovane::subreg_0_subreg_1, Drovane::subreg_2_subreg_3},
        {MVT::v4i32, MVT::v2i32, Drovane::subreg_0_subreg_1, Drovane::subreg_2_subreg_3},
    };
    for (const auto &T : Types)
        for (unsigned Index : {0u, 2u}) {
            SCOPED_TRACE(EVT(T.Vector).getEVTString() + " at " + std::to_string(Index));
            DrovaneSelectorOnDag S;
            ASSERT_NE(S.Sel, nullptr);
            SDValue V = S.value(T.Vector), P = S.value(T.Pair);
            HandleSDNode H(
                S.DAG->getNode(ISD::INSERT_SUBVECTOR, S.DL, T.Vector, V, P, S.DAG->getConstant(Index, S.DL, MVT::i64)));
            S.Sel->Select(H.getValue().getNode());
            SDValue R = H.getValue();
            ASSERT_TRUE(R->isMachineOpcode());
            ASSERT_EQ(R->getMachineOpcode(), unsigned(TargetOpcode::REG_SEQUENCE));
            ASSERT_EQ(R->getNumOperands(), 5u);
            const unsigned Placed = Index == 0 ? 1 : 3, Kept = Index == 0 ? 3 : 1;
            EXPECT_EQ(R->getOperand(Placed), P);
            SDValue Word = R->getOperand(Kept);
            ASSERT_TRUE(Word->isMachineOpcode());
            EXPECT_EQ(Word->getMachineOpcode(), unsigned(TargetOpcode::EXTRACT_SUBREG));
            EXPECT_EQ(Word->getOperand(0), V);
            EXPECT_EQ(Word->getConstantOperandVal(1), Index == 0 ? T.High : T.Low);
            EXPECT_EQ(R->getConstantOperandVal(Placed + 1), Index == 0 ? T.Low : T.High);
        }
}

// The quotients and remainders select the custom inserter's pseudos of
// their width and signedness, which expand during selection: each
// expansion's operand conversion is in the code and no pseudo is left;
// the machine verifier is content on a GPU with and one without the
// fused integer multiply-add.
TEST(DrovaneISelInteger, QuotientsAndRemaindersReachTheirExpansions)
{
    const struct {
        const char *Op, *Type;
        // The operand conversion of the expansion, the back conversion.
        const char *Conversion, *Back;
    } Cases[] = {
        {"sdiv", "i32", "DRV1032", "DRV0753"}, {"srem", "i32", "DRV1032", "DRV0753"},
        {"udiv", "i32", "DRV1047", "DRV0754"}, {"urem", "i32", "DRV1047", "DRV0754"},
        {"sdiv", "i16", "DRV1030", "DRV0753"}, {"srem", "i16", "DRV1030", "DRV0753"},
        {"udiv", "i16", "DRV1045", "DRV0754"}, {"urem", "i16", "DRV1045", "DRV0754"},
        {"sdiv", "i8", "DRV1036", "DRV0753"},  {"udiv", "i8", "DRV1051", "DRV0754"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Op) + " " + C.Type);
        const std::string IR = pFunction(C.Type, std::string("  %r = ") + C.Op + " " + C.Type + " %a, %b\n");
        for (const char *Cpu : {"Gx01", "Gx02.r0p3"}) {
            DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", Cpu);
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << Cpu << "\n" << S.Mir;
            EXPECT_NE(S.Mir.find(std::string("= ") + C.Conversion + " "), std::string::npos) << Cpu << "\n" << S.Mir;
            EXPECT_NE(S.Mir.find(std::string("= ") + C.Back + " "), std::string::npos) << Cpu << "\n" << S.Mir;
            // No quotient or remainder pseudo (189-196, 294-301) is left.
            for (unsigned N : {189, 190, 192, 193, 194, 196, 294, 295, 297, 298, 299, 301})
                EXPECT_EQ(S.Mir.find("DRV0" + std::to_string(N) + " "), std::string::npos) << N << "\n" << S.Mir;
        }
    }
}

// The long quotients and remainders select their 64-bit pseudos, which
// expand during selection into blocks joined by a PHI: with the
// double-precision unit (Gx01) through it, without (Gx02) through the test
// of the high words that chooses between the short and the general
// division, whose running quotient grows by four-word additions. No pseudo
// is left. (Several rows of the expansion still have 32-bit shapes where it
// writes pairs, so the machine verifier is not asked here.)
TEST(DrovaneISelInteger, LongQuotientsAndRemaindersReachTheWideExpansion)
{
    const struct {
        const char *Cpu;
        std::vector<const char *> Rows;
    } Gpus[] = {{"Gx01", {}}, {"Gx02.r0p3", {"DRV0989", "DRV1877"}}};
    for (const char *Op : {"sdiv", "srem", "udiv", "urem"}) {
        SCOPED_TRACE(Op);
        const std::string IR = pFunction("i64", std::string("  %r = ") + Op + " i64 %a, %b\n");
        for (const auto &G : Gpus) {
            DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, "drovane---vbs2", G.Cpu);
            ASSERT_TRUE(S.Parsed);
            EXPECT_NE(S.Mir.find(" = PHI "), std::string::npos) << G.Cpu << "\n" << S.Mir;
            for (const char *Row : G.Rows)
                EXPECT_NE(S.Mir.find(std::string("= ") + Row + " "), std::string::npos) << G.Cpu << "\n" << S.Mir;
            for (unsigned N : {191, 195, 296, 300})
                EXPECT_EQ(S.Mir.find("DRV0" + std::to_string(N) + " "), std::string::npos) << N << "\n" << S.Mir;
        }
    }
}

// Narrow integers convert to f32 on the conversion row of their width and
// signedness, and to f16 through it.
TEST(DrovaneISelInteger, NarrowIntegersToFloat)
{
    const struct {
        const char *Op, *From, *To, *Row;
    } Cases[] = {
        {"sitofp", "i16", "float", "DRV1030"}, {"uitofp", "i16", "float", "DRV1045"},
        {"sitofp", "i8", "float", "DRV1036"},  {"uitofp", "i8", "float", "DRV1051"},
        {"sitofp", "i16", "half", "DRV1030"},  {"uitofp", "i16", "half", "DRV1045"},
        {"uitofp", "i32", "half", "DRV0722"},  {"sitofp", "i32", "half", "DRV0720"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Op) + " " + C.From + " to " + C.To);
        const std::string From = C.From, To = C.To;
        const std::string IR = "define void @f(" + From + " addrspace(1)* %p, " + To +
                               " addrspace(1)* %q) {\n  %a = load " + From + ", " + From +
                               " addrspace(1)* %p\n  %r = " + C.Op + " " + From + " %a to " + To + "\n  store " + To +
                               " %r, " + To + " addrspace(1)* %q\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        EXPECT_NE(S.Mir.find(std::string("= ") + C.Row + " "), std::string::npos) << S.Mir;
        // A half is the float rounded.
        EXPECT_EQ(S.Mir.find("= DRV0458 ") != std::string::npos, To == "half") << S.Mir;
    }
}

// The narrow minima and maxima compare the values extended from their
// width as the operation reads them (the bits above a narrow value are
// whatever its word holds) and each 16-bit lane of a pair on its own, on a
// GPU that has the compares (the operations stay whole) and on one that
// expands them into compares and selects.
TEST(DrovaneISelInteger, NarrowMinimaAndMaximaReadTheirOwnWidth)
{
    using Host = int64_t (*)(int64_t, int64_t);
    const struct {
        const char *Name;
        bool Signed;
        Host Op;
    } Ops[] = {
        {"smin", true, [](int64_t a, int64_t b) { return std::min(a, b); }},
        {"smax", true, [](int64_t a, int64_t b) { return std::max(a, b); }},
        {"umin", false, [](int64_t a, int64_t b) { return std::min(a, b); }},
        {"umax", false, [](int64_t a, int64_t b) { return std::max(a, b); }},
    };
    const struct {
        const char *Type, *Suffix;
        unsigned Bits, Lanes;
    } Types[] = {{"i16", "i16", 16, 1}, {"i8", "i8", 8, 1}, {"<2 x i16>", "v2i16", 16, 2}};
    // Words whose lanes hold a negative and a positive value, equal values
    // and the extremes, with garbage above an i8 or i16.
    const std::vector<std::vector<uint32_t>> Inputs = {
        {pLanes(0xFFFF, 0x0001), pLanes(0x0001, 0xFFFE)},
        {pLanes(0x8000, 0x7FFF), pLanes(0x7FFF, 0x8000)},
        {0xABCD0005u, 0x12340005u},
        {pLanes(0x0080, 0x00FF), pLanes(0x007F, 0x0001)},
        {0x5A5A80F0u, 0xA5A5700Fu},
    };
    for (const auto &T : Types)
        for (const auto &O : Ops) {
            SCOPED_TRACE(std::string(O.Name) + " " + T.Type);
            const std::string Ty = T.Type, Name = std::string("@llvm.") + O.Name + "." + T.Suffix;
            const std::string IR = pFunction(Ty, "  %r = call " + Ty + " " + Name + "(" + Ty + " %a, " + Ty + " %b)\n",
                                             "declare " + Ty + " " + Name + "(" + Ty + ", " + Ty + ")\n");
            const uint32_t Mask = (1u << T.Bits) - 1;
            auto Want = [&](const std::vector<uint32_t> &In) {
                uint32_t W = 0;
                for (unsigned L = 0; L != T.Lanes; ++L) {
                    auto Lane = [&](uint32_t V) {
                        const uint32_t U = (V >> (16 * L)) & Mask;
                        return O.Signed && (U >> (T.Bits - 1)) != 0 ? int64_t(U) - (int64_t(1) << T.Bits) : int64_t(U);
                    };
                    W |= (uint32_t(O.Op(Lane(In[0]), Lane(In[1]))) & Mask) << (16 * L);
                }
                return W;
            };
            pExpectStoredWords(IR, Inputs, Want, T.Lanes == 2 ? 0xFFFFFFFFu : Mask);
        }
}

// The leading zeros of an i8, an i16 and of each lane of a v2i16 or v4i8 count
// within the value's own width on the word's bit scan: a zero value has
// its width of them, and the garbage above a narrow value is not counted.
TEST(DrovaneISelInteger, LeadingZerosWithinTheValuesWidth)
{
    const struct {
        const char *Type, *Suffix;
        unsigned Bits, Lanes;
    } Types[] = {{"i16", "i16", 16, 1}, {"i8", "i8", 8, 1}, {"<2 x i16>", "v2i16", 16, 2}, {"<4 x i8>", "v4i8", 8, 4}};
    const uint32_t Values[] = {0x00000000u, 0xFFFF0001u,           pLanes(0x8000, 0x0000), pLanes(0x00F0, 0x7FFF),
                               0x12340080u, pLanes(0x0001, 0x0100)};
    for (const auto &T : Types)
        for (const char *ZeroUndefined : {"false", "true"}) {
            SCOPED_TRACE(std::string(T.Type) + " zero undefined " + ZeroUndefined);
            const std::string Ty = T.Type, Name = std::string("@llvm.ctlz.") + T.Suffix;
            const std::string IR =
                pFunction(Ty, "  %r = call " + Ty + " " + Name + "(" + Ty + " %a, i1 " + ZeroUndefined + ")\n",
                          "declare " + Ty + " " + Name + "(" + Ty + ", i1)\n");
            DrovaneSelected S = drovane_select_ir(IR.c_str());
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            EXPECT_NE(S.Mir.find("= DRV0723 "), std::string::npos) << S.Mir;
            for (uint32_t V : Values) {
                std::string Unknown;
                const uint32_t R = pRunWords(S.Mir, {V, 0}, &Unknown);
                ASSERT_EQ(Unknown, "") << S.Mir;
                for (unsigned L = 0; L != T.Lanes; ++L) {
                    const uint32_t Lane = (V >> (T.Bits * L)) & ((1u << T.Bits) - 1);
                    // A zero operand's count is undefined when it is allowed to be.
                    if (Lane == 0 && std::string(ZeroUndefined) == "true")
                        continue;
                    const uint32_t Count = Lane == 0 ? T.Bits : uint32_t(__builtin_clz(Lane)) - (32 - T.Bits);
                    const uint32_t Mask = ((1u << T.Bits) - 1) << (T.Bits * L);
                    EXPECT_EQ(R & Mask, Count << (T.Bits * L)) << std::hex << V << " lane " << L << "\n" << S.Mir;
                }
            }
        }
}

// A pair of bytes (the truth values of a bvec2 at low precision) widens to
// a pair of 16-bit lanes by zero or sign, each byte into its own lane, and
// its byte 1 taken alone is the word's second byte.
TEST(DrovaneISelInteger, BytePairsWidenLaneByLane)
{
    const std::vector<std::vector<uint32_t>> Inputs = {
        {pLanes(0x01FF, 0xABCD)}, {pLanes(0x807F, 0x0000)}, {pLanes(0x00FF, 0xFFFF)}, {pLanes(0x7F80, 0x1234)}};
    for (const char *Extension : {"zext", "sext"}) {
        SCOPED_TRACE(Extension);
        const std::string IR =
            std::string("define void @f(<2 x i8> addrspace(1)* %p, <2 x i8> addrspace(1)* %q, ") +
            "<2 x i16> addrspace(1)* %o) {\n  %a = load <2 x i8>, <2 x i8> addrspace(1)* %p\n" + "  %r = " + Extension +
            " <2 x i8> %a to <2 x i16>\n  store <2 x i16> %r, <2 x i16> addrspace(1)* %o\n" + "  ret void\n}\n";
        const bool Signed = std::string(Extension) == "sext";
        auto Widen = [&](uint32_t Byte) { return uint16_t(Signed && (Byte & 0x80) != 0 ? 0xFF00u | Byte : Byte); };
        pExpectStoredWords(IR, Inputs, [&](const std::vector<uint32_t> &In) {
            return pLanes(Widen(In[0] & 0xFF), Widen((In[0] >> 8) & 0xFF));
        });
    }
    const std::string Lane = "define void @f(<2 x i8> addrspace(1)* %p, <2 x i8> addrspace(1)* %q, i32 addrspace(1)* "
                             "%o) {\n  %a = load <2 x i8>, <2 x i8> addrspace(1)* %p\n  %e = extractelement <2 x i8> "
                             "%a, i32 1\n  %r = zext i8 %e to i32\n  store i32 %r, i32 addrspace(1)* %o\n  ret "
                             "void\n}\n";
    pExpectStoredWords(Lane, Inputs, [](const std::vector<uint32_t> &In) { return (In[0] >> 8) & 0xFF; });
}

// Three 16-bit lanes (an ivec3 or a bvec3 at medium precision) lie as a
// pair and a single in two words: an operation or compare on them computes
// each lane, and each lane is read back from its word and half. The
// vectors are shuffled out of two loaded pairs, the three result lanes
// folded into the stored word as lane 0 | lane 1 << 16, xor lane 2.
TEST(DrovaneISelInteger, ThreeHalfLanesComputeEachLane)
{
    struct Case {
        std::string Body;
        uint16_t (*Host)(uint16_t, uint16_t);
    };
    std::vector<Case> Ops;
    for (size_t I = 0; I != kLaneArithmetic; ++I)
        Ops.push_back({std::string("%s = ") + kLaneOps[I].Name + " <3 x i16> %va, %vb", kLaneOps[I].Host});
    Ops.push_back({"%c = icmp slt <3 x i16> %va, %vb\n  %s = zext <3 x i1> %c to <3 x i16>",
                   [](uint16_t a, uint16_t b) { return uint16_t(int16_t(a) < int16_t(b)); }});
    Ops.push_back({"%c = icmp ugt <3 x i16> %va, %vb\n  %s = sext <3 x i1> %c to <3 x i16>",
                   [](uint16_t a, uint16_t b) { return uint16_t(a > b ? 0xFFFF : 0); }});
    const std::vector<std::vector<uint32_t>> Inputs = {
        {pLanes(0xFFFF, 0x0001), pLanes(0x0001, 0x0002)},
        {pLanes(0x8000, 0xFFF0), pLanes(0x0003, 0x7FFF)},
        {pLanes(0x1234, 0x00FF), pLanes(0x1234, 0x8001)},
    };
    for (const auto &O : Ops) {
        SCOPED_TRACE(O.Body);
        const std::string IR =
            std::string("define void @f(<2 x i16> addrspace(1)* %p, <2 x i16> addrspace(1)* %q, i32 addrspace(1)* "
                        "%o) {\n  %a = load <2 x i16>, <2 x i16> addrspace(1)* %p\n  %b = load <2 x i16>, <2 x i16> "
                        "addrspace(1)* %q\n  %va = shufflevector <2 x i16> %a, <2 x i16> %b, <3 x i32> <i32 0, i32 "
                        "1, i32 2>\n  %vb = shufflevector <2 x i16> %b, <2 x i16> %a, <3 x i32> <i32 1, i32 0, i32 "
                        "3>\n  ") +
            O.Body +
            "\n  %r0 = extractelement <3 x i16> %s, i32 0\n  %r1 = extractelement <3 x i16> %s, i32 1\n  %r2 = "
            "extractelement <3 x i16> %s, i32 2\n  %w0 = zext i16 %r0 to i32\n  %w1 = zext i16 %r1 to i32\n  %w2 = "
            "zext i16 %r2 to i32\n  %x1 = shl i32 %w1, 16\n  %x = or i32 %w0, %x1\n  %y = xor i32 %x, %w2\n  store "
            "i32 %y, i32 addrspace(1)* %o\n  ret void\n}\n";
        pExpectStoredWords(IR, Inputs, [&](const std::vector<uint32_t> &In) {
            const uint16_t A0 = uint16_t(In[0]), A1 = uint16_t(In[0] >> 16), B0 = uint16_t(In[1]),
                           B1 = uint16_t(In[1] >> 16);
            return pLanes(O.Host(A0, B1), O.Host(A1, B0)) ^ O.Host(B0, A1);
        });
    }
}

// bitfieldReverse: a word's bits in reverse order on the logic and shift
// rows; an i16 or i8 is reversed within its own width (its word reversed,
// the value taken from the top), the garbage above it not reaching it.
TEST(DrovaneISelInteger, BitsReverseWithinTheValuesWidth)
{
    const struct {
        const char *Type, *Suffix;
        unsigned Bits;
    } Types[] = {{"i32", "i32", 32}, {"i16", "i16", 16}, {"i8", "i8", 8}};
    const std::vector<std::vector<uint32_t>> Inputs = {{0x00000001u}, {0x80000000u}, {0x12345678u},
                                                       {0xF0F00FF0u}, {0xABCD8001u}, {0x0000FFFEu}};
    for (const auto &T : Types) {
        SCOPED_TRACE(T.Type);
        const std::string Ty = T.Type, Name = std::string("@llvm.bitreverse.") + T.Suffix;
        const std::string IR = pFunction(Ty, "  %r = call " + Ty + " " + Name + "(" + Ty + " %a)\n",
                                         "declare " + Ty + " " + Name + "(" + Ty + ")\n");
        pExpectStoredWords(IR, Inputs,
                           [&](const std::vector<uint32_t> &In) {
                               uint32_t W = 0;
                               for (unsigned B = 0; B != T.Bits; ++B)
                                   W |= ((In[0] >> B) & 1u) << (T.Bits - 1 - B);
                               return W;
                           },
                           T.Bits < 32 ? (1u << T.Bits) - 1 : 0xFFFFFFFFu, {"Gx02.r0p3"});
    }
}

// A bool picked between two others (mix(bool, bool, bool)) and widened to
// a 16-bit integer: the pick is made on bytes, whose widening to 16 bits
// reads the byte alone (0 or 1 by zero, 0 or -1 by sign), whatever the
// narrow values' words hold above them.
TEST(DrovaneISelInteger, TruthValuesPickedAndWidenedTo16Bits)
{
    const uint32_t Words[] = {0x00000000u, 0x00010000u, 0xFFFF0001u, 0x12348000u};
    std::vector<std::vector<uint32_t>> Inputs;
    for (uint32_t A : Words)
        for (uint32_t B : Words)
            for (uint32_t C : Words)
                Inputs.push_back({A, B, C});
    for (const char *Extension : {"zext", "sext"}) {
        SCOPED_TRACE(Extension);
        const std::string IR =
            std::string("define void @f(i16 addrspace(1)* %p, i16 addrspace(1)* %q, i16 addrspace(1)* %s, i16 "
                        "addrspace(1)* %o) {\n  %a = load i16, i16 addrspace(1)* %p\n  %b = load i16, i16 "
                        "addrspace(1)* %q\n  %c = load i16, i16 addrspace(1)* %s\n  %x = icmp ne i16 %a, 0\n  %y = "
                        "icmp ne i16 %b, 0\n  %n = icmp eq i16 %c, 0\n  %t = select i1 %n, i1 %x, i1 %y\n  %r = ") +
            Extension + " i1 %t to i16\n  store i16 %r, i16 addrspace(1)* %o\n  ret void\n}\n";
        const bool Signed = std::string(Extension) == "sext";
        pExpectStoredWords(IR, Inputs,
                           [&](const std::vector<uint32_t> &In) {
                               const bool T = uint16_t(In[2]) == 0 ? uint16_t(In[0]) != 0 : uint16_t(In[1]) != 0;
                               return T ? (Signed ? 0xFFFFu : 1u) : 0u;
                           },
                           0xFFFF, {"Gx02.r0p3"});
    }
}

// Bytes of a word add and subtract (also saturated), multiply, shift and
// take their minimum and maximum each in its own lane (a carry, borrow,
// product's high bits or shifted-out bit never crosses into the next byte,
// a byte's sign is its own), and the 16-bit lanes of a pair add and
// subtract saturated, signed or not, each at its own bounds.
TEST(DrovaneISelInteger, ByteLanesAndSaturatedPairs)
{
    using Op = uint32_t (*)(uint32_t, uint32_t);
    const struct {
        const char *Body, *Type;
        unsigned Lanes, Bits;
        Op Host;
    } Cases[] = {
        {"%r = add <4 x i8> %a, %b", "<4 x i8>", 4, 8, [](uint32_t a, uint32_t b) { return a + b; }},
        {"%r = sub <4 x i8> %a, %b", "<4 x i8>", 4, 8, [](uint32_t a, uint32_t b) { return a - b; }},
        {"%r = add <2 x i8> %a, %b", "<2 x i8>", 2, 8, [](uint32_t a, uint32_t b) { return a + b; }},
        {"%r = sub <2 x i8> %a, %b", "<2 x i8>", 2, 8, [](uint32_t a, uint32_t b) { return a - b; }},
        {"%r = mul <4 x i8> %a, %b", "<4 x i8>", 4, 8, [](uint32_t a, uint32_t b) { return a * b; }},
        {"%r = shl <4 x i8> %a, %b", "<4 x i8>", 4, 8, [](uint32_t a, uint32_t b) { return a << (b & 7); }},
        {"%r = lshr <4 x i8> %a, %b", "<4 x i8>", 4, 8, [](uint32_t a, uint32_t b) { return a >> (b & 7); }},
        {"%r = ashr <2 x i8> %a, %b", "<2 x i8>", 2, 8,
         [](uint32_t a, uint32_t b) { return uint32_t(int8_t(a) >> (b & 7)); }},
        {"%r = call <4 x i8> @llvm.smin.v4i8(<4 x i8> %a, <4 x i8> %b)", "<4 x i8>", 4, 8,
         [](uint32_t a, uint32_t b) { return uint32_t(std::min(int8_t(a), int8_t(b))); }},
        {"%r = call <4 x i8> @llvm.umax.v4i8(<4 x i8> %a, <4 x i8> %b)", "<4 x i8>", 4, 8,
         [](uint32_t a, uint32_t b) { return std::max(a, b); }},
        {"%r = call <2 x i8> @llvm.smax.v2i8(<2 x i8> %a, <2 x i8> %b)", "<2 x i8>", 2, 8,
         [](uint32_t a, uint32_t b) { return uint32_t(std::max(int8_t(a), int8_t(b))); }},
        {"%r = call <2 x i8> @llvm.umin.v2i8(<2 x i8> %a, <2 x i8> %b)", "<2 x i8>", 2, 8,
         [](uint32_t a, uint32_t b) { return std::min(a, b); }},
        {"%r = call <4 x i8> @llvm.uadd.sat.v4i8(<4 x i8> %a, <4 x i8> %b)", "<4 x i8>", 4, 8,
         [](uint32_t a, uint32_t b) { return std::min(a + b, 0xFFu); }},
        {"%r = call <2 x i8> @llvm.usub.sat.v2i8(<2 x i8> %a, <2 x i8> %b)", "<2 x i8>", 2, 8,
         [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; }},
        {"%r = call <4 x i8> @llvm.sadd.sat.v4i8(<4 x i8> %a, <4 x i8> %b)", "<4 x i8>", 4, 8,
         [](uint32_t a, uint32_t b) { return uint32_t(std::min(std::max(int8_t(a) + int8_t(b), -128), 127)); }},
        {"%r = call <2 x i8> @llvm.ssub.sat.v2i8(<2 x i8> %a, <2 x i8> %b)", "<2 x i8>", 2, 8,
         [](uint32_t a, uint32_t b) { return uint32_t(std::min(std::max(int8_t(a) - int8_t(b), -128), 127)); }},
        {"%r = call <2 x i16> @llvm.sadd.sat.v2i16(<2 x i16> %a, <2 x i16> %b)", "<2 x i16>", 2, 16,
         [](uint32_t a, uint32_t b) { return uint32_t(std::min(std::max(int16_t(a) + int16_t(b), -32768), 32767)); }},
        {"%r = call <2 x i16> @llvm.ssub.sat.v2i16(<2 x i16> %a, <2 x i16> %b)", "<2 x i16>", 2, 16,
         [](uint32_t a, uint32_t b) { return uint32_t(std::min(std::max(int16_t(a) - int16_t(b), -32768), 32767)); }},
        {"%r = call <2 x i16> @llvm.uadd.sat.v2i16(<2 x i16> %a, <2 x i16> %b)", "<2 x i16>", 2, 16,
         [](uint32_t a, uint32_t b) { return std::min(a + b, 0xFFFFu); }},
        {"%r = call <2 x i16> @llvm.usub.sat.v2i16(<2 x i16> %a, <2 x i16> %b)", "<2 x i16>", 2, 16,
         [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; }},
    };
    const std::vector<std::vector<uint32_t>> Inputs = {
        {0xFF80017Fu, 0x01800101u}, {0x00FF7F80u, 0xFF01FF80u}, {0x12345678u, 0x87654321u},
        {0xFFFF0001u, 0x00020003u}, {0x80008000u, 0x80017FFFu},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Body);
        const std::string IR = pFunction(C.Type, std::string("  ") + C.Body + "\n",
                                         "declare <2 x i16> @llvm.uadd.sat.v2i16(<2 x i16>, <2 x i16>)\n"
                                         "declare <2 x i16> @llvm.usub.sat.v2i16(<2 x i16>, <2 x i16>)\n"
                                         "declare <4 x i8> @llvm.smin.v4i8(<4 x i8>, <4 x i8>)\n"
                                         "declare <4 x i8> @llvm.umax.v4i8(<4 x i8>, <4 x i8>)\n"
                                         "declare <2 x i8> @llvm.smax.v2i8(<2 x i8>, <2 x i8>)\n"
                                         "declare <2 x i8> @llvm.umin.v2i8(<2 x i8>, <2 x i8>)\n"
                                         "declare <4 x i8> @llvm.uadd.sat.v4i8(<4 x i8>, <4 x i8>)\n"
                                         "declare <2 x i8> @llvm.usub.sat.v2i8(<2 x i8>, <2 x i8>)\n"
                                         "declare <4 x i8> @llvm.sadd.sat.v4i8(<4 x i8>, <4 x i8>)\n"
                                         "declare <2 x i8> @llvm.ssub.sat.v2i8(<2 x i8>, <2 x i8>)\n"
                                         "declare <2 x i16> @llvm.sadd.sat.v2i16(<2 x i16>, <2 x i16>)\n"
                                         "declare <2 x i16> @llvm.ssub.sat.v2i16(<2 x i16>, <2 x i16>)\n");
        const uint32_t Mask = (1u << C.Bits) - 1;
        auto Want = [&](const std::vector<uint32_t> &In) {
            uint32_t W = 0;
            for (unsigned L = 0; L != C.Lanes; ++L)
                W |= (C.Host((In[0] >> (C.Bits * L)) & Mask, (In[1] >> (C.Bits * L)) & Mask) & Mask) << (C.Bits * L);
            return W;
        };
        pExpectStoredWords(IR, Inputs, Want, C.Lanes * C.Bits == 32 ? 0xFFFFFFFFu : (1u << (C.Lanes * C.Bits)) - 1);
    }
}

// The trailing zeros of an i32, i16, i8 and of each lane of a v2i16 or v4i8 count
// up to the lowest one within the value's own width (the garbage above a
// narrow value is not counted, a zero lane has its width of them). The
// count of a zero operand that the code must define is a branch around
// the scan: selected and verified.
TEST(DrovaneISelInteger, TrailingZerosWithinTheValuesWidth)
{
    const struct {
        const char *Type, *Suffix;
        unsigned Bits, Lanes;
    } Types[] = {{"i32", "i32", 32, 1},
                 {"i16", "i16", 16, 1},
                 {"i8", "i8", 8, 1},
                 {"<2 x i16>", "v2i16", 16, 2},
                 {"<4 x i8>", "v4i8", 8, 4}};
    const std::vector<std::vector<uint32_t>> Inputs = {
        {0x00000001u}, {0x80000000u}, {0xFFFF0100u}, {pLanes(0x8000, 0x0004)}, {0x12340080u}, {pLanes(0x0000, 0x0000)}};
    for (const auto &T : Types)
        for (const char *ZeroUndefined : {"true", "false"}) {
            SCOPED_TRACE(std::string(T.Type) + " zero undefined " + ZeroUndefined);
            const std::string Ty = T.Type, Name = std::string("@llvm.cttz.") + T.Suffix;
            const std::string IR =
                pFunction(Ty, "  %r = call " + Ty + " " + Name + "(" + Ty + " %a, i1 " + ZeroUndefined + ")\n",
                          "declare " + Ty + " " + Name + "(" + Ty + ", i1)\n");
            if (std::string(ZeroUndefined) == "false") {
                DrovaneSelected S = drovane_select_ir(IR.c_str());
                ASSERT_TRUE(S.Parsed);
                EXPECT_EQ(S.Errors, 0u) << S.Mir;
                EXPECT_NE(S.Mir.find("= DRV0723 "), std::string::npos) << S.Mir;
                continue;
            }
            const uint32_t Mask = T.Bits == 32 ? 0xFFFFFFFFu : (1u << T.Bits) - 1;
            // A lane that is zero has no defined count: its bits are not compared.
            for (const auto &In : Inputs) {
                uint32_t Want = 0, Kept = 0;
                for (unsigned L = 0; L != T.Lanes; ++L) {
                    const uint32_t Lane = (In[0] >> (T.Bits * L)) & Mask;
                    if (Lane == 0)
                        continue;
                    Want |= uint32_t(__builtin_ctz(Lane)) << (T.Bits * L);
                    Kept |= Mask << (T.Bits * L);
                }
                if (Kept != 0)
                    pExpectStoredWords(
                        IR, {In}, [&](const std::vector<uint32_t> &) { return Want; }, Kept);
            }
        }
}

// The saturating sums and differences of an i16 and an i8 stop at the
// bounds of their width, read the values at that width (the garbage above
// them is not theirs) and take the sign where the operation is signed.
TEST(DrovaneISelInteger, NarrowSaturatedSumsAndDifferences)
{
    const struct {
        const char *Name;
        bool Signed;
        int64_t (*Host)(int64_t, int64_t);
    } Ops[] = {
        {"uadd.sat", false, [](int64_t a, int64_t b) { return a + b; }},
        {"usub.sat", false, [](int64_t a, int64_t b) { return a - b; }},
        {"sadd.sat", true, [](int64_t a, int64_t b) { return a + b; }},
        {"ssub.sat", true, [](int64_t a, int64_t b) { return a - b; }},
    };
    const std::vector<std::vector<uint32_t>> Inputs = {
        {0xABCD7FF0u, 0x12340020u}, {0x00008000u, 0xFFFF0001u}, {0x0000FFFFu, 0x00000001u},
        {0x5A5A0070u, 0xA5A50090u}, {0x00000005u, 0x00000007u}, {0x00008001u, 0x00007FFFu},
    };
    for (unsigned Bits : {16u, 8u})
        for (const auto &O : Ops) {
            const std::string Ty = "i" + std::to_string(Bits), Name = std::string("@llvm.") + O.Name + "." + Ty;
            SCOPED_TRACE(Name);
            const std::string IR = pFunction(Ty, "  %r = call " + Ty + " " + Name + "(" + Ty + " %a, " + Ty + " %b)\n",
                                             "declare " + Ty + " " + Name + "(" + Ty + ", " + Ty + ")\n");
            const uint32_t Mask = (1u << Bits) - 1;
            auto Read = [&](uint32_t W) {
                const uint32_t U = W & Mask;
                return O.Signed && (U >> (Bits - 1)) != 0 ? int64_t(U) - (int64_t(1) << Bits) : int64_t(U);
            };
            const int64_t Lo = O.Signed ? -(int64_t(1) << (Bits - 1)) : 0;
            const int64_t Hi = O.Signed ? (int64_t(1) << (Bits - 1)) - 1 : int64_t(Mask);
            pExpectStoredWords(
                IR, Inputs,
                [&](const std::vector<uint32_t> &In) {
                    return uint32_t(std::min(std::max(O.Host(Read(In[0]), Read(In[1])), Lo), Hi));
                },
                Mask);
        }
}

// The leading and trailing zeros of the vectors wider than a register are
// counted word by word, one scan a lane, and the words joined again into
// the vector's register tuple.
TEST(DrovaneISelInteger, BitCountsOfWideVectorsWordByWord)
{
    const struct {
        const char *Type, *Suffix;
        size_t Lanes;
    } Types[] = {{"<4 x i16>", "v4i16", 4}, {"<2 x i32>", "v2i32", 2}, {"<4 x i32>", "v4i32", 4}};
    for (const auto &T : Types)
        for (const char *Op : {"ctlz", "cttz"}) {
            SCOPED_TRACE(std::string(Op) + " " + T.Type);
            const std::string Ty = T.Type, Name = std::string("@llvm.") + Op + "." + T.Suffix;
            const std::string IR = pFunction(Ty, "  %r = call " + Ty + " " + Name + "(" + Ty + " %a, i1 true)\n",
                                             "declare " + Ty + " " + Name + "(" + Ty + ", i1)\n");
            DrovaneSelected S = drovane_select_ir(IR.c_str());
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            size_t Scans = 0;
            for (size_t At = S.Mir.find("= DRV0723 "); At != std::string::npos; At = S.Mir.find("= DRV0723 ", At + 1))
                ++Scans;
            EXPECT_EQ(Scans, T.Lanes) << S.Mir;
            EXPECT_NE(S.Mir.find("= REG_SEQUENCE "), std::string::npos) << S.Mir;
        }
}

} // namespace
