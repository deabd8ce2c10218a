// Selection of the math intrinsics the IR passes leave for shader and
// kernel arithmetic (the rounding conversions, the integral rounding and
// the fast reciprocal, the fast square root and the NaN-propagating
// minimum and maximum are in DrovanePatternsShader.td), and
// of vectors of three halves. Operands as in DrovanePatterns.td: every source followed by its
// modifier list, the trailing list last. Where the custom inserter has a
// pseudo for the operation, the pattern selects that pseudo, which expands
// during selection.

// Reciprocals: "llvm.drovane.1616" (recip) on pseudo 237, the five-step
// reciprocal sequence. A half has no reciprocal pseudo of its own: 219, the
// half quotient (its reciprocal sequence reads the divisor widened, the
// product is written back as a half), divides a constant 1.0 (0x3c00) by
// it; so does the fast reciprocal 1617 of a half. The second source of 237
// is unused.
def : Pat<(f32 (drovane_intrinsic_1616 f32:$a)), (DRV0237 $a, 0, (i32 0), 0, 0)>;
foreach Op = [drovane_intrinsic_1616, drovane_intrinsic_1617] in
def : Pat<(f16 (Op f16:$a)), (f16 (DRV0219 (i32 (DRV0979 (i32 0x3c00), 0, 0)), 0, $a, 0, 0))>;

// The sine and cosine of one float (the pair nodes 293, of the fast
// halves 1625 and 1402, and 292, of 1626 and 1403): the quadrant family's
// pseudos that give both, the sine in the low word and the cosine in the
// high one; the fast pair on 241 with the short correction, the other on
// 242 with the squared argument.
class DrovaneSinCosNode<int kind>
    : SDNode<"DrovaneISD::node(" # kind # ")", SDTypeProfile<1, 1, [SDTCisVT<0, v2f32>, SDTCisVT<1, f32>]>>;
def : Pat<(v2f32 (DrovaneSinCosNode<293> f32:$a)), (v2f32 (DRV0241 $a, 0, (i32 0), 0, 0))>;
def : Pat<(v2f32 (DrovaneSinCosNode<292> f32:$a)), (v2f32 (DRV0242 $a, 0, (i32 0), 0, 0))>;

// Reciprocal square roots: 1622 (rsqrt_fast) on 238, the table-2 root
// where the subtarget has it and the six-step sequence elsewhere; 1621
// (rsqrt) on 239, always the sequence.
def : Pat<(f32 (drovane_intrinsic_1622 f32:$a)), (DRV0238 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1621 f32:$a)), (DRV0239 $a, 0, (i32 0), 0, 0)>;

// Base-2 exponentials and logarithms: 1424 (exp2_fast) on 224, the
// table-2 exponential where the subtarget has it and the polynomial
// sequence elsewhere; 1423 (exp2) on 223, always the sequence. Both
// logarithms on 234, which takes its short sequence only where the
// function's denormal mode allows the fast path.
def : Pat<(f32 (drovane_intrinsic_1424 f32:$a)), (DRV0224 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1423 f32:$a)), (DRV0223 $a, 0, (i32 0), 0, 0)>;
foreach Op = [drovane_intrinsic_1552, drovane_intrinsic_1553] in
def : Pat<(f32 (Op f32:$a)), (DRV0234 $a, 0, (i32 0), 0, 0)>;
// The short exponentials on the sequences that compute them: 1485 (e^x)
// on 256, the residue's first order on the table value; 1487 (2^x) on 258,
// the argument biased by 160 and scaled by 2^-96 (the three-operand 428).
def : Pat<(f32 (drovane_intrinsic_1485 f32:$a)), (DRV0256 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1487 f32:$a)), (DRV0258 $a, 0, (i32 0), 0, 0)>;

// Square roots by precision (the fast one is in DrovanePatternsShader.td):
// 1637 (sqrt) on 250, the root refined once from the reciprocal root; 1639
// (sqrt_round_ne) on 248, which also corrects the last unit.
def : Pat<(f32 (drovane_intrinsic_1637 f32:$a)), (DRV0250 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1639 f32:$a)), (DRV0248 $a, 0, (i32 0), 0, 0)>;

// Vectors of three halves (two words: a pair, then one half in the low
// half of word 1), beyond the add, sub and mul of DrovanePatternsShader.td,
// which lay them out the same: a multiply-add is the pair's multiply and
// add on word 0 and the half's on word 1.
class DrovanePairWord<dag v> {
  dag Out = (v2f16 (EXTRACT_SUBREG v, subreg_0));
}
class DrovaneHalfWord<dag v> {
  dag Out = (f16 (EXTRACT_SUBREG v, subreg_1));
}
def : Pat<(v3f16 (fma v3f16:$a, v3f16:$b, v3f16:$c)),
          (REG_SEQUENCE GP64Regs,
             (v2f16 (DRV0771 (DRV0787 DrovanePairWord<(v3f16 $a)>.Out, 0, DrovanePairWord<(v3f16 $b)>.Out, 0, 0), 0,
                             DrovanePairWord<(v3f16 $c)>.Out, 0, 0)), subreg_0,
             (f16 (DRV0811 (DRV0874 DrovaneHalfWord<(v3f16 $a)>.Out, 0, DrovaneHalfWord<(v3f16 $b)>.Out, 0, 0), 0,
                           DrovaneHalfWord<(v3f16 $c)>.Out, 0, 0)), subreg_1)>;

include "DrovanePatternsKernel.td"
