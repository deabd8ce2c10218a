#ifndef VEXA_LIR2LLVM_H
#define VEXA_LIR2LLVM_H

// The translation of a compile's LIR module into the LLVM module the back
// end compiles: the pass's frame (the compile's LLVM context, kept for the
// life of the compile context, and a new module on every run) and the
// translator object of one run. Includes LLVM headers.

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <map>
#include <utility>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/lir/core/vexa_lir_type.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

struct lir_block;
struct lir_function;
struct lir_metadata;
struct lir_node;
struct lir_symbol;

namespace llvm {
class DISubprogram;
} // namespace llvm

// A zeroed record from the context's record arena; NULL when it is out of
// memory.
template <typename T> T *lir2llvm_new(llvm::LLVMContext &context)
{
    return static_cast<T *>(vexa::allocateRecord(context, sizeof(T)));
}

// The builder's default fast-math flags for a compile's options and the
// module's "disallow_contract" flag.
llvm::FastMathFlags lir2llvm_fast_math_flags(const essl_compiler_options *options, const lir_metadata *module);

// Turns the LIR module's metadata into the module record's stage and
// options records.
struct GfxMetadataWriter {
    llvm::LLVMContext *context = nullptr;
    cmpbe_chunk_VBS2 *record = nullptr;
    // The common part of the stage record; NULL for a blend shader.
    cmpbe_chunk_CMMN *stage = nullptr;
    lir_module *module = nullptr;
    // Fragment outputs for the function records: {render target, scalar
    // type}.
    std::vector<std::pair<uint32_t, uint32_t>> outputs;
    // "gfx.lang_desc" was present.
    bool languageGiven = false;

    // Fills the record from the compile context's module; false when a
    // record cannot be allocated.
    bool writeModuleRecord(lir_context *k);
    // The function record of a translated function from its LIR function's
    // metadata and the module's; false when a record part cannot be
    // allocated.
    bool writeFunctionRecord(llvm::Function &function, const lir_function *lir, bool vertexPiece);
};

// What the writer of "//!"-declared shaders (vexa_lir2llvm_standin.cpp)
// writes the stage binary from, under CMPBEP_STANDIN_PROGRAM_MD: the module's "//!" declarations ("" for a
// generated module, whose symbol records and module record stand for them)
// and its shader kind; a stage record given (one whose language the
// metadata did not say) gets the language of the declarations, or
// SPIR-V's on that back end.
void lir2llvm_standin_describe_stage(lir_context *context, llvm::Module &module, cmpbe_chunk_CMMN *stage);

// The largest power of two that divides the alignment (LLVM takes powers
// of two only); 1 for 0.
llvm::Align lir2llvm_align(uint32_t alignment);

// The LLVM address space of a LIR address-space index (a pointer type's,
// or a symbol's storage kind).
unsigned lir2llvm_address_space(uint32_t index);

// The buffer symbol a pointer is based on: through pointer offsets to a
// buffer address whose index expression leads, past constant and symbol
// scaled sums and products, to a reinterpreted symbol address. NULL when it
// is none.
lir_symbol *lir2llvm_pointer_base_symbol(const lir_node *pointer);

// The symbol a node's operand-0 chain reaches: the node itself when it
// is a symbol address or pointer (51, 52), else its operand 0 and so on;
// NULL when the chain ends elsewhere.
const lir_symbol *lir2llvm_operand_symbol(const lir_node *node);

// Built-ins whose location the hardware supplies: their symbols have no
// address and no address value (readers know them by the symbol).
bool lir2llvm_builtin_has_no_address(uint32_t semantics);

// The resource-access class a memory node asks of the back end: 60, 61, or
// -1 for none, by opcode, the shader kind and the storage kind of the
// symbol its operand 0 chain leads to.
int32_t lir2llvm_resource_access_class(const lir_context *context, const lir_node *node);
// The descriptor-table index of a texture operand: 62 for operation 74, 0
// for a constant, 2 on SPIR-V shaders (0 when the default is 0 or 4), else
// the "srt_index" of the symbol its operand 0 chain leads to, or the
// default when it has none.
uint32_t lir2llvm_texture_srt_index(const lir_context *context, const lir_node *operand, uint32_t fallback);

