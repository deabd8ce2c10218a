/*
 * Fills the entry block of the pilot function. vexa_pilot_emit_entry first leaves the buffer table
 * in the builder, then vexa_pilot_materialize walks a chosen value's operands depth first and
 * hands each instruction to vexa_pilot_clone_instruction. That order matters: a uniform load
 * becomes address arithmetic only when GfxHal is set and the table is there, otherwise the call is
 * copied as it stands. Code is appended to one block, so what the buffer cache and the value map
 * remember dominates whatever is emitted later.
 */
#include "compiler/backend/passes/shader/vexa_passes_pilot_body.h"

#include "compiler/backend/passes/alloc/vexa_passes_uniform_allocation.h"
#include "compiler/backend/passes/alloc/vexa_passes_uniform_rewrite.h"
#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace vexa {

namespace {

// The lookup goes by the callee's name. A value that is no call, or an indirect call, gives
// not_intrinsic, so callers can compare the result without testing the value first.
unsigned bodypDrovaneId(const Value *V)
{
    const auto *Call = dyn_cast<CallInst>(V);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    return Callee ? vi::lookupIntrinsicID(Callee->getName()) : vi::not_intrinsic;
}

// A pointer to Ty in address space 1 at the 64-bit address Base + Offset.
Value *bodypAddress(VexaPilotBuilder &P, Value *Base, uint64_t Offset, Type *Ty)
{
    Value *Address = Offset != 0 ? P.B.CreateAdd(Base, P.B.getInt64(Offset)) : Base;
    return P.B.CreateIntToPtr(Address, PointerType::get(Ty, 1));
}

// Kinds without a case of their own, such as 2 and 5, also get the "tese" name.
const char *bodypDataAreaName(unsigned StageKind)
{
    switch (StageKind) {
    case 0:
        return "gl_vexa_rmu_data_area_ptr_vert";
    case 1:
        return "gl_vexa_rmu_data_area_ptr_frag";
    case 3:
        return "gl_vexa_rmu_data_area_ptr_comp";
    case 4:
        return "gl_vexa_rmu_data_area_ptr_tesc";
    case 6:
        return "gl_vexa_rmu_data_area_ptr_geom";
    default:
        return "gl_vexa_rmu_data_area_ptr_tese";
    }
}

// Base and size of the buffer a uniform load reads, from the remap table
// or the resource table; Overflow is the index check under robustness.
// The count of the buffer array a 1461 call names; 0 when unknown.
uint32_t bodypArrayCount(const Value *Buffer)
{
    // Only a get_buffer_of call leads to a symbol here. A missing symbol, or a type without tpar,
    // gives 0, and the caller then emits no clamp.
    if (bodypDrovaneId(Buffer) != vi::drovane_get_buffer_of)
        return 0;
    const MDNode *Entry = vexa_uniform_entry(cast<CallInst>(Buffer)->getArgOperand(0));
    const VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
    return S && S->type.tpar ? S->type.tpar->array_size : 0;
}

// Index and Overflow are results too: Index becomes the value really used for the table read, and
// Overflow is written only under robustness, so the caller must start it at null. The base comes
// back as an integer from the remap table but as a pointer from the resource table.
std::pair<Value *, Value *> bodypBuffer(VexaPilotBuilder &P, Value *&Index, Value *Mode, Value *&Overflow,
                                        const Value *Buffer)
{
    IRBuilder<> &B = P.B;
    Type *I64 = B.getInt64Ty();
    if (!P.Flags.ResourceTableLayout) {
        // An index past the end reads slot 0 instead of running off the table, and the flag lets
        // the caller spoil the address. With a count of 4, index 6 reads slot 0 with the flag set.
        if (P.Flags.Robustness && P.BufferCount != nullptr) {
            Overflow = B.CreateICmpUGE(Index, P.BufferCount, "is_buffer_index_overflow");
            Index = B.CreateSelect(Overflow, B.getInt32(0), Index);
        }
        Value *Slot = B.CreateGEP(I64, P.Table, Index);
        Value *Entry = vexa_pilot_load_named(P, Slot, "remap_table_entry");
        // Bits 12 and up of the entry hold the address without its low 4 bits. Shifting by 8 puts
        // them at bit 4, and the mask clears the size bits that moved along.
        Value *Base = B.CreateAnd(B.CreateLShr(Entry, 8), B.getInt64(-16), "buffer_base_ptr");
        Value *Size = nullptr;
        // The low 12 bits hold the size in 16-byte units less one: 3 gives (3 + 1) * 16 = 64
        // bytes, 4095 gives 65536. A size of zero cannot be expressed.
        if (P.Flags.Robustness)
            Size = B.CreateMul(B.CreateAdd(B.CreateAnd(B.CreateTrunc(Entry, B.getInt32Ty()), 4095), B.getInt32(1)),
                               B.getInt32(16), "buffer_size_in_bytes");
        return {Base, Size};
    }
    // Two 64-bit words per index: the buffer address in the low 56 bits of
    // the first, the count of buffers and the size in the second.
    (void)Mode;
    if (P.Flags.Robustness) {
        // With an array of 4, index 9 becomes 3. Skipping a count of 0 also keeps Count - 1 from
        // wrapping.
        if (uint32_t Count = bodypArrayCount(Buffer)) {
            Value *Last = ConstantInt::get(Index->getType(), Count - 1);
            Index = B.CreateSelect(B.CreateICmpUGT(Index, Last), Last, Index, "buffer_index_clamp");
        }
    }
    // The index is widened before it is doubled, so the shift cannot lose a bit. Index 3 lands on
    // word 6, which is byte 48.
    Value *Slot = B.CreateGEP(I64, P.Table, B.CreateShl(B.CreateZExt(Index, I64), 1));
    Value *Word = vexa_pilot_load_named(P, Slot, "srt_entry");
    Value *Base = B.CreateAnd(Word, B.getInt64((uint64_t(1) << 56) - 1), "srt_entry_ptr");
    Value *Size = nullptr;
    if (P.Flags.Robustness) {
        Value *Second = vexa_pilot_load_named(P, B.CreateGEP(I64, Slot, B.getInt64(1)), "srt_entry_size");
        // The count sits in the upper half of the entry's second word, so the index test follows
        // the table read and takes effect on the buffer address, through Overflow.
        Value *Count = B.CreateTrunc(B.CreateLShr(Second, 32), B.getInt32Ty(), "number_uniform_buffers_in_srt");
        Overflow = B.CreateICmpUGE(Index, Count, "is_buffer_index_overflow");
        Size = B.CreateTrunc(Second, B.getInt32Ty(), "buffer_size_in_bytes");
    }
    return {B.CreateIntToPtr(Base, B.getInt8PtrTy(1), "buffer_ptr"), Size};
}

// The cache key of a uniform load's buffer.
Value *bodypBufferKey(VexaPilotBuilder &P, Value *Buffer)
{
    // Loads of different symbols in one default uniform buffer share a key, the part of the
    // binding above its low 16 bits: 0x20005 gives 2. Constants are unique in a context, so equal
    // numbers are the same pointer. On that path the symbol is also marked as read from memory.
    unsigned Id = bodypDrovaneId(Buffer);
    if (Id == vi::drovane_get_buffer_of)
        return cast<CallInst>(Buffer)->getArgOperand(0);
    if (Id != vi::drovane_default_uniform_buffer)
        return Buffer;
    const MDNode *Entry = vexa_uniform_entry(cast<CallInst>(Buffer)->getArgOperand(0));
    VexaSymbol *S = Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
    if (S == nullptr)
        return Buffer;
    S->flags |= VexaSymbolReadFromMemory;
    return P.B.getInt32(S->binding / 65536);
}

Value *bodypUniformLoad(VexaPilotBuilder &P, CallInst *I, ArrayRef<Value *> Operands)
{
    IRBuilder<> &B = P.B;
    // These are the operands already rebuilt in the pilot. The cache key below uses the call's
    // original arguments instead, which are the same values for each load that names them.
    Value *Index = Operands[0], *Offset = Operands[1], *Mode = Operands[2];
    Value *IndexOverflow = nullptr;
    std::pair<Value *, Value *> Buffer = bodypBuffer(P, Index, Mode, IndexOverflow, I->getArgOperand(0));
    Value *Base =
        Buffer.first->getType()->isPointerTy() ? Buffer.first : B.CreateIntToPtr(Buffer.first, B.getInt8PtrTy(1));
    // The index check goes into the base before it is cached, so later loads with the same key
    // inherit it. The offset check further down belongs to one load and stays out of the cache.
    if (P.Flags.Robustness)
        Base = vexa_pilot_poison_address(P, Base, IndexOverflow);
    // Under the resource-table layout a constant mode of 62 does not tell buffers apart, so the
    // buffer argument itself takes its place in the key.
    Value *ModeKey = P.Flags.ResourceTableLayout && isa<ConstantInt>(I->getArgOperand(2)) &&
                             cast<ConstantInt>(I->getArgOperand(2))->getZExtValue() == 62
                         ? I->getArgOperand(0)
                         : I->getArgOperand(2);
    auto Key = std::make_pair(bodypBufferKey(P, I->getArgOperand(0)), ModeKey);
    auto Found = P.BufferCache.find(Key);
    // Base and size are replaced together, since the bounds check below must use the size that
    // belongs to the base.
    if (Found != P.BufferCache.end()) {
        Base = Found->second.first;
        Buffer.second = Found->second.second;
    } else {
        P.BufferCache[Key] = {Base, Buffer.second};
    }
    Value *Pointer = Base;
    if (Buffer.second != nullptr && P.Flags.Robustness) {
        // The end of the access is compared, not its start. In a 64-byte buffer an 8-byte load at
        // offset 56 ends at 64 and passes, while one at 60 ends at 68 and gets the poisoned
        // address.
        Value *End = B.CreateAdd(Offset, B.getInt32(vexa_uniform_byte_count(I->getType())));
        Value *Past = B.CreateICmpUGT(End, Buffer.second, "is_buffer_overflow");
        Pointer = vexa_pilot_poison_address(P, Pointer, Past);
    }
    Value *Element = B.CreateGEP(B.getInt8Ty(), Pointer, Offset);
    Type *Target = PointerType::get(I->getType(), 1);
    if (Element->getType() != Target)
        Element = B.CreateBitCast(Element, Target);
    return B.CreateLoad(I->getType(), Element);
}

// Descriptor is written as soon as argument 2 is a constant, even when the answer is false.
// 0x501000 has 1 in bits 12 to 14 and 5 in bits 20 to 22, so it qualifies.
bool bodypModifiedLod(const CallInst *I, uint64_t &Descriptor)
{
    if (I->arg_size() < 3)
        return false;
    const auto *D = dyn_cast<ConstantInt>(I->getArgOperand(2));
    if (D == nullptr)
        return false;
    Descriptor = D->getZExtValue();
    uint64_t Kind = (Descriptor >> 12) & 7, Lod = (Descriptor >> 20) & 7;
    return Kind != 6 && (Lod == 5 || Lod == 7);
}

Value *bodypTexture(VexaPilotBuilder &P, CallInst *I, ArrayRef<Value *> Operands, uint64_t D)
{
    auto Field = [D](unsigned Low, unsigned Bits) { return static_cast<uint32_t>((D >> Low) & ((1u << Bits) - 1)); };
    // A 6-bit field of 16 stands for "no index" and becomes -1. With low bits 0x402, Index(0) is 2
    // and Index(6) is 16, hence -1.
    auto Index = [&](unsigned Low) {
        uint32_t V = Field(Low, 6);
        return V == 16 ? -1 : static_cast<int32_t>(V);
    };
    // bodypModifiedLod lets only 5 and 7 through in bits 20 to 22: 5 stays 5, and 7 turns into 6.
    VexaTextureParams Params = {Field(12, 3),
                                Field(15, 1),
                                Field(16, 1),
                                Field(17, 1),
                                Field(18, 2),
                                Field(20, 3) == 5 ? 5u : 6u,
                                Field(24, 4),
                                Field(28, 1),
                                Index(0),
                                Index(6),
                                0,
                                0};
    // Argument 2 is left out because its bits already travel in Params. Counting by arg_size also
    // leaves out the callee, which is the last operand of a call.
    SmallVector<Value *, 8> Args;
    for (unsigned A = 0; A < I->arg_size(); ++A)
        if (A != 2)
            Args.push_back(Operands[A]);
    return vexa_emit_texture_call(P.B, *P.M, Args.data(), static_cast<uint32_t>(Args.size()), "modified_lod_lookup",
                                  I->getType(), Params);
}

} // namespace

