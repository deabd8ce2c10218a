/*
 * Assembles a one-kernel VBS2 binary in memory by filling the writer's chunk structs by hand. The
 * options become flags, sizes and extra symbols in a tree of chunks that point at each other and
 * at locals of the building function, so the tree has to be serialised before that function
 * returns. The caller gets its own copy of the bytes, or an empty vector when the writer fails.
 */
#ifndef TEST_VCL_KERNELS_H
#define TEST_VCL_KERNELS_H

// Kernel binaries the OpenCL tests build device kernels and kernel objects
// from, written with the VBS2 writer.

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"

// A kernel binary with a by-value int argument `x` in the one 32-byte
// buffer and what the options add.
struct BinaryOptions {
    bool printf = false;
    bool default_queue = false;
    bool required_size = false;
    uint32_t tls_size = 0;
    uint32_t local_size = 0;
    // Three more arguments: a global float4 pointer `p`, a local pointer
    // `l` and a constant pointer `c`.
    bool pointers = false;
};

// Borrows the characters of `s` instead of copying them, so `s` must live until the binary is
// written. The length leaves out the terminating NUL: "x" has size 1.
inline cmpbe_chunk_STRI binary_string(const char *s)
{
    return {static_cast<uint32_t>(strlen(s)), reinterpret_cast<u8 *>(const_cast<char *>(s))};
}

inline std::vector<uint8_t> kernel_binary(const BinaryOptions &o)
{
    static u8 code[64] = {};
    cmpbe_chunk_TPGE int_type, queue_type;
    memset(&int_type, 0, sizeof int_type);
    int_type.scalar_type = 2;
    int_type.vector_size = 1;
    int_type.scalar_size = 2;
    int_type.stride = 4;
    memset(&queue_type, 0, sizeof queue_type);
    queue_type.scalar_type = 3;
    queue_type.vector_size = 1;
    queue_type.scalar_size = 3;
    queue_type.stride = 8;
    cmpbe_chunk_SYMB symbols[2];
    memset(symbols, 0, sizeof symbols);
    symbols[0].name = binary_string("x");
    symbols[0].address = 16;
    symbols[0].type.tpge = &int_type;
    symbols[1].name = binary_string("__bifl_default_cmd_queue");
    symbols[1].address = 0;
    symbols[1].type.tpge = &queue_type;
    cmpbe_chunk_TPGE float4_type;
    memset(&float4_type, 0, sizeof float4_type);
    float4_type.scalar_type = 1;
    float4_type.vector_size = 4;
    float4_type.scalar_size = 2;
    float4_type.stride = 16;
    cmpbe_chunk_TPPO pointer_types[3];
    memset(pointer_types, 0, sizeof pointer_types);
    cmpbe_chunk_SYMB all[5];
    memset(all, 0, sizeof all);
    // `all` is used when the pointer arguments are wanted. Its second slot starts as the queue
    // symbol and is overwritten below when there is no default queue.
    all[0] = symbols[0];
    all[1] = symbols[1];
    const char *pointer_names[3] = {"p", "l", "c"};
    cmpbe_chunk_KPAR args[4];
    memset(args, 0, sizeof args);
    args[0].declared_name = binary_string("x");
    args[0].uniform_name = binary_string("x");
    for (int i = 0; i < 3; i++) {
        pointer_types[i].scalar_size = 3;
        pointer_types[i].address_space = static_cast<uint32_t>(i + 1);
        pointer_types[i].pointed_type.tpge = &float4_type;
        // Keeps the symbols contiguous, since the writer is given just a count: the pointers land
        // in slots 2 to 4 after the queue symbol, or in 1 to 3 without it.
        cmpbe_chunk_SYMB &sym = all[o.default_queue ? 2 + i : 1 + i];
        memset(&sym, 0, sizeof sym);
        sym.name = binary_string(pointer_names[i]);
        // Gives 32, 40 and 48, past the 32 bytes that suffice for `x`, which is why the buffer
        // size below grows to 64 with pointers.
        sym.address = static_cast<uint32_t>(32 + 8 * i);
        sym.type.tppo = &pointer_types[i];
        args[1 + i].declared_name = binary_string(pointer_names[i]);
        args[1 + i].uniform_name = binary_string(pointer_names[i]);
    }
    uint32_t sizes[1] = {o.pointers ? 64u : 32u};

    cmpbe_chunk_VBS2 root;
    memset(&root, 0, sizeof root);
    root.version = VBS2_FORMAT_VERSION;
    root.vehw.core = 3;
    cmpbe_chunk_CCOM compute;
    memset(&compute, 0, sizeof compute);
    compute.cmmn.vela.lang = 1;
    // Counts 1, 2, 4 or 5 symbols. The loop above fills the pointer entries regardless, and this
    // count and the choice of array decide whether they are written.
    compute.cmmn.suni.count = (o.default_queue ? 2 : 1) + (o.pointers ? 3 : 0);
    compute.cmmn.suni.symb = o.pointers ? all : symbols;
    compute.cmmn.ubuf.count = 1;
    compute.cmmn.ubuf.sizes = sizes;
    cmpbe_chunk_EBIN binary;
    memset(&binary, 0, sizeof binary);
    binary.objc.size = sizeof code;
    binary.objc.data = code;
    binary.fsha.flags = o.printf ? 0x80000u : 0;
    binary.fsha.tls_size = o.tls_size;
    compute.cmmn.nof_ebin = 1;
    compute.cmmn.ebin = &binary;
    compute.kern.name = binary_string("k");
    // The queue is a symbol but no kernel argument, so `default_queue` does not change this count.
    compute.kern.nof_kpar = o.pointers ? 4 : 1;
    compute.kern.kpar = args;
    compute.kern.workgroup_local_size = o.local_size;
    // Declared outside the `if` because the chunk keeps its address until the write below.
    cmpbe_chunk_KWGS size = {4, 2, 1};
    if (o.required_size)
        compute.kern.workgroup_size = &size;
    root.ccom = &compute;

    vbs2_stream w;
    memset(&w, 0, sizeof w);
    std::vector<uint8_t> bytes;
    auto alloc = [](void *, size_t n) { return malloc(n); };
    auto release = [](void *, void *p) { free(p); };
    // The bytes are copied out before the stream is terminated. A failed init or write leaves
    // `bytes` empty, which callers can test for.
    if (vbs2_stream_init_writer(&w, alloc, release, nullptr) == 0 && vbs2_write_binary(&w, &root) == 0)
        bytes.assign(w.buffer, w.buffer + w.size);
    vbs2_stream_term(&w);
    return bytes;
}

#endif
