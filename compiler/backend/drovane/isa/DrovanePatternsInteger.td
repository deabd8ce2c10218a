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
// A long takes the 64-bit members (on doubles where the GPU has them, the
// four-step wide division otherwise): 191 and 296 signed, 195 and 300.
defm : DrovaneDivision<i64, DRV0191, DRV0195, DRV0296, DRV0300>;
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

// Packed integer vectors in one word. The logic rows work bit by bit, so
// they take any lanes as they are.
foreach T = [v2i16, v4i8, v2i8] in
foreach P = [[and, DRV0696], [or, DRV0698], [xor, DRV0700]] in
def : Pat<(T (!cast<SDNode>(P[0]) T:$a, T:$b)), (T (!cast<Instruction>(P[1]) $a, 0, $b, 0, 0))>;

// Two 16-bit lanes: each lane on the word rows, the low one from the
// words as they are and the high one from the words shifted down (a
// carry, product or shift out of the low lane never reaches the high
// one), joined as a pair is built.
class DrovaneLanePair<dag lo, dag hi> {
  dag Out = (DRV0698 (DRV0696 lo, 0, (i32 65535), 0, 0), 0, (DRV0706 hi, 0, (i32 16), 0, 0), 0, 0);
}
class DrovaneHighLane<dag v> {
  dag Out = (i32 (DRV0708 v, 0, (i32 16), 0, 0));
}
// A lane's shift amount is taken modulo 16, as a narrow shift's is.
class DrovaneLaneAmount<dag v> {
  dag Out = (i32 (DRV0696 v, 0, (i32 15), 0, 0));
}
foreach P = [[add, DRV0692], [sub, DRV0694], [mul, DRV0702]] in
def : Pat<(v2i16 (!cast<SDNode>(P[0]) v2i16:$a, v2i16:$b)),
          (v2i16 DrovaneLanePair<(i32 (!cast<Instruction>(P[1]) $a, 0, $b, 0, 0)),
                                 (i32 (!cast<Instruction>(P[1]) DrovaneHighLane<(v2i16 $a)>.Out, 0,
                                                                DrovaneHighLane<(v2i16 $b)>.Out, 0, 0))>.Out)>;
def : Pat<(v2i16 (shl v2i16:$a, v2i16:$b)),
          (v2i16 DrovaneLanePair<(i32 (DRV0706 $a, 0, DrovaneLaneAmount<(v2i16 $b)>.Out, 0, 0)),
                                 (i32 (DRV0706 DrovaneHighLane<(v2i16 $a)>.Out, 0,
                                               DrovaneLaneAmount<DrovaneHighLane<(v2i16 $b)>.Out>.Out, 0, 0))>.Out)>;
// A right shift reads the lane's bits above it: the low lane is shifted
// from its zero or sign extension, the high one from the word shifted
// down logically or arithmetically.
def : Pat<(v2i16 (srl v2i16:$a, v2i16:$b)),
          (v2i16 DrovaneLanePair<(i32 (DRV0708 (DRV0696 $a, 0, (i32 65535), 0, 0), 0,
                                               DrovaneLaneAmount<(v2i16 $b)>.Out, 0, 0)),
                                 (i32 (DRV0708 DrovaneHighLane<(v2i16 $a)>.Out, 0,
                                               DrovaneLaneAmount<DrovaneHighLane<(v2i16 $b)>.Out>.Out, 0, 0))>.Out)>;
def : Pat<(v2i16 (sra v2i16:$a, v2i16:$b)),
          (v2i16 DrovaneLanePair<(i32 (DRV0710 (DRV0710 (DRV0706 $a, 0, (i32 16), 0, 0), 0, (i32 16), 0, 0), 0,
                                               DrovaneLaneAmount<(v2i16 $b)>.Out, 0, 0)),
                                 (i32 (DRV0710 (DRV0710 $a, 0, (i32 16), 0, 0), 0,
                                               DrovaneLaneAmount<DrovaneHighLane<(v2i16 $b)>.Out>.Out, 0, 0))>.Out)>;

