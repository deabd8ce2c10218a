#ifndef VEXA_PASSES_TEX_COMBINE_STANDIN_H
#define VEXA_PASSES_TEX_COMBINE_STANDIN_H

// The stand-in texture-combining analysis finds nothing by itself: its run
// empties the results and then calls the hook a test sets, which fills
// them for the module.

namespace llvm {
class Module;
} // namespace llvm

namespace vexa {

class VexaTexCombineAnalysis;

using VexaTexCombineStandinFill = void (*)(llvm::Module &M, VexaTexCombineAnalysis &Result);

// Null: the results stay empty. Meant for single-threaded tests.
void vexa_tex_combine_standin_set_fill(VexaTexCombineStandinFill Fill);

} // namespace vexa

#endif