// The globals of the module's workgroup-local arrays (storage kind 6: i8
// arrays of their size in address space 3, undefined) and constant tables
// (kind 8: internal constants in address space 2 holding their constants'
// lanes); false when a table holds something other than constants of one
// element type.
bool lir2llvm_emit_memory_globals(llvm::Module &module, const lir_module *lir);

// The alias scopes of a module's memory: W (workgroup-local), P (address
// space 0), one per "sym_restrict" buffer and O for the other buffers, each
// in a domain of its own.
struct Lir2LlvmAliasScopes {
    llvm::MDNode *scopeW = nullptr;
    llvm::MDNode *scopeP = nullptr;
    llvm::MDNode *scopeO = nullptr;
    // {W}, {P}; ALL without W, ALL without P.
    llvm::MDNode *onlyW = nullptr;
    llvm::MDNode *onlyP = nullptr;
    llvm::MDNode *allButW = nullptr;
    llvm::MDNode *allButP = nullptr;
    // (P, the restrict scopes, O) and (W): the scope and no-alias lists of
    // a buffer access without a known base symbol.
    llvm::MDNode *buffers = nullptr;
    llvm::MDNode *workgroup = nullptr;
    // Buffer symbol -> its scope tuple, and -> its no-alias tuple.
    std::map<const lir_symbol *, llvm::MDNode *> scopeOf;
    std::map<const lir_symbol *, llvm::MDNode *> noAliasOf;

    void build(llvm::LLVMContext &context, const lir_module *module);
};

// Type-table slots: void, and none (pointers and unknown shapes).
constexpr uint32_t lir2llvm_void_type = 95;
constexpr uint32_t lir2llvm_type_slots = 96;
constexpr uint32_t lir2llvm_no_type = 0xffffffffu;

// The state of one lir2llvm run.
struct Lir2LlvmTranslator {
    llvm::LLVMContext *context = nullptr;
    llvm::Module *module = nullptr;
    lir_pass_state *passState = nullptr;
    llvm::IRBuilder<> *builder = nullptr;
    // The debug subprogram of "main".
    llvm::DISubprogram *mainSubprogram = nullptr;
    Lir2LlvmAliasScopes aliasScopes;
    GfxMetadataWriter metadataWriter;
    // The module record under "module_metadata".
    cmpbe_chunk_VBS2 *moduleRecord = nullptr;
    // The "symbols" entry made for each emitted LIR symbol.
    std::map<const lir_symbol *, llvm::MDNode *> symbolRecords;

    // One LLVM type per LIR type index; see lirTypeIndex.
    std::vector<llvm::Type *> typeTable;
    // The function being translated.
    llvm::Function *currentFunction = nullptr;
    lir_function *currentLirFunction = nullptr;
    // Visit marks of the current function's blocks and nodes: a block
    // marked with blockMark holds its LLVM block in its scratch field, a
    // node marked with nodeMark its LLVM value in scratch[0].
    uint32_t blockMark = 0;
    uint32_t nodeMark = 0;
    // The phis of the current function, whose incoming values are added
    // once every block is translated.
    std::vector<lir_node *> pendingPhis;
    // The function's "entry" block, in front of the LIR entry block.
    llvm::BasicBlock *entryBlock = nullptr;
    // Blocks of the current function whose rest an unreachable node moved
    // into a new LLVM block: the block that ends with their terminator.
    std::map<const lir_block *, llvm::BasicBlock *> tailBlocks;
    // The last function failed at an operation without a translation:
    // that node, for the compile's log line.
    bool missingEmitter = false;
    const lir_node *missingNode = nullptr;
    // The function whose translation failed.
    const lir_function *failedFunction = nullptr;

    // The module's content; false when a step fails.
    bool translateModule();

