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

// Integer compares: one row, the condition code's number as the trailing
// operand until the compare modifiers are selected.
multiclass DrovaneCompare<CondCode cc, int n> {
  def : Pat<(i32 (setcc i32:$a, i32:$b, cc)), (DRV0704 $a, 0, $b, 0, n)>;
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
