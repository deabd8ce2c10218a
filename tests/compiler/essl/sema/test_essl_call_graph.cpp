// The call graph: the order functions are handed on in, the recursion
// check and the callers recorded on called functions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/essl/sema/vexa_essl_call_graph.h"
#include "tests/compiler/essl/essl_parse_one.h"

namespace {

using essl_test::FrontendSession;

const uint32_t vertex = 1;
const char *const position = "gl_Position = vec4(0.0);";

std::string name_of(const essl_symbol *symbol)
{
    return std::string(symbol->name, static_cast<size_t>(symbol->name_length));
}

std::vector<std::string> order(const essl_frontend_result *result)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < result->functions.count; i++)
        out.push_back(name_of(static_cast<const essl_symbol *>(result->functions.items[i])));
    return out;
}

essl_symbol *function(FrontendSession &s, const char *name)
{
    essl_symbol *symbol = essl_scope_lookup_local(s.result->unit->op.scope, name, static_cast<int32_t>(strlen(name)));
    while (symbol != nullptr && symbol->definition == nullptr)
        symbol = symbol->next;
    return symbol;
}

TEST(EsslCallGraph, CalleesComeBeforeTheirCallers)
{
    const struct {
        std::string text;
        std::vector<std::string> order;
    } cases[] = {
        {"void g() {}\nvoid f() { g(); }\nvoid main() { f(); " + std::string(position) + " }\n",
         {"g", "f", "main", "__start"}},
        // The callee found last is walked first.
        {"void f() {}\nvoid g() {}\nvoid main() { f(); g(); " + std::string(position) + " }\n",
         {"g", "f", "main", "__start"}},
        {"void g() {}\nvoid f() { g(); }\nvoid main() { g(); f(); " + std::string(position) + " }\n",
         {"g", "f", "main", "__start"}},
        // The entry wrapper, which calls main, comes last; unreachable functions
        // are left out, also when they recurse.
        {"void u() { u(); }\nvoid f() {}\nvoid main() { f(); " + std::string(position) + " }\n",
         {"f", "main", "__start"}},
        // A call of a prototype reaches the definition that follows.
        {"void f();\nvoid g() { f(); }\nvoid f() {}\nvoid main() { g(); " + std::string(position) + " }\n",
         {"f", "g", "main", "__start"}},
    };
    for (const auto &c : cases) {
        FrontendSession s;
        ASSERT_TRUE(s.run(c.text, vertex)) << c.text << s.log_text();
        EXPECT_EQ(order(s.result), c.order) << c.text;
    }
}

TEST(EsslCallGraph, CyclesReportStaticRecursion)
{
    const std::string cases[] = {
        "void f() { f(); }\nvoid main() { f(); " + std::string(position) + " }\n",
        "void g();\nvoid f() { g(); }\nvoid g() { f(); }\nvoid main() { f(); " + std::string(position) + " }\n",
        "void f();\nvoid g() { f(); }\nvoid f() { g(); }\nvoid main() { g(); " + std::string(position) + " }\n",
    };
    for (const std::string &text : cases) {
        FrontendSession s;
        EXPECT_FALSE(s.run(text, vertex)) << text;
        EXPECT_NE(s.log_text().find("0:1: S0053: Shader contains static recursion\n"), std::string::npos)
            << text << s.log_text();
        EXPECT_EQ(s.errors(), 1u) << s.log_text();
    }
}

TEST(EsslCallGraph, OrderListsEveryFunctionOnceDespiteACycle)
{
    // The cycle is out of main's reach, so the shader compiles; ordered
    // from f, it is found and each function is still listed once.
    FrontendSession s;
    ASSERT_TRUE(
        s.run("void g();\nvoid f() { g(); }\nvoid g() { f(); g(); }\nvoid main() { " + std::string(position) + " }\n",
              vertex))
        << s.log_text();
    s.result->root_functions[0] = function(s, "f");
    int recursive = 0;
    ASSERT_TRUE(essl_call_graph_order(s.frontend->pool, s.result, nullptr, &recursive));
    EXPECT_EQ(recursive, 1);
    EXPECT_EQ(order(s.result), (std::vector<std::string>{"g", "f"}));
}

