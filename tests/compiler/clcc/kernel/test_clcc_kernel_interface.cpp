// The interface of a per-kernel module: the entry function and its
// parameter symbols with their type descriptors, image and sampler
// handles, by-value structures, interface variables, the module and kernel
// records, and the refusals that fail a variant compile with 2.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel_symbol_load.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "tests/compiler/clcc/kernel/clcc_interface_fixture.h"

namespace {

namespace vi = vexa::intrinsic;
using clcc_test::drovane_calls;

// The compiler and the module records are created from the same id, so the version expected in the
// records can be decoded from it as well.
constexpr uint32_t gpu_id = HWFEAT_DEFAULT_GPU_ID;

std::string symbol_name(const llvm::MDNode *entry)
{
    // A node without a symbol gives an empty string. The name is built from its stored size and
    // does not depend on a terminating zero.
    const vexa::VexaSymbol *symbol = vexa::vexa_symbol_node_get_symbol(entry);
    return symbol != nullptr ? std::string(reinterpret_cast<const char *>(symbol->name.data), symbol->name.size) : "";
}

// Keeps two modules in one context: the per-kernel module that is changed, and the source module,
// which still has the parameter types as they were declared. A test calls load, then build_entry
// for the first stage or lower for all of them, and inspects the entry, the kernel and the
// symbols. Feature flags and the language version live in the compiler and have to be set before
// load. Each load starts over with new modules, so pointers from the previous turn are no longer
// valid.
class ClccKernelInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(clcc::compiler::create({2, 64, gpu_id, 0}, &compiler_), 0u); }
    void TearDown() override { clcc::compiler::destroy(compiler_); }

    // The per-kernel module and the source kernel's module: the kernel is
    // @k in both.
    void load(const std::string &kernel_ir, const std::string &source_ir)
    {
        // Results of an earlier load are dropped first. Tests call load in loops, and replacing
        // module_ destroys the functions those results came from.
        reads_.clear();
        entry_ = nullptr;
        // The appended list uses metadata number 0 with a null placeholder, so the IR of a test
        // must number its own metadata from 1. The source module gets no such list.
        module_ = clcc_test::parse_module(context_, kernel_ir + "!opencl.kernels = !{!0}\n!0 = !{void ()* null}\n");
        source_ = clcc_test::parse_module(context_, source_ir);
        ASSERT_NE(module_, nullptr);
        ASSERT_NE(source_, nullptr);
        // Stopping here protects the lines below, which wrap the function in metadata, but it
        // leaves load alone and not the calling test.
        kernel_ = module_->getFunction("k");
        ASSERT_NE(kernel_, nullptr);
        // The list names the kernel whatever its type.
        module_->getNamedMetadata("opencl.kernels")
            ->setOperand(0, llvm::MDTuple::get(context_, {llvm::ValueAsMetadata::get(kernel_)}));
        // The builder is tied to this module and receives the compiler's feature table, so it is
        // made anew on every load.
        builder_ = std::make_unique<clcc::symbol_load_builder>(*module_, compiler_->config->features);
    }
    // Records and entry; the status of the entry build.
    uint32_t build_entry()
    {
        // The status of the records is checked on the spot, which leaves the returned value to
        // speak for the entry alone.
        EXPECT_EQ(clcc::make_module_records(*module_, "k", gpu_id, allocator_, &records_), 0u);
        return clcc::build_kernel_entry(*kernel_, *source_->getFunction("k"), allocator_, reads_, *builder_, &entry_);
    }
    // Every step; the first non-zero status.
    uint32_t lower()
    {
        // The steps build on one another: the first fills entry_, records_ and reads_, the second
        // completes the entry with them, and the last works on the whole module. A non-zero status
        // skips the rest, because a refused entry cannot be completed.
        uint32_t status = build_entry();
        if (status == 0)
            status = clcc::finish_kernel_entry(*kernel_, *entry_, *source_->getFunction("k"), *compiler_, records_,
                                               reads_, *builder_, allocator_);
        if (status == 0)
            status = clcc::finish_kernel_module(*module_, *entry_, *compiler_->config);
        return status;
    }
    std::vector<llvm::MDNode *> symbols()
    {
        // Read afresh from the module's "symbols" metadata on each call, so the result follows
        // every change. A module without the list gives an empty vector, the same as one with an
        // empty list.
        std::vector<llvm::MDNode *> entries;
        if (llvm::NamedMDNode *list = module_->getNamedMetadata("symbols"))
            for (llvm::MDNode *node : list->operands())
                entries.push_back(node);
        return entries;
    }
    // An index past the end throws from at() instead of reading outside the vector. Parameters
    // come first in the list, in their order, and interface variables after them.
    const vexa::VexaSymbol *symbol(size_t i) { return vexa::vexa_symbol_node_get_symbol(symbols().at(i)); }

    clcc::compiler *compiler_ = nullptr;
    // Declared ahead of both modules, so it is destroyed after them.
    vexa::VexaContext context_;
    std::unique_ptr<llvm::Module> module_;
    std::unique_ptr<llvm::Module> source_;
    llvm::Function *kernel_ = nullptr;
    llvm::Function *entry_ = nullptr;
    std::unique_ptr<clcc::symbol_load_builder> builder_;
    clcc::interface_allocator allocator_;
    clcc::interface_records records_;
    // Passed to build_kernel_entry first and then to finish_kernel_entry, so it must be left
    // untouched between the two.
    llvm::SmallVector<clcc::byval_read, 4> reads_;
};

