// Kernel statistics: the figures of a function in the three pass forms,
// the argument access flags, the unoptimised-IR warning, and the
// statistics file's text.

#include <gtest/gtest.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/Path.h>

#include <string>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "tests/compiler/clcc/analysis/clcc_analysis_fixture.h"

namespace {

// Gives each test its own temporary directory for the statistics file, so leftovers of another
// test cannot be read back as a result. The passes themselves run on the module that load() parsed
// last.
class ClccKernelStatsTest : public clcc_test::AnalysisFixture {
  protected:
    void SetUp() override
    {
        llvm::SmallString<128> dir;
        // createUniqueDirectory returns an error code, which converts to false on success. A
        // failure ends SetUp, since path() would otherwise build names from an empty directory.
        ASSERT_FALSE(llvm::sys::fs::createUniqueDirectory("clcc-kernel-stats", dir));
        dir_ = std::string(dir);
    }
    void TearDown() override { llvm::sys::fs::remove_directories(dir_); }

    const clcc::KernelStats &figures(const char *name)
    {
        // The analysis manager owns the result and caches it, so a second call for the same
        // function returns the same object until it is invalidated.
        return functions().getResult<clcc::KernelStatsAnalysisPass>(function(name));
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    // The file's text after the writing pass ran over `names` in order.
    std::string write(const std::vector<const char *> &names, clcc::diagnostic_collector *collector = nullptr)
    {
        // One pass object serves all names, so the file gathers one chunk per function. The file
        // is read while the pass is still alive, which means that each run must leave its text on
        // disk and not wait for the destructor.
        clcc::KernelStatsPass pass(collector, path("stats.txt"));
        for (const char *name : names)
            pass.run(function(name), functions());
        return read(path("stats.txt"));
    }
    static std::string read(const std::string &file)
    {
        auto buffer = llvm::MemoryBuffer::getFile(file);
        // The marker keeps a file that was never created apart from one that is empty.
        return buffer ? (*buffer)->getBuffer().str() : std::string("<no file>");
    }
    uint32_t operations(const clcc::KernelStats &stats, unsigned opcode, llvm::Type *type)
    {
        // The key is the pair of opcode and type. A pair that never occurred has no entry and is
        // reported as 0, so tests can also assert absence.
        auto it = stats.operation_types.find({opcode, type});
        return it == stats.operation_types.end() ? 0 : it->second;
    }
    llvm::Type *i32() { return llvm::Type::getInt32Ty(context_); }

    std::string dir_;
};

// @loops nests %inner in %outer and puts %third beside them, so the number of loops and the
// greatest depth differ. @mix has one instruction for most of the counters that are kept by kind.
const char *const shapes = R"(
define void @straight(i32 %a) {
  %b = add i32 %a, 1
  ret void
}
define void @loops(i32 %n) {
entry:
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %outer.latch ]
  br label %inner
inner:
  %j = phi i32 [ 0, %outer ], [ %j1, %inner ]
  %j1 = add i32 %j, 1
  %cj = icmp slt i32 %j1, %n
  br i1 %cj, label %inner, label %outer.latch
outer.latch:
  %i1 = add i32 %i, 1
  %ci = icmp slt i32 %i1, %n
  br i1 %ci, label %outer, label %third
third:
  %k = phi i32 [ 0, %outer.latch ], [ %k1, %third ]
  %k1 = add i32 %k, 1
  %ck = icmp slt i32 %k1, %n
  br i1 %ck, label %third, label %exit
exit:
  ret void
}
define <4 x float> @mix(<4 x float> %v, i32 %s, float %f, i32 addrspace(1)* %p) {
  %sum = fadd <4 x float> %v, %v
  %e = extractelement <4 x float> %sum, i32 0
  %w = insertelement <4 x float> %sum, float %f, i32 1
  %x = shufflevector <4 x float> %w, <4 x float> %sum, <4 x i32> <i32 0, i32 4, i32 1, i32 5>
  %toi = fptosi float %e to i32
  %tof = uitofp i32 %s to float
  store i32 %toi, i32 addrspace(1)* %p
  %l = load i32, i32 addrspace(1)* %p
  %h = load half, half addrspace(1)* null
  ret <4 x float> %x
}
)";

