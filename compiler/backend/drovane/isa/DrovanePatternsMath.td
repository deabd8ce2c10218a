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

// Base-2 exponential of a product, "llvm.drovane.1488" (the half power's
// tail where the subtarget has table 2): pseudo 225, the product scaled
// into table 2's exponential, the factors its two sources.
def : Pat<(f32 (drovane_intrinsic_1488 f32:$a, f32:$b)), (DRV0225 $a, 0, $b, 0, 0)>;

// Sines and cosines on the quadrant sequences: the fast pair (1625 sine,
// 1402 cosine) on the short correction (245, 213), the precise pair (1626,
// 1403) on the squared argument (246, 214). A value whose sine and cosine
// both are taken is one pair node (292 precise, 293 fast; element 0 the
// sine, 1 the cosine): pseudos 242 and 241, which write both into a pair
// of words.
def : Pat<(f32 (drovane_intrinsic_1625 f32:$a)), (DRV0245 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1402 f32:$a)), (DRV0213 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1626 f32:$a)), (DRV0246 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1403 f32:$a)), (DRV0214 $a, 0, (i32 0), 0, 0)>;
def DrovaneSinCosPrecise : SDNode<"DrovaneISD::SIN_COS_GLES", SDTypeProfile<1, 1, [SDTCisVT<0, v2f32>, SDTCisVT<1, f32>]>>;
def DrovaneSinCosFast : SDNode<"DrovaneISD::SIN_COS_FAST", SDTypeProfile<1, 1, [SDTCisVT<0, v2f32>, SDTCisVT<1, f32>]>>;
def : Pat<(v2f32 (DrovaneSinCosPrecise f32:$a)), (v2f32 (DRV0242 $a, 0, (i32 0), 0, 0))>;
def : Pat<(v2f32 (DrovaneSinCosFast f32:$a)), (v2f32 (DRV0241 $a, 0, (i32 0), 0, 0))>;

// The cube-map coordinate of a direction, "llvm.drovane.1407": pseudo
// 188 on the three components.
def : Pat<(v3f32 (drovane_intrinsic_1407 f32:$x, f32:$y, f32:$z)), (v3f32 (DRV0188 $x, $y, $z, 0, 0))>;

// The fast length and unit scaling of a vector, "llvm.drovane.1427" and
// 1428, on the tuple pseudos by element type and count.
foreach P = [[f32, v2f32, DRV0271, DRV0286], [f16, v2f16, DRV0272, DRV0287], [f32, v3f32, DRV0273, DRV0288],
             [f16, v3f16, DRV0274, DRV0289], [f32, v4f32, DRV0275, DRV0290], [f16, v4f16, DRV0276, DRV0291]] in {
  def : Pat<(P[0] (drovane_intrinsic_1427 P[1]:$v)), (P[0] (P[2] $v, 0, 0))>;
  def : Pat<(P[1] (drovane_intrinsic_1428 P[1]:$v)), (P[1] (P[3] $v, 0, 0))>;
}

// Square roots by precision (the fast one is in DrovanePatternsShader.td):
// 1637 (sqrt) on 250, the root refined once from the reciprocal root; 1639
// (sqrt_round_ne) on 248, which also corrects the last unit.
def : Pat<(f32 (drovane_intrinsic_1637 f32:$a)), (DRV0250 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1639 f32:$a)), (DRV0248 $a, 0, (i32 0), 0, 0)>;

// Vectors of three halves (two words: a pair, then one half in the low
// half of word 1), beyond the add, sub and mul of DrovanePatternsShader.td,
// which lay them out the same: a multiply-add is the pair's fused
// multiply-add on word 0 and the half's on word 1.
class DrovanePairWord<dag v> {
  dag Out = (v2f16 (EXTRACT_SUBREG v, subreg_0));
}
class DrovaneHalfWord<dag v> {
  dag Out = (f16 (EXTRACT_SUBREG v, subreg_1));
}
def : Pat<(v3f16 (fma v3f16:$a, v3f16:$b, v3f16:$c)),
          (REG_SEQUENCE GP64Regs,
             (v2f16 (DRV1057 DrovanePairWord<(v3f16 $a)>.Out, 0, DrovanePairWord<(v3f16 $b)>.Out, 0,
                             DrovanePairWord<(v3f16 $c)>.Out, 0, 0)), subreg_0,
             (f16 (DRV1039 DrovaneHalfWord<(v3f16 $a)>.Out, 0, DrovaneHalfWord<(v3f16 $b)>.Out, 0,
                           DrovaneHalfWord<(v3f16 $c)>.Out, 0, 0)), subreg_1)>;

include "DrovanePatternsKernel.td"
