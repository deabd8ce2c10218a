// The Drovane intrinsic groups of the analyses and transforms.

#include "compiler/llvm-changes/ir/vexa_llx_intrinsic_sets.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/Transforms/Utils/Local.h>

#include <stdint.h>

using namespace llvm;

namespace vexa {
namespace intrinsic {

namespace {

struct Range {
    uint16_t First;
    uint16_t Last;
};

constexpr Range Foldable[] = {
    {1379, 1382}, {1385, 1385}, {1387, 1388}, {1392, 1394}, {1398, 1398}, {1400, 1403}, {1406, 1406},
    {1421, 1421}, {1423, 1424}, {1426, 1426}, {1430, 1436}, {1438, 1438}, {1440, 1440}, {1442, 1442},
    {1444, 1444}, {1446, 1446}, {1448, 1448}, {1450, 1450}, {1452, 1459}, {1482, 1483}, {1485, 1485},
    {1487, 1487}, {1489, 1489}, {1491, 1491}, {1493, 1494}, {1549, 1549}, {1553, 1553}, {1557, 1557},
    {1560, 1560}, {1616, 1622}, {1625, 1626}, {1629, 1634}, {1637, 1637}, {1649, 1653},
};

constexpr Range Vectorizable[] = {
    {1379, 1383}, {1385, 1389}, {1398, 1398}, {1402, 1403}, {1405, 1406}, {1415, 1416}, {1420, 1426},
    {1429, 1433}, {1435, 1435}, {1458, 1459}, {1482, 1487}, {1489, 1494}, {1548, 1554}, {1560, 1560},
    {1616, 1619}, {1621, 1622}, {1625, 1626}, {1628, 1629}, {1637, 1639}, {1645, 1645},
};

constexpr Range Memory[] = {
    {1390, 1390}, {1396, 1397}, {1414, 1414}, {1507, 1517}, {1569, 1579}, {1607, 1612},
    {1623, 1624}, {1635, 1636}, {1640, 1640}, {1642, 1643}, {1648, 1648}, {1662, 1663},
};

constexpr Range FixedOperand[] = {
    {1396, 1397}, {1399, 1399}, {1507, 1517}, {1520, 1529}, {1532, 1545}, {1569, 1579}, {1590, 1602},
    {1607, 1612}, {1624, 1624}, {1635, 1636}, {1640, 1640}, {1642, 1643}, {1646, 1648}, {1654, 1655},
};

ArrayRef<Range> ranges(Set S)
{
    switch (S) {
    case Set::Foldable:
        return Foldable;
    case Set::Vectorizable:
        return Vectorizable;
    case Set::Memory:
        return Memory;
    case Set::FixedOperand:
        return FixedOperand;
    }
    return {};
}

} // namespace

bool isInSet(Set S, ID Id)
{
    for (const Range &R : ranges(S))
        if (Id >= R.First && Id <= R.Last)
            return true;
    return false;
}

unsigned getSetSize(Set S)
{
    unsigned N = 0;
    for (const Range &R : ranges(S))
        N += R.Last - R.First + 1u;
    return N;
}

ID getSetCallID(Set S, const Instruction *I)
{
    // An invoke is not an IntrinsicInst; nor is a call through a cast or a
    // call of a function outside LLVM's reserved names.
    const auto *Call = dyn_cast_or_null<IntrinsicInst>(I);
    if (!Call)
        return not_intrinsic;
    const auto *Callee = dyn_cast<Function>(Call->getCalledOperand());
    if (!Callee)
        return not_intrinsic;
    ID Id = lookupIntrinsicID(Callee->getName());
    return isInSet(S, Id) ? Id : not_intrinsic;
}

bool canConstantFoldCallTo(const Instruction *Call, const Function *F)
{
    const auto *CB = dyn_cast_or_null<CallInst>(Call);
    if (!CB || !F || CB->getCalledOperand() != F)
        return false;
    return getSetCallID(Set::Foldable, Call) != not_intrinsic;
}

bool isTriviallyVectorizable(ID Id)
{
    return isInSet(Set::Vectorizable, Id);
}

bool hasMetadataMemoryLocation(const Instruction *I)
{
    return getSetCallID(Set::Memory, I) != not_intrinsic;
}

bool canReplaceOperandWithVariable(const Instruction *I, unsigned OpIdx)
{
    if (I->getOperand(OpIdx)->getType()->isMetadataTy())
        return false;
    if (getSetCallID(Set::FixedOperand, I) != not_intrinsic)
        return false;
    return llvm::canReplaceOperandWithVariable(I, OpIdx);
}

} // namespace intrinsic
} // namespace vexa
