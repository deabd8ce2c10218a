#ifndef VEXA_TESTS_VBS2_TEST_UTIL_H
#define VEXA_TESTS_VBS2_TEST_UTIL_H

// Helpers of the VBS2 tests: a byte builder for crafted binaries, an arena
// allocator that can be told to fail, an error recorder and a structural
// comparison of record trees.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/vbs2/vexa_vbs2.h"

namespace vbs2test {

// Little-endian bytes with nested blocks whose sizes are patched in when the
// block is closed, so crafted binaries stay readable in the tests.
struct Blob {
    std::vector<uint8_t> b;

    Blob &u8v(uint32_t v)
    {
        b.push_back((uint8_t)v);
        return *this;
    }
    Blob &u16v(uint32_t v)
    {
        u8v(v);
        return u8v(v >> 8);
    }
    Blob &u32v(uint32_t v)
    {
        u16v(v);
        return u16v(v >> 16);
    }
    Blob &tag(const char *t)
    {
        for (int i = 0; i < 4; i++)
            u8v((uint8_t)t[i]);
        return *this;
    }
    Blob &raw(const std::vector<uint8_t> &bytes)
    {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Blob &block(const char *t, const std::function<void(Blob &)> &body)
    {
        tag(t);
        size_t at = b.size();
        u32v(0);
        body(*this);
        uint32_t n = (uint32_t)(b.size() - at - 4);
        for (int i = 0; i < 4; i++)
            b[at + i] = (uint8_t)(n >> (8 * i));
        return *this;
    }
    // A block with an explicit size field, for malformed headers.
    Blob &header(const char *t, uint32_t size)
    {
        tag(t);
        return u32v(size);
    }
    Blob &stri(const std::string &s)
    {
        return block("STRI", [&](Blob &x) {
            for (char c : s)
                x.u8v((uint8_t)c);
            x.u8v(0);
            while ((x.b.size() % 4) != 0)
                x.u8v(0);
        });
    }
    Blob &bytes(const char *t, const std::vector<uint8_t> &data)
    {
        return block(t, [&](Blob &x) {
            x.raw(data);
            while ((x.b.size() % 4) != 0)
                x.u8v(0);
        });
    }
    Blob &pad4()
    {
        while ((b.size() % 4) != 0)
            u8v(0);
        return *this;
    }
};

// Segments of well-formed binaries.
void put_vela(Blob &x, uint32_t lang = 1);
void put_ssym_empty(Blob &x);
void put_ubuf(Blob &x, const std::vector<uint32_t> &sizes);
void put_type_tpge(Blob &x, uint32_t scalar_type = 2);
void put_fsha(Blob &x, uint32_t flags = 0, uint32_t variant = 0);
void put_ebin_min(Blob &x);
// CMMN with six empty symbol sets, an empty UBUF and `ebins` minimal EBINs.
void put_cmmn(Blob &x, int ebins = 0);
void put_vehw(Blob &x, uint32_t core = 7);
// A root around `stage`, which writes the stage block.
std::vector<uint8_t> make_root(const std::function<void(Blob &)> &stage, uint32_t version = 35);
// A root with a CVER stage and an empty CMMN.
std::vector<uint8_t> make_min_cver();
// Binaries that together use every block kind of the catalogue.
std::vector<std::vector<uint8_t>> rich_binaries();

// Arena allocator: every allocation is kept until the arena dies. fail_at
// makes the n-th allocation (counted from 0) return null.
struct Arena {
    std::vector<void *> blocks;
    std::vector<size_t> sizes;
    long fail_at = -1;
    long calls = 0;
    bool fill = true; // allocations are not zeroed by the reader's contract

    ~Arena()
    {
        for (void *p : blocks)
            free(p);
    }
    static void *alloc(void *user, size_t n)
    {
        Arena *a = (Arena *)user;
        long call = a->calls++;
        a->sizes.push_back(n);
        if (call == a->fail_at)
            return nullptr;
        void *p = malloc(n ? n : 1);
        if (p != nullptr && a->fill)
            memset(p, 0xA5, n);
        a->blocks.push_back(p);
        return p;
    }
    static void release(void *user, void *p)
    {
        Arena *a = (Arena *)user;
        for (void *&q : a->blocks)
            if (q == p) {
                free(q);
                q = nullptr;
                return;
            }
    }
};

struct Errors {
    std::vector<std::string> messages;
    std::vector<uint32_t> statuses;
};

// A stream whose user_data points back at this object: alloc draws from
// the arena, errors are recorded.
struct TestStream {
    vbs2_stream s{};
    Arena arena;
    Errors errors;
};
void *ts_alloc(void *user, size_t n);
void ts_free(void *user, void *p);
void record_error(vbs2_stream *stream, uint32_t status, const char *message);

// Reads a whole binary with a fresh arena owned by ts.
uint32_t read_binary(TestStream &ts, const std::vector<uint8_t> &bytes, cmpbe_chunk_VBS2 **root,
                     bool with_error = true);

// A random well-formed record tree of block kind `id` in `record`, drawn
// from the catalogue's own descriptors; memory comes from the arena.
struct Rng {
    uint64_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (uint32_t)(state >> 11);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};
void generate_tree(uint32_t id, void *record, Rng &rng, Arena &arena, int depth = 0);
cmpbe_chunk_VBS2 *generate_root(Rng &rng, Arena &arena);

// Writes a tree into a memory stream; returns the status, the bytes in out.
uint32_t write_tree(const cmpbe_chunk_VBS2 *root, std::vector<uint8_t> *out, Errors *errors = nullptr);

// Structural equality of two record trees of block kind `id` (catalogue id),
// following pointers; describes the first difference in `why`. Without
// `tails`, the blocks a payload ends with (a symbol's details) are not
// compared.
bool trees_equal(uint32_t id, const void *a, const void *b, std::string *why, bool tails = true);

} // namespace vbs2test

#endif
