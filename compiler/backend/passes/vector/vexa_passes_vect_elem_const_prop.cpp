#include "compiler/backend/passes/vector/vexa_passes_vect_elem_const_prop.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

// The overload types of an intrinsic's scalar form, each the scalar type of
// a type of the vector form's declaration.
enum class Overloads {
    NotLaneWise,
    FirstParam,          // one: the first parameter
    FirstTwoParams,      // two: the first and the second parameter
    ResultAndFirstParam, // two: the result, then the first parameter
    FirstParamPerArg,    // one per argument, each the first parameter
};

Overloads llvmOverloads(Intrinsic::ID Id)
{
    switch (Id) {
    case Intrinsic::ceil:
    case Intrinsic::copysign:
    case Intrinsic::ctlz:
    case Intrinsic::fabs:
    case Intrinsic::floor:
    case Intrinsic::fma:
    case Intrinsic::fmuladd:
    case Intrinsic::maximum:
    case Intrinsic::maxnum:
    case Intrinsic::minimum:
    case Intrinsic::minnum:
    case Intrinsic::pow:
    case Intrinsic::round:
    case Intrinsic::trunc:
        return Overloads::FirstParam;
    case Intrinsic::powi:
        // LLVM 14 overloads powi on its exponent type as well.
        return Overloads::FirstTwoParams;
    default:
        return Overloads::NotLaneWise;
    }
}

struct DrovaneLaneWise {
    intrinsic::ID First;
    intrinsic::ID Last;
    Overloads Shape;
};

// The Drovane intrinsics that compute each element from the same element
// of their vector arguments and their scalar arguments unchanged.
const DrovaneLaneWise DrovaneLaneWiseTable[] = {
    {1379, 1379, Overloads::FirstParam},          {1382, 1382, Overloads::FirstParam},
    {1385, 1385, Overloads::FirstParam},          {1387, 1388, Overloads::FirstParam},
    {1400, 1400, Overloads::FirstParam},          {1402, 1402, Overloads::FirstParam},
    {1421, 1421, Overloads::FirstParam},          {1423, 1423, Overloads::FirstParam},
    {1425, 1426, Overloads::FirstParam},          {1429, 1433, Overloads::FirstParam},
    {1435, 1435, Overloads::FirstParam},          {1436, 1452, Overloads::ResultAndFirstParam},
    {1454, 1457, Overloads::ResultAndFirstParam}, {1458, 1458, Overloads::FirstParam},
    {1459, 1459, Overloads::FirstParamPerArg},    {1485, 1485, Overloads::FirstParam},
    {1487, 1487, Overloads::FirstParam},          {1489, 1489, Overloads::FirstParam},
    {1491, 1491, Overloads::FirstParam},          {1493, 1494, Overloads::FirstParam},
    {1549, 1549, Overloads::FirstParam},          {1553, 1553, Overloads::FirstParam},
    {1616, 1616, Overloads::FirstParam},          {1621, 1621, Overloads::FirstParam},
    {1625, 1625, Overloads::FirstParam},          {1630, 1630, Overloads::ResultAndFirstParam},
    {1632, 1634, Overloads::ResultAndFirstParam}, {1637, 1637, Overloads::FirstParam},
    {1649, 1649, Overloads::ResultAndFirstParam}, {1651, 1653, Overloads::ResultAndFirstParam},
};

Overloads drovaneOverloads(intrinsic::ID Id)
{
    for (const DrovaneLaneWise &Entry : DrovaneLaneWiseTable)
        if (Id >= Entry.First && Id <= Entry.Last)
            return Entry.Shape;
    return Overloads::NotLaneWise;
}

