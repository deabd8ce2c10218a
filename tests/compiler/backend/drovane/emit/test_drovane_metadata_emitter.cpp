// The module's VBS2 records as the metadata emission builds them from the
// module, function and symbol records: stage paths, symbol sets and
// filters, entry binaries and their completions, uniform buffers, register
// locations, kernel parameters, fragment preloads, transform feedback, the
// blend path, and the compile failing on missing records or memory. Binaries
// are read back with the VBS2 reader.

#include "compiler/backend/drovane/emit/vexa_drovane_metadata_emitter.h"
#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_object_writer.h"
#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/emit/vexa_llx_vbs2_writer.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"
#include "tests/compiler/backend/drovane/drovane_vbs2_records.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCObjectStreamer.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Checks the VBS2 records that the end of a module produces against the module, function and
// symbol records that went in. A test fills a MetaCompile with a stage, functions and symbols,
// emits code bytes under each function's label, and then calls build to look at the records in
// memory or write to have them laid out, written and read back. Errors of the compile collect in
// the same object. The tests at the end drive the assembly state directly, with a pool whose
// allocator can be told to fail. An address of all ones means that a symbol has none.
constexpr uint32_t NoAddress = 0xFFFFFFFFu;

// Takes the length from the record rather than from a terminator; null data gives an empty string.
std::string str(const cmpbe_chunk_STRI &S)
{
    return S.data != nullptr ? std::string(reinterpret_cast<const char *>(S.data), S.size) : std::string();
}

// Keeps the order of the set, so tests can compare a whole symbol set with a list, order included.
std::vector<std::string> names(const cmpbe_chunk_SSYM &Set)
{
    std::vector<std::string> Out;
    for (uint32_t I = 0; I < Set.count; ++I)
        Out.push_back(str(Set.symb[I].name));
    return Out;
}

// One compile: a module with its records, the VBS2 streamer the printer
// writes through, and the errors the compile reports.
struct MetaCompile {
    // The order of these members matters, as they are destroyed in reverse: the module goes before
    // its context, and the streamer before the stream and the buffer it writes to and before the
    // MC context and target machine.
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    std::unique_ptr<MCContext> MC;
    SmallString<512> Out;
    raw_svector_ostream OS{Out};
    std::unique_ptr<MCStreamer> S;
    vexa::VexaContext IR;
    Module M{"meta", IR};
    std::vector<std::string> Errors;
    // Attached to the module by the constructor. Tests go on changing it through this pointer, and
    // the build reads what they leave there.
    cmpbe_chunk_VBS2 *Record = nullptr;

    MetaCompile()
    {
        MC = std::make_unique<MCContext>(TM->getTargetTriple(), TM->getMCAsmInfo(), TM->getMCRegisterInfo(),
                                         TM->getMCSubtargetInfo());
        // Collects the messages instead of printing them, so that a test can check their number
        // and wording.
        MC->setDiagnosticHandler([this](const SMDiagnostic &D, bool, const SourceMgr &, std::vector<const MDNode *> &) {
            Errors.push_back(D.getMessage().str());
        });
        S = drovane_create_vbs2_streamer(*TM, *MC, OS);
        Record = make<cmpbe_chunk_VBS2>();
        Record->version = VBS2_FORMAT_VERSION;
        Record->vehw.core = static_cast<cmpbe_chunk_VEHW_core>(3);
        vexa::setModuleMD(M, vexa::VexaModuleMD::create(IR, Record));
    }

    // Gives one record, or an array of N, allocated through the context IR; the tests do not free
    // them.
    template <typename T> T *make(uint32_t N = 1) { return llxMake<T>(IR, N); }
    cmpbe_chunk_STRI text(const char *T) { return llxName(IR, T); }
    DrovaneTargetObjectStreamer &target()
    {
        // This cast and the one in state() are unchecked and rely on S coming from
        // drovane_create_vbs2_streamer.
        return static_cast<DrovaneTargetObjectStreamer &>(*S->getTargetStreamer());
    }
    MCVBS2AssemblyState &state() { return *static_cast<DrovaneVbs2Streamer &>(*S).getState(); }

    // Sets the language in a stage's common part and hands that part back, so that the stage
    // helpers can create, set and return it in one step.
    cmpbe_chunk_CMMN &stage(cmpbe_chunk_CMMN *Common, uint32_t Lang)
    {
        Common->vela.lang = static_cast<cmpbe_chunk_VELA_lang>(Lang);
        return *Common;
    }
    // Puts a fresh compute record into the module record. The kernel tests pass language 3 or 5,
    // where parameter names are looked up; the other tests pass 1.
    cmpbe_chunk_CMMN &compute(uint32_t Lang)
    {
        Record->ccom = make<cmpbe_chunk_CCOM>();
        return stage(&Record->ccom->cmmn, Lang);
    }
    cmpbe_chunk_CMMN &fragment(uint32_t Lang = 2)
    {
        Record->cfra = make<cmpbe_chunk_CFRA>();
        return stage(&Record->cfra->cmmn, Lang);
    }
    cmpbe_chunk_CMMN &vertex(uint32_t Lang = 2)
    {
        Record->cver = make<cmpbe_chunk_CVER>();
        return stage(&Record->cver->cmmn, Lang);
    }
    // Creates the options record on the first call and returns the same one afterwards, so
    // settings add up.
    cmpbe_chunk_MOMD &options()
    {
        if (Record->momd == nullptr)
            Record->momd = make<cmpbe_chunk_MOMD>();
        return *Record->momd;
    }

