// Selection patterns. Every source is followed by its modifier operand and
// every row ends with the trailing operand; the patterns give both as 0.
// Immediates stand in source slots as they are; the constant placement
// passes move them to their final place after selection.

include "DrovaneSelectionPredicates.td"

def DrovaneCallSeqStart : SDNode<"ISD::CALLSEQ_START",
    SDCallSeqStart<[SDTCisVT<0, i32>, SDTCisVT<1, i32>]>, [SDNPHasChain, SDNPOutGlue]>;
def DrovaneCallSeqEnd : SDNode<"ISD::CALLSEQ_END",
    SDCallSeqEnd<[SDTCisVT<0, i32>, SDTCisVT<1, i32>]>, [SDNPHasChain, SDNPOptInGlue, SDNPOutGlue]>;

// Constants.
def : Pat<(i32 imm:$v), (DRV0979 (i32 imm:$v), 0, 0)>;
def : Pat<(i64 imm:$v), (DRV0980 (i64 imm:$v), 0, 0)>;

// Integer arithmetic and logic: a 32-bit row and its 64-bit twin each.
multiclass DrovaneBinary<SDNode op, Instruction I32, Instruction I64> {
  def : Pat<(i32 (op i32:$a, i32:$b)), (I32 $a, 0, $b, 0, 0)>;
  def : Pat<(i64 (op i64:$a, i64:$b)), (I64 $a, 0, $b, 0, 0)>;
}
defm : DrovaneBinary<add, DRV0692, DRV0693>;
defm : DrovaneBinary<sub, DRV0694, DRV0695>;
defm : DrovaneBinary<and, DRV0696, DRV0697>;
defm : DrovaneBinary<or, DRV0698, DRV0699>;
defm : DrovaneBinary<xor, DRV0700, DRV0701>;
defm : DrovaneBinary<mul, DRV0702, DRV0703>;

// Shifts: the amount has the shifted value's type. Rows 706-711 are the
// next free two-source rows of the first slot after the logic rows; 707 is
// the word shift of the exponential expansions and 709 the shift of 16-bit
// lanes, so the 64-bit left and logical right shifts take free 64-bit rows
// of the family that have an ADD-slot alternative, as the rule twins 707
// and 709 had (741, 745).
defm : DrovaneBinary<shl, DRV0706, DRV0741>;
defm : DrovaneBinary<srl, DRV0708, DRV0745>;
defm : DrovaneBinary<sra, DRV0710, DRV0711>;

// FP basic arithmetic, on the following pairs; f32 lives in GPRegs, f64 in
// GP64Regs, as i32 and i64 do.
multiclass DrovaneFPBinary<SDNode op, Instruction F32, Instruction F64> {
  def : Pat<(f32 (op f32:$a, f32:$b)), (F32 $a, 0, $b, 0, 0)>;
  def : Pat<(f64 (op f64:$a, f64:$b)), (F64 $a, 0, $b, 0, 0)>;
}
defm : DrovaneFPBinary<fadd, DRV0712, DRV0713>;
defm : DrovaneFPBinary<fsub, DRV0714, DRV0715>;
defm : DrovaneFPBinary<fmul, DRV0716, DRV0717>;

// Bitwise complement (287): xor with all ones, the immediate in the source
// slot as constants stand.
def DrovaneNot : SDNode<"DrovaneISD::NOT", SDTIntUnaryOp>;
def : Pat<(i32 (DrovaneNot i32:$a)), (DRV0700 $a, 0, (i32 -1), 0, 0)>;
def : Pat<(i64 (DrovaneNot i64:$a)), (DRV0701 $a, 0, (i64 -1), 0, 0)>;
// The narrow integers and packed vectors a word holds take the word's row:
// their bits are the low bits of its complement, the bits above stay
// undefined.
foreach T = [i8, i16, v2i8, v4i8, v2i16] in
def : Pat<(T (DrovaneNot T:$a)), (T (DRV0700 $a, 0, (i32 -1), 0, 0))>;

