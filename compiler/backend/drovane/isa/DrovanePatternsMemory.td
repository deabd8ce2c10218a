// Selection of memory accesses, integer width changes, the work-item
// registers, the workgroup barrier and direct calls: what OpenCL C kernels
// produce. Rows are chosen as in DrovanePatterns.td: the row the back end
// names for an operation where there is one (the spill table, the
// custom-inserter pseudos, the call pseudos), otherwise a row of the right
// shape and family.

// Loads and stores by register size, on the per-size rows of the spill
// table (8 bits 1809/1911, 64 bits 1808/1910, 96 bits 1820/1922, 128 bits
// 1825/1927). A store writes the value's bytes and no more: 1908 the 16-bit
// values, 1909 the words; the loads of both read the word (1806), the bits
// above a 16-bit value being undefined. One address source, three further
// address sources of 0.
//
// Every pattern below comes in two address forms: the 64-bit pointer as
// it is, and the 32-bit pointer of drovane32 zero-extended into the 64-bit
// address source. The address sources read a whole 64-bit address, so the
// high word is written (a move of 0), not merely claimed zero.
class DrovaneWideAddress<dag a> {
  dag Out = (i64 (REG_SEQUENCE GP64Regs, a, subreg_0, (DRV0979 (i32 0), 0, 0), subreg_1));
}
defvar DrovaneAddr64 = (i64 $a);
defvar DrovaneAddr32 = DrovaneWideAddress<(i32 $a)>.Out;

multiclass DrovaneLoadStore<ValueType T, Instruction Load, Instruction Store, ValueType AT, dag A> {
  def : Pat<(T (load AT:$a)), (Load A, 0, 0, 0, 0, 0, 0, 0, 0)>;
  def : Pat<(store T:$v, AT:$a), (Store $v, 0, A, 0, 0, 0, 0, 0, 0, 0, 0)>;
}
multiclass DrovaneLoadStoreBySize<ValueType AT, dag A> {
  foreach T = [f32, v2i16, v2f16, v4i8] in
  defm : DrovaneLoadStore<T, DRV1806, DRV1909, AT, A>;
  foreach T = [i16, f16, v2i8] in
  defm : DrovaneLoadStore<T, DRV1806, DRV1908, AT, A>;
  defm : DrovaneLoadStore<i8, DRV1809, DRV1911, AT, A>;
  foreach T = [f64, v2i32, v2f32, v4i16, v4f16, v8i8] in
  defm : DrovaneLoadStore<T, DRV1808, DRV1910, AT, A>;
  foreach T = [v3i32, v3f32] in
  defm : DrovaneLoadStore<T, DRV1820, DRV1922, AT, A>;
  foreach T = [v4i32, v4f32, v2i64, v2f64, v8i16, v8f16, v16i8] in
  defm : DrovaneLoadStore<T, DRV1825, DRV1927, AT, A>;
}
defm : DrovaneLoadStoreBySize<i64, DrovaneAddr64>;
defm : DrovaneLoadStoreBySize<i32, DrovaneAddr32>;
// Three halves or 16-bit integers (six bytes) where their alignment is at
// least eight bytes: a load reads them with the 64-bit row, the two bytes
// past them (in the same aligned eight bytes) as the undefined upper half
// of word 1; a store writes the six bytes only, the first word with the
// word row and the third half with the 16-bit row four bytes on, since the
// two bytes past them may belong to another value (the selector's
// preprocessing splits the store, vexa_drovane_isel_three_halves.cpp).
def DrovaneLoadAligned8 : PatFrag<(ops node:$a), (load node:$a)> {
  let IsLoad = 1;
  let MinAlignment = 8;
}
multiclass DrovaneThreeHalfMemory<ValueType AT, dag A> {
  foreach T = [v3f16, v3i16] in
  def : Pat<(T (DrovaneLoadAligned8 AT:$a)), (DRV1808 A, 0, 0, 0, 0, 0, 0, 0, 0)>;
}
defm : DrovaneThreeHalfMemory<i64, DrovaneAddr64>;
defm : DrovaneThreeHalfMemory<i32, DrovaneAddr32>;
// The words and the 64-bit integers, which DrovanePatterns.td gives for
// 64-bit pointers only.
defm : DrovaneLoadStore<i32, DRV1806, DRV1909, i32, DrovaneAddr32>;
defm : DrovaneLoadStore<i64, DRV1808, DRV1910, i32, DrovaneAddr32>;