TEST_F(ClccKernelStatsTest, BlocksAndLoops)
{
    ASSERT_NE(load(shapes), nullptr);
    const clcc::KernelStats &straight = figures("straight");
    EXPECT_EQ(straight.basic_blocks, 1u);
    EXPECT_EQ(straight.loops, 0u);
    EXPECT_EQ(straight.max_loop_depth, 0u);
    // The add is counted; the return is not an arithmetic operation.
    EXPECT_EQ(straight.scalar_ops, 1u);
    const clcc::KernelStats &loops = figures("loops");
    // The blocks are entry, outer, inner, outer.latch, third and exit. The loops are headed by
    // outer, inner and third, and the depth of 2 is reached in inner; summing the loops instead of
    // nesting them would give 3.
    EXPECT_EQ(loops.basic_blocks, 6u);
    EXPECT_EQ(loops.loops, 3u);
    EXPECT_EQ(loops.max_loop_depth, 2u);
    // These are the adds %j1, %i1 and %k1. The three comparisons, the phis and the branches do not
    // count as scalar operations.
    EXPECT_EQ(loops.scalar_ops, 3u);
    EXPECT_EQ(loops.arith_types.at(i32()), 3u);
    EXPECT_EQ(operations(loops, llvm::Instruction::PHI, i32()), 3u);
    EXPECT_EQ(operations(loops, llvm::Instruction::Ret, llvm::Type::getVoidTy(context_)), 1u);
}

TEST_F(ClccKernelStatsTest, OperationsByKindAndType)
{
    ASSERT_NE(load(shapes), nullptr);
    const clcc::KernelStats &mix = figures("mix");
    llvm::Type *vec4 = llvm::FixedVectorType::get(llvm::Type::getFloatTy(context_), 4);
    // The fadd on <4 x float> is the one arithmetic operation. The two casts and the element moves
    // have counters of their own and leave scalar_ops at 0, even where they yield a scalar.
    EXPECT_EQ(mix.vector_ops, 1u);
    EXPECT_EQ(mix.scalar_ops, 0u);
    EXPECT_EQ(mix.arith_types.size(), 1u);
    EXPECT_EQ(mix.arith_types.at(vec4), 1u);
    EXPECT_EQ(operations(mix, llvm::Instruction::FAdd, vec4), 1u);
    EXPECT_EQ(mix.extract_elements, 1u);
    EXPECT_EQ(mix.insert_elements, 1u);
    EXPECT_EQ(mix.shuffle_vectors, 1u);
    EXPECT_EQ(mix.fp_to_int, 1u);
    EXPECT_EQ(mix.int_to_fp, 1u);
    // A store counts under its value's type, a return under the returned
    // value's.
    EXPECT_EQ(mix.stores, (std::map<uint32_t, uint32_t>{{32, 1}}));
    EXPECT_EQ(operations(mix, llvm::Instruction::Store, i32()), 1u);
    EXPECT_EQ(operations(mix, llvm::Instruction::Store, llvm::Type::getVoidTy(context_)), 0u);
    EXPECT_EQ(operations(mix, llvm::Instruction::Ret, vec4), 1u);
    // The map goes from the width in bits to the number of accesses: the half load falls under 16
    // and the i32 load under 32.
    EXPECT_EQ(mix.loads, (std::map<uint32_t, uint32_t>{{16, 1}, {32, 1}}));
    uint32_t total = 0;
    for (const auto &entry : mix.operation_types)
        total += entry.second;
    // Ten instructions, each counted once: fadd, extractelement, insertelement, shufflevector,
    // fptosi, uitofp, store, two loads and ret. An instruction counted under two keys would raise
    // the total.
    EXPECT_EQ(total, 10u);
}

