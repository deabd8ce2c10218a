// Selection patterns of what GLES shaders produce: their outputs, the
// position write, and the half-precision and fused arithmetic of their
// bodies. Operands as in DrovanePatterns.td: every source followed by its
// modifier 0, the trailing operand last (0 where no list is named).

// The uniform-addressed memory operation of "llvm.drovane.1396" and 1648
// (687): chain, the value, the two words read from the slot's uniform, the
// slot and the intrinsic's last operand. It stores the value: the store row
// of the value's size (1908 a half, 1909 one word, 1910 two, 1922 three,
// 1927 four), the uniform's words and the two operands in its four address
// sources, widened to the 64-bit address operand as the index address of
// DrovanePatterns.td is.
def DrovaneUniformMemory
    : SDNode<"DrovaneISD::node(687)",
             SDTypeProfile<0, 5, [SDTCisVT<1, i32>, SDTCisVT<2, i32>, SDTCisVT<3, i32>, SDTCisVT<4, i32>]>,
             [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;

// A word in a 64-bit address source: the source reads all 64 bits, so its
// high word is written with 0 (DrovanePatternsMemory.td), not merely
// claimed zero as SUBREG_TO_REG would claim it.
class DrovaneAddressWord<dag word> {
  dag Value = DrovaneWideAddress<word>.Out;
}

//
// The slot is a constant (the lowering reads its value): it stays an
// immediate of the store, not a register. A tuple reads three registers at
// most, and a value of more than one word always comes from the register
// file (a temporary carries one word), so the value, the uniform's words
// and the last operand take the three; the slot in a fourth register would
// leave a four-word store no slot.
def DrovaneWideImm : SDNodeXForm<imm, [{
  return CurDAG->getTargetConstant(N->getZExtValue(), SDLoc(N), MVT::i64);
}]>;

// In a clause of 32-bit slots the uniform's two words are read where the
// store reads them, its low and its high word through the tuple's FAU-RAM
// slot: in registers they would take two of the three reads beside the
// value and the last operand. That slot then holds the uniform, so a slot
// number other than 0 (which the zero source gives) comes in a register.
// A 64-bit slot reads a uniform only whole, so the wide store keeps its
// words in registers.
def DrovaneUniformWord : SDNode<"DrovaneISD::node(288)", SDTypeProfile<1, 2, [SDTCisVT<0, i32>, SDTCisVT<2, i32>]>>;
class DrovaneWordSymbol<int selector> : SDNodeXForm<texternalsym, [{
  return CurDAG->getTargetExternalSymbol(cast<ExternalSymbolSDNode>(N)->getSymbol(), MVT::i32, }] # selector # [{);
}]>;
def DrovaneLowWordSymbol : DrovaneWordSymbol<1>;
def DrovaneHighWordSymbol : DrovaneWordSymbol<2>;

multiclass DrovaneUniformStore<list<ValueType> Types, Instruction Store, bit Words = 1> {
  if Words then {
  foreach T = Types in
  let AddedComplexity = 3 in
  def : Pat<(DrovaneUniformMemory T:$v, (i32 (DrovaneUniformWord texternalsym:$lo, 1)),
                                  (i32 (DrovaneUniformWord texternalsym:$hi, 2)), (i32 0), i32:$last),
            (Store $v, 0, (DrovaneLowWordSymbol $lo), 0, (DrovaneHighWordSymbol $hi), 0, (i64 0), 0,
                   DrovaneAddressWord<(i32 $last)>.Value, 0, 0)>;
  foreach T = Types in
  let AddedComplexity = 2 in
  def : Pat<(DrovaneUniformMemory T:$v, (i32 (DrovaneUniformWord texternalsym:$lo, 1)),
                                  (i32 (DrovaneUniformWord texternalsym:$hi, 2)), i32:$slot, i32:$last),
            (Store $v, 0, (DrovaneLowWordSymbol $lo), 0, (DrovaneHighWordSymbol $hi), 0,
                   DrovaneAddressWord<(i32 $slot)>.Value, 0, DrovaneAddressWord<(i32 $last)>.Value, 0, 0)>;
  }
  foreach T = Types in
  let AddedComplexity = 1 in
  def : Pat<(DrovaneUniformMemory T:$v, i32:$lo, i32:$hi, (i32 imm:$slot), i32:$last),
            (Store $v, 0, DrovaneAddressWord<(i32 $lo)>.Value, 0, DrovaneAddressWord<(i32 $hi)>.Value, 0,
                   (i64 (DrovaneWideImm $slot)), 0, DrovaneAddressWord<(i32 $last)>.Value, 0, 0)>;
  foreach T = Types in
  def : Pat<(DrovaneUniformMemory T:$v, i32:$lo, i32:$hi, i32:$slot, i32:$last),
            (Store $v, 0, DrovaneAddressWord<(i32 $lo)>.Value, 0, DrovaneAddressWord<(i32 $hi)>.Value, 0,
                   DrovaneAddressWord<(i32 $slot)>.Value, 0, DrovaneAddressWord<(i32 $last)>.Value, 0, 0)>;
}
defm : DrovaneUniformStore<[i32, f32, v2f16, v2i16, v4i8], DRV1909>;
defm : DrovaneUniformStore<[f16], DRV1908>;
defm : DrovaneUniformStore<[i64, f64, v4f16, v4i16, v2i32, v2f32], DRV1910, 0>;
defm : DrovaneUniformStore<[v3i32, v3f32], DRV1922>;
defm : DrovaneUniformStore<[v4i32, v4f32, v8f16, v8i16], DRV1927>;

// The viewport transforms of "llvm.drovane.1658" (341) and 1659 (343):
// chain, the position vector (two, three or four floats), the two
// preloaded registers the lowering copied. The vector is written like the
// uniform-addressed store above: the store row of its size, the registers
// in the first two address sources.
class DrovaneViewportNode<int kind>
    : SDNode<"DrovaneISD::node(" # kind # ")",
             SDTypeProfile<0, 3, [SDTCisVec<0>, SDTCisVT<1, i32>, SDTCisVT<2, i32>]>,
             [SDNPHasChain, SDNPMayStore]>;
def DrovaneViewportTransform : DrovaneViewportNode<341>;
def DrovaneViewportTransformPosition : DrovaneViewportNode<343>;

multiclass DrovaneViewportStore<ValueType T, Instruction Store> {
  foreach N = [DrovaneViewportTransform, DrovaneViewportTransformPosition] in
  def : Pat<(N T:$v, i32:$a, i32:$b),
            (Store $v, 0, DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0, (i64 0), 0,
                   (i64 0), 0, 0)>;
}
defm : DrovaneViewportStore<v2f32, DRV1910>;
defm : DrovaneViewportStore<v3f32, DRV1922>;
defm : DrovaneViewportStore<v4f32, DRV1927>;

// Selects of every other one-word type (i8 and i16 are in
// DrovanePatternsMemory.td): the word select of DrovanePatterns.td picks whole
// words whatever they hold.
foreach T = [f16, v2f16, v2i16, v4i8] in
def : Pat<(T (select i32:$c, T:$a, T:$b)), (T DrovaneSelectWord<(i32 $c), (T $a), (T $b)>.Out)>;

