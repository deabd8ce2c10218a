#ifndef LIR_GEN_FIXTURE_H
#define LIR_GEN_FIXTURE_H

// IR generation run on shaders through the front end and its preparation.
// Generated modules are written in the token form, rendered by the dump and
// compared with their expected files in gen_expected/
// (VEXA_LIR_GEN_UPDATE=1 rewrites them); every completely generated stream
// is also read back and must write again unchanged.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "tests/compiler/essl/essl_parse_one.h"
#include "tests/support/vexa_lir_text_dump.h"

namespace lir_gen_test {

constexpr uint32_t vertex = 1;
constexpr uint32_t fragment = 2;
constexpr uint32_t compute = 4;
constexpr uint32_t tess_control = 5;
constexpr uint32_t tess_evaluation = 6;
constexpr uint32_t geometry = 7;

// Allocations left before the heap of the compile context fails; negative
// for never.
inline int64_t &heap_budget()
{
    static int64_t budget = -1;
    return budget;
}

// Allocations the heap refused.
inline uint32_t &heap_refused()
{
    static uint32_t refused = 0;
    return refused;
}

inline void *heap_alloc(uint32_t size)
{
    int64_t &budget = heap_budget();
    if (budget == 0) {
        heap_refused()++;
        return nullptr;
    }
    if (budget > 0)
        budget--;
    return malloc(size != 0 ? size : 1);
}

inline void heap_free(void *block)
{
    free(block);
}

inline std::vector<uint8_t> write_tokens(lir_context *context)
{
    uint32_t size = 0;
    char *text = lir_text_write(context, context->module->functions, nullptr, &size, 1, heap_alloc, heap_free);
    if (text == nullptr)
        return {};
    std::vector<uint8_t> out(text, text + size);
    heap_free(text);
    return out;
}

class LirGen : public ::testing::Test {
  protected:
    void TearDown() override
    {
        heap_budget() = -1;
        release();
        if (temporary_live)
            cmpbep_pool_destroy(&temporary);
        temporary_live = false;
    }

    void release()
    {
        if (context != nullptr)
            lir_context_destroy(context);
        context = nullptr;
    }

    // The front end's result for the shader and a new compile context.
    void prepare(const std::string &source, uint32_t stage)
    {
        release();
        ASSERT_TRUE(session.run(source, stage)) << session.log_text();
        ASSERT_EQ(session.errors(), 0u) << session.log_text();
        lir_context_params params;
        memset(&params, 0, sizeof params);
        params.alloc = heap_alloc;
        params.free = heap_free;
        params.options = session.target->options;
        params.kind = stage;
        params.error_log = &session.log;
        params.target = session.target;
        context = lir_context_create(&params);
        ASSERT_NE(context, nullptr);
    }

    int generate()
    {
        return lir_gen_translation_unit(session.frontend->pool, &session.log, session.frontend->types, session.target,
                                        session.result, context);
    }

    // Generates the unit under ever larger heap budgets, `setup` preparing it
    // afresh each time, until a budget is not reached: every refusal before
    // that must fail the unit, and success must be reported only then.
    // Answers how many budgets failed.
    template <typename Setup> int64_t sweep_heap_budgets(int64_t limit, Setup setup)
    {
        bool completed = false;
        int64_t failures = 0;
        for (int64_t budget = 0; budget < limit && !completed; budget++) {
            setup();
            heap_budget() = budget;
            heap_refused() = 0;
            const int result = generate();
            completed = heap_refused() == 0;
            heap_budget() = -1;
            EXPECT_EQ(result, completed ? 1 : 0) << budget;
            failures += completed ? 0 : 1;
        }
        EXPECT_TRUE(completed);
        return failures;
    }

    // Statement lowering is another module's; with empty bodies every
    // function's frame is built to its exit.
    void hollow_bodies()
    {
        for (uint32_t i = 0; i < session.result->functions.count; i++) {
            essl_symbol *function = static_cast<essl_symbol *>(session.result->functions.items[i]);
            function->definition = essl_node_new(session.frontend->pool, ESSL_NODE_COMPOUND, 0);
            ASSERT_NE(function->definition, nullptr);
        }
    }