    // A defined function; with a record unless Bare.
    cmpbe_chunk_EBIN *function(const char *Name, bool Bare = false)
    {
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(IR), false), GlobalValue::ExternalLinkage, Name, M);
        // The single return makes this a definition instead of a declaration. The bytes that end
        // up in the binary come from code(), not from this body.
        IRBuilder<>(BasicBlock::Create(IR, "entry", F)).CreateRetVoid();
        // A bare function has no record to hand out, so the result must not be used.
        if (Bare)
            return nullptr;
        auto *E = make<cmpbe_chunk_EBIN>();
        vexa::setFunctionMD(*F, vexa::VexaFunctionMD::create(IR, E));
        return E;
    }
    // Each call gives E a new record, so a second call for the same function would drop what was
    // set in the first.
    cmpbe_chunk_FNMD *details(cmpbe_chunk_EBIN *E)
    {
        E->fnmd = make<cmpbe_chunk_FNMD>();
        return E->fnmd;
    }

    // A symbol of a 4-element float vector type unless given another.
    cmpbe_chunk_SYMB *symbol(const char *Name, uint32_t Space, uint32_t Address = NoAddress, uint32_t Size = 16)
    {
        vexa::VexaSymbolBuilder B(M);
        cmpbe_chunk_SYMB *Sym = B.getSymbol();
        Sym->name = text(Name);
        B.setAddress(Address);
        B.setAddressSpace(Space);
        B.setSize(Size);
        B.setScalarType(1, 2, 4);
        Sym->type.tpge->stride = 1;
        return Sym;
    }
    // Replaces the type T with a block of the given layout, whose members are all named m and have
    // a scalar type record each. The returned block lets a test mark or nest single members.
    cmpbe_chunk_TPIB *block(cmpbe_chunk_TYPE &T, uint32_t Layout, uint32_t Members)
    {
        // Clears the other type pointers, so that tpib is the one left set.
        T = {};
        T.tpib = make<cmpbe_chunk_TPIB>();
        T.tpib->layout = static_cast<cmpbe_chunk_TPIB_layout>(Layout);
        T.tpib->nof_members = Members;
        T.tpib->tpse = make<cmpbe_chunk_TPSE>(Members);
        for (uint32_t I = 0; I < Members; ++I) {
            T.tpib->tpse[I].name = text("m");
            T.tpib->tpse[I].type.tpge = make<cmpbe_chunk_TPGE>();
        }
        return T.tpib;
    }
    // Wraps the type T in an array and returns the element type inside it. Passing that result to
    // block() replaces the element, which is how nested block arrays are made.
    cmpbe_chunk_TYPE &array(cmpbe_chunk_TYPE &T, uint32_t Size)
    {
        // Copied before T is cleared, since it becomes the element type.
        cmpbe_chunk_TYPE Element = T;
        T = {};
        T.tpar = make<cmpbe_chunk_TPAR>();
        T.tpar->array_size = Size;
        T.tpar->element_type = Element;
        return T.tpar->element_type;
    }

    // Emits Bytes as the code of Name. The target streamer is told of the function before its
    // label and bytes go out. Both calls get the same symbol, because getOrCreateSymbol returns
    // the existing one for a known name.
    void code(const char *Name, const std::string &Bytes)
    {
        target().emitFunctionStart(MC->getOrCreateSymbol(Name));
        S->emitLabel(MC->getOrCreateSymbol(Name));
        S->emitBytes(Bytes);
    }
    // The bytes go out before the label, so they count towards its offset.
    void label(const char *Name, const std::string &BytesBefore)
    {
        S->emitBytes(BytesBefore);
        S->emitLabel(MC->getOrCreateSymbol(Name));
    }
    // The records as the module end builds them.
    cmpbe_chunk_VBS2 *build()
    {
        target().finishModule(M, *TM, nullptr);
        // Null when the build failed or when the module has no record.
        return state().getRoot();
    }
    // Built, laid out, written and read back.
    std::unique_ptr<DrovaneVbs2ReadBack> write()
    {
        // The records have to exist before Finish, which lays out the code and writes the binary
        // to Out.
        build();
        S->Finish();
        return std::make_unique<DrovaneVbs2ReadBack>(Out);
    }
};

TEST(DrovaneMetadata, KernelParametersAreNamedByPositionWithTheirDeclaredNames)
{
    MetaCompile C;
    C.compute(3);
    C.Record->ccom->kern.name = C.text("k");
    C.function("k");
    Function *K = C.M.getFunction("k");
    // The position in this list ties a declared name to its symbol: entry 1, b, belongs to
    // kernel_param_1.
    K->setMetadata("kernel_arg_name",
                   MDNode::get(C.IR, {MDString::get(C.IR, "a"), MDString::get(C.IR, "b"), MDString::get(C.IR, "c")}));
    K->setMetadata("qor_thread_limit_hint",
                   MDNode::get(C.IR, {ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(C.IR), 70000))}));
    C.symbol("kernel_param_0", 100, 0x0);
    C.symbol("kernel_param_1", 100, NoAddress);
    C.symbol("kernel_param_2", 100, 0x10);
    C.code("k", std::string(32, 'k'));
    auto R = C.write();
    ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
    ASSERT_EQ(R->Status, 0u);
    const cmpbe_chunk_KERN &Kern = R->Root->ccom->kern;
    ASSERT_EQ(Kern.nof_kpar, 3u);
    const char *Declared[] = {"a", "b", "c"};
    // Flag 1 marks a parameter whose symbol has an address. Address 0 of the first parameter
    // counts as one; the second has none and gets 0.
    const uint32_t Flags[] = {1, 0, 1};
    for (uint32_t I = 0; I < 3; ++I) {
        EXPECT_EQ(str(Kern.kpar[I].declared_name), Declared[I]);
        EXPECT_EQ(str(Kern.kpar[I].uniform_name), "kernel_param_" + std::to_string(I));
        EXPECT_EQ(static_cast<uint32_t>(Kern.kpar[I].flags), Flags[I]) << I;
    }
    EXPECT_EQ(Kern.thread_limit_hint, 4464u);
    const cmpbe_chunk_CMMN &Common = R->Root->ccom->cmmn;
    ASSERT_EQ(Common.nof_ebin, 1u);
    ASSERT_NE(Common.ebin[0].entrypoint_name, nullptr);
    EXPECT_EQ(str(*Common.ebin[0].entrypoint_name), "k");
    EXPECT_EQ(Common.ebin[0].objc.size, 32u);
    // OpenCL C has no stage interface.
    EXPECT_EQ(Common.sinp.count, 0u);
    EXPECT_EQ(names(Common.suni), (std::vector<std::string>{"kernel_param_0", "kernel_param_1", "kernel_param_2"}));
}