TEST_F(ClccKernelInterfaceTest, AKernelWithoutParametersGetsAnEntryThatOnlyCallsIt)
{
    // The same text serves as kernel and source module, which fits whenever no parameter changes
    // its type between them.
    const char *ir = "define void @k() {\n  ret void\n}\n";
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    // The entry is a new function named after the kernel with ".entry" added, and the kernel
    // itself keeps its name.
    ASSERT_EQ(entry_, module_->getFunction("k.entry"));
    EXPECT_EQ(entry_->arg_size(), 0u);
    ASSERT_EQ(entry_->size(), 1u);
    const llvm::BasicBlock &block = entry_->getEntryBlock();
    EXPECT_EQ(block.getName(), "entry");
    ASSERT_EQ(block.size(), 2u);
    auto *call = llvm::dyn_cast<llvm::CallInst>(&block.front());
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getCalledFunction(), kernel_);
    EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(block.back()));
    EXPECT_TRUE(symbols().empty());
    llvm::NamedMDNode *kernels = module_->getNamedMetadata("opencl.kernels");
    ASSERT_EQ(kernels->getNumOperands(), 1u);
    // After lowering, the kernel list must name the entry in place of the kernel it calls.
    EXPECT_EQ(llvm::cast<llvm::ValueAsMetadata>(kernels->getOperand(0)->getOperand(0))->getValue(), entry_);

    // The records: version of the GPU id, stage kind 3, the kernel's name.
    vexa::VexaModuleMetadata *record = vexa::getModuleMD(*module_).getRecord();
    ASSERT_EQ(record, records_.module);
    cmpbe_chunk_VEHW expected = {};
    // The expected version is decoded from the same id, so the check does not depend on which GPU
    // the id stands for.
    vexa::vexa_decode_gpu_id(expected, gpu_id);
    EXPECT_EQ(record->vehw.core, expected.core);
    EXPECT_EQ(record->vehw.major, expected.major);
    ASSERT_NE(record->ccom, nullptr);
    EXPECT_EQ(record->ccom->cmmn.vela.lang, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(record->ccom->kern.name.data), record->ccom->kern.name.size), "k");
    // No required work-group size was given, and its absence shows as a null pointer and not as a
    // size of zero.
    EXPECT_EQ(record->ccom->kern.workgroup_size, nullptr);

    // Only the kernel is marked as called by the entry.
    vexa::VexaFunctionMetadata *kernel_record = vexa::getFunctionMD(*kernel_).getRecord();
    vexa::VexaFunctionMetadata *entry_record = vexa::getFunctionMD(*entry_).getRecord();
    ASSERT_NE(kernel_record, nullptr);
    ASSERT_NE(entry_record, nullptr);
    ASSERT_NE(kernel_record->fnmd, nullptr);
    EXPECT_EQ(kernel_record->fnmd->is_other_function, 1u);
    // The entry may lack the inner record altogether; if it has one, the mark must be clear.
    EXPECT_TRUE(entry_record->fnmd == nullptr || entry_record->fnmd->is_other_function == 0);
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelInterfaceTest, EveryParameterIsReadFromItsNumberedSymbolInOrder)
{
    // Eleven parameters reach a two-digit suffix. Sorted as text, kernel_param_10 would come
    // before kernel_param_2, so the order of the symbols shows that position decides.
    std::string params;
    for (int i = 0; i < 11; i++)
        params += std::string(i != 0 ? ", " : "") + "i32 %p" + std::to_string(i);
    const std::string ir = "define void @k(" + params + ") {\n  ret void\n}\n";
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    ASSERT_EQ(symbols().size(), 11u);
    for (size_t i = 0; i < 11; i++)
        EXPECT_EQ(symbol_name(symbols()[i]), "kernel_param_" + std::to_string(i));
    auto reads = drovane_calls(*entry_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 11u);
    // The call to the kernel is the instruction just before the return, after all the reads that
    // supply its arguments.
    auto *call = llvm::cast<llvm::CallInst>(entry_->getEntryBlock().getTerminator()->getPrevNode());
    for (unsigned i = 0; i < 11; i++) {
        EXPECT_EQ(call->getArgOperand(i), reads[i]);
        // The symbol is the fourth operand of a read, wrapped as metadata. It must be the very
        // node from the list and not an equal copy.
        EXPECT_EQ(llvm::cast<llvm::MetadataAsValue>(reads[i]->getArgOperand(3))->getMetadata(), symbols()[i]);
    }
    EXPECT_EQ(symbol(10)->symd->size, 4u);
    EXPECT_EQ(symbol(10)->symd->addressspace, 100u);
    EXPECT_EQ(symbol(10)->symd->srt_index, 0u);
    // A parameter has no address, binding or location of its own here, and each of these fields
    // holds all ones at its own width.
    EXPECT_EQ(symbol(10)->address, 0xFFFFFFFFu);
    EXPECT_EQ(symbol(10)->binding, 0xFFFF);
    EXPECT_EQ(symbol(10)->location, 0xFFFF);
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelInterfaceTest, APointerParameterIsDescribedByTheMemoryItsSpaceNames)
{
    struct row {
        const char *type;
        uint32_t memory_class;
    };
    // The numbering of the memory classes is not that of the address spaces: spaces 0 and 1 keep
    // their numbers, while 3 becomes 2 and 2 becomes 3. The vector type in the first row also
    // exercises the description of the pointee.
    for (const row &r : {row{"<4 x i32> addrspace(1)*", 1}, row{"i32 addrspace(3)*", 2}, row{"i32 addrspace(2)*", 3},
                         row{"i32*", 0}}) {
        const std::string ir = std::string("define void @k(") + r.type + " %p) {\n  ret void\n}\n";
        load(ir, ir);
        ASSERT_EQ(lower(), 0u) << r.type;
        ASSERT_EQ(symbols().size(), 1u);
        const vexa::VexaSymbol *s = symbol(0);
        EXPECT_EQ(s->symd->size, 8u) << r.type;
        EXPECT_EQ(s->symd->addressspace, 100u);
        EXPECT_EQ(s->symd->srt_index, 0u);
        ASSERT_NE(s->type.tppo, nullptr) << r.type;
        // Sizes are given as the power of two of the byte count, so 3 means the 8 bytes of the
        // pointer and 2 the 4 bytes of the i32 it points to.
        EXPECT_EQ(s->type.tppo->scalar_size, 3u);
        EXPECT_EQ(s->type.tppo->address_space, r.memory_class) << r.type;
        const cmpbe_chunk_TPGE *pointee = s->type.tppo->pointed_type.tpge;
        ASSERT_NE(pointee, nullptr);
        EXPECT_EQ(pointee->scalar_type, 2u);
        EXPECT_EQ(pointee->scalar_size, 2u);
        // Memory class 1 occurs in the vector row alone and so doubles as the test for it: four
        // elements of 4 bytes give a stride of 16, and a single i32 gives 4.
        EXPECT_EQ(pointee->vector_size, r.memory_class == 1 ? 4u : 1u);
        EXPECT_EQ(pointee->stride, r.memory_class == 1 ? 16u : 4u);
        EXPECT_EQ(pointee->aux_qualifier, 8u);
        clcc_test::expect_valid(*module_);
    }
}

