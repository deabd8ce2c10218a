#ifndef VEXA_DROVANE_TEXT_ASSEMBLER_H
#define VEXA_DROVANE_TEXT_ASSEMBLER_H

// The assembler of the back end's text output (vexa_drovane_inst_printer.cpp
// and the printer's directives): it reads exactly what the printer writes
// for code (functions, block labels, clauses of tuples, the body end) and
// encodes every clause through the clause encoder and the VBS2 streamer of
// the target machine's GPU revision, which resolve the branches as for an
// object. A data block (".data_block\t<symbol>, <alignment>", then its
// labels, alignment, values, zero fills and strings) goes to the streamer
// as the asm printer's global start and data do, so that the layout places
// it after the code that refers to it. Data outside a data block, in any
// section, and any other directive are refused.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class TargetMachine;
} // namespace llvm

enum DrovaneAsmStatus : unsigned {
    DROVANE_ASM_OK = 0,
    // A line that is no label, clause, tuple or known directive.
    DROVANE_ASM_BAD_LINE = 1,
    DROVANE_ASM_UNKNOWN_OPCODE = 2,
    DROVANE_ASM_UNKNOWN_REGISTER = 3,
    DROVANE_ASM_BAD_OPERAND = 4,
    // A directive that puts something other than code in a function (data,
    // raw bytes, alignment), or data outside a data block.
    DROVANE_ASM_UNSUPPORTED_DIRECTIVE = 5,
    // A tuple or label outside a function, or a function without code.
    DROVANE_ASM_NO_FUNCTION = 6,
    // The encoder or the streamer reported an error.
    DROVANE_ASM_ENCODING_FAILED = 7,
    // A clause's operands encode to other words than its encoded line says.
    DROVANE_ASM_ENCODING_DIFFERS = 8,
};

// One laid-out block of the text: its function and its bytes, the code
// first and the data the layout placed after it.
struct DrovaneAssembledBlock {
    std::string Function;
    std::vector<uint8_t> Code;
    // Where the data begins in Code; Code.size() for a block without data.
    size_t CodeSize = 0;
};

struct DrovaneAssembly {
    std::vector<DrovaneAssembledBlock> Blocks;
    // With a status other than DROVANE_ASM_OK: what failed and the line
    // (1-based; 0 when the failure belongs to no line).
    std::string Message;
    unsigned Line = 0;
};

// The line the text output follows a clause with: "\t; encoded" and each
// 64-bit word of the clause as written (drovane_clause_written_words), as
// 0x and sixteen hexadecimal digits. The assembler checks a clause against
// the line after it; a clause without one is taken as its operands give it.
std::string drovane_encoded_line(llvm::ArrayRef<uint64_t> words);

// Assembles `text` for the machine's subtarget; `out` holds the blocks only
// when DROVANE_ASM_OK is returned.
DrovaneAsmStatus drovane_assemble_text(const llvm::TargetMachine &machine, llvm::StringRef text, DrovaneAssembly *out);

#endif
