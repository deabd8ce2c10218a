/*
 * Builds the record tree of a module's VBS2 output from the records attached to the module and its
 * functions. The module record is copied, the first stage block it holds is copied and completed,
 * and each kept function gets a binary entry in that block. Code bytes, relocations and data
 * offsets are not read here: callbacks registered with the assembly state under the function's
 * symbol write them into the entries, which must therefore stay at their addresses. The first
 * failure is reported and latched, later allocations then yield null, and the build returns null.
 * The order of the collected functions is also the order of the entries, and aux_idx relies on it.
 */
#include "compiler/backend/drovane/emit/vexa_drovane_metadata_emitter.h"

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCAssembler.h>
#include <llvm/MC/MCContext.h>
#include <llvm/Support/SMLoc.h>

#include <cstring>
#include <string>
#include <type_traits>

using namespace llvm;

namespace {

// Goes into aux_idx when a function names no pilot or the named one is not among the collected
// functions.
constexpr uint32_t DROVANE_NO_INDEX = 0xFFFFFFFFu;
// Variants above this one are no variant the hardware knows.
constexpr uint32_t DROVANE_LAST_VARIANT = 0x3DE7u;
constexpr uint32_t DROVANE_EMPTY_PROGRAM_SIZE = 128;
// Register locations of constants: the symbol index marks the width.
constexpr uint16_t DROVANE_WORD_CONSTANT = 0xFFFF;
constexpr uint16_t DROVANE_HALF_WORD_CONSTANT = 0xFFFE;
constexpr uint8_t DROVANE_EMPTY_PROGRAM_HEAD[11] = {73, 0, 0, 0, 68, 24, 203, 128, 147, 101, 7};

const cmpbe_chunk_FNMD *details(const cmpbe_chunk_EBIN *Record)
{
    // A missing record and a record without details both give null, so callers need only one test.
    return Record != nullptr ? Record->fnmd : nullptr;
}

bool isVertexPiece(const cmpbe_chunk_EBIN *Record)
{
    const cmpbe_chunk_FNMD *D = details(Record);
    return D != nullptr && D->is_vertex_piece != 0;
}

void reportOutOfMemory(MCContext &Ctx)
{
    Ctx.reportError(SMLoc(), DrovaneMetadataEmitter::outOfMemoryText());
}

} // namespace

StringRef drovane_record_text(const cmpbe_chunk_STRI &S)
{
    // The result is a view of the record's bytes, not a copy, and is empty when the record has no
    // data.
    return S.data != nullptr ? StringRef(reinterpret_cast<const char *>(S.data), S.size) : StringRef();
}

bool drovane_is_graphics_code(uint32_t Code)
{
    return Code == 1 || Code == 2 || Code == 4 || Code == 7 || Code == 8;
}

const char *DrovaneMetadataEmitter::outOfMemoryText()
{
    return "out of memory building the VBS2 records";
}

DrovaneMetadataEmitter::DrovaneMetadataEmitter(MCVBS2AssemblyState &State, const Module &M, cmpbep_pool *Pool)
    : State(State), M(M), Ctx(State.getAssembler().getContext()), Pool(Pool)
{
}

void DrovaneMetadataEmitter::fail(const Twine &Message)
{
    // Only the first message reaches the context. The flag is never cleared here, so every later
    // allocate returns null and callers can simply return when they see it.
    if (!Failed)
        Ctx.reportError(SMLoc(), Message);
    Failed = true;
}

void *DrovaneMetadataEmitter::allocate(size_t Size)
{
    if (Failed)
        return nullptr;
    void *P = cmpbep_pool_alloc(Pool, Size);
    if (P == nullptr)
        fail(outOfMemoryText());
    return P;
}

bool DrovaneMetadataEmitter::copyString(cmpbe_chunk_STRI &Dst, StringRef Text)
{
    // The extra byte makes the request non-zero even for empty text. For "main", five bytes are
    // requested and the recorded size is 4.
    auto *Data = make<u8>(Text.size() + 1);
    if (Data == nullptr)
        return false;
    if (!Text.empty())
        std::memcpy(Data, Text.data(), Text.size());
    Dst = {static_cast<u32>(Text.size()), Data};
    return true;
}

