/*
 * Tells LLVM's selection DAG which types the Drovane registers hold and, for each operation and
 * type, whether the node is selected as it stands (Legal), handed to the target's own hooks
 * (Custom) or rewritten by LLVM (Expand, Promote). The constructor does this once: register
 * classes first, then the properties LLVM derives from them, then the action tables that the
 * legaliser reads later. The tables are filled in bulk from type lists and predicates, and a later
 * entry replaces an earlier one, so the order of statements carries meaning. The
 * calling-convention overrides at the end split three-element vectors into single elements and
 * have to agree with each other.
 */
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

using namespace llvm;

bool llvm::drovane_vt_scalar_int(MVT VT)
{
    return VT.isScalarInteger();
}

// Holds for integer vectors as well as scalars, as LLVM's isInteger does, so an action set through
// it reaches both i32 and v4i32.
bool llvm::drovane_vt_int(MVT VT)
{
    return VT.isInteger();
}

bool llvm::drovane_vt_int_vector(MVT VT)
{
    return VT.isVector() && VT.isInteger();
}

bool llvm::drovane_vt_small_int_vector(MVT VT)
{
    return drovane_vt_int_vector(VT) && (VT.getScalarSizeInBits() == 8 || VT.getScalarSizeInBits() == 16);
}

bool llvm::drovane_vt_scalar_float(MVT VT)
{
    // isFloatingPoint alone is also true of float vectors, hence the second test.
    return VT.isFloatingPoint() && !VT.isVector();
}

bool llvm::drovane_vt_float_vector(MVT VT)
{
    return VT.isVector() && VT.isFloatingPoint();
}

bool llvm::drovane_vt_f16_vector(MVT VT)
{
    // The vector test has to come first: asking a scalar type for its element type is an error in
    // LLVM.
    return VT.isVector() && VT.getVectorElementType() == MVT::f16;
}

bool llvm::drovane_vt_scalar(MVT VT)
{
    // True of every type that is not a vector, integer and float alike; the type list it is used
    // on does the rest of the narrowing.
    return !VT.isVector();
}

bool llvm::drovane_vt_vector(MVT VT)
{
    return VT.isVector();
}

bool llvm::drovane_vt_65_to_128_bits(MVT VT)
{
    // Other, Untyped and the like have no size to ask.
    if (!(VT.isInteger() || VT.isFloatingPoint()) || VT.isScalableVector())
        return false;
    uint64_t Bits = VT.getFixedSizeInBits();
    // Both ends are included: v3i32 (96 bits) and v4f32 (128) pass, v2f32 (64) does not.
    return Bits >= 65 && Bits <= 128;
}

// Lets a whole type list through where a predicate has to be passed.
bool llvm::drovane_vt_any(MVT)
{
    return true;
}

namespace {

// The types with a register class, in the order classes are given. LLVM 14
// has no v3i8: it widens to v4i8, which GPRegs holds.
const MVT MainTypes[] = {MVT::i8,    MVT::v2i8,  MVT::v4i8,  MVT::v8i8,  MVT::v16i8, MVT::i16,   MVT::v2i16,
                         MVT::v3i16, MVT::v4i16, MVT::v8i16, MVT::i32,   MVT::v2i32, MVT::v3i32, MVT::v4i32,
                         MVT::i64,   MVT::v2i64, MVT::f16,   MVT::v2f16, MVT::v3f16, MVT::v4f16, MVT::v8f16,
                         MVT::f32,   MVT::v2f32, MVT::v3f32, MVT::v4f32, MVT::f64,   MVT::v2f64};

// Vectors too wide for any class; only intrinsics, FABS and VAARG see them.
const MVT VeryWideTypes[] = {MVT::v8i32,  MVT::v16i32, MVT::v16i16, MVT::v16i64, MVT::v8i64, MVT::v4i64,
                             MVT::v16f16, MVT::v8f32,  MVT::v16f32, MVT::v4f64,  MVT::v8f64, MVT::v16f64};

// The integer types that get scalar actions; i1 is not among them, so its few entries are set by
// name.
const MVT ScalarInts[] = {MVT::i8, MVT::i16, MVT::i32, MVT::i64};
// One 32-bit register each.
const MVT PackedInts[] = {MVT::v2i8, MVT::v4i8, MVT::v2i16};
// The float vectors but v2f16.
const MVT FloatVectorsWide[] = {MVT::v4f16, MVT::v8f16, MVT::v2f32, MVT::v4f32, MVT::v2f64};

// Integer vectors that need more than one 32-bit register: v8i8 (64 bits) is one, v4i8 (32 bits)
// is not. Among the main types these are exactly the integer vectors outside PackedInts.
bool pWideInt(MVT VT)
{
    return drovane_vt_int_vector(VT) && VT.getFixedSizeInBits() > 32;
}

} // namespace

