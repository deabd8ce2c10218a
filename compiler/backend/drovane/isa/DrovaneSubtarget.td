//===-- DrovaneSubtarget.td - Drovane features, processors, itineraries ---===//
//
// No feature implies another; every processor shares one in-order model.
// The record names give the feature bits: tblgen numbers them in record-name
// order.
//
//===----------------------------------------------------------------------===//

def F00_arch_fausize64 : SubtargetFeature<"arch_fausize64", "arch_fausize64", "true", "">;
def F01_arch_tlsinterleave128 : SubtargetFeature<"arch_tlsinterleave128", "arch_tlsinterleave128", "true", "">;
def F02_arch_warpwidth4 : SubtargetFeature<"arch_warpwidth4", "arch_warpwidth4", "true", "">;
def F03_arch_warpwidth8 : SubtargetFeature<"arch_warpwidth8", "arch_warpwidth8", "true", "">;
def F04_family_drovane : SubtargetFeature<"family_drovane", "family_drovane", "true", "">;
def F05_flush_to_zero_dx11 : SubtargetFeature<"flush-to-zero-dx11", "FlushToZeroDX11", "true", "Flush-to-zero mode for DX11 ">;
def F06_isa_implements_64_bit_clauses : SubtargetFeature<"isa_implements_64_bit_clauses", "isa_implements_64_bit_clauses", "true", "">;
def F07_isa_implements_extend_z0_s1 : SubtargetFeature<"isa_implements_extend_z0_s1", "isa_implements_extend_z0_s1", "true", "">;
def F08_isa_implements_instruction_clper : SubtargetFeature<"isa_implements_instruction_clper", "isa_implements_instruction_clper", "true", "">;
def F09_isa_implements_instruction_csel_64 : SubtargetFeature<"isa_implements_instruction_csel_64", "isa_implements_instruction_csel_64", "true", "">;
def F10_isa_implements_instruction_davg : SubtargetFeature<"isa_implements_instruction_davg", "isa_implements_instruction_davg", "true", "">;
def F11_isa_implements_instruction_delta : SubtargetFeature<"isa_implements_instruction_delta", "isa_implements_instruction_delta", "true", "">;
def F12_isa_implements_instruction_fadd_ascale : SubtargetFeature<"isa_implements_instruction_fadd_ascale", "isa_implements_instruction_fadd_ascale", "true", "">;
def F13_isa_implements_instruction_fma_mscale : SubtargetFeature<"isa_implements_instruction_fma_mscale", "isa_implements_instruction_fma_mscale", "true", "">;
def F14_isa_implements_instruction_fma_pipe_ldexp : SubtargetFeature<"isa_implements_instruction_fma_pipe_ldexp", "isa_implements_instruction_fma_pipe_ldexp", "true", "">;
def F15_isa_implements_instruction_fma_pipe_mux : SubtargetFeature<"isa_implements_instruction_fma_pipe_mux", "isa_implements_instruction_fma_pipe_mux", "true", "">;
def F16_isa_implements_instruction_fma_pipe_swz : SubtargetFeature<"isa_implements_instruction_fma_pipe_swz", "isa_implements_instruction_fma_pipe_swz", "true", "">;
def F17_isa_implements_instruction_frexpe_de : SubtargetFeature<"isa_implements_instruction_frexpe_de", "isa_implements_instruction_frexpe_de", "true", "">;
def F18_isa_implements_instruction_idp : SubtargetFeature<"isa_implements_instruction_idp", "isa_implements_instruction_idp", "true", "">;
def F19_isa_implements_instruction_imuld : SubtargetFeature<"isa_implements_instruction_imuld", "isa_implements_instruction_imuld", "true", "">;
def F20_isa_implements_instruction_permute : SubtargetFeature<"isa_implements_instruction_permute", "isa_implements_instruction_permute", "true", "">;
def F21_isa_implements_instruction_vn_asst3 : SubtargetFeature<"isa_implements_instruction_vn_asst3", "isa_implements_instruction_vn_asst3", "true", "">;
def F22_isa_implements_instructions_add_pipe_compare_and_additions : SubtargetFeature<"isa_implements_instructions_add_pipe_compare_and_additions", "isa_implements_instructions_add_pipe_compare_and_additions", "true", "">;
def F23_isa_implements_instructions_add_pipe_shift_logic : SubtargetFeature<"isa_implements_instructions_add_pipe_shift_logic", "isa_implements_instructions_add_pipe_shift_logic", "true", "">;
def F24_isa_implements_instructions_fma_pipe_all_comparisons : SubtargetFeature<"isa_implements_instructions_fma_pipe_all_comparisons", "isa_implements_instructions_fma_pipe_all_comparisons", "true", "">;
def F25_isa_implements_instructions_fma_pipe_all_conversions : SubtargetFeature<"isa_implements_instructions_fma_pipe_all_conversions", "isa_implements_instructions_fma_pipe_all_conversions", "true", "">;
def F26_isa_implements_instructions_fma_pipe_integer_additions : SubtargetFeature<"isa_implements_instructions_fma_pipe_integer_additions", "isa_implements_instructions_fma_pipe_integer_additions", "true", "">;
def F27_isa_implements_instructions_fma_pipe_logb_ilogb : SubtargetFeature<"isa_implements_instructions_fma_pipe_logb_ilogb", "isa_implements_instructions_fma_pipe_logb_ilogb", "true", "">;
def F28_isa_implements_instructions_fp64 : SubtargetFeature<"isa_implements_instructions_fp64", "isa_implements_instructions_fp64", "true", "">;
def F29_isa_implements_instructions_insert_extract : SubtargetFeature<"isa_implements_instructions_insert_extract", "isa_implements_instructions_insert_extract", "true", "">;
def F30_isa_implements_instructions_rot_32 : SubtargetFeature<"isa_implements_instructions_rot_32", "isa_implements_instructions_rot_32", "true", "">;
def F31_isa_implements_instructions_shift_add : SubtargetFeature<"isa_implements_instructions_shift_add", "isa_implements_instructions_shift_add", "true", "">;
def F32_isa_implements_instructions_table2 : SubtargetFeature<"isa_implements_instructions_table2", "isa_implements_instructions_table2", "true", "">;
def F33_isa_implements_instructions_warp_lane_mask : SubtargetFeature<"isa_implements_instructions_warp_lane_mask", "isa_implements_instructions_warp_lane_mask", "true", "">;
def F34_isa_implements_sample_location_message_preloads : SubtargetFeature<"isa_implements_sample_location_message_preloads", "isa_implements_sample_location_message_preloads", "true", "">;
def F35_suppress_inf_and_nan : SubtargetFeature<"suppress-inf-and-nan", "SuppressInfAndNaN", "true", "Suppress Inf and NaN">;
def F36_limitedmodifierswithfmatoaddtemporaries : SubtargetFeature<"limitedmodifierswithfmatoaddtemporaries", "limitedmodifierswithfmatoaddtemporaries", "true", "">;
def F37_messagepreloaddescriptor : SubtargetFeature<"messagepreloaddescriptor", "messagepreloaddescriptor", "true", "">;
def F38_numregsvsnumthreads : SubtargetFeature<"numregsvsnumthreads", "numregsvsnumthreads", "true", "">;
def F39_pixelformatdescriptor_v7 : SubtargetFeature<"pixelformatdescriptor_v7", "pixelformatdescriptor_v7", "true", "">;
def F40_pointers32 : SubtargetFeature<"pointers32", "Pointers32", "true", "32-bit bit pointers">;
def F41_positionvariantepilogue : SubtargetFeature<"positionvariantepilogue", "positionvariantepilogue", "true", "">;
def F42_primaryshaderwait67 : SubtargetFeature<"primaryshaderwait67", "primaryshaderwait67", "true", "">;
def F43_tlsaddresshashing : SubtargetFeature<"tlsaddresshashing", "tlsaddresshashing", "true", "">;
def F44_hw_issue_errg_186 : SubtargetFeature<"hw_issue_errg_186", "hw_issue_errg_186", "true", "">;
def F45_hw_issue_errk_2250 : SubtargetFeature<"hw_issue_errk_2250", "hw_issue_errk_2250", "true", "">;
def F46_hw_issue_gx06_1157 : SubtargetFeature<"hw_issue_gx06_1157", "hw_issue_gx06_1157", "true", "">;
def F47_hw_issue_gx02_753 : SubtargetFeature<"hw_issue_gx02_753", "hw_issue_gx02_753", "true", "">;
def F48_hw_issue_gx01_7788 : SubtargetFeature<"hw_issue_gx01_7788", "hw_issue_gx01_7788", "true", "">;
def F49_hw_issue_gx01_7789 : SubtargetFeature<"hw_issue_gx01_7789", "hw_issue_gx01_7789", "true", "">;
def F50_hw_issue_gx01_7958 : SubtargetFeature<"hw_issue_gx01_7958", "hw_issue_gx01_7958", "true", "">;
def F51_hw_issue_gx01_8248 : SubtargetFeature<"hw_issue_gx01_8248", "hw_issue_gx01_8248", "true", "">;
def F52_hw_issue_gx01_8296 : SubtargetFeature<"hw_issue_gx01_8296", "hw_issue_gx01_8296", "true", "">;
def F53_hw_issue_gx01_8301 : SubtargetFeature<"hw_issue_gx01_8301", "hw_issue_gx01_8301", "true", "">;
def F54_hw_issue_gx01_8316 : SubtargetFeature<"hw_issue_gx01_8316", "hw_issue_gx01_8316", "true", "">;
def F55_hw_issue_gx01_8343 : SubtargetFeature<"hw_issue_gx01_8343", "hw_issue_gx01_8343", "true", "">;
def F56_hw_issue_gx01_8350 : SubtargetFeature<"hw_issue_gx01_8350", "hw_issue_gx01_8350", "true", "">;
def F57_hw_issue_gx01_8395 : SubtargetFeature<"hw_issue_gx01_8395", "hw_issue_gx01_8395", "true", "">;
def F58_hw_issue_gx01_8467 : SubtargetFeature<"hw_issue_gx01_8467", "hw_issue_gx01_8467", "true", "">;
def F59_hw_issue_gx05_1306 : SubtargetFeature<"hw_issue_gx05_1306", "hw_issue_gx05_1306", "true", "">;
def F60_hw_issue_gx07_3336 : SubtargetFeature<"hw_issue_gx07_3336", "hw_issue_gx07_3336", "true", "">;