// Negation (300) that no instruction took as a source or result modifier:
// an integer is subtracted from zero, a float has its sign bit flipped.
def DrovaneNeg : SDNode<"DrovaneISD::NEG", SDTypeProfile<1, 1, [SDTCisSameAs<0, 1>]>>;
def : Pat<(i32 (DrovaneNeg i32:$a)), (DRV0694 (i32 0), 0, $a, 0, 0)>;
def : Pat<(i64 (DrovaneNeg i64:$a)), (DRV0695 (i64 0), 0, $a, 0, 0)>;
def : Pat<(f32 (DrovaneNeg f32:$a)), (DRV0700 $a, 0, (i32 -2147483648), 0, 0)>;
def : Pat<(f64 (DrovaneNeg f64:$a)), (DRV0701 $a, 0, (i64 -9223372036854775808), 0, 0)>;
// A half's sign is bit 15 of its word, a pair's bits 15 and 31; a 16-bit
// integer's low half is that of the word's subtraction.
def : Pat<(f16 (DrovaneNeg f16:$a)), (DRV0700 $a, 0, (i32 32768), 0, 0)>;
def : Pat<(v2f16 (DrovaneNeg v2f16:$a)), (DRV0700 $a, 0, (i32 -2147450880), 0, 0)>;
def : Pat<(i16 (DrovaneNeg i16:$a)), (DRV0694 (i32 0), 0, $a, 0, 0)>;

// Integer width changes. The low word of an i64 is its subreg_0; a
// widened word gets its high word from a constant move, or the sign word
// from an arithmetic shift by 31.
def : Pat<(i32 (trunc i64:$a)), (EXTRACT_SUBREG $a, subreg_0)>;
def : Pat<(i64 (zext i32:$a)),
          (REG_SEQUENCE GP64Regs, $a, subreg_0, (DRV0979 (i32 0), 0, 0), subreg_1)>;
def : Pat<(i64 (anyext i32:$a)),
          (REG_SEQUENCE GP64Regs, $a, subreg_0, (i32 (IMPLICIT_DEF)), subreg_1)>;
def : Pat<(i64 (sext i32:$a)),
          (REG_SEQUENCE GP64Regs, $a, subreg_0, (DRV0710 $a, 0, (i32 31), 0, 0), subreg_1)>;
// In-register sign extension from 8 or 16 bits: shift up, then back down
// arithmetically.
def : Pat<(i32 (sext_inreg i32:$a, i8)), (DRV0710 (DRV0706 $a, 0, (i32 24), 0, 0), 0, (i32 24), 0, 0)>;
def : Pat<(i32 (sext_inreg i32:$a, i16)), (DRV0710 (DRV0706 $a, 0, (i32 16), 0, 0), 0, (i32 16), 0, 0)>;
// A long from its low 8, 16 or 32 bits: the low word so, the high word its
// sign.
def : Pat<(i64 (sext_inreg i64:$a, i32)),
          (REG_SEQUENCE GP64Regs, (i32 (EXTRACT_SUBREG $a, subreg_0)), subreg_0,
                        (DRV0710 (i32 (EXTRACT_SUBREG $a, subreg_0)), 0, (i32 31), 0, 0), subreg_1)>;
multiclass DrovaneLongSignFrom<ValueType T, int Up> {
  def : Pat<(i64 (sext_inreg i64:$a, T)),
            (REG_SEQUENCE GP64Regs,
                          (DRV0710 (DRV0706 (EXTRACT_SUBREG $a, subreg_0), 0, (i32 Up), 0, 0), 0, (i32 Up), 0, 0),
                          subreg_0,
                          (DRV0710 (DRV0706 (EXTRACT_SUBREG $a, subreg_0), 0, (i32 Up), 0, 0), 0, (i32 31), 0, 0),
                          subreg_1)>;
}
defm : DrovaneLongSignFrom<i8, 24>;
defm : DrovaneLongSignFrom<i16, 16>;