DrovaneTargetLowering::DrovaneTargetLowering(const TargetMachine &TM, const DrovaneSubtarget &ST)
    : TargetLowering(TM), ST(ST)
{
    setRegisterClasses();
    // Has to follow the last addRegisterClass call: from the classes LLVM works out here which
    // types are legal and how the others are promoted, split or widened. It also calls
    // findRepresentativeClass below for each type.
    computeRegisterProperties(ST.getRegisterInfo());
    // A scalar comparison yields 0 or 1, but each lane of a vector comparison yields 0 or all
    // ones, so a vector result can serve as a bit mask. Code that lowers or combines comparisons
    // has to keep the two apart.
    setBooleanContents(ZeroOrOneBooleanContent);
    setBooleanVectorContents(ZeroOrNegativeOneBooleanContent);
    setOperationActions();
    setMemoryActions();
    setFeatureActions();
    // LLVM's generic stack save, stack restore and dynamic allocation code copies to and from this
    // register.
    setStackPointerRegisterToSaveRestore(DrovaneRegisterInfo::getStackPointerReg());
    // LLVM offers a generic node to the target's combine hook only if its opcode is registered
    // here; a new combine on another generic opcode also needs an entry in this list.
    for (ISD::NodeType Kind : {ISD::ConstantFP,
                               ISD::ADD,
                               ISD::SUB,
                               ISD::FADD,
                               ISD::BUILD_VECTOR,
                               ISD::EXTRACT_VECTOR_ELT,
                               ISD::INSERT_VECTOR_ELT,
                               ISD::VECTOR_SHUFFLE,
                               ISD::AND,
                               ISD::OR,
                               ISD::XOR,
                               ISD::SRA,
                               ISD::SRL,
                               ISD::SELECT,
                               ISD::SETCC,
                               ISD::SIGN_EXTEND,
                               ISD::ZERO_EXTEND,
                               ISD::TRUNCATE,
                               ISD::SINT_TO_FP,
                               ISD::UINT_TO_FP,
                               ISD::SIGN_EXTEND_INREG,
                               ISD::FP_ROUND,
                               ISD::FP_EXTEND,
                               ISD::BITCAST,
                               ISD::FMINNUM,
                               ISD::FMAXNUM,
                               ISD::BRCOND})
        setTargetDAGCombine(Kind);
    // Through the setter, so that a command-line choice still wins.
    setJumpIsExpensive(true);
}

// Gives each main type the class whose size band holds its width. The bands do not overlap, so no
// type is given two classes: v3f16 has 48 bits, fails 8 to 32, fits 33 to 64 and goes to GP64Regs;
// v3i32 has 96 and goes to GP96Regs.
void DrovaneTargetLowering::setRegisterClasses()
{
    const struct {
        unsigned LowBits, HighBits;
        const TargetRegisterClass *RC;
    } Classes[] = {{8, 32, &Drovane::GPRegsRegClass},
                   {33, 64, &Drovane::GP64RegsRegClass},
                   {65, 96, &Drovane::GP96RegsRegClass},
                   {97, 128, &Drovane::GP128RegsRegClass}};
    for (const auto &C : Classes)
        for (MVT VT : MainTypes) {
            uint64_t Bits = VT.getFixedSizeInBits();
            if (Bits >= C.LowBits && Bits <= C.HighBits)
                addRegisterClass(VT, C.RC);
        }
}

std::pair<const TargetRegisterClass *, uint8_t>
DrovaneTargetLowering::findRepresentativeClass(const TargetRegisterInfo *TRI, MVT VT) const
{
    // Types that the 256-bit class lists are counted against that class at cost 0, so they add
    // nothing to the list scheduler's register pressure estimate. The remaining types keep LLVM's
    // choice.
    if (TRI->isTypeLegalForClass(Drovane::GP256RegsRegClass, VT))
        return {&Drovane::GP256RegsRegClass, 0};
    return TargetLowering::findRepresentativeClass(TRI, VT);
}

