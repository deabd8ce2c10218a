#ifndef VEXA_PASSES_SCALARIZER_H
#define VEXA_PASSES_SCALARIZER_H

// VizaVoalarizer ("Vexa Scalarizer"): cuts the vector values of a function
// into the pieces the GPU executes (as a rule 32 bits: two 16-bit lanes,
// four 8-bit lanes or one 32-bit lane). The pieces of every value that was
// cut up are kept in PieceMap, so that later users take their operands
// piece by piece; an instruction no rule covers keeps its vector form and
// gets its operands rebuilt from the pieces right in front of it. Phi nodes
// are cut after every other instruction, then extracts of insertelement
// chains are forwarded. Registered as "VizaVoalarizer".
//
// Beside the pass: the piece machinery its rules share. A type split says
// how many pieces of which type a value of a type becomes for a minimum
// piece width; a piece plan holds the split of one instruction's result and
// the pieces of each of its operands, reusing and regrouping recorded
// pieces; and vectors are assembled back from pieces.

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class CallInst;
class ConstantInt;
class DataLayout;
class Function;
class Instruction;
class IntegerType;
class Module;
class PHINode;
class Type;
class Value;
} // namespace llvm

namespace vexa {

struct VexaFeatureView;

// The pieces of one value, lowest lanes first.
using VizaVoalarizerPieces = llvm::SmallVector<llvm::Value *, 4>;
using VizaVoalarizerPieceMap = llvm::DenseMap<llvm::Value *, VizaVoalarizerPieces>;

// A widths-array entry that leaves its operand alone (empty pieces list).
constexpr unsigned VizaVoalarizerLeaveAlone = 0xFFFFFFFFu;

// The i32 constants 0 to 15 used as element indexes, made on first use.
// Constants are unique per context, so the slots stay valid for every
// function of a module; only the pass's doInitialization clears them.
struct VizaVoalarizerIndexConstantCache {
    // The pass's int32 type, set at the start of every run.
    llvm::IntegerType *const &Int32Ty;
    llvm::ConstantInt *Slots[16];
};

// The split of one type.
struct TypeSplit {
    unsigned NumPieces = 1;
    // The type itself, its element, or a shorter vector of its element.
    llvm::Type *PieceType = nullptr;
    bool HasRemainder = false;
    // The shorter last piece; meaningful only with HasRemainder.
    llvm::Type *RemainderType = nullptr;

    unsigned pieceCount() const { return NumPieces + (HasRemainder ? 1 : 0); }
    // The type of piece I (the remainder type for the last one).
    llvm::Type *typeOfPiece(unsigned I) const { return I < NumPieces ? PieceType : RemainderType; }
};

// The plan of one rewritten instruction (or phi node).
struct PiecePlan {
    llvm::Instruction *Instr = nullptr;
    TypeSplit Split;
    // One list per operand taking part (call arguments only for intrinsic
    // calls).
    llvm::SmallVector<VizaVoalarizerPieces, 8> OperandPieces;
    // The result must be re-emitted per piece.
    bool NeedsSplit = false;
    // Odd element widths: every operand is taken whole.
    bool WholeOperands = false;
    VizaVoalarizerIndexConstantCache *IndexConstantCache = nullptr;
    const llvm::DataLayout *DataLayout = nullptr;
};

// The lane count of T: its element count, 1 for a non-vector.
unsigned vexa_scalarizer_lane_count(llvm::Type *T);

// Bit size by DL, 0 for a type without a size (and for scalable vectors,
// which shaders never have).
uint64_t vexa_scalarizer_type_bits(llvm::Type *T, const llvm::DataLayout &DL);

// How a value of type T is cut into pieces of at least MinBits bits; a
// MinBits of 0 cuts a vector into single elements, a T no larger than
// MinBits stays whole.
TypeSplit splitType(llvm::Type *T, unsigned MinBits, const llvm::DataLayout &DL);

// Starts the plan of I at MinBits (of the whole type for odd element
// widths, whose operands are then taken whole).
void initPlan(PiecePlan &Plan, llvm::Instruction *I, unsigned MinBits, VizaVoalarizerIndexConstantCache &Cache);

// Operand K's pieces list from V (operand K of the plan's instruction) at
// Widths[K] bits: recorded pieces are copied, assembled into coarser ones
// or taken apart into finer ones; an unrecorded vector narrower than its
// type is extracted; anything else is its own single piece. Code goes
// where it dominates the instruction: after the phi nodes of a phi V, at
// the end of V's block when V lives elsewhere (or feeds a phi), at the head
// of the entry block for an argument, else right before the instruction.
void splitOperand(PiecePlan &Plan, unsigned K, llvm::Value *V, VizaVoalarizerPieceMap &PieceMap,
                  llvm::ArrayRef<unsigned> Widths);
// splitOperand for every argument of the plan's call, in order.
void splitCallArguments(PiecePlan &Plan, VizaVoalarizerPieceMap &PieceMap, llvm::ArrayRef<unsigned> Widths);
// splitOperand for every operand, an operand repeating an earlier one
// taking a copy of its pieces.
void splitAllOperands(PiecePlan &Plan, VizaVoalarizerPieceMap &PieceMap, llvm::ArrayRef<unsigned> Widths);

// The piece of type T of V from element First on.
llvm::Value *extractPiece(llvm::IRBuilderBase &B, llvm::Value *V, unsigned First, llvm::Type *T,
                          VizaVoalarizerIndexConstantCache &Cache, const llvm::DataLayout &DL);
// Element I of vector V: the scalar an insertelement chain above V placed
// there, else a folded constant or a new extractelement at B.
llvm::Value *extractElementThroughInserts(llvm::IRBuilderBase &B, llvm::Value *V, unsigned I,
                                          VizaVoalarizerIndexConstantCache &Cache);
// A value of type T from the first Count of Pieces (only as many as fill
// T); a non-vector T is the first piece itself.
llvm::Value *assembleVector(llvm::IRBuilderBase &B, llvm::Type *T, llvm::Value *const *Pieces, unsigned Count,
                            VizaVoalarizerIndexConstantCache &Cache, const llvm::DataLayout &DL);
// The i32 constant I, from the cache for I up to 15.
llvm::ConstantInt *indexConstant(VizaVoalarizerIndexConstantCache &Cache, unsigned I);

class VizaVoalarizer : public llvm::FunctionPass {
  public:
    static char ID;
    VizaVoalarizer();
    ~VizaVoalarizer() override;