// A vector's size is its element size times its length, so three i16 give 48. The x86 extended
// type gives its 80 value bits, not its padded storage size. Pointers, arrays and void give 0.
TEST(ClccKernelStatsBits, BitSizes)
{
    llvm::LLVMContext context;
    struct Case {
        llvm::Type *type;
        uint32_t bits;
    } cases[] = {
        {llvm::Type::getHalfTy(context), 16},
        {llvm::Type::getFloatTy(context), 32},
        {llvm::Type::getDoubleTy(context), 64},
        {llvm::Type::getX86_FP80Ty(context), 80},
        {llvm::Type::getFP128Ty(context), 128},
        {llvm::Type::getPPC_FP128Ty(context), 128},
        {llvm::Type::getX86_MMXTy(context), 64},
        {llvm::Type::getIntNTy(context, 24), 24},
        {llvm::FixedVectorType::get(llvm::Type::getInt16Ty(context), 3), 48},
        {llvm::PointerType::get(llvm::Type::getInt8Ty(context), 1), 0},
        {llvm::ArrayType::get(llvm::Type::getInt32Ty(context), 4), 0},
        {llvm::Type::getVoidTy(context), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clcc::kernel_stats_bit_size(c.type), c.bits);
}

// Each function puts its accesses in different places: on one branch, after the join through a
// derived pointer, or inside a callee. Whether an access is on every path depends on the block
// that holds it.
const char *const accesses = R"(
declare void @writer(i32 addrspace(1)*)
declare void @reader(i32 addrspace(1)* readonly)
declare void @value(i32)
define void @k(i32 addrspace(1)* %p, i1 %c, i32 %n) {
entry:
  br i1 %c, label %then, label %join
then:
  %v = load i32, i32 addrspace(1)* %p
  br label %join
join:
  ret void
}
define void @k_store(i32 addrspace(1)* %p, i1 %c) {
entry:
  %q = getelementptr i32, i32 addrspace(1)* %p, i32 4
  br i1 %c, label %then, label %join
then:
  %v = load i32, i32 addrspace(1)* %p
  br label %join
join:
  store i32 1, i32 addrspace(1)* %q
  ret void
}
define void @k_calls(i32 addrspace(1)* %w, i32 addrspace(1)* %r, i32 %n) {
  call void @writer(i32 addrspace(1)* %w)
  call void @reader(i32 addrspace(1)* %r)
  call void @value(i32 %n)
  call void (...) bitcast (void (i32 addrspace(1)*)* @writer to void (...)*)(i32 addrspace(1)* %r)
  ret void
}
)";

TEST_F(ClccKernelStatsTest, ArgumentAccessFlags)
{
    ASSERT_NE(load(accesses), nullptr);
    // An argument without an entry comes back as ~0u, which keeps it apart from an entry whose
    // flags are 0.
    auto flags = [&](const char *f, unsigned arg) {
        const clcc::KernelStats &stats = figures(f);
        auto it = stats.access.find(function(f).getArg(arg));
        return it == stats.access.end() ? ~0u : it->second;
    };
    // The load sits in %then, and the edge from %entry to %join goes round it, so the read happens
    // on some paths only. %c feeds nothing but the branch and %n has no use, so neither gets an
    // entry.
    EXPECT_EQ(flags("k", 0), clcc::KERNEL_STATS_READ_SOME_PATH);
    EXPECT_EQ(flags("k", 1), ~0u);
    EXPECT_EQ(flags("k", 2), ~0u);
    // The store goes through %q, a getelementptr of %p, and still counts for %p. It is in %join,
    // which both ways reach, while the load stays conditional; the flags of the two accesses are
    // combined.
    EXPECT_EQ(flags("k_store", 0), clcc::KERNEL_STATS_READ_SOME_PATH | clcc::KERNEL_STATS_WRITE_EVERY_PATH);
    // A parameter that is not readonly counts as a write, whatever the
    // callee does; a value parameter as a read. A call through a cast
    // classifies nothing.
    EXPECT_EQ(flags("k_calls", 0), clcc::KERNEL_STATS_WRITE_EVERY_PATH);
    // %r is also passed to @writer through the cast. Had that call been classified, the write flag
    // would be set here too.
    EXPECT_EQ(flags("k_calls", 1), clcc::KERNEL_STATS_READ_EVERY_PATH);
    EXPECT_EQ(flags("k_calls", 2), clcc::KERNEL_STATS_READ_EVERY_PATH);
    const clcc::KernelStats &calls = figures("k_calls");
    // One entry per directly called function: writer, reader and value. The cast call adds nothing
    // to writer's count, which stays at 1, but as an instruction it is the fourth in
    // operation_types.
    EXPECT_EQ(calls.calls.size(), 3u);
    EXPECT_EQ(calls.calls.at(&function("writer")), 1u);
    EXPECT_EQ(calls.bifls.size(), 0u);
    EXPECT_EQ(operations(calls, llvm::Instruction::Call, llvm::Type::getVoidTy(context_)), 4u);
}

