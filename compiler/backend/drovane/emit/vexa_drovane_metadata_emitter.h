#ifndef VEXA_DROVANE_METADATA_EMITTER_H
#define VEXA_DROVANE_METADATA_EMITTER_H

// The module's VBS2 records, built once per module from the records the front
// ends and the IR passes hang on it ("module_metadata", "function_metadata"
// and "symbols"): the stage's symbol sets, entry binaries, uniform buffer
// sizes, register locations and transform-feedback layout, and for kernels
// the parameters. Values that exist only once the code is laid out (code
// bytes, relocations, fix-ups, data offsets, label distances) are completed
// by the actions registered in the assembly state.
//
// The module's own records are never changed: the root and the stage block
// are copied into the pool first, and every record the emitter fills is a
// pool copy, so a module compiled again starts from what the front end left.
// A failed allocation, or a record the front end should have provided and did
// not, fails the compile with a message; the result is then null.

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_assembly_state.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/ADT/Twine.h>

#include <array>
#include <cstdint>

namespace llvm {
class Function;
class MCContext;
class Module;
} // namespace llvm

// A symbol's address when it has none.
constexpr uint32_t DROVANE_NO_ADDRESS = 0xFFFFFFFFu;

// The characters of a record's string; empty without data.
llvm::StringRef drovane_record_text(const cmpbe_chunk_STRI &S);
// The stage codes whose entries preload as the graphics languages' do.
bool drovane_is_graphics_code(uint32_t Code);

// The interface sets of one stage: inputs and outputs as (kind, address
// space); none for a kernel in OpenCL C.
struct DrovaneStageSets {
    bool Interface = true;
    uint32_t InputSpace = 0;
    uint32_t OutputSpace = 0;
    bool Fragment = false;
    // Vertex, tessellation and geometry stages carry transform feedback.
    bool Feedback = false;
};

class DrovaneMetadataEmitter {
  public:
    DrovaneMetadataEmitter(MCVBS2AssemblyState &State, const llvm::Module &M, cmpbep_pool *Pool);

    // The root record; null without a module record, or when the compile
    // failed (the error is reported to the MC context).
    cmpbe_chunk_VBS2 *build();

    // 1 for a blend shader, the stage's language otherwise, 0 without a
    // stage, 8 without a record.
    static uint32_t stageCode(const cmpbe_chunk_VBS2 *Root);
    // The code of a program that does nothing: 128 bytes of one clause whose
    // known bytes say so.
    static bool isEmptyProgramCode(const char *Bytes, uint32_t Length);
    // The text of the compile's failure when the record pool runs dry.
    static const char *outOfMemoryText();

  private:
    // Compile-failing steps report once and leave everything after them
    // undone.
    void fail(const llvm::Twine &Message);
    void *allocate(size_t Size);
    template <typename T> T *make(size_t Count = 1)
    {
        return Count == 0 ? nullptr : static_cast<T *>(allocate(sizeof(T) * Count));
    }
    bool copyString(cmpbe_chunk_STRI &Dst, llvm::StringRef Text);

    void collectFunctions();
    void buildBlend(cmpbe_chunk_CBLE &Blend);
    void fillCommon(cmpbe_chunk_CMMN &Common, const DrovaneStageSets &Sets);
    void buildKernel(cmpbe_chunk_CCOM &Compute);
    bool startBinary(cmpbe_chunk_EBIN &Binary, const llvm::Function &F);
    void completeBinary(cmpbe_chunk_EBIN &Binary, const llvm::Function &F, const cmpbe_chunk_EBIN &Record,
                        uint32_t SectionIndex);
    void buildLocations(cmpbe_chunk_EBIN &Binary, const cmpbe_chunk_SSYM &Uniforms);

    // The symbol sets (vexa_drovane_metadata_symbols.cpp).
    void buildSet(cmpbe_chunk_SSYM &Set, uint32_t Kind, uint32_t Space, bool *SharedFlag);
    bool keepSymbol(const cmpbe_chunk_SYMB &Symbol, uint32_t Kind) const;
    void fillSymbol(cmpbe_chunk_SYMB &Out, const cmpbe_chunk_SYMB &Symbol, uint32_t Kind, uint32_t Index,
                    bool *SharedFlag);
    void buildBufferSizes(cmpbe_chunk_UBUF &Buffers);
    void buildRenderTargets();
    void buildFragmentPreload(cmpbe_chunk_EBIN &Binary, const llvm::Function &F, const cmpbe_chunk_EBIN &Record);
    void buildFeedback(cmpbe_chunk_CMMN &Common);
    const cmpbe_chunk_SYMB *findSymbol(llvm::StringRef Name) const;

    MCVBS2AssemblyState &State;
    const llvm::Module &M;
    llvm::MCContext &Ctx;
    cmpbep_pool *Pool;
    bool Failed = false;

    const cmpbe_chunk_VBS2 *Record = nullptr;
    cmpbe_chunk_VBS2 *Root = nullptr;
    uint32_t Stage = 8;
    llvm::SmallVector<const llvm::Function *, 8> Functions;
    llvm::SmallVector<const cmpbe_chunk_SYMB *, 16> Symbols;
    uint16_t PreloadFragment = 128;
    // Slots 0-7: the symbol writing render target 0-7; 8-15: the type of
    // each render target.
    std::array<const cmpbe_chunk_SYMB *, 8> TargetSymbols{};
    std::array<const cmpbe_chunk_TYPE *, 8> TargetTypes{};
};

#endif