// Functional units, numbered by bit: unit n has mask 1 << n.
def DrovaneU0 : FuncUnit;
def DrovaneU1 : FuncUnit;
def DrovaneU2 : FuncUnit;
def DrovaneU3 : FuncUnit;
def DrovaneU4 : FuncUnit;
def DrovaneU5 : FuncUnit;

def DrovaneItineraries : ProcessorItineraries<
  [DrovaneU0, DrovaneU1, DrovaneU2, DrovaneU3, DrovaneU4, DrovaneU5], [], [
  InstrItinData<IICall, [InstrStage<1, [DrovaneU2]>]>,
  InstrItinData<IISecond, [InstrStage<1, [DrovaneU1]>]>,
  InstrItinData<IISecond64, [InstrStage<1, [DrovaneU5]>]>,
  InstrItinData<IIFirst, [InstrStage<1, [DrovaneU3]>]>,
  InstrItinData<IIFirst64, [InstrStage<1, [DrovaneU4]>]>
]>;

def DrovaneModel : SchedMachineModel {
  let IssueWidth = 1;
  let MicroOpBufferSize = 0;
  let LoopMicroOpBufferSize = 0;
  let LoadLatency = 1;
  let HighLatency = 10;
  let MispredictPenalty = 10;
  let PostRAScheduler = 0;
  let CompleteModel = 0;
  let Itineraries = DrovaneItineraries;
}