// Fills the table of actions per operation and type. Within a group the broad setting comes first
// and its exceptions follow; moving an exception above the bulk call would lose it.
void DrovaneTargetLowering::setOperationActions()
{
    ArrayRef<MVT> Main(MainTypes);
    // Each applies one action to a whole type list, Where to those main types that satisfy a
    // predicate.
    auto Each = [&](std::initializer_list<unsigned> Ops, ArrayRef<MVT> Types, LegalizeAction Action) {
        for (unsigned Op : Ops)
            setActionsWhere(Op, Types, Action);
    };
    auto Where = [&](std::initializer_list<unsigned> Ops, LegalizeAction Action, bool (*P)(MVT)) {
        for (unsigned Op : Ops)
            setActionsWhere(Op, Main, Action, P);
    };

    setActionsWhere(ISD::Constant, Main, Legal, drovane_vt_scalar_int);
    setActionsWhere(ISD::ConstantFP, Main, Legal, drovane_vt_scalar_float);
    setOperationAction(ISD::GlobalAddress, MVT::i64, Legal);

    for (unsigned Op : {ISD::INTRINSIC_WO_CHAIN, ISD::INTRINSIC_W_CHAIN}) {
        setOperationAction(Op, MVT::Other, Custom);
        setActionsWhere(Op, Main, Custom, drovane_vt_scalar);
        // These types have no register class, so it is the type legaliser that reads their Custom
        // entries and passes the node to the target's hooks before it would split the vector.
        setActionsWhere(Op, VeryWideTypes, Custom);
    }
    setOperationAction(ISD::INTRINSIC_VOID, MVT::Other, Custom);
    setOperationAction(ISD::INTRINSIC_VOID, MVT::i1, Custom);

    // Integer arithmetic: one register's worth natively, wider vectors by
    // words.
    for (unsigned Op :
         {ISD::ADD, ISD::MUL, ISD::SADDSAT, ISD::UADDSAT, ISD::OR, ISD::XOR, ISD::SHL, ISD::SRA, ISD::SRL}) {
        setActionsWhere(Op, Main, Legal, drovane_vt_scalar_int);
        setActionsWhere(Op, Main, Custom, pWideInt);
        // The types that fit one register: v4i8 adds in one operation, while v4i32, at 128 bits,
        // goes to the custom lowering above.
        setActionsWhere(Op, PackedInts, Legal);
    }
    // The saturating sums of i64 from LLVM's add, compare and select.
    for (unsigned Op : {ISD::SADDSAT, ISD::UADDSAT})
        setOperationAction(Op, MVT::i64, Expand);
    // Unlike the group above, scalars are Custom here too, and vectors divide by lane width rather
    // than total width: v8i16 is Custom, v4i32 is Expand. The packed types also match the
    // small-vector predicate, so their Legal entry has to come last.
    for (unsigned Op : {ISD::SUB, ISD::AND, ISD::SSUBSAT, ISD::USUBSAT}) {
        setActionsWhere(Op, Main, Custom, drovane_vt_scalar_int);
        setActionsWhere(Op, Main, Custom, drovane_vt_small_int_vector);
        setActionsWhere(Op, Main, Expand,
                        [](MVT VT) { return drovane_vt_int_vector(VT) && VT.getScalarSizeInBits() >= 32; });
        setActionsWhere(Op, PackedInts, Legal);
    }
    Each({ISD::SDIV, ISD::UDIV, ISD::SREM, ISD::UREM}, ScalarInts, Legal);
    Where({ISD::SDIV, ISD::UDIV, ISD::SREM, ISD::UREM, ISD::SMUL_LOHI, ISD::UMUL_LOHI, ISD::SDIVREM, ISD::UDIVREM,
           ISD::BSWAP},
          Expand, drovane_vt_int_vector);
    // No node yields both halves of a product, or quotient and remainder together; LLVM builds
    // them from the separate operations, and the scalar division and remainder are Legal above.
    Each({ISD::SMUL_LOHI, ISD::UMUL_LOHI, ISD::SDIVREM, ISD::UDIVREM}, ScalarInts, Expand);
    Where({ISD::SDIVREM, ISD::UDIVREM}, Expand, drovane_vt_scalar_float);
    Where({ISD::SDIVREM, ISD::UDIVREM}, Expand, drovane_vt_float_vector);
    Where({ISD::MULHU, ISD::MULHS}, Custom, drovane_vt_int);

    for (unsigned Op : {ISD::ROTL, ISD::ROTR}) {
        // Covers all the main types but the scalar integers, which get their own entries below: 32
        // and 64 bits rotate natively, narrower ones are expanded.
        setActionsWhere(Op, Main, Expand, [](MVT VT) { return !VT.isScalarInteger(); });
        setOperationAction(Op, MVT::i8, Expand);
        setOperationAction(Op, MVT::i16, Expand);
        setOperationAction(Op, MVT::i32, Legal);
        setOperationAction(Op, MVT::i64, Legal);
    }

    setActionsWhere(ISD::CTPOP, Main, Expand, drovane_vt_int_vector);
    // Promotion looks for the next wider legal type that is not itself promoted, so i8 passes over
    // i16 and is counted as i32.
    setOperationAction(ISD::CTPOP, MVT::i8, Promote);
    setOperationAction(ISD::CTPOP, MVT::i16, Promote);
    setOperationAction(ISD::CTPOP, MVT::i32, Legal);
    setOperationAction(ISD::CTPOP, MVT::i64, Custom);
    setActionsWhere(ISD::BITREVERSE, Main, Custom, drovane_vt_int);
    setOperationAction(ISD::BITREVERSE, MVT::i32, Legal);

    // Floating point: scalars and v2f16 natively.
    // Ties-to-even rounding (LLVM 14's FROUNDEVEN) is taken as FRINT is:
    // without an action it would become a library call that no library
    // here names.
    for (unsigned Op :
         {ISD::FADD, ISD::FCEIL, ISD::FTRUNC, ISD::FRINT, ISD::FNEARBYINT, ISD::FROUND, ISD::FFLOOR, ISD::FROUNDEVEN}) {
        setActionsWhere(Op, Main, Legal, drovane_vt_scalar_float);
        setActionsWhere(Op, Main, Custom, drovane_vt_f16_vector);
        setActionsWhere(Op, Main, Expand,
                        [](MVT VT) { return drovane_vt_float_vector(VT) && VT.getScalarSizeInBits() > 16; });
        // v2f16 also matches the f16-vector predicate, so this has to come after the Custom entry
        // it replaces.
        setOperationAction(Op, MVT::v2f16, Legal);
    }
    for (unsigned Op : {ISD::FSUB, ISD::FNEG}) {
        setActionsWhere(Op, Main, Custom, drovane_vt_scalar_float);
        setActionsWhere(Op, Main, Custom, drovane_vt_float_vector);
        // Narrows the two Custom settings above by total width: v4f16 and v2f32 (64 bits) stay
        // Custom, while v8f16, v4f32 and v2f64 (128 bits) are expanded.
        setActionsWhere(Op, Main, Expand, drovane_vt_65_to_128_bits);
    }
    for (unsigned Op : {ISD::FMUL, ISD::FMA}) {
        setActionsWhere(Op, Main, Legal, drovane_vt_scalar_float);
        setActionsWhere(Op, FloatVectorsWide, Custom);
        setOperationAction(Op, MVT::v2f16, Legal);
    }
    setActionsWhere(ISD::FDIV, Main, Legal, drovane_vt_scalar_float);
    setActionsWhere(ISD::FDIV, Main, Expand, drovane_vt_float_vector);
    for (unsigned Op : {ISD::FMINNUM, ISD::FMAXNUM, ISD::FMINIMUM, ISD::FMAXIMUM}) {
        setActionsWhere(Op, Main, Legal, drovane_vt_scalar_float);
        setActionsWhere(Op, FloatVectorsWide, Expand);
        setOperationAction(Op, MVT::v2f16, Legal);
    }
    setActionsWhere(ISD::FABS, Main, Custom, [](MVT VT) { return VT.isFloatingPoint(); });
    for (MVT VT : {MVT::v16f16, MVT::v8f32, MVT::v16f32, MVT::v4f64, MVT::v8f64, MVT::v16f64})
        setOperationAction(ISD::FABS, VT, Custom);

    Where({ISD::BUILD_VECTOR, ISD::INSERT_VECTOR_ELT, ISD::EXTRACT_VECTOR_ELT, ISD::CONCAT_VECTORS,
           ISD::EXTRACT_SUBVECTOR, ISD::VECTOR_SHUFFLE, ISD::SCALAR_TO_VECTOR},
          Custom, drovane_vt_vector);
    // For a scalar comparison the legaliser first reads the condition-code action set further
    // down, by operand type; only a condition that is Legal there reaches this Custom entry.
    Where({ISD::SELECT, ISD::SETCC}, Custom, drovane_vt_any);
    setActionsWhere(ISD::VSELECT, Main, Custom, drovane_vt_any);
    setActionsWhere(ISD::VSELECT, PackedInts, Legal);
    setOperationAction(ISD::VSELECT, MVT::v2f16, Legal);
    // A combined compare-and-select is taken apart into a SETCC and a SELECT, which the entries
    // above then handle; BR_CC below likewise becomes a SETCC and a BRCOND.
    Where({ISD::SELECT_CC}, Expand, drovane_vt_any);
    // The float compare takes the ordered conditions and their don't-care
    // forms, and unordered not-equal: the others are those conditions
    // inverted, or two of them joined (the ordered test a value's equality
    // with itself).
    for (MVT VT : MainTypes)
        if (VT.isFloatingPoint())
            for (ISD::CondCode CC :
                 {ISD::SETO, ISD::SETUO, ISD::SETONE, ISD::SETUEQ, ISD::SETUGT, ISD::SETUGE, ISD::SETULT, ISD::SETULE})
                setCondCodeAction(CC, VT, Expand);
    Where({ISD::BR_CC}, Expand, drovane_vt_scalar);
    setOperationAction(ISD::BR_JT, MVT::Other, Expand);

    // Extensions and conversions.
    for (unsigned Op : {ISD::SIGN_EXTEND, ISD::ZERO_EXTEND}) {
        setActionsWhere(Op, Main, Legal, drovane_vt_scalar_int);
        setActionsWhere(Op, Main, Expand, drovane_vt_int_vector);
        // The one vector result among the main types that is extended in a single step; other
        // integer vectors are expanded. ANY_EXTEND below has no such exception.
        setOperationAction(Op, MVT::v2i16, Legal);
    }
    setActionsWhere(ISD::ANY_EXTEND, Main, Legal, drovane_vt_scalar_int);
    setActionsWhere(ISD::ANY_EXTEND, Main, Expand, drovane_vt_int_vector);
    setActionsWhere(ISD::TRUNCATE, Main, Custom, drovane_vt_scalar);
    setActionsWhere(ISD::TRUNCATE, Main, Expand, drovane_vt_vector);
    // For a scalar the legaliser looks this action up by the narrow type that is extended from,
    // not by the type of the register.
    setActionsWhere(ISD::SIGN_EXTEND_INREG, Main, Legal, drovane_vt_scalar);
    setActionsWhere(ISD::SIGN_EXTEND_INREG, Main, Custom, drovane_vt_vector);
    setActionsWhere(ISD::SIGN_EXTEND_INREG, PackedInts, Legal);
    // Conversions from integer are looked up by the source type and conversions to integer by the
    // result type, so in both directions it is the integer's width that picks the entry.
    Where({ISD::SINT_TO_FP, ISD::UINT_TO_FP}, Legal, drovane_vt_scalar_int);
    Where({ISD::SINT_TO_FP, ISD::UINT_TO_FP}, Expand, drovane_vt_int_vector);
    Where({ISD::FP_TO_SINT, ISD::FP_TO_UINT}, Legal, drovane_vt_scalar);
    Where({ISD::FP_TO_SINT, ISD::FP_TO_UINT}, Expand, drovane_vt_vector);
    // i64 to f32 and f32 to i64 are made of the rows there are; the action
    // of a conversion to float goes by the integer's type.
    for (unsigned Op : {ISD::SINT_TO_FP, ISD::UINT_TO_FP, ISD::FP_TO_SINT, ISD::FP_TO_UINT})
        setOperationAction(Op, MVT::i64, Custom);
    setActionsWhere(ISD::FP_ROUND, Main, Legal, drovane_vt_scalar_float);
    setActionsWhere(ISD::FP_ROUND, FloatVectorsWide, Expand);
    setOperationAction(ISD::FP_ROUND, MVT::v2f16, Legal);
    setActionsWhere(ISD::FP_EXTEND, Main, Legal, drovane_vt_scalar_float);
    setActionsWhere(ISD::FP_EXTEND, Main, Expand, drovane_vt_float_vector);
    setActionsWhere(ISD::BITCAST, Main, Custom, drovane_vt_any);
    setActionsWhere(ISD::ADDRSPACECAST, Main, Custom, drovane_vt_int);
    Where({ISD::LOAD, ISD::STORE}, Legal, drovane_vt_any);

    // For a VAARG of a legal type the legaliser takes the action from this Other entry, unless the
    // value type asks for promotion. The entries by type below serve types without a register
    // class, which the type legaliser meets first.
    for (unsigned Op : {ISD::VASTART, ISD::VAARG, ISD::VACOPY, ISD::VAEND})
        setOperationAction(Op, MVT::Other, Custom);
    setActionsWhere(ISD::VAARG, VeryWideTypes, Custom);
    // Three-element vectors that widen past every class: the legaliser
    // cannot widen a VAARG itself, so they are read in parts.
    for (MVT VT : {MVT::v3i64, MVT::v3f64})
        setOperationAction(ISD::VAARG, VT, Custom);
    setOperationAction(ISD::TRAP, MVT::Other, Legal);
    setOperationAction(ISD::ATOMIC_FENCE, MVT::Other, Custom);
    Each({ISD::ATOMIC_LOAD, ISD::ATOMIC_STORE}, ScalarInts, Legal);
    setActionsWhere(ISD::ATOMIC_LOAD_SUB, ScalarInts, Custom);
    // A compare-exchange's success flag: the legaliser would give the
    // promoted flag the comparison's word type where its users expect the
    // promoted boolean, so it is rebuilt as a comparison of its own
    // (ReplaceNodeResults), which the legaliser promotes soundly.
    setOperationAction(ISD::ATOMIC_CMP_SWAP_WITH_SUCCESS, MVT::i1, Custom);
    // Runs last so that its entries for three 16-bit lanes stand over whatever the bulk settings
    // gave those types.
    setThreeHalvesActions();
}