// The three forms gather the same figures; the legacy one is registered.
TEST_F(ClccKernelStatsTest, FormsAgree)
{
    ASSERT_NE(load(accesses), nullptr);
    // Looking a pass up by its argument finds registered passes only, so this call has to come
    // before getPassInfo.
    clcc::initializekernel_stats_legacyPass(*llvm::PassRegistry::getPassRegistry());
    const llvm::PassInfo *info = llvm::PassRegistry::getPassRegistry()->getPassInfo(llvm::StringRef("kernelstats"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getPassName(), "OpenCL kernel statistics");
    EXPECT_TRUE(info->isAnalysis());
    EXPECT_FALSE(info->isCFGOnlyPass());
    for (const char *name : {"k", "k_store", "k_calls"}) {
        SCOPED_TRACE(name);
        llvm::legacy::FunctionPassManager legacy(module_.get());
        auto *pass = new clcc::kernel_stats_legacy();
        // The manager takes ownership of the pass. The pointer stays good until the manager is
        // destroyed at the end of this round of the loop, so the figures are compared inside it.
        legacy.add(pass);
        legacy.run(function(name));
        // With an empty file name the writing pass gathers its figures without touching the disk,
        // and a null collector is accepted.
        clcc::KernelStatsPass writer(nullptr, "");
        writer.run(function(name), functions());
        const clcc::KernelStats &analysis = figures(name);
        for (const clcc::KernelStats *stats : {&pass->stats(), &writer.stats()}) {
            EXPECT_EQ(stats->access, analysis.access);
            EXPECT_EQ(stats->operation_types, analysis.operation_types);
            EXPECT_EQ(stats->calls, analysis.calls);
            EXPECT_EQ(stats->basic_blocks, analysis.basic_blocks);
        }
        EXPECT_EQ(analysis.name(), "OpenCL kernel statistics");
        // The stream belongs to the writing form; a result from the analysis has no file open.
        EXPECT_EQ(analysis.stream.file, nullptr);
    }
}

// Both functions hold an alloca, so either one alone is enough for the unoptimised-IR warning.
// Their counts differ, 1 and 2, which shows whose figures a pass holds after running over both.
const char *const with_allocas = R"(
define void @a() {
  %x = alloca i32
  ret void
}
define void @b() {
  %y = alloca i32
  %z = alloca i32
  ret void
}
)";

TEST_F(ClccKernelStatsTest, OneUnoptimisedWarningPerObject)
{
    ASSERT_NE(load(with_allocas), nullptr);
    std::string log;
    llvm::raw_string_ostream log_stream(log);
    clcc::diagnostic_collector collector(&log_stream);
    // Both functions go through the same pass object, and the log must equal one copy of the text:
    // the second function does not repeat the warning, and writing the file adds no message.
    write({"a", "b"}, &collector);
    // The string stream may hold text back in a buffer, so it is flushed before the string is
    // compared.
    log_stream.flush();
    EXPECT_EQ(log, "warning: Kernel statistics is possibly collected on an unoptimized IR.\n"
                   "This may cause inaccuracy in an argument access type computation.\n");
}