TEST(DrovaneMetadata, TheThreadLimitHintKeepsSixteenBitsOfItsValue)
{
    // The low 16 bits are kept: 70000 - 65536 = 4464, and 0x123456789ABC gives 0x9ABC. In the
    // third row 1 shifted left by 70 has no bits in the low 64, yet the hint is 0xFFFF, not 0.
    // Width 0 means that the function has no hint at all, and the value of the module record
    // stays.
    const struct {
        unsigned Width;
        uint64_t Value;
        unsigned Shift;
        uint32_t Hint;
    } Cases[] = {
        {32, 70000, 0, 4464},
        {64, 0x123456789ABCull, 0, 0x9ABC},
        // Wider than 64 bits: all ones.
        {128, 1, 70, 0xFFFF},
        {0, 0, 0, 77},
    };
    for (const auto &T : Cases) {
        MetaCompile C;
        C.compute(5);
        C.Record->ccom->kern.thread_limit_hint = 77;
        C.function("k");
        Function *K = C.M.getFunction("k");
        // An empty list is enough for a kernel without parameters; leaving the metadata out
        // altogether would fail the compile.
        K->setMetadata("kernel_arg_name", MDNode::get(C.IR, {}));
        if (T.Width != 0) {
            // Shifted as an APInt, because the bit at position 70 does not fit into the uint64_t
            // of the table.
            APInt V = APInt(T.Width, T.Value).shl(T.Shift);
            K->setMetadata("qor_thread_limit_hint",
                           MDNode::get(C.IR, {ConstantAsMetadata::get(ConstantInt::get(C.IR, V))}));
        }
        const cmpbe_chunk_VBS2 *Root = C.build();
        ASSERT_NE(Root, nullptr) << T.Width;
        EXPECT_EQ(Root->ccom->kern.thread_limit_hint, T.Hint) << T.Width;
        EXPECT_EQ(Root->ccom->kern.nof_kpar, 0u);
        // The module's own record keeps its value.
        EXPECT_EQ(C.Record->ccom->kern.thread_limit_hint, 77u);
    }
}

TEST(DrovaneMetadata, MissingRecordsFailTheCompileWithAMessage)
{
    // The text in Case also picks the branch below, so the two have to be kept in step.
    const struct {
        const char *Case;
        const char *Message;
    } Cases[] = {
        {"no kernel_arg_name", "kernel 'k' has no kernel_arg_name"},
        {"no parameter symbol", "kernel 'k' has no symbol kernel_param_0"},
        {"no function record", "function 'k' has no function metadata"},
        {"no render target symbol", "render target output 'colour' has no symbol"},
        {"no blend function record", "function 'k' has no function metadata"},
    };
    for (const auto &T : Cases) {
        MetaCompile C;
        const std::string Case = T.Case;
        if (Case == "no render target symbol") {
            C.fragment();
            cmpbe_chunk_MOMD &O = C.options();
            O.nof_syms = 1;
            O.syms = C.make<cmpbe_chunk_STRI>();
            // The options name colour as an output, but no symbol of that name is created.
            O.syms[0] = C.text("colour");
            O.sym_rt = C.make<u32>();
            C.function("k");
        } else if (Case == "no blend function record") {
            C.Record->cble = C.make<cmpbe_chunk_CBLE>();
            C.function("k", true);
        } else {
            // Language 3 makes the build look for kernel parameters, as two of the cases need. The
            // case without a function record uses 1, so that it does not stop at the missing
            // kernel_arg_name first.
            C.compute(Case == "no function record" ? 1 : 3);
            C.function("k", Case == "no function record");
            // Declares one parameter without creating kernel_param_0, the symbol that belongs to
            // it.
            if (Case == "no parameter symbol")
                C.M.getFunction("k")->setMetadata("kernel_arg_name", MDNode::get(C.IR, {MDString::get(C.IR, "a")}));
        }
        C.code("k", std::string(16, 'k'));
        auto R = C.write();
        // Exactly one message is expected, although write() still calls Finish after the failed
        // build.
        ASSERT_EQ(C.Errors.size(), 1u) << T.Case;
        EXPECT_EQ(C.Errors[0], T.Message);
        // After a failure there is no root, and nothing at all is written to the output.
        EXPECT_EQ(C.state().getRoot(), nullptr) << T.Case;
        EXPECT_TRUE(C.Out.empty()) << T.Case;
    }
}

TEST(DrovaneMetadata, StagesTakeTheirInterfaceSpaces)
{
    const struct {
        // Picks the stage record filled in the switch and the one read back at the end: 0 for
        // cfra, 1 for cver, 2 for ctsc and 3 for ctse.
        int Stage;
        const char *Inputs;
        const char *Outputs;
    } Cases[] = {
        // A fragment stage reads what the vertex stage writes.
        {0, "s105", "s104"},
        {1, "s104", "s105"},
        {2, "s104", "s105,s109"},
        {3, "s104,s111", "s105"},
    };
    for (const auto &T : Cases) {
        MetaCompile C;
        switch (T.Stage) {
        case 0:
            C.fragment();
            break;
        case 1:
            C.vertex();
            break;
        case 2:
            C.Record->ctsc = C.make<cmpbe_chunk_CTSC>();
            C.Record->ctsc->cmmn.vela.lang = 2;
            break;
        default:
            C.Record->ctse = C.make<cmpbe_chunk_CTSE>();
            C.Record->ctse->cmmn.vela.lang = 2;
            break;
        }
        C.function("main");
        // All four spaces are there in every case, and each symbol is named after its space. The
        // expected lists thus show both what a stage takes and what it leaves out.
        for (uint32_t Space : {104u, 105u, 109u, 111u})
            C.symbol(("s" + std::to_string(Space)).c_str(), Space);
        C.code("main", std::string(16, 'm'));
        auto R = C.write();
        ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
        ASSERT_EQ(R->Status, 0u);
        const cmpbe_chunk_CMMN *Common = T.Stage == 0   ? &R->Root->cfra->cmmn
                                         : T.Stage == 1 ? &R->Root->cver->cmmn
                                         : T.Stage == 2 ? &R->Root->ctsc->cmmn
                                                        : &R->Root->ctse->cmmn;
        auto Join = [](const std::vector<std::string> &V) {
            std::string Out;
            for (const std::string &S : V)
                Out += (Out.empty() ? "" : ",") + S;
            return Out;
        };
        EXPECT_EQ(Join(names(Common->sinp)), T.Inputs) << T.Stage;
        EXPECT_EQ(Join(names(Common->sout)), T.Outputs) << T.Stage;
        EXPECT_EQ(Common->sout.symb[0].flags & 0x4, 0u) << "no address, no address flag";
    }
}