// Narrow values in a word: the bits above the value are undefined, so a
// zero extension masks them and a sign extension shifts the value up and
// back down arithmetically.
class DrovaneZeroWord<dag a, int mask> {
  dag Out = (DRV0696 a, 0, (i32 mask), 0, 0);
}
class DrovaneSignWord<dag a, int shift> {
  dag Out = (DRV0710 (i32 (DRV0706 a, 0, (i32 shift), 0, 0)), 0, (i32 shift), 0, 0);
}

// Extending loads of bytes and halves into a word: the 8-bit and the
// 16-bit row, then the extension.
multiclass DrovaneExtLoad<PatFrag zext, PatFrag sext, PatFrag ext, Instruction Load, int mask, int shift,
                          ValueType AT, dag A> {
  def : Pat<(i32 (zext AT:$a)), DrovaneZeroWord<(i32 (Load A, 0, 0, 0, 0, 0, 0, 0, 0)), mask>.Out>;
  def : Pat<(i32 (sext AT:$a)), DrovaneSignWord<(i32 (Load A, 0, 0, 0, 0, 0, 0, 0, 0)), shift>.Out>;
  def : Pat<(i32 (ext AT:$a)), (i32 (Load A, 0, 0, 0, 0, 0, 0, 0, 0))>;
}

// Extending loads into an i64: the word as above, then its high word.
multiclass DrovaneExtLoad64<PatFrag zext, PatFrag sext, PatFrag ext, dag zword, dag sword, dag word, ValueType AT> {
  def : Pat<(i64 (zext AT:$a)), (REG_SEQUENCE GP64Regs, zword, subreg_0, (DRV0979 (i32 0), 0, 0), subreg_1)>;
  def : Pat<(i64 (sext AT:$a)),
            (REG_SEQUENCE GP64Regs, sword, subreg_0, (DRV0710 sword, 0, (i32 31), 0, 0), subreg_1)>;
  def : Pat<(i64 (ext AT:$a)), (REG_SEQUENCE GP64Regs, word, subreg_0, (i32 (IMPLICIT_DEF)), subreg_1)>;
}

// Truncating stores of a word: the byte row and the 16-bit row write the
// low bits; of a 64-bit value, the word row its low word.
multiclass DrovaneNarrowMemory<ValueType AT, dag A> {
  defm : DrovaneExtLoad<zextloadi8, sextloadi8, extloadi8, DRV1809, 255, 24, AT, A>;
  defm : DrovaneExtLoad<zextloadi16, sextloadi16, extloadi16, DRV1806, 65535, 16, AT, A>;
  defm : DrovaneExtLoad64<zextloadi8, sextloadi8, extloadi8,
                          DrovaneZeroWord<(i32 (DRV1809 A, 0, 0, 0, 0, 0, 0, 0, 0)), 255>.Out,
                          DrovaneSignWord<(i32 (DRV1809 A, 0, 0, 0, 0, 0, 0, 0, 0)), 24>.Out,
                          (i32 (DRV1809 A, 0, 0, 0, 0, 0, 0, 0, 0)), AT>;
  defm : DrovaneExtLoad64<zextloadi16, sextloadi16, extloadi16,
                          DrovaneZeroWord<(i32 (DRV1806 A, 0, 0, 0, 0, 0, 0, 0, 0)), 65535>.Out,
                          DrovaneSignWord<(i32 (DRV1806 A, 0, 0, 0, 0, 0, 0, 0, 0)), 16>.Out,
                          (i32 (DRV1806 A, 0, 0, 0, 0, 0, 0, 0, 0)), AT>;
  defm : DrovaneExtLoad64<zextloadi32, sextloadi32, extloadi32, (i32 (DRV1806 A, 0, 0, 0, 0, 0, 0, 0, 0)),
                          (i32 (DRV1806 A, 0, 0, 0, 0, 0, 0, 0, 0)), (i32 (DRV1806 A, 0, 0, 0, 0, 0, 0, 0, 0)), AT>;
  def : Pat<(truncstorei8 i32:$v, AT:$a), (DRV1911 $v, 0, A, 0, 0, 0, 0, 0, 0, 0, 0)>;
  // A 16-bit value lives in its word too (mad_hi of chars is computed so).
  def : Pat<(truncstorei8 i16:$v, AT:$a), (DRV1911 $v, 0, A, 0, 0, 0, 0, 0, 0, 0, 0)>;
  def : Pat<(truncstorei16 i32:$v, AT:$a), (DRV1908 $v, 0, A, 0, 0, 0, 0, 0, 0, 0, 0)>;
  def : Pat<(truncstorei32 i64:$v, AT:$a),
            (DRV1909 (i32 (EXTRACT_SUBREG $v, subreg_0)), 0, A, 0, 0, 0, 0, 0, 0, 0, 0)>;
}
defm : DrovaneNarrowMemory<i64, DrovaneAddr64>;
defm : DrovaneNarrowMemory<i32, DrovaneAddr32>;