TEST_F(ClccKernelInterfaceTest, ImagesAndSamplersPassTheirHandles)
{
    // In the per-kernel module all four parameters are plain i32 handles. What each one is can be
    // read from the source module alone, where the types still name images and samplers.
    const char *kernel_ir = "define void @k(i32 %a, i32 %b, i32 %c, i32 %s) {\n  ret void\n}\n";
    const char *source_ir = "%opencl.image2d_ro_t = type opaque\n%opencl.image3d_rw_t = type opaque\n"
                            "%opencl.sampler_t = type opaque\n"
                            "define void @k(%opencl.image2d_ro_t addrspace(1)* %a, %opencl.image2d_ro_t "
                            "addrspace(1)* %b, %opencl.image3d_rw_t addrspace(1)* %c, %opencl.sampler_t addrspace(2)* "
                            "%s) {\n  ret void\n}\n";
    load(kernel_ir, source_ir);
    ASSERT_EQ(lower(), 0u);
    // Access decides the intrinsic: the two read-only images use the image index, the read-write
    // image the attribute index, and the sampler an index of its own.
    auto read_only = drovane_calls(*entry_, vi::drovane_get_image_index);
    auto read_write = drovane_calls(*entry_, vi::drovane_get_attribute_index);
    auto samplers = drovane_calls(*entry_, vi::drovane_get_sampler_index);
    ASSERT_EQ(read_only.size(), 2u);
    ASSERT_EQ(read_write.size(), 1u);
    ASSERT_EQ(samplers.size(), 1u);
    for (const char *list : {"opencl.images", "opencl.attributes", "opencl.samplers"}) {
        ASSERT_NE(module_->getNamedMetadata(list), nullptr) << list;
        // The three lists have to exist even though nothing is recorded in them, so a missing list
        // and an empty one are told apart.
        EXPECT_EQ(module_->getNamedMetadata(list)->getNumOperands(), 0u) << list;
    }
    // The second read-only image must refer to the second symbol, which shows that handles are
    // tied to their parameter and not to the first image found.
    EXPECT_EQ(llvm::cast<llvm::MetadataAsValue>(read_only[1]->getArgOperand(0))->getMetadata(), symbols()[1]);
    struct expected {
        uint32_t space;
        uint32_t kind;
    };
    // One row per parameter, in order. Images and samplers sit in different spaces, and the
    // read-write image has another kind than the read-only ones.
    const expected rows[] = {{106, 18}, {106, 18}, {106, 65}, {107, 14}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(symbol(i)->symd->addressspace, rows[i].space) << i;
        // Handles have all ones here, where ordinary parameters have 0.
        EXPECT_EQ(symbol(i)->symd->srt_index, 0xFFFFFFFFu) << i;
        ASSERT_NE(symbol(i)->type.tpsa, nullptr) << i;
        EXPECT_EQ(symbol(i)->type.tpsa->kind, rows[i].kind) << i;
    }
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelInterfaceTest, ParametersTheRuntimeCannotPassFailTheEntry)
{
    struct row {
        const char *declarations;
        const char *parameters;
    };
    // Every row starts with an i32 that can be passed, followed by the parameter to refuse: a
    // pointer to an event, a pointer to some other opaque type, an array by value, a by-value i32,
    // and a by-value structure of unknown size.
    const row rows[] = {
        {"%opencl.event_t = type opaque\n", "i32 %a, %opencl.event_t* %e"},
        {"%opencl.thing = type opaque\n", "i32 %a, %opencl.thing* %e"},
        {"", "i32 %a, [4 x i32] %e"},
        {"", "i32 %a, i32* byval(i32) %e"},
        {"%opencl.thing = type opaque\n", "i32 %a, %opencl.thing* byval(%opencl.thing) %e"},
    };
    for (const row &r : rows) {
        const std::string ir = std::string(r.declarations) + "define void @k(" + r.parameters + ") {\n  ret void\n}\n";
        load(ir, ir);
        // Only the entry build is run, so the status comes from the parameter and from no later
        // step. Symbols made before the refusal are not taken back.
        EXPECT_EQ(build_entry(), 2u) << r.parameters;
        // The parameter before the refused one has its symbol.
        ASSERT_EQ(symbols().size(), 1u) << r.parameters;
        EXPECT_EQ(symbol_name(symbols()[0]), "kernel_param_0");
    }
}

