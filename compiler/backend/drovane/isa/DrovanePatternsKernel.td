// Selection of the math intrinsics the OpenCL C compiler's built-in
// replacement leaves in kernels, and of the generic floating-point division
// and power, on the custom inserter's pseudos. Operands as in
// DrovanePatterns.td; one-input pseudos read their second source as 0.

// One input, f32: the intrinsic, then the pseudo that computes it (acos,
// asin and atan2 are selected by hand: vexa_drovane_isel_kernel.cpp).
//   arc functions: atan 1387 on 207, atanh 1389 on 208, acosh 1383 on 205,
//   asinh 1386 on 206;
//   cbrt 1398 on 209; cospi 1406 on 212 and sinpi 1629 on 244 (the sine
//   takes the argument's sign);
//   exponentials: exp 1420 on 220, exp_fast 1421 on 227, exp10 1422 on
//   221, half_exp10 1486 on 257; cosh 1405 on 211, which evaluates e^|x|
//   and its corrected reciprocal from one reduction;
//   logarithms: log 1548 on 229, log_fast 1549 on 235, log10 1550 on 230,
//   log1p 1551 on 232, half_log 1489 on 259, half_log10 1490 on 260,
//   half_log2 1491 on 261.
foreach P = [[1387, 207], [1389, 208], [1383, 205], [1386, 206],
             [1398, 209], [1406, 212], [1629, 244],
             [1420, 220], [1405, 211], [1421, 227], [1422, 221], [1486, 257],
             [1548, 229], [1549, 235], [1550, 230], [1551, 232], [1489, 259], [1490, 260], [1491, 261]] in
