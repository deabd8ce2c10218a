#ifndef CCOMP_TEST_COMPILE_H
#define CCOMP_TEST_COMPILE_H

// Calls of the compile entry points for the tests: a request on an
// allocator that counts its live blocks and can be told to fail one call or
// every call from one on (safe across threads), and the results copied out.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "tests/compiler/vbs2/vbs2_test_util.h"

namespace ccomp_test {

struct CountingAllocator {
    static inline std::atomic<int64_t> live{0};
    static inline std::atomic<int64_t> calls{0};
    // The call (from 1) that fails; 0 never.
    static inline std::atomic<int64_t> fail_at{0};
    // Every call from fail_at on fails, not only that one.
    static inline std::atomic<bool> fail_from{false};

    static void reset()
    {
        live = 0;
        calls = 0;
        fail_at = 0;
        fail_from = false;
    }
    static void *alloc(uint32_t size)
    {
        int64_t n = ++calls;
        int64_t at = fail_at.load();
        if (at != 0 && (n == at || (fail_from && n > at)))
            return nullptr;
        void *block = malloc(size != 0 ? size : 1);
        if (block != nullptr)
            ++live;
        return block;
    }
    static void release(void *block)
    {
        if (block != nullptr)
            --live;
        free(block);
    }
};

inline cmpbe_v2_compile_request counting_request()
{
    cmpbe_v2_compile_request request{};
    request.alloc = CountingAllocator::alloc;
    request.free = CountingAllocator::release;
    return request;
}

// A fixture whose compiles take the counting allocator, every block of
// which they must have released by the end of the test.
class CountingCompileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CountingAllocator::reset();
        request = counting_request();
    }
    void TearDown() override
    {
        EXPECT_EQ(CountingAllocator::live.load(), 0) << "a block of the caller's allocator was not released";
    }

    cmpbe_v2_compile_request request;
};

struct Shader {
    std::string text;
    uint32_t stage;
};

struct Compiled {
    int status = -1;
    bool handed_out = false;
    std::vector<std::string> logs;
    std::vector<std::vector<uint8_t>> binaries;
    std::vector<uint32_t> errors;
    std::vector<uint32_t> warnings;
    // Phase name followed by its records' names, per shader.
    std::vector<std::vector<std::string>> timings;
    std::vector<bool> times_valid;
};

// Names of a timing list, each phase followed by its records; valid is
// false when a time is negative.
inline std::vector<std::string> timing_names(const cmpbep_timing_phase *list, bool *valid)
{
    std::vector<std::string> names;
    for (; list != nullptr; list = list->next) {
        names.push_back(list->name);
        for (uint32_t i = 0; i < list->record_count; i++) {
            const cmpbep_timing_record &r = list->records[i];
            names.push_back(r.name);
            if (r.user < 0 || r.system < 0 || r.wall < 0)
                *valid = false;
        }
    }
    return names;
}

// Copies the result out and releases it, with its timing lists.
inline Compiled take(int status, cmpbe_v2_compilation_result *result, uint32_t count)
{
    Compiled out;
    out.status = status;
    out.handed_out = result != nullptr;
    for (uint32_t k = 0; result != nullptr && k < count; k++) {
        out.logs.push_back(result[k].info_log != nullptr ? result[k].info_log : "");
        auto *b = static_cast<const uint8_t *>(result[k].binary);
        out.binaries.emplace_back(b, b + (b != nullptr ? result[k].binary_size : 0));
        out.errors.push_back(result[k].error_count);
        out.warnings.push_back(result[k].warning_count);
        bool valid = true;
        out.timings.push_back(timing_names(result[k].phase_timings, &valid));
        out.times_valid.push_back(valid);
        cmpbep_timing_list_free(result[k].phase_timings, result[k].free);
        result[k].phase_timings = nullptr;
    }
    cmpbe_v2_free_compilation_result(result);
    return out;
}

inline Compiled compile(const cmpbe_v2_compile_request &request, const std::vector<Shader> &shaders,
                        uint32_t phases = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END,
                        std::vector<cmpbe_v2_shader_options> options = {})
{
    std::vector<const char *> sources;
    std::vector<uint64_t> lengths;
    std::vector<uint32_t> stages;
    for (const Shader &s : shaders) {
        sources.push_back(s.text.data());
        lengths.push_back(s.text.size());
        stages.push_back(s.stage);
    }
    options.resize(shaders.size());
    cmpbe_v2_compilation_result *result = nullptr;
    int status = cmpbe_v2_compile_multiple_shaders(&request, uint32_t(shaders.size()), sources.data(), lengths.data(),
                                                   options.data(), stages.data(), phases, 0, nullptr, &result);
    return take(status, result, uint32_t(shaders.size()));
}

// Whether the word's four bytes, little-endian, are anywhere in bytes.
inline bool contains_word(const std::vector<uint8_t> &bytes, uint32_t word)
{
    for (size_t at = 0; at + 4 <= bytes.size(); at++) {
        uint32_t found;
        memcpy(&found, &bytes[at], 4);
        if (found == word)
            return true;
    }
    return false;
}

inline std::string text_of(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::string stri(const cmpbe_chunk_STRI &s)
{
    return std::string(reinterpret_cast<const char *>(s.data), s.size);
}

inline const cmpbe_chunk_CMMN *common_of(const cmpbe_chunk_VBS2 *root)
{
    if (root->cver != nullptr)
        return &root->cver->cmmn;
    if (root->cfra != nullptr)
        return &root->cfra->cmmn;
    if (root->ccom != nullptr)
        return &root->ccom->cmmn;
    if (root->ctsc != nullptr)
        return &root->ctsc->cmmn;
    if (root->ctse != nullptr)
        return &root->ctse->cmmn;
    return root->cgeo != nullptr ? &root->cgeo->cmmn : nullptr;
}

inline std::vector<std::string> names_of(const cmpbe_chunk_SSYM &set)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < set.count; i++)
        names.push_back(stri(set.symb[i].name));
    return names;
}

// The shader's own names of a set, in order: without the built-ins and
// the driver's symbols ("gl_" names), which a generated module keeps too.
inline std::vector<std::string> shader_names_of(const cmpbe_chunk_SSYM &set)
{
    std::vector<std::string> names;
    for (const std::string &name : names_of(set))
        if (name.compare(0, 3, "gl_") != 0)
            names.push_back(name);
    return names;
}

// The entry of a set with that name; NULL for none.
inline const cmpbe_chunk_SYMB *symbol_named(const cmpbe_chunk_SSYM &set, const std::string &name)
{
    for (uint32_t i = 0; i < set.count; i++)
        if (stri(set.symb[i].name) == name)
            return &set.symb[i];
    return nullptr;
}

// Vertex and fragment shaders that compile, in ES 3.00.
inline const char *vertex_300()
{
    return "#version 300 es\n"
           "in vec4 position;\n"
           "out vec4 shade;\n"
           "void main() { shade = position; gl_Position = position; }\n";
}
inline const char *fragment_300()
{
    return "#version 300 es\n"
           "precision mediump float;\n"
           "in vec4 shade;\n"
           "out vec4 colour;\n"
           "void main() { colour = shade; }\n";
}

} // namespace ccomp_test

#endif
