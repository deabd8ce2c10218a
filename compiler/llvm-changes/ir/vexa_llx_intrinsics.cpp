#include "compiler/llvm-changes/ir/vexa_llx_intrinsicsp.h"

#include "compiler/llvm-changes/ir/vexa_llx_intrinsic_sets.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

#include <algorithm>

using namespace llvm;

namespace vexa {
namespace intrinsic {

namespace {

#include "compiler/llvm-changes/ir/vexa_llx_intrinsic_table.inc"

static_assert(sizeof(Records) / sizeof(Records[0]) == NumDrovaneIntrinsics, "one record per identifier");
static_assert(sizeof(BuiltinOrder) / sizeof(BuiltinOrder[0]) == NumDrovaneIntrinsics, "every builtin name sorted");

constexpr StringLiteral NamePrefix("llvm.drovane.");

} // namespace

const IntrinsicRecord *getRecord(ID Id)
{
    return isDrovaneIntrinsic(Id) ? &Records[Id - FirstDrovaneIntrinsic] : nullptr;
}

const uint8_t *getSignatureCodes()
{
    return SignatureCodes;
}

ID lookupIntrinsicID(StringRef Name)
{
    if (!Name.consume_front(NamePrefix))
        return not_intrinsic;
    // The type suffixes after the number are not examined: the signature
    // check holds a declaration to its name.
    StringRef Digits = Name.take_until([](char C) { return C == '.'; });
    uint64_t Value;
    // Digits only: no sign, no radix prefix, no spaces.
    if (Digits.getAsInteger(10, Value))
        return not_intrinsic;
    // Any other number is an identifier of LLVM's own, or none at all.
    if (Value < FirstDrovaneIntrinsic || Value > LastDrovaneIntrinsic)
        return not_intrinsic;
    return static_cast<ID>(Value);
}

std::string getName(ID Id, ArrayRef<Type *> Tys)
{
    if (!isDrovaneIntrinsic(Id))
        return std::string();
    std::string Result = (NamePrefix + Twine(Id)).str();
    for (Type *Ty : Tys) {
        Result += '.';
        Result += getMangledTypeStr(Ty);
    }
    return Result;
}

StringRef getShortName(ID Id)
{
    const IntrinsicRecord *R = getRecord(Id);
    return R ? R->Name : "";
}

bool isOverloaded(ID Id)
{
    const IntrinsicRecord *R = getRecord(Id);
    return R && R->Overloaded;
}

AttributeList getAttributes(LLVMContext &Context, ID Id)
{
    const IntrinsicRecord *R = getRecord(Id);
    if (!R)
        return AttributeList();
    static const struct {
        uint8_t Bit;
        Attribute::AttrKind Kind;
    } Kinds[] = {
        {AB_NoUnwind, Attribute::NoUnwind},     {AB_Speculatable, Attribute::Speculatable},
        {AB_ReadNone, Attribute::ReadNone},     {AB_ReadOnly, Attribute::ReadOnly},
        {AB_Convergent, Attribute::Convergent}, {AB_NoDuplicate, Attribute::NoDuplicate},
        {AB_NoReturn, Attribute::NoReturn},
    };
    // No argmemonly: with no pointer operand it tells this LLVM that the call
    // touches no memory at all, and loads and stores would then move across
    // tile stores and blends. Without it the call may touch any memory.
    SmallVector<Attribute::AttrKind, 4> Present;
    for (const auto &K : Kinds)
        if (R->Attributes & K.Bit)
            Present.push_back(K.Kind);
    // Calls whose operands must stay as they are (interpolation, texturing,
    // tile access) are never merged into one call fed by phis: CFG sinking
    // honours nomerge.
    if (isInSet(Set::FixedOperand, Id))
        Present.push_back(Attribute::NoMerge);
    return AttributeList::get(Context, AttributeList::FunctionIndex, Present);
}

bool isArgMemOnly(ID Id)
{
    const IntrinsicRecord *R = getRecord(Id);
    return R && (R->Attributes & AB_ArgMemOnly);
}

Function *getDeclaration(Module *M, ID Id, ArrayRef<Type *> Tys)
{
    if (!M)
        return nullptr;
    FunctionType *FT = getType(M->getContext(), Id, Tys);
    if (!FT)
        return nullptr;
    std::string Name = getName(Id, Tys);
    // LLVM would hand back a cast of a global of another type; a declaration
    // of the wrong type is of no use to a caller that builds calls on it.
    if (GlobalValue *Existing = M->getNamedValue(Name)) {
        Function *F = dyn_cast<Function>(Existing);
        return F && F->getFunctionType() == FT ? F : nullptr;
    }
    auto *F = dyn_cast<Function>(M->getOrInsertFunction(Name, FT).getCallee());
    // Set here: for a name reserved to LLVM, getOrInsertFunction leaves out
    // the attributes it is given, expecting the intrinsic's own.
    if (F)
        F->setAttributes(getAttributes(M->getContext(), Id));
    return F;
}

StringRef getBuiltinName(ID Id)
{
    const IntrinsicRecord *R = getRecord(Id);
    return R ? R->Builtin : "";
}

ID getIntrinsicForGCCBuiltin(StringRef TargetPrefix, StringRef BuiltinName)
{
    if (TargetPrefix != "drovane")
        return not_intrinsic;
    const uint16_t *End = BuiltinOrder + NumDrovaneIntrinsics;
    const uint16_t *It = std::lower_bound(BuiltinOrder, End, BuiltinName, [](uint16_t Index, StringRef Key) {
        return StringRef(Records[Index].Builtin) < Key;
    });
    if (It == End || StringRef(Records[*It].Builtin) != BuiltinName)
        return not_intrinsic;
    return FirstDrovaneIntrinsic + *It;
}

} // namespace intrinsic
} // namespace vexa
