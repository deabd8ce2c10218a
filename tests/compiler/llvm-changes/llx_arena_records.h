#ifndef LLX_ARENA_RECORDS_H
#define LLX_ARENA_RECORDS_H

// Records and names made in the arena of a context, for tests that build
// records by hand.

#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>

template <typename T> T *llxMake(llvm::LLVMContext &C, uint32_t Count = 1)
{
    auto *P = static_cast<T *>(vexa::allocateRecord(C, sizeof(T) * Count));
    EXPECT_NE(P, nullptr);
    return P;
}

// A name with a zero byte behind it, as the records keep them.
inline cmpbe_chunk_STRI llxName(llvm::LLVMContext &C, const char *Text)
{
    cmpbe_chunk_STRI S;
    S.size = static_cast<uint32_t>(strlen(Text));
    S.data = llxMake<uint8_t>(C, S.size + 1);
    memcpy(S.data, Text, S.size);
    return S;
}

inline std::string llxText(const cmpbe_chunk_STRI &S)
{
    return S.data ? std::string(reinterpret_cast<const char *>(S.data), S.size) : std::string();
}

#endif