    essl_symbol *defined(const char *name, uint32_t nth = 0)
    {
        for (uint32_t i = 0; i < session.result->functions.count; i++) {
            essl_symbol *function = static_cast<essl_symbol *>(session.result->functions.items[i]);
            if (std::string(function->name, size_t(function->name_length)) == name && nth-- == 0)
                return function;
        }
        return nullptr;
    }

    // The rendering of the module. A module that was generated completely
    // must read back, and what is read must write again unchanged; the
    // reader gives every module its structured-buffer settings, which are
    // left out of the comparison with the first stream.
    std::string dump(bool complete)
    {
        std::vector<uint8_t> first = write_tokens(context);
        EXPECT_FALSE(first.empty());
        const std::string rendered = vexa_lir_text_dump(first.data(), first.size());
        if (!complete)
            return rendered;
        lir_context *copy = lir_context_read_text(first.data(), first.size(), heap_alloc, heap_free, nullptr);
        EXPECT_NE(copy, nullptr) << rendered;
        if (copy == nullptr)
            return rendered;
        std::vector<uint8_t> second = write_tokens(copy);
        lir_context_destroy(copy);
        EXPECT_EQ(without_structured_buffers(vexa_lir_text_dump(second.data(), second.size())), rendered);
        copy = lir_context_read_text(second.data(), second.size(), heap_alloc, heap_free, nullptr);
        EXPECT_NE(copy, nullptr);
        if (copy != nullptr) {
            EXPECT_TRUE(write_tokens(copy) == second);
            lir_context_destroy(copy);
        }
        return rendered;
    }

    static std::string without_structured_buffers(std::string text)
    {
        const std::string head = "\nsection structured_buffer {";
        const size_t at = text.find(head);
        if (at == std::string::npos)
            return text;
        size_t end = at + head.size();
        for (int depth = 1; end < text.size() && depth != 0; end++)
            depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
        return text.erase(at, end - at);
    }

    void expect_expected(const std::string &name, bool complete = true)
    {
        const std::string text = dump(complete);
        const std::string path = std::string(LIR_GEN_EXPECTED_DIR) + "/" + name + ".txt";
        const char *update = getenv("VEXA_LIR_GEN_UPDATE");
        if (update != nullptr && strcmp(update, "1") == 0) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << "no expected file " << path << " (VEXA_LIR_GEN_UPDATE=1 writes it)";
        std::stringstream expected;
        expected << in.rdbuf();
        EXPECT_EQ(text, expected.str()) << name;
    }

    // A global declaration of the translation unit's lists.
    essl_symbol *global(const char *name)
    {
        const essl_frontend_result *r = session.result;
        for (const essl_symbol_list_head *list :
             {&r->uniforms, &r->vertex_inputs, &r->vertex_outputs, &r->fragment_inputs, &r->fragment_outputs,
              &r->per_vertex_inputs, &r->per_vertex_outputs, &r->patch_inputs, &r->patch_outputs, &r->plain_globals,
              &r->space_21, &r->space_22, &r->shared_variables, &r->other_globals, &r->buffers})
            for (const essl_symbol_list *e = list->first; e != nullptr; e = e->next)
                if (std::string(e->symbol->name, size_t(e->symbol->name_length)) == name)
                    return e->symbol;
        return nullptr;
    }

    lir_symbol *symbol(const char *name, uint32_t kind) { return lir_module_find_symbol(context, name, kind); }

    lir_metadata *module_metadata() { return context->module->metadata; }

    // A generation state over the prepared shader, for the steps run one by
    // one; its temporary pool lives until the test ends.
    lir_gen_state *state()
    {
        if (!temporary_live) {
            EXPECT_EQ(cmpbep_pool_init(&temporary, 0, cmpbep_pool_get_allocator(session.frontend->pool)), 1);
            temporary_live = true;
        }
        EXPECT_TRUE(lir_gen_state_init(&gen, &session.log, session.frontend->types, context, session.frontend->pool,
                                       &temporary, session.target, session.result));
        return &gen;
    }

    essl_test::FrontendSession session;
    lir_context *context = nullptr;
    lir_gen_state gen;
    cmpbep_pool temporary;
    bool temporary_live = false;
};

} // namespace lir_gen_test

#endif