// Integer <-> FP conversions of one width: the next free two-source pairs
// (720-727), the 32-bit row for i32 <-> f32 and its 64-bit twin for
// i64 <-> f64, the second source unused and 0. Rows 723 (the bit scan) and
// 727 (the compare-select that block finishing makes of 1522 and 1524) are
// not free: the unsigned 64-bit conversions take the free 64-bit rows 737
// and 739. The rows round to nearest even and take no rounding mode; a
// float converts to an integer towards zero, so it is first rounded to an
// integral value towards zero on the rounding rows, which take the mode
// (775 and its 64-bit twin 776, 140 "round_zero": a one-value list,
// 0x8c10), and then converts exactly.
multiclass DrovaneConvert<SDNode op, ValueType T32, ValueType F32, ValueType T64, ValueType F64,
                          Instruction I32, Instruction I64> {
  def : Pat<(T32 (op F32:$a)), (I32 $a, 0, (i32 0), 0, 0)>;
  def : Pat<(T64 (op F64:$a)), (I64 $a, 0, (i64 0), 0, 0)>;
}
defm : DrovaneConvert<sint_to_fp, f32, i32, f64, i64, DRV0720, DRV0721>;
defm : DrovaneConvert<uint_to_fp, f32, i32, f64, i64, DRV0722, DRV0737>;
multiclass DrovaneTruncate<SDNode op, Instruction I32, Instruction I64> {
  def : Pat<(i32 (op f32:$a)), (I32 (DRV0775 $a, 0, (i32 0), 0, (i64 35856)), 0, (i32 0), 0, 0)>;
  def : Pat<(i64 (op f64:$a)), (I64 (DRV0776 $a, 0, (i64 0), 0, (i64 35856)), 0, (i64 0), 0, 0)>;
}
defm : DrovaneTruncate<fp_to_sint, DRV0724, DRV0725>;
defm : DrovaneTruncate<fp_to_uint, DRV0726, DRV0739>;

// Select on a 32-bit condition, a 0/1 truth value c: b ^ ((a ^ b) & -c),
// on the logic rows and the subtraction. Row 1524 is not a select: block
// finishing rewrites it from its two sources into the compare-select 727
// (a minimum).
class DrovaneSelectWord<dag c, dag a, dag b> {
  dag Out = (DRV0700 b, 0, (i32 (DRV0696 (i32 (DRV0700 a, 0, b, 0, 0)), 0, (i32 (DRV0694 (i32 0), 0, c, 0, 0)), 0, 0)),
                     0, 0);
}
def : Pat<(i32 (select i32:$c, i32:$a, i32:$b)), DrovaneSelectWord<(i32 $c), (i32 $a), (i32 $b)>.Out>;
def : Pat<(f32 (select i32:$c, f32:$a, f32:$b)), DrovaneSelectWord<(i32 $c), (f32 $a), (f32 $b)>.Out>;

// 64-bit selects: the word select on each word, joined. The condition
// is a 0/1 truth value, so an i64 one decides by its low word.
multiclass DrovaneWideSelect<ValueType T> {
  def : Pat<(T (select i32:$c, T:$a, T:$b)),
            (REG_SEQUENCE GP64Regs,
               DrovaneSelectWord<(i32 $c), (i32 (EXTRACT_SUBREG $a, subreg_0)), (i32 (EXTRACT_SUBREG $b, subreg_0))>.Out, subreg_0,
               DrovaneSelectWord<(i32 $c), (i32 (EXTRACT_SUBREG $a, subreg_1)), (i32 (EXTRACT_SUBREG $b, subreg_1))>.Out, subreg_1)>;
  def : Pat<(T (select i64:$c, T:$a, T:$b)),
            (REG_SEQUENCE GP64Regs,
               DrovaneSelectWord<(i32 (EXTRACT_SUBREG $c, subreg_0)), (i32 (EXTRACT_SUBREG $a, subreg_0)), (i32 (EXTRACT_SUBREG $b, subreg_0))>.Out, subreg_0,
               DrovaneSelectWord<(i32 (EXTRACT_SUBREG $c, subreg_0)), (i32 (EXTRACT_SUBREG $a, subreg_1)), (i32 (EXTRACT_SUBREG $b, subreg_1))>.Out, subreg_1)>;
}
defm : DrovaneWideSelect<i64>;
defm : DrovaneWideSelect<f64>;
def : Pat<(i32 (select i64:$c, i32:$a, i32:$b)),
          DrovaneSelectWord<(i32 (EXTRACT_SUBREG $c, subreg_0)), (i32 $a), (i32 $b)>.Out>;