// The overload types of the scalar form; false when the declaration has
// too few parameters for the shape.
bool scalarOverloads(Overloads Shape, FunctionType &Vector, unsigned NumArgs, SmallVectorImpl<Type *> &Tys)
{
    unsigned NumParams = Vector.getNumParams();
    if (NumParams == 0 || (Shape == Overloads::FirstTwoParams && NumParams < 2))
        return false;
    Type *First = Vector.getParamType(0)->getScalarType();
    switch (Shape) {
    case Overloads::FirstParam:
        Tys.push_back(First);
        return true;
    case Overloads::FirstTwoParams:
        Tys.push_back(First);
        Tys.push_back(Vector.getParamType(1)->getScalarType());
        return true;
    case Overloads::ResultAndFirstParam:
        Tys.push_back(Vector.getReturnType()->getScalarType());
        Tys.push_back(First);
        return true;
    case Overloads::FirstParamPerArg:
        Tys.append(NumArgs, First);
        return true;
    case Overloads::NotLaneWise:
        break;
    }
    return false;
}

// The low 32 bits of a constant position.
unsigned positionOf(const ConstantInt &Index)
{
    return static_cast<unsigned>(Index.getValue().getRawData()[0]);
}

// Element Index of a constant; null when it is not a scalar.
Value *constantElement(Constant &C, unsigned Index)
{
    Constant *Element = &C;
    if (C.getType()->isVectorTy()) {
        if (auto *Vector = dyn_cast<ConstantVector>(&C))
            Element = Vector->getOperand(Index);
        else if (auto *Data = dyn_cast<ConstantDataVector>(&C))
            Element = Data->getElementAsConstant(Index);
        else if (auto *Zero = dyn_cast<ConstantAggregateZero>(&C))
            Element = Zero->getElementValue(Index);
    }
    return Element->getType()->isVectorTy() ? nullptr : Element;
}

} // namespace

char VexaVectElemConstProp::ID = 0;

VexaVectElemConstProp::VexaVectElemConstProp() : FunctionPass(ID) {}

void VexaVectElemConstProp::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
}

bool VexaVectElemConstProp::runOnFunction(Function &F)
{
    bool Changed = false;
    for (BasicBlock &Block : F) {
        ProducedValues.clear();
        CurrentModule = F.getParent();
        // New scalars go before instructions that precede the extract, so
        // the walk is not disturbed.
        for (Instruction &I : Block) {
            auto *Extract = dyn_cast<ExtractElementInst>(&I);
            if (Extract == nullptr || Extract->getType()->getScalarSizeInBits() > 31)
                continue;
            auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
            if (Index == nullptr)
                continue;
            Value *Element = findElementValue(Extract->getVectorOperand(), positionOf(*Index), 0);
            if (Element == nullptr || Element->getType() != Extract->getType())
                continue;
            ProducedValues.insert(Element);
            Extract->replaceAllUsesWith(Element);
            Changed = true;
        }
    }
    return Changed;
}

