/*
 * Finds, for each render target, what the alpha of its colour output is made of, and stores the
 * findings as packed records in the module's pool. The pass takes the first function that
 * qualifies as the shader and walks its blend calls. For each it traces element 3 of the colour
 * back to its source and classifies that source into the target's slot in Entries. A second step
 * links targets that share target 0's unclassified colour. The records are allocated and filled
 * last, once the number of known targets is settled.
 */
#include "compiler/backend/passes/shader/vexa_passes_alpha_info.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/ADT/APFloat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

#include <string.h>

using namespace llvm;

namespace vexa {

namespace {

constexpr unsigned RenderTargets = 8;

// These values are written unchanged into the record's kind, so renumbering them changes the
// output. AlphaUnknown must stay 0: it is the default of Entry::Kind, and a target of that kind
// gets no record.
enum AlphaKind : uint32_t {
    AlphaUnknown = 0,
    AlphaZero = 1,
    AlphaOne = 2,
    AlphaTexture = 3,
    AlphaUniform = 4,
    AlphaTextureTimesUniform = 5,
    AlphaAsTarget0 = 6,
};

// fsha.variant values whose function is the shader itself.
constexpr uint32_t VariantNormal = 0;
constexpr uint32_t VariantPilot = 0x80;

// A function with no function_metadata attachment is accepted as it is. With one, the record must
// be readable, the pilot flag clear and the variant exactly one of the two values above; a variant
// with further bits set does not match.
bool isAnalysed(const Function &F)
{
    if (F.isDeclaration())
        return false;
    if (!F.getMetadata("function_metadata"))
        return true;
    const VexaFunctionMetadata *R = getFunctionMD(F).getRecord();
    return R && !(R->fsha.flags & VexaPilotFunctionFlag) &&
           (R->fsha.variant == VariantNormal || R->fsha.variant == VariantPilot);
}

// The symbol record of the "symbols" entry a call names as operand 0.
const VexaSymbol *symbolOperand(const CallInst &Call)
{
    const auto *Wrapped = Call.arg_size() ? dyn_cast<MetadataAsValue>(Call.getArgOperand(0)) : nullptr;
    const auto *Entry = Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
    return Entry ? vexa_symbol_node_get_symbol(Entry) : nullptr;
}

uint32_t constantKind(const Constant *C, uint32_t Element)
{
    // A vector is first reduced to the one element asked for. An element that cannot be read gives
    // null, which the cast below turns into AlphaUnknown.
    if (C->getType()->isVectorTy())
        C = C->getAggregateElement(Element);
    const auto *F = dyn_cast_or_null<ConstantFP>(C);
    if (!F)
        return AlphaUnknown;
    // Negative zero counts as zero here too.
    if (F->isZero())
        return AlphaZero;
    // APFloat compares only values of the same format, so the double 1.0 is first converted to the
    // constant's own, for example half.
    APFloat One(1.0);
    bool LosesInfo = false;
    One.convert(F->getValueAPF().getSemantics(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return F->getValueAPF().compare(One) == APFloat::cmpEqual ? AlphaOne : AlphaUnknown;
}

CallInst *callOfEither(Value *V, intrinsic::ID A, intrinsic::ID B)
{
    CallInst *Call = vexa_intrinsic_call(V, A);
    return Call ? Call : vexa_intrinsic_call(V, B);
}

bool isIntrinsicCall(const Value *V)
{
    const auto *Call = dyn_cast<CallInst>(V);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    return Callee && Callee->isIntrinsic();
}

} // namespace

Value *vexa_trace_vector_element(Value *V, uint32_t &Element)
{
    // Each step moves V to one of its operands and adjusts Element to match, until V is something
    // the walk cannot look through.
    while (V) {
        if (isa<FPTruncInst>(V) || isa<FPExtInst>(V)) {
            V = cast<Instruction>(V)->getOperand(0);
        } else if (auto *Extract = dyn_cast<ExtractElementInst>(V)) {
            // With a variable index the walk stops at the extract itself, which classify does not
            // recognise, so the alpha ends up unknown.
            const auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
            if (!Index)
                return V;
            Element = static_cast<uint32_t>(Index->getZExtValue());
            V = Extract->getVectorOperand();
        } else if (auto *Insert = dyn_cast<InsertElementInst>(V)) {
            const auto *Index = dyn_cast<ConstantInt>(Insert->getOperand(2));
            if (!Index)
                return V;
            // Tracing element 3, an insert at 3 leads to the inserted scalar, whose element is 0;
            // an insert at 1 leaves element 3 alone, so the walk goes on into the vector operand.
            if (Index->getZExtValue() == Element) {
                Element = 0;
                V = Insert->getOperand(1);
            } else {
                V = Insert->getOperand(0);
            }
        } else if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(V)) {
            if (Element >= Shuffle->getShuffleMask().size())
                return nullptr;
            // Mask values number the lanes of both operands in a row. With two 4-lane operands,
            // mask value 6 is lane 2 of the second: 6 is not below 4, and 6 % 4 = 2. A negative
            // value marks an undefined lane.
            const int Lane = Shuffle->getMaskValue(Element);
            if (Lane < 0)
                return nullptr;
            // The split between the operands needs a lane count known at compile time, which a
            // scalable vector does not have.
            const auto *FirstType = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
            if (!FirstType)
                return nullptr;
            const unsigned N = FirstType->getNumElements();
            V = Shuffle->getOperand(static_cast<unsigned>(Lane) < N ? 0 : 1);
            Element = static_cast<uint32_t>(Lane) % N;
        } else {
            return V;
        }
    }
    return V;
}

char VexaAlphaInfo::ID = 0;

VexaAlphaInfo::VexaAlphaInfo() : ModulePass(ID) {}

bool VexaAlphaInfo::doInitialization(Module &)
{
    Entries.resize(RenderTargets);
    return true;
}

bool VexaAlphaInfo::doFinalization(Module &)
{
    // The entries hold plain pointers to IR values and symbol names that they do not own, so they
    // are dropped with the module.
    Entries.clear();
    return true;
}

// Returns the kind and, for a uniform or a texture, also stores the name and component in Target.
// The two use separate fields, so both sides of a product can be classified into the same entry.
uint32_t VexaAlphaInfo::classify(Entry &Target, Value *V, uint32_t Element) const
{
    if (!V)
        return AlphaUnknown;
    if (const auto *C = dyn_cast<Constant>(V))
        return constantKind(C, Element);
    if (CallInst *Load = callOfEither(V, intrinsic::drovane_ld_uniform, intrinsic::drovane_ld_uniform_fau)) {
        if (Load->arg_size() < 2)
            return AlphaUnknown;
        // Loads from the default uniform buffer alone are recognised; another buffer gives
        // AlphaUnknown.
        CallInst *Base = vexa_intrinsic_call(Load->getArgOperand(0), intrinsic::drovane_default_uniform_buffer);
        if (!Base)
            return AlphaUnknown;
        Value *Offset = Load->getArgOperand(1);
        // The offset is either the symbol's offset call itself or that call plus a constant, with
        // the constant as second operand.
        if (auto *Add = dyn_cast<BinaryOperator>(Offset); Add && Add->getOpcode() == Instruction::Add) {
            const auto *K = dyn_cast<ConstantInt>(Add->getOperand(1));
            if (!K || !isIntrinsicCall(Add->getOperand(0)))
                return AlphaUnknown;
            // The constant is in bytes and is turned into a count of loaded values: for a 4-byte
            // float load at offset + 12, Element 0 becomes 3. The zero check guards the division.
            const uint64_t Size = Load->getModule()->getDataLayout().getTypeStoreSize(Load->getType());
            if (Size != 0)
                Element += static_cast<uint32_t>(K->getZExtValue() / Size);
            Offset = Add->getOperand(0);
        }
        if (!vexa_intrinsic_call(Offset, intrinsic::drovane_get_uniform_buffer_offset))
            return AlphaUnknown;
        const VexaSymbol *Uniform = symbolOperand(*Base);
        if (!Uniform || !Uniform->type.tpge)
            return AlphaUnknown;
        Target.UniformName = Uniform->name.data;
        Target.UniformComponent = Element;
        return AlphaUniform;
    }
    if (CallInst *Texture = callOfEither(V, intrinsic::drovane_tex, intrinsic::drovane_tex_conv)) {
        if (Texture->arg_size() < 5)
            return AlphaUnknown;
        Value *Sampler = Texture->getArgOperand(4);
        // Peels integer casts and masks that keep the low 16 bits off the sampler operand, in any
        // order and number, to reach the index call beneath. Another mask ends the loop, and the
        // match below then fails.
        for (;;) {
            if (isa<TruncInst>(Sampler) || isa<ZExtInst>(Sampler)) {
                Sampler = cast<Instruction>(Sampler)->getOperand(0);
                continue;
            }
            auto *And = dyn_cast<BinaryOperator>(Sampler);
            const auto *Mask =
                And && And->getOpcode() == Instruction::And ? dyn_cast<ConstantInt>(And->getOperand(1)) : nullptr;
            if (!Mask || Mask->getZExtValue() != 0xFFFF)
                break;
            Sampler = And->getOperand(0);
        }
        CallInst *Index = vexa_intrinsic_call(Sampler, intrinsic::drovane_get_imagesampler_index);
        const VexaSymbol *Symbol = Index ? symbolOperand(*Index) : nullptr;
        if (!Symbol || !Symbol->type.tpsa)
            return AlphaUnknown;
        Target.SamplerName = Symbol->name.data;
        Target.SamplerComponent = Element;
        return AlphaTexture;
    }
    return AlphaUnknown;
}

bool VexaAlphaInfo::runOnModule(Module &M)
{
    // Covers a run that finds the entries not yet sized or already cleared.
    if (Entries.size() < RenderTargets)
        Entries.resize(RenderTargets);
    for (Entry &E : Entries)
        E.Kind = AlphaUnknown;

    Function *Shader = nullptr;
    for (Function &F : M)
        if (isAnalysed(F)) {
            Shader = &F;
            break;
        }
    if (!Shader)
        return true;

    for (Instruction &I : instructions(*Shader)) {
        CallInst *Output = callOfEither(&I, intrinsic::drovane_blend, intrinsic::drovane_ublend);
        if (!Output || Output->arg_size() < 2)
            continue;
        const auto *Target = dyn_cast<ConstantInt>(Output->getArgOperand(1));
        // Only eight render targets carry alpha information.
        if (!Target || Target->getZExtValue() >= RenderTargets)
            continue;
        Entry &E = Entries[Target->getZExtValue()];
        E.Colour = Output->getArgOperand(0);
        // Alpha is the fourth element of the colour vector.
        uint32_t Element = 3;
        Value *Source = vexa_trace_vector_element(E.Colour, Element);
        if (!Source) {
            E.Kind = AlphaUnknown;
            continue;
        }
        if (auto *Mul = dyn_cast<BinaryOperator>(Source); Mul && Mul->getOpcode() == Instruction::FMul) {
            uint32_t Kinds[2];
            for (unsigned Side = 0; Side < 2; ++Side) {
                // The trace overwrites its element argument, so each side starts from its own
                // copy.
                uint32_t SideElement = Element;
                Value *SideSource = vexa_trace_vector_element(Mul->getOperand(Side), SideElement);
                Kinds[Side] = classify(E, SideSource, SideElement);
            }
            // The factors may come in either order, but one must be a texture and the other a
            // uniform.
            if ((Kinds[0] == AlphaTexture && Kinds[1] == AlphaUniform) ||
                (Kinds[0] == AlphaUniform && Kinds[1] == AlphaTexture))
                E.Kind = AlphaTextureTimesUniform;
            continue;
        }
        E.Kind = classify(E, Source, Element);
    }

    // Applies only when target 0's own alpha is unknown. If targets 0 and 2 are written with the
    // same unclassified colour value, target 2 gets AlphaAsTarget0 and target 0 still has no
    // record.
    if (Entries[0].Kind == AlphaUnknown && Entries[0].Colour)
        for (unsigned R = 1; R < RenderTargets; ++R)
            if (Entries[R].Kind == AlphaUnknown && Entries[R].Colour == Entries[0].Colour)
                Entries[R].Kind = AlphaAsTarget0;

    uint32_t Count = 0;
    // Count sizes the array below, so this test must stay the same as the one that skips entries
    // in the fill loop; otherwise Next would run past the end.
    for (const Entry &E : Entries)
        Count += E.Kind != AlphaUnknown;
    if (Count == 0)
        return true;

    VexaModuleMetadata *Record = vexa_module_record(M);
    RecordArenaBinding *Allocator = getRecordArena(M.getContext());
    // Only fragment shaders come here; any other module has nowhere to
    // keep the information.
    if (!Record || !Record->cfra || !Allocator || !Allocator->Pool)
        return true;
    auto *Info = static_cast<cmpbe_chunk_AINF *>(cmpbep_pool_alloc(Allocator->Pool, sizeof(cmpbe_chunk_AINF)));
    auto *Array = static_cast<cmpbe_chunk_ACHN *>(cmpbep_pool_alloc(Allocator->Pool, Count * sizeof(cmpbe_chunk_ACHN)));
    // When either allocation fails, alpha_info keeps its earlier value.
    if (!Info || !Array)
        return true;
    Info->count = Count;
    Info->achn = Array;
    // Records are packed, and rt tells which target each belongs to: with targets 0 and 3 known,
    // the array has two records, with rt 0 and 3.
    cmpbe_chunk_ACHN *Next = Array;
    for (unsigned R = 0; R < RenderTargets; ++R) {
        const Entry &E = Entries[R];
        if (E.Kind == AlphaUnknown)
            continue;
        Next->kind = E.Kind;
        Next->rt = static_cast<uint8_t>(R);
        // The name is not copied: the record points at the symbol's own characters, which must
        // therefore outlive it and end in a zero byte for strlen.
        if ((E.Kind == AlphaUniform || E.Kind == AlphaTextureTimesUniform) && E.UniformName) {
            Next->uniform_name.size = static_cast<uint32_t>(strlen(reinterpret_cast<const char *>(E.UniformName)));
            Next->uniform_name.data = const_cast<uint8_t *>(E.UniformName);
            Next->uniform_component = static_cast<uint8_t>(E.UniformComponent);
        }
        if ((E.Kind == AlphaTexture || E.Kind == AlphaTextureTimesUniform) && E.SamplerName) {
            Next->sampler_name.size = static_cast<uint32_t>(strlen(reinterpret_cast<const char *>(E.SamplerName)));
            Next->sampler_name.data = const_cast<uint8_t *>(E.SamplerName);
            Next->sampler_component = static_cast<uint8_t>(E.SamplerComponent);
        }
        ++Next;
    }
    // Attached last, so the fragment part never points at a half-filled array.
    Record->cfra->alpha_info = Info;
    return true;
}

ModulePass *createVexaAlphaInfoPass()
{
    return new VexaAlphaInfo();
}

namespace {

RegisterPass<VexaAlphaInfo> VexaAlphaInfoRegistration("VexaAlphaInfo", "", false, false);

} // namespace

} // namespace vexa