TEST_F(ClccKernelStatsTest, EmptyFileNameWritesNothing)
{
    ASSERT_NE(load(with_allocas), nullptr);
    std::string log;
    llvm::raw_string_ostream log_stream(log);
    clcc::diagnostic_collector collector(&log_stream);
    clcc::KernelStatsPass pass(&collector, "");
    pass.run(function("b"), functions());
    log_stream.flush();
    // @b has two allocas, yet the log stays empty: without a file name the unoptimised-IR warning
    // is not given either, while the figures below are gathered as usual.
    EXPECT_EQ(log, "");
    EXPECT_EQ(pass.stats().basic_blocks, 1u);
    // An alloca is counted under the type of its result, here i32*, and not under the allocated
    // i32.
    EXPECT_EQ(operations(pass.stats(), llvm::Instruction::Alloca, llvm::PointerType::get(i32(), 0)), 2u);
    std::error_code error;
    llvm::sys::fs::directory_iterator it(dir_, error);
    EXPECT_FALSE(error);
    // A default-constructed iterator is the end position, so equality means that the directory has
    // no entry.
    EXPECT_EQ(it, llvm::sys::fs::directory_iterator()) << "a file appeared: " << it->path();
}

// A file that cannot be opened or written draws one warning and the
// figures are still gathered.
TEST_F(ClccKernelStatsTest, UnwritableFileWarnsOnce)
{
    ASSERT_NE(load(with_allocas), nullptr);
    // The two files fail at different steps. The first cannot be opened because its parent
    // directory does not exist; /dev/full opens normally and then refuses the written data as if
    // the disk were full.
    const std::string missing_dir = path("missing/stats.txt");
    for (const std::string &file : {missing_dir, std::string("/dev/full")}) {
        SCOPED_TRACE(file);
        // The device does not exist on every platform; without it the first case runs alone.
        if (file == "/dev/full" && !llvm::sys::fs::exists(file))
            continue;
        std::string log;
        llvm::raw_string_ostream log_stream(log);
        clcc::diagnostic_collector collector(&log_stream);
        clcc::KernelStatsPass pass(&collector, file);
        pass.run(function("a"), functions());
        pass.run(function("b"), functions());
        log_stream.flush();
        // The text is matched up to the colon only, since the reason that follows it comes from
        // the failure and differs between the two cases.
        const std::string warning = "warning: Kernel statistics could not be written to '" + file + "': ";
        const size_t at = log.find(warning);
        EXPECT_NE(at, std::string::npos) << log;
        // The second search starts one character after the first match, so it would find a
        // repeated warning. If the first search found nothing, at + 1 wraps round to 0 and this
        // check passes, leaving the failure to the line above.
        EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << log;
        EXPECT_EQ(pass.stats().basic_blocks, 1u);
        // The figures are those of the last function run, not a sum: @b alone gives 2 allocas,
        // while both functions together would give 3.
        EXPECT_EQ(operations(pass.stats(), llvm::Instruction::Alloca, llvm::PointerType::get(i32(), 0)), 2u);
    }
}

// A small kernel that touches most parts of a record: a builtin call, a cast, one addition, one
// store, and all four kinds of argument metadata that the record prints.
const char *const worked = R"(
declare i64 @_Z13get_global_idj(i32)
define spir_kernel void @fill(i32 addrspace(1)* %out) !kernel_arg_addr_space !1 !kernel_arg_access_qual !2 !kernel_arg_type !3 !kernel_arg_type_qual !4 {
entry:
  %gid = call i64 @_Z13get_global_idj(i32 0)
  %v = trunc i64 %gid to i32
  %w = add i32 %v, 1
  store i32 %w, i32 addrspace(1)* %out
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(1)*)* @fill}
!1 = !{i32 1}
!2 = !{!"none"}
!3 = !{!"int*"}
!4 = !{!""}
)";