TEST(DrovaneMetadata, UniformBufferSizesByTypeAndPlace)
{
    enum Shape { Plain, Block, BlockArray };
    // A plain uniform ends at its offset plus its size, whereas a block counts its size alone: 10
    // bytes at offset 4 give 12, rounded up to a multiple of 4, and not 16. An array of blocks
    // takes one buffer for each element. Starting at buffer 48, three elements would reach buffer
    // 50, so that row keeps the old sizes just as the uniform in buffer 50 does.
    const struct {
        Shape Type;
        // The upper 16 bits are the buffer and the lower 16 the byte offset: 0x00020010 is offset
        // 0x10 in buffer 2, and 0x00320000 is the start of buffer 50.
        uint32_t Address;
        uint32_t Size;
        uint32_t Elements;
        std::vector<uint32_t> Sizes;
    } Cases[] = {
        // 0x10 + 6 = 22, rounded up to 24.
        {Plain, 0x00020010, 6, 0, {0, 0, 24}},
        {Block, 0x00010004, 10, 0, {0, 12}},
        {BlockArray, 0x00010000, 8, 3, {0, 8, 8, 8}},
        // An array of no blocks covers no buffer.
        {BlockArray, 0x00010000, 8, 0, {}},
        {Plain, NoAddress, 8, 0, {}},
        // Past buffer 49 the front end's sizes stay.
        {Plain, 0x00320000, 4, 0, {7}},
        {BlockArray, 0x00300000, 4, 3, {7}},
    };
    for (const auto &T : Cases) {
        MetaCompile C;
        cmpbe_chunk_CMMN &Common = C.compute(1);
        Common.ubuf.count = 1;
        Common.ubuf.sizes = C.make<u32>();
        // A value that no row computes, so a 7 in the result means the front end's list was kept,
        // and an empty list means it was replaced.
        Common.ubuf.sizes[0] = 7;
        C.function("main");
        cmpbe_chunk_SYMB *U = C.symbol("u", 100, T.Address, T.Size);
        if (T.Type != Plain) {
            C.block(U->type, 0, 1);
            // The block has to be set first, because array() wraps whatever type is already there.
            if (T.Type == BlockArray)
                C.array(U->type, T.Elements);
        }
        C.code("main", std::string(16, 'm'));
        const cmpbe_chunk_VBS2 *Root = C.build();
        ASSERT_NE(Root, nullptr);
        const cmpbe_chunk_UBUF &Buffers = Root->ccom->cmmn.ubuf;
        EXPECT_EQ(std::vector<uint32_t>(Buffers.sizes, Buffers.sizes + Buffers.count), T.Sizes) << T.Address;
        // The module's own record is left as the front end made it.
        EXPECT_EQ(Common.ubuf.count, 1u);
    }
}

TEST(DrovaneMetadata, UniformFilterDropsUnaddressedBuiltInsAndUnusedBlocks)
{
    MetaCompile C;
    C.compute(1);
    C.function("main");
    // The missing address matters together with the gl_ name: plain has no address either and is
    // kept.
    C.symbol("gl_NoAddress", 100);
    C.symbol("gl_WithAddress", 100, 0x10);
    C.symbol("plain", 100);
    cmpbe_chunk_SYMB *Hidden = C.symbol("hidden_block", 100, 0);
    C.block(Hidden->type, 0, 1);
    // This flag is what drops the block; it has an address, and a block of layout 0 without the
    // flag is kept.
    Hidden->flags = 0x200;
    cmpbe_chunk_SYMB *Packed = C.symbol("packed_unused", 100, 0);
    // Layout 1 with no member marked 0x4 counts as unused and is dropped.
    C.block(Packed->type, 1, 2);
    cmpbe_chunk_SYMB *Used = C.symbol("packed_nested_used", 100, 0);
    cmpbe_chunk_TPIB *Outer = C.block(Used->type, 1, 1);
    // The outer block's one member becomes an array of two blocks, and the second member of that
    // inner block carries the mark. The search for a used member has to go through both the array
    // and the inner block to find it.
    C.block(C.array(Outer->tpse[0].type, 2), 0, 2)->tpse[1].flags = 0x4;
    cmpbe_chunk_SYMB *Std = C.symbol("shared_block", 100, 0);
    // No member is marked here either, but a block of layout 2 stays.
    C.block(Std->type, 2, 1);
    // Storage blocks are those of kind 1.
    cmpbe_chunk_SYMB *Buffer = C.symbol("ssbo", 1, 0x20);
    C.block(Buffer->type, 3, 1)->kind = 1;
    // Shares its address space with ssbo and has an address, but its type is not a block, so it
    // appears in neither list.
    C.symbol("not_a_block", 1, 0x30);
    C.code("main", std::string(16, 'm'));
    auto R = C.write();
    ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
    ASSERT_EQ(R->Status, 0u);
    const cmpbe_chunk_CMMN &Common = R->Root->ccom->cmmn;
    EXPECT_EQ(names(Common.suni),
              (std::vector<std::string>{"gl_WithAddress", "plain", "packed_nested_used", "shared_block"}));
    ASSERT_EQ(names(Common.s3bo), (std::vector<std::string>{"ssbo"}));
    // No uniform or storage symbol of semantics 1 or 2: the storage block
    // loses its address.
    EXPECT_EQ(Common.s3bo.symb[0].address, NoAddress);
}