void DrovaneTargetLowering::setThreeHalvesActions()
{
    // Three 16-bit lanes are a pair and a single in two words, as a bvec3
    // or ivec3 at medium precision is. The bulk settings leave them LLVM's
    // Legal, which no pattern takes (the selector has no vector element
    // access, compare or select of its own), so their lanes are reached,
    // compared and computed piece by piece as those of four lanes are.
    for (MVT VT : {MVT::v3i16, MVT::v3f16})
        for (unsigned Op : {ISD::EXTRACT_VECTOR_ELT, ISD::INSERT_VECTOR_ELT, ISD::EXTRACT_SUBVECTOR,
                            ISD::VECTOR_SHUFFLE, ISD::SETCC, ISD::SELECT, ISD::VSELECT})
            setOperationAction(Op, VT, Custom);
    // Integer arithmetic only: v3f16 gets the element, compare and select entries above but none
    // from this loop.
    for (unsigned Op : {ISD::ADD, ISD::SUB, ISD::MUL, ISD::AND, ISD::OR, ISD::XOR, ISD::SHL, ISD::SRA, ISD::SRL,
                        ISD::SADDSAT, ISD::UADDSAT, ISD::SSUBSAT, ISD::USUBSAT})
        setOperationAction(Op, MVT::v3i16, Custom);
}