TEST_F(ClccKernelInterfaceTest, ALeftoverForeignDeclarationFailsTheModule)
{
    struct row {
        const char *callee;
        uint32_t status;
    };
    // Both callees are declared without a body and called in the same way, so the name alone
    // decides: a call to "foreign" that is still there at the end gives 2, and the other name is
    // let through.
    for (const row &r : {row{"foreign", 2}, row{"__clcc_dse_kernel_name", 0}}) {
        const std::string ir = std::string("declare void @") + r.callee + "()\ndefine void @k() {\n  call void @" +
                               r.callee + "()\n  ret void\n}\n";
        load(ir, ir);
        EXPECT_EQ(lower(), r.status) << r.callee;
    }
}

TEST_F(ClccKernelInterfaceTest, AReadOnlyByValueStructureIsReadFromItsSymbolWhereItIsRead)
{
    const char *ir = "%S = type { i32, i32, i32 }\n"
                     "define void @k(i32 addrspace(1)* %out, %S* byval(%S) %s) {\n"
                     "  %m = getelementptr %S, %S* %s, i32 0, i32 2\n"
                     "  %v = load i32, i32* %m\n"
                     "  store i32 %v, i32 addrspace(1)* %out\n"
                     "  ret void\n}\n";
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    // The attribute has to go because the caller now passes a plain pointer; left in place, it
    // would still ask for a copy at the call.
    EXPECT_FALSE(kernel_->getArg(1)->hasByValAttr());
    // The entry passes storage it never writes.
    auto *call = llvm::cast<llvm::CallInst>(entry_->getEntryBlock().getTerminator()->getPrevNode());
    // The parameter still needs an argument, so the entry passes a stack slot. No store fills it,
    // which is sound because the kernel's reads go to the symbol instead.
    EXPECT_TRUE(llvm::isa<llvm::AllocaInst>(call->getArgOperand(1)));
    for (const llvm::Instruction &instruction : entry_->getEntryBlock())
        EXPECT_FALSE(llvm::isa<llvm::StoreInst>(instruction));
    auto reads = drovane_calls(*kernel_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 1u);
    // The read address is the symbol's address plus the member's offset. Member 2 follows two i32
    // members, so the constant is 2 * 4 = 8.
    auto *add = llvm::cast<llvm::BinaryOperator>(reads[0]->getArgOperand(1));
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(add->getOperand(1))->getZExtValue(), 8u);
    auto *address = llvm::cast<llvm::CallInst>(add->getOperand(0));
    // The address call is given the size of the whole structure, three times 4 bytes, and not the
    // size of the member that is read.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(address->getArgOperand(1))->getZExtValue(), 12u);
    EXPECT_EQ(llvm::cast<llvm::MetadataAsValue>(reads[0]->getArgOperand(3))->getMetadata(), symbols()[1]);
    // Nothing reads the parameter any more.
    EXPECT_TRUE(kernel_->getArg(1)->use_empty());
    ASSERT_NE(symbol(1)->type.tpst, nullptr);
    EXPECT_EQ(symbol(1)->type.tpst->nof_members, 3u);
    EXPECT_EQ(symbol(1)->type.tpst->tpse[2].offset, 8u);
    EXPECT_EQ(symbol(1)->type.tpst->tpse[2].flags, 32u);
    EXPECT_EQ(symbol(1)->symd->size, 12u);
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelInterfaceTest, AByValueMemberReachedThroughACastIsReadAtItsWholeOffset)
{
    // Member 1 (offset 4) is an array whose element 1 (offset 2 in it) is
    // read as a short through a cast: the read is at 4 + 2.
    const char *ir = "%S = type { i32, [2 x i32] }\n"
                     "define void @k(i16 addrspace(1)* %out, %S* byval(%S) %s) {\n"
                     "  %m = getelementptr %S, %S* %s, i32 0, i32 1\n"
                     "  %c = bitcast [2 x i32]* %m to [4 x i16]*\n"
                     "  %e = getelementptr [4 x i16], [4 x i16]* %c, i32 0, i32 1\n"
                     "  %v = load i16, i16* %e\n"
                     "  store i16 %v, i16 addrspace(1)* %out\n"
                     "  ret void\n}\n";
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    auto reads = drovane_calls(*kernel_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 1u);
    // The symbol address plus each step's offset, in order.
    std::vector<uint64_t> steps;
    llvm::Value *at = reads[0]->getArgOperand(1);
    while (auto *add = llvm::dyn_cast<llvm::BinaryOperator>(at)) {
        // The walk starts at the outermost addition, which is the last step, so each offset is put
        // in front to restore the order of the address computation.
        steps.insert(steps.begin(), llvm::cast<llvm::ConstantInt>(add->getOperand(1))->getZExtValue());
        at = add->getOperand(0);
    }
    // The two offsets stay separate additions, 4 for the member and 2 for the second short inside
    // it, and together reach byte 6.
    EXPECT_EQ(steps, (std::vector<uint64_t>{4, 2}));
    EXPECT_TRUE(llvm::isa<llvm::CallInst>(at));
    EXPECT_TRUE(kernel_->getArg(1)->use_empty());
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelInterfaceTest, AByValueStructureWhoseAddressEscapesIsCopiedWhole)
{
    // Passing the address to another function means that not every read can be redirected to the
    // symbol, so the structure has to exist in memory before the kernel is called.
    const char *ir = "%S = type { i32, float }\n"
                     "define void @use(%S* %p) {\n  ret void\n}\n"
                     "define void @k(%S* byval(%S) %s) {\n"
                     "  call void @use(%S* %s)\n"
                     "  ret void\n}\n";
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    EXPECT_FALSE(kernel_->getArg(0)->hasByValAttr());
    const llvm::StoreInst *store = nullptr;
    for (const llvm::Instruction &instruction : entry_->getEntryBlock())
        if (auto *s = llvm::dyn_cast<llvm::StoreInst>(&instruction))
            store = s;
    ASSERT_NE(store, nullptr);
    // The structure is put together as one value and stored once into the stack slot whose address
    // the kernel receives.
    EXPECT_TRUE(store->getValueOperand()->getType()->isStructTy());
    EXPECT_TRUE(llvm::isa<llvm::AllocaInst>(store->getPointerOperand()));
    auto reads = drovane_calls(*entry_, vi::drovane_ld_uniform_fau);
    // One read for each member, the i32 and then the float, both in the entry. The kernel itself
    // must not read the symbol as well.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_TRUE(reads[1]->getType()->isFloatTy());
    EXPECT_TRUE(drovane_calls(*kernel_, vi::drovane_ld_uniform_fau).empty());
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelInterfaceTest, InterfaceVariablesAreReadOncePerFunctionFromTheirSymbol)
{
    // Two loads have type i32 and one has type float through a cast. The i32 loads share a single
    // read, so three loads come down to two reads.
    const char *ir = "@__bifl_local_mem_size = external addrspace(999) global i32\n"
                     "define void @k(i32 addrspace(1)* %out) {\n"
                     "  %a = load i32, i32 addrspace(999)* @__bifl_local_mem_size\n"
                     "  %b = load float, float addrspace(999)* bitcast (i32 addrspace(999)* @__bifl_local_mem_size to "
                     "float addrspace(999)*)\n"
                     "  %c = load i32, i32 addrspace(999)* @__bifl_local_mem_size\n"
                     "  %d = add i32 %a, %c\n"
                     "  store i32 %d, i32 addrspace(1)* %out\n"
                     "  ret void\n}\n";
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    // With its loads replaced the variable has no purpose left and must be gone, while its name
    // lives on in the symbol.
    EXPECT_EQ(module_->getGlobalVariable("__bifl_local_mem_size"), nullptr);
    ASSERT_EQ(symbols().size(), 2u);
    EXPECT_EQ(symbol_name(symbols()[1]), "__bifl_local_mem_size");
    // One read per type at the start of the kernel.
    auto reads = drovane_calls(*kernel_, vi::drovane_ld_uniform_fau);
    ASSERT_EQ(reads.size(), 2u);
    // Both reads refer to the one symbol of the variable, which follows the symbol of the
    // parameter, so a second type does not add a second symbol.
    for (const llvm::CallInst *read : reads)
        EXPECT_EQ(llvm::cast<llvm::MetadataAsValue>(read->getArgOperand(3))->getMetadata(), symbols()[1]);
    clcc_test::expect_valid(*module_);
}