TEST(DrovaneMetadata, SymbolFieldsFlagsNamesAndLocations)
{
    MetaCompile C;
    C.compute(1);
    C.function("main");
    cmpbe_chunk_SYMB *Located = C.symbol("located", 100, 0x8);
    Located->flags = 0xFFF;
    Located->location = 3;
    Located->binding = 9;
    Located->semantics = 2;
    Located->nof_rloc = 2;
    Located->rloc = C.make<cmpbe_chunk_RLOC>(2);
    // The fields are symbol index, register offset, uniform offset and size. The index 77 is
    // deliberately wrong: the build has to put in the symbol's place in the uniform set, which is
    // 0 here and 1 for the next symbol.
    Located->rloc[0] = {77, 0, 8, 4};
    Located->rloc[1] = {77, 4, 12, 4};
    cmpbe_chunk_SYMB *Named = C.symbol("named", 100, 0);
    C.block(Named->type, 0, 1);
    // The instance name replaces the symbol name because this is a block. The access chain further
    // down has one too, but is no block and goes out as chain.
    Named->symd->named_name = C.make<cmpbe_chunk_STRI>();
    *Named->symd->named_name = C.text("Instance");
    Named->nof_rloc = 1;
    Named->rloc = C.make<cmpbe_chunk_RLOC>();
    Named->rloc[0] = {5, 8, 0, 2};
    // Flag 0x8: the outer array is the symbol's own array of elements.
    cmpbe_chunk_SYMB *Elements = C.symbol("elements", 100);
    C.array(Elements->type, 4);
    Elements->flags = 0x8;
    // An access chain counts as addressed; a static initialiser brings its
    // relocations.
    cmpbe_chunk_SYMB *Chain = C.symbol("chain", 100);
    Chain->type = {};
    Chain->type.tpac = C.make<cmpbe_chunk_TPAC>();
    Chain->flags = 0x20;
    Chain->symd->named_name = C.make<cmpbe_chunk_STRI>();
    *Chain->symd->named_name = C.text("not_a_block");
    cmpbe_chunk_SYMB *Init = C.symbol("init", 100);
    Init->sini = C.make<cmpbe_chunk_SINI>();
    Init->sini->count = 2;
    Init->sini->values = C.make<u32>(2);
    Init->sini->values[1] = 0xBEEF;
    Init->nof_relo = 1;
    Init->relo = C.make<cmpbe_chunk_RELO>();
    // Offset 12, kind 3, section 1.
    Init->relo[0] = {12, static_cast<cmpbe_chunk_RELO_kind>(3), 1};
    cmpbe_chunk_SYMB *Sampler = C.symbol("sampler", 107);
    // Both bits have to arrive on a sampler, although 0x80 is among the bits that the uniform
    // located loses.
    Sampler->flags = 0xA0;
    cmpbe_chunk_SYMB *Storage = C.symbol("storage", 1, 0x40);
    C.block(Storage->type, 3, 1)->kind = 1;
    cmpbe_chunk_MOMD &O = C.options();
    O.nof_rloc = 2;
    O.rloc = C.make<cmpbe_chunk_RLOC>(2);
    // An index of 0xFFFE marks a 16-bit constant, and its fourth field is cleared: the 9 goes out
    // as 0. The entry with 0xFFFF keeps its fourth field, 0x9ABC.
    O.rloc[0] = {0xFFFE, 16, 0x1234, 9};
    O.rloc[1] = {0xFFFF, 20, 0x5678, 0x9ABC};
    C.code("main", std::string(16, 'm'));
    auto R = C.write();
    ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
    ASSERT_EQ(R->Status, 0u);
    const cmpbe_chunk_CMMN &Common = R->Root->ccom->cmmn;
    ASSERT_EQ(names(Common.suni), (std::vector<std::string>{"located", "Instance", "elements", "chain", "init"}));
    // The flag 0x4 for an addressed symbol is added to the given 0x20, although the symbol was
    // created without an address.
    EXPECT_EQ(Common.suni.symb[3].flags, 0x20u | 0x4u);
    const cmpbe_chunk_SYMB &I = Common.suni.symb[4];
    ASSERT_NE(I.sini, nullptr);
    ASSERT_EQ(I.sini->count, 2u);
    EXPECT_EQ(I.sini->values[1], 0xBEEFu);
    ASSERT_EQ(I.nof_relo, 1u);
    EXPECT_EQ(I.relo[0].offset, 12u);
    EXPECT_EQ(I.relo[0].section_idx, 1u);
    const cmpbe_chunk_SYMB &L = Common.suni.symb[0];
    // Of the 0xFFF that went in, 0xC7F is left, so the bits 0x380 are dropped.
    EXPECT_EQ(L.flags, 0xC79u | 0x2 | 0x4);
    EXPECT_EQ(L.location, 3u);
    EXPECT_EQ(L.binding, 9u);
    EXPECT_EQ(L.semantics, 2u);
    ASSERT_EQ(L.nof_rloc, 2u);
    EXPECT_EQ(L.rloc[1].sym_idx, 0u);
    EXPECT_EQ(L.rloc[1].uni_offset, 12u);
    ASSERT_EQ(Common.suni.symb[1].nof_rloc, 1u);
    EXPECT_EQ(Common.suni.symb[1].rloc[0].sym_idx, 1u);
    const cmpbe_chunk_SYMB &E = Common.suni.symb[2];
    EXPECT_EQ(E.flags, 0x8u);
    // The array of 4 around the type is gone, and the scalar type of its element now stands at the
    // top.
    EXPECT_NE(E.type.tpge, nullptr);
    ASSERT_EQ(Common.ssmp.count, 1u);
    EXPECT_EQ(Common.ssmp.symb[0].flags, 0x20u | 0x80u);
    // A uniform of semantics 2 went before: the storage block keeps its
    // address.
    ASSERT_EQ(Common.s3bo.count, 1u);
    EXPECT_EQ(Common.s3bo.symb[0].address, 0x40u);
    EXPECT_EQ(Common.s3bo.symb[0].flags & 0x4, 0x4u);

    // Each entry: the uniforms' locations, then the module's constants; a
    // 16-bit constant stays one, so that it is loaded as two bytes only.
    const cmpbe_chunk_EBIN &B = Common.ebin[0];
    // Two locations of located, one of Instance and the two constants.
    ASSERT_EQ(B.nof_rloc, 5u);
    EXPECT_EQ(B.rloc[2].sym_idx, 1u);
    const uint32_t Constants[2][4] = {{0xFFFE, 16, 0x1234, 0}, {0xFFFF, 20, 0x5678, 0x9ABC}};
    for (int I = 0; I < 2; ++I) {
        const cmpbe_chunk_RLOC &P = B.rloc[3 + I];
        EXPECT_EQ((std::vector<uint32_t>{P.sym_idx, P.reg_offset, P.uni_offset, P.size}),
                  std::vector<uint32_t>(Constants[I], Constants[I] + 4));
    }
    // The last constant starts at register byte 20 and takes 4, so 24 bytes are in use. Rounded up
    // to units of 8 that is (24 + 7) / 8 = 3.
    EXPECT_EQ(B.fsha.nof_rmu, (20u + 4 + 7) / 8);
}

