/*
 * Reads a variant's bytes into a VBS2 tree on construction, recording each block the allocation
 * callback hands out so the destructor can free them.
 */
#ifndef CLCC_VBS2_READ_BACK_H
#define CLCC_VBS2_READ_BACK_H

// A kernel variant's VBS2 binary read back, for the kernel tests; the
// blocks live as long as the reader.

#include <stdlib.h>

#include <vector>

#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/vbs2/vexa_vbs2.h"

struct vbs2_read_back {
    std::vector<void *> blocks;
    cmpbe_chunk_VBS2 *root = nullptr;
    // Nonzero means failure, so the reader counts as failed until vbs2_read_binary returns 0.
    uint32_t status = 1;

    explicit vbs2_read_back(const clcc::variant_code &code)
    {
        vbs2_stream stream = {};
        stream.user_data = this;
        // The second callback does nothing: blocks are freed only by the destructor.
        vbs2_stream_init_reader(
            &stream,
            [](void *user, size_t size) {
                // calloc may return null for size 0, so an empty request takes one byte.
                void *block = calloc(1, size == 0 ? 1 : size);
                static_cast<vbs2_read_back *>(user)->blocks.push_back(block);
                return block;
            },
            [](void *, void *) {}, nullptr, code.data, static_cast<uint32_t>(code.size));
        stream.user_data = this;
        status = vbs2_read_binary(&stream, &root);
    }
    ~vbs2_read_back()
    {
        for (void *block : blocks)
            free(block);
    }
    // A copy would free the same blocks twice.
    vbs2_read_back(const vbs2_read_back &) = delete;
    vbs2_read_back &operator=(const vbs2_read_back &) = delete;
};

#endif