// The entry block must exist already and must not have a terminator yet, because the builder
// appends at its end.
VexaPilotBuilder::VexaPilotBuilder(Function &Pilot, const VexaPilotFlags &Flags)
    : B(&Pilot.getEntryBlock()), Pilot(&Pilot), M(Pilot.getParent()), Flags(Flags)
{
}

LoadInst *vexa_pilot_load_named(VexaPilotBuilder &P, Value *Pointer, const Twine &Name)
{
    // The loaded type is taken from the pointer, so the caller picks it by the cast it makes. This
    // relies on typed pointers.
    Type *Ty = Pointer->getType()->getPointerElementType();
    return P.B.CreateLoad(Ty, Pointer, Name);
}

Value *vexa_pilot_poison_address(VexaPilotBuilder &P, Value *Pointer, Value *Flag)
{
    if (Flag == nullptr)
        return Pointer;
    IRBuilder<> &B = P.B;
    // Lane 1 is the upper half of the address. 0x0000007F12345678 turns into 0x8800000012345678
    // when the flag holds. A select is used rather than a branch, so the pilot remains a single
    // block.
    Value *Lanes = B.CreateBitCast(B.CreatePtrToInt(Pointer, B.getInt64Ty()), FixedVectorType::get(B.getInt32Ty(), 2));
    Value *High = B.CreateSelect(Flag, B.getInt32(0x88000000u), B.CreateExtractElement(Lanes, uint64_t(1)));
    Value *Poisoned = B.CreateBitCast(B.CreateInsertElement(Lanes, High, uint64_t(1)), B.getInt64Ty());
    return B.CreateIntToPtr(Poisoned, Pointer->getType());
}