TEST(DrovaneMetadata, EmptyProgramsLoseTheirCode)
{
    std::string Empty(128, '\0');
    const unsigned char Head[12] = {73, 0, 0, 0, 68, 24, 203, 128, 147, 101, 7, 12};
    std::memcpy(&Empty[0], Head, sizeof Head);
    // Bytes 13 and 14 are not part of the comparison, so the program still counts as empty with
    // these values in them. Byte 11 may also be 0, but a non-zero byte 15 makes it a different
    // program.
    Empty[13] = 'x';
    Empty[14] = 'y';
    std::string ByteEleven = Empty;
    ByteEleven[11] = 0;
    std::string Different = Empty;
    Different[15] = 1;
    // With variants 1 and 3 an empty program loses its code; with 0 and 2 it keeps it, unless it
    // is a vertex piece. The length has to match too: the same bytes followed by 16 zeros stay at
    // 144.
    const struct {
        std::string Code;
        uint32_t Variant;
        bool VertexPiece;
        uint32_t Size;
    } Cases[] = {
        {Empty, 1, false, 0},
        {ByteEleven, 3, false, 0},
        {Empty, 0, true, 0},
        {Empty, 0, false, 128},
        {Empty, 2, false, 128},
        // Past the last known variant there is no variant bit to read.
        {Empty, 0x3DE9, false, 128},
        {Different, 1, false, 128},
        {Empty + std::string(16, '\0'), 1, false, 144},
    };
    for (const auto &T : Cases) {
        MetaCompile C;
        C.compute(1);
        cmpbe_chunk_EBIN *E = C.function("main");
        E->fsha.variant = static_cast<cmpbe_chunk_FSHA_variant>(T.Variant);
        if (T.VertexPiece)
            C.details(E)->is_vertex_piece = 1;
        C.code("main", T.Code);
        const cmpbe_chunk_VBS2 *Root = C.build();
        // Root is fetched before Finish but its code size is read afterwards, since the code is
        // laid out in Finish. The records stay where they are, so the pointer remains usable.
        C.S->Finish();
        ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
        ASSERT_NE(Root, nullptr);
        const cmpbe_chunk_EBIN &B = Root->ccom->cmmn.ebin[0];
        EXPECT_EQ(B.objc.size, T.Size) << T.Variant;
        EXPECT_EQ(B.objc.data == nullptr, T.Size == 0);
        // Variants up to 0x3DE7 are passed on, and a larger one such as 0x3DE9 goes out as 0.
        EXPECT_EQ(B.fsha.variant, T.Variant <= 0x3DE7 ? T.Variant : 0u);
        EXPECT_EQ(B.fnmd != nullptr, T.VertexPiece);
        // With language 1 the entry has no name unless it is a vertex piece. The kernel test above
        // uses language 3 and does expect one.
        EXPECT_EQ(B.entrypoint_name != nullptr, T.VertexPiece);
    }
}

TEST(DrovaneMetadata, EntriesSkipOtherFunctionsAndFindTheirPilots)
{
    MetaCompile C;
    C.compute(1);
    cmpbe_chunk_EBIN *Main = C.function("main");
    Main->rt_num = 2;
    C.details(Main)->pilot_name = C.text("pilot");
    C.function("helper");
    // Marked as another function, so it gets no entry. That makes pilot, the fourth function,
    // entry 2, and this is the index main has to store in aux_idx.
    C.details(C.function("other"))->is_other_function = 1;
    cmpbe_chunk_EBIN *Pilot = C.function("pilot");
    // No entry has this name. The result is the same 0xFFFFFFFF that helper gets for naming no
    // pilot at all.
    C.details(Pilot)->pilot_name = C.text("nobody");
    Pilot->fsha.variant = 2;
    Pilot->nof_epta = 1;
    Pilot->epta = C.make<cmpbe_chunk_EPTA>();
    // In order: left symbol and its offset, right symbol and its offset.
    Pilot->epta[0] = {C.text("lhs"), 4, C.text("rhs"), 8};
    C.symbol("g", 100, 0);
    // main refers to g twice: a relocation of each width.
    C.code("main", std::string(16, 'm'));
    // The 8-byte reference lies at offset 16, behind the filler, and the 4-byte one at 24. They
    // become relocations of kind 4 and kind 3. The code ends at 28 and is reported as 32 bytes.
    C.S->emitValue(MCSymbolRefExpr::create(C.MC->getOrCreateSymbol("g"), *C.MC), 8);
    C.S->emitValue(MCSymbolRefExpr::create(C.MC->getOrCreateSymbol("g"), *C.MC), 4);
    C.code("helper", std::string(16, 'h'));
    C.code("pilot", std::string(16, 'p'));
    auto R = C.write();
    ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
    ASSERT_EQ(R->Status, 0u);
    const cmpbe_chunk_CMMN &Common = R->Root->ccom->cmmn;
    ASSERT_EQ(Common.nof_ebin, 3u);
    EXPECT_EQ(Common.ebin[0].aux_idx, 2u);
    EXPECT_EQ(Common.ebin[1].aux_idx, 0xFFFFFFFFu);
    EXPECT_EQ(Common.ebin[2].aux_idx, 0xFFFFFFFFu);
    ASSERT_NE(Common.ebin[0].grel, nullptr);
    ASSERT_EQ(Common.ebin[0].grel->nof_global_relo, 2u);
    EXPECT_EQ(static_cast<uint32_t>(Common.ebin[0].grel->relo[0].kind), 4u);
    EXPECT_EQ(static_cast<uint32_t>(Common.ebin[0].grel->relo[1].kind), 3u);
    EXPECT_EQ(Common.ebin[0].grel->relo[0].section_idx, 2u);
    EXPECT_EQ(Common.ebin[0].objc.size, 32u);
    EXPECT_EQ(Common.ebin[0].data_section_offset, 0xFFFFFFFFu);
    ASSERT_EQ(Common.ebin[2].nof_epta, 1u);
    EXPECT_EQ(str(Common.ebin[2].epta[0].sym_rhs_name), "rhs");
    EXPECT_EQ(Common.ebin[2].epta[0].sym_rhs_offset, 8u);
    ASSERT_EQ(Common.suni.count, 1u);
    ASSERT_EQ(Common.suni.symb[0].nof_fixp, 2u);
    // The same two places are recorded a second time, on the symbol they refer to.
    EXPECT_EQ(Common.suni.symb[0].fixp[0].offset, 16u);
    EXPECT_EQ(Common.suni.symb[0].fixp[1].offset, 24u);
}