// The order of the tests matters: a record with a blend block is 1 whatever its common block says,
// and 8 stands for no record at all.
uint32_t DrovaneMetadataEmitter::stageCode(const cmpbe_chunk_VBS2 *Root)
{
    if (Root == nullptr)
        return 8;
    if (Root->cble != nullptr)
        return 1;
    if (const cmpbe_chunk_CMMN *C = vexa::vexa_module_stage_common(Root))
        return C->vela.lang;
    return 0;
}

bool DrovaneMetadataEmitter::isEmptyProgramCode(const char *Bytes, uint32_t Length)
{
    // The length test comes first because the checks below read up to byte 15. Bytes 13 and 14 and
    // everything from 16 on are not compared, so programs that differ only there still count as
    // empty.
    if (Length != DROVANE_EMPTY_PROGRAM_SIZE || Bytes == nullptr)
        return false;
    const auto *B = reinterpret_cast<const uint8_t *>(Bytes);
    return std::memcmp(B, DROVANE_EMPTY_PROGRAM_HEAD, sizeof DROVANE_EMPTY_PROGRAM_HEAD) == 0 &&
           (B[11] == 12 || B[11] == 0) && B[12] == 0 && B[15] == 0;
}

// Needs Record to be set and not null. Functions are kept in module order, and a function's
// position here is its index in the entry array and in aux_idx.
void DrovaneMetadataEmitter::collectFunctions()
{
    for (const Function &F : M) {
        if (F.isDeclaration())
            continue;
        if (Record->cble != nullptr) {
            // A blend shader is its first function alone.
            Functions.push_back(&F);
            return;
        }
        const cmpbe_chunk_FNMD *D = details(vexa::getFunctionMD(F).getRecord());
        // Functions marked as other get no entry of their own. A function without details is kept.
        if (D == nullptr || D->is_other_function == 0)
            Functions.push_back(&F);
    }
}

cmpbe_chunk_VBS2 *DrovaneMetadataEmitter::build()
{
    // The record comes first, since the stage code and the choice of functions are both derived
    // from it. A module without a record gives null and no error.
    Record = vexa::vexa_module_record(M);
    Stage = stageCode(Record);
    TargetSymbols.fill(nullptr);
    TargetTypes.fill(nullptr);
    if (Record == nullptr)
        return nullptr;
    for (vexa::VexaSymbolMD Node : vexa::getSymbolMDs(M))
        if (const vexa::VexaSymbol *S = Node.getRecord())
            Symbols.push_back(S);
    collectFunctions();

    // The copy is shallow: blocks still belong to the module's record until they are replaced, so
    // one has to be copied before anything is written into it.
    Root = make<cmpbe_chunk_VBS2>();
    if (Root == nullptr)
        return nullptr;
    *Root = *Record;
    // The stage block is filled in a copy of its own.
    auto CopyStage = [this](auto *&Block) {
        using Block_t = std::remove_reference_t<decltype(*Block)>;
        // False means either an absent block or a failed allocation. In the second case the chain
        // below goes on, but the latched failure keeps later copies from succeeding and the build
        // ends in null.
        if (Block == nullptr)
            return false;
        Block_t *Copy = make<Block_t>();
        if (Copy == nullptr)
            return false;
        *Copy = *Block;
        Block = Copy;
        return true;
    };

    DrovaneStageSets Sets;
    if (CopyStage(Root->cble)) {
        buildBlend(*Root->cble);
    } else if (CopyStage(Root->ccom)) {
        if (Stage == 3 || Stage == 5) {
            buildKernel(*Root->ccom);
        } else {
            Sets = {Stage != 3, 104, 105, false, false};
            fillCommon(Root->ccom->cmmn, Sets);
        }
    } else if (CopyStage(Root->cfra)) {
        // Render targets are built before fillCommon, and only when the module's options list at
        // least one symbol.
        if (Record->momd != nullptr && Record->momd->nof_syms > 0)
            buildRenderTargets();
        Sets = {true, 105, 104, true, false};
        fillCommon(Root->cfra->cmmn, Sets);
    } else if (CopyStage(Root->cver)) {
        Sets = {Stage != 3, 104, 105, false, true};
        fillCommon(Root->cver->cmmn, Sets);
    } else if (CopyStage(Root->ctsc)) {
        Sets = {true, 104, 109, false, true};
        fillCommon(Root->ctsc->cmmn, Sets);
    } else if (CopyStage(Root->ctse)) {
        Sets = {true, 111, 105, false, true};
        fillCommon(Root->ctse->cmmn, Sets);
    } else if (CopyStage(Root->cgeo)) {
        Sets = {Stage != 3, 104, 105, false, true};
        fillCommon(Root->cgeo->cmmn, Sets);
    }
    return Failed ? nullptr : Root;
}