// The address of a three-element access's third element
// ("llvm.drovane.1561": the address plus the byte offset) that the
// pre-selection lowering did not join to a pair's access: the add rows
// (692 on 32-bit addresses, 693 on 64-bit ones).
def : Pat<(i64 (drovane_intrinsic_1561 i64:$a, i64:$b)), (DRV0693 $a, 0, $b, 0, 0)>;
def : Pat<(i32 (drovane_intrinsic_1561 i32:$a, i32:$b)), (DRV0692 $a, 0, $b, 0, 0)>;

// Integer width changes of i8 and i16 (the truncate combine leaves results
// narrower than 32 bits to selection): every one lives in a word, so a
// truncation is a copy of the word (of the low word of an i64).
foreach T = [i8, i16] in {
  def : Pat<(T (trunc i32:$a)), (T (COPY_TO_REGCLASS $a, GPRegs))>;
  def : Pat<(T (trunc i64:$a)), (T (COPY_TO_REGCLASS (i32 (EXTRACT_SUBREG $a, subreg_0)), GPRegs))>;
  def : Pat<(i32 (anyext T:$a)), (i32 (COPY_TO_REGCLASS $a, GPRegs))>;
  def : Pat<(i64 (anyext T:$a)),
            (REG_SEQUENCE GP64Regs, (i32 (COPY_TO_REGCLASS $a, GPRegs)), subreg_0, (i32 (IMPLICIT_DEF)), subreg_1)>;
}
def : Pat<(i8 (trunc i16:$a)), (i8 (COPY_TO_REGCLASS $a, GPRegs))>;
def : Pat<(i16 (anyext i8:$a)), (i16 (COPY_TO_REGCLASS $a, GPRegs))>;
multiclass DrovaneNarrowExtend<ValueType T, int mask, int shift> {
  def : Pat<(i32 (zext T:$a)), DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), mask>.Out>;
  def : Pat<(i32 (sext T:$a)), DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), shift>.Out>;
  def : Pat<(i64 (zext T:$a)),
            (REG_SEQUENCE GP64Regs, DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), mask>.Out, subreg_0,
                                    (DRV0979 (i32 0), 0, 0), subreg_1)>;
  // The high word is the sign of the low one.
  def : Pat<(i64 (sext T:$a)),
            (REG_SEQUENCE GP64Regs, DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), shift>.Out, subreg_0,
                                    (DRV0710 DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), shift>.Out, 0,
                                             (i32 31), 0, 0), subreg_1)>;
}
defm : DrovaneNarrowExtend<i8, 255, 24>;
defm : DrovaneNarrowExtend<i16, 65535, 16>;
// A byte widened to 16 bits (a bool's truth value picked at low
// precision) is widened in its word as to 32: the bits above 16 are the
// i16's undefined ones.
def : Pat<(i16 (zext i8:$a)), (i16 DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), 255>.Out)>;
def : Pat<(i16 (sext i8:$a)), (i16 DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), 24>.Out)>;
// An i16 sign-extended from its low byte in place: the byte's sign
// extension in the word, whose low half it is.
def : Pat<(i16 (sext_inreg i16:$a, i8)), (i16 DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), 24>.Out)>;

// Narrow constants: the word's constant move (its upper bits do not
// matter).
def DrovaneNarrowImm : SDNodeXForm<imm, [{
  return CurDAG->getTargetConstant(N->getZExtValue(), SDLoc(N), MVT::i32);
}]>;
def : Pat<(i16 imm:$v), (i16 (DRV0979 (i32 (DrovaneNarrowImm $v)), 0, 0))>;
def : Pat<(i8 imm:$v), (i8 (DRV0979 (i32 (DrovaneNarrowImm $v)), 0, 0))>;