// Rotates from the shift rows with both amounts masked to the width:
// rotl(a, b) = a << (b & m) | a >> (-b & m). A zero amount gives a | a = a,
// so no shift ever reaches the full width.
multiclass DrovaneRotate<ValueType T, Instruction Shl, Instruction Srl, Instruction Sub, Instruction And,
                         Instruction Or, int mask> {
  def : Pat<(T (rotl T:$a, T:$b)),
            (Or (Shl $a, 0, (And $b, 0, (T mask), 0, 0), 0, 0), 0,
                (Srl $a, 0, (And (Sub (T 0), 0, $b, 0, 0), 0, (T mask), 0, 0), 0, 0), 0, 0)>;
  def : Pat<(T (rotr T:$a, T:$b)),
            (Or (Srl $a, 0, (And $b, 0, (T mask), 0, 0), 0, 0), 0,
                (Shl $a, 0, (And (Sub (T 0), 0, $b, 0, 0), 0, (T mask), 0, 0), 0, 0), 0, 0)>;
}
defm : DrovaneRotate<i32, DRV0706, DRV0708, DRV0694, DRV0696, DRV0698, 31>;
defm : DrovaneRotate<i64, DRV0741, DRV0745, DRV0695, DRV0697, DRV0699, 63>;

// Minimum and maximum: a compare with a fixed list, then the select row. Lists: [lt, s32] 0x8e6a20, [gt, s32] 0x8e5420, [lt, u32] 0xa46a20,
// [gt, u32] 0xa45420 (count in the high nibble of byte 0).
multiclass DrovaneMinMax<SDNode op, int packed> {
  def : Pat<(i32 (op i32:$a, i32:$b)),
            DrovaneSelectWord<(i32 (DRV0704 $a, 0, $b, 0, (i64 packed))), (i32 $a), (i32 $b)>.Out>;
  // 64-bit: the 64-bit compare's 0/1 truth value picks each word.
  def : Pat<(i64 (op i64:$a, i64:$b)),
            (REG_SEQUENCE GP64Regs,
               DrovaneSelectWord<(i32 (EXTRACT_SUBREG (DRV0705 $a, 0, $b, 0, (i64 packed)), subreg_0)), (i32 (EXTRACT_SUBREG $a, subreg_0)), (i32 (EXTRACT_SUBREG $b, subreg_0))>.Out, subreg_0,
               DrovaneSelectWord<(i32 (EXTRACT_SUBREG (DRV0705 $a, 0, $b, 0, (i64 packed)), subreg_0)), (i32 (EXTRACT_SUBREG $a, subreg_1)), (i32 (EXTRACT_SUBREG $b, subreg_1))>.Out, subreg_1)>;
}
defm : DrovaneMinMax<smin, 0x8e6a20>;
defm : DrovaneMinMax<smax, 0x8e5420>;
defm : DrovaneMinMax<umin, 0xa46a20>;
defm : DrovaneMinMax<umax, 0xa45420>;

// A stack object's address: the frame-address pseudo, which frame-index
// elimination turns into the offset's two word moves (entry functions) or
// the frame register plus the offset and a zero high word. A 64-bit move
// of the frame index would read a word register as a pair and lose the
// offset.
def DrovaneTargetFrameIndex : SDNodeXForm<frameindex, [{
  return CurDAG->getTargetFrameIndex(cast<FrameIndexSDNode>(N)->getIndex(), N->getValueType(0));
}]>;
def : Pat<(i64 frameindex:$fi), (DRV0228 (i64 (DrovaneTargetFrameIndex $fi)), 0, 0)>;
def : Pat<(i32 frameindex:$fi), (DRV0979 (i32 (DrovaneTargetFrameIndex $fi)), 0, 0)>;