TEST_F(ClccKernelStatsTest, WorkedKernelRecord)
{
    ASSERT_NE(load(worked), nullptr);
    // The whole file is compared byte for byte, including the space after W and the comma after a
    // builtin's count. get_global_id is listed under bifls and not under calls. The body runs
    // call, trunc, add, store, ret, but operation_types comes out as ret, add, store, trunc, call,
    // which is the order of LLVM's opcode numbers.
    EXPECT_EQ(write({"fill"}), "[\n"
                               "{\n"
                               "\"name\": \"fill\",\n"
                               "\"type\": \"void (i32 addrspace(1)*)*\",\n"
                               "\"scalar_ops\": 1,\n"
                               "\"vector_ops\": 0,\n"
                               "\"int_to_fp\": 0,\n"
                               "\"fp_to_int\": 0,\n"
                               "\"is_kernel\": 1,\n"
                               "\"basic_blocks\": 1,\n"
                               "\"insert_elements\": 0,\n"
                               "\"extract_elements\": 0,\n"
                               "\"shuffle_vectors\": 0,\n"
                               "\"loops\": 0,\n"
                               "\"max_loop_depth\": 0,\n"
                               "\"arguments\": [\n"
                               "{\"name\": \"out\", \"llvm_type\": \"i32 addrspace(1)*\",\n"
                               "\"addr_space\": 1,\n"
                               "\"access_qual\": \"none\",\n"
                               "\"cl_type\": \"int*\",\n"
                               "\"access_type_qual\": \"\",\n"
                               "\"access type\": W \n"
                               "\n"
                               "}],\n"
                               "\"loads\": {\n"
                               "},\n"
                               "\"stores\": {\n"
                               "\"32\": 1},\n"
                               "\"calls\": [\n"
                               "],\n"
                               "\"bifls\": [\n"
                               "{\"mangled_name\": \"_Z13get_global_idj\",\n"
                               "\"unmangled_name\": \"get_global_id\",\n"
                               "\"llvm_type\": \"i64 (i32)*\",\n"
                               "\"count\": 1,\n"
                               "}],\n"
                               "\"arith_types\": {\n"
                               "\"i32\": 1},\n"
                               "\"operation_types\": {\n"
                               "\"ret void\": 1,\n"
                               "\"add i32\": 1,\n"
                               "\"store i32\": 1,\n"
                               "\"trunc i32\": 1,\n"
                               "\"call i64\": 1}\n"
                               "}\n"
                               "]\n");
}

// The \22 in the first name is a double quote. @plain carries argument metadata but is not listed
// in opencl.kernels. For @k the address space list has four operands for five arguments, one of
// them an i64, and the second access qualifier is a number instead of a string.
const char *const pieces = R"(
declare i64 @_Z13get_global_idj(i32)
declare void @helper(i32)
define void @"we\22ird"() {
  %a = call i64 @_Z13get_global_idj(i32 0)
  %b = call i64 @_Z13get_global_idj(i32 1)
  call void @helper(i32 3)
  ret void
}
define void @plain(i32 addrspace(1)* %p) !kernel_arg_addr_space !1 !kernel_arg_type !3 {
  store i32 0, i32 addrspace(1)* %p
  ret void
}
define void @k(i32 addrspace(1)* %p, i1 %c, i32 %n, i32 addrspace(1)* %unused, i32 %direct) !kernel_arg_addr_space !5 !kernel_arg_access_qual !6 {
entry:
  store i32 %n, i32 addrspace(1)* %p
  br i1 %c, label %then, label %join
then:
  %v = load i32, i32 addrspace(1)* %p
  br label %join
join:
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(1)*, i1, i32, i32 addrspace(1)*, i32)* @k}
!1 = !{i32 1}
!3 = !{!"int*"}
!5 = !{i32 1, i32 0, i64 0, i32 1}
!6 = !{!"none", i32 7, !"none", !"none", !"none"}
)";