TEST_F(ClccKernelInterfaceTest, AnInterfaceVariableUsedOtherThanByReadsFailsTheCompile)
{
    // The first body writes to the variable through a cast. The second does load from it, but at
    // an index known only at run time, which does not give the read a constant offset.
    const char *bodies[] = {
        "  %p = bitcast i32 addrspace(999)* @g to float addrspace(999)*\n"
        "  store float 1.0, float addrspace(999)* %p\n",
        "  %p = getelementptr [2 x i32], [2 x i32] addrspace(999)* bitcast (i32 addrspace(999)* @g to [2 x i32] "
        "addrspace(999)*), i32 0, i32 %i\n  %v = load i32, i32 addrspace(999)* %p\n",
    };
    for (const char *body : bodies) {
        const std::string ir = std::string("@g = external addrspace(999) global i32\ndefine void @k(i32 %i) {\n") +
                               body + "  ret void\n}\n";
        load(ir, ir);
        EXPECT_EQ(lower(), 2u) << body;
    }
}

TEST_F(ClccKernelInterfaceTest, TheRequiredWorkGroupSizeHangsOnTheKernelRecord)
{
    // The size is stated twice, once in the attributes registered with the compiler and once as
    // metadata on the kernel, and the two agree. The metadata is number 1 because load appends
    // number 0.
    clcc::kernel_attributes attributes;
    attributes.has_reqd_work_group_size = true;
    attributes.reqd_work_group_size[0] = 8;
    attributes.reqd_work_group_size[1] = 4;
    attributes.reqd_work_group_size[2] = 2;
    compiler_->register_kernel("k", 1, attributes);
    const char *ir = "define void @k() !reqd_work_group_size !1 {\n  ret void\n}\n!1 = !{i32 8, i32 4, i32 2}\n";
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    const cmpbe_chunk_KWGS *size = records_.kernel->kern.workgroup_size;
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->x, 8u);
    EXPECT_EQ(size->y, 4u);
    EXPECT_EQ(size->z, 2u);
    // The entry carries the kernel's attachments.
    EXPECT_EQ(entry_->getMetadata("reqd_work_group_size"), kernel_->getMetadata("reqd_work_group_size"));
}