// Two bytes widened to two 16-bit lanes (a bvec2's truth values, which
// legalisation keeps in bytes): byte 1 moves up to the high lane. A zero
// extension masks each byte; a sign extension takes each byte from the
// word shifted up to its top and back down arithmetically.
def : Pat<(v2i16 (zext v2i8:$a)),
          (v2i16 (DRV0698 (i32 (DRV0696 $a, 0, (i32 255), 0, 0)), 0,
                          (i32 (DRV0706 (i32 (DRV0696 $a, 0, (i32 65280), 0, 0)), 0, (i32 8), 0, 0)), 0, 0))>;
def : Pat<(v2i16 (sext v2i8:$a)),
          (v2i16 DrovaneLanePair<(i32 (DRV0710 (i32 (DRV0706 $a, 0, (i32 24), 0, 0)), 0, (i32 24), 0, 0)),
                                 (i32 (DRV0710 (i32 (DRV0706 $a, 0, (i32 16), 0, 0)), 0, (i32 24), 0, 0))>.Out)>;

// The saturating subtraction of each 16-bit lane of a pair on its own (the
// unsigned minimum and maximum expand into it where the compares are not
// rows): the word's, of the lanes zero-extended, the high lanes from the
// words shifted down.
class DrovaneWordSaturatedDifference<dag a, dag b> {
  dag Out = (i32 (DRV0696 DrovaneWordDifference<a, b>.Out, 0,
                          (i32 (DRV0694 (i32 (DRV0704 a, 0, b, 0, (i64 0xa46a20))), 0, (i32 1), 0, 0)), 0, 0));
}
class DrovanePairSaturatedDifference<dag a, dag b> {
  dag Out = DrovaneLanePair<DrovaneWordSaturatedDifference<(i32 (DRV0696 a, 0, (i32 65535), 0, 0)),
                                                           (i32 (DRV0696 b, 0, (i32 65535), 0, 0))>.Out,
                            DrovaneWordSaturatedDifference<DrovaneHighLane<a>.Out, DrovaneHighLane<b>.Out>.Out>.Out;
}
def : Pat<(v2i16 (usubsat v2i16:$a, v2i16:$b)), (v2i16 DrovanePairSaturatedDifference<(v2i16 $a), (v2i16 $b)>.Out)>;
// The sum of each lane of a pair, saturated: the complement of the
// saturating difference of the first lanes' complements and the second.
def : Pat<(v2i16 (uaddsat v2i16:$a, v2i16:$b)),
          (v2i16 (DRV0700 (i32 DrovanePairSaturatedDifference<(i32 (DRV0700 $a, 0, (i32 -1), 0, 0)), (v2i16 $b)>.Out),
                          0, (i32 -1), 0, 0))>;

// Bytes of a word added or subtracted lane by lane: the low seven bits of
// every byte on the word's row, where a carry or borrow out of one byte
// cannot reach the next, then each byte's top bit from the two top bits
// and the carry or borrow into it (the bits above a pair are undefined).
class DrovaneByteLanes<dag v> {
  dag Out = (i32 (DRV0696 v, 0, (i32 0x7F7F7F7F), 0, 0));
}
foreach T = [v4i8, v2i8] in {
  def : Pat<(T (add T:$a, T:$b)),
            (T (DRV0700 (i32 (DRV0692 DrovaneByteLanes<(T $a)>.Out, 0, DrovaneByteLanes<(T $b)>.Out, 0, 0)), 0,
                        (i32 (DRV0696 (i32 (DRV0700 $a, 0, $b, 0, 0)), 0, (i32 0x80808080), 0, 0)), 0, 0))>;
  def : Pat<(T (sub T:$a, T:$b)),
            (T (DRV0700 (i32 (DRV0694 (i32 (DRV0698 $a, 0, (i32 0x80808080), 0, 0)), 0, DrovaneByteLanes<(T $b)>.Out,
                                      0, 0)), 0,
                        (i32 (DRV0696 (i32 (DRV0700 $a, 0, (i32 (DRV0700 $b, 0, (i32 -1), 0, 0)), 0, 0)), 0,
                                      (i32 0x80808080), 0, 0)), 0, 0))>;
}