TEST(DrovaneMetadata, FragmentPreloadsTakeReturnLabelsAndTargetTypes)
{
    // Either of the two flags alone empties the preload's render target list. The bit 128 in
    // preload_fragment is expected in all three cases.
    const struct {
        uint32_t Flags;
        uint32_t RtCount;
    } Cases[] = {{0, 2}, {0x100, 0}, {0x20000000, 0}};
    for (const auto &T : Cases) {
        MetaCompile C;
        C.fragment(2);
        cmpbe_chunk_MOMD &O = C.options();
        O.nof_syms = 2;
        O.syms = C.make<cmpbe_chunk_STRI>(2);
        O.syms[0] = C.text("colour");
        O.syms[1] = C.text("extra");
        O.sym_rt = C.make<u32>(2);
        O.sym_rt[0] = 0;
        O.sym_rt[1] = 3;
        // colour covers render targets 0 and 1; extra, of unsigned type, 3.
        cmpbe_chunk_SYMB *Colour = C.symbol("colour", 104);
        // Has to be set before array() is called, which moves the scalar type into the element and
        // leaves type.tpge null.
        Colour->type.tpge->scalar_type = static_cast<cmpbe_chunk_TPGE_scalar_type>(1);
        C.array(Colour->type, 2);
        C.symbol("extra", 104)->type.tpge->scalar_type = static_cast<cmpbe_chunk_TPGE_scalar_type>(3);
        cmpbe_chunk_EBIN *E = C.function("main");
        E->fsha.flags = static_cast<cmpbe_chunk_FSHA_flags>(T.Flags);
        E->bfre = C.make<cmpbe_chunk_BFRE>();
        cmpbe_chunk_SPDf *F = E->bfre->spdf = C.make<cmpbe_chunk_SPDf>();
        F->preload_fragment = 3;
        F->rt_count = 2;
        F->rt_index = C.make<u8>(2);
        // The preload's entries are not in step with the outputs: entry 0 is render target 1, the
        // second element of colour, and entry 1 is render target 3, extra. The types expected
        // below, 1 and 3, are looked up by target in this way.
        F->rt_index[0] = 1;
        F->rt_index[1] = 3;
        F->size = C.make<cmpbe_chunk_TPGE_scalar_size>(2);
        F->type = C.make<cmpbe_chunk_TPGE_scalar_type>(2);
        F->return_addr = C.make<u32>(2);
        cmpbe_chunk_FNMD *D = C.details(E);
        D->nof_rt = 2;
        D->ret_labels = C.make<cmpbe_chunk_STRI>(2);
        // The second label is left unset, and its return address has to come out as 0xFFFFFFFF.
        D->ret_labels[0] = C.text("back");
        C.code("main", std::string(16, 'm'));
        // Lies behind the 16 bytes of main and these 32, so the return address is 48.
        C.label("back", std::string(32, 'm'));
        C.S->emitBytes(std::string(16, 'm'));
        auto R = C.write();
        ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
        ASSERT_EQ(R->Status, 0u);
        const cmpbe_chunk_SPDf &P = *R->Root->cfra->cmmn.ebin[0].bfre->spdf;
        EXPECT_EQ(P.preload_fragment, 3u | 128u);
        ASSERT_EQ(P.rt_count, T.RtCount);
        if (T.RtCount != 0) {
            EXPECT_EQ(P.return_addr[0], 48u);
            EXPECT_EQ(P.return_addr[1], 0xFFFFFFFFu);
            EXPECT_EQ(static_cast<uint32_t>(P.type[0]), 1u);
            EXPECT_EQ(static_cast<uint32_t>(P.type[1]), 3u);
        }
        // The function's own preload record is untouched.
        EXPECT_EQ(F->preload_fragment, 3u);
        EXPECT_EQ(F->rt_count, 2u);
    }
}

TEST(DrovaneMetadata, TransformFeedbackEntriesFollowTheOutputTypes)
{
    MetaCompile C;
    cmpbe_chunk_CMMN &Common = C.vertex(2);
    Common.cxfb = C.make<cmpbe_chunk_CXFB>();
    Common.cxfb->stride_0 = 32;
    Common.cxfb->stride_2 = 12;
    C.function("main");
    // A vec4 at entry 1 of buffer 1, byte 8; a 2-column matrix at entry 5.
    cmpbe_chunk_SYMB *V = C.symbol("v", 105, 1, 4);
    // This flag marks an output as captured; not_captured lacks it and leaves no entry.
    V->flags = 0x400;
    // The buffer number stands from bit 12 up, the byte offset below it.
    V->binding = (1 << 12) | 8;
    cmpbe_chunk_SYMB *Mat = C.symbol("m", 105, 5, 4);
    Mat->flags = 0x400;
    Mat->binding = 0;
    Mat->type = {};
    Mat->type.tpma = C.make<cmpbe_chunk_TPMA>();
    Mat->type.tpma->nof_columns = 2;
    Mat->type.tpma->column_type = {static_cast<cmpbe_chunk_TPGE_scalar_type>(1), 3, 2, 0, 1, 0, 0};
    C.symbol("not_captured", 105, 0, 2);
    C.code("main", std::string(16, 'm'));
    auto R = C.write();
    ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
    ASSERT_EQ(R->Status, 0u);
    const cmpbe_chunk_CXFB *X = R->Root->cver->cmmn.cxfb;
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X->stride_0, 32u);
    EXPECT_EQ(X->stride_2, 12u);
    ASSERT_EQ(X->count, 10u);
    std::vector<std::pair<uint32_t, uint32_t>> Got;
    for (uint32_t I = 0; I < X->count; ++I)
        Got.emplace_back(X->cxfe[I].buffer, X->cxfe[I].offset);
    // Entries that no captured output fills hold 0xFFFF in both fields. The matrix fills one entry
    // for each column, the second 12 bytes after the first.
    const std::pair<uint32_t, uint32_t> None{0xFFFF, 0xFFFF};
    EXPECT_EQ(Got, (std::vector<std::pair<uint32_t, uint32_t>>{
                       None, {1, 8}, None, None, None, {0, 0}, {0, 12}, None, None, None}));
}

TEST(DrovaneMetadata, ABlendShaderIsItsFirstFunctionWithABlendPreload)
{
    MetaCompile C;
    C.Record->cble = C.make<cmpbe_chunk_CBLE>();
    // Comes first in the module, but as a mere declaration it is passed over, and blend is taken
    // instead.
    C.M.getOrInsertFunction("declared_only", FunctionType::get(Type::getVoidTy(C.IR), false));
    cmpbe_chunk_EBIN *E = C.function("blend");
    E->rt_num = 5;
    // Beyond the last variant that is passed on, so it has to go out as 0.
    E->fsha.variant = 0x4000;
    E->bfre = C.make<cmpbe_chunk_BFRE>();
    E->bfre->allow_merging_workgroups = 1;
    E->bfre->spdc = C.make<cmpbe_chunk_SPDc>();
    C.function("second");
    C.code("blend", std::string(16, 'b'));
    C.code("second", std::string(16, 's'));
    auto R = C.write();
    ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
    ASSERT_EQ(R->Status, 0u);
    const cmpbe_chunk_EBIN &B = R->Root->cble->ebin;
    ASSERT_NE(B.bfre, nullptr);
    // The preload arrives as spdc and leaves as spdb, with the rest of bfre carried over. The
    // conversion works on a copy: the last check finds spdc still in the function's own record.
    EXPECT_NE(B.bfre->spdb, nullptr);
    EXPECT_EQ(B.bfre->spdc, nullptr);
    EXPECT_EQ(B.bfre->allow_merging_workgroups, 1u);
    EXPECT_EQ(B.fsha.variant, 0u);
    EXPECT_EQ(B.objc.size, 16u);
    EXPECT_EQ(B.rt_num, 5u);
    EXPECT_NE(E->bfre->spdc, nullptr);
}

