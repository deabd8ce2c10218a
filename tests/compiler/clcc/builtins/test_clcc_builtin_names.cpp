// The built-in name tables: the replacement map's rows and their intrinsic
// identifiers, the dispatchers' sets and the vectorizer's names.

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/Intrinsics.h>

#include <string>

#include "compiler/clcc/builtins/vexa_clcc_builtin_names.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace {

const clcc::bif_replacement *find(llvm::StringRef name)
{
    auto it = clcc::bif_replacement_map.find(name);
    return it == clcc::bif_replacement_map.end() ? nullptr : &it->second;
}

TEST(ClccBuiltinNames, TableSizes)
{
    EXPECT_EQ(clcc::bif_replacement_map.size(), 110u);
    EXPECT_EQ(clcc::vectorizable_builtins.size(), 130u);
    EXPECT_EQ(clcc::mix_step_builtins.size(), 2u);
    EXPECT_EQ(clcc::integer_expansion_builtins.size(), 9u);
    EXPECT_EQ(clcc::shuffle_builtins.size(), 2u);
    EXPECT_EQ(clcc::any_all_builtins.size(), 2u);
    EXPECT_EQ(clcc::mem_fence_builtins.size(), 3u);
    EXPECT_EQ(clcc::sub_group_size_builtins.size(), 1u);
    EXPECT_EQ(clcc::address_space_cast_builtins.size(), 3u);
}

TEST(ClccBuiltinNames, ExactBaseNames)
{
    const clcc::bif_replacement *exp = find("exp");
    const clcc::bif_replacement *exp2 = find("exp2");
    const clcc::bif_replacement *exp10 = find("exp10");
    ASSERT_NE(exp, nullptr);
    ASSERT_NE(exp2, nullptr);
    ASSERT_NE(exp10, nullptr);
    EXPECT_EQ(exp->kind, clcc::bif_by_math_mode);
    EXPECT_EQ(exp->id0, 1420u);
    EXPECT_EQ(exp->id1, 1421u);
    EXPECT_EQ(exp->id2, 1421u);
    EXPECT_EQ(exp2->id0, 1423u);
    EXPECT_EQ(exp2->id2, 1424u);
    EXPECT_EQ(exp10->kind, clcc::bif_float_only);
    EXPECT_EQ(exp10->id0, 0u);
    EXPECT_EQ(exp10->id2, 1422u);
    // Neither a prefix nor a longer name, nor a name with its mangling.
    for (const char *name : {"ex", "exp1", "exp100", "Exp", "_Z3expf", "exp "})
        EXPECT_EQ(find(name), nullptr) << name;

    // A name in none of the tables.
    EXPECT_EQ(find("fract"), nullptr);
    for (const clcc::bif_name_set *set :
         {&clcc::mix_step_builtins, &clcc::integer_expansion_builtins, &clcc::shuffle_builtins, &clcc::any_all_builtins,
          &clcc::mem_fence_builtins, &clcc::sub_group_size_builtins, &clcc::address_space_cast_builtins,
          &clcc::vectorizable_builtins})
        EXPECT_EQ(set->count("fract"), 0u);
}

