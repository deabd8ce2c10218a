// The built-in name tables, filled from constant rows in order; a name
// given twice keeps its first row.

#include "compiler/clcc/builtins/vexa_clcc_builtin_names.h"

#include <llvm/IR/Intrinsics.h>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

namespace clcc {

namespace {

namespace li = llvm::Intrinsic;
namespace vi = vexa::intrinsic;

struct clccp_intrinsic {
    uint32_t id;
    bool drovane;
};
constexpr clccp_intrinsic no{0, false};
constexpr clccp_intrinsic dv(vi::ID id)
{
    return {id, true};
}
constexpr clccp_intrinsic lv(li::ID id)
{
    return {id, false};
}

struct clccp_replacement_row {
    const char *name;
    uint8_t kind;
    clccp_intrinsic ids[3];
    uint8_t fp_mask;
    bool splat_args;
};

const clccp_replacement_row clccp_replacement_rows[] = {
    {"__drovane_length", bif_float_only, {no, no, dv(vi::drovane_length)}, bif_fp_half | bif_fp_float, false},
    {"__drovane_normalize", bif_float_only, {no, no, dv(vi::drovane_normalize)}, bif_fp_half | bif_fp_float, false},
    {"abs", bif_direct, {dv(vi::drovane_abs), no, no}, 0, false},
    {"clz", bif_direct, {lv(li::ctlz), no, no}, 0, false},
    {"__ctz", bif_direct, {lv(li::cttz), no, no}, 0, false},
    {"popcount", bif_direct, {lv(li::ctpop), no, no}, 0, false},
    {"__drovane_rotate", bif_direct, {dv(vi::drovane_rotate), no, no}, 0, false},
    {"__bitreverse", bif_direct, {lv(li::bitreverse), no, no}, 0, false},
    {"__drovane_idpadd_v4u8", bif_direct, {dv(vi::drovane_idpadd_v4u8), no, no}, 0, false},
    {"__drovane_idpadd_v4s8", bif_direct, {dv(vi::drovane_idpadd_v4s8), no, no}, 0, false},
    {"__drovane_idpadd_v2u16", bif_direct, {dv(vi::drovane_idpadd_v2u16), no, no}, 0, false},
    {"__drovane_idpadd_v2s16", bif_direct, {dv(vi::drovane_idpadd_v2s16), no, no}, 0, false},
    {"__drovane_idpadd_sat_v4u8", bif_direct, {dv(vi::drovane_idpadd_sat_v4u8), no, no}, 0, false},
    {"__drovane_idpadd_sat_v4s8", bif_direct, {dv(vi::drovane_idpadd_sat_v4s8), no, no}, 0, false},
    {"abs_diff", bif_by_signedness, {dv(vi::drovane_abs_diffs), dv(vi::drovane_abs_diffu), no}, 0, false},
    {"add_sat", bif_by_signedness, {lv(li::sadd_sat), lv(li::uadd_sat), no}, 0, false},
    {"hadd", bif_by_signedness, {dv(vi::drovane_hadds), dv(vi::drovane_haddu), no}, 0, false},
    {"rhadd", bif_by_signedness, {dv(vi::drovane_rhadds), dv(vi::drovane_rhaddu), no}, 0, false},
    {"sub_sat", bif_by_signedness, {lv(li::ssub_sat), lv(li::usub_sat), no}, 0, false},
    {"__drovane_local_segment_base_address",
     bif_direct,
     {dv(vi::drovane_local_segment_base_address), no, no},
     0,
     false},
    {"__drovane_private_segment_base_address",
     bif_direct,
     {dv(vi::drovane_private_segment_base_address), no, no},
     0,
     false},
    {"acos", bif_float_only, {no, no, dv(vi::drovane_acos)}, bif_fp_float, false},
    {"acosh", bif_float_only, {no, no, dv(vi::drovane_acosh)}, bif_fp_float, false},
    {"asin", bif_float_only, {no, no, dv(vi::drovane_asin)}, bif_fp_float, false},
    {"asinh", bif_float_only, {no, no, dv(vi::drovane_asinh)}, bif_fp_float, false},
    {"atan", bif_float_only, {no, no, dv(vi::drovane_atan)}, bif_fp_float, false},
    {"atan2", bif_float_only, {no, no, dv(vi::drovane_atan2)}, bif_fp_float, false},
    {"atanh", bif_float_only, {no, no, dv(vi::drovane_atanh)}, bif_fp_float, false},
    {"cbrt", bif_float_only, {no, no, dv(vi::drovane_cbrt)}, bif_fp_float, false},
    {"ceil", bif_float_only, {no, no, lv(li::ceil)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"copysign", bif_float_only, {no, no, dv(vi::drovane_copysign)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"cosh", bif_float_only, {no, no, dv(vi::drovane_cosh)}, bif_fp_float, false},
    {"cos", bif_by_math_mode, {no, dv(vi::drovane_cos_fast), dv(vi::drovane_cos_fast)}, bif_fp_float, false},
    {"cospi", bif_float_only, {no, no, dv(vi::drovane_cospi)}, bif_fp_float, false},
    {"exp",
     bif_by_math_mode,
     {dv(vi::drovane_exp), dv(vi::drovane_exp_fast), dv(vi::drovane_exp_fast)},
     bif_fp_float,
     false},
    {"exp2",
     bif_by_math_mode,
     {dv(vi::drovane_exp2), dv(vi::drovane_exp2), dv(vi::drovane_exp2_fast)},
     bif_fp_float,
     false},
    {"exp10", bif_float_only, {no, no, dv(vi::drovane_exp10)}, bif_fp_float, false},
    {"expm1", bif_float_only, {no, no, dv(vi::drovane_expm1)}, bif_fp_float, false},
    {"fabs", bif_float_only, {no, no, lv(li::fabs)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"floor", bif_float_only, {no, no, lv(li::floor)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"fma", bif_float_only, {no, no, lv(li::fma)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"fmax", bif_float_only, {no, no, lv(li::maxnum)}, bif_fp_half | bif_fp_float | bif_fp_double, true},
    {"fmin", bif_float_only, {no, no, lv(li::minnum)}, bif_fp_half | bif_fp_float | bif_fp_double, true},
    {"ilogb", bif_float_only, {no, no, dv(vi::drovane_ilogb)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"ldexp", bif_float_only, {no, no, dv(vi::drovane_ldexp)}, bif_fp_float, true},
    {"log",
     bif_by_math_mode,
     {dv(vi::drovane_log), dv(vi::drovane_log_fast), dv(vi::drovane_log_fast)},
     bif_fp_float,
     false},
    {"log2",
     bif_by_math_mode,
     {dv(vi::drovane_log2), dv(vi::drovane_log2_fast), dv(vi::drovane_log2_fast)},
     bif_fp_float,
     false},
    {"log10", bif_float_only, {no, no, dv(vi::drovane_log10)}, bif_fp_float, false},
    {"log1p", bif_float_only, {no, no, dv(vi::drovane_log1p)}, bif_fp_float, false},
    {"logb", bif_float_only, {no, no, dv(vi::drovane_logb)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"mad", bif_float_only, {no, no, lv(li::fma)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"max", bif_float_only, {no, no, lv(li::maxnum)}, bif_fp_half | bif_fp_float | bif_fp_double, true},
    {"min", bif_float_only, {no, no, lv(li::minnum)}, bif_fp_half | bif_fp_float | bif_fp_double, true},
    {"pow", bif_float_only, {no, no, lv(li::pow)}, bif_fp_float, false},
    {"__exp2_fast", bif_float_only, {no, no, dv(vi::drovane_exp2)}, bif_fp_float, false},
    {"__exp2_fast_ftz", bif_float_only, {no, no, dv(vi::drovane_exp2_fast)}, bif_fp_float, false},
    {"__log2_fast", bif_float_only, {no, no, dv(vi::drovane_log2_fast)}, bif_fp_float, false},
    {"__log2_fast_ftz", bif_float_only, {no, no, dv(vi::drovane_log2_fast)}, bif_fp_float, false},
    {"pown", bif_special, {no, no, no}, bif_fp_float, false},
    {"powr", bif_special, {dv(vi::drovane_powr), no, no}, bif_fp_float, false},
    {"rint", bif_float_only, {no, no, lv(li::rint)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"round", bif_float_only, {no, no, lv(li::round)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"rsqrt", bif_float_only, {no, no, dv(vi::drovane_rsqrt)}, bif_fp_float | bif_fp_double, false},
    {"sinh", bif_float_only, {no, no, dv(vi::drovane_sinh)}, bif_fp_float, false},
    {"sin", bif_by_math_mode, {no, dv(vi::drovane_sin_fast), dv(vi::drovane_sin_fast)}, bif_fp_float, false},
    {"sinpi", bif_float_only, {no, no, dv(vi::drovane_sinpi)}, bif_fp_float, false},
    {"sqrt", bif_float_only, {no, no, dv(vi::drovane_sqrt)}, bif_fp_float | bif_fp_double, false},
    {"tanh", bif_float_only, {no, no, dv(vi::drovane_tanh)}, bif_fp_float, false},
    {"trunc", bif_float_only, {no, no, lv(li::trunc)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"half_divide", bif_float_only, {no, no, dv(vi::drovane_half_divide)}, bif_fp_float, false},
    {"half_exp", bif_float_only, {no, no, dv(vi::drovane_half_exp)}, bif_fp_float, false},
    {"half_exp2", bif_float_only, {no, no, dv(vi::drovane_half_exp2)}, bif_fp_float, false},
    {"half_exp10", bif_float_only, {no, no, dv(vi::drovane_half_exp10)}, bif_fp_float, false},
    {"half_log", bif_float_only, {no, no, dv(vi::drovane_half_log)}, bif_fp_float, false},
    {"half_log2", bif_float_only, {no, no, dv(vi::drovane_half_log2)}, bif_fp_float, false},
    {"half_log10", bif_float_only, {no, no, dv(vi::drovane_half_log10)}, bif_fp_float, false},
    {"half_recip", bif_float_only, {no, no, dv(vi::drovane_half_recip)}, bif_fp_float, false},
    {"half_rsqrt", bif_float_only, {no, no, dv(vi::drovane_half_rsqrt)}, bif_fp_float, false},
    {"half_sqrt", bif_float_only, {no, no, dv(vi::drovane_half_sqrt)}, bif_fp_float, false},
    {"native_cos", bif_float_only, {no, no, dv(vi::drovane_cos_fast)}, bif_fp_float, false},
    {"native_divide", bif_float_only, {no, no, dv(vi::drovane_divide)}, bif_fp_float, false},
    {"native_exp", bif_float_only, {no, no, dv(vi::drovane_exp_fast)}, bif_fp_float, false},
    {"native_exp2", bif_float_only, {no, no, dv(vi::drovane_exp2_fast)}, bif_fp_float, false},
    {"native_exp10", bif_float_only, {no, no, dv(vi::drovane_exp10)}, bif_fp_float, false},
    {"native_log", bif_float_only, {no, no, dv(vi::drovane_log_fast)}, bif_fp_float, false},
    {"native_log2", bif_float_only, {no, no, dv(vi::drovane_log2_fast)}, bif_fp_float, false},
    {"native_log10", bif_float_only, {no, no, dv(vi::drovane_log10)}, bif_fp_float, false},
    {"native_recip", bif_float_only, {no, no, dv(vi::drovane_recip_fast)}, bif_fp_float, false},
    {"native_rsqrt", bif_float_only, {no, no, dv(vi::drovane_rsqrt)}, bif_fp_float, false},
    {"native_sin", bif_float_only, {no, no, dv(vi::drovane_sin_fast)}, bif_fp_float, false},
    {"native_sqrt", bif_float_only, {no, no, dv(vi::drovane_sqrt)}, bif_fp_float, false},
    {"__fmin_nan", bif_float_only, {no, no, lv(li::minimum)}, bif_fp_half | bif_fp_float | bif_fp_double, false},
    {"__drovane_ldexp", bif_float_only, {no, no, dv(vi::drovane_ldexp)}, bif_fp_half | bif_fp_double, false},
    {"__accurate_f32_divide", bif_float_only, {no, no, dv(vi::drovane_divide_round_ne)}, bif_fp_float, false},
    {"frexp",
     bif_special,
     {dv(vi::drovane_frexpm), dv(vi::drovane_frexpe), no},
     bif_fp_half | bif_fp_float | bif_fp_double,
     false},
    {"isnan", bif_float_only, {no, no, dv(vi::drovane_isnan)}, bif_fp_half | bif_fp_float, false},
    {"__drovane_sqrt_round_ne", bif_float_only, {no, no, dv(vi::drovane_sqrt_round_ne)}, bif_fp_float, false},
    {"__drovane_cos_lookup", bif_direct, {dv(vi::drovane_cos_lookup), no, no}, 0, false},
    {"__drovane_sin_lookup", bif_direct, {dv(vi::drovane_sin_lookup), no, no}, 0, false},
    {"bitselect", bif_special, {dv(vi::drovane_bitselect), dv(vi::drovane_bitselect), no}, 0, false},
    {"clamp", bif_special, {no, no, no}, bif_fp_half | bif_fp_float | bif_fp_double, true},
    {"__drovane_barrier", bif_direct, {dv(vi::drovane_barrier), no, no}, 0, false},
    {"qor_get_core_id", bif_direct, {dv(vi::drovane_get_core_id), no, no}, 0, false},
    {"__drovane_get_workgroup_id", bif_direct, {dv(vi::drovane_get_workgroup_id), no, no}, 0, false},
    {"__drovane_get_global_id", bif_direct, {dv(vi::drovane_get_global_id), no, no}, 0, false},
    {"__drovane_get_local_id_01", bif_direct, {dv(vi::drovane_get_local_id_01), no, no}, 0, false},
    {"__drovane_get_local_id_2f", bif_direct, {dv(vi::drovane_get_local_id_2f), no, no}, 0, false},
    {"get_sub_group_local_id", bif_direct, {dv(vi::drovane_get_lane_id), no, no}, 0, false},
    {"__drovane_cycle_counter_qor", bif_direct, {dv(vi::drovane_cycle_counter), no, no}, 0, false},
    {"__drovane_system_timestamp_qor", bif_direct, {dv(vi::drovane_system_timestamp), no, no}, 0, false},
};

std::map<llvm::StringRef, bif_replacement> clccp_replacement_map()
{
    std::map<llvm::StringRef, bif_replacement> map;
    for (const clccp_replacement_row &row : clccp_replacement_rows) {
        bif_replacement value{row.ids[0].id,
                              row.ids[1].id,
                              row.ids[2].id,
                              row.kind,
                              row.fp_mask,
                              static_cast<uint8_t>(row.splat_args),
                              0};
        for (unsigned i = 0; i < 3; i++)
            value.drovane_ids |= static_cast<uint8_t>(row.ids[i].drovane) << i;
        map.emplace(row.name, value);
    }
    return map;
}

} // namespace

const std::map<llvm::StringRef, bif_replacement> bif_replacement_map = clccp_replacement_map();

const bif_name_set mix_step_builtins = {"mix", "step"};
const bif_name_set integer_expansion_builtins = {"abs",    "clamp", "max",    "min",     "mad24",
                                                 "mad_hi", "mul24", "mul_hi", "upsample"};
const bif_name_set shuffle_builtins = {"shuffle", "shuffle2"};
const bif_name_set any_all_builtins = {"all", "any"};
const bif_name_set mem_fence_builtins = {"mem_fence", "read_mem_fence", "write_mem_fence"};
const bif_name_set sub_group_size_builtins = {"get_max_sub_group_size"};
const bif_name_set address_space_cast_builtins = {"__to_local", "__to_private", "__to_global"};

const bif_name_set vectorizable_builtins = {
    "acos",          "acosh",        "acospi",        "asin",
    "asinh",         "asinpi",       "atan",          "atan2",
    "atanh",         "atanpi",       "atan2pi",       "cbrt",
    "ceil",          "copysign",     "cos",           "cosh",
    "cospi",         "erfc",         "erf",           "exp",
    "exp2",          "exp10",        "expm1",         "fabs",
    "fdim",          "floor",        "fma",           "fmax",
    "fmin",          "fmod",         "hypot",         "ilogb",
    "ldexp",         "lgamma",       "log",           "log2",
    "log10",         "log1p",        "logb",          "mad",
    "maxmag",        "minmag",       "nan",           "nextafter",
    "pow",           "pown",         "powr",          "remainder",
    "rint",          "rootn",        "round",         "rsqrt",
    "sin",           "sinh",         "sinpi",         "sqrt",
    "tan",           "tanh",         "tanpi",         "tgamma",
    "trunc",         "half_cos",     "half_divide",   "half_exp",
    "half_exp2",     "half_exp10",   "half_log",      "half_log2",
    "half_log10",    "half_powr",    "half_recip",    "half_rsqrt",
    "half_sin",      "half_sqrt",    "half_tan",      "native_cos",
    "native_divide", "native_exp",   "native_exp2",   "native_exp10",
    "native_log",    "native_log2",  "native_log10",  "native_powr",
    "native_recip",  "native_rsqrt", "native_sin",    "native_sqrt",
    "native_tan",    "abs",          "abs_diff",      "add_sat",
    "hadd",          "rhadd",        "clz",           "mad_hi",
    "mad_sat",       "mul_hi",       "rotate",        "sub_sat",
    "upsample",      "mad24",        "mul24",         "clamp",
    "degrees",       "max",          "min",           "mix",
    "radians",       "step",         "smoothstep",    "sign",
    "isequal",       "isnotequal",   "isgreater",     "isgreaterequal",
    "isless",        "islessequal",  "islessgreater", "isfinite",
    "isinf",         "isnan",        "isnormal",      "isordered",
    "isunordered",   "signbit",      "bitselect",     "select",
    "shuffle",       "shuffle2",
};

} // namespace clcc