bool DrovaneMetadataEmitter::startBinary(cmpbe_chunk_EBIN &Binary, const Function &F)
{
    // The entry starts as a shallow copy of the function's own record, and the later steps replace
    // single fields. After a true result, callers may dereference that record without testing it
    // again.
    const cmpbe_chunk_EBIN *Source = vexa::getFunctionMD(F).getRecord();
    if (Source == nullptr) {
        fail("function '" + F.getName() + "' has no function metadata");
        return false;
    }
    Binary = *Source;
    return true;
}

void DrovaneMetadataEmitter::buildBlend(cmpbe_chunk_CBLE &Blend)
{
    // Without a defined function the block stays a plain copy of the source block, and nothing is
    // reported.
    if (Functions.empty())
        return;
    const Function &F = *Functions.front();
    if (!startBinary(Blend.ebin, F))
        return;
    const cmpbe_chunk_EBIN &Source = *vexa::getFunctionMD(F).getRecord();
    completeBinary(Blend.ebin, F, Source, 0);
    // The blend preload is the only alternative the entry keeps.
    auto *Preload = make<cmpbe_chunk_BFRE>();
    auto *Blending = make<cmpbe_chunk_SPDb>();
    if (Preload == nullptr || Blending == nullptr)
        return;
    // The preload is copied first because the entry still points at the module's own record, which
    // must not be changed by clearing the other alternatives.
    if (Blend.ebin.bfre != nullptr)
        *Preload = *Blend.ebin.bfre;
    Preload->spdc = nullptr;
    Preload->spdf = nullptr;
    Preload->spdv = nullptr;
    Preload->spdb = Blending;
    Blend.ebin.bfre = Preload;
}

void DrovaneMetadataEmitter::fillCommon(cmpbe_chunk_CMMN &Common, const DrovaneStageSets &Sets)
{
    // One array holds the entries of all functions. The callbacks keep pointers into it, so it
    // must not be reallocated or moved after completeBinary has run.
    auto *Binaries = make<cmpbe_chunk_EBIN>(Functions.size());
    if (Failed)
        return;
    for (size_t N = 0; N < Functions.size(); ++N) {
        const Function &F = *Functions[N];
        cmpbe_chunk_EBIN &Binary = Binaries[N];
        if (!startBinary(Binary, F))
            return;
        const cmpbe_chunk_EBIN &Source = *vexa::getFunctionMD(F).getRecord();
        // Only vertex pieces keep their details in the output. The steps after this have to read
        // them from Source, because the entry's pointer may be gone.
        if (!isVertexPiece(&Source))
            Binary.fnmd = nullptr;
        if (Sets.Fragment && Binary.bfre != nullptr && Binary.bfre->spdf != nullptr)
            buildFragmentPreload(Binary, F, Source);
        completeBinary(Binary, F, Source, Binary.rt_num);
        if (Failed)
            return;
    }
    // The block is pointed at the new array only once every entry is complete. An early return
    // leaves the source's pointers in it, which does no harm since the build then returns null.
    Common.nof_ebin = static_cast<u32>(Functions.size());
    Common.ebin = Binaries;

    if (Sets.Interface) {
        buildSet(Common.sinp, 1, Sets.InputSpace, nullptr);
        buildSet(Common.sout, 4, Sets.OutputSpace, nullptr);
    }
    // One flag is passed through both calls, so the second starts from whatever the first left in
    // it.
    bool UniformFlag = false;
    buildSet(Common.suni, 0, 100, &UniformFlag);
    buildSet(Common.s3bo, 3, 1, &UniformFlag);
    buildSet(Common.simg, 2, 106, nullptr);
    buildSet(Common.ssmp, 2, 107, nullptr);
    buildBufferSizes(Common.ubuf);
    // Has to follow the building of the uniform set, because the locations are gathered from that
    // set's symbols.
    for (size_t N = 0; N < Functions.size() && !Failed; ++N)
        buildLocations(Binaries[N], Common.suni);
    if (Sets.Feedback && !Failed)
        buildFeedback(Common);
}