TEST_F(ClccKernelStatsTest, RecordPieces)
{
    ASSERT_NE(load(pieces), nullptr);
    // The three functions are written to one file in this order, and the checks below look for
    // fragments of the combined text.
    const std::string text = write({"we\"ird", "plain", "k"});
    auto has = [&](const std::string &piece) { return text.find(piece) != std::string::npos; };
    // Names go out as they are; a function without arguments closes its
    // list at once.
    EXPECT_TRUE(has("\"name\": \"we\"ird\",\n")) << text;
    EXPECT_TRUE(has("\"max_loop_depth\": 0,\n\"arguments\": [],\n\"loads\": {\n},\n")) << text;
    // Two call sites of the same builtin share one entry, whose count is 2. The call to @helper,
    // which is not a builtin, goes to the calls list instead.
    EXPECT_TRUE(has("{\"mangled_name\": \"_Z13get_global_idj\",\n\"unmangled_name\": \"get_global_id\",\n"
                    "\"llvm_type\": \"i64 (i32)*\",\n\"count\": 2,\n}],\n"))
        << text;
    EXPECT_TRUE(has("\"calls\": [\n{\"name\": \"helper\",\n\"type\": \"void (i32)*\",\n\"count\": 1}],\n")) << text;
    // Chunks: the second and later start with the separator after their
    // own bracket.
    EXPECT_EQ(text.compare(0, 4, "[\n{\n"), 0) << text;
    // The closing bracket of one chunk is followed by a new opening bracket, then the comma, then
    // the record. The same shape appears before the third function, so the separator depends on an
    // earlier record having been written.
    EXPECT_TRUE(has("\n}\n]\n[\n,\n{\n\"name\": \"plain\""));
    EXPECT_TRUE(has("\n}\n]\n[\n,\n{\n\"name\": \"k\""));
    EXPECT_EQ(text.substr(text.size() - 5), "\n}\n]\n");
    // Not a kernel: name and type only, whatever its metadata.
    EXPECT_TRUE(has("\"is_kernel\": 0,\n\"basic_blocks\": 1,\n")) << text;
    // @plain stores through %p and has address space and type metadata, but the entry ends after
    // the LLVM type: no address space, no type name and no access type.
    EXPECT_TRUE(has("\"arguments\": [\n{\"name\": \"p\", \"llvm_type\": \"i32 addrspace(1)*\"\n}],\n")) << text;
    // The kernel's arguments: written on every path and read on some; a
    // value argument read by its users; one never used has no access; an
    // operand of the wrong kind or a missing one drops its piece only.
    EXPECT_TRUE(has("\n{\"name\": \"p\", \"llvm_type\": \"i32 addrspace(1)*\",\n\"addr_space\": 1,\n"
                    "\"access_qual\": \"none\",\n\"access type\": W MR \n\n}"))
        << text;
    // The number in the qualifier's place leaves out access_qual for %c, while its address space
    // and access type are still written. The branch on %c is the use that makes it read.
    EXPECT_TRUE(has(",\n{\"name\": \"c\", \"llvm_type\": \"i1\",\n\"addr_space\": 0,\n\"access type\": R \n\n}"))
        << text;
    // The address space of %n is given as an i64, so the width of the integer constant does not
    // matter.
    EXPECT_TRUE(has(",\n{\"name\": \"n\", \"llvm_type\": \"i32\",\n\"addr_space\": 0,\n\"access_qual\": \"none\",\n"
                    "\"access type\": R \n\n}"))
        << text;
    EXPECT_TRUE(has(",\n{\"name\": \"unused\", \"llvm_type\": \"i32 addrspace(1)*\",\n\"addr_space\": 1,\n"
                    "\"access_qual\": \"none\"\n}"))
        << text;
    // The fifth argument lies past the end of the address space list, so addr_space is left out
    // and the qualifier, which has a fifth operand, remains.
    EXPECT_TRUE(has(",\n{\"name\": \"direct\", \"llvm_type\": \"i32\",\n\"access_qual\": \"none\"\n}],\n")) << text;
    // The value arguments' reads are the file's alone.
    const clcc::KernelStats &memory = figures("k");
    EXPECT_EQ(memory.access.count(function("k").getArg(2)), 0u);
    // Just %p has an entry. %c and %n are shown as read in the file, but the analysis result does
    // not record them.
    EXPECT_EQ(memory.access.size(), 1u);
}

} // namespace