// Minimum and maximum of the narrow integers and of each lane of a pair:
// the word compare (lists as for words) of both values extended from their
// width by sign or by zero, as the operation reads them, then the word
// select of the values as they are. The high lane is compared and chosen
// from the words shifted down by 16, arithmetically or logically.
class DrovaneExtendedWord<dag a, bit signed, int width> {
  dag Out = !if(signed, (i32 DrovaneSignWord<a, !sub(32, width)>.Out),
                        (i32 DrovaneZeroWord<a, !sub(!shl(1, width), 1)>.Out));
}
class DrovaneExtendedHighLane<dag v, bit signed> {
  dag Out = !if(signed, (i32 (DRV0710 v, 0, (i32 16), 0, 0)), (i32 (DRV0708 v, 0, (i32 16), 0, 0)));
}
class DrovaneMinMaxWord<dag a, dag b, dag ea, dag eb, int packed> {
  dag Out = DrovaneSelectWord<(i32 (DRV0704 ea, 0, eb, 0, (i64 packed))), a, b>.Out;
}
multiclass DrovaneNarrowMinMax<SDNode op, int packed, bit signed> {
  def : Pat<(i16 (op i16:$a, i16:$b)),
            DrovaneMinMaxWord<(i16 $a), (i16 $b), DrovaneExtendedWord<(i16 $a), signed, 16>.Out,
                              DrovaneExtendedWord<(i16 $b), signed, 16>.Out, packed>.Out>;
  def : Pat<(i8 (op i8:$a, i8:$b)),
            DrovaneMinMaxWord<(i8 $a), (i8 $b), DrovaneExtendedWord<(i8 $a), signed, 8>.Out,
                              DrovaneExtendedWord<(i8 $b), signed, 8>.Out, packed>.Out>;
  def : Pat<(v2i16 (op v2i16:$a, v2i16:$b)),
            (v2i16 DrovaneLanePair<
               (i32 DrovaneMinMaxWord<(v2i16 $a), (v2i16 $b), DrovaneExtendedWord<(v2i16 $a), signed, 16>.Out,
                                      DrovaneExtendedWord<(v2i16 $b), signed, 16>.Out, packed>.Out),
               (i32 DrovaneMinMaxWord<DrovaneExtendedHighLane<(v2i16 $a), signed>.Out,
                                      DrovaneExtendedHighLane<(v2i16 $b), signed>.Out,
                                      DrovaneExtendedHighLane<(v2i16 $a), signed>.Out,
                                      DrovaneExtendedHighLane<(v2i16 $b), signed>.Out, packed>.Out)>.Out)>;
}
defm : DrovaneNarrowMinMax<smin, 0x8e6a20, 1>;
defm : DrovaneNarrowMinMax<smax, 0x8e5420, 1>;
defm : DrovaneNarrowMinMax<umin, 0xa46a20, 0>;
defm : DrovaneNarrowMinMax<umax, 0xa45420, 0>;