// Says which loads may extend and which stores may truncate within one node. LLVM takes a
// combination without an entry as Legal, so each one the target cannot select has to be named.
void DrovaneTargetLowering::setMemoryActions()
{
    // Expand makes LLVM load the narrow value and convert it with a separate FP_EXTEND.
    for (MVT VT : {MVT::f16, MVT::f32, MVT::f64, MVT::f80, MVT::f128, MVT::ppcf128})
        for (MVT Mem : {MVT::f16, MVT::f32})
            setLoadExtAction(ISD::EXTLOAD, VT, Mem, Expand);
    const MVT HalfAndSingleVectors[] = {MVT::v2f16, MVT::v4f16, MVT::v8f16, MVT::v16f16,
                                        MVT::v2f32, MVT::v4f32, MVT::v8f32, MVT::v16f32};
    // Crosses each float vector type with each memory type, including pairs whose lane counts
    // differ; no load has such a pair, so those entries are never looked up.
    for (MVT VT : MVT::fp_fixedlen_vector_valuetypes())
        for (MVT Mem : HalfAndSingleVectors)
            setLoadExtAction(ISD::EXTLOAD, VT, Mem, Custom);
    for (MVT VT : MVT::fp_scalable_vector_valuetypes())
        for (MVT Mem : HalfAndSingleVectors)
            setLoadExtAction(ISD::EXTLOAD, VT, Mem, Custom);

    // Expanded stores narrow the value in a register first and then store it at its own width. The
    // scalar stores from i32 to i16 or i8 and from i16 to i8 are not listed and so remain Legal.
    setTruncStoreAction(MVT::i64, MVT::i8, Expand);
    setTruncStoreAction(MVT::i64, MVT::i16, Expand);
    setTruncStoreAction(MVT::i64, MVT::i32, Expand);
    setTruncStoreAction(MVT::f32, MVT::f16, Expand);
    setTruncStoreAction(MVT::f64, MVT::f16, Expand);
    setTruncStoreAction(MVT::f64, MVT::f32, Expand);
    const std::pair<MVT, MVT> ElementPairs[] = {{MVT::i16, MVT::i8},  {MVT::i32, MVT::i8},  {MVT::i32, MVT::i16},
                                                {MVT::i64, MVT::i8},  {MVT::i64, MVT::i16}, {MVT::i64, MVT::i32},
                                                {MVT::f32, MVT::f16}, {MVT::f64, MVT::f16}, {MVT::f64, MVT::f32}};
    // Nine element pairs at four lane counts make 36 entries; with N = 4, the pair i32 and i8
    // covers storing a v4i32 as v4i8.
    for (unsigned N : {2u, 4u, 8u, 16u})
        for (const auto &P : ElementPairs)
            setTruncStoreAction(MVT::getVectorVT(P.first, N), MVT::getVectorVT(P.second, N), Expand);
}