TEST_F(ClccKernelInterfaceTest, TheProgramScopeInitialImageIsASymbolOnlyForOpenCL20)
{
    // The i32 takes bytes 0 to 3, four bytes of padding follow, and the 8-byte pointer starts at
    // byte 8. The image is therefore 16 bytes, or four 32-bit words.
    const char *ir = "%P = type { i32, i32 addrspace(1)* }\n"
                     "@data = addrspace(1) global [4 x i32] zeroinitializer\n"
                     "@__bifl_psv_const_init = addrspace(2) constant %P { i32 7, i32 addrspace(1)* getelementptr "
                     "([4 x i32], [4 x i32] addrspace(1)* @data, i32 0, i32 2) }\n"
                     "define void @k() {\n  ret void\n}\n";
    for (int version : {120, 200}) {
        // The version is changed in the compiler's own configuration, so it applies to this load
        // and every later one until it is set again.
        compiler_->config->cl_version = version;
        load(ir, ir);
        ASSERT_EQ(lower(), 0u);
        // The variable has to disappear exactly when it became a symbol; for 120 it stays in the
        // module.
        EXPECT_EQ(module_->getGlobalVariable("__bifl_psv_const_init", true) == nullptr, version == 200) << version;
        if (version == 120) {
            EXPECT_TRUE(symbols().empty());
            continue;
        }
        ASSERT_EQ(symbols().size(), 1u);
        const vexa::VexaSymbol *s = symbol(0);
        EXPECT_EQ(symbol_name(symbols()[0]), "__bifl_psv_const_init");
        ASSERT_NE(s->sini, nullptr);
        ASSERT_EQ(s->sini->count, 4u);
        EXPECT_EQ(s->sini->values[0], 7u);
        // The pointer field holds the element's offset and is relocated.
        EXPECT_EQ(s->sini->values[2], 8u);
        // Words 2 and 3 are the low and high half of the pointer. It points to element 2 of an i32
        // array, so the low half is 2 * 4 = 8 and the high half is 0.
        EXPECT_EQ(s->sini->values[3], 0u);
        ASSERT_EQ(s->nof_relo, 1u);
        // This 8 is the position of the pointer inside the image, and merely happens to equal the
        // value stored there.
        EXPECT_EQ(s->relo[0].offset, 8u);
        EXPECT_EQ(s->relo[0].kind, 13u);
    }
}