// Saturating sums and differences of the narrow integers: the word's, of
// the values extended from their width as the operation reads them, which
// cannot overflow the word, then bounded: an unsigned sum above the
// largest value has its low bits all set (s | -(s > max)), an unsigned
// difference below 0 is 0, a signed one is clamped to the width's bounds
// by two word selects.
class DrovaneClampWord<dag s, int lo, int hi> {
  dag Below = DrovaneSelectWord<(i32 (DRV0704 s, 0, (i32 hi), 0, (i64 0x8e6a20))), s, (i32 hi)>.Out;
  dag Out = DrovaneSelectWord<(i32 (DRV0704 (i32 Below), 0, (i32 lo), 0, (i64 0x8e5420))), (i32 Below), (i32 lo)>.Out;
}
multiclass DrovaneNarrowSaturated<ValueType T, int width> {
  defvar Max = !sub(!shl(1, width), 1);
  defvar High = !sub(!shl(1, !sub(width, 1)), 1);
  defvar Low = !sub(0, !shl(1, !sub(width, 1)));
  def : Pat<(T (uaddsat T:$a, T:$b)),
            (T (DRV0698 DrovaneWordSum<DrovaneExtendedWord<(T $a), 0, width>.Out,
                                       DrovaneExtendedWord<(T $b), 0, width>.Out>.Out, 0,
                        (i32 (DRV0694 (i32 0), 0,
                                      (i32 (DRV0704 DrovaneWordSum<DrovaneExtendedWord<(T $a), 0, width>.Out,
                                                                   DrovaneExtendedWord<(T $b), 0, width>.Out>.Out,
                                                    0, (i32 Max), 0, (i64 0xa45420))), 0, 0)), 0, 0))>;
  def : Pat<(T (usubsat T:$a, T:$b)),
            (T (DRV0696 DrovaneWordDifference<DrovaneExtendedWord<(T $a), 0, width>.Out,
                                              DrovaneExtendedWord<(T $b), 0, width>.Out>.Out, 0,
                        (i32 (DRV0694 (i32 (DRV0704 DrovaneExtendedWord<(T $a), 0, width>.Out, 0,
                                                    DrovaneExtendedWord<(T $b), 0, width>.Out, 0, (i64 0xa46a20))),
                                      0, (i32 1), 0, 0)), 0, 0))>;
  def : Pat<(T (saddsat T:$a, T:$b)),
            (T DrovaneClampWord<DrovaneWordSum<DrovaneExtendedWord<(T $a), 1, width>.Out,
                                               DrovaneExtendedWord<(T $b), 1, width>.Out>.Out, Low, High>.Out)>;
  def : Pat<(T (ssubsat T:$a, T:$b)),
            (T DrovaneClampWord<DrovaneWordDifference<DrovaneExtendedWord<(T $a), 1, width>.Out,
                                                      DrovaneExtendedWord<(T $b), 1, width>.Out>.Out, Low, High>.Out)>;
}
defm : DrovaneNarrowSaturated<i16, 16>;
defm : DrovaneNarrowSaturated<i8, 8>;
// Each lane of a pair the same way, the high lanes from the words shifted
// down arithmetically.
foreach P = [[saddsat, DRV0692], [ssubsat, DRV0694]] in
def : Pat<(v2i16 (!cast<SDNode>(P[0]) v2i16:$a, v2i16:$b)),
          (v2i16 DrovaneLanePair<
             (i32 DrovaneClampWord<(i32 (!cast<Instruction>(P[1]) DrovaneExtendedWord<(v2i16 $a), 1, 16>.Out, 0,
                                                                  DrovaneExtendedWord<(v2i16 $b), 1, 16>.Out, 0, 0)),
                                   -32768, 32767>.Out),
             (i32 DrovaneClampWord<(i32 (!cast<Instruction>(P[1]) DrovaneExtendedHighLane<(v2i16 $a), 1>.Out, 0,
                                                                  DrovaneExtendedHighLane<(v2i16 $b), 1>.Out, 0, 0)),
                                   -32768, 32767>.Out)>.Out)>;

// Four byte lanes shifted left, each by its own amount (modulo 8, as a
// narrow shift's): a lane kept in place, shifted and cut back to its byte,
// so no bit reaches the lane above; the four lanes joined.
class DrovaneByteLaneShl<int mask, int shift> {
  dag Amount = (i32 (DRV0696 (i32 (DRV0708 $b, 0, (i32 shift), 0, 0)), 0, (i32 7), 0, 0));
  dag Out = (i32 (DRV0696 (i32 (DRV0706 (i32 (DRV0696 $a, 0, (i32 mask), 0, 0)), 0, Amount, 0, 0)), 0,
                          (i32 mask), 0, 0));
}
def : Pat<(v4i8 (shl v4i8:$a, v4i8:$b)),
          (v4i8 (DRV0698 (i32 (DRV0698 DrovaneByteLaneShl<255, 0>.Out, 0, DrovaneByteLaneShl<65280, 8>.Out, 0, 0)), 0,
                         (i32 (DRV0698 DrovaneByteLaneShl<16711680, 16>.Out, 0, DrovaneByteLaneShl<-16777216, 24>.Out,
                                       0, 0)), 0, 0))>;
def : Pat<(v2i8 (shl v2i8:$a, v2i8:$b)),
          (v2i8 (DRV0698 DrovaneByteLaneShl<255, 0>.Out, 0, DrovaneByteLaneShl<65280, 8>.Out, 0, 0))>;
// Two bytes put in place in a vector of four: their 16 bits of the word,
// the other 16 kept.
def : Pat<(v4i8 (insert_subvector v4i8:$v, v2i8:$s, (i64 0))),
          (v4i8 (DRV0698 (i32 (DRV0696 $v, 0, (i32 -65536), 0, 0)), 0, (i32 (DRV0696 $s, 0, (i32 65535), 0, 0)), 0,
                         0))>;