def : Pat<(f32 (!cast<SDPatternOperator>("drovane_intrinsic_" # P[0]) f32:$a)),
          (!cast<Instruction>("DRV0" # P[1]) $a, 0, (i32 0), 0, 0)>;

// Two inputs, f32: the power 292 for llvm.pow and powr 1560 on 293.
def : Pat<(f32 (fpow f32:$a, f32:$b)), (DRV0292 $a, 0, $b, 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1560 f32:$a, f32:$b)), (DRV0293 $a, 0, $b, 0, 0)>;

// Division: a plain quotient and divide_round_ne (1416) on 217, the
// quotient corrected by its residual; native_divide (1415) and half_divide
// (1484) on 218, the refined reciprocal times the dividend.
foreach Op = [fdiv, drovane_intrinsic_1416] in
def : Pat<(f32 (Op f32:$a, f32:$b)), (DRV0217 $a, 0, $b, 0, 0)>;
foreach Op = [drovane_intrinsic_1415, drovane_intrinsic_1484] in
def : Pat<(f32 (Op f32:$a, f32:$b)), (DRV0218 $a, 0, $b, 0, 0)>;

// Population count of a word, by bit fields of growing width on the
// logic, shift, addition and multiply rows (sub 694, and 696, srl 708,
// add 692, mul 702): two-bit sums, then nibbles, then bytes, whose total
// the multiply gathers into the top byte.
class DrovanePairSums<dag a> {
  dag Out = (DRV0694 a, 0, (DRV0696 (DRV0708 a, 0, (i32 1), 0, 0), 0, (i32 0x55555555), 0, 0), 0, 0);
}
class DrovaneNibbleSums<dag v> {
  dag Out = (DRV0692 (DRV0696 v, 0, (i32 0x33333333), 0, 0), 0,
                     (DRV0696 (DRV0708 v, 0, (i32 2), 0, 0), 0, (i32 0x33333333), 0, 0), 0, 0);
}
class DrovaneByteSums<dag v> {
  dag Out = (DRV0696 (DRV0692 v, 0, (DRV0708 v, 0, (i32 4), 0, 0), 0, 0), 0, (i32 0x0F0F0F0F), 0, 0);
}
def : Pat<(i32 (ctpop i32:$a)),
          (DRV0708 (DRV0702 DrovaneByteSums<DrovaneNibbleSums<DrovanePairSums<(i32 $a)>.Out>.Out>.Out, 0,
                            (i32 0x01010101), 0, 0), 0, (i32 24), 0, 0)>;

// Bytes loaded as 16-bit integers (a uchar read into a ushort): the byte
// row, extended within the word as a load into an i32 is.
multiclass DrovaneByteToHalfLoad<ValueType AT, dag A> {
  def : Pat<(i16 (zextloadi8 AT:$a)), (i16 DrovaneZeroWord<(i32 (DRV1809 A, 0, 0, 0, 0, 0, 0, 0, 0)), 255>.Out)>;
  def : Pat<(i16 (sextloadi8 AT:$a)), (i16 DrovaneSignWord<(i32 (DRV1809 A, 0, 0, 0, 0, 0, 0, 0, 0)), 24>.Out)>;
  def : Pat<(i16 (extloadi8 AT:$a)), (i16 (DRV1809 A, 0, 0, 0, 0, 0, 0, 0, 0))>;
}
defm : DrovaneByteToHalfLoad<i64, DrovaneAddr64>;
defm : DrovaneByteToHalfLoad<i32, DrovaneAddr32>;

// The generic square root (the library's geometry) as the sqrt intrinsic
// 1637 is: 250, the root refined once from the reciprocal root.
def : Pat<(f32 (fsqrt f32:$a)), (DRV0250 $a, 0, (i32 0), 0, 0)>;

// A lane-wise select of the packed vectors a word holds: the condition's
// lanes are all ones or zeros (boolean vectors), so the word select
// b ^ ((a ^ b) & c) picks each lane whole; a pair of halves by the
// 16-bit lanes of its condition alike.
foreach P = [[v4i8, v4i8], [v2i8, v2i8], [v2i16, v2i16], [v2f16, v2i16]] in
def : Pat<(P[0] (vselect P[1]:$c, P[0]:$a, P[0]:$b)),
          (P[0] (DRV0700 $b, 0, (i32 (DRV0696 (i32 (DRV0700 $a, 0, $b, 0, 0)), 0, $c, 0, 0)), 0, 0))>;

// copysign 1401 and LLVM's own: the magnitude's bits below the sign, the
// sign's sign bit.
foreach Op = [drovane_intrinsic_1401, fcopysign] in {
def : Pat<(f32 (Op f32:$a, f32:$b)),
          (f32 (DRV0698 (i32 (DRV0696 $a, 0, (i32 0x7FFFFFFF), 0, 0)), 0,
                        (i32 (DRV0696 $b, 0, (i32 0x80000000), 0, 0)), 0, 0))>;
def : Pat<(f16 (Op f16:$a, f16:$b)),
          (f16 (DRV0698 (i32 (DRV0696 $a, 0, (i32 0x7FFF), 0, 0)), 0, (i32 (DRV0696 $b, 0, (i32 0x8000), 0, 0)), 0, 0))>;
}

// Halving additions of words without the sum's overflow: both halves
// (arithmetic shifts 710 for the signed forms, logical 708 for the
// unsigned), plus the low bit both have (hadd: and) or either has (rhadd,
// rounding up: or).
multiclass DrovaneHalvingAdd<SDPatternOperator op, Instruction Shift, Instruction Low> {
  def : Pat<(i32 (op i32:$a, i32:$b)),
            (DRV0692 (i32 (DRV0692 (i32 (Shift $a, 0, (i32 1), 0, 0)), 0, (i32 (Shift $b, 0, (i32 1), 0, 0)), 0, 0)), 0,
                     (i32 (DRV0696 (i32 (Low $a, 0, $b, 0, 0)), 0, (i32 1), 0, 0)), 0, 0)>;
}
defm : DrovaneHalvingAdd<drovane_intrinsic_1482, DRV0710, DRV0696>;
defm : DrovaneHalvingAdd<drovane_intrinsic_1483, DRV0708, DRV0696>;
defm : DrovaneHalvingAdd<drovane_intrinsic_1618, DRV0710, DRV0698>;
defm : DrovaneHalvingAdd<drovane_intrinsic_1619, DRV0708, DRV0698>;

// Absolute differences of words (abs_diffs 1380, abs_diffu 1381) where
// the lowering leaves them, the hardware having the add pipe's compare and
// additions: the larger less the smaller, both picked by the compare with
// a fixed list ([gt, s32] 0x8e5420 and [lt, s32] 0x8e6a20, or the u32
// lists) and the word select; the difference is exact modulo 2^32.
multiclass DrovaneAbsDiff<SDPatternOperator op, int gt, int lt> {
  def : Pat<(i32 (op i32:$a, i32:$b)),
            (DRV0694 DrovaneSelectWord<(i32 (DRV0704 $a, 0, $b, 0, (i64 gt))), (i32 $a), (i32 $b)>.Out, 0,
                     DrovaneSelectWord<(i32 (DRV0704 $a, 0, $b, 0, (i64 lt))), (i32 $a), (i32 $b)>.Out, 0, 0)>;
}
defm : DrovaneAbsDiff<drovane_intrinsic_1380, 0x8e5420, 0x8e6a20>;
defm : DrovaneAbsDiff<drovane_intrinsic_1381, 0xa45420, 0xa46a20>;

// Saturating additions and subtractions of words. Unsigned: the wrapped
// sum is below an operand exactly when it overflowed ([lt, u32] compare,
// 0/1), which turns it into all ones; the difference is kept only when the
// subtrahend is not above the minuend. Signed: the result overflowed when
// its sign differs from both addends' (from the minuend's and not the
// subtrahend's), and then becomes the bound on the side of the first
// operand's sign, (a >> 31) ^ 0x7FFFFFFF.
class DrovaneWordSum<dag a, dag b> {
  dag Out = (i32 (DRV0692 a, 0, b, 0, 0));
}
class DrovaneWordDifference<dag a, dag b> {
  dag Out = (i32 (DRV0694 a, 0, b, 0, 0));
}
class DrovaneSignBound<dag a> {
  dag Out = (i32 (DRV0700 (i32 (DRV0710 a, 0, (i32 31), 0, 0)), 0, (i32 0x7FFFFFFF), 0, 0));
}
def : Pat<(i32 (uaddsat i32:$a, i32:$b)),
          (DRV0698 DrovaneWordSum<(i32 $a), (i32 $b)>.Out, 0,
                   (i32 (DRV0694 (i32 0), 0, (i32 (DRV0704 DrovaneWordSum<(i32 $a), (i32 $b)>.Out, 0, $a, 0,
                                                          (i64 0xa46a20))), 0, 0)), 0, 0)>;
def : Pat<(i32 (usubsat i32:$a, i32:$b)),
          (DRV0696 DrovaneWordDifference<(i32 $a), (i32 $b)>.Out, 0,
                   (i32 (DRV0694 (i32 (DRV0704 $a, 0, $b, 0, (i64 0xa46a20))), 0, (i32 1), 0, 0)), 0, 0)>;
def : Pat<(i32 (saddsat i32:$a, i32:$b)),
          DrovaneSelectWord<(i32 (DRV0708 (i32 (DRV0696 (i32 (DRV0700 DrovaneWordSum<(i32 $a), (i32 $b)>.Out, 0, $a, 0, 0)), 0,
                                                        (i32 (DRV0700 DrovaneWordSum<(i32 $a), (i32 $b)>.Out, 0, $b, 0, 0)), 0, 0)),
                                          0, (i32 31), 0, 0)),
                            DrovaneSignBound<(i32 $a)>.Out, DrovaneWordSum<(i32 $a), (i32 $b)>.Out>.Out>;
def : Pat<(i32 (ssubsat i32:$a, i32:$b)),
          DrovaneSelectWord<(i32 (DRV0708 (i32 (DRV0696 (i32 (DRV0700 $a, 0, $b, 0, 0)), 0,
                                                        (i32 (DRV0700 $a, 0, DrovaneWordDifference<(i32 $a), (i32 $b)>.Out, 0, 0)), 0, 0)),
                                          0, (i32 31), 0, 0)),
                            DrovaneSignBound<(i32 $a)>.Out, DrovaneWordDifference<(i32 $a), (i32 $b)>.Out>.Out>;

// The 64-bit leading-zero count and saturating subtractions on the custom
// inserter's pseudos: 187 counts the high word, or 32 plus the low word's,
// and reads one value; 269 and 270 (signed, unsigned) take their two
// values as operands 1 and 2. The saturating sums of i64 are expanded by
// LLVM (vexa_drovane_lowering.cpp): the four-word addition 1877 their
// pseudos 265 and 266 build does not encode yet.
foreach Op = [ctlz, ctlz_zero_undef] in
def : Pat<(i64 (Op i64:$a)), (DRV0187 $a, 0, $a, 0, 0)>;
foreach P = [[ssubsat, DRV0269], [usubsat, DRV0270]] in
def : Pat<(i64 (!cast<SDPatternOperator>(P[0]) i64:$a, i64:$b)), (!cast<Instruction>(P[1]) $a, $b, 0, 0, 0)>;