// The workgroup barrier ("llvm.drovane.1391"): the bare side-effect
// message of the first slot's second group, after which the clause ends.
def : Pat<(drovane_intrinsic_1391), (DRV1521)>;
// The memory fence (322, over its chain) of mem_fence, the fences of the
// C11 atomics and the sub-group barrier: the same message, which waits
// for every memory message still outstanding, so that no access after it
// passes one before it, whatever alias analysis says of the two.
def DrovaneFence : SDNode<"DrovaneISD::FENCE", SDTypeProfile<0, 0, []>, [SDNPHasChain, SDNPSideEffect]>;
def : Pat<(DrovaneFence), (DRV1521)>;

// The work-item register pairs ("llvm.drovane.1471" and 1472) read a word
// and reinterpret it (291) as v2i16: the same register.
def DrovaneReinterpretWord : SDNode<"DrovaneISD::REINTERPRET", SDTypeProfile<1, 1, []>>;
def : Pat<(v2i16 (DrovaneReinterpretWord i32:$a)), (v2i16 (COPY_TO_REGCLASS $a, GPRegs))>;

// Direct calls (314) of the functions a kernel keeps, as the built-in
// library's work-item functions are until they are inlined: the
// immediate-target pseudos, 171 for 64-bit pointers (return address in
// D24), 170 for 32-bit ones (R48). The argument registers and the glue
// follow as the node's further operands.
def DrovaneCallDirect : SDNode<"DrovaneISD::CALL", SDTypeProfile<0, -1, [SDTCisInt<0>]>,
                               [SDNPHasChain, SDNPOptInGlue, SDNPOutGlue, SDNPVariadic]>;
def : Pat<(DrovaneCallDirect (i64 tglobaladdr:$f)), (DRV0171 tglobaladdr:$f)>;
def : Pat<(DrovaneCallDirect (i32 tglobaladdr:$f)), (DRV0170 tglobaladdr:$f)>;

// The indirect branch of a divergent switch (brind on the block address of
// space 8 that the switch rewriting computes with selects): row 1131, the
// address in its source; a 64-bit address by its low word. A block address
// is the block itself, as an immediate of the selects or, standing alone,
// in a word move (vexa_drovane_isel.cpp).
def : Pat<(brind i32:$a), (DRV1131 $a, 0, 0)>;
def : Pat<(brind i64:$a), (DRV1131 (i32 (EXTRACT_SUBREG $a, subreg_0)), 0, 0)>;
// Arithmetic of i8 and i16 on the 32-bit rows: the low bits of a word's
// sum, difference, product and logic do not depend on the bits above,
// which stay undefined. Selects take the word's select row.
foreach T = [i8, i16] in {
  foreach P = [[add, DRV0692], [sub, DRV0694], [and, DRV0696], [or, DRV0698], [xor, DRV0700], [mul, DRV0702]] in
  def : Pat<(T (!cast<SDNode>(P[0]) T:$a, T:$b)), (T (!cast<Instruction>(P[1]) $a, 0, $b, 0, 0))>;
  def : Pat<(T (select i32:$c, T:$a, T:$b)), (T DrovaneSelectWord<(i32 $c), (T $a), (T $b)>.Out)>;
}
// A narrow shift amount has undefined bits above its width as well, which
// the word's shift would read: it is masked to the width less one (a
// larger amount has no defined result).
// A right shift reads the bits above the value too: a logical one shifts
// the value's zero extension, an arithmetic one its sign extension.
multiclass DrovaneNarrowShift<ValueType T, int mask, int valueMask, int shift> {
  defvar Amount = DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $b, GPRegs)), mask>.Out;
  def : Pat<(T (shl T:$a, T:$b)), (T (DRV0706 $a, 0, Amount, 0, 0))>;
  def : Pat<(T (srl T:$a, T:$b)),
            (T (DRV0708 DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), valueMask>.Out, 0, Amount, 0, 0))>;
  def : Pat<(T (sra T:$a, T:$b)),
            (T (DRV0710 DrovaneSignWord<(i32 (COPY_TO_REGCLASS $a, GPRegs)), shift>.Out, 0, Amount, 0, 0))>;
}
defm : DrovaneNarrowShift<i8, 7, 255, 24>;
defm : DrovaneNarrowShift<i16, 15, 65535, 16>;

