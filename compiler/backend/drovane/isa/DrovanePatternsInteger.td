// Selection of the integer division of shaders: the custom inserter's
// quotient and remainder pseudos, which expand during selection. Operands
// as in DrovanePatterns.td: the dividend and the divisor, each followed by
// its modifier list, the trailing list last.
//
// A word has the three-block members (the float quotient where the
// dividend is small, the corrected integer steps otherwise): 190 and its
// remainder 295 signed, 194 and 299 unsigned. The narrow integers a word
// holds take the straight-line members, whose operand conversion reads
// the value's own width (its bits above are undefined): 16 bits 189/294
// and 193/298, 8 bits 192/297 and 196/301, signed first.
multiclass DrovaneDivision<ValueType T, Instruction SQuot, Instruction UQuot, Instruction SRem, Instruction URem> {
  def : Pat<(T (sdiv T:$a, T:$b)), (T (SQuot $a, 0, $b, 0, 0))>;
  def : Pat<(T (udiv T:$a, T:$b)), (T (UQuot $a, 0, $b, 0, 0))>;
  def : Pat<(T (srem T:$a, T:$b)), (T (SRem $a, 0, $b, 0, 0))>;
  def : Pat<(T (urem T:$a, T:$b)), (T (URem $a, 0, $b, 0, 0))>;
}
defm : DrovaneDivision<i32, DRV0190, DRV0194, DRV0295, DRV0299>;
defm : DrovaneDivision<i16, DRV0189, DRV0193, DRV0294, DRV0298>;
defm : DrovaneDivision<i8, DRV0192, DRV0196, DRV0297, DRV0301>;

// Narrow integers to floats: the one-source conversions that read the
// value's own width, which the narrow quotients convert their operands
// with (16 bits 1030 signed and 1045 unsigned, 8 bits 1036 and 1051). A
// half is the float rounded (458), also from a word's conversion.
multiclass DrovaneToFloat<SDNode op, ValueType T, Instruction Conv> {
  def : Pat<(f32 (op T:$a)), (f32 (Conv $a, 0, 0))>;
  def : Pat<(f16 (op T:$a)), (f16 (DRV0458 (f32 (Conv $a, 0, 0)), 0, (i32 0), 0, 0))>;
}
defm : DrovaneToFloat<sint_to_fp, i16, DRV1030>;
defm : DrovaneToFloat<uint_to_fp, i16, DRV1045>;
defm : DrovaneToFloat<sint_to_fp, i8, DRV1036>;
defm : DrovaneToFloat<uint_to_fp, i8, DRV1051>;
def : Pat<(f16 (sint_to_fp i32:$a)), (f16 (DRV0458 (f32 (DRV0720 $a, 0, (i32 0), 0, 0)), 0, (i32 0), 0, 0))>;
def : Pat<(f16 (uint_to_fp i32:$a)), (f16 (DRV0458 (f32 (DRV0722 $a, 0, (i32 0), 0, 0)), 0, (i32 0), 0, 0))>;