def : Pat<(v4i8 (insert_subvector v4i8:$v, v2i8:$s, (i64 2))),
          (v4i8 (DRV0698 (i32 (DRV0696 $v, 0, (i32 65535), 0, 0)), 0, (i32 (DRV0706 $s, 0, (i32 16), 0, 0)), 0, 0))>;

// The negation of three floats, which the lowering leaves whole: each
// word's sign bit flipped, as a float's negation is; three halves lie as a
// pair in word 0 and one half in word 1.
def : Pat<(v3f32 (fneg v3f32:$a)),
          (REG_SEQUENCE GP96Regs,
             (f32 (DRV0700 (f32 (EXTRACT_SUBREG $a, subreg_0)), 0, (i32 -2147483648), 0, 0)), subreg_0,
             (f32 (DRV0700 (f32 (EXTRACT_SUBREG $a, subreg_1)), 0, (i32 -2147483648), 0, 0)), subreg_1,
             (f32 (DRV0700 (f32 (EXTRACT_SUBREG $a, subreg_2)), 0, (i32 -2147483648), 0, 0)), subreg_2)>;
def : Pat<(v3f16 (fneg v3f16:$a)),
          (REG_SEQUENCE GP64Regs,
             (v2f16 (DRV0700 (v2f16 (EXTRACT_SUBREG $a, subreg_0)), 0, (i32 -2147450880), 0, 0)), subreg_0,
             (f16 (DRV0700 (f16 (EXTRACT_SUBREG $a, subreg_1)), 0, (i32 32768), 0, 0)), subreg_1)>;

// Three floats from three words.
foreach P = [[v3f32, f32], [v3i32, i32]] in
def : Pat<(P[0] (build_vector P[1]:$a, P[1]:$b, P[1]:$c)),
          (REG_SEQUENCE GP96Regs, $a, subreg_0, $b, subreg_1, $c, subreg_2)>;

// Halves through the float rows: the source read widened from the half
// in its low lane (modifier 86, "h0": the one-value list 0x5610), the
// result rounded back to a half (458). The integral roundings on the
// rounding row 775 with their mode, the fast square root on 791.
class DrovaneViaFloat<dag f> {
  dag Out = (f16 (DRV0458 (f32 f), 0, (i32 0), 0, 0));
}
// A pair lane by lane: the high half shifted down to the low lane (708)
// before it is read, and the two rounded halves joined as a pair (the low
// one masked on 696, the high one shifted up on 706, the two ored on 698).
class DrovaneHalfPair<dag lo, dag hi> {
  dag Out = (DRV0698 (DRV0696 lo, 0, (i32 65535), 0, 0), 0, (DRV0706 hi, 0, (i32 16), 0, 0), 0, 0);
}
class DrovaneHalfRounded<dag a, int mode> {
  dag Out = DrovaneViaFloat<(DRV0775 a, (i64 22032), (i32 0), 0, (i64 mode))>.Out;
}
class DrovanePairRounded<dag a, int mode> {
  dag Out = DrovaneHalfPair<DrovaneHalfRounded<a, mode>.Out,
                            DrovaneHalfRounded<(f16 (DRV0708 a, 0, (i32 16), 0, 0)), mode>.Out>.Out;
}
// Three halves as they lie: the pair of word 0, the half of word 1.
multiclass DrovaneHalfRoundIntegral<SDPatternOperator op, int mode> {
  def : Pat<(f16 (op f16:$a)), DrovaneHalfRounded<(f16 $a), mode>.Out>;
  def : Pat<(v2f16 (op v2f16:$a)), (v2f16 DrovanePairRounded<(v2f16 $a), mode>.Out)>;
  def : Pat<(v3f16 (op v3f16:$a)),
            (REG_SEQUENCE GP64Regs, (v2f16 DrovanePairRounded<(v2f16 (EXTRACT_SUBREG $a, subreg_0)), mode>.Out),
                          subreg_0, DrovaneHalfRounded<(f16 (EXTRACT_SUBREG $a, subreg_1)), mode>.Out, subreg_1)>;
}
defm : DrovaneHalfRoundIntegral<ftrunc, 35856>;
defm : DrovaneHalfRoundIntegral<ffloor, 34832>;
defm : DrovaneHalfRoundIntegral<fceil, 35600>;
defm : DrovaneHalfRoundIntegral<fround, 35088>;
foreach N = [frint, fnearbyint, froundeven] in
defm : DrovaneHalfRoundIntegral<N, 0>;