TEST(EsslCallGraph, CallersKeepTheirCallsLaterFirst)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("void f() {}\nvoid g() { f(); }\nvoid main() { f(); g(); f(); " + std::string(position) + " }\n", vertex))
        << s.log_text();
    essl_symbol *f = function(s, "f");
    essl_symbol *g = function(s, "g");
    essl_symbol *main = function(s, "main");
    ASSERT_NE(f, nullptr);
    // main's body is walked before g's, so g's record is the newer one and
    // heads the list.
    ASSERT_NE(f->callers, nullptr);
    EXPECT_EQ(f->callers->function, g);
    ASSERT_NE(f->callers->next, nullptr);
    const essl_caller *from_main = f->callers->next;
    EXPECT_EQ(from_main->function, main);
    EXPECT_EQ(from_main->next, nullptr);
    ASSERT_NE(from_main->calls, nullptr);
    ASSERT_NE(from_main->calls->next, nullptr);
    EXPECT_EQ(from_main->calls->next->next, nullptr);
    // The later call of the source comes first.
    EXPECT_GT(from_main->calls->call->source_offset, from_main->calls->next->call->source_offset);
    ASSERT_NE(g->callers, nullptr);
    EXPECT_EQ(g->callers->function, main);
    // main's one caller is the entry wrapper.
    ASSERT_NE(main->callers, nullptr);
    EXPECT_EQ(name_of(main->callers->function), "__start");
    EXPECT_TRUE(main->callers->function->entry);
    EXPECT_EQ(main->callers->next, nullptr);
}

TEST(EsslCallGraph, LongCallChainsNeedNoDeepStack)
{
    const int count = 3000;
    std::string text = "void f0() {}\n";
    for (int i = 1; i < count; i++)
        text += "void f" + std::to_string(i) + "() { f" + std::to_string(i - 1) + "(); }\n";
    text += "void main() { f" + std::to_string(count - 1) + "(); " + position + " }\n";
    FrontendSession s;
    ASSERT_TRUE(s.run(text, vertex)) << s.log_text();
    const std::vector<std::string> got = order(s.result);
    ASSERT_EQ(got.size(), size_t(count) + 2);
    for (int i = 0; i < count; i++)
        ASSERT_EQ(got[size_t(i)], "f" + std::to_string(i));
    EXPECT_EQ(got[size_t(count)], "main");
    EXPECT_EQ(got.back(), "__start");
}

TEST(EsslCallGraph, FurtherSlotsAndTheExtraNodeFollowTheRoot)
{
    FrontendSession s;
    ASSERT_TRUE(
        s.run("void a() {}\nvoid b() { a(); }\nvoid c() {}\nvoid main() { " + std::string(position) + " }\n", vertex))
        << s.log_text();
    essl_frontend_result *result = s.result;
    for (essl_symbol *&slot : result->root_functions)
        slot = nullptr;
    // The root is the first filled slot; further slots are not walked.
    result->root_functions[2] = function(s, "b");
    result->root_functions[5] = function(s, "main");
    result->root_functions[3] = function(s, "c");
    int recursive = 7;
    ASSERT_TRUE(essl_call_graph_order(s.frontend->pool, result, function(s, "a"), &recursive));
    EXPECT_EQ(order(result), (std::vector<std::string>{"a", "b", "c", "main", "a"}));
    EXPECT_EQ(recursive, 0);
    // Slot 9 only joins the graph: without a root among the first nine the
    // order fails with the list cleared.
    for (essl_symbol *&slot : result->root_functions)
        slot = nullptr;
    result->root_functions[9] = function(s, "b");
    EXPECT_FALSE(essl_call_graph_order(s.frontend->pool, result, nullptr, nullptr));
    EXPECT_EQ(result->functions.count, 0u);
}

} // namespace
