#include "compiler/llvm-changes/ir/vexa_llx_intrinsicsp.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

using namespace llvm;
using IITDescriptor = Intrinsic::IITDescriptor;

namespace vexa {
namespace intrinsic {

namespace {

// One type of the codes at P, with its element, pointee or fields.
void decodeType(const uint8_t *&P, SmallVectorImpl<IITDescriptor> &Table)
{
    switch (static_cast<SignatureCode>(*P++)) {
    case SC_Void:
        Table.push_back(IITDescriptor::get(IITDescriptor::Void, 0));
        return;
    case SC_VarArg:
        Table.push_back(IITDescriptor::get(IITDescriptor::VarArg, 0));
        return;
    case SC_Metadata:
        Table.push_back(IITDescriptor::get(IITDescriptor::Metadata, 0));
        return;
    case SC_Half:
        Table.push_back(IITDescriptor::get(IITDescriptor::Half, 0));
        return;
    case SC_Float:
        Table.push_back(IITDescriptor::get(IITDescriptor::Float, 0));
        return;
    case SC_Double:
        Table.push_back(IITDescriptor::get(IITDescriptor::Double, 0));
        return;
    case SC_Integer:
        Table.push_back(IITDescriptor::get(IITDescriptor::Integer, *P++));
        return;
    case SC_Vector:
        Table.push_back(IITDescriptor::getVector(*P++, false));
        decodeType(P, Table);
        return;
    case SC_Pointer:
        Table.push_back(IITDescriptor::get(IITDescriptor::Pointer, *P++));
        decodeType(P, Table);
        return;
    case SC_Struct: {
        unsigned Fields = *P++;
        Table.push_back(IITDescriptor::get(IITDescriptor::Struct, Fields));
        for (unsigned I = 0; I < Fields; I++)
            decodeType(P, Table);
        return;
    }
    case SC_Argument:
        Table.push_back(IITDescriptor::get(IITDescriptor::Argument, *P++));
        return;
    }
}

// The type the descriptors at the front of Infos describe, taking them off;
// null when Tys lack a type variable or a type cannot be built of its parts.
Type *buildType(ArrayRef<IITDescriptor> &Infos, ArrayRef<Type *> Tys, LLVMContext &Context)
{
    IITDescriptor D = Infos.front();
    Infos = Infos.slice(1);
    switch (D.Kind) {
    case IITDescriptor::Void:
        return Type::getVoidTy(Context);
    case IITDescriptor::Metadata:
        return Type::getMetadataTy(Context);
    case IITDescriptor::Half:
        return Type::getHalfTy(Context);
    case IITDescriptor::Float:
        return Type::getFloatTy(Context);
    case IITDescriptor::Double:
        return Type::getDoubleTy(Context);
    case IITDescriptor::Integer:
        return IntegerType::get(Context, D.Integer_Width);
    case IITDescriptor::Vector: {
        Type *Element = buildType(Infos, Tys, Context);
        if (!Element || !VectorType::isValidElementType(Element))
            return nullptr;
        return VectorType::get(Element, D.Vector_Width);
    }
    case IITDescriptor::Pointer: {
        Type *Pointee = buildType(Infos, Tys, Context);
        if (!Pointee || !PointerType::isValidElementType(Pointee))
            return nullptr;
        return PointerType::get(Pointee, D.Pointer_AddressSpace);
    }
    case IITDescriptor::Struct: {
        SmallVector<Type *, 4> Fields;
        for (unsigned I = 0; I < D.Struct_NumElements; I++) {
            Type *Field = buildType(Infos, Tys, Context);
            if (!Field || !StructType::isValidElementType(Field))
                return nullptr;
            Fields.push_back(Field);
        }
        return StructType::get(Context, Fields);
    }
    case IITDescriptor::Argument:
        return D.getArgumentNumber() < Tys.size() ? Tys[D.getArgumentNumber()] : nullptr;
    default:
        return nullptr;
    }
}

bool report(raw_ostream *OS, const Function &F, const Twine &Message)
{
    if (OS)
        *OS << Message << "\n  " << F.getName() << "\n";
    return true;
}

} // namespace

void getIntrinsicInfoTableEntries(ID Id, SmallVectorImpl<IITDescriptor> &Table)
{
    const IntrinsicRecord *R = getRecord(Id);
    if (!R)
        return;
    const uint8_t *P = getSignatureCodes() + R->SignatureOffset;
    for (unsigned I = 0; I < R->SignatureTypes; I++)
        decodeType(P, Table);
}

unsigned getNumOverloadedTypes(ID Id)
{
    SmallVector<IITDescriptor, 8> Table;
    intrinsic::getIntrinsicInfoTableEntries(Id, Table);
    unsigned Count = 0;
    for (const IITDescriptor &D : Table)
        if (D.Kind == IITDescriptor::Argument && D.getArgumentKind() != IITDescriptor::AK_MatchType)
            Count++;
    return Count;
}

FunctionType *getType(LLVMContext &Context, ID Id, ArrayRef<Type *> Tys)
{
    if (!isDrovaneIntrinsic(Id) || Tys.size() != getNumOverloadedTypes(Id))
        return nullptr;
    for (Type *Ty : Tys)
        if (!Ty)
            return nullptr;
    SmallVector<IITDescriptor, 8> Table;
    intrinsic::getIntrinsicInfoTableEntries(Id, Table);
    ArrayRef<IITDescriptor> Infos = Table;
    Type *Result = buildType(Infos, Tys, Context);
    if (!Result || !FunctionType::isValidReturnType(Result))
        return nullptr;
    SmallVector<Type *, 8> Params;
    bool VarArg = false;
    while (!Infos.empty()) {
        if (Infos.front().Kind == IITDescriptor::VarArg) {
            VarArg = true;
            break;
        }
        Type *Param = buildType(Infos, Tys, Context);
        if (!Param || !FunctionType::isValidArgumentType(Param))
            return nullptr;
        Params.push_back(Param);
    }
    FunctionType *FT = FunctionType::get(Result, Params, VarArg);
    // The classes of the type variables: LLVM's matcher gives back the
    // overloaded types it sees, which are Tys only when each fits its class.
    ArrayRef<IITDescriptor> Check = Table;
    SmallVector<Type *, 4> Seen;
    if (Intrinsic::matchIntrinsicSignature(FT, Check, Seen) != Intrinsic::MatchIntrinsicTypes_Match ||
        Intrinsic::matchIntrinsicVarArg(VarArg, Check) || ArrayRef<Type *>(Seen) != Tys)
        return nullptr;
    return FT;
}

std::string getMangledTypeStr(Type *Ty)
{
    std::string Result;
    if (!Ty)
        return Result;
    if (auto *PTy = dyn_cast<PointerType>(Ty)) {
        Result += "p" + utostr(PTy->getAddressSpace());
        // An opaque pointer has only its address space to show.
        if (!PTy->isOpaque())
            Result += getMangledTypeStr(PTy->getNonOpaquePointerElementType());
    } else if (auto *ATy = dyn_cast<ArrayType>(Ty)) {
        Result += "a" + utostr(ATy->getNumElements()) + getMangledTypeStr(ATy->getElementType());
    } else if (auto *STy = dyn_cast<StructType>(Ty)) {
        if (!STy->isLiteral()) {
            // An unnamed identified structure mangles to "s_" alone, so two
            // of them share a name; getDeclaration then refuses the second.
            Result += "s_";
            if (STy->hasName())
                Result += STy->getName();
        } else {
            Result += "sl_";
            for (Type *Field : STy->elements())
                Result += getMangledTypeStr(Field);
        }
        // Nested structures stay apart.
        Result += "s";
    } else if (auto *FTy = dyn_cast<FunctionType>(Ty)) {
        Result += "f_" + getMangledTypeStr(FTy->getReturnType());
        for (Type *Param : FTy->params())
            Result += getMangledTypeStr(Param);
        if (FTy->isVarArg())
            Result += "vararg";
        Result += "f";
    } else if (auto *VTy = dyn_cast<VectorType>(Ty)) {
        ElementCount Count = VTy->getElementCount();
        if (Count.isScalable())
            Result += "nx";
        Result += "v" + utostr(Count.getKnownMinValue()) + getMangledTypeStr(VTy->getElementType());
    } else {
        switch (Ty->getTypeID()) {
        case Type::VoidTyID:
            Result += "isVoid";
            break;
        case Type::MetadataTyID:
            Result += "Metadata";
            break;
        case Type::HalfTyID:
            Result += "f16";
            break;
        case Type::BFloatTyID:
            Result += "bf16";
            break;
        case Type::FloatTyID:
            Result += "f32";
            break;
        case Type::DoubleTyID:
            Result += "f64";
            break;
        case Type::X86_FP80TyID:
            Result += "f80";
            break;
        case Type::FP128TyID:
            Result += "f128";
            break;
        case Type::PPC_FP128TyID:
            Result += "ppcf128";
            break;
        case Type::X86_MMXTyID:
            Result += "x86mmx";
            break;
        case Type::X86_AMXTyID:
            Result += "x86amx";
            break;
        case Type::IntegerTyID:
            Result += "i" + utostr(cast<IntegerType>(Ty)->getBitWidth());
            break;
        default:
            // Labels and tokens are no overloaded types.
            break;
        }
    }
    return Result;
}

bool verifyIntrinsicDeclaration(const Function &F, raw_ostream *OS)
{
    ID Id = lookupIntrinsicID(F.getName());
    if (Id == not_intrinsic)
        return false;
    if (!F.isDeclaration())
        return report(OS, F, "Drovane intrinsics cannot be defined!");
    SmallVector<IITDescriptor, 8> Table;
    intrinsic::getIntrinsicInfoTableEntries(Id, Table);
    ArrayRef<IITDescriptor> Infos = Table;
    SmallVector<Type *, 4> Tys;
    FunctionType *FT = F.getFunctionType();
    switch (Intrinsic::matchIntrinsicSignature(FT, Infos, Tys)) {
    case Intrinsic::MatchIntrinsicTypes_NoMatchRet:
        return report(OS, F, "Drovane intrinsic has incorrect return type!");
    case Intrinsic::MatchIntrinsicTypes_NoMatchArg:
        return report(OS, F, "Drovane intrinsic has incorrect argument type!");
    case Intrinsic::MatchIntrinsicTypes_Match:
        break;
    }
    // What is left of the table must be nothing, or the "..." of a variable
    // argument list that the function has too.
    if (Intrinsic::matchIntrinsicVarArg(FT->isVarArg(), Infos))
        return report(OS, F, "Drovane intrinsic has incorrect number of arguments or variable arguments!");
    std::string Expected = getName(Id, Tys);
    if (Expected != F.getName())
        return report(OS, F, "Drovane intrinsic name not mangled correctly for type arguments! Should be: " + Expected);
    return false;
}

bool verifyModule(const Module &M, raw_ostream *OS)
{
    bool Broken = llvm::verifyModule(M, OS);
    for (const Function &F : M)
        Broken |= verifyIntrinsicDeclaration(F, OS);
    return Broken;
}

} // namespace intrinsic
} // namespace vexa
