#ifndef VEXA_LLX_INTRINSICS_H
#define VEXA_LLX_INTRINSICS_H

// The Drovane intrinsics: identifiers 1379 to 1663, named "llvm.drovane."
// and the decimal identifier (with "." and a mangled type per overloaded
// type after it). The LLVM we link gives such functions intrinsic ID 0, and
// uses these very numbers for intrinsics of its own, so a Drovane identifier
// is only ever asked of this table: take it with lookupIntrinsicID, never
// with Function::getIntrinsicID, and never hand it to llvm::Intrinsic
// functions or IRBuilder::CreateIntrinsic.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/Intrinsics.h>

#include <string>

namespace llvm {
class Function;
class FunctionType;
class LLVMContext;
class Module;
class Type;
class raw_ostream;
} // namespace llvm

namespace vexa {
namespace intrinsic {

using ID = unsigned;

enum : ID {
    not_intrinsic = 0,
#define VEXA_LLX_DROVANE_INTRINSIC(Id, Name) drovane_##Name = Id,
#include "compiler/llvm-changes/ir/vexa_llx_intrinsic_names.inc"
#undef VEXA_LLX_DROVANE_INTRINSIC
};

constexpr ID FirstDrovaneIntrinsic = 1379;
constexpr ID LastDrovaneIntrinsic = 1663;
constexpr unsigned NumDrovaneIntrinsics = LastDrovaneIntrinsic - FirstDrovaneIntrinsic + 1;

inline bool isDrovaneIntrinsic(ID Id)
{
    return Id - FirstDrovaneIntrinsic < NumDrovaneIntrinsics;
}

// The identifier of a function name: "llvm.drovane." then one or more
// decimal digits (leading zeros allowed), then the end or a "." and anything.
// Only the group's own numbers answer; every other name gives not_intrinsic.
ID lookupIntrinsicID(llvm::StringRef Name);

// "llvm.drovane.<id>", and for an overloaded intrinsic the suffix of each of
// Tys. Empty for an identifier outside the group.
std::string getName(ID Id, llvm::ArrayRef<llvm::Type *> Tys = llvm::None);
// The descriptive name ("abs" for 1379), "" outside the group.
llvm::StringRef getShortName(ID Id);
bool isOverloaded(ID Id);
// Number of type variables Tys must give (0 when not overloaded).
unsigned getNumOverloadedTypes(ID Id);

// The signature as LLVM's intrinsic descriptors, so that LLVM's own
// matcher checks a function type against it. Empty outside the group.
void getIntrinsicInfoTableEntries(ID Id, llvm::SmallVectorImpl<llvm::Intrinsic::IITDescriptor> &Table);
// The function type for the overloaded types Tys; null outside the group or
// when Tys are not as many as the type variables or not of their classes.
llvm::FunctionType *getType(llvm::LLVMContext &Context, ID Id, llvm::ArrayRef<llvm::Type *> Tys = llvm::None);
// The function attributes; none are on parameters or the result.
llvm::AttributeList getAttributes(llvm::LLVMContext &Context, ID Id);
// Whether the back end means the intrinsic to touch only memory reached
// through its operands. No declaration says so (see getAttributes).
bool isArgMemOnly(ID Id);

// The declaration of Id in M for Tys: the same Function on every request.
// Null when getType gives none or when M has the name with another type.
llvm::Function *getDeclaration(llvm::Module *M, ID Id, llvm::ArrayRef<llvm::Type *> Tys = llvm::None);

// "__builtin_drovane_<short name>" for all but two; "" outside the group.
llvm::StringRef getBuiltinName(ID Id);
// The intrinsic of a builtin name for a target prefix: an exact match, and
// only the prefix "drovane" has any.
ID getIntrinsicForGCCBuiltin(llvm::StringRef TargetPrefix, llvm::StringRef BuiltinName);

// The type suffix of Ty in an overloaded intrinsic's name, as LLVM mangles
// it ("f32", "v3f32", "p1i8", "sl_f32f16s", ...).
std::string getMangledTypeStr(llvm::Type *Ty);

// The signature check LLVM's verifier makes of its own intrinsics, for a
// function whose name is a Drovane intrinsic: a declaration, of a type the
// signature admits, named exactly getName of the types it gave. True when
// broken, as llvm::verifyFunction; a message goes to OS when given. Any
// other function passes.
bool verifyIntrinsicDeclaration(const llvm::Function &F, llvm::raw_ostream *OS = nullptr);
// llvm::verifyModule, then the check above for every function of M.
bool verifyModule(const llvm::Module &M, llvm::raw_ostream *OS = nullptr);

} // namespace intrinsic
} // namespace vexa

#endif