// The one-bit sign extension (312) that no instruction took as its "m1"
// modifier: bit 0 of the operand spread over the result, 0 - (x & 1) on
// the word's logic and subtraction rows. The select lowering puts it over
// a truth value of another width than the result; an i64 truth value
// decides by its low word, an i64 result has the word in both halves.
def DrovaneBitSpread : SDNode<"DrovaneISD::node(312)", SDTypeProfile<1, 1, [SDTCisInt<0>, SDTCisInt<1>]>>;
class DrovaneSpreadWord<dag x> {
  dag Out = (DRV0694 (i32 0), 0, (i32 (DRV0696 x, 0, (i32 1), 0, 0)), 0, 0);
}
foreach C = [i8, i16, i32] in {
  foreach T = [i8, i16, i32] in
  def : Pat<(T (DrovaneBitSpread C:$c)), (T DrovaneSpreadWord<(i32 (COPY_TO_REGCLASS $c, GPRegs))>.Out)>;
  def : Pat<(i64 (DrovaneBitSpread C:$c)),
            (REG_SEQUENCE GP64Regs, DrovaneSpreadWord<(i32 (COPY_TO_REGCLASS $c, GPRegs))>.Out, subreg_0,
                                    DrovaneSpreadWord<(i32 (COPY_TO_REGCLASS $c, GPRegs))>.Out, subreg_1)>;
}
foreach T = [i8, i16, i32] in
def : Pat<(T (DrovaneBitSpread i64:$c)), (T DrovaneSpreadWord<(i32 (EXTRACT_SUBREG $c, subreg_0))>.Out)>;
def : Pat<(i64 (DrovaneBitSpread i64:$c)),
          (REG_SEQUENCE GP64Regs, DrovaneSpreadWord<(i32 (EXTRACT_SUBREG $c, subreg_0))>.Out, subreg_0,
                                  DrovaneSpreadWord<(i32 (EXTRACT_SUBREG $c, subreg_0))>.Out, subreg_1)>;
// A narrow truth value is 0 or 1 in its own width only: the bits above it
// in the word are undefined (a truncated word keeps them), so the select
// row gets the condition masked to its width.
multiclass DrovaneNarrowSelect<ValueType C, int mask> {
  foreach T = [i8, i16, i32, f32, f16, v2f16, v2i16, v4i8] in
  def : Pat<(T (select C:$c, T:$a, T:$b)),
            (T DrovaneSelectWord<DrovaneZeroWord<(i32 (COPY_TO_REGCLASS $c, GPRegs)), mask>.Out, (T $a), (T $b)>.Out)>;
}
defm : DrovaneNarrowSelect<i8, 255>;
defm : DrovaneNarrowSelect<i16, 65535>;

// FP constants: the constant move of their bits (a half's in the low
// half of the word).
def DrovaneFPBits : SDNodeXForm<fpimm, [{
  return CurDAG->getTargetConstant(N->getValueAPF().bitcastToAPInt().getZExtValue(), SDLoc(N),
                                   N->getValueType(0) == MVT::f64 ? MVT::i64 : MVT::i32);
}]>;
def : Pat<(f32 fpimm:$v), (f32 (DRV0979 (i32 (DrovaneFPBits $v)), 0, 0))>;
def : Pat<(f64 fpimm:$v), (f64 (DRV0980 (i64 (DrovaneFPBits $v)), 0, 0))>;
def : Pat<(f16 fpimm:$v), (f16 (DRV0979 (i32 (DrovaneFPBits $v)), 0, 0))>;

// A global's address (constant tables, program-scope variables): the
// 64-bit constant move with the global in its source slot, which the
// object's code relocation resolves.
def DrovaneTargetGlobal : SDNodeXForm<globaladdr, [{
  auto *G = cast<GlobalAddressSDNode>(N);
  return CurDAG->getTargetGlobalAddress(G->getGlobal(), SDLoc(N), N->getValueType(0), G->getOffset());
}]>;
def : Pat<(i64 globaladdr:$g), (DRV0980 (i64 (DrovaneTargetGlobal $g)), 0, 0)>;
def : Pat<(i32 globaladdr:$g), (DRV0979 (i32 (DrovaneTargetGlobal $g)), 0, 0)>;

// Byte lanes 1-3 (301-303) that no instruction took as a source modifier:
// the lane shifted down to the bottom of the word, the bits above it left
// undefined as for every narrow value. The high 16-bit lane (306, which
// the work-item pairs of 1471/1472 read their second id from) is in both
// halves of its result, a vector's as well: DrovanePatternsShader.td.
multiclass DrovaneLaneShift<int kind, ValueType T, ValueType V, int shift> {
  def : Pat<(T (DrovaneLaneNode<kind> V:$x)), (T (DRV0708 $x, 0, (i32 shift), 0, 0))>;
}
defm : DrovaneLaneShift<301, i8, v4i8, 8>;
// A pair of bytes (a vec2 of truth values at low precision) has lane 1 too.
defm : DrovaneLaneShift<301, i8, v2i8, 8>;
defm : DrovaneLaneShift<302, i8, v4i8, 16>;
defm : DrovaneLaneShift<303, i8, v4i8, 24>;
defm : DrovaneLaneShift<301, i8, v2i8, 8>;

