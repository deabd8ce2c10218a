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
};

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
    cmpbe_chunk_KPAR arg;
    memset(&arg, 0, sizeof arg);
    arg.declared_name = binary_string("x");
    arg.uniform_name = binary_string("x");
    uint32_t sizes[1] = {32};

    cmpbe_chunk_VBS2 root;
    memset(&root, 0, sizeof root);
    root.version = VBS2_FORMAT_VERSION;
    root.vehw.core = 3;
    cmpbe_chunk_CCOM compute;
    memset(&compute, 0, sizeof compute);
    compute.cmmn.vela.lang = 1;
    compute.cmmn.suni.count = o.default_queue ? 2 : 1;
    compute.cmmn.suni.symb = symbols;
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
    compute.kern.nof_kpar = 1;
    compute.kern.kpar = &arg;
    compute.kern.workgroup_local_size = o.local_size;
    cmpbe_chunk_KWGS size = {4, 2, 1};
    if (o.required_size)
        compute.kern.workgroup_size = &size;
    root.ccom = &compute;

    vbs2_stream w;
    memset(&w, 0, sizeof w);
    std::vector<uint8_t> bytes;
    auto alloc = [](void *, size_t n) { return malloc(n); };
    auto release = [](void *, void *p) { free(p); };
    if (vbs2_stream_init_writer(&w, alloc, release, nullptr) == 0 && vbs2_write_binary(&w, &root) == 0)
        bytes.assign(w.buffer, w.buffer + w.size);
    vbs2_stream_term(&w);
    return bytes;
}

#endif
