// The VBS2 reader on a large binary against memcpy of the same bytes, and
// the writer producing it. Ends with the ratio of reading to copying.

#include <benchmark/benchmark.h>

#include "bench/vexa_bench_report.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"

namespace {

// A bump allocator released as a whole, as callers of the reader do.
struct Bump {
    std::vector<uint8_t> memory;
    size_t used = 0;
    static void *alloc(void *user, size_t n)
    {
        Bump *b = (Bump *)user;
        // Sizes round up to a multiple of 16, so a request for 20 takes (20 + 15) & ~15 = 32 bytes
        // and the next block starts 16-aligned relative to the first.
        n = (n + 15) & ~(size_t)15;
        // A request that does not fit leaves `used` as it was. The vector is not grown here, since
        // that would move blocks already handed out.
        if (b->used + n > b->memory.size())
            return nullptr;
        void *p = b->memory.data() + b->used;
        b->used += n;
        return p;
    }
};

void *heap_alloc(void *, size_t n)
{
    return malloc(n);
}

void heap_free(void *, void *p)
{
    free(p);
}

// A vertex stage with many symbols, each with relocations, and a large
// executable: the shape of a big real binary.
struct Tree {
    std::vector<std::string> names;
    std::vector<cmpbe_chunk_SYMB> symbols;
    std::vector<cmpbe_chunk_RLOC> rlocs;
    std::vector<uint8_t> code;
    cmpbe_chunk_TPGE tpge{};
    cmpbe_chunk_EBIN ebin{};
    cmpbe_chunk_CVER cver{};
    cmpbe_chunk_VBS2 root{};

    Tree()
    {
        // The vectors get their full size before the loop because the chunks keep raw pointers
        // into them, and a later resize could leave those dangling. For the same reason a Tree
        // must not be copied: the copy's chunks would still point into the source.
        const int n = 8000;
        names.resize(n);
        symbols.resize(n);
        rlocs.resize(2 * n);
        tpge.scalar_type = 2;
        tpge.vector_size = 4;
        for (int i = 0; i < n; i++) {
            names[i] = "u_uniform_value_" + std::to_string(i);
            cmpbe_chunk_SYMB &s = symbols[i];
            s = {};
            s.name = {(u32)names[i].size(), (u8 *)names[i].data()};
            s.address = (u32)i * 16;
            s.type.tpge = &tpge;
            s.nof_rloc = 2;
            s.rloc = &rlocs[2 * i];
            // Symbol i owns entries 2i and 2i + 1, so symbol 3 has 6 and 7. The index is narrowed
            // to u16, which stays exact only while n is at most 65536.
            rlocs[2 * i] = {(u16)i, 1, 2, 4};
            rlocs[2 * i + 1] = {(u16)i, 3, 4, 4};
        }
        code.resize(1 << 20);
        // The product is shifted and then cut to its bits 24 to 31, a repeatable but varied
        // filling: i = 1 gives 0x9E, i = 2 gives 0x3C.
        for (size_t i = 0; i < code.size(); i++)
            code[i] = (uint8_t)(i * 2654435761u >> 24);
        ebin.objc = {(u32)code.size(), code.data()};
        cver.cmmn.suni = {(u32)n, symbols.data()};
        cver.cmmn.nof_ebin = 1;
        cver.cmmn.ebin = &ebin;
        root.vehw.core = 5;
        root.cver = &cver;
    }
};

const std::vector<uint8_t> &binary()
{
    // Built on the first call and kept, so the read and memcpy benchmarks work on the very same
    // bytes. They are copied out before the stream is terminated.
    static std::vector<uint8_t> bytes = [] {
        Tree t;
        vbs2_stream s{};
        if (vbs2_stream_init_writer(&s, heap_alloc, heap_free, nullptr) != 0 || vbs2_write_binary(&s, &t.root) != 0)
            abort();
        std::vector<uint8_t> out(s.buffer, s.buffer + s.size);
        vbs2_stream_term(&s);
        return out;
    }();
    return bytes;
}

void BM_vbs2_read(benchmark::State &state)
{
    const std::vector<uint8_t> &bytes = binary();
    Bump arena;
    arena.memory.resize(bytes.size() * 4);
    for (auto _ : state) {
        // Rewinding drops the previous iteration's whole tree at once, so the timing holds no
        // per-node frees and the arena never has to grow.
        arena.used = 0;
        vbs2_stream s{};
        s.user_data = &arena;
        vbs2_stream_init_reader(&s, Bump::alloc, nullptr, nullptr, bytes.data(), (u32)bytes.size());
        cmpbe_chunk_VBS2 *root = nullptr;
        if (vbs2_read_binary(&s, &root) != 0)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}

void BM_memcpy(benchmark::State &state)
{
    const std::vector<uint8_t> &bytes = binary();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler assume the copied bytes are read, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}

void BM_vbs2_write(benchmark::State &state)
{
    Tree t;
    size_t written = 0;
    for (auto _ : state) {
        vbs2_stream s{};
        if (vbs2_stream_init_writer(&s, heap_alloc, heap_free, nullptr) != 0 || vbs2_write_binary(&s, &t.root) != 0)
            state.SkipWithError("write failed");
        // The size is taken before the stream is terminated. Each iteration starts a fresh stream,
        // so buffer allocation and release are part of the measured time.
        written = s.size;
        vbs2_stream_term(&s);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)written);
}

BENCHMARK(BM_vbs2_read);
BENCHMARK(BM_memcpy);
BENCHMARK(BM_vbs2_write);

} // namespace

int main(int argc, char **argv)
{
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    double read = reporter.real_time("BM_vbs2_read"), ratio = reporter.time_ratio("BM_vbs2_read", "BM_memcpy");
    if (read > 0 && ratio > 0) {
        // Bytes per nanosecond equal GB/s: 2,000,000 bytes in 1,000,000 ns print as 2.000.
        double bytes = (double)binary().size();
        printf("\nVBS2 read: %.3f GB/s on a %.2f MB binary, %.2f x the time of memcpy (median of %zu)\n", bytes / read,
               bytes / 1e6, ratio, reporter.repetitions("BM_vbs2_read"));
    }
    return 0;
}
