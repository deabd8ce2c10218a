// The embedded built-in library's integer, common, geometric, relational,
// atomic, asynchronous-copy, image, pipe, device-side enqueue, vendor and
// memory families: a program calling them links against the loaded
// library, width-generic bodies are specialised to the program's widths,
// and what stays declared is a target intrinsic or a name the compiler
// replaces itself.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/binary/vexa_clcc_library.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"
#include "tests/compiler/clcc/bifl/bifl_call_program.h"

namespace {

// One or more built-ins of each family, as the library names them.
const char *const exported[] = {
    // integer
    "_Z3ctzj", "_Z3ctzDv5_c", "_Z6mul_hill", "_Z6mad_hiDv5_tS_S_", "_Z7mad_satlll", "_Z7mad_satDv5_mS_S_",
    "_Z6rotateii",
    // common and geometric
    "_Z7degreesf", "_Z7radiansDv5_d", "_Z4signDh", "_Z10smoothstepfff", "_Z10smoothstepffDv4_f", "_Z5crossDv3_fS_",
    "_Z5crossDv4_dS_", "_Z3dotDv4_fS_", "_Z8distanceDv3_fS_", "_Z9normalizeDv2_d", "_Z13fast_distanceDv4_fS_",
    "_Z11fast_lengthf", "_Z14fast_normalizeDv3_f",
    // relational
    "_Z8isfinited", "_Z5isinfDv5_f", "_Z8isnormalDh", "_Z7signbitDv5_d",
    // atomics
    "_Z10atomic_addPU3AS1Vii", "_Z11atomic_xchgPU3AS3Vff", "_Z14atomic_cmpxchgPU3AS1Vjjj", "_Z8atom_maxPU3AS3Vll",
    "_Z8atom_incPU3AS1Vm", "_Z11atomic_initPU3AS4VU7_Atomicii", "_Z11atomic_loadPU3AS1VU7_Atomicf",
    "_Z21atomic_store_explicitPU3AS3VU7_Atomicjj12memory_order12memory_scope",
    "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomiciPU3AS4ii",
    "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomicdPU3AS4dd",
    "_Z37atomic_compare_exchange_weak_explicitPU3AS1VU7_AtomicfPff12memory_orderS4_",
    "_Z25atomic_fetch_max_explicitPU3AS4VU7_Atomicll12memory_order", "_Z16atomic_fetch_subPVU7_Atomicmm",
    "_Z24atomic_flag_test_and_setPU3AS4VU7_Atomici", "_Z17atomic_flag_clearPU3AS3VU7_Atomici",
    "_Z22atomic_work_item_fencej12memory_order12memory_scope", "_Z20spinlocked_atom_faddPU3AS1Vff",
    "_Z20spinlocked_atom_fminPU3AS3Vff", "_Z20spinlocked_atom_fmaxPU3AS4Vff",
    // asynchronous copies
    "_Z21async_work_group_copyPU3AS3iPU3AS1Kim9ocl_event",
    "_Z29async_work_group_strided_copyPU3AS1Dv16_dPU3AS3KS_mm9ocl_event", "_Z8prefetchPU3AS1KDv3_hm",
    "_Z17wait_group_eventsiP9ocl_event", "__bifl_sub_async_work_group_copy",
    "__bifl_async_work_group_src_strided_copy_128", "__bifl_async_work_group_dst_strided_copy_1",
    // images
    "_Z15get_image_width14ocl_image1d_ro", "_Z16get_image_height20ocl_image2d_depth_wo",
    "_Z15get_image_depth14ocl_image3d_rw", "_Z13get_image_dim14ocl_image3d_ro",
    "_Z20get_image_array_size20ocl_image1d_array_rw", "_Z27get_image_channel_data_type21ocl_image1d_buffer_ro",
    "_Z23get_image_channel_order26ocl_image2d_array_depth_wo",
    "_Z11read_imagef20ocl_image2d_array_ro11ocl_samplerDv4_f",
    "_Z12read_imageui20ocl_image1d_array_ro11ocl_samplerDv2_f",
    "_Z11read_imagef26ocl_image2d_array_depth_ro11ocl_samplerDv4_f",
    // pipes
    "__read_pipe_2", "__write_pipe_4", "__reserve_read_pipe", "__commit_write_pipe", "__work_group_reserve_write_pipe",
    "__sub_group_commit_read_pipe", "__get_pipe_num_packets_wo", "__get_pipe_max_packets_ro",
    "_Z19is_valid_reserve_id13ocl_reserveid", "__lock", "__unlock", "__set_pipe_log_buffer",
    // device-side enqueue
    "_Z17get_default_queuev", "_Z10ndrange_1Dmmm", "_Z10ndrange_2DPKmS0_", "_Z10ndrange_3DPU3AS4KmS0_S0_",
    "_Z14is_valid_event12ocl_clkevent", "__enqueue_kernel_basic", "__enqueue_kernel_varargs",
    "__enqueue_kernel_events_varargs", "_Z14enqueue_marker9ocl_queuejPU3AS4K12ocl_clkeventPU3AS4S0_",
    "_Z17create_user_eventv", "_Z13release_event12ocl_clkevent", "_Z21set_user_event_status12ocl_clkeventi",
    "_Z28capture_event_profiling_info12ocl_clkeventiPU3AS1v", "__get_kernel_sub_group_count_for_ndrange_impl",
    "__get_kernel_preferred_work_group_size_multiple_impl",
    // vendor extension
    "_Z7qor_dotDv4_hS_", "_Z11qor_dot_accDv2_sS_i", "_Z15qor_dot_acc_satDv4_cS_i",
    "_Z16qor_clock_sample16clock_source_qor",
    // memory helpers
    "memset", "__bifl_memcpy", "__bifl_memcpy_private", "__bifl_strcpy", "__bifl_strlen"};

// Names other families of the library define; they are declared here until
// those families are in.
const char *const other_families[] = {"_Z19get_local_linear_idv", "_Z14get_local_sizej", "_Z7barrierj",
                                      "_Z21work_group_reduce_addm", "_Z19sub_group_broadcastmj"};

bool left_to_the_compiler(llvm::StringRef name)
{
    return name.startswith("llvm.") || name.startswith("_Z28__gpu_convert_image_to_index") ||
           name.contains("__drovane_read_image_array") || name.contains("__drovane_wmask") ||
           name.contains("__drovane_clper") || name.contains("get_max_sub_group_size") ||
           name == "__clcc_dse_kernel_name";
}

class ClccBiflFamiliesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        clcc::unload_platform_compiler();
        lock_ = clcc::ensure_shared_context();
        context_ = &clcc::current_shared_context(lock_);
        library_ = clcc::get_bifl_module(*context_, 1);
        ASSERT_NE(library_, nullptr);
    }
    void TearDown() override
    {
        lock_.unlock();
        clcc::unload_platform_compiler();
    }

    // One program calling each name with its type links against the
    // library, verifies, defines every callee and leaves nothing declared
    // but the compiler's names and the other families'.
    void expect_links(const bifl_call_list &calls)
    {
        auto program = std::make_unique<llvm::Module>("program", context_->context);
        program->setDataLayout(library_->getDataLayout());
        llvm::Function *kernel =
            llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(context_->context), false),
                                   llvm::GlobalValue::ExternalLinkage, "k", program.get());
        llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context_->context, "entry", kernel));
        for (const auto &call : calls)
            bifl_add_call(*program, builder, call.first, call.second);
        builder.CreateRetVoid();

        EXPECT_EQ(clcc::bifl_link(*program, *library_), 0u);
        std::string problems;
        llvm::raw_string_ostream out(problems);
        EXPECT_FALSE(llvm::verifyModule(*program, &out)) << out.str();
        for (const auto &call : calls) {
            llvm::Function *f = program->getFunction(call.first);
            ASSERT_NE(f, nullptr) << call.first;
            EXPECT_FALSE(f->isDeclaration()) << call.first;
        }
        EXPECT_EQ(unresolved(*program), std::vector<std::string>{});
    }

    // The declarations left in the program that neither the compiler
    // replaces nor other families define.
    static std::vector<std::string> unresolved(const llvm::Module &program)
    {
        std::vector<std::string> names;
        for (const llvm::Function &f : program) {
            if (!f.isDeclaration() || left_to_the_compiler(f.getName()))
                continue;
            bool other = false;
            for (const char *o : other_families)
                other = other || f.getName() == o;
            if (!other)
                names.push_back(f.getName().str());
        }
        return names;
    }

    clcc::clcc_lock lock_;
    clcc::shared_context *context_ = nullptr;
    llvm::Module *library_ = nullptr;
};

