// Shaders through the front end and IR generation, then inlining and
// promotion through the runner: every call is inlined, and the evaluator
// writes the same bytes to the shader's outputs before and after mem2reg.

#include <map>
#include <string>
#include <vector>

#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/eval/vexa_lir_eval.h"
#include "tests/compiler/lir/lir_byte_memory.h"
#include "tests/compiler/lir/lir_gen_eval_run.h"
#include "tests/compiler/lir/lir_gen_fixture.h"

namespace {

using namespace lir_gen_test;

// Every alloca and symbol gets its own address range; loads, stores and
// copies work on bytes that start as zero. What lands in symbol memory, and
// the operands of the other side effects, are what the shader wrote.
struct Machine {
    std::map<const void *, uint64_t> bases;
    std::map<uint64_t, uint8_t> bytes;
    uint64_t next_alloca = 0x10000;
    uint64_t next_symbol = 0x40000000;
    std::vector<std::vector<uint64_t>> events;

    uint64_t base_of(const void *key, bool symbol)
    {
        auto found = bases.find(key);
        if (found != bases.end())
            return found->second;
        uint64_t &next = symbol ? next_symbol : next_alloca;
        bases.emplace(key, next);
        next += 0x10000;
        return next - 0x10000;
    }

    std::map<uint64_t, uint8_t> outputs() const
    {
        std::map<uint64_t, uint8_t> out;
        for (const auto &b : bytes)
            if (b.first >= 0x40000000)
                out.insert(b);
        return out;
    }
};

bool machine_step(lir_node *node, void *data)
{
    Machine &m = *static_cast<Machine *>(data);
    switch (node->opcode) {
    case CMPBE_OP_ALLOCA:
        return lir_gen_eval::store(node, {m.base_of(node, false)});
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_SYMBOL_INT_REF:
        return lir_gen_eval::store(node, {m.base_of(node->payload.symbol, true)});
    default: {
        if (lir_byte_memory::handles(node->opcode))
            return lir_byte_memory::step(node, m.bytes);
        // Any other operation reads as zero; the operands of one with side
        // effects (the fragment epilogue's tests and colour writes) are
        // what the shader produced, in program order.
        if (lir_node_is_pinned(node)) {
            std::vector<uint64_t> event{node->opcode};
            for (uint32_t i = 0; i < lir_node_num_operands(node); i++) {
                lir_node *v = lir_eval_operand_view(node, i);
                if (v == nullptr)
                    return false;
                for (uint32_t k = 0; k < lir_type_get_vector_width(v->type); k++)
                    event.push_back(lir_byte_memory::lane(v, k));
            }
            m.events.push_back(event);
        }
        return lir_gen_eval::store(node, std::vector<uint64_t>(lir_type_get_vector_width(node->type), 0));
    }
    }
}

class LirMem2regCorpus : public LirGen {
  protected:
    bool run_pass(const char *name)
    {
        const lir_pass *pass = nullptr;
        for (lir_gles_pass_list list : {lir_get_gles_early_passes(), lir_get_gles_late_passes()})
            for (const lir_gles_pass_entry *e = list; e->pass != nullptr && pass == nullptr; e++)
                if (strcmp(e->pass->name, name) == 0)
                    pass = e->pass;
        if (pass == nullptr)
            return false;
        lir_pass_state state{};
        state.context = context;
        state.module = context->module;
        state.pass_number = 1;
        return lir_run_pass(&state, pass);
    }

    lir_function *entry_function()
    {
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            if (e->function->is_entry && e->function->cfg != nullptr && e->function->cfg->entry != nullptr &&
                strcmp(e->function->name, "__sym_init_dummy_func") != 0)
                return e->function;
        return nullptr;
    }

    struct Outputs {
        std::map<uint64_t, uint8_t> memory;
        std::vector<std::vector<uint64_t>> events;
        bool operator==(const Outputs &o) const { return memory == o.memory && events == o.events; }
    };

