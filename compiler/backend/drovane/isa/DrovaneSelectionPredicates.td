//===-- DrovaneSelectionPredicates.td - Named selection callbacks ---------===//
//
// The selector's pattern predicates, node predicates, complex patterns and
// node transforms, one record per number: DrovanePatPredN, DrovaneNodePredN,
// DrovaneComplexN and DrovaneXFormN. Each record's code calls the C++
// behaviour with its own number (vexa_drovane_isel_predicates.cpp,
// vexa_drovane_isel_complex.cpp), so a number behaves the same whether or
// not a pattern uses it yet.
//
//===----------------------------------------------------------------------===//

// Pattern predicates: subtarget features; 12 is always true, 13 never.
foreach I = 0-18 in
def DrovanePatPred#I : Predicate<"drovane_pattern_predicate(*Subtarget, " # I # ")">;

class DrovaneNodePredCode<int n> {
  string Code = "return drovane_node_predicate(*CurDAG, N, " # n # ");";
}

// Node predicates. Each number sits on the node kind its test reads; the
// classes put a number on another kind.
class DrovaneNodePredLeaf<int n, SDNode kind> : PatLeaf<(kind), DrovaneNodePredCode<n>.Code>;
class DrovaneNodePredLoad<int n> : PatFrag<(ops node:$ptr), (ld node:$ptr), DrovaneNodePredCode<n>.Code>;
class DrovaneNodePredStore<int n>
    : PatFrag<(ops node:$val, node:$ptr), (st node:$val, node:$ptr), DrovaneNodePredCode<n>.Code>;
class DrovaneNodePredBinary<int n, SDPatternOperator op>
    : PatFrag<(ops node:$a, node:$b), (op node:$a, node:$b), DrovaneNodePredCode<n>.Code>;
// Operands 0-4 of an intrinsic node: its number, then four values. The
// node has a record of its own: tblgen reads the intrinsic of an
// intrinsic_wo_chain fragment from its first operand.
def DrovanePredIntrinsicNode : SDNode<"ISD::INTRINSIC_WO_CHAIN", SDTypeProfile<1, -1, []>>;
class DrovaneNodePredIntrinsic<int n>
    : PatFrag<(ops node:$id, node:$a, node:$b, node:$c, node:$d),
              (DrovanePredIntrinsicNode node:$id, node:$a, node:$b, node:$c, node:$d), DrovaneNodePredCode<n>.Code>;

foreach I = [1, 2, 14, 16] in
def DrovaneNodePred#I : DrovaneNodePredLeaf<I, imm>;
foreach I = [3, 4] in
def DrovaneNodePred#I : DrovaneNodePredLeaf<I, fpimm>;
foreach I = [5, 6, 7, 8, 9, 10, 11, 12, 13, 20] in
def DrovaneNodePred#I : DrovaneNodePredLoad<I>;
foreach I = [17, 18, 19] in
def DrovaneNodePred#I : DrovaneNodePredStore<I>;
foreach I = [0, 15, 28, 31, 32] in
def DrovaneNodePred#I : DrovaneNodePredBinary<I, add>;
foreach I = [29, 30] in
def DrovaneNodePred#I : DrovaneNodePredBinary<I, and>;
foreach I = [36, 37] in
def DrovaneNodePred#I : DrovaneNodePredBinary<I, fmul>;
def DrovaneNodePred38 : DrovaneNodePredBinary<38, fadd>;
foreach I = [21, 22, 23, 24, 25, 26, 27, 33, 34, 35, 39] in
def DrovaneNodePred#I : DrovaneNodePredIntrinsic<I>;

// Complex patterns.
foreach I = [0, 9] in
def DrovaneComplex#I : ComplexPattern<OtherVT, 1, "SelectDrovaneCondition">;
foreach I = [1, 10] in
def DrovaneComplex#I : ComplexPattern<OtherVT, 1, "SelectDrovaneInverseCondition">;
foreach I = [2, 6] in
def DrovaneComplex#I : ComplexPattern<OtherVT, 1, "SelectDrovaneEqualityCondition">;
def DrovaneComplex3 : ComplexPattern<untyped, 0, "SelectDrovaneNever">;
foreach I = [4, 7] in
def DrovaneComplex#I : ComplexPattern<OtherVT, 1, "SelectDrovaneSignedCondition">;
foreach I = [5, 8] in
def DrovaneComplex#I : ComplexPattern<OtherVT, 1, "SelectDrovaneUnsignedCondition">;
foreach I = [11, 13] in
def DrovaneComplex#I : ComplexPattern<i64, 4, "SelectDrovaneSignExtendedIndex", [add]>;
foreach I = [12, 14] in
def DrovaneComplex#I : ComplexPattern<i64, 4, "SelectDrovaneZeroExtendedIndex", [add]>;
foreach I = 15-25 in
def DrovaneComplex#I : ComplexPattern<untyped, 1, "SelectDrovaneImmediate">;
foreach I = [26, 27] in
def DrovaneComplex#I : ComplexPattern<untyped, 1, "SelectDrovaneNonImmediate">;

// Node transforms. The input is any node; the transform reads its kind.
def DrovaneXFormInput : SDNode<"ISD::UNDEF", SDTypeProfile<1, 0, []>>;
foreach I = 0-125 in
def DrovaneXForm#I
    : SDNodeXForm<DrovaneXFormInput, "return runDrovaneTransform(SDValue(N, V.getResNo()), " # I # ");">;