TEST_F(ClccBiflFamiliesTest, EveryExportedBuiltInIsDefined)
{
    for (const char *name : exported) {
        llvm::Function *f = library_->getFunction(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_FALSE(f->isDeclaration()) << name;
        EXPECT_FALSE(f->hasLocalLinkage()) << name;
    }
}

TEST_F(ClccBiflFamiliesTest, AProgramCallingThemLinksLeavingOnlyTheCompilersNames)
{
    bifl_call_list calls;
    for (const char *name : exported)
        calls.emplace_back(name, library_->getFunction(name)->getFunctionType());
    expect_links(calls);
}

// The names the manifest lists under these families' headers.
std::vector<std::string> manifest_names()
{
    return bifl_manifest_names(VEXA_BIFL_MANIFEST,
                               {"integer", "common and geometric", "relational", "atomics", "asynchronous copies",
                                "images", "pipes", "device-side enqueue", "vendor extension", "memory helpers"});
}

// Every listed name, and each width-generic one at every OpenCL width, called
// from one program: all link, and nothing but the compiler's names and the
// other families' is left declared.
TEST_F(ClccBiflFamiliesTest, EveryListedBuiltInLinksAtEveryWidth)
{
    std::vector<std::string> names = manifest_names();
    ASSERT_GT(names.size(), 1500u);
    bifl_call_list calls = bifl_calls_at_every_width(*library_, names);
    ASSERT_FALSE(HasFailure());
    expect_links(calls);
}

// A width the library writes once for 5 lanes: the program's width gets a
// body of its own, with every vector of that width.
TEST_F(ClccBiflFamiliesTest, WidthGenericBodiesTakeTheCallersWidth)
{
    llvm::LLVMContext &c = context_->context;
    const struct {
        const char *name;
        llvm::Type *element;
        unsigned width;
        unsigned params;
        llvm::Type *result_element;
    } cases[] = {
        {"_Z6mul_hiDv8_iS_", llvm::Type::getInt32Ty(c), 8, 2, llvm::Type::getInt32Ty(c)},
        {"_Z7mad_satDv16_lS_S_", llvm::Type::getInt64Ty(c), 16, 3, llvm::Type::getInt64Ty(c)},
        {"_Z3ctzDv3_t", llvm::Type::getInt16Ty(c), 3, 1, llvm::Type::getInt16Ty(c)},
        {"_Z6rotateDv2_hS_", llvm::Type::getInt8Ty(c), 2, 2, llvm::Type::getInt8Ty(c)},
        {"_Z4signDv4_f", llvm::Type::getFloatTy(c), 4, 1, llvm::Type::getFloatTy(c)},
        {"_Z10smoothstepDv8_dS_S_", llvm::Type::getDoubleTy(c), 8, 3, llvm::Type::getDoubleTy(c)},
        {"_Z5isinfDv16_f", llvm::Type::getFloatTy(c), 16, 1, llvm::Type::getInt32Ty(c)},
        {"_Z7signbitDv2_d", llvm::Type::getDoubleTy(c), 2, 1, llvm::Type::getInt64Ty(c)},
    };
    for (const auto &k : cases) {
        auto program = std::make_unique<llvm::Module>("program", c);
        program->setDataLayout(library_->getDataLayout());
        llvm::Function *kernel = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(c), false),
                                                        llvm::GlobalValue::ExternalLinkage, "k", program.get());
        llvm::IRBuilder<> builder(llvm::BasicBlock::Create(c, "entry", kernel));
        llvm::Type *vector = llvm::FixedVectorType::get(k.element, k.width);
        std::vector<llvm::Type *> params(k.params, vector);
        auto *type = llvm::FunctionType::get(llvm::FixedVectorType::get(k.result_element, k.width), params, false);
        bifl_add_call(*program, builder, k.name, type);
        builder.CreateRetVoid();

        EXPECT_EQ(clcc::bifl_link(*program, *library_), 0u);
        llvm::Function *f = program->getFunction(k.name);
        ASSERT_NE(f, nullptr) << k.name;
        EXPECT_FALSE(f->isDeclaration()) << k.name;
        std::string problems;
        llvm::raw_string_ostream out(problems);
        EXPECT_FALSE(llvm::verifyModule(*program, &out)) << k.name << ": " << out.str();
        // No 5-lane value survives in the specialised body.
        for (const llvm::BasicBlock &block : *f)
            for (const llvm::Instruction &instruction : block) {
                auto *v = llvm::dyn_cast<llvm::FixedVectorType>(instruction.getType());
                EXPECT_TRUE(v == nullptr || v->getNumElements() == k.width) << k.name;
            }
        EXPECT_EQ(unresolved(*program), std::vector<std::string>{}) << k.name;
    }
}