    llvm::StringRef getPassName() const override;
    // Clears the index constant cache.
    bool doInitialization(llvm::Module &M) override;
    // Keeps the CFG; requires the pass configuration.
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // Always true.
    bool runOnFunction(llvm::Function &F) override;

    // The per-instruction rule dispatcher of the visiting pass; it may
    // erase I.
    void visitInstruction(llvm::Instruction *I);
    // The fallback: I keeps its vector form and each operand that has
    // pieces is rebuilt right before I.
    void reassembleOperands(llvm::Instruction *I);
    // The phi rule: cuts phi node P into phi nodes over its incoming
    // values' pieces and returns the vector assembled from them, which has
    // taken P's uses (P then waits for erasure); null when P stays.
    llvm::Value *splitPhi(llvm::PHINode *P);

    // The lane width of V: its element width, or for a boolean that of the
    // data it was computed from (32 where nothing tells); memoised.
    unsigned laneWidth(llvm::Value *V);
    // An insertelement or shufflevector chain, each link with one use, that
    // ends in a store of at most 128 bits: it stays a vector, so the store
    // writes it in one access.
    bool keepsVectorForStore(llvm::Instruction *I);
    // One call of intrinsic ID per piece of the plan, overloaded on the
    // piece type and the types of the argument pieces Overloads names; a
    // call of ID itself with one piece takes its pieces in place. LLVM and
    // Drovane numbers overlap, so Drovane says which table ID is of. False
    // (nothing emitted) when an argument piece or a declaration does not
    // fit.
    bool emitPerPieceIntrinsic(llvm::Instruction *I, unsigned ID, bool Drovane, PiecePlan &Plan,
                               llvm::ArrayRef<unsigned> Overloads);
    // The reads at a byte offset (1518, 1519): one call per piece, the
    // offset stepped by the piece's bytes.
    bool emitOffsetReadPieces(llvm::CallInst *I, PiecePlan &Plan);

    // The subtarget's feature flags (LLVM's target machine has no member
    // for them: the feature view of the pass configuration's machine);
    // null reads as every flag clear.
    const VexaFeatureView *Subtarget = nullptr;
    VizaVoalarizerPieceMap PieceMap;
    llvm::DenseMap<llvm::Value *, unsigned> LaneWidthMemo;
    llvm::IntegerType *Int32Ty = nullptr;
    llvm::Module *TheModule = nullptr;
    VizaVoalarizerIndexConstantCache IndexConstantCache;

    // Whether the subtarget has family_drovane.
    bool familyDrovane() const;
};

llvm::FunctionPass *createVizaVoalarizerPass();

} // namespace vexa

#endif