void DrovaneMetadataEmitter::buildLocations(cmpbe_chunk_EBIN &Binary, const cmpbe_chunk_SSYM &Uniforms)
{
    // What the module's options preload: constants. A 16-bit one keeps its
    // half-word marker: loaded as a 32-bit word, its zero upper half would
    // overwrite the two bytes after it, which may hold another value.
    const cmpbe_chunk_MOMD *Options = Record->momd;
    // A missing options block or list counts as no preloads, which also keeps the last loop from
    // touching a null Options.
    const uint32_t Preloads = Options != nullptr && Options->rloc != nullptr ? Options->nof_rloc : 0;
    uint64_t Count = Preloads;
    for (uint32_t I = 0; I < Uniforms.count; ++I)
        if (Uniforms.symb[I].rloc != nullptr)
            Count += Uniforms.symb[I].nof_rloc;
    // Both passes must apply the same conditions, or the list would be overrun or left with gaps.
    // Two uniforms with 2 and 1 locations and one preload give 4 entries, the preload at index 3.
    // Failed is tested and not the pointer, so a count of zero needs no special case.
    auto *List = make<cmpbe_chunk_RLOC>(Count);
    if (Failed)
        return;
    size_t At = 0;
    for (uint32_t I = 0; I < Uniforms.count; ++I) {
        const cmpbe_chunk_SYMB &S = Uniforms.symb[I];
        for (uint32_t J = 0; S.rloc != nullptr && J < S.nof_rloc; ++J)
            List[At++] = S.rloc[J];
    }
    for (uint32_t I = 0; I < Preloads; ++I) {
        const cmpbe_chunk_RLOC &P = Options->rloc[I];
        const bool HalfWord = P.sym_idx == DROVANE_HALF_WORD_CONSTANT;
        // Every index other than the half-word marker is turned into the word marker. A half word
        // is written with size 0, a word with the size from the options.
        List[At++] = {HalfWord ? DROVANE_HALF_WORD_CONSTANT : DROVANE_WORD_CONSTANT, P.reg_offset, P.uni_offset,
                      static_cast<u16>(HalfWord ? 0 : P.size)};
    }
    Binary.nof_rloc = static_cast<u32>(Count);
    Binary.rloc = List;
}