TEST_F(ClccKernelInterfaceTest, AddressComputationsGiveTheirByteOffsets)
{
    // The i32 is at 0, the shorts at 4 and the i64, aligned to 8, at 16, which makes 24 bytes in
    // all. Stepping over one whole structure therefore gives 24, and its member 1 adds 4.
    const char *ir = "%S = type { i32, [4 x i16], i64 }\n"
                     "define void @k(%S* %s, i64 %i) {\n"
                     "  %a = getelementptr %S, %S* %s, i32 1, i32 1\n"
                     "  %b = getelementptr [4 x i16], [4 x i16]* %a, i32 0, i64 %i\n"
                     "  ret void\n}\n";
    load(ir, ir);
    llvm::SmallVector<llvm::Value *, 4> offsets;
    // Takes the second address computation, which starts from the first, so the offsets of both
    // have to be gathered, beginning with the inner one.
    auto *gep = llvm::cast<llvm::GetElementPtrInst>(kernel_->getEntryBlock().getFirstNonPHI()->getNextNode());
    clcc::gep_byte_offsets(gep, offsets);
    // There are four indices but three offsets, because the constant 0 at the start of the second
    // computation contributes none.
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(offsets[0])->getZExtValue(), 24u);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(offsets[1])->getZExtValue(), 4u);
    auto *scaled = llvm::cast<llvm::BinaryOperator>(offsets[2]);
    EXPECT_EQ(scaled->getOpcode(), llvm::Instruction::Mul);
    // The index is unknown, so its offset is a multiplication by the 2 bytes of an i16, applied
    // after the i64 index has been cut to a narrower type.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(scaled->getOperand(1))->getZExtValue(), 2u);
    EXPECT_TRUE(llvm::isa<llvm::TruncInst>(scaled->getOperand(0)));
    // The new instructions are placed directly before the address computation, where its operands
    // are already available.
    EXPECT_EQ(scaled->getNextNode(), gep);
}

TEST_F(ClccKernelInterfaceTest, TypesAreDescribedByTheirKind)
{
    load("define void @k() {\n  ret void\n}\n", "define void @k() {\n  ret void\n}\n");
    const llvm::DataLayout &layout = module_->getDataLayout();
    llvm::Type *i32 = llvm::Type::getInt32Ty(context_);
    struct row {
        llvm::Type *type;
        uint32_t status;
        uint32_t scalar_type; // 0: no basic record
        uint32_t size_code;
    };
    // The size code is the power of two of the byte count: 0 for i8, 1 for half and 3 for double.
    // An i1 has the code of one byte but a scalar type of its own. A 24-bit integer, a pointer to
    // a function and void are refused with 2.
    const row rows[] = {
        {llvm::Type::getInt1Ty(context_), 0, 4, 0},     {llvm::Type::getHalfTy(context_), 0, 1, 1},
        {llvm::Type::getDoubleTy(context_), 0, 1, 3},   {llvm::Type::getInt8Ty(context_), 0, 2, 0},
        {llvm::Type::getIntNTy(context_, 24), 2, 0, 0}, {llvm::FunctionType::get(i32, false)->getPointerTo(), 2, 0, 0},
        {llvm::Type::getVoidTy(context_), 2, 0, 0},
    };
    for (const row &r : rows) {
        vexa::VexaTypeDesc type = {};
        EXPECT_EQ(clcc::describe_type(r.type, layout, &type, allocator_), r.status);
        // A refused type must leave the basic record null, so a caller cannot mistake it for a
        // described one.
        ASSERT_EQ(type.tpge != nullptr, r.scalar_type != 0);
        if (type.tpge != nullptr) {
            EXPECT_EQ(type.tpge->scalar_type, r.scalar_type);
            EXPECT_EQ(type.tpge->scalar_size, r.size_code);
            EXPECT_EQ(type.tpge->stride, layout.getTypeAllocSize(r.type));
        }
    }
    // An array of structures with a pointer member, which is described as
    // an integer of the pointer's width.
    llvm::StructType *structure = llvm::StructType::get(context_, {i32, i32->getPointerTo(1)});
    vexa::VexaTypeDesc type = {};
    ASSERT_EQ(clcc::describe_type(llvm::ArrayType::get(structure, 3), layout, &type, allocator_), 0u);
    ASSERT_NE(type.tpar, nullptr);
    EXPECT_EQ(type.tpar->array_size, 3u);
    const cmpbe_chunk_TPST *members = type.tpar->element_type.tpst;
    ASSERT_NE(members, nullptr);
    // The i32 is followed by 4 bytes of padding and an 8-byte pointer, so the structure takes 16
    // bytes and its member 1 starts at 8.
    EXPECT_EQ(members->stride, 16u);
    ASSERT_EQ(members->nof_members, 2u);
    EXPECT_EQ(members->tpse[1].offset, 8u);
    ASSERT_NE(members->tpse[1].type.tpge, nullptr);
    EXPECT_EQ(members->tpse[1].type.tpge->scalar_type, 2u);
    EXPECT_EQ(members->tpse[1].type.tpge->scalar_size, 3u);
}

} // namespace

