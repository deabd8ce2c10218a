//===-- DrovaneRegisterInfo.td - Drovane registers and classes ------------===//
//
// The numbers here are the target's: tblgen numbers registers by name (one-part
// names first, then numerically within a prefix), sub-register indices by name
// for the ten defined below and in order of discovery for the concatenations it
// synthesizes, and classes by size, then by member count, then by name. Other
// code compares these numbers directly, and the tests pin them.
//
//===----------------------------------------------------------------------===//

let Namespace = "Drovane" in {

// Lane k of a tuple: bits 32k .. 32k + 31.
foreach k = 0-7 in
  def subreg_#k : SubRegIndex<32, !mul(32, k)>;

// The only concatenations that carry a name of their own; tblgen synthesizes
// the other 25 (subreg_a_..._subreg_b) while it finds the shorter tuples inside
// the longer ones.
def subreg_0_subreg_1 : SubRegIndex<64, 0> {
  let CoveringSubRegIndices = [subreg_0, subreg_1];
}
def subreg_2_subreg_3 : SubRegIndex<64, 64> {
  let CoveringSubRegIndices = [subreg_2, subreg_3];
}

class DrovaneReg<string n, list<int> dwarf> : Register<n> {
  let DwarfNumbers = dwarf;
}

// A tuple of consecutive general registers from R<first>; its sub-registers are
// its lanes, so that every shorter tuple inside it is found by tblgen.
class DrovaneTuple<string n, int first, list<int> lanes>
    : RegisterWithSubRegs<n, !foreach(i, lanes, !cast<Register>("R" # !add(first, i)))> {
  let SubRegIndices = !foreach(i, lanes, !cast<SubRegIndex>("subreg_" # i));
  let CoveredBySubRegs = 1;
}

foreach k = 0-63 in
  def R#k : DrovaneReg<"r" # k, [k]>;
def RN : DrovaneReg<"rn", [64]>;
def RN1 : DrovaneReg<"rn1", [65]>;
// Pseudo registers with a unit of their own. ImpReg is in no class.
def HiddenReg : DrovaneReg<"hidden", [66]>;
def ImpReg : DrovaneReg<"imp", [67]>;
// The temporaries share their first DWARF number with ImpReg; the reverse
// lookup gives T0.
foreach k = 0-7 in
  def T#k : DrovaneReg<"t" # k, [!add(67, k)]>;
// The fast-access uniform registers.
foreach k = 0-127 in
  def UR#k : Register<"u" # k>;

def DN : RegisterWithSubRegs<"dn", [RN, RN1]> {
  let SubRegIndices = [subreg_0, subreg_1];
  let CoveredBySubRegs = 1;
}
foreach k = 0-31 in
  def D#k : DrovaneTuple<"d" # k, !mul(2, k), [0, 1]>;
foreach k = 0-30 in
  def P#k : DrovaneTuple<"p" # k, !mul(2, k), [0, 1, 2]>;
foreach k = 0-15 in
  def Q#k : DrovaneTuple<"q" # k, !mul(4, k), [0, 1, 2, 3]>;
foreach k = 0-59 in
  def QUI#k : DrovaneTuple<"qui" # k, k, [0, 1, 2, 3, 4]>;
foreach k = 0-58 in
  def S#k : DrovaneTuple<"s" # k, k, [0, 1, 2, 3, 4, 5]>;
foreach k = 0-57 in
  def SEP#k : DrovaneTuple<"sep" # k, k, [0, 1, 2, 3, 4, 5, 6]>;
foreach k = 0-56 in
  def O#k : DrovaneTuple<"o" # k, k, [0, 1, 2, 3, 4, 5, 6, 7]>;

} // Namespace = "Drovane"

// Allocation order 1 (feature numregsvsnumthreads): tuples within R0-R15, then
// within R48-R63, then the rest, so that a function needing few registers stays
// inside those 32. The selector is C++ (vexa_drovane_register_info.h).
class DrovaneRegClass<list<ValueType> types, int size, int align, dag members,
                      int cost, list<dag> order1>
    : RegisterClass<"Drovane", types, align, members> {
  let Size = size;
  let CopyCost = cost;
  let AltOrders = order1;
  let AltOrderSelect = [{ return drovane_alloc_order_select(MF); }];
}

def FAU32Regs : RegisterClass<"Drovane", [i8, i16, f16, i32, f32, v2i8, v4i8, v2i16, v2f16], 32,
                              (sequence "UR%u", 0, 127)> {
  let Size = 32;
  let CopyCost = 1;
}

def GPRegs : DrovaneRegClass<[i8, i16, f16, i32, f32, v2i8, v4i8, v2i16, v2f16], 32, 32,
    (add (sequence "R%u", 0, 63), RN, RN1, (sequence "T%u", 0, 7), HiddenReg), 1,
    [(add (sequence "R%u", 0, 15), (sequence "R%u", 48, 63), (sequence "R%u", 16, 47),
          RN, RN1, (sequence "T%u", 0, 7))]>;

def GP64Regs : DrovaneRegClass<[i64, f64, v8i8, v3i16, v4i16, v3f16, v4f16, v2i32, v2f32], 64, 64,
    (add (sequence "D%u", 0, 31), DN), 2,
    [(add (sequence "D%u", 0, 7), (sequence "D%u", 24, 31), (sequence "D%u", 8, 23), DN)]>;

def GP96Regs : DrovaneRegClass<[v3i32, v3f32], 96, 128, (sequence "P%u", 0, 30), 3,
    [(add (sequence "P%u", 0, 6), (sequence "P%u", 24, 30), (sequence "P%u", 7, 23))]>;

def GP128Regs : DrovaneRegClass<[v16i8, v8i16, v8f16, v4i32, v4f32, v2i64, v2f64], 128, 128,
    (sequence "Q%u", 0, 15), 4,
    [(add (sequence "Q%u", 0, 3), (sequence "Q%u", 12, 15), (sequence "Q%u", 4, 11))]>;

def GP160Regs : DrovaneRegClass<[untyped], 160, 256, (sequence "QUI%u", 0, 59), 5,
    [(add (sequence "QUI%u", 0, 11), (sequence "QUI%u", 48, 59), (sequence "QUI%u", 12, 47))]>;

def GP192Regs : DrovaneRegClass<[untyped], 192, 256, (sequence "S%u", 0, 58), 6,
    [(add (sequence "S%u", 0, 10), (sequence "S%u", 48, 58), (sequence "S%u", 11, 47))]>;

def GP224Regs : DrovaneRegClass<[untyped], 224, 256, (sequence "SEP%u", 0, 57), 7,
    [(add (sequence "SEP%u", 0, 9), (sequence "SEP%u", 48, 57), (sequence "SEP%u", 10, 47))]>;

def GP256Regs : DrovaneRegClass<[untyped], 256, 256, (sequence "O%u", 0, 56), 8,
    [(add (sequence "O%u", 0, 8), (sequence "O%u", 48, 56), (sequence "O%u", 9, 47))]>;

// Call-preserved registers: R16-R63 and the tuples within them (the mask takes
// every tuple whose lanes are all preserved).
def DrovaneCC_CSR : CalleeSavedRegs<(add (sequence "R%u", 16, 63), (sequence "D%u", 8, 31),
                                         (sequence "P%u", 8, 30), (sequence "Q%u", 4, 15))>;
def DrovaneSRTBlendCC_CSR : CalleeSavedRegs<(add)>;
def EntryPointCC_CSR : CalleeSavedRegs<(add)>;
