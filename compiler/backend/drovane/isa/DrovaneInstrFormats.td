//===-- DrovaneInstrFormats.td - Drovane instruction formats --------------===//
//
// The operand model: definitions, then each source followed by its modifier
// operand, then the trailing operand. Source and modifier operands have type
// Drovane::OPERAND_SRC (100), the trailing operand Drovane::OPERAND_TRAILING
// (102); OPERAND_MOD (101) is reserved for hand-made descriptors. A source
// carries the register class a register there must have; the modifier after
// it is an immediate.
//
// The flag word (TSFlags): bit 0 width class (1 when every register operand
// is 64-bit), bits 1-3 unit class (0 none, 1 first slot, 2 second slot,
// 3 split, 4 opcode 1964), bits 4-14 table index (n - 354 for Drovane
// instructions, 2047 for the target pseudos), bits 15-20 the bytes a
// memory row stores (0 where the description gives none).
//
//===----------------------------------------------------------------------===//

class DrovaneSrc<RegisterClass rc> : RegisterOperand<rc> {
  let OperandNamespace = "Drovane";
  let OperandType = "OPERAND_SRC";
}
def DrovaneSrcGPRegs : DrovaneSrc<GPRegs>;
def DrovaneSrcGP64Regs : DrovaneSrc<GP64Regs>;
def DrovaneSrcGP96Regs : DrovaneSrc<GP96Regs>;
def DrovaneSrcGP128Regs : DrovaneSrc<GP128Regs>;
def DrovaneSrcGP160Regs : DrovaneSrc<GP160Regs>;
def DrovaneSrcGP192Regs : DrovaneSrc<GP192Regs>;
def DrovaneSrcGP224Regs : DrovaneSrc<GP224Regs>;
def DrovaneSrcGP256Regs : DrovaneSrc<GP256Regs>;
def DrovaneSrcFAU32Regs : DrovaneSrc<FAU32Regs>;

// A definition without a register class: it writes registers of several
// sizes (a split part that writes the split's word, pair or wider result).
def DrovaneDefAny : Operand<untyped> {
  let OperandType = "OPERAND_REGISTER";
}

// A source without a register class: a block, a symbol or an immediate.
def DrovaneSrcAny : Operand<i64> {
  let OperandNamespace = "Drovane";
  let OperandType = "OPERAND_SRC";
}
def DrovaneSrcMod : Operand<i64> {
  let OperandNamespace = "Drovane";
  let OperandType = "OPERAND_SRC";
}
def DrovaneTrailing : Operand<i64> {
  let OperandNamespace = "Drovane";
  let OperandType = "OPERAND_TRAILING";
}

// No record sets isPseudo: tblgen-14 would number such records first and
// break DRVn = n + 79.
class DrovaneInst<dag outs, dag ins, int unit, int width, int index, InstrItinClass itin>
    : Instruction {
  let Namespace = "Drovane";
  let OutOperandList = outs;
  let InOperandList = ins;
  let Itinerary = itin;
  let AsmString = "";
  let Size = 0;
  let hasSideEffects = 0;
  let mayLoad = 0;
  let mayStore = 0;
  let isCodeGenOnly = 1;

  bits<1> WidthClass = width;
  bits<3> UnitClass = unit;
  bits<11> TableIndex = index;
  bits<6> AccessBytes = 0;
  let TSFlags{0} = WidthClass;
  let TSFlags{3-1} = UnitClass;
  let TSFlags{14-4} = TableIndex;
  let TSFlags{20-15} = AccessBytes;
}
