// Work-item queries and their dimension bits, the barrier, legacy atomics,
// the work-item and size names, and the OpenCL opaque types behind a
// pointer.

#include <gtest/gtest.h>

#include <llvm/ADT/STLExtras.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/builtins/vexa_clcc_builtin_classify.h"
#include "tests/compiler/clcc/builtins/clcc_ir_fixture.h"

namespace {

using ClccClassifyTest = clcc_test::IrFixture;

// Turns a bit set into its set positions in ascending order, so that a case can list its expected
// bits and a failure prints readable numbers.
std::vector<unsigned> set_bits(const llvm::BitVector &bits)
{
    std::vector<unsigned> out;
    for (unsigned bit : bits.set_bits())
        out.push_back(bit);
    return out;
}

// The expected bits follow row * 4 + slot. Slots 0 to 2 are the constant dimensions and slot 3
// stands for a dimension that is unknown or out of range. Global id is row 4, so dimension 1 gives
// 17 and a run-time dimension gives 19. Rows without a dimension use slot 0: printf buffer, row 2,
// gives 8.
TEST_F(ClccClassifyTest, WorkItemQueryBitsByRowAndDimension)
{
    // Some declarations are odd on purpose. `get_num_groups` has a mangled name that promises a
    // dimension but takes no argument, and `get_local_id` takes an i128. Its constant is 2^64 + 1,
    // whose low 64 bits are 1: cutting it to 64 bits would give bit 13, while the expected bit is
    // 15.
    auto module = parse(R"(
declare i64 @_Z13get_global_idj(i32)
declare i32 @_Z12get_work_dimv()
declare i64 @_Z12get_local_idj(i128)
declare i64 @_Z20__get_first_local_idj(i32)
declare i64 @_Z19__get_printf_bufferv()
declare i64 @get_global_id(i32)
declare i64 @_Z14get_num_groupsj()
define void @k(i32 %d) {
  %run_time = call i64 @_Z13get_global_idj(i32 %d)
  %one = call i64 @_Z13get_global_idj(i32 1)
  %three = call i64 @_Z13get_global_idj(i32 3)
  %dim = call i32 @_Z12get_work_dimv()
  %wide = call i64 @_Z12get_local_idj(i128 18446744073709551617)
  %two = call i64 @_Z20__get_first_local_idj(i32 2)
  %printf = call i64 @_Z19__get_printf_bufferv()
  %plain = call i64 @get_global_id(i32 0)
  %none = call i64 @_Z14get_num_groupsj()
  ret void
}
)");
    ASSERT_NE(module, nullptr);
    auto call = [&](const char *name) { return instruction(*module, "k", name); };
    // The cast asserts that the named instruction is a call. All calls in this module are direct,
    // so each has a callee.
    auto callee = [&](const char *name) { return llvm::cast<llvm::CallInst>(call(name))->getCalledFunction(); };
    // Callee and call are separate fields because the function under test takes both, and some
    // cases pair them unusually. `get_work_dim` with another query's call still gives bit 0, since
    // its row ignores the argument, while `get_global_id` without a call falls back to slot 3.
    struct Case {
        const char *label;
        const llvm::Function *callee;
        const llvm::Instruction *call;
        std::vector<unsigned> bits;
    } cases[] = {
        {"run-time dimension", callee("run_time"), call("run_time"), {19}},
        {"dimension 1", callee("one"), call("one"), {17}},
        {"dimension past 2", callee("three"), call("three"), {19}},
        {"no call", callee("one"), nullptr, {19}},
        {"work dim", callee("dim"), call("dim"), {0}},
        {"work dim, another call", callee("dim"), call("one"), {0}},
        {"work dim, no call", callee("dim"), nullptr, {0}},
        {"constant past 64 bits", callee("wide"), call("wide"), {15}},
        {"last row, dimension 2", callee("two"), call("two"), {42}},
        {"printf buffer", callee("printf"), call("printf"), {8}},
        {"unmangled name", callee("plain"), call("plain"), {}},
        {"no argument", callee("none"), call("none"), {39}},
        {"no callee", nullptr, call("one"), {}},
    };
    for (const Case &c : cases) {
        const llvm::BitVector bits = clcc::work_item_query_bits(c.callee, c.call);
        // 11 rows of 4 slots. The size is the same when no bit is set, so results for unknown
        // functions can be combined with the others.
        EXPECT_EQ(bits.size(), 44u) << c.label;
        EXPECT_EQ(set_bits(bits), c.bits) << c.label;
    }
}

// The reverse reading of the bits: given a set, whether some query in it depends on dimension `d`,
// where 3 means the run-time slot. Rows 0 to 2 take no dimension and must not count.
TEST(ClccClassify, QueryBitsUseDimensionOnlyForDimensionedRows)
{
    // Builds a full-sized set with just the listed bits on.
    auto with = [](std::initializer_list<unsigned> bits) {
        llvm::BitVector v(clcc::work_item_query_bit_count);
        for (unsigned b : bits)
            v.set(b);
        return v;
    };
    // Bits 0 and 4 sit in slot 0 of rows 0 and 1, so they would look like dimension 0 if the
    // undimensioned rows were not skipped. Bits 12 and 34 are 3 * 4 + 0 and 8 * 4 + 2, which makes
    // dimensions 0 and 2 used and leaves 1 and 3 unused.
    struct Case {
        const char *label;
        llvm::BitVector bits;
        bool uses[4];
    } cases[] = {
        {"printf buffer only", with({8}), {false, false, false, false}},
        {"work dim and core id", with({0, 4}), {false, false, false, false}},
        {"global id 1", with({17}), {false, true, false, false}},
        {"global id, run-time dimension", with({19}), {false, false, false, true}},
        {"local id 0, group id 2", with({12, 34}), {true, false, true, false}},
        {"first local id, run-time dimension", with({43}), {false, false, false, true}},
        {"empty", with({}), {false, false, false, false}},
    };
    for (const Case &c : cases) {
        for (unsigned d = 0; d < 4; d++)
            EXPECT_EQ(clcc::query_bits_use_dimension(c.bits, d), c.uses[d]) << c.label << ", dimension " << d;
    }
    // A set of another size is read as far as it goes.
    EXPECT_FALSE(clcc::query_bits_use_dimension(llvm::BitVector(3), 0));
}

// Ties the row constants to the table's order, which the bit numbers depend on: moving a row would
// change the meaning of its four bits.
TEST(ClccClassify, WorkItemTableRows)
{
    EXPECT_STREQ(clcc::work_item_query_table[clcc::wi_get_work_dim].mangled, "_Z12get_work_dimv");
    EXPECT_STREQ(clcc::work_item_query_table[clcc::wi_get_global_id].mangled, "_Z13get_global_idj");
    EXPECT_STREQ(clcc::work_item_query_table[clcc::wi_get_first_local_id].builtin, "__get_first_local_id");
    // Each mangled name is its built-in's name with "_Z", its length and
    // "v" (no dimension) or "j" (the dimension).
    for (uint32_t row = 0; row < clcc::work_item_query_rows; row++) {
        const std::string name = clcc::work_item_query_table[row].builtin;
        // For example `get_work_dim` has 12 characters and is in the first three rows, so
        // `_Z12get_work_dimv` is expected. A row without a dimension added after the third would
        // break both this and the bit layout.
        const std::string expected = "_Z" + std::to_string(name.size()) + name + (row < 3 ? "v" : "j");
        EXPECT_EQ(clcc::work_item_query_table[row].mangled, expected) << row;
    }
}

// A call whose callee is not directly known counts as a barrier, as do the two mangled forms of
// `barrier`. The work-group spelling and the unmangled names do not.
TEST_F(ClccClassifyTest, BarrierCalls)
{
    // The third call goes through a bitcast of the function, the fourth through a pointer and the
    // fifth is inline asm. None of them has a called function to take a name from.
    auto module = parse(R"(
declare void @_Z7barrierj(i32)
declare void @_Z7barrier18cl_mem_fence_flags(i32)
declare void @_Z18work_group_barrierj(i32)
declare void @work_group_barrier(i32)
declare void @barrier(i32)
define void @k(void ()* %fp, i32* %p) {
  call void @_Z7barrierj(i32 1)
  call void @_Z7barrier18cl_mem_fence_flags(i32 1)
  call void bitcast (void (i32)* @_Z7barrierj to void (i64)*)(i64 1)
  call void %fp()
  call void asm sideeffect "", ""()
  call void @_Z18work_group_barrierj(i32 1)
  call void @work_group_barrier(i32 1)
  call void @barrier(i32 1)
  %v = load i32, i32* %p
  store i32 %v, i32* %p
  ret void
}
)");
    ASSERT_NE(module, nullptr);
    std::vector<bool> found;
    // Every instruction of the single block is asked, the load, store and return included, so the
    // result has 11 entries in program order.
    for (const llvm::Instruction &i : module->getFunction("k")->getEntryBlock())
        found.push_back(clcc::is_barrier_call(i));
    // Position by position: the five calls up to the inline asm are true; the three other calls,
    // load, store and return are false.
    const std::vector<bool> expected = {true, true, true, true, true, false, false, false, false, false, false};
    EXPECT_EQ(found, expected);
}

// Tries 3 * 12 * 8 * 6 * 4 = 6912 well-formed names and counts those accepted. The total catches a
// name added or lost, and the two lists below say which kinds belong on each side.
TEST(ClccClassify, LegacyAtomicNamesAreExactly92)
{
    // Every combination of the names' parts, and more: only the 92 of the
    // set are accepted.
    const char *prefixes[] = {"atomic_", "atom_", "atomic_fetch_"};
    const char *operations[] = {"inc", "dec", "add", "sub", "xchg", "min", "max", "and", "or", "xor", "cmpxchg", "mul"};
    const char *spaces[] = {"PU3AS0V", "PU3AS1V", "PU3AS2V", "PU3AS3V", "PU3AS4V", "PU3AS1", "PV", "PU3AS1K"};
    const char types[] = {'i', 'j', 'l', 'm', 'f', 'd'};
    std::vector<std::string> accepted;
    for (const char *prefix : prefixes)
        for (const char *operation : operations)
            for (const char *space : spaces)
                for (char type : types)
                    for (unsigned values = 0; values <= 3; values++) {
                        // The length prefix is computed from the joined name, so every generated
                        // name is correctly mangled in that respect.
                        const std::string base = std::string(prefix) + operation;
                        // One type letter is for the pointee and one for each value operand:
                        // `atomic_cmpxchg` with type `i` and two values ends in `iii`.
                        const std::string name =
                            "_Z" + std::to_string(base.size()) + base + space + std::string(values + 1, type);
                        if (clcc::is_legacy_atomic_name(name))
                            accepted.push_back(name);
                    }
    EXPECT_EQ(accepted.size(), 92u);
    // At least one accepted name for several operations, in both the 32-bit global and local
    // forms. The float type appears with exchange alone.
    for (const char *name : {"_Z14atomic_cmpxchgPU3AS1Viii", "_Z9atom_xchgPU3AS3Vff", "_Z10atomic_incPU3AS1Vi",
                             "_Z8atom_decPU3AS3Vj", "_Z10atomic_addPU3AS1Vii", "_Z9atomic_orPU3AS3Vjj",
                             "_Z7atom_orPU3AS1Vii", "_Z12atom_cmpxchgPU3AS3Vjjj", "_Z11atomic_xchgPU3AS1Vff"})
        EXPECT_TRUE(clcc::is_legacy_atomic_name(name)) << name;
    // Near misses, several of which the loops cannot produce: mixed operand types, a numbered
    // suffix, a length of 9 before the 10 characters of `atomic_inc`, and names cut short or
    // empty. The rest have a wrong address space, type, operand count or a missing volatile.
    for (const char *name : {"_Z10atomic_incPU3AS4Vi", "_Z10atomic_addPU3AS1Vll", "_Z10atomic_addPU3AS1Vi",
                             "_Z10atomic_addPU3AS1Vff", "_Z14atomic_cmpxchgPU3AS1Viij", "_Z10atomic_incPU3AS1Vi.1",
                             "_Z10atomic_incPU3AS1i", "_Z9atomic_incPU3AS1Vi", "atomic_inc", "_Z", ""})
        EXPECT_FALSE(clcc::is_legacy_atomic_name(name)) << name;
}

// Three predicates are checked on the same names. In these rows a name is thread dependent when it
// is an id name or a legacy atomic; sizes are not, and neither is the group id. Matching is exact:
// another parameter type (`m`) or a `.1` suffix is refused.
TEST(ClccClassify, WorkItemAndSizeNames)
{
    struct Case {
        const char *name;
        bool id;
        bool size;
        bool thread_dependent;
    } cases[] = {
        {"bif.lid", true, false, true},
        {"bif.gid", true, false, true},
        {"get_local_id", true, false, true},
        {"_Z13get_global_idj", true, false, true},
        {"_Z12get_local_idj", true, false, true},
        {"get_global_id", true, false, true},
        {"bif.lsz", false, true, false},
        {"bif.gsz", false, true, false},
        {"get_local_size", false, true, false},
        {"_Z15get_global_sizej", false, true, false},
        {"_Z14get_local_sizej", false, true, false},
        {"get_global_size", false, true, false},
        {"_Z10atomic_incPU3AS3Vj", false, false, true},
        {"_Z12get_group_idj", false, false, false},
        {"_Z13get_global_idm", false, false, false},
        {"get_local_id.1", false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(clcc::is_work_item_id_name(c.name), c.id) << c.name;
        EXPECT_EQ(clcc::is_work_size_name(c.name), c.size) << c.name;
        EXPECT_EQ(clcc::is_thread_dependent_builtin_name(c.name), c.thread_dependent) << c.name;
    }
}

// Kinds are numbered 2 to 30 for the known names. 1 is a pointer to some other opaque struct, and
// 0 is any type that is not a pointer to an opaque struct.
TEST(ClccClassify, OpenCLTypesByStructName)
{
    llvm::LLVMContext context;
    // Creates a new bodiless struct each time. LLVM keeps struct names unique within a context, so
    // asking for a name a second time yields one with a numeric suffix. The loop below must
    // therefore run first to get the plain names.
    auto pointer_to = [&](const char *name, unsigned space = 1) {
        return llvm::PointerType::get(llvm::StructType::create(context, name), space);
    };
    // In kind order from 2: within each access, 1d, 1d buffer, 1d array.
    const char *names[] = {"image1d_ro_t",
                           "image1d_buffer_ro_t",
                           "image1d_array_ro_t",
                           "image2d_ro_t",
                           "image2d_array_ro_t",
                           "image2d_depth_ro_t",
                           "image2d_array_depth_ro_t",
                           "image3d_ro_t",
                           "image1d_wo_t",
                           "image1d_buffer_wo_t",
                           "image1d_array_wo_t",
                           "image2d_wo_t",
                           "image2d_array_wo_t",
                           "image2d_depth_wo_t",
                           "image2d_array_depth_wo_t",
                           "image3d_wo_t",
                           "image1d_rw_t",
                           "image1d_buffer_rw_t",
                           "image1d_array_rw_t",
                           "image2d_rw_t",
                           "image2d_array_rw_t",
                           "image2d_depth_rw_t",
                           "image2d_array_depth_rw_t",
                           "image3d_rw_t",
                           "sampler_t",
                           "event_t",
                           "pipe_ro_t",
                           "pipe_wo_t",
                           "queue_t"};
    // The address space cycles through 0 to 3 to show that it has no effect on the kind.
    for (unsigned i = 0; i < llvm::array_lengthof(names); i++) {
        const std::string name = std::string("opencl.") + names[i];
        llvm::Type *type = pointer_to(name.c_str(), i % 4);
        // Kind is index + 2: `image2d_ro_t` at index 3 is 5 and `sampler_t` at index 24 is 26. The
        // first 24 names are the images, kinds 2 to 25.
        EXPECT_EQ(clcc::classify_opencl_type(type), i + 2) << name;
        EXPECT_EQ(clcc::is_opencl_image_type(type), i + 2 <= 25) << name;
    }

    // LLVM's suffixes of a second type of one name are cut off; the prefix
    // is needed, and so is an opaque pointee.
    llvm::LLVMContext other;
    // Made in a second context because the name is already taken in the first, where LLVM would
    // add a suffix. With the exact name kept, the body is the one reason left for kind 0.
    llvm::StructType *bodied =
        llvm::StructType::create(other, {llvm::Type::getInt32Ty(other)}, "opencl.image1d_buffer_ro_t");
    ASSERT_EQ(bodied->getName(), "opencl.image1d_buffer_ro_t");
    // The loop already created this name, so the struct has a suffixed name and must still give 26
    // through a pointer.
    llvm::StructType *first_sampler = llvm::StructType::create(context, "opencl.sampler_t");
    // "second of one name" relies on the loop having used the plain name, so LLVM itself supplies
    // the suffix there, while "numbered suffix" spells one out.
    struct Case {
        const char *label;
        llvm::Type *type;
        unsigned kind;
    } cases[] = {
        {"numbered suffix", pointer_to("opencl.image2d_ro_t.3"), 5},
        {"second of one name", pointer_to("opencl.image1d_buffer_ro_t"), 3},
        {"no prefix", pointer_to("image2d_ro_t"), 1},
        {"other opencl struct", pointer_to("opencl.foo_t"), 1},
        {"other struct", pointer_to("struct.S"), 1},
        {"with a body", llvm::PointerType::get(bodied, 0), 0},
        {"sampler", llvm::PointerType::get(first_sampler, 2), 26},
        {"the struct itself", first_sampler, 0},
        {"pointer to a pointer", llvm::PointerType::get(pointer_to("opencl.image2d_ro_t"), 0), 0},
        {"integer pointer", llvm::Type::getInt32PtrTy(context), 0},
        {"integer", llvm::Type::getInt32Ty(context), 0},
        {"none", nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clcc::classify_opencl_type(c.type), c.kind) << c.label;
}

// An opaque pointer does not record what it points to, so no kind can be found even when a
// matching struct exists in the context.
TEST(ClccClassify, OpaquePointersHaveNoKind)
{
    llvm::LLVMContext context;
    // Must come before any pointer type is created in the context, which is why this test has its
    // own.
    context.enableOpaquePointers();
    llvm::StructType::create(context, "opencl.image2d_ro_t");
    EXPECT_EQ(clcc::classify_opencl_type(llvm::PointerType::get(context, 1)), 0);
    EXPECT_FALSE(clcc::is_opencl_image_type(llvm::PointerType::get(context, 1)));
}

} // namespace