TEST(DrovaneMetadata, WithoutAModuleRecordThereIsNoRoot)
{
    MetaCompile C;
    // Removes the record that the MetaCompile constructor attached to the module.
    C.M.eraseNamedMetadata(C.M.getNamedMetadata("module_metadata"));
    C.function("main");
    C.code("main", std::string(16, 'm'));
    EXPECT_EQ(C.build(), nullptr);
    EXPECT_EQ(DrovaneMetadataEmitter::stageCode(nullptr), 8u);
    // Unlike a missing function record, a missing module record is no error: the root is null and
    // nothing is reported.
    EXPECT_TRUE(C.Errors.empty());
}

// Every allocation the build makes, failed in turn.
thread_local int AllocationsLeft = -1;
// Counts the calls to countedAlloc, refused ones included.
thread_local int Allocations = 0;

// AllocationsLeft says how many more calls succeed. At -1 there is no limit. A value of n lets n
// calls through while it counts down to 0, and from then on each call returns null until the value
// is set again.
void *countedAlloc(uint32_t Size)
{
    ++Allocations;
    if (AllocationsLeft == 0)
        return nullptr;
    if (AllocationsLeft > 0)
        --AllocationsLeft;
    return std::malloc(Size);
}

void countedFree(void *Block)
{
    std::free(Block);
}

TEST(DrovaneMetadata, AFailedPoolAllocationFailsTheCompileWithOutOfMemory)
{
    // Records large enough that the pool goes back to its allocator at
    // many places: long names, many entries and parameters.
    auto Build = [](MetaCompile &C, vexa::VBS2ObjectWriter &Pool) {
        C.compute(5);
        std::vector<Metadata *> Params;
        for (int I = 0; I < 150; ++I) {
            Params.push_back(MDString::get(C.IR, "p" + std::to_string(I)));
            // Addressed and unaddressed parameters alternate, so both kinds are built.
            C.symbol(("kernel_param_" + std::to_string(I)).c_str(), 100, I % 2 ? NoAddress : uint32_t(I));
            C.symbol(("in" + std::to_string(I)).c_str(), 104);
        }
        // The first function is named with 5000 letters k and a 0, the others k1 to k119. The
        // lookup below has to put together the same long name.
        for (int I = 0; I < 120; ++I)
            C.function((std::string(I == 0 ? 5000 : 1, 'k') + std::to_string(I)).c_str());
        C.M.getFunction(std::string(5000, 'k') + "0")->setMetadata("kernel_arg_name", MDNode::get(C.IR, Params));
        // A state of its own, so that the records come from Pool instead of the streamer's pool.
        // It ends with the lambda, and the callers do no more with the returned root than compare
        // it with null.
        MCVBS2AssemblyState State(static_cast<MCObjectStreamer &>(*C.S).getAssembler(), 16, Pool);
        return State.buildRecords(C.M, nullptr, drovane_emit_module_records, nullptr);
    };
    int Needed = 0;
    {
        MetaCompile C;
        vexa::VBS2ObjectWriter Pool(countedAlloc, countedFree);
        // Counting starts once the pool has been constructed. The loop below sets its limit at the
        // same point, so Fail numbers the same sequence of calls.
        Allocations = 0;
        AllocationsLeft = -1;
        ASSERT_NE(Build(C, Pool), nullptr);
        ASSERT_TRUE(C.Errors.empty()) << C.Errors.front();
        Needed = Allocations;
    }
    ASSERT_GT(Needed, 3);
    // With Fail = n the first n allocations succeed and the next is refused, so each round breaks
    // the same build at a different place.
    for (int Fail = 0; Fail < Needed; ++Fail) {
        MetaCompile C;
        vexa::VBS2ObjectWriter Pool(countedAlloc, countedFree);
        AllocationsLeft = Fail;
        EXPECT_EQ(Build(C, Pool), nullptr) << Fail;
        // The allocator goes on refusing after the first failure, yet the compile has to report it
        // once.
        ASSERT_EQ(C.Errors.size(), 1u) << Fail;
        EXPECT_EQ(C.Errors[0], DrovaneMetadataEmitter::outOfMemoryText());
    }
    // Lifts the limit again for later users of countedAlloc on this thread.
    AllocationsLeft = -1;
}

TEST(DrovaneMetadata, CompletionsThatCannotAllocateFailTheCompile)
{
    MetaCompile C;
    C.compute(1);
    C.function("main");
    C.symbol("g", 100, 0);
    // Some code refers to g, so its fix-ups have a completion.
    MCSymbol *G = C.MC->getOrCreateSymbol("g");
    vexa::VBS2ObjectWriter Pool(countedAlloc, countedFree);
    AllocationsLeft = -1;
    MCVBS2AssemblyState State(static_cast<MCObjectStreamer &>(*C.S).getAssembler(), 16, Pool);
    cmpbe_chunk_VBS2 *Root = State.buildRecords(C.M, nullptr, drovane_emit_module_records, nullptr);
    ASSERT_NE(Root, nullptr);
    MCSymbol *Main = C.MC->lookupSymbol("main");
    // Relocation completions are filed under the symbol of the function that contains the
    // references, fix-up completions under the symbol referred to.
    ASSERT_EQ(State.RelocationCompletions.count(Main), 1u);
    ASSERT_EQ(State.SymbolFixupCompletions.count(G), 1u);
    // Lists longer than a pool block: the pool goes back to its allocator,
    // which has run dry.
    const MCVBS2AbsoluteFixups Relocations(1000, MCVBS2AbsoluteFixup{8, 0});
    const MCVBS2ExternalReferences References(1000, MCVBS2ExternalReference{8, 1, 0, 0});
    // Refused from here on, so the build itself has succeeded and just the completions run out of
    // memory.
    AllocationsLeft = 0;
    // Called by hand with lists made up above, in place of those that a layout would deliver.
    State.RelocationCompletions[Main](Relocations);
    State.SymbolFixupCompletions[G](References);
    AllocationsLeft = -1;
    // One message for each of the two completions.
    EXPECT_EQ(C.Errors, (std::vector<std::string>(2, DrovaneMetadataEmitter::outOfMemoryText())));
    const cmpbe_chunk_CMMN &Common = Root->ccom->cmmn;
    // A completion that fails leaves its fields empty: no relocation record, and a fix-up count of
    // 0 beside the null list, so no count claims entries that are not there.
    EXPECT_EQ(Common.ebin[0].grel, nullptr);
    ASSERT_EQ(Common.suni.count, 1u);
    EXPECT_EQ(Common.suni.symb[0].nof_fixp, 0u);
    EXPECT_EQ(Common.suni.symb[0].fixp, nullptr);
}

} // namespace