void DrovaneTargetLowering::setFeatureActions()
{
    // Without this feature LLVM's default of Expand stands, and integer minimum and maximum become
    // a comparison and a select. With it, only scalars and the one-register vectors are Legal;
    // wider vectors keep the default.
    if (ST.isa_implements_instructions_fma_pipe_all_comparisons)
        for (unsigned Op : {ISD::SMIN, ISD::SMAX, ISD::UMIN, ISD::UMAX}) {
            setActionsWhere(Op, ScalarInts, Legal);
            setActionsWhere(Op, PackedInts, Legal);
        }
    // The node's result is an address, so the entry has to be for the integer type of the
    // subtarget's pointer width.
    setOperationAction(ISD::DYNAMIC_STACKALLOC, ST.Pointers32 ? MVT::i32 : MVT::i64, Custom);
}

// Three-element vectors cross calls as separate elements, although v3i32 has a register class of
// its own: its register type here is i32, not v3i32. This override and the two below have to
// change together, since LLVM cuts a value into parts by one and counts the parts by another.
MVT DrovaneTargetLowering::getRegisterTypeForCallingConv(LLVMContext &Context, CallingConv::ID CC, EVT VT) const
{
    if (VT.isVector() && VT.getVectorNumElements() == 3)
        return getRegisterType(Context, VT.getVectorElementType());
    return TargetLowering::getRegisterTypeForCallingConv(Context, CC, VT);
}

