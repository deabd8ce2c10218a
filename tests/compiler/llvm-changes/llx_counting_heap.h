#ifndef LLX_COUNTING_HEAP_H
#define LLX_COUNTING_HEAP_H

// Allocation callbacks for the compiler's pools that count what they hand
// out and take back, and can refuse: large requests, or every request after
// a number of them.

#include <stdint.h>
#include <stdlib.h>

struct LlxCountingHeap {
    static inline int Allocs = 0;
    static inline int Frees = 0;
    static inline uint32_t LastRequest = 0;
    // Requests above this many bytes are refused (still counted as asked).
    static inline uint32_t Limit = 1u << 20;
    // When not negative, requests after this many successful ones fail.
    static inline int FailAfter = -1;

    static void reset()
    {
        Allocs = Frees = 0;
        LastRequest = 0;
        Limit = 1u << 20;
        FailAfter = -1;
    }
    static void *alloc(uint32_t Size)
    {
        LastRequest = Size;
        if (Size > Limit || (FailAfter >= 0 && Allocs >= FailAfter))
            return nullptr;
        void *Block = malloc(Size);
        if (Block)
            Allocs++;
        return Block;
    }
    static void release(void *Block)
    {
        Frees++;
        free(Block);
    }
};

#endif