    // What a run wrote; false when the evaluator cannot finish it.
    bool outputs(lir_function *f, Outputs *out)
    {
        Machine m;
        lir_node *results[4] = {};
        bool incomplete = true;
        EXPECT_TRUE(lir_eval_function(context, context->pool, f, 4, results, 200000, &incomplete, machine_step, &m,
                                      nullptr, nullptr));
        out->memory = m.outputs();
        out->events = m.events;
        return !incomplete;
    }

    size_t count(const lir_function *f, uint32_t opcode)
    {
        size_t n = 0;
        for (cmpbep_graph_node *g = f->cfg->graph->first_node; g != nullptr; g = g->next)
            for (lir_node *x = reinterpret_cast<lir_block *>(g)->first_node; x != nullptr; x = x->next)
                n += x->opcode == opcode;
        return n;
    }
};

TEST_F(LirMem2regCorpus, ShadersWriteTheSameOutputsAfterPromotion)
{
    const std::vector<std::string> shaders = {
        // Structs and arrays indexed by constants, a helper with a local
        // array filled in a loop, a branch over locals.
        "#version 300 es\n"
        "precision highp float;\n"
        "out vec4 color;\n"
        "struct S { vec4 a; float b[3]; };\n"
        "float f(float x) { float t[4]; for (int i = 0; i < 4; i++) t[i] = x * float(i); return t[1] + t[3]; }\n"
        "void main() {\n"
        "  S s; s.a = vec4(1.0, 2.0, 3.0, 4.0);\n"
        "  s.b[0] = f(s.a.y); s.b[1] = s.a.x; s.b[2] = s.b[0] + s.b[1];\n"
        "  if (s.b[2] > 10.0) s.a.z = s.b[2]; else s.a.w = 0.5;\n"
        "  color = vec4(s.b[2], s.a.zw, 1.0);\n"
        "}\n",
        // Out parameters, struct copies and a nested call.
        "#version 300 es\n"
        "precision highp float;\n"
        "out vec4 color;\n"
        "struct P { vec2 xy; int n; };\n"
        "void split(in P p, out float x, out float y) { x = p.xy.x * float(p.n); y = p.xy.y; }\n"
        "P make(float v) { P p; p.xy = vec2(v, v + 1.0); p.n = 3; return p; }\n"
        "void main() {\n"
        "  P p = make(2.0); P q = p; q.n = 5;\n"
        "  float a, b; split(q, a, b);\n"
        "  float c, d; split(p, c, d);\n"
        "  color = vec4(a, b, c, d);\n"
        "}\n",
        // A loop carrying locals through phis, a matrix and a swizzled write.
        "#version 300 es\n"
        "precision highp float;\n"
        "out vec4 color;\n"
        "void main() {\n"
        "  vec4 acc = vec4(0.0); mat2 m = mat2(1.0, 2.0, 3.0, 4.0);\n"
        "  for (int i = 0; i < 5; i++) { acc.xy += m[0] * float(i); acc.zw = acc.yx + m[1]; }\n"
        "  vec3 v = acc.xyz; v.y = 7.0;\n"
        "  color = vec4(v, acc.w);\n"
        "}\n",
    };
    uint32_t evaluated = 0;
    for (const std::string &source : shaders) {
        SCOPED_TRACE(source);
        prepare(source, fragment);
        ASSERT_EQ(generate(), 1) << session.log_text();
        for (const char *pass : {"legalize_cfg", "split_blocks", "inline_functions", "tls2alloca"})
            ASSERT_TRUE(run_pass(pass)) << pass;
        lir_function *f = entry_function();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(count(f, CMPBE_OP_CALL), 0u);
        Outputs before, after;
        if (!outputs(f, &before))
            continue;
        const size_t allocas = count(f, CMPBE_OP_ALLOCA);
        ASSERT_TRUE(run_pass("mem2reg"));
        // Only the array indexed by the loop counter stays in memory.
        EXPECT_GT(allocas, 1u);
        EXPECT_LE(count(f, CMPBE_OP_ALLOCA), 1u);
        EXPECT_TRUE(outputs(f, &after));
        EXPECT_FALSE(before.memory.empty() && before.events.empty());
        EXPECT_TRUE(after == before);
        evaluated++;
    }
    // The corpus is chosen so that the evaluator runs every shader.
    EXPECT_EQ(evaluated, shaders.size());
}

} // namespace