void DrovaneMetadataEmitter::completeBinary(cmpbe_chunk_EBIN &Binary, const Function &F, const cmpbe_chunk_EBIN &Source,
                                            uint32_t SectionIndex)
{
    // Details are taken from Source because fillCommon may already have cleared the entry's own
    // pointer.
    const cmpbe_chunk_FNMD *Details = details(&Source);
    const bool VertexPiece = isVertexPiece(&Source);
    if (Stage == 3 || Stage == 5 || VertexPiece) {
        auto *Name = make<cmpbe_chunk_STRI>();
        if (Name == nullptr || !copyString(*Name, F.getName()))
            return;
        Binary.entrypoint_name = Name;
    }
    const uint32_t Variant = Source.fsha.variant;
    // 0x3DE7 is kept, while 0x3DE8 and above become 0. The local Variant keeps the original value
    // for the test further down.
    Binary.fsha.variant = Variant <= DROVANE_LAST_VARIANT ? Variant : 0;
    Binary.fsha.offset = 0;
    // The extent is computed over the whole module, so all its entries carry the same number.
    Binary.fsha.nof_rmu = vexa::vexa_symbols_register_extent(M);

    // The callbacks are filed under the function's name, so this must be the same symbol that the
    // function's code is emitted under.
    MCSymbol *Key = Ctx.getOrCreateSymbol(F.getName());
    cmpbe_chunk_EBIN *Target = &Binary;
    // The callbacks capture these pointers and not the emitter, which is a local of
    // drovane_emit_module_records and may be gone when they run. That is also why they allocate
    // from the pool directly and report errors themselves.
    MCContext *Context = &Ctx;
    cmpbep_pool *P = Pool;
    State.addRelocationCompletion(Key, [Target, SectionIndex, Context, P](const MCVBS2AbsoluteFixups &List) {
        auto *Table = static_cast<cmpbe_chunk_GREL *>(cmpbep_pool_alloc(P, sizeof(cmpbe_chunk_GREL)));
        // An empty list is valid and gives a table with count 0 and no entries, so a null here is
        // an error only when there was something to store.
        auto *Entries =
            List.empty()
                ? nullptr
                : static_cast<cmpbe_chunk_RELO *>(cmpbep_pool_alloc(P, sizeof(cmpbe_chunk_RELO) * List.size()));
        if (Table == nullptr || (Entries == nullptr && !List.empty())) {
            reportOutOfMemory(*Context);
            return;
        }
        // Flag 0 maps to kind 4 and any other flag to kind 3. A fixup at offset 16 with flag 0 in
        // section 2 becomes {16, 4, 2}.
        for (size_t I = 0; I < List.size(); ++I)
            Entries[I] = {static_cast<u32>(List[I].Offset),
                          static_cast<cmpbe_chunk_RELO_kind>(List[I].Flag == 0 ? 4 : 3), static_cast<u8>(SectionIndex)};
        Table->nof_global_relo = static_cast<u32>(List.size());
        Table->relo = Entries;
        Target->grel = Table;
    });
    // Variant 5 qualifies and 4 does not, unless the function is a vertex piece. 0x3DE9 is odd but
    // above the last variant, so it does not qualify by itself.
    const bool MayBeEmpty = (Variant <= DROVANE_LAST_VARIANT && (Variant & 1) != 0) || VertexPiece;
    // The code stays in its section record, which lives as long as the pool.
    State.addCodeCompletion(Key, [Target, MayBeEmpty](const char *Bytes, uint32_t Length) {
        // A recognised empty program is recorded as no code at all, with size 0 and a null
        // pointer. Elsewhere the same bytes are kept as ordinary code.
        if (MayBeEmpty && isEmptyProgramCode(Bytes, Length))
            Target->objc = {0, nullptr};
        else
            Target->objc = {Length, reinterpret_cast<u8 *>(const_cast<char *>(Bytes))};
    });

    Binary.aux_idx = DROVANE_NO_INDEX;
    // The search covers the collected functions only and stops at the first match, so the index
    // fits the entry array that fillCommon fills.
    if (Details != nullptr && Details->pilot_name.size != 0)
        for (size_t N = 0; N < Functions.size(); ++N)
            if (Functions[N]->getName() == drovane_record_text(Details->pilot_name)) {
                Binary.aux_idx = static_cast<u32>(N);
                break;
            }
    State.addDataOffsetCompletion(Key,
                                  [Target](uint64_t Value) { Target->data_section_offset = static_cast<u32>(Value); });

    // Bit 1 is tested on the source's variant, not on the limited one stored above. Variant 6
    // passes this test, variant 5 does not.
    if (drovane_is_graphics_code(Stage) && (Source.fsha.variant & 2) != 0 && Source.nof_epta != 0 &&
        Source.epta != nullptr) {
        auto *Pairs = make<cmpbe_chunk_EPTA>(Source.nof_epta);
        if (Pairs == nullptr)
            return;
        for (uint32_t I = 0; I < Source.nof_epta; ++I) {
            const cmpbe_chunk_EPTA &From = Source.epta[I];
            if (!copyString(Pairs[I].sym_lhs_name, drovane_record_text(From.sym_lhs_name)) ||
                !copyString(Pairs[I].sym_rhs_name, drovane_record_text(From.sym_rhs_name)))
                return;
            Pairs[I].sym_lhs_offset = From.sym_lhs_offset;
            Pairs[I].sym_rhs_offset = From.sym_rhs_offset;
        }
        // Set only after every pair has been copied, so a failure never leaves a half-filled list
        // in the entry.
        Binary.epta = Pairs;
    }
}