// The lane-wise select of two half floats (the blend shaders' equations):
// its condition is a packed boolean pair, so the word select of the packed
// integers in DrovanePatternsKernel.td picks each half whole.
def : Pat<(v2f16 (vselect v2i16:$c, v2f16:$a, v2f16:$b)),
          (v2f16 (DRV0700 $b, 0, (i32 (DRV0696 (i32 (DRV0700 $a, 0, $b, 0, 0)), 0, $c, 0, 0)), 0, 0))>;

// Multiply-add of floats: the fused row of the first slot (1056), which
// rounds once; a multiply (716) and an add (712) would round twice.
def : Pat<(f32 (fma f32:$a, f32:$b, f32:$c)), (DRV1056 $a, 0, $b, 0, $c, 0, 0)>;

// The output write of "llvm.drovane.1640" (712): chain, the value, its
// three-word address. The store row of the value's size, the address's
// first two words as one 64-bit source and its third widened in the next:
// a tuple reads three registers at most, the value being one.
def DrovaneOutputWrite
    : SDNode<"DrovaneISD::node(712)", SDTypeProfile<0, 2, [SDTCisVT<1, v3i32>]>,
             [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;

multiclass DrovaneOutputStore<list<ValueType> Types, Instruction Store, SDNode Node = DrovaneOutputWrite> {
  foreach T = Types in
  def : Pat<(Node T:$v, v3i32:$a),
            (Store $v, 0, (i64 (EXTRACT_SUBREG $a, subreg_0_subreg_1)), 0,
                   DrovaneAddressWord<(i32 (EXTRACT_SUBREG $a, subreg_2))>.Value, 0, (i64 0), 0, (i64 0), 0, 0)>;
}
// Every type of a register class: the conversion the write does follows
// the output's format, not the value's type, and so do the bytes it
// writes (the tile store below too).
defm : DrovaneOutputStore<[i32, f32, f16, v2f16, v2i16, v4i8, i16, i8, v2i8], DRV1908>;
defm : DrovaneOutputStore<[i64, f64, v4f16, v4i16, v2i32, v2f32, v8i8, v3i16, v3f16], DRV1910>;
defm : DrovaneOutputStore<[v3i32, v3f32], DRV1922>;
defm : DrovaneOutputStore<[v4i32, v4f32, v8f16, v8i16, v2i64, v2f64, v16i8], DRV1927>;

// A constant-index element of a vector of words is its sub-register.
multiclass DrovaneWordElements<list<ValueType> Vectors, ValueType E, list<int> Lanes> {
  foreach V = Vectors in
  foreach I = Lanes in
  def : Pat<(E (extractelt V:$v, (i64 I))), (EXTRACT_SUBREG $v, !cast<SubRegIndex>("subreg_" # I))>;
}
defm : DrovaneWordElements<[v2i32], i32, [0, 1]>;
defm : DrovaneWordElements<[v2f32], f32, [0, 1]>;
defm : DrovaneWordElements<[v3i32], i32, [0, 1, 2]>;
defm : DrovaneWordElements<[v3f32], f32, [0, 1, 2]>;
defm : DrovaneWordElements<[v4i32], i32, [0, 1, 2, 3]>;
defm : DrovaneWordElements<[v4f32], f32, [0, 1, 2, 3]>;

// Half-precision arithmetic, a half or a pair of halves in one word: free
// one-word two-source rows of the first slot among those the static counts
// take as 16-bit floating point, in opcode order: pairs on 771 (add), 777
// (sub), 787 (mul), halves on 811, 817, 874. No three-source half row
// exists, so a fused multiply-add of halves is a multiply and an add, as
// mediump precision allows.
multiclass DrovaneHalfBinary<SDNode op, Instruction Pair, Instruction Half> {
  def : Pat<(v2f16 (op v2f16:$a, v2f16:$b)), (Pair $a, 0, $b, 0, 0)>;
  def : Pat<(f16 (op f16:$a, f16:$b)), (Half $a, 0, $b, 0, 0)>;
}
defm : DrovaneHalfBinary<fadd, DRV0771, DRV0811>;
defm : DrovaneHalfBinary<fsub, DRV0777, DRV0817>;
defm : DrovaneHalfBinary<fmul, DRV0787, DRV0874>;
// Fused, as the float's: 1057 on a pair, 1039 on one half.
def : Pat<(v2f16 (fma v2f16:$a, v2f16:$b, v2f16:$c)), (DRV1057 $a, 0, $b, 0, $c, 0, 0)>;
def : Pat<(f16 (fma f16:$a, f16:$b, f16:$c)), (DRV1039 $a, 0, $b, 0, $c, 0, 0)>;

// The first three words of a four-word vector, gathered into a three-word
// register.
multiclass DrovaneLeadingThree<ValueType Three, ValueType Four> {
  def : Pat<(Three (extract_subvector Four:$v, (i64 0))),
            (REG_SEQUENCE GP96Regs, (i32 (EXTRACT_SUBREG $v, subreg_0)), subreg_0,
                          (i32 (EXTRACT_SUBREG $v, subreg_1)), subreg_1, (i32 (EXTRACT_SUBREG $v, subreg_2)),
                          subreg_2)>;
}
defm : DrovaneLeadingThree<v3i32, v4i32>;
defm : DrovaneLeadingThree<v3f32, v4f32>;

// The varying load of "llvm.drovane.1520", once the selector replaced its
// constant by the packed modifier list: the reload row of the result's
// register size (1806 one word, 1808 two, 1820 three, 1825 four), its two
// word operands in the first two address sources, the list in the
// trailing operand.
multiclass DrovaneVaryingLoad<list<ValueType> Types, Instruction Load> {
  foreach T = Types in
  def : Pat<(T (drovane_intrinsic_1520 (i64 timm:$list), i32:$a, i32:$b)),
            (Load DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0, (i64 0), 0, (i64 0),
                  0, (i64 timm:$list))>;
}
defm : DrovaneVaryingLoad<[f32, i32, f16, v2f16], DRV1806>;
defm : DrovaneVaryingLoad<[v2f32, v2i32, v3f16, v4f16], DRV1808>;
defm : DrovaneVaryingLoad<[v3f32, v3i32], DRV1820>;
defm : DrovaneVaryingLoad<[v4f32, v4i32], DRV1825>;

// A pair of halves or 16-bit integers from two one-word values: the low
// half of the first, or the second shifted up by 16 (logic rows 696, 698,
// shift row 706).
foreach P = [[v2f16, f16], [v2i16, i16]] in
def : Pat<(P[0] (build_vector P[1]:$a, P[1]:$b)),
          (DRV0698 (DRV0696 $a, 0, (i32 65535), 0, 0), 0, (DRV0706 $b, 0, (i32 16), 0, 0), 0, 0)>;
// Three of them in two words, as three halves lie: the first two as that
// pair in word 0, the third as it is in word 1 (its upper half undefined,
// as a narrow value's).
foreach P = [[v3f16, f16, v2f16], [v3i16, i16, v2i16]] in
def : Pat<(P[0] (build_vector P[1]:$a, P[1]:$b, P[1]:$c)),
          (REG_SEQUENCE GP64Regs,
             (P[2] (DRV0698 (DRV0696 $a, 0, (i32 65535), 0, 0), 0, (DRV0706 $b, 0, (i32 16), 0, 0), 0, 0)), subreg_0,
             $c, subreg_1)>;
// One of them put in place at a constant index: the third replaces word 1;
// the first or second the low or high half of word 0, whose other half is
// kept (masked on 696, the second shifted up on 706, joined on 698).
foreach P = [[v3f16, f16, v2f16], [v3i16, i16, v2i16]] in {
  def : Pat<(P[0] (vector_insert P[0]:$v, P[1]:$e, (i64 2))),
            (REG_SEQUENCE GP64Regs, (P[2] (EXTRACT_SUBREG $v, subreg_0)), subreg_0, $e, subreg_1)>;
  def : Pat<(P[0] (vector_insert P[0]:$v, P[1]:$e, (i64 0))),
            (REG_SEQUENCE GP64Regs,
               (P[2] (DRV0698 (DRV0696 $e, 0, (i32 65535), 0, 0), 0,
                              (DRV0696 (P[2] (EXTRACT_SUBREG $v, subreg_0)), 0, (i32 -65536), 0, 0), 0, 0)),
               subreg_0, (P[1] (EXTRACT_SUBREG $v, subreg_1)), subreg_1)>;
  def : Pat<(P[0] (vector_insert P[0]:$v, P[1]:$e, (i64 1))),
            (REG_SEQUENCE GP64Regs,
               (P[2] (DRV0698 (DRV0696 (P[2] (EXTRACT_SUBREG $v, subreg_0)), 0, (i32 65535), 0, 0), 0,
                              (DRV0706 $e, 0, (i32 16), 0, 0), 0, 0)),
               subreg_0, (P[1] (EXTRACT_SUBREG $v, subreg_1)), subreg_1)>;
}

// The attribute load of "llvm.drovane.1507" (702): chain and four words
// that address the attribute; the reload row of the result's size with
// the words in its four address sources.
def DrovaneAttributeLoad
    : SDNode<"DrovaneISD::node(702)",
             SDTypeProfile<1, 4, [SDTCisVT<1, i32>, SDTCisVT<2, i32>, SDTCisVT<3, i32>, SDTCisVT<4, i32>]>,
             [SDNPHasChain, SDNPMayLoad, SDNPMemOperand]>;

// The uniform-buffer load of "llvm.drovane.1518": three words that
// address the uniform; the same reload rows.
multiclass DrovaneAttributeLoadRows<list<ValueType> Types, Instruction Load, SDNode Node> {
  foreach T = Types in
  def : Pat<(T (Node i32:$a, i32:$b, i32:$c, i32:$d)),
            (Load DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0,
                  DrovaneAddressWord<(i32 $c)>.Value, 0, DrovaneAddressWord<(i32 $d)>.Value, 0, 0)>;
}
multiclass DrovaneWordAddressedLoad<list<ValueType> Types, Instruction Load> {
  defm : DrovaneAttributeLoadRows<Types, Load, DrovaneAttributeLoad>;
  foreach T = Types in
  def : Pat<(T (drovane_intrinsic_1518 i32:$a, i32:$b, i32:$c)),
            (Load DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0,
                  DrovaneAddressWord<(i32 $c)>.Value, 0, (i64 0), 0, 0)>;
}
defm : DrovaneWordAddressedLoad<[f32, i32, f16, i16, i8, v2f16, v2i16, v4i8], DRV1806>;
defm : DrovaneWordAddressedLoad<[v2f32, v2i32, v3f16, v3i16, v4f16, v4i16, i64, f64], DRV1808>;
defm : DrovaneWordAddressedLoad<[v3f32, v3i32], DRV1820>;
defm : DrovaneWordAddressedLoad<[v4f32, v4i32, v8f16, v8i16], DRV1825>;

// The varying address of "llvm.drovane.1534" (three words from four): a
// message that returns three words, on the three-word reload row with its
// four operands in the address sources.
def : Pat<(v3i32 (drovane_intrinsic_1534 i32:$a, i32:$b, i32:$c, i32:$d)),
          (DRV1820 DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0,
                   DrovaneAddressWord<(i32 $c)>.Value, 0, DrovaneAddressWord<(i32 $d)>.Value, 0, 0)>;

// The 16-bit lane moves that no instruction took as a modifier: 304 the
// low lane in both halves, 305 the lanes exchanged, 306 the high lane in
// both halves, from the shift and logic rows.
def DrovaneLaneLowBoth : DrovaneLaneNode<304>;
def DrovaneLaneSwap : DrovaneLaneNode<305>;
def DrovaneLaneHighBoth : DrovaneLaneNode<306>;
foreach R = [f16, i16, v2f16, v2i16] in
foreach A = [f16, i16, v2f16, v2i16] in {
def : Pat<(R (DrovaneLaneLowBoth A:$a)),
          (DRV0698 (DRV0696 $a, 0, (i32 65535), 0, 0), 0, (DRV0706 $a, 0, (i32 16), 0, 0), 0, 0)>;
def : Pat<(R (DrovaneLaneSwap A:$a)),
          (DRV0698 (DRV0708 $a, 0, (i32 16), 0, 0), 0, (DRV0706 $a, 0, (i32 16), 0, 0), 0, 0)>;
def : Pat<(R (DrovaneLaneHighBoth A:$a)),
          (DRV0698 (DRV0708 $a, 0, (i32 16), 0, 0), 0, (DRV0696 $a, 0, (i32 -65536), 0, 0), 0, 0)>;
}

// A constant-index half of a pair or of a three- or four-half vector: its
// word, the high half shifted down (shift row 708).
def : Pat<(f16 (extractelt v2f16:$v, (i64 0))), (f16 (COPY_TO_REGCLASS $v, GPRegs))>;
def : Pat<(f16 (extractelt v2f16:$v, (i64 1))), (DRV0708 $v, 0, (i32 16), 0, 0)>;
foreach V = [v3f16, v4f16] in
foreach W = [0, 1] in {
def : Pat<(f16 (extractelt V:$v, (i64 !mul(2, W)))), (f16 (EXTRACT_SUBREG $v, !cast<SubRegIndex>("subreg_" # W)))>;
def : Pat<(f16 (extractelt V:$v, (i64 !add(!mul(2, W), 1)))),
          (DRV0708 (i32 (EXTRACT_SUBREG $v, !cast<SubRegIndex>("subreg_" # W))), 0, (i32 16), 0, 0)>;
}

// Minimum and maximum of floats: f32 on the free one-word rows the static
// counts take as 32-bit floating point (740, 742), halves on the next
// 16-bit ones after the arithmetic above (pairs 793, 797). A half takes the
// pair's row on its word (the low half is its value): the half rows 940
// and 943 exist on Gx01 alone and have no alternative on the others.
multiclass DrovaneFPMinMax<SDNode op, Instruction F32, Instruction Pair> {
  def : Pat<(f32 (op f32:$a, f32:$b)), (F32 $a, 0, $b, 0, 0)>;
  def : Pat<(v2f16 (op v2f16:$a, v2f16:$b)), (Pair $a, 0, $b, 0, 0)>;
  def : Pat<(f16 (op f16:$a, f16:$b)), (f16 (Pair $a, 0, $b, 0, 0))>;
}
defm : DrovaneFPMinMax<fminnum, DRV0740, DRV0793>;
defm : DrovaneFPMinMax<fmaxnum, DRV0742, DRV0797>;

// The tile loads of "llvm.drovane.1512" and 1635 (694: three words that
// address the tile), on the reload rows of the result's size with the words
// in the first three address sources, as the uniform-buffer load above.
class DrovaneThreeWordLoadNode<int kind>
    : SDNode<"DrovaneISD::node(" # kind # ")",
             SDTypeProfile<1, 3, [SDTCisVT<1, i32>, SDTCisVT<2, i32>, SDTCisVT<3, i32>]>,
             [SDNPHasChain, SDNPMayLoad, SDNPMemOperand]>;
def DrovaneTileLoad : DrovaneThreeWordLoadNode<694>;
// The converting image loads of "llvm.drovane.1510" (718) and 1517 (721,
// integer texels) that image reads with integer coordinates make: three
// words that address the texel, the same way.
def DrovaneConvertLoad : DrovaneThreeWordLoadNode<718>;
def DrovaneConvertLoadInt : DrovaneThreeWordLoadNode<721>;

// The texture-addressed attribute loads of "llvm.drovane.1509" (706) and
// 1516 (708): two coordinate pairs and two words, in the four address
// sources of the same reload rows.
class DrovaneAttributeTextureNode<int kind>
    : SDNode<"DrovaneISD::node(" # kind # ")",
             SDTypeProfile<1, 4, [SDTCisVT<1, v2i16>, SDTCisVT<2, v2i16>, SDTCisVT<3, i32>, SDTCisVT<4, i32>]>,
             [SDNPHasChain, SDNPMayLoad, SDNPMemOperand]>;
def DrovaneAttributeTextureLoad : DrovaneAttributeTextureNode<706>;
def DrovaneAttributeTextureLoadInt : DrovaneAttributeTextureNode<708>;

multiclass DrovaneTileAndAttributeLoad<list<ValueType> Types, Instruction Load> {
  foreach T = Types in {
  foreach N = [DrovaneTileLoad, DrovaneConvertLoad, DrovaneConvertLoadInt] in
  def : Pat<(T (N i32:$a, i32:$b, i32:$c)),
            (Load DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0,
                  DrovaneAddressWord<(i32 $c)>.Value, 0, (i64 0), 0, 0)>;
  foreach N = [DrovaneAttributeTextureLoad, DrovaneAttributeTextureLoadInt] in
  def : Pat<(T (N v2i16:$a, v2i16:$b, i32:$c, i32:$d)),
            (Load DrovaneAddressWord<(v2i16 $a)>.Value, 0, DrovaneAddressWord<(v2i16 $b)>.Value, 0,
                  DrovaneAddressWord<(i32 $c)>.Value, 0, DrovaneAddressWord<(i32 $d)>.Value, 0, 0)>;
  }
}
defm : DrovaneTileAndAttributeLoad<[f32, i32, f16, i16, v2f16, v2i16, v4i8], DRV1806>;
defm : DrovaneTileAndAttributeLoad<[v2f32, v2i32, v3f16, v3i16, v4f16, v4i16, i64, f64], DRV1808>;
defm : DrovaneTileAndAttributeLoad<[v3f32, v3i32], DRV1820>;
defm : DrovaneTileAndAttributeLoad<[v4f32, v4i32, v8f16, v8i16], DRV1825>;

// The integer output write of "llvm.drovane.1643" (715): laid out as the
// output write of 1640 above, on the same store rows.
def DrovaneOutputWriteInt
    : SDNode<"DrovaneISD::node(715)", SDTypeProfile<0, 2, [SDTCisVT<1, v3i32>]>,
             [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;
defm : DrovaneOutputStore<[i32, i16, i8, v2i16, v4i8], DRV1908, DrovaneOutputWriteInt>;
defm : DrovaneOutputStore<[i64, v4i16, v2i32], DRV1910, DrovaneOutputWriteInt>;
defm : DrovaneOutputStore<[v3i32], DRV1922, DrovaneOutputWriteInt>;
defm : DrovaneOutputStore<[v4i32, v8i16], DRV1927, DrovaneOutputWriteInt>;

// The other varying addresses (1532-1545 but for 1534 above and the
// buffer address 1545): the same three-word message as 1534's, the
// texture-addressed ones (1537-1542) with their two coordinate pairs in the
// first two address sources.
foreach I = [1532, 1533, 1535, 1536, 1543, 1544] in
def : Pat<(v3i32 (!cast<SDPatternOperator>("drovane_intrinsic_" # I) i32:$a, i32:$b, i32:$c, i32:$d)),
          (DRV1820 DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0,
                   DrovaneAddressWord<(i32 $c)>.Value, 0, DrovaneAddressWord<(i32 $d)>.Value, 0, 0)>;
foreach I = 1537-1542 in
def : Pat<(v3i32 (!cast<SDPatternOperator>("drovane_intrinsic_" # I) v2i16:$a, v2i16:$b, i32:$c, i32:$d)),
          (DRV1820 DrovaneAddressWord<(v2i16 $a)>.Value, 0, DrovaneAddressWord<(v2i16 $b)>.Value, 0,
                   DrovaneAddressWord<(i32 $c)>.Value, 0, DrovaneAddressWord<(i32 $d)>.Value, 0, 0)>;

// The result clamp to [0, inf) (309) that no instruction took as its
// result modifier: a float's maximum with 0 (row 742, which gives 0 for a
// NaN as the clamp does).
def DrovaneClampPositive : SDNode<"DrovaneISD::node(309)", SDTypeProfile<1, 1, [SDTCisSameAs<0, 1>]>>;
def : Pat<(f32 (DrovaneClampPositive f32:$a)), (DRV0742 $a, 0, (i32 0), 0, 0)>;
// The clamps to [-1, 1] (310) and [0, 1] (311): that maximum, then the
// minimum with 1 (row 740). -1.0 is 0xbf800000, 1.0 0x3f800000.
def DrovaneClampSigned : SDNode<"DrovaneISD::node(310)", SDTypeProfile<1, 1, [SDTCisSameAs<0, 1>]>>;
def DrovaneClampUnit : SDNode<"DrovaneISD::node(311)", SDTypeProfile<1, 1, [SDTCisSameAs<0, 1>]>>;
def : Pat<(f32 (DrovaneClampSigned f32:$a)),
          (DRV0740 (DRV0742 $a, 0, (i32 -1082130432), 0, 0), 0, (i32 1065353216), 0, 0)>;
def : Pat<(f32 (DrovaneClampUnit f32:$a)), (DRV0740 (DRV0742 $a, 0, (i32 0), 0, 0), 0, (i32 1065353216), 0, 0)>;
// Halves and pairs of halves on the pair maximum and minimum rows (797,
// 793), as their minimum and maximum: 1.0 is 0x3c00 in each half, -1.0
// 0xbc00.
multiclass DrovaneHalfClamps<ValueType T, int one, int minusOne> {
  def : Pat<(T (DrovaneClampPositive T:$a)), (T (DRV0797 $a, 0, (i32 0), 0, 0))>;
  def : Pat<(T (DrovaneClampSigned T:$a)),
            (T (DRV0793 (T (DRV0797 $a, 0, (i32 minusOne), 0, 0)), 0, (i32 one), 0, 0))>;
  def : Pat<(T (DrovaneClampUnit T:$a)), (T (DRV0793 (T (DRV0797 $a, 0, (i32 0), 0, 0)), 0, (i32 one), 0, 0))>;
}
defm : DrovaneHalfClamps<f16, 15360, 48128>;
defm : DrovaneHalfClamps<v2f16, 1006648320, -1140802560>;

// Selects of the other one-word types on a narrow truth value: as the word
// select, with the condition masked to its width (its bits above are
// undefined).
multiclass DrovaneNarrowConditionSelect<ValueType C, int mask> {
  foreach T = [f16, v2f16, v2i16, v4i8] in
  def : Pat<(T (select C:$c, T:$a, T:$b)),
            (T DrovaneSelectWord<DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $c, GPRegs)), mask>.Out, (T $a), (T $b)>.Out)>;
}
defm : DrovaneNarrowConditionSelect<i8, 255>;
defm : DrovaneNarrowConditionSelect<i16, 65535>;

// The conversions of float to integer with a rounding mode,
// "llvm.drovane.1436" to 1451 in their plain (even-numbered) forms, and
// 1632 (signed integer to float) and 1651 (unsigned integer to float) that
// narrow lanes use. Between words they are the conversion rows of
// DrovanePatterns.td (724 signed, 726 unsigned), which round to nearest
// even and take no mode: another mode (136 "round_down", 139 "round_up",
// 140 "round_zero") rounds the float to an integral value first on the
// rounding row 775, which takes it in its trailing list, and the integral
// value then converts exactly. A narrow integer source is extended to its
// word first, a narrow result is the word's low bits. Halves take free
// one-word rows of the second slot among those the static counts take as
// 16-bit floating point, in opcode order: 404 (signed to half), 406
// (unsigned to half), 424 (half to signed, which takes the mode), 454 (half
// to unsigned, which does not), each on a half or a pair of halves in its
// word. Those rows work on 16-bit lanes, so a half to a 32-bit integer
// (which a lane cannot hold), a half to an unsigned integer with a mode and
// a 32-bit integer to a half go through the float (464, 458; exact, or
// rounded once).
class DrovaneRoundedFloat<dag a, int mode> {
  dag Out = !if(!eq(mode, 0), a, (f32 (DRV0775 a, 0, (i32 0), 0, (i64 mode))));
}
multiclass DrovaneRoundedToInt<SDPatternOperator op, Instruction Word, Instruction Half, int mode, bit Words = 1,
                               bit HalfMode = 1> {
  if Words then
  def : Pat<(i32 (op f32:$a)), (Word DrovaneRoundedFloat<(f32 $a), mode>.Out, 0, (i32 0), 0, 0)>;
  foreach T = [i16, i8] in
  def : Pat<(T (op f32:$a)), (T (Word DrovaneRoundedFloat<(f32 $a), mode>.Out, 0, (i32 0), 0, 0))>;
  def : Pat<(i32 (op f16:$a)), (Word DrovaneRoundedFloat<(f32 (DRV0464 $a, 0, 0)), mode>.Out, 0, (i32 0), 0, 0)>;
  if !or(HalfMode, !eq(mode, 0)) then {
  foreach P = [[i16, f16], [i8, f16], [v2i16, v2f16]] in
  def : Pat<(P[0] (op P[1]:$a)), (P[0] (Half $a, 0, (i32 0), 0, (i64 mode)))>;
  }
  if !and(!not(HalfMode), !ne(mode, 0)) then {
  foreach T = [i16, i8] in
  def : Pat<(T (op f16:$a)),
            (T (Word DrovaneRoundedFloat<(f32 (DRV0464 $a, 0, 0)), mode>.Out, 0, (i32 0), 0, 0))>;
  // A pair lane by lane, the high half shifted down first and back up.
  def : Pat<(v2i16 (op v2f16:$a)),
            (v2i16 (DRV0698
               (DRV0696 (Word DrovaneRoundedFloat<(f32 (DRV0464 $a, 0, 0)), mode>.Out, 0, (i32 0), 0, 0),
                        0, (i32 65535), 0, 0), 0,
               (DRV0706 (Word DrovaneRoundedFloat<(f32 (DRV0464 (DRV0708 $a, 0, (i32 16), 0, 0), 0, 0)),
                                                  mode>.Out, 0, (i32 0), 0, 0),
                        0, (i32 16), 0, 0), 0, 0))>;
  }
}
// One-value lists: the count 1 in bits 4-7, the value in bits 8-15.
defm : DrovaneRoundedToInt<drovane_intrinsic_1436, DRV0724, DRV0424, 34832>;
defm : DrovaneRoundedToInt<drovane_intrinsic_1438, DRV0724, DRV0424, 0>;
defm : DrovaneRoundedToInt<drovane_intrinsic_1440, DRV0724, DRV0424, 35856>;
defm : DrovaneRoundedToInt<drovane_intrinsic_1442, DRV0724, DRV0424, 35600>;
defm : DrovaneRoundedToInt<drovane_intrinsic_1444, DRV0726, DRV0454, 34832, 1, 0>;
defm : DrovaneRoundedToInt<drovane_intrinsic_1446, DRV0726, DRV0454, 0, 1, 0>;
defm : DrovaneRoundedToInt<drovane_intrinsic_1448, DRV0726, DRV0454, 35856, 1, 0>;
defm : DrovaneRoundedToInt<drovane_intrinsic_1450, DRV0726, DRV0454, 35600, 1, 0>;
// LLVM's conversions of narrow types, towards zero as those between words
// (DrovanePatterns.td).
defm : DrovaneRoundedToInt<fp_to_sint, DRV0724, DRV0424, 35856, 0>;
defm : DrovaneRoundedToInt<fp_to_uint, DRV0726, DRV0454, 35856, 0, 0>;
def : Pat<(f32 (drovane_intrinsic_1632 i32:$a)), (DRV0720 $a, 0, (i32 0), 0, 0)>;
def : Pat<(f32 (drovane_intrinsic_1651 i32:$a)), (DRV0722 $a, 0, (i32 0), 0, 0)>;
multiclass DrovaneNarrowToFloat<ValueType T, int mask, int shift> {
  def : Pat<(f32 (drovane_intrinsic_1632 T:$a)),
            (DRV0720 DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), shift>.Out, 0, (i32 0), 0, 0)>;
  def : Pat<(f32 (drovane_intrinsic_1651 T:$a)),
            (DRV0722 DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), mask>.Out, 0, (i32 0), 0, 0)>;
  def : Pat<(f16 (drovane_intrinsic_1632 T:$a)),
            (f16 (DRV0404 DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), shift>.Out, 0, (i32 0), 0, 0))>;
  def : Pat<(f16 (drovane_intrinsic_1651 T:$a)),
            (f16 (DRV0406 DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), mask>.Out, 0, (i32 0), 0, 0))>;
}
defm : DrovaneNarrowToFloat<i8, 255, 24>;
defm : DrovaneNarrowToFloat<i16, 65535, 16>;
def : Pat<(v2f16 (drovane_intrinsic_1632 v2i16:$a)), (v2f16 (DRV0404 $a, 0, (i32 0), 0, 0))>;
def : Pat<(v2f16 (drovane_intrinsic_1651 v2i16:$a)), (v2f16 (DRV0406 $a, 0, (i32 0), 0, 0))>;
// Below 2^24 the float is exact; above it the half is infinite either way.
def : Pat<(f16 (drovane_intrinsic_1632 i32:$a)), (f16 (DRV0458 (DRV0720 $a, 0, (i32 0), 0, 0), 0, (i32 0), 0, 0))>;
def : Pat<(f16 (drovane_intrinsic_1651 i32:$a)), (f16 (DRV0458 (DRV0722 $a, 0, (i32 0), 0, 0), 0, (i32 0), 0, 0))>;

// The pair of halves of "llvm.drovane.1568" from two floats, the first in
// the low half: each float rounded to a half in the second slot's next free
// 16-bit row (458, which writes the low half of its word), joined as the
// pair of two halves above.
def : Pat<(v2f16 (drovane_intrinsic_1568 f32:$a, f32:$b)),
          (DRV0698 (DRV0696 (DRV0458 $a, 0, (i32 0), 0, 0), 0, (i32 65535), 0, 0), 0,
                   (DRV0706 (DRV0458 $b, 0, (i32 0), 0, 0), 0, (i32 16), 0, 0), 0, 0)>;
// A float rounded to a half on its own: the same row; a pair of floats to
// a pair of halves as the two floats of 1568.
def : Pat<(f16 (fpround f32:$a)), (f16 (DRV0458 $a, 0, (i32 0), 0, 0))>;
def : Pat<(v2f16 (fpround v2f32:$a)),
          (DRV0698 (DRV0696 (DRV0458 (f32 (EXTRACT_SUBREG $a, subreg_0)), 0, (i32 0), 0, 0), 0, (i32 65535), 0, 0), 0,
                   (DRV0706 (DRV0458 (f32 (EXTRACT_SUBREG $a, subreg_1)), 0, (i32 0), 0, 0), 0, (i32 16), 0, 0), 0, 0)>;

// A half widened to a float (308 the low half of its word, 307 the high
// half) that no instruction took as a source modifier: the next free 16-bit
// row of the second slot (464), the high half shifted down first (row 708).
def DrovaneLowHalfToFloat : SDNode<"DrovaneISD::node(308)", SDTypeProfile<1, 1, [SDTCisVT<0, f32>]>>;
def DrovaneHighHalfToFloat : SDNode<"DrovaneISD::node(307)", SDTypeProfile<1, 1, [SDTCisVT<0, f32>]>>;
foreach A = [f16, v2f16, i16, v2i16, i32, f32] in {
def : Pat<(f32 (DrovaneLowHalfToFloat A:$a)), (DRV0464 $a, 0, 0)>;
def : Pat<(f32 (DrovaneHighHalfToFloat A:$a)), (DRV0464 (DRV0708 $a, 0, (i32 16), 0, 0), 0, 0)>;
}

// The tile store of "llvm.drovane.1642" (693: the value and three words
// that address the tile): the store row of the value's size with the
// address as the output write lays it out, the first two words as one
// 64-bit source and the third widened in the next. A tuple reads three
// registers at most, the value being one: each word in a source of its own
// would make four, which no slot takes.
def DrovaneTileStore
    : SDNode<"DrovaneISD::node(693)",
             SDTypeProfile<0, 4, [SDTCisVT<1, i32>, SDTCisVT<2, i32>, SDTCisVT<3, i32>]>,
             [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;
multiclass DrovaneTileStoreRows<list<ValueType> Types, Instruction Store> {
  foreach T = Types in
  def : Pat<(DrovaneTileStore T:$v, i32:$a, i32:$b, i32:$c),
            (Store $v, 0, (i64 (REG_SEQUENCE GP64Regs, $a, subreg_0, $b, subreg_1)), 0,
                   DrovaneAddressWord<(i32 $c)>.Value, 0, (i64 0), 0, (i64 0), 0, 0)>;
}
defm : DrovaneTileStoreRows<[i32, f32, f16, i16, v2f16, v2i16, v4i8], DRV1908>;
defm : DrovaneTileStoreRows<[i64, f64, v4f16, v4i16, v2i32, v2f32, v3f16, v3i16], DRV1910>;
defm : DrovaneTileStoreRows<[v3i32, v3f32], DRV1922>;
defm : DrovaneTileStoreRows<[v4i32, v4f32, v8f16, v8i16], DRV1927>;

// The integer attribute load of "llvm.drovane.1515" (704): four words, as
// the attribute load of 1507 above.
def DrovaneAttributeLoadInt
    : SDNode<"DrovaneISD::node(704)",
             SDTypeProfile<1, 4, [SDTCisVT<1, i32>, SDTCisVT<2, i32>, SDTCisVT<3, i32>, SDTCisVT<4, i32>]>,
             [SDNPHasChain, SDNPMayLoad, SDNPMemOperand]>;
defm : DrovaneAttributeLoadRows<[i32, i16, v2i16, v4i8], DRV1806, DrovaneAttributeLoadInt>;
defm : DrovaneAttributeLoadRows<[v2i32, v3i16, v4i16, i64], DRV1808, DrovaneAttributeLoadInt>;
defm : DrovaneAttributeLoadRows<[v3i32], DRV1820, DrovaneAttributeLoadInt>;
defm : DrovaneAttributeLoadRows<[v4i32, v8i16], DRV1825, DrovaneAttributeLoadInt>;

// The whole-index read of "llvm.drovane.1624" (701), which stands for the
// integer attribute load of the index input where the GPU cannot take its
// table word: three address words, the four-word reload row.
def DrovaneIndexWordsLoad
    : SDNode<"DrovaneISD::node(701)",
             SDTypeProfile<1, 3, [SDTCisVT<0, v4i32>, SDTCisVT<1, i32>, SDTCisVT<2, i32>, SDTCisVT<3, i32>]>,
             [SDNPHasChain, SDNPMayLoad, SDNPMemOperand]>;
def : Pat<(v4i32 (DrovaneIndexWordsLoad i32:$a, i32:$b, i32:$c)),
          (DRV1825 DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0,
                   DrovaneAddressWord<(i32 $c)>.Value, 0, (i64 0), 0, 0)>;

// Rounding to an integral value, ties to even ("llvm.drovane.1459"), and
// the fast reciprocal (1617): the next free one-word rows of the first slot
// that the static counts take as 32-bit floating point after the minimum
// and maximum (775, 785); halves round on the next free 16-bit row of the
// second slot (468).
def : Pat<(f32 (drovane_intrinsic_1459 f32:$a)), (DRV0775 $a, 0, (i32 0), 0, 0)>;
foreach T = [f16, v2f16] in
def : Pat<(T (drovane_intrinsic_1459 T:$a)), (T (DRV0468 $a, 0, 0))>;
def : Pat<(f32 (drovane_intrinsic_1617 f32:$a)), (DRV0785 $a, 0, (i32 0), 0, 0)>;

// The other varying loads once the selector replaced their constant by the
// packed modifier list (1521 with two words, 1523-1529 but for 1522 with
// one, 1528 with none), as the varying load of 1520 above: the reload row
// of the result's size, the words in the first address sources.
multiclass DrovaneVaryingLoads<list<ValueType> Types, Instruction Load> {
  foreach T = Types in {
  def : Pat<(T (drovane_intrinsic_1521 (i64 timm:$list), i32:$a, i32:$b)),
            (Load DrovaneAddressWord<(i32 $a)>.Value, 0, DrovaneAddressWord<(i32 $b)>.Value, 0, (i64 0), 0, (i64 0),
                  0, (i64 timm:$list))>;
  foreach I = [1523, 1524, 1525, 1526, 1527, 1529] in
  def : Pat<(T (!cast<SDPatternOperator>("drovane_intrinsic_" # I) (i64 timm:$list), i32:$a)),
            (Load DrovaneAddressWord<(i32 $a)>.Value, 0, (i64 0), 0, (i64 0), 0, (i64 0), 0, (i64 timm:$list))>;
  def : Pat<(T (drovane_intrinsic_1528 (i64 timm:$list))),
            (Load (i64 0), 0, (i64 0), 0, (i64 0), 0, (i64 0), 0, (i64 timm:$list))>;
  }
}
defm : DrovaneVaryingLoads<[f32, i32, f16, i16, v2f16, v2i16], DRV1806>;
defm : DrovaneVaryingLoads<[v2f32, v2i32, v3f16, v4f16, v3i16, v4i16], DRV1808>;
defm : DrovaneVaryingLoads<[v3f32, v3i32], DRV1820>;
defm : DrovaneVaryingLoads<[v4f32, v4i32], DRV1825>;

// The NaN-propagating minimum and maximum: 110 "nan_propagate" in the
// trailing list (0x6e10), on rows that take it, which the minimum and
// maximum rows above do not: the free one-word rows of the second slot that
// the static counts take as 32-bit floating point (466 the minimum, 682 the
// maximum) and, for halves and pairs, the one such row they take as 16-bit
// (474, the minimum); the maximum of halves is the negated minimum of the
// negated values (the sign bits flipped on the logic row 700).
def : Pat<(f32 (fminimum f32:$a, f32:$b)), (DRV0466 $a, 0, $b, 0, (i64 28176))>;
def : Pat<(f32 (fmaximum f32:$a, f32:$b)), (DRV0682 $a, 0, $b, 0, (i64 28176))>;
class DrovaneHalfSigns<dag a> {
  dag Out = (DRV0700 a, 0, (i32 -2147450880), 0, 0);
}
foreach T = [f16, v2f16] in {
def : Pat<(T (fminimum T:$a, T:$b)), (T (DRV0474 $a, 0, $b, 0, (i64 28176)))>;
def : Pat<(T (fmaximum T:$a, T:$b)),
          (T DrovaneHalfSigns<(DRV0474 DrovaneHalfSigns<(T $a)>.Out, 0, DrovaneHalfSigns<(T $b)>.Out, 0,
                                       (i64 28176))>.Out)>;
}

// Rounding a float to an integral value in the other modes: the rounding
// row of 1459 above with the mode in its trailing list, as the conversions
// carry it (136 down, 139 up, 140 towards zero, 137 "round_na" to nearest
// with ties away from zero; none for ties to even).
multiclass DrovaneRoundIntegral<SDPatternOperator op, int mode> {
  def : Pat<(f32 (op f32:$a)), (DRV0775 $a, 0, (i32 0), 0, (i64 mode))>;
  // Three floats word by word.
  def : Pat<(v3f32 (op v3f32:$a)),
            (REG_SEQUENCE GP96Regs, (f32 (DRV0775 (f32 (EXTRACT_SUBREG $a, subreg_0)), 0, (i32 0), 0, (i64 mode))),
                          subreg_0, (f32 (DRV0775 (f32 (EXTRACT_SUBREG $a, subreg_1)), 0, (i32 0), 0, (i64 mode))),
                          subreg_1, (f32 (DRV0775 (f32 (EXTRACT_SUBREG $a, subreg_2)), 0, (i32 0), 0, (i64 mode))),
                          subreg_2)>;
}
defm : DrovaneRoundIntegral<ftrunc, 35856>;
defm : DrovaneRoundIntegral<ffloor, 34832>;
defm : DrovaneRoundIntegral<fceil, 35600>;
defm : DrovaneRoundIntegral<fround, 35088>;
foreach N = [frint, fnearbyint, froundeven] in
defm : DrovaneRoundIntegral<N, 0>;

// The fast square root ("llvm.drovane.1638"): the next free one-word row of
// the first slot that the static counts take as 32-bit floating point after
// the reciprocal above (791).
def : Pat<(f32 (drovane_intrinsic_1638 f32:$a)), (DRV0791 $a, 0, (i32 0), 0, 0)>;

// The absolute value of a float (299) that no instruction took as a source
// modifier: its sign bit cleared (bit 31 of a float, bit 15 of a half, bits
// 15 and 31 of a pair, bit 63 of a double), on the logic row 696. Wider
// vectors reach the selector in pieces of these.
def DrovaneAbs : SDNode<"DrovaneISD::ABS", SDTypeProfile<1, 1, [SDTCisSameAs<0, 1>]>>;
def : Pat<(f32 (DrovaneAbs f32:$a)), (DRV0696 $a, 0, (i32 2147483647), 0, 0)>;
def : Pat<(f16 (DrovaneAbs f16:$a)), (DRV0696 $a, 0, (i32 32767), 0, 0)>;
def : Pat<(v2f16 (DrovaneAbs v2f16:$a)), (DRV0696 $a, 0, (i32 2147450879), 0, 0)>;
// A double's sign is bit 31 of its high word; the low word stays.
def : Pat<(f64 (DrovaneAbs f64:$a)),
          (REG_SEQUENCE GP64Regs, (i32 (EXTRACT_SUBREG $a, subreg_0)), subreg_0,
             (DRV0696 (i32 (EXTRACT_SUBREG $a, subreg_1)), 0, (i32 2147483647), 0, 0), subreg_1)>;

// Three halves in two words: the first two in word 0 as a pair, the third
// in the low half of word 1. Their arithmetic is the pair's row on word 0
// and the half's on word 1; the leading three of four halves are the same
// two words.
multiclass DrovaneThreeHalves<SDNode op, Instruction Pair, Instruction Half> {
  def : Pat<(v3f16 (op v3f16:$a, v3f16:$b)),
            (REG_SEQUENCE GP64Regs,
               (v2f16 (Pair (v2f16 (EXTRACT_SUBREG $a, subreg_0)), 0, (v2f16 (EXTRACT_SUBREG $b, subreg_0)), 0, 0)),
               subreg_0,
               (f16 (Half (f16 (EXTRACT_SUBREG $a, subreg_1)), 0, (f16 (EXTRACT_SUBREG $b, subreg_1)), 0, 0)),
               subreg_1)>;
}
defm : DrovaneThreeHalves<fadd, DRV0771, DRV0811>;
defm : DrovaneThreeHalves<fsub, DRV0777, DRV0817>;
defm : DrovaneThreeHalves<fmul, DRV0787, DRV0874>;
def : Pat<(v3f16 (extract_subvector v4f16:$v, (i64 0))), (v3f16 (COPY_TO_REGCLASS $v, GP64Regs))>;
// A bit cast between three-element vectors of one size (which the
// lowering leaves whole, as it does their arithmetic) is the register as it
// is: three words, or the two words three halves lie in.
foreach P = [[v3i32, v3f32, GP96Regs], [v3f32, v3i32, GP96Regs], [v3i16, v3f16, GP64Regs], [v3f16, v3i16, GP64Regs]] in
def : Pat<(P[0] (bitconvert P[1]:$a)), (P[0] (COPY_TO_REGCLASS $a, P[2]))>;
// Their negation and absolute value, which the lowering leaves whole as
// well: the sign bits flipped (xor 700) or cleared (and 696), bits 15 and
// 31 of the pair's word and bit 15 of the half's.
multiclass DrovaneThreeHalvesSign<SDNode op, Instruction Logic, int pairMask, int halfMask> {
  def : Pat<(v3f16 (op v3f16:$a)),
            (REG_SEQUENCE GP64Regs,
               (v2f16 (Logic (v2f16 (EXTRACT_SUBREG $a, subreg_0)), 0, (i32 pairMask), 0, 0)), subreg_0,
               (f16 (Logic (f16 (EXTRACT_SUBREG $a, subreg_1)), 0, (i32 halfMask), 0, 0)), subreg_1)>;
}
defm : DrovaneThreeHalvesSign<fneg, DRV0700, -2147450880, 32768>;
defm : DrovaneThreeHalvesSign<fabs, DRV0696, 2147450879, 32767>;

// Compares of halves, as GLES fixed-function shaders make them against
// constants: both halves widened to f32 (464) and compared on the float
// compare row (718) with the condition in the trailing list, as the f32
// compare of DrovanePatterns.td. Widening is exact, NaNs and signed zeros
// included, so every condition gives the half compare's result. The truth
// value is a word whatever the result type (i16 and i32 share the one-word
// class).
foreach T = [i16, i32] in
def : Pat<(T (setcc f16:$a, f16:$b, DrovaneComplex0:$l)),
          (T (DRV0718 (f32 (DRV0464 $a, 0, 0)), 0, (f32 (DRV0464 $b, 0, 0)), 0, (DrovaneXForm42 $l)))>;

// Cross-lane reads (339: value, lane; 340: value, lane, the packed
// lane-mode codes). The cross-lane permute exists in two forms, told apart
// by the feature groups: 6 (clper without the warp lane mask) and 5 (clper
// with it). Each read takes the convergent row of its group (660 for 339,
// 612 for 340): the value and the lane in its sources; 340's codes are
// packed as a modifier list is (count in bits 4-7, a code a byte), so they
// are its trailing list as they stand.
def DrovaneLaneRead : SDNode<"DrovaneISD::node(339)", SDTypeProfile<1, 2, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>]>>;
def DrovaneLaneReadCodes
    : SDNode<"DrovaneISD::node(340)", SDTypeProfile<1, 3, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>, SDTCisVT<3, i64>]>>;
// The chained reads (337, 338: chain, value, the lane word, its mode bit[,
// the packed codes]), which the sub-group lane mask makes, take the same
// rows: the mode bit is bit 2 of the lane word the row already reads.
def DrovaneLaneReadChained
    : SDNode<"DrovaneISD::node(337)", SDTypeProfile<1, 3, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>, SDTCisVT<3, i32>]>,
             [SDNPHasChain]>;
def DrovaneLaneReadChainedCodes
    : SDNode<"DrovaneISD::node(338)",
             SDTypeProfile<1, 4, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>, SDTCisVT<3, i32>, SDTCisVT<4, i64>]>,
             [SDNPHasChain]>;
foreach T = [i32, f32, f16, i16, v2f16, v2i16, v4i8] in {
def : Pat<(T (DrovaneLaneRead T:$v, i32:$l)), (T (DRV0660 $v, 0, $l, 0, 0))>;
def : Pat<(T (DrovaneLaneReadCodes T:$v, i32:$l, (i64 imm:$k))), (T (DRV0612 $v, 0, $l, 0, (DrovaneWideImm $k)))>;
def : Pat<(T (DrovaneLaneReadChained T:$v, i32:$l, (i32 imm))), (T (DRV0660 $v, 0, $l, 0, 0))>;
def : Pat<(T (DrovaneLaneReadChainedCodes T:$v, i32:$l, (i32 imm), (i64 imm:$k))),
          (T (DRV0612 $v, 0, $l, 0, (DrovaneWideImm $k)))>;
}

// Screen-space derivatives on the GPUs with the delta instruction (the
// lowering leaves them only there): the row of each form takes the value of
// at most one word in both sources, so the instruction reads no other
// register. 1410 x coarse on 1015, 1411 x fine on 1017, 1412 y coarse on
// 1018, 1413 y fine on 1019 (feature group 8).
multiclass DrovaneDerivative<SDPatternOperator op, Instruction Row> {
  foreach T = [f32, f16, v2f16] in
  def : Pat<(T (op T:$v)), (T (Row $v, 0, $v, 0, 0))>;
}
defm : DrovaneDerivative<drovane_intrinsic_1410, DRV1015>;
defm : DrovaneDerivative<drovane_intrinsic_1411, DRV1017>;
defm : DrovaneDerivative<drovane_intrinsic_1412, DRV1018>;
defm : DrovaneDerivative<drovane_intrinsic_1413, DRV1019>;

// The pilot's store into its FAU buffer, "llvm.drovane.1555" (and 1604,
// which becomes it): chain, the byte offset, the value, the buffer's
// address. A store like any other: the store row of the value's size with
// the address, the buffer's plus the offset widened (add row 693), in its
// one address source. Three halves are two stores, a word and a half
// (vexa_drovane_isel_three_halves.cpp).
multiclass DrovaneFauBufferStore<list<ValueType> Types, Instruction Store> {
  foreach T = Types in
  def : Pat<(drovane_intrinsic_1555 i32:$o, T:$v, i64:$a),
            (Store $v, 0, (i64 (DRV0693 $a, 0, DrovaneWideAddress<(i32 $o)>.Out, 0, 0)), 0, 0, 0, 0, 0, 0, 0, 0)>;
}
defm : DrovaneFauBufferStore<[i32, f32, v2f16, v2i16, v4i8], DRV1909>;
defm : DrovaneFauBufferStore<[f16, i16, v2i8], DRV1908>;
defm : DrovaneFauBufferStore<[i8], DRV1911>;
defm : DrovaneFauBufferStore<[i64, f64, v4f16, v4i16, v2i32, v2f32, v8i8], DRV1910>;
defm : DrovaneFauBufferStore<[v3i32, v3f32], DRV1922>;
defm : DrovaneFauBufferStore<[v4i32, v4f32, v8f16, v8i16, v2i64, v2f64, v16i8], DRV1927>;