// The exchanges, and the C11 stores and flag operations made of them, are
// one sequentially consistent exchange each, with no separate fence (a
// fence the back end would have to order on its own, and an exchange that
// only acquires would let earlier stores pass it).
TEST_F(ClccBiflFamiliesTest, ExchangesAreOneSequentiallyConsistentExchange)
{
    const char *const names[] = {
        "_Z11atomic_xchgPU3AS1Vii",
        "_Z11atomic_xchgPU3AS3Vjj",
        "_Z11atomic_xchgPU3AS1Vff",
        "_Z9atom_xchgPU3AS3Vii",
        "_Z15atomic_exchangePU3AS1VU7_Atomicii",
        "_Z15atomic_exchangePU3AS4VU7_Atomicff",
        "_Z12atomic_storePU3AS4VU7_Atomicff",
        "_Z21atomic_store_explicitPU3AS3VU7_Atomicjj12memory_order12memory_scope",
        "_Z24atomic_flag_test_and_setPU3AS4VU7_Atomici",
        "_Z17atomic_flag_clearPU3AS3VU7_Atomici",
    };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        llvm::Function *f = library_->getFunction(name);
        ASSERT_NE(f, nullptr);
        ASSERT_FALSE(f->isDeclaration());
        // The body and the library functions it calls.
        std::vector<llvm::Function *> work{f};
        std::set<const llvm::Function *> seen{f};
        unsigned exchanges = 0, fences = 0, other_orders = 0;
        while (!work.empty()) {
            llvm::Function *g = work.back();
            work.pop_back();
            // The library is read lazily.
            if (llvm::Error error = g->materialize()) {
                ADD_FAILURE() << llvm::toString(std::move(error));
                break;
            }
            for (const llvm::BasicBlock &block : *g)
                for (const llvm::Instruction &instruction : block) {
                    if (const auto *rmw = llvm::dyn_cast<llvm::AtomicRMWInst>(&instruction)) {
                        exchanges += rmw->getOperation() == llvm::AtomicRMWInst::Xchg;
                        other_orders += rmw->getOrdering() != llvm::AtomicOrdering::SequentiallyConsistent;
                    }
                    fences += llvm::isa<llvm::FenceInst>(instruction);
                    if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                        if (llvm::Function *callee = call->getCalledFunction())
                            if (!callee->isDeclaration() && seen.insert(callee).second)
                                work.push_back(callee);
                }
        }
        EXPECT_EQ(exchanges, 1u);
        EXPECT_EQ(other_orders, 0u);
        EXPECT_EQ(fences, 0u);
    }
}

} // namespace
