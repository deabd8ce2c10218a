#ifndef LLX_BITCODE_COUNTS_H
#define LLX_BITCODE_COUNTS_H

// Small bitcode written record by record, whose counts and lengths say
// what the bytes do not hold: LLVM 14's reader takes them as they come and
// allocates by them (gigabytes for a few bytes).

#include <llvm/Bitcode/LLVMBitCodes.h>
#include <llvm/Bitstream/BitstreamWriter.h>

#include <stdint.h>
#include <string.h>

#include <string>

// A module of a type table declaring `Types` entries (two given: void and
// void ()) and one function of that type whose body declares `Blocks`
// blocks (one given, returning). An array record of `Array` declared
// elements (none given) follows in the function when it is not 0, and the
// module declares its symbol table at word `Table` when that is not 0.
inline std::string llxCountedBitcode(uint64_t Types, uint64_t Blocks, uint32_t Array = 0, uint64_t Table = 0)
{
    using namespace llvm;
    SmallVector<char, 0> Buffer;
    {
        BitstreamWriter W(Buffer);
        for (unsigned Byte : {'B', 'C'})
            W.Emit(Byte, 8);
        for (unsigned Nibble : {0x0u, 0xCu, 0xEu, 0xDu})
            W.Emit(Nibble, 4);
        W.EnterSubblock(bitc::MODULE_BLOCK_ID, 3);
        W.EmitRecord(bitc::MODULE_CODE_VERSION, SmallVector<uint64_t, 1>{1});
        W.EnterSubblock(bitc::TYPE_BLOCK_ID_NEW, 4);
        W.EmitRecord(bitc::TYPE_CODE_NUMENTRY, SmallVector<uint64_t, 1>{Types});
        W.EmitRecord(bitc::TYPE_CODE_VOID, SmallVector<uint64_t, 1>{});
        W.EmitRecord(bitc::TYPE_CODE_FUNCTION, SmallVector<uint64_t, 2>{0, 0});
        W.ExitBlock();
        if (Table != 0)
            W.EmitRecord(bitc::MODULE_CODE_VSTOFFSET, SmallVector<uint64_t, 1>{Table});
        // [type, calling convention, prototype, linkage, attributes,
        // alignment, section, visibility, gc]
        W.EmitRecord(bitc::MODULE_CODE_FUNCTION, SmallVector<uint64_t, 9>{1, 0, 0, 0, 0, 0, 0, 0, 0});
        W.EnterSubblock(bitc::FUNCTION_BLOCK_ID, 4);
        W.EmitRecord(bitc::FUNC_CODE_DECLAREBLOCKS, SmallVector<uint64_t, 1>{Blocks});
        if (Array != 0) {
            // An unabbreviated record: code, operand count, operands.
            W.EmitCode(bitc::UNABBREV_RECORD);
            W.EmitVBR(bitc::FUNC_CODE_INST_RET, 6);
            W.EmitVBR(Array, 6);
        }
        W.EmitRecord(bitc::FUNC_CODE_INST_RET, SmallVector<uint64_t, 1>{});
        W.ExitBlock();
        W.ExitBlock();
    }
    return std::string(Buffer.begin(), Buffer.end());
}

// The bitcode with the length word of its first block one word longer.
inline std::string llxLongerFirstBlock(std::string Bytes)
{
    // Magic, then the module block's abbreviation id, block id and width
    // before the length word, which starts the second word.
    uint32_t Words;
    memcpy(&Words, &Bytes[8], 4);
    Words += 1;
    memcpy(&Bytes[8], &Words, 4);
    return Bytes;
}

#endif