void DrovaneMetadataEmitter::buildKernel(cmpbe_chunk_CCOM &Compute)
{
    // The kernel is first completed like any other stage. The parameter loop further down relies
    // on this, as it looks up symbols by name.
    fillCommon(Compute.cmmn, {Stage != 3, 104, 105, false, false});
    if (Failed)
        return;
    if (Functions.empty()) {
        fail("the kernel has no function");
        return;
    }
    const Function &Kernel = *Functions.front();
    if (const MDNode *Hint = Kernel.getMetadata("qor_thread_limit_hint")) {
        // A hint without operands, or whose first operand is no integer constant, is ignored and
        // leaves the limit copied from the source block.
        const auto *Value =
            Hint->getNumOperands() > 0 ? mdconst::dyn_extract_or_null<ConstantInt>(Hint->getOperand(0)) : nullptr;
        if (Value != nullptr) {
            const APInt &V = Value->getValue();
            // getZExtValue requires a value that fits 64 bits, so wider ones are replaced by all
            // ones, which the 16-bit field stores as 65535.
            const uint64_t Limit = V.getActiveBits() > 64 ? ~uint64_t(0) : V.getZExtValue();
            Compute.kern.thread_limit_hint = static_cast<u16>(Limit);
        }
    }
    const MDNode *Names = Kernel.getMetadata("kernel_arg_name");
    if (Names == nullptr) {
        fail("kernel '" + Kernel.getName() + "' has no kernel_arg_name");
        return;
    }
    // The name list alone decides how many parameters there are, so it is required even though an
    // empty list is accepted.
    const unsigned Count = Names->getNumOperands();
    auto *Params = make<cmpbe_chunk_KPAR>(Count);
    if (Failed)
        return;
    for (unsigned I = 0; I < Count; ++I) {
        const auto *Declared = dyn_cast_or_null<MDString>(Names->getOperand(I).get());
        if (Declared == nullptr) {
            fail("kernel '" + Kernel.getName() + "' has a parameter name that is no string");
            return;
        }
        // The declared name is the context's own string; it outlives the
        // records.
        const StringRef D = Declared->getString();
        Params[I].declared_name = {static_cast<u32>(D.size()), reinterpret_cast<u8 *>(const_cast<char *>(D.data()))};
        // This string dies with the iteration, so unlike the declared name it has to be copied
        // into the pool.
        const std::string Uniform = "kernel_param_" + std::to_string(I);
        if (!copyString(Params[I].uniform_name, Uniform))
            return;
        // Parameters are tied to symbols by position: the third one needs a symbol called
        // kernel_param_2, and a missing symbol fails the build.
        const cmpbe_chunk_SYMB *S = findSymbol(Uniform);
        if (S == nullptr) {
            fail("kernel '" + Kernel.getName() + "' has no symbol " + Uniform);
            return;
        }
        Params[I].flags = static_cast<cmpbe_chunk_KPAR_flags>(S->address != DROVANE_NO_ADDRESS ? 1 : 0);
    }
    // The list is attached only after all parameters have resolved.
    Compute.kern.nof_kpar = Count;
    Compute.kern.kpar = Params;
}

cmpbe_chunk_VBS2 *drovane_emit_module_records(MCVBS2AssemblyState &State, const Module &M, void *, cmpbep_pool *Pool,
                                              void *)
{
    DrovaneMetadataEmitter Emitter(State, M, Pool);
    // Null means that the module has no record or that an error has already been reported. The
    // unnamed arguments are not used.
    return Emitter.build();
}
