#ifndef VEXA_PASSES_TTI_QUERIES_H
#define VEXA_PASSES_TTI_QUERIES_H

// The six cost-model queries the Vexa IR passes ask beyond LLVM's own.
// LLVM 14's TargetTransformInfo takes no new queries and hides the target's
// implementation behind its model, so a target answers them with a table
// that its feature view points to (VexaFeatureView::TTIQueries), and the
// passes ask through the functions below. A target machine without a view,
// or whose view has no table, gets the answers of a target that does not
// provide the queries: false, false, true, false, false, false.

namespace llvm {
class Function;
class Instruction;
class TargetMachine;
class Type;
} // namespace llvm

namespace vexa {

// A target's answers, for the function they are asked about; every entry
// is set.
struct VexaTTIQueries {
    // Enables a Vexa IR pass (the texture combining of the analysis).
    bool (*SupportsTexCombine)(const llvm::TargetMachine &TM, const llvm::Function &F);
    // The second and third queries without argument; no pass asks them yet.
    bool (*FlagQuery2)(const llvm::TargetMachine &TM, const llvm::Function &F);
    bool (*FlagQuery3)(const llvm::TargetMachine &TM, const llvm::Function &F);
    // The scalariser's per-type, per-instruction and per-operand queries;
    // the instruction's function is the one asked about.
    bool (*ScalarizerTypeQuery)(const llvm::TargetMachine &TM, const llvm::Function &F, llvm::Type *Ty);
    bool (*ScalarizerInstructionQuery)(const llvm::TargetMachine &TM, const llvm::Instruction &I);
    bool (*ScalarizerOperandQuery)(const llvm::TargetMachine &TM, const llvm::Instruction &I, unsigned OpIdx);
};

// The table of TM's feature view; null when TM has no view or no table.
const VexaTTIQueries *vexa_tti_queries(const llvm::TargetMachine &TM);

bool vexa_tti_supports_tex_combine(const llvm::TargetMachine &TM, const llvm::Function &F);
bool vexa_tti_flag_query2(const llvm::TargetMachine &TM, const llvm::Function &F);
bool vexa_tti_flag_query3(const llvm::TargetMachine &TM, const llvm::Function &F);
bool vexa_tti_scalarizer_type_query(const llvm::TargetMachine &TM, const llvm::Function &F, llvm::Type *Ty);
// I must be inside a function.
bool vexa_tti_scalarizer_instruction(const llvm::TargetMachine &TM, const llvm::Instruction &I);
bool vexa_tti_scalarizer_operand(const llvm::TargetMachine &TM, const llvm::Instruction &I, unsigned OpIdx);

} // namespace vexa

#endif