Value *vexa_pilot_emit_entry(VexaPilotBuilder &P, unsigned StageKind)
{
    IRBuilder<> &B = P.B;
    Module &M = *P.M;
    Type *I64 = B.getInt64Ty();
    // Without GfxHal the address is read through an 8-byte symbol named after the stage. Table
    // stays null on this path, and null comes back when the symbol cannot be created.
    if (!P.Flags.GfxHal) {
        const char *Name = bodypDataAreaName(StageKind);
        VexaSymbolBuilder Symbol(M);
        if (!Symbol)
            return nullptr;
        Symbol.setName(Name, static_cast<uint32_t>(strlen(Name)));
        Symbol.setAddress(0xFFFFFFFFu);
        Symbol.setAddressSpace(100);
        Symbol.setAlignment(1);
        Symbol.setScalarType(3, 1, 3);
        Symbol.setSize(8);
        Value *S = MetadataAsValue::get(M.getContext(), Symbol.getEntry());
        Value *Buffer = B.CreateCall(vi::getDeclaration(&M, vi::drovane_default_uniform_buffer), {S});
        Value *Offset = B.CreateCall(vi::getDeclaration(&M, vi::drovane_get_uniform_buffer_offset, {B.getInt32Ty()}),
                                     {S, B.getInt32(8)});
        P.FauBufferAddress = B.CreateCall(vi::getDeclaration(&M, vi::drovane_ld_uniform_fau, {I64}),
                                          {Buffer, Offset, B.getInt32(-1), S});
        return P.FauBufferAddress;
    }
    // The pilot's first argument is the 64-bit address of the driver's block. Offset 0x38 means
    // different things in the two layouts: the FAU address with a resource table, the RSD pointer
    // without one.
    Value *R = P.Pilot->getArg(0);
    P.FauBufferAddress =
        vexa_pilot_load_named(P, bodypAddress(P, R, P.Flags.ResourceTableLayout ? 0x38 : 0x30, I64), "fau_buffer_addr");
    if (!P.Flags.ResourceTableLayout) {
        P.Table = vexa_pilot_load_named(P, bodypAddress(P, R, 0x18, PointerType::get(I64, 1)), "uniform_remap_ptr");
        if (P.Flags.Robustness) {
            Value *Descriptor = vexa_pilot_load_named(P, bodypAddress(P, R, 0x38, I64), "RSD_ptr");
            Value *Count =
                vexa_pilot_load_named(P, bodypAddress(P, Descriptor, 0x10, B.getInt8Ty()), "number_uniform_buffers");
            // The count is a single byte in memory and is widened to match the 32-bit index it is
            // compared with.
            P.BufferCount = B.CreateZExt(Count, B.getInt32Ty());
        }
    } else {
        Value *Root = vexa_pilot_load_named(P, bodypAddress(P, R, 0x20, I64), "srt_root_and_size");
        // The low 6 bits are not part of the address: 0x1000C3 gives a root of 0x1000C0.
        P.Table = B.CreateIntToPtr(B.CreateAnd(Root, B.getInt64(~uint64_t(63))), PointerType::get(I64, 1), "srt_root");
    }
    return P.FauBufferAddress;
}