    // The scalar and vector types of the translation, by LIR type index.
    void initTypeTable();
    // The table index of a LIR type: void for kind 0; lir2llvm_no_type for
    // a pointer or a shape the table does not hold.
    static uint32_t lirTypeIndex(lir_type type);
    // The LLVM type of a LIR type: the table's, and for a pointer an i8
    // pointer in its mapped address space; NULL for a shape without one.
    llvm::Type *mappedType(lir_type type) const;
    // The LLVM value of a node, or NULL when it has none yet in this
    // function.
    llvm::Value *cachedValue(const lir_node *node) const;
    void cacheValue(lir_node *node, llvm::Value *value);
    llvm::Value *operandValue(const lir_node *node, uint32_t index) const;
    // The LLVM block of a LIR block of the current function; NULL when it
    // is not translated.
    llvm::BasicBlock *cachedBlock(const lir_block *block) const;

    // An LLVM function for a LIR function, its blocks from the entry on,
    // the phis' incoming values and the function record; false when a
    // block, a node or the record fails.
    bool translateFunction(lir_function *function);
    // The LLVM function of a LIR function's signature, without blocks;
    // NULL for a type without an LLVM type.
    llvm::Function *declareFunction(const lir_function *function);
    // The function record of a translated function; false when a record
    // part cannot be allocated.
    bool writeFunctionRecord(llvm::Function &function, const lir_function *lir);
    // The block and every block reachable from it not translated yet,
    // depth first, each with its nodes and terminator; NULL on failure.
    llvm::BasicBlock *translateBlock(lir_block *block);
    // A vector value: a vector as it is, a scalar as a one-lane vector.
    llvm::Value *asVector(llvm::Value *value);
    // Loads (197, volatile 215) and stores (207, volatile 216) with their
    // alignment and alias metadata; NULL when an operand has no value.
    llvm::Instruction *emitLoad(const lir_node *node);
    llvm::Instruction *emitStore(const lir_node *node);
    // The current function's argument of a parameter node (56), an empty
    // phi (59) whose incoming values come later, and the return of a
    // function's values (30); NULL when an operand has no value or the
    // returned type is not the function's.
    llvm::Value *emitParameter(const lir_node *node);
    llvm::Value *emitPhi(lir_node *node);
    llvm::Value *emitReturn(const lir_node *node);
    // The basic value emitters (binary operators, intrinsic families,
    // comparisons, logic, constants, undef, allocations); known is false
    // for an opcode they do not emit.
    llvm::Value *emitBasic(const lir_node *node, bool &known);
    llvm::Value *emitConstant(const lir_node *node);
    // The operations emitted directly rather than by a family's emitter;
    // known is false for an opcode it does not emit.
    llvm::Value *emitDirect(const lir_node *node, bool &known);
    // The conversions (casts, rounding modes, saturation, high halves,
    // half rounding, reinterpretation); known is false for an opcode they
    // do not emit.
    llvm::Value *emitConversion(const lir_node *node, bool &known);
    llvm::Value *emitReinterpret(const lir_node *node, llvm::Value *x);
    // The arithmetic, logic, vector and math operations, symbol pointers,
    // derivatives, varying loads, unreachable and the default (depth and
    // stencil) emitter; known is false for an opcode they do not emit.
    llvm::Value *emitMath(const lir_node *node, bool &known);
    // A node of the default list whose operands are no depth and stencil
    // emission: it counts as an opcode without emitter.
    llvm::Value *missingDefault();
    // The intrinsic on the value extended to 32-bit floats, narrowed back
    // to the result type.
    llvm::Value *halfRule(unsigned id, llvm::Value *x, llvm::Type *result);
    // The first intrinsic for 32- and 64-bit values, the second for 16-bit
    // ones under the half-precision rule.
    llvm::Value *mathIntrinsic(unsigned wide, unsigned half, llvm::Value *x, llvm::Type *result);
    // The sum of the squares of the lanes of a 2- to 4-lane float vector,
    // left to right; NULL for other lane counts.
    llvm::Value *sumOfSquares(llvm::Value *x);
    // x clamped to [low, high] by two compare-and-selects.
    llvm::Value *clampValue(llvm::Value *x, llvm::Value *low, llvm::Value *high, bool isSigned);
    // -1, 0 or 1 of an integer or float (0 for NaN).
    llvm::Value *signValue(llvm::Value *x);
    // The lane of x at the run-time index y.
    llvm::Value *emitLaneSelect(llvm::Value *x, llvm::Value *y);
    llvm::Value *emitSelect(const lir_node *node, llvm::Value *x, llvm::Value *y, llvm::Value *z);
    llvm::Value *emitSwizzle(const lir_node *node, llvm::Value *x);
    // The symbol's buffer through its "symbols" entry (52).
    llvm::Value *emitSymbolPointer(const lir_node *node);
    // An unreachable end; the builder goes on in a block without
    // predecessors.
    llvm::Value *emitUnreachable();
    // The block that holds a LIR block's terminator.
    llvm::BasicBlock *terminatorBlock(const lir_block *block) const;
    // A cast, or NULL when LLVM does not allow it between those types.
    llvm::Value *castOrNull(unsigned op, llvm::Value *value, llvm::Type *type);
    // A byte array at the start of "entry", aligned by its size, and a
    // pointer to its first byte.
    llvm::Value *emitAlloca(const lir_node *node);
    // The LLVM value of a node by its opcode; NULL when it has none (an
    // operation without a translation sets missingEmitter), which fails
    // the translation.
    llvm::Value *translateNode(lir_node *node);
    // The addressing chain (55), the memory, resource and atomic
    // operations, the shader inputs, invocation identifiers and jumps, and
    // the texture operations; known is false for an opcode they do not
    // emit.
    llvm::Value *emitShaderOp(const lir_node *node, bool &known);
    llvm::Value *emitAccessChain(const lir_node *node);
    llvm::Value *emitSymbolAddress(const lir_node *node);
    llvm::Value *emitAtomic(const lir_node *node);
    llvm::Value *emitUniformRead(const lir_node *node);
    llvm::Value *emitBlockCopy(const lir_node *node);
    llvm::Value *emitHandleOp(const lir_node *node);
    llvm::Value *emitAttributeRead(const lir_node *node);
    llvm::Value *emitVaryingWrite(const lir_node *node);
    llvm::Value *emitTileOp(const lir_node *node);
    llvm::Value *emitInputRead(const lir_node *node);
    llvm::Value *emitFragCoord(const lir_node *node, uint32_t mode);
    llvm::Value *emitInvocationId(const lir_node *node);
    llvm::Value *emitJump(const lir_node *node);
    llvm::Value *emitTexture(const lir_node *node);
    // The target has shader resource tables.
    bool hasResourceTables() const;
    // A value as an i32: integers extended or truncated, NULL for others.
    llvm::Value *asWord(llvm::Value *value);
    // A new module record under "module_metadata"; false when out of
    // memory.
    bool makeModuleRecord();

    // One "symbols" entry per emitted symbol of the module's lists, then
    // the uniforms' register locations; false when out of memory.
    bool emitSymbols();
    bool emitRegisterLocations();
    // The first "symbols" entry whose record's name has those bytes; NULL
    // when there is none.
    llvm::MDNode *findSymbol(const char *name, uint32_t length) const;
    // The built-in uniforms, made on first use; NULL when out of memory.
    llvm::MDNode *viewportTransformSymbol();
    llvm::MDNode *nonRmuBufferSymbol();
    llvm::MDNode *fragCoordOffsetSymbol();
    // A 32-bit word of the driver's non-RMU buffer at a byte offset,
    // inserted by the builder.
    llvm::Value *nonRmuBufferRead(uint32_t offset, const char *name);
    // A call of a Drovane intrinsic, declared on first use.
    llvm::Value *callIntrinsic(unsigned id, llvm::ArrayRef<llvm::Type *> overloads, llvm::ArrayRef<llvm::Value *> args,
                               const char *name);
    // The viewport transform's register location when the module asks for
    // its generation.
    bool addViewTransformGen();
};

#endif
