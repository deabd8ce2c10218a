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
// next free two-source pairs of the first slot after the logic rows.
defm : DrovaneBinary<shl, DRV0706, DRV0707>;
defm : DrovaneBinary<srl, DRV0708, DRV0709>;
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

// Integer <-> FP conversions of one width: the next free two-source pairs
// (720-727), the 32-bit row for i32 <-> f32 and its 64-bit twin for
// i64 <-> f64, the second source unused and 0.
multiclass DrovaneConvert<SDNode op, ValueType T32, ValueType F32, ValueType T64, ValueType F64,
                          Instruction I32, Instruction I64> {
  def : Pat<(T32 (op F32:$a)), (I32 $a, 0, (i32 0), 0, 0)>;
  def : Pat<(T64 (op F64:$a)), (I64 $a, 0, (i64 0), 0, 0)>;
}
defm : DrovaneConvert<sint_to_fp, f32, i32, f64, i64, DRV0720, DRV0721>;
defm : DrovaneConvert<uint_to_fp, f32, i32, f64, i64, DRV0722, DRV0723>;
defm : DrovaneConvert<fp_to_sint, i32, f32, i64, f64, DRV0724, DRV0725>;
defm : DrovaneConvert<fp_to_uint, i32, f32, i64, f64, DRV0726, DRV0727>;

// Select on a 32-bit condition: the four-source row of the first slot's
// second group (1524), condition, true and false value, the fourth source 0.
def : Pat<(i32 (select i32:$c, i32:$a, i32:$b)), (DRV1524 $c, 0, $a, 0, $b, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (select i32:$c, f32:$a, f32:$b)), (DRV1524 $c, 0, $a, 0, $b, 0, (i32 0), 0, 0)>;

// Memory: one address source, three further address sources of 0.
def : Pat<(i32 (load i64:$a)), (DRV1806 $a, 0, 0, 0, 0, 0, 0, 0, 0)>;
def : Pat<(i64 (load i64:$a)), (DRV1808 $a, 0, 0, 0, 0, 0, 0, 0, 0)>;
def : Pat<(store i32:$v, i64:$a), (DRV1908 $v, 0, $a, 0, 0, 0, 0, 0, 0, 0, 0)>;
def : Pat<(store i64:$v, i64:$a), (DRV1910 $v, 0, $a, 0, 0, 0, 0, 0, 0, 0, 0)>;

// Branches.
def : Pat<(br bb:$d), (DRV0548 bb:$d, 0, 0)>;
def : Pat<(brcond i32:$c, bb:$d), (DRV0376 $c, 0, bb:$d, 0, 0)>;

// Call frames: setup 166, destroy 164.
def : Pat<(DrovaneCallSeqStart timm:$a, timm:$b), (DRV0166 timm:$a, timm:$b)>;
def : Pat<(DrovaneCallSeqEnd timm:$a, timm:$b), (DRV0164 timm:$a, timm:$b)>;

// FP compares on the next free pair (718/719); ordered conditions and their
// don't-care forms share a number.
multiclass DrovaneFPCompare<CondCode cc, int n> {
  def : Pat<(i32 (setcc f32:$a, f32:$b, cc)), (DRV0718 $a, 0, $b, 0, n)>;
  def : Pat<(i64 (setcc f64:$a, f64:$b, cc)), (DRV0719 $a, 0, $b, 0, n)>;
}
defm : DrovaneFPCompare<SETOEQ, 17>;
defm : DrovaneFPCompare<SETOGT, 18>;
defm : DrovaneFPCompare<SETOGE, 19>;
defm : DrovaneFPCompare<SETOLT, 20>;
defm : DrovaneFPCompare<SETOLE, 21>;
defm : DrovaneFPCompare<SETUNE, 22>;
defm : DrovaneFPCompare<SETEQ, 17>;
defm : DrovaneFPCompare<SETGT, 18>;
defm : DrovaneFPCompare<SETGE, 19>;
defm : DrovaneFPCompare<SETLT, 20>;
defm : DrovaneFPCompare<SETLE, 21>;
defm : DrovaneFPCompare<SETNE, 22>;

// Integer compares: one row, the condition code's number as the trailing
// operand until the compare modifiers are selected.
// i64 compares give an i64 truth value on the 64-bit twin.
multiclass DrovaneCompare<CondCode cc, int n> {
  def : Pat<(i32 (setcc i32:$a, i32:$b, cc)), (DRV0704 $a, 0, $b, 0, n)>;
  def : Pat<(i64 (setcc i64:$a, i64:$b, cc)), (DRV0705 $a, 0, $b, 0, n)>;
}
defm : DrovaneCompare<SETEQ, 17>;
defm : DrovaneCompare<SETGT, 18>;
defm : DrovaneCompare<SETGE, 19>;
defm : DrovaneCompare<SETLT, 20>;
defm : DrovaneCompare<SETLE, 21>;
defm : DrovaneCompare<SETNE, 22>;
defm : DrovaneCompare<SETUGT, 10>;
defm : DrovaneCompare<SETUGE, 11>;
defm : DrovaneCompare<SETULT, 12>;
defm : DrovaneCompare<SETULE, 13>;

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