// The quotient of halves on the half quotient 219, as the half reciprocal
// above divides 1.0; pairs reach it by element, three halves as the two
// lanes of word 0 and the half of word 1.
class DrovaneHalfQuotient<dag a, dag b> {
  dag Out = (f16 (DRV0219 a, 0, b, 0, 0));
}
def : Pat<(f16 (fdiv f16:$a, f16:$b)), DrovaneHalfQuotient<(f16 $a), (f16 $b)>.Out>;
def : Pat<(v3f16 (fdiv v3f16:$a, v3f16:$b)),
          (REG_SEQUENCE GP64Regs,
             (v2f16 DrovaneHalfPair<
                DrovaneHalfQuotient<(f16 (EXTRACT_SUBREG $a, subreg_0)), (f16 (EXTRACT_SUBREG $b, subreg_0))>.Out,
                DrovaneHalfQuotient<(f16 (DRV0708 (i32 (EXTRACT_SUBREG $a, subreg_0)), 0, (i32 16), 0, 0)),
                                    (f16 (DRV0708 (i32 (EXTRACT_SUBREG $b, subreg_0)), 0, (i32 16), 0, 0))>.Out>.Out),
             subreg_0,
             DrovaneHalfQuotient<(f16 (EXTRACT_SUBREG $a, subreg_1)), (f16 (EXTRACT_SUBREG $b, subreg_1))>.Out,
             subreg_1)>;
// The square root of a half on the float's (250), the half widened (464)
// and the root rounded back (458); a pair lane by lane.
class DrovaneHalfRoot<dag a> {
  dag Out = (f16 (DRV0458 (f32 (DRV0250 (f32 (DRV0464 a, 0, 0)), 0, (i32 0), 0, 0)), 0, (i32 0), 0, 0));
}
class DrovanePairRoot<dag a> {
  dag Out = (v2f16 DrovaneHalfPair<DrovaneHalfRoot<a>.Out,
                                   DrovaneHalfRoot<(f16 (DRV0708 a, 0, (i32 16), 0, 0))>.Out>.Out);
}
class DrovaneFloatRoot<dag a> {
  dag Out = (f32 (DRV0250 a, 0, (i32 0), 0, 0));
}
def : Pat<(f16 (fsqrt f16:$a)), DrovaneHalfRoot<(f16 $a)>.Out>;
def : Pat<(v2f16 (fsqrt v2f16:$a)), DrovanePairRoot<(v2f16 $a)>.Out>;
// Wider vectors word by word: pairs of halves, floats, and three halves as
// a pair and a half.
def : Pat<(v4f16 (fsqrt v4f16:$a)),
          (REG_SEQUENCE GP64Regs, DrovanePairRoot<(v2f16 (EXTRACT_SUBREG $a, subreg_0))>.Out, subreg_0,
                        DrovanePairRoot<(v2f16 (EXTRACT_SUBREG $a, subreg_1))>.Out, subreg_1)>;
def : Pat<(v8f16 (fsqrt v8f16:$a)),
          (REG_SEQUENCE GP128Regs, DrovanePairRoot<(v2f16 (EXTRACT_SUBREG $a, subreg_0))>.Out, subreg_0,
                        DrovanePairRoot<(v2f16 (EXTRACT_SUBREG $a, subreg_1))>.Out, subreg_1,
                        DrovanePairRoot<(v2f16 (EXTRACT_SUBREG $a, subreg_2))>.Out, subreg_2,
                        DrovanePairRoot<(v2f16 (EXTRACT_SUBREG $a, subreg_3))>.Out, subreg_3)>;
def : Pat<(v2f32 (fsqrt v2f32:$a)),
          (REG_SEQUENCE GP64Regs, DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_0))>.Out, subreg_0,
                        DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_1))>.Out, subreg_1)>;
def : Pat<(v3f32 (fsqrt v3f32:$a)),
          (REG_SEQUENCE GP96Regs, DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_0))>.Out, subreg_0,
                        DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_1))>.Out, subreg_1,
                        DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_2))>.Out, subreg_2)>;