// Memory: one address source, three further address sources of 0.
def : Pat<(i32 (load i64:$a)), (DRV1806 $a, 0, 0, 0, 0, 0, 0, 0, 0)>;
def : Pat<(i64 (load i64:$a)), (DRV1808 $a, 0, 0, 0, 0, 0, 0, 0, 0)>;
def : Pat<(store i32:$v, i64:$a), (DRV1909 $v, 0, $a, 0, 0, 0, 0, 0, 0, 0, 0)>;
def : Pat<(store i64:$v, i64:$a), (DRV1910 $v, 0, $a, 0, 0, 0, 0, 0, 0, 0, 0)>;

// Branches.
def : Pat<(br bb:$d), (DRV0548 bb:$d, 0, 0)>;
def : Pat<(brcond i32:$c, bb:$d), (DRV0376 $c, 0, bb:$d, 0, 0)>;

// Call frames: setup 166, destroy 164.
def : Pat<(DrovaneCallSeqStart timm:$a, timm:$b), (DRV0166 timm:$a, timm:$b)>;
def : Pat<(DrovaneCallSeqEnd timm:$a, timm:$b), (DRV0164 timm:$a, timm:$b)>;

// Compares: the trailing list holds the condition (complex patterns 0, 2,
// 4, 5; condition codes are OtherVT leaves, so the complexes are typed so)
// and, for integer orderings, the sign (transform 18 "s32", 26 "u32").
// Equality and FP lists pass through identity transforms 3 and 42: an
// output operand must be typed i64, which the complexes' OtherVT is not.
// i64 compares give an i64 truth value on the 64-bit twin. FP compares on
// the next free pair (718/719); an ordered condition and its don't-care
// form share a value.
multiclass DrovaneIntCompare<ValueType T, Instruction I> {
  def : Pat<(T (setcc T:$a, T:$b, DrovaneComplex2:$l)), (I $a, 0, $b, 0, (DrovaneXForm3 $l))>;
  def : Pat<(T (setcc T:$a, T:$b, DrovaneComplex4:$l)), (I $a, 0, $b, 0, (DrovaneXForm18 $l))>;
  def : Pat<(T (setcc T:$a, T:$b, DrovaneComplex5:$l)), (I $a, 0, $b, 0, (DrovaneXForm26 $l))>;
}
defm : DrovaneIntCompare<i32, DRV0704>;
defm : DrovaneIntCompare<i64, DRV0705>;
def : Pat<(i32 (setcc f32:$a, f32:$b, DrovaneComplex0:$l)), (DRV0718 $a, 0, $b, 0, (DrovaneXForm42 $l))>;
def : Pat<(i64 (setcc f64:$a, f64:$b, DrovaneComplex0:$l)), (DRV0719 $a, 0, $b, 0, (DrovaneXForm42 $l))>;

// Rows that show the named callbacks generate and compile: an index address
// through complex pattern 11, and a constant through node predicate 14 and
// transform 40. "Never" keeps them out of selection until the rows they
// belong to are chosen.
def DrovanePredLaneLowBoth : SDNode<"DrovaneISD::node(304)", SDTypeProfile<1, 1, [SDTCisInt<0>]>>;
let Predicates = [DrovanePatPred13] in {
def : Pat<(i32 (load (DrovaneComplex11 i64:$b, i32:$y, (i64 timm:$k), (i64 timm:$l)))),
          (DRV1806 $b, 0, (i64 (SUBREG_TO_REG (i64 0), $y, subreg_0)), $l, $k, 0, 0, 0, 0)>;
def : Pat<(i32 (DrovanePredLaneLowBoth (i32 DrovaneNodePred14:$c))),
          (DRV0979 (i32 (DrovaneXForm40 $c)), 0, 0)>;
}
// The lane nodes 301-306: one value, the lane operation in the kind.
class DrovaneLaneNode<int kind> : SDNode<"DrovaneISD::node(" # kind # ")", SDTypeProfile<1, 1, []>>;

include "DrovanePatternsMemory.td"
include "DrovanePatternsShader.td"
include "DrovanePatternsMath.td"
include "DrovanePatternsInteger.td"