namespace {

TEST_F(ClccKernelInterfaceTest, OnSylmarkTheProgramScopePointerIsASymbolHoldingTheInitialImage)
{
    const char *ir = "%P = type { i32, i32, i32, i32 }\n"
                     "@__bifl_psv_const_init = addrspace(2) constant %P { i32 5, i32 6, i32 7, i32 8 }\n"
                     "@__bifl_psv_struct_ptr = addrspace(1) global %P zeroinitializer\n"
                     "define void @k(i32 addrspace(1)* %out) {\n"
                     "  %v = load i32, i32 addrspace(1)* getelementptr (%P, %P addrspace(1)* @__bifl_psv_struct_ptr, "
                     "i32 0, i32 1)\n"
                     "  store i32 %v, i32 addrspace(1)* %out\n"
                     "  ret void\n}\n";
    for (bool sylmark : {true, false}) {
        // Written on both turns, since the flag stays set in the compiler between loads.
        hwfeat_set_feature(compiler_->config->features, HWFEAT_FAMILY_SYLMARK, sylmark ? 1 : 0);
        load(ir, ir);
        ASSERT_EQ(lower(), 0u) << sylmark;
        ASSERT_EQ(symbols().size(), 2u);
        EXPECT_EQ(symbol_name(symbols()[1]), "__bifl_psv_struct_ptr");
        const vexa::VexaSymbol *s = symbol(1);
        // Looked up after the lowering, so null means that the variable has been removed and not
        // that it was absent from the input.
        llvm::GlobalVariable *global = module_->getGlobalVariable("__bifl_psv_struct_ptr");
        if (sylmark) {
            // The symbol holds a pointer of 8 bytes here, with the four words of the initial image
            // attached to it. Without the flag it describes the structure itself, four i32 or 16
            // bytes, and has no initial image.
            EXPECT_EQ(s->symd->size, 8u);
            ASSERT_NE(s->type.tppo, nullptr);
            ASSERT_NE(s->sini, nullptr);
            ASSERT_EQ(s->sini->count, 4u);
            EXPECT_EQ(s->sini->values[0], 5u);
            EXPECT_EQ(s->sini->values[3], 8u);
            // The kernel reads the pointer from the symbol and addresses
            // the member from it.
            EXPECT_EQ(global, nullptr);
            auto reads = drovane_calls(*kernel_, vi::drovane_ld_uniform_fau);
            ASSERT_EQ(reads.size(), 1u);
            // The address of the symbol is read as an integer and turned into a pointer by the
            // next instruction. The constant address expression of the load has to become a real
            // instruction on top of it, as it can no longer be a constant.
            auto *pointer = llvm::dyn_cast<llvm::IntToPtrInst>(reads[0]->getNextNode());
            ASSERT_NE(pointer, nullptr);
            ASSERT_EQ(pointer->getNumUses(), 1u);
            EXPECT_TRUE(llvm::isa<llvm::GetElementPtrInst>(*pointer->user_begin()));
        } else {
            EXPECT_EQ(s->symd->size, 16u);
            EXPECT_NE(s->type.tpst, nullptr);
            EXPECT_EQ(s->sini, nullptr);
            ASSERT_NE(global, nullptr);
            EXPECT_FALSE(global->use_empty());
            // Without the flag the kernel goes on using the global variable directly, so no read
            // of a symbol is expected.
            EXPECT_TRUE(drovane_calls(*kernel_, vi::drovane_ld_uniform_fau).empty());
        }
        clcc_test::expect_valid(*module_);
    }
}

TEST_F(ClccKernelInterfaceTest, AnAddressExpressionInAPhiIsBuiltAtTheEndOfItsIncomingBlock)
{
    // The phi takes its first value from a constant address expression on the edge from "entry".
    // Once that becomes instructions, they cannot stand before the phi in "b", because phis must
    // come first in a block, and they have to be computed before the edge is taken.
    const char *ir = "%P = type { i32, i32 }\n"
                     "@__bifl_psv_struct_ptr = addrspace(1) global %P zeroinitializer\n"
                     "define void @k(i1 %c, i32 addrspace(1)* %out) {\n"
                     "entry:\n  br i1 %c, label %a, label %b\n"
                     "a:\n  br label %b\n"
                     "b:\n  %p = phi i32 addrspace(1)* [ getelementptr (%P, %P addrspace(1)* @__bifl_psv_struct_ptr, "
                     "i32 0, i32 1), %entry ], [ %out, %a ]\n"
                     "  %v = load i32, i32 addrspace(1)* %p\n"
                     "  store i32 %v, i32 addrspace(1)* %out\n"
                     "  ret void\n}\n";
    hwfeat_set_feature(compiler_->config->features, HWFEAT_FAMILY_SYLMARK, 1);
    load(ir, ir);
    ASSERT_EQ(lower(), 0u);
    // The last block is "b", and its first instruction is the phi.
    auto *phi = llvm::cast<llvm::PHINode>(&kernel_->back().front());
    auto *address = llvm::dyn_cast<llvm::GetElementPtrInst>(phi->getIncomingValue(0));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->getParent(), phi->getIncomingBlock(0));
    // Directly before the terminator is the latest point in the incoming block, so the pointer the
    // address is based on has been computed by then.
    EXPECT_EQ(address->getNextNode(), phi->getIncomingBlock(0)->getTerminator());
    EXPECT_TRUE(llvm::isa<llvm::IntToPtrInst>(address->getPointerOperand()));
    EXPECT_EQ(module_->getGlobalVariable("__bifl_psv_struct_ptr"), nullptr);
    clcc_test::expect_valid(*module_);
}

} // namespace