def : Pat<(v4f32 (fsqrt v4f32:$a)),
          (REG_SEQUENCE GP128Regs, DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_0))>.Out, subreg_0,
                        DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_1))>.Out, subreg_1,
                        DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_2))>.Out, subreg_2,
                        DrovaneFloatRoot<(f32 (EXTRACT_SUBREG $a, subreg_3))>.Out, subreg_3)>;
def : Pat<(v3f16 (fsqrt v3f16:$a)),
          (REG_SEQUENCE GP64Regs, DrovanePairRoot<(v2f16 (EXTRACT_SUBREG $a, subreg_0))>.Out, subreg_0,
                        DrovaneHalfRoot<(f16 (EXTRACT_SUBREG $a, subreg_1))>.Out, subreg_1)>;
def : Pat<(f16 (drovane_intrinsic_1638 f16:$a)), DrovaneViaFloat<(DRV0791 $a, (i64 22032), (i32 0), 0, 0)>.Out>;
// A pair of halves: each half so, the high one first shifted down (708),
// the two rounded halves joined as the pair of "llvm.drovane.1568".
def : Pat<(v2f16 (drovane_intrinsic_1638 v2f16:$a)),
          (DRV0698 (DRV0696 DrovaneViaFloat<(DRV0791 $a, (i64 22032), (i32 0), 0, 0)>.Out, 0, (i32 65535), 0, 0), 0,
                   (DRV0706 DrovaneViaFloat<(DRV0791 (DRV0708 $a, 0, (i32 16), 0, 0), (i64 22032), (i32 0), 0, 0)>.Out,
                            0, (i32 16), 0, 0), 0, 0)>;

// A pair of halves or 16-bit integers put in place in a vector of four:
// the word it replaces, the other word kept.
foreach P = [[v4f16, v2f16], [v4i16, v2i16]] in {
  def : Pat<(P[0] (insert_subvector P[0]:$v, P[1]:$s, (i64 0))),
            (REG_SEQUENCE GP64Regs, $s, subreg_0, (P[1] (EXTRACT_SUBREG $v, subreg_1)), subreg_1)>;
  def : Pat<(P[0] (insert_subvector P[0]:$v, P[1]:$s, (i64 2))),
            (REG_SEQUENCE GP64Regs, (P[1] (EXTRACT_SUBREG $v, subreg_0)), subreg_0, $s, subreg_1)>;
}

// Bit selection, "llvm.drovane.1395" (a, b, m): the bits of a where m is
// set, of b elsewhere, as b ^ ((a ^ b) & m) on the logic rows. Narrow
// integers and packed vectors take the word's rows, their bits the low
// bits of the word's result.
class DrovaneBitSelect<dag a, dag b, dag m, Instruction Xor, Instruction And> {
  dag Out = (Xor b, 0, (And (Xor a, 0, b, 0, 0), 0, m, 0, 0), 0, 0);
}
foreach T = [i32, i8, i16, v2i8, v4i8, v2i16] in
def : Pat<(T (drovane_intrinsic_1395 T:$a, T:$b, T:$m)),
          (T DrovaneBitSelect<(T $a), (T $b), (T $m), DRV0700, DRV0696>.Out)>;
def : Pat<(i64 (drovane_intrinsic_1395 i64:$a, i64:$b, i64:$m)),
          DrovaneBitSelect<(i64 $a), (i64 $b), (i64 $m), DRV0701, DRV0697>.Out>;
// A pair of words put in place in a vector of four words alike: the two
// words it replaces, the other two kept.
foreach P = [[v4f32, v2f32], [v4i32, v2i32]] in {
  def : Pat<(P[0] (insert_subvector P[0]:$v, P[1]:$s, (i64 0))),
            (REG_SEQUENCE GP128Regs, $s, subreg_0_subreg_1, (P[1] (EXTRACT_SUBREG $v, subreg_2_subreg_3)),
                          subreg_2_subreg_3)>;
  def : Pat<(P[0] (insert_subvector P[0]:$v, P[1]:$s, (i64 2))),
            (REG_SEQUENCE GP128Regs, (P[1] (EXTRACT_SUBREG $v, subreg_0_subreg_1)), subreg_0_subreg_1, $s,
                          subreg_2_subreg_3)>;
}