// Every processor has these.

defvar DrovaneCommon = [F00_arch_fausize64, F01_arch_tlsinterleave128, F04_family_drovane, F41_positionvariantepilogue, F45_hw_issue_errk_2250, F48_hw_issue_gx01_7788, F60_hw_issue_gx07_3336];
def : ProcessorModel<"Gx01", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F07_isa_implements_extend_z0_s1, F09_isa_implements_instruction_csel_64, F10_isa_implements_instruction_davg, F11_isa_implements_instruction_delta, F12_isa_implements_instruction_fadd_ascale, F13_isa_implements_instruction_fma_mscale, F14_isa_implements_instruction_fma_pipe_ldexp, F15_isa_implements_instruction_fma_pipe_mux, F16_isa_implements_instruction_fma_pipe_swz, F17_isa_implements_instruction_frexpe_de, F20_isa_implements_instruction_permute, F21_isa_implements_instruction_vn_asst3, F22_isa_implements_instructions_add_pipe_compare_and_additions, F23_isa_implements_instructions_add_pipe_shift_logic, F24_isa_implements_instructions_fma_pipe_all_comparisons, F25_isa_implements_instructions_fma_pipe_all_conversions, F26_isa_implements_instructions_fma_pipe_integer_additions, F27_isa_implements_instructions_fma_pipe_logb_ilogb, F28_isa_implements_instructions_fp64, F29_isa_implements_instructions_insert_extract, F30_isa_implements_instructions_rot_32, F31_isa_implements_instructions_shift_add, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753, F49_hw_issue_gx01_7789, F50_hw_issue_gx01_7958, F51_hw_issue_gx01_8248, F52_hw_issue_gx01_8296, F53_hw_issue_gx01_8301, F54_hw_issue_gx01_8316, F55_hw_issue_gx01_8343, F56_hw_issue_gx01_8350, F57_hw_issue_gx01_8395, F58_hw_issue_gx01_8467])>;
def : ProcessorModel<"Gx01.r0p0", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F07_isa_implements_extend_z0_s1, F09_isa_implements_instruction_csel_64, F10_isa_implements_instruction_davg, F11_isa_implements_instruction_delta, F12_isa_implements_instruction_fadd_ascale, F13_isa_implements_instruction_fma_mscale, F14_isa_implements_instruction_fma_pipe_ldexp, F15_isa_implements_instruction_fma_pipe_mux, F16_isa_implements_instruction_fma_pipe_swz, F17_isa_implements_instruction_frexpe_de, F20_isa_implements_instruction_permute, F21_isa_implements_instruction_vn_asst3, F22_isa_implements_instructions_add_pipe_compare_and_additions, F23_isa_implements_instructions_add_pipe_shift_logic, F24_isa_implements_instructions_fma_pipe_all_comparisons, F25_isa_implements_instructions_fma_pipe_all_conversions, F26_isa_implements_instructions_fma_pipe_integer_additions, F27_isa_implements_instructions_fma_pipe_logb_ilogb, F28_isa_implements_instructions_fp64, F29_isa_implements_instructions_insert_extract, F30_isa_implements_instructions_rot_32, F31_isa_implements_instructions_shift_add, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753, F49_hw_issue_gx01_7789, F50_hw_issue_gx01_7958, F51_hw_issue_gx01_8248, F52_hw_issue_gx01_8296, F53_hw_issue_gx01_8301, F54_hw_issue_gx01_8316, F55_hw_issue_gx01_8343, F56_hw_issue_gx01_8350, F57_hw_issue_gx01_8395, F58_hw_issue_gx01_8467])>;
def : ProcessorModel<"Gx01.r0p1", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F07_isa_implements_extend_z0_s1, F09_isa_implements_instruction_csel_64, F10_isa_implements_instruction_davg, F11_isa_implements_instruction_delta, F12_isa_implements_instruction_fadd_ascale, F13_isa_implements_instruction_fma_mscale, F14_isa_implements_instruction_fma_pipe_ldexp, F15_isa_implements_instruction_fma_pipe_mux, F16_isa_implements_instruction_fma_pipe_swz, F17_isa_implements_instruction_frexpe_de, F20_isa_implements_instruction_permute, F21_isa_implements_instruction_vn_asst3, F22_isa_implements_instructions_add_pipe_compare_and_additions, F23_isa_implements_instructions_add_pipe_shift_logic, F24_isa_implements_instructions_fma_pipe_all_comparisons, F25_isa_implements_instructions_fma_pipe_all_conversions, F26_isa_implements_instructions_fma_pipe_integer_additions, F27_isa_implements_instructions_fma_pipe_logb_ilogb, F28_isa_implements_instructions_fp64, F29_isa_implements_instructions_insert_extract, F30_isa_implements_instructions_rot_32, F31_isa_implements_instructions_shift_add, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753, F49_hw_issue_gx01_7789, F50_hw_issue_gx01_7958, F51_hw_issue_gx01_8248, F52_hw_issue_gx01_8296, F53_hw_issue_gx01_8301, F54_hw_issue_gx01_8316, F55_hw_issue_gx01_8343, F56_hw_issue_gx01_8350, F57_hw_issue_gx01_8395, F58_hw_issue_gx01_8467])>;
def : ProcessorModel<"Gx02", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753])>;
def : ProcessorModel<"Gx02.r0p0", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753])>;
def : ProcessorModel<"Gx02.r0p1", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753])>;
def : ProcessorModel<"Gx02.r0p2", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753])>;
def : ProcessorModel<"Gx02.r0p3", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F46_hw_issue_gx06_1157, F47_hw_issue_gx02_753])>;
def : ProcessorModel<"Gx03", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F46_hw_issue_gx06_1157])>;
def : ProcessorModel<"Gx03.r0p0", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F46_hw_issue_gx06_1157])>;
def : ProcessorModel<"Gx03.r0p1", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F46_hw_issue_gx06_1157])>;
def : ProcessorModel<"Gx03.r1p0", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F46_hw_issue_gx06_1157, F42_primaryshaderwait67])>;
def : ProcessorModel<"Gx03.r1p1", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F46_hw_issue_gx06_1157, F42_primaryshaderwait67])>;
def : ProcessorModel<"Gx04", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F46_hw_issue_gx06_1157, F42_primaryshaderwait67])>;
def : ProcessorModel<"Gx04.r0p0", DrovaneModel, !listconcat(DrovaneCommon, [F02_arch_warpwidth4, F06_isa_implements_64_bit_clauses, F08_isa_implements_instruction_clper, F32_isa_implements_instructions_table2, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F46_hw_issue_gx06_1157, F42_primaryshaderwait67])>;
def : ProcessorModel<"Gx05", DrovaneModel, !listconcat(DrovaneCommon, [F03_arch_warpwidth8, F07_isa_implements_extend_z0_s1, F08_isa_implements_instruction_clper, F18_isa_implements_instruction_idp, F19_isa_implements_instruction_imuld, F32_isa_implements_instructions_table2, F33_isa_implements_instructions_warp_lane_mask, F34_isa_implements_sample_location_message_preloads, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F42_primaryshaderwait67, F43_tlsaddresshashing, F44_hw_issue_errg_186, F46_hw_issue_gx06_1157, F59_hw_issue_gx05_1306])>;
def : ProcessorModel<"Gx05.r0p0", DrovaneModel, !listconcat(DrovaneCommon, [F03_arch_warpwidth8, F07_isa_implements_extend_z0_s1, F08_isa_implements_instruction_clper, F18_isa_implements_instruction_idp, F19_isa_implements_instruction_imuld, F32_isa_implements_instructions_table2, F33_isa_implements_instructions_warp_lane_mask, F34_isa_implements_sample_location_message_preloads, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F42_primaryshaderwait67, F43_tlsaddresshashing, F44_hw_issue_errg_186, F46_hw_issue_gx06_1157, F59_hw_issue_gx05_1306])>;
def : ProcessorModel<"Gx06", DrovaneModel, !listconcat(DrovaneCommon, [F03_arch_warpwidth8, F07_isa_implements_extend_z0_s1, F08_isa_implements_instruction_clper, F18_isa_implements_instruction_idp, F19_isa_implements_instruction_imuld, F32_isa_implements_instructions_table2, F33_isa_implements_instructions_warp_lane_mask, F34_isa_implements_sample_location_message_preloads, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F42_primaryshaderwait67, F43_tlsaddresshashing, F44_hw_issue_errg_186, F46_hw_issue_gx06_1157, F59_hw_issue_gx05_1306])>;
def : ProcessorModel<"Gx06.r0p0", DrovaneModel, !listconcat(DrovaneCommon, [F03_arch_warpwidth8, F07_isa_implements_extend_z0_s1, F08_isa_implements_instruction_clper, F18_isa_implements_instruction_idp, F19_isa_implements_instruction_imuld, F32_isa_implements_instructions_table2, F33_isa_implements_instructions_warp_lane_mask, F34_isa_implements_sample_location_message_preloads, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F42_primaryshaderwait67, F43_tlsaddresshashing, F44_hw_issue_errg_186, F46_hw_issue_gx06_1157, F59_hw_issue_gx05_1306])>;
def : ProcessorModel<"Gx06.r1p0", DrovaneModel, !listconcat(DrovaneCommon, [F03_arch_warpwidth8, F07_isa_implements_extend_z0_s1, F08_isa_implements_instruction_clper, F18_isa_implements_instruction_idp, F19_isa_implements_instruction_imuld, F32_isa_implements_instructions_table2, F33_isa_implements_instructions_warp_lane_mask, F34_isa_implements_sample_location_message_preloads, F36_limitedmodifierswithfmatoaddtemporaries, F37_messagepreloaddescriptor, F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F42_primaryshaderwait67, F43_tlsaddresshashing, F44_hw_issue_errg_186, F59_hw_issue_gx05_1306])>;