// The alpha test ("llvm.drovane.1390", memory kind 688: the coverage value
// and a word; the test's result and the chain): the alpha-test pseudo 177,
// which the custom inserter expands into message 1094.
def DrovaneAlphaTest : SDNode<"DrovaneISD::STORE_1390", SDTypeProfile<1, 2, [SDTCisVT<0, i32>, SDTCisVT<2, i32>]>,
                              [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;
foreach T = [f32, f16] in
def : Pat<(DrovaneAlphaTest T:$c, i32:$w), (DRV0177 $c, 0, $w, 0, 0)>;

// Atomic read-modify-write of a word: one message row per operation
// (drovane_isa.txt), the value sent in source 0, where the old value comes
// back, then the address as two words, low and high; a compare-exchange
// sends its comparison value before the address. A subtraction arrives as
// an addition of the negated value.
class DrovaneAtomicAddress<dag a> {
  dag Low = (i32 (EXTRACT_SUBREG a, subreg_0));
  dag High = (i32 (EXTRACT_SUBREG a, subreg_1));
}
multiclass DrovaneAtomicWord<ValueType AT, dag Low, dag High> {
  foreach P = [[atomic_load_add_32, DRV1076], [atomic_load_and_32, DRV1091], [atomic_load_or_32, DRV1092],
               [atomic_load_xor_32, DRV1085], [atomic_swap_32, DRV1100], [atomic_load_min_32, DRV1078],
               [atomic_load_max_32, DRV1080], [atomic_load_umin_32, DRV1095], [atomic_load_umax_32, DRV1072]] in
  def : Pat<(i32 (!cast<PatFrags>(P[0]) AT:$a, i32:$v)), (!cast<Instruction>(P[1]) $v, 0, Low, 0, High, 0, 0)>;
  def : Pat<(i32 (atomic_cmp_swap_32 AT:$a, i32:$c, i32:$v)), (DRV1077 $v, 0, $c, 0, Low, 0, High, 0, 0)>;
  // An atomic store of a word (the release of a pipe's lock) is the
  // exchange whose old value nobody reads: atomic, and ordered as the
  // read-modify-write messages are.
  def : Pat<(atomic_store_32 AT:$a, i32:$v), (DRV1100 $v, 0, Low, 0, High, 0, 0)>;
}
defm : DrovaneAtomicWord<i64, DrovaneAtomicAddress<(i64 $a)>.Low, DrovaneAtomicAddress<(i64 $a)>.High>;
defm : DrovaneAtomicWord<i32, (i32 $a), (DRV0979 (i32 0), 0, 0)>;

// Atomic loads of a word or narrower, and atomic stores narrower than a
// word: one access of an aligned value is atomic, so they take the plain
// rows of their size (the 8-bit rows for bytes, the 16-bit store for halves,
// the word rows otherwise; loads of halves read the word);
// the memory operand keeps the ordering for the passes that read it. A
// word's atomic store is the exchange above, which the scheduler orders as
// the other atomics.
multiclass DrovaneAtomicLoadStore<ValueType AT, dag A> {
  foreach P = [[atomic_load_32, i32, DRV1806], [atomic_load_16, i32, DRV1806], [atomic_load_16, i16, DRV1806],
               [atomic_load_8, i32, DRV1809], [atomic_load_8, i8, DRV1809]] in
  def : Pat<(P[1] (!cast<PatFrag>(P[0]) AT:$a)), (!cast<Instruction>(P[2]) A, 0, 0, 0, 0, 0, 0, 0, 0)>;
  foreach P = [[atomic_store_16, i32, DRV1908], [atomic_store_16, i16, DRV1908], [atomic_store_8, i32, DRV1911],
               [atomic_store_8, i8, DRV1911]] in
  def : Pat<(!cast<PatFrag>(P[0]) AT:$a, P[1]:$v), (!cast<Instruction>(P[2]) $v, 0, A, 0, 0, 0, 0, 0, 0, 0, 0)>;
}
defm : DrovaneAtomicLoadStore<i64, DrovaneAddr64>;
defm : DrovaneAtomicLoadStore<i32, DrovaneAddr32>;