TEST(ClccBuiltinNames, RowsTheReplacementPassReads)
{
    struct Case {
        const char *name;
        uint8_t kind;
        uint32_t ids[3];
        uint8_t fp_mask;
        bool splat;
    } cases[] = {
        {"__drovane_length", clcc::bif_float_only, {0, 0, 1546}, clcc::bif_fp_half | clcc::bif_fp_float, false},
        {"abs", clcc::bif_direct, {1379, 0, 0}, 0, false},
        {"clz", clcc::bif_direct, {llvm::Intrinsic::ctlz, 0, 0}, 0, false},
        {"abs_diff", clcc::bif_by_signedness, {1380, 1381, 0}, 0, false},
        {"add_sat", clcc::bif_by_signedness, {llvm::Intrinsic::sadd_sat, llvm::Intrinsic::uadd_sat, 0}, 0, false},
        {"cos", clcc::bif_by_math_mode, {0, 1402, 1402}, clcc::bif_fp_float, false},
        {"ceil",
         clcc::bif_float_only,
         {0, 0, llvm::Intrinsic::ceil},
         clcc::bif_fp_half | clcc::bif_fp_float | clcc::bif_fp_double,
         false},
        {"fmax",
         clcc::bif_float_only,
         {0, 0, llvm::Intrinsic::maxnum},
         clcc::bif_fp_half | clcc::bif_fp_float | clcc::bif_fp_double,
         true},
        {"ldexp", clcc::bif_float_only, {0, 0, 1530}, clcc::bif_fp_float, true},
        {"rsqrt", clcc::bif_float_only, {0, 0, 1621}, clcc::bif_fp_float | clcc::bif_fp_double, false},
        {"pown", clcc::bif_special, {0, 0, 0}, clcc::bif_fp_float, false},
        {"powr", clcc::bif_special, {1560, 0, 0}, clcc::bif_fp_float, false},
        {"frexp",
         clcc::bif_special,
         {1458, 1457, 0},
         clcc::bif_fp_half | clcc::bif_fp_float | clcc::bif_fp_double,
         false},
        {"clamp", clcc::bif_special, {0, 0, 0}, clcc::bif_fp_half | clcc::bif_fp_float | clcc::bif_fp_double, true},
        {"__fmin_nan",
         clcc::bif_float_only,
         {0, 0, llvm::Intrinsic::minimum},
         clcc::bif_fp_half | clcc::bif_fp_float | clcc::bif_fp_double,
         false},
        {"__drovane_ldexp", clcc::bif_float_only, {0, 0, 1530}, clcc::bif_fp_half | clcc::bif_fp_double, false},
        {"__drovane_system_timestamp_qor", clcc::bif_direct, {1644, 0, 0}, 0, false},
    };
    for (const Case &c : cases) {
        const clcc::bif_replacement *row = find(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->kind, c.kind) << c.name;
        EXPECT_EQ(row->id0, c.ids[0]) << c.name;
        EXPECT_EQ(row->id1, c.ids[1]) << c.name;
        EXPECT_EQ(row->id2, c.ids[2]) << c.name;
        EXPECT_EQ(row->fp_mask, c.fp_mask) << c.name;
        EXPECT_EQ(row->splat_args != 0, c.splat) << c.name;
    }
}

// Each identifier says which table it is from, and names an intrinsic of
// that table; none is marked without one.
TEST(ClccBuiltinNames, IdentifiersNameTheirIntrinsics)
{
    unsigned drovane = 0;
    unsigned llvm_ids = 0;
    for (const auto &entry : clcc::bif_replacement_map) {
        const clcc::bif_replacement &row = entry.second;
        EXPECT_LE(row.kind, clcc::bif_by_math_mode) << entry.first.str();
        EXPECT_EQ(row.fp_mask & ~7u, 0u) << entry.first.str();
        EXPECT_EQ(row.drovane_ids & ~7u, 0u) << entry.first.str();
        const uint32_t ids[3] = {row.id0, row.id1, row.id2};
        for (unsigned i = 0; i < 3; i++) {
            const std::string where = entry.first.str() + " id" + std::to_string(i);
            if (ids[i] == 0) {
                EXPECT_FALSE(row.is_drovane(i)) << where;
            } else if (row.is_drovane(i)) {
                EXPECT_TRUE(vexa::intrinsic::isDrovaneIntrinsic(ids[i])) << where;
                EXPECT_EQ(vexa::intrinsic::getName(ids[i]), "llvm.drovane." + std::to_string(ids[i])) << where;
                drovane++;
            } else {
                ASSERT_LT(ids[i], static_cast<uint32_t>(llvm::Intrinsic::num_intrinsics)) << where;
                const llvm::StringRef name = llvm::Intrinsic::getBaseName(ids[i]);
                EXPECT_TRUE(name.startswith("llvm.")) << where;
                EXPECT_FALSE(llvm::Function::isTargetIntrinsic(ids[i])) << where << " " << name.str();
                llvm_ids++;
            }
        }
    }
    EXPECT_EQ(drovane, 103u);
    EXPECT_EQ(llvm_ids, 22u);
}

TEST(ClccBuiltinNames, DispatcherSetsAndVectorizerNames)
{
    struct Case {
        const clcc::bif_name_set *set;
        const char *in;
        const char *out;
    } cases[] = {
        {&clcc::mix_step_builtins, "step", "smoothstep"},
        {&clcc::integer_expansion_builtins, "mul_hi", "mad_sat"},
        {&clcc::shuffle_builtins, "shuffle2", "shuffle3"},
        {&clcc::any_all_builtins, "any", "anyof"},
        {&clcc::mem_fence_builtins, "read_mem_fence", "atomic_work_item_fence"},
        {&clcc::sub_group_size_builtins, "get_max_sub_group_size", "get_sub_group_size"},
        {&clcc::address_space_cast_builtins, "__to_private", "__to_generic"},
        {&clcc::vectorizable_builtins, "atan2pi", "fract"},
        {&clcc::vectorizable_builtins, "shuffle2", "vload4"},
        {&clcc::vectorizable_builtins, "native_tan", "native_powr2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.set->count(c.in), 1u) << c.in;
        EXPECT_EQ(c.set->count(c.out), 0u) << c.out;
    }
}

} // namespace