// Each instruction is rebuilt once and remembered in Map, so shared operands are not emitted
// twice. Operands are followed without asking whether the pilot can compute them, so V must be
// computable; a chain has to go through vexa_pilot_prepare_reassociation first. Phis are never
// computable, which keeps the recursion free of cycles.
Value *vexa_pilot_materialize(VexaPilotBuilder &P, Value *V, VexaPilotValueMap &Map)
{
    auto *I = dyn_cast<Instruction>(V);
    if (I == nullptr)
        return V;
    if (Value *Rebuilt = Map[I].Rebuilt)
        return Rebuilt;
    SmallVector<Value *, 8> Operands;
    for (Value *Op : I->operands())
        Operands.push_back(isa<Instruction>(Op) ? vexa_pilot_materialize(P, Op, Map) : Op);
    Value *Rebuilt = vexa_pilot_clone_instruction(P, I, Operands);
    Map[I].Rebuilt = Rebuilt;
    return Rebuilt;
}

Value *vexa_pilot_clone_instruction(VexaPilotBuilder &P, Instruction *I, ArrayRef<Value *> Operands)
{
    unsigned Id = bodypDrovaneId(I);
    auto *Call = dyn_cast<CallInst>(I);
    // The table exists only after vexa_pilot_emit_entry has run with GfxHal set.
    if (P.Flags.GfxHal && (Id == vi::drovane_ld_uniform || Id == vi::drovane_ld_uniform_fau) && P.Table != nullptr)
        return bodypUniformLoad(P, Call, Operands);
    uint64_t Descriptor = 0;
    // The candidate analysis refuses these four calls under GfxHal, so this serves the other
    // drivers. A null result from the texture emitter falls through to the plain copy.
    if ((Id == 1646 || Id == 1647 || Id == 1654 || Id == 1655) && bodypModifiedLod(Call, Descriptor))
        if (Value *Texture = bodypTexture(P, Call, Operands, Descriptor))
            return Texture;
    // A clone still points at the operands of the shader function. Each one is replaced, the
    // callee of a call included, so that nothing in the pilot refers to another function's
    // instructions.
    Instruction *Copy = I->clone();
    for (unsigned Op = 0; Op < Operands.size(); ++Op)
        Copy->setOperand(Op, Operands[Op]);
    return P.B.Insert(Copy);
}

} // namespace vexa