// The GPUs of the compiler's hardware table beyond Gx06. Their hardware
// defaults share four features with this description: the TLS interleave
// (already common), register count against thread count, the v7 pixel
// format descriptor and TLS address hashing. Neither warp width of the
// description is theirs (they run 16 lanes), nor fp64. They have no
// pipelines here, so a compile for one on a Drovane triple fails with a
// message instead of ending the process at the subtarget.
defvar DrovaneLaterGpuFeatures = !listconcat(DrovaneCommon, [F38_numregsvsnumthreads, F39_pixelformatdescriptor_v7, F43_tlsaddresshashing]);
foreach Name = ["Gx07", "Gx07.r0p0", "Gx07.r0p1", "Gx07.r0p2", "Gx08", "Gx08.r0p0", "Gx08.r0p1",
                "Gx09", "Gx09.r0p0", "Gx09.r0p1", "Gx09.r1p0", "Gx09.r1p1", "Gx10", "Gx10.r0p0",
                "Gx11", "Gx11.r0p0", "Gx11.r1p0", "Gx12", "Gx12.r0p0", "Gx13", "Gx13.r0p0",
                "Gx14", "Gx14.r0p0", "Gx15", "Gx15.r0p0", "Gx16", "Gx16.r0p0"] in
  def : ProcessorModel<Name, DrovaneModel, DrovaneLaterGpuFeatures>;
