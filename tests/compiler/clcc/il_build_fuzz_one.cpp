/*
 * Edits a well-formed module with the input's bytes and takes it through validation, import and
 * build. The result is true if each step reached ends in one of its accepted statuses. The
 * compiler is destroyed before the module it loaded.
 */
#include "tests/compiler/clcc/il_build_fuzz_one.h"

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "tests/compiler/clcc/clcc_test_spirv.h"

namespace clcctest {

const std::vector<std::string> &il_build_fuzz_seeds()
{
    static const std::vector<std::string> seeds = {
        entry_point_module({4, 5, 6}, nullptr, 6, 4), entry_point_module({4, 20}, "blur"),
        entry_point_module({4, 5, 6, 13}, "blur;"),   entry_point_module({4, 5, 6, 13}, "blur", 6, 0, 1),
        entry_point_module({4, 5, 6, 13}, "blur"),
    };
    return seeds;
}

bool il_build_fuzz_one(const uint8_t *data, size_t size)
{
    const std::vector<std::string> &seeds = il_build_fuzz_seeds();
    // An empty input takes the last seed unchanged.
    std::string words = seeds[size == 0 ? seeds.size() - 1 : data[0] % seeds.size()];
    for (size_t at = 1; at + 3 <= size; at += 3) {
        // Two bytes, high one first, pick a word, and the third is XORed into its first byte: 1, 2
        // is 258, reduced modulo the word count.
        const size_t word = (static_cast<size_t>(data[at]) << 8 | data[at + 1]) % (words.size() / 4);
        words[4 * word] = static_cast<char>(words[4 * word] ^ data[at + 2]);
    }
    clcc::il_module *module = nullptr;
    const uint32_t created = clcc::validate_il(&module, words.data(), words.size());
    // A rejected module must leave the pointer null.
    if (created != 0)
        return created == 18 && module == nullptr;
    clcc::compiler *c = nullptr;
    bool expected = clcc::compiler::create({2, 64, 0, 0}, &c) == 0;
    if (expected) {
        const uint32_t imported = c->load_il(module);
        expected = imported == 0 || imported == 61;
        if (imported == 0) {
            const uint32_t built = c->build_loaded("");
            expected = built == 0 || built == 14;
        }
        clcc::compiler::destroy(c);
    }
    clcc::il_module_destroy(module);
    return expected;
}

} // namespace clcctest