unsigned DrovaneTargetLowering::getNumRegistersForCallingConv(LLVMContext &Context, CallingConv::ID CC, EVT VT) const
{
    // An element may itself take several registers: a v3i32 needs 3 * 1 = 3, a v3i128, whose
    // elements are split into two i64 each, needs 3 * 2 = 6.
    if (VT.isVector() && VT.getVectorNumElements() == 3)
        return 3 * getNumRegisters(Context, VT.getVectorElementType());
    return TargetLowering::getNumRegistersForCallingConv(Context, CC, VT);
}

// Describes the same split in two steps: the vector into three elements, then each element into
// registers. The return value counts registers, not elements, so for v3i128 NumIntermediates is 3,
// RegisterVT is i64 and the result is 6, matching getNumRegistersForCallingConv.
unsigned DrovaneTargetLowering::getVectorTypeBreakdownForCallingConv(LLVMContext &Context, CallingConv::ID CC, EVT VT,
                                                                     EVT &IntermediateVT, unsigned &NumIntermediates,
                                                                     MVT &RegisterVT) const
{
    if (VT.isVector() && VT.getVectorNumElements() == 3) {
        EVT Element = VT.getVectorElementType();
        IntermediateVT = Element;
        NumIntermediates = 3;
        RegisterVT = getRegisterType(Context, Element);
        return 3 * getNumRegisters(Context, Element);
    }
    return TargetLowering::getVectorTypeBreakdownForCallingConv(Context, CC, VT, IntermediateVT, NumIntermediates,
                                                                RegisterVT);
}