Value *VexaVectElemConstProp::findElementValue(Value *V, unsigned Index, unsigned Depth)
{
    if (++Depth > 5)
        return nullptr;
    if (ProducedValues.count(V) != 0)
        return V;
    // A position past the end reads poison, and a scalable vector has no
    // known element count: neither is followed.
    if (isa<ScalableVectorType>(V->getType()))
        return nullptr;
    if (auto *Vector = dyn_cast<FixedVectorType>(V->getType()); Vector != nullptr && Index >= Vector->getNumElements())
        return nullptr;

    if (auto *C = dyn_cast<Constant>(V))
        return constantElement(*C, Index);

    if (auto *Binary = dyn_cast<BinaryOperator>(V)) {
        Value *L = findElementValue(Binary->getOperand(0), Index, Depth);
        if (L == nullptr)
            return nullptr;
        Value *R = findElementValue(Binary->getOperand(1), Index, Depth);
        if (R == nullptr)
            return nullptr;
        if (auto *LC = dyn_cast<Constant>(L))
            if (auto *RC = dyn_cast<Constant>(R))
                return ConstantExpr::get(Binary->getOpcode(), LC, RC);
        // Without the vector's wrap, exact or fast-math flags.
        BinaryOperator *Scalar = BinaryOperator::Create(Binary->getOpcode(), L, R, "", Binary);
        Scalar->setDebugLoc(Binary->getDebugLoc());
        return Scalar;
    }

    if (auto *Compare = dyn_cast<CmpInst>(V)) {
        Value *L = findElementValue(Compare->getOperand(0), Index, Depth);
        if (L == nullptr)
            return nullptr;
        Value *R = findElementValue(Compare->getOperand(1), Index, Depth);
        if (R == nullptr)
            return nullptr;
        IRBuilder<> Builder(Compare);
        if (Compare->isIntPredicate())
            return Builder.CreateICmp(Compare->getPredicate(), L, R);
        return Builder.CreateFCmp(Compare->getPredicate(), L, R);
    }

    if (auto *Insert = dyn_cast<InsertElementInst>(V)) {
        auto *At = dyn_cast<ConstantInt>(Insert->getOperand(2));
        if (At == nullptr)
            return nullptr;
        if (positionOf(*At) == Index)
            return isa<Constant>(Insert->getOperand(1)) ? Insert->getOperand(1) : nullptr;
        return findElementValue(Insert->getOperand(0), Index, Depth);
    }

    if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(V)) {
        int Mask = Shuffle->getMaskValue(Index);
        if (Mask == UndefMaskElem)
            return UndefValue::get(cast<VectorType>(Shuffle->getType())->getElementType());
        auto *Source = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
        if (Source == nullptr || Mask < 0)
            return nullptr;
        unsigned N = Source->getNumElements();
        unsigned Element = static_cast<unsigned>(Mask);
        return findElementValue(Shuffle->getOperand(Element / N), Element % N, Depth);
    }

    if (auto *Call = dyn_cast<CallInst>(V))
        return rebuildLaneWiseCall(*Call, Index, Depth);

    // Arguments, phis, selects, casts, fneg, loads and everything else.
    return nullptr;
}

Value *VexaVectElemConstProp::rebuildLaneWiseCall(CallInst &Call, unsigned Index, unsigned Depth)
{
    Function *Callee = Call.getCalledFunction();
    if (Callee == nullptr || !Callee->isIntrinsic())
        return nullptr;
    Intrinsic::ID LLVMId = Callee->getIntrinsicID();
    // LLVM's own ID is 0 for every Drovane intrinsic.
    intrinsic::ID DrovaneId =
        LLVMId == Intrinsic::not_intrinsic ? intrinsic::lookupIntrinsicID(Callee->getName()) : intrinsic::not_intrinsic;
    Overloads Shape = DrovaneId != intrinsic::not_intrinsic ? drovaneOverloads(DrovaneId) : llvmOverloads(LLVMId);
    if (Shape == Overloads::NotLaneWise)
        return nullptr;

    SmallVector<Value *, 4> Args;
    for (Value *Arg : Call.args()) {
        Value *Element = findElementValue(Arg, Index, Depth);
        if (Element == nullptr)
            return nullptr;
        Args.push_back(Element);
    }
    SmallVector<Type *, 4> Tys;
    if (!scalarOverloads(Shape, *Callee->getFunctionType(), Args.size(), Tys))
        return nullptr;
    Function *Scalar = DrovaneId != intrinsic::not_intrinsic ? intrinsic::getDeclaration(CurrentModule, DrovaneId, Tys)
                                                             : Intrinsic::getDeclaration(CurrentModule, LLVMId, Tys);
    if (Scalar == nullptr)
        return nullptr;
    // The scalar form must take the elements found (a Drovane signature
    // need not follow the lane-wise shape in every parameter).
    FunctionType *Type = Scalar->getFunctionType();
    if (Type->getNumParams() != Args.size() || Type->isVarArg() ||
        Type->getReturnType() != Call.getType()->getScalarType())
        return nullptr;
    for (unsigned I = 0; I < Args.size(); ++I)
        if (Type->getParamType(I) != Args[I]->getType())
            return nullptr;
    IRBuilder<> Builder(&Call);
    return Builder.CreateCall(Type, Scalar, Args);
}

FunctionPass *createVexaVectElemConstPropPass()
{
    return new VexaVectElemConstProp();
}

namespace {

RegisterPass<VexaVectElemConstProp> VexaVectElemConstPropRegistration("VexaVectElemConstProp", "", false, false);

} // namespace

} // namespace vexa
