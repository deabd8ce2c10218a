// Splitting of variables that mix plain data, samplers and images.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/sema/vexa_essl_split.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "tests/compiler/essl/essl_parse_one.h"
#include "tests/compiler/essl/essl_test_fixture.h"

namespace {

const uint32_t sampler_1d = 4;
const uint32_t sampler_2d = ESSL_TYPE_SAMPLER_2D;
const uint32_t sampler_2d_ms = 37;
const uint32_t image_2d = ESSL_TYPE_IMAGE_2D;

// Copies each name by its stored length, so the comparison does not depend on a terminating zero.
// The result keeps list order, which lets one comparison check both which symbols a list holds and
// where they stand.
std::vector<std::string> names(const essl_symbol_list_head &list)
{
    std::vector<std::string> out;
    for (const essl_symbol_list *e = list.first; e != nullptr; e = e->next)
        out.emplace_back(e->symbol->name, static_cast<size_t>(e->symbol->name_length));
    return out;
}

// Each test gets a new fixture and so starts with three empty lists. A test builds types from the
// pool, wraps them in symbols with variable() and passes them to split(), which fills the
// variables list and runs the splitter. The outcome is then read from the three lists and from the
// parts array of the original symbols.
class EsslSplit : public essl_test::StoreTest {
  protected:
    essl_type *opaque(uint32_t kind) { return essl_type_new_basic(&pool, kind, 1, 0, 0); }
    essl_type *scalar(uint32_t kind) { return essl_type_new_basic(&pool, kind, 1, ESSL_PRECISION_HIGH, 0); }

    essl_symbol *variable(const char *name, essl_type *type)
    {
        return essl_symbol_new(&pool, name, static_cast<int32_t>(strlen(name)), type, nullptr, ESSL_SCOPE_CLASS_GLOBAL,
                               ESSL_ADDRESS_SPACE_UNIFORM, 0, 0);
    }

    // Splits the variables in order; true when memory sufficed.
    bool split(std::initializer_list<essl_symbol *> symbols)
    {
        // Symbols are added to what the list already holds, so a second call in one test would run
        // on top of what the first left behind. A failed append returns false before the splitter
        // has touched the lists.
        for (essl_symbol *s : symbols)
            if (!essl_symbol_list_append(&pool, &variables, s))
                return false;
        // Hands over the addresses of the fixture's own heads, so what the splitter removes or
        // adds shows up directly in the members the tests read.
        const essl_split_lists lists = {&variables, &samplers, &images};
        return essl_split_mixed_uniforms(&pool, &lists) != 0;
    }

    std::vector<uint32_t> member_kinds(const essl_type *type)
    {
        std::vector<uint32_t> out;
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next)
            out.push_back(m->type->kind);
        return out;
    }

    essl_symbol_list_head variables = {nullptr, nullptr};
    essl_symbol_list_head samplers = {nullptr, nullptr};
    essl_symbol_list_head images = {nullptr, nullptr};
};

TEST_F(EsslSplit, ClassMasks)
{
    EXPECT_EQ(essl_type_class_mask(vec(4)), ESSL_CLASS_MASK_PLAIN);
    EXPECT_EQ(essl_type_class_mask(mat(3, 3)), ESSL_CLASS_MASK_PLAIN);
    EXPECT_EQ(essl_type_class_mask(scalar(ESSL_TYPE_ATOMIC_UINT)), ESSL_CLASS_MASK_PLAIN);
    EXPECT_EQ(essl_type_class_mask(opaque(sampler_2d_ms)), ESSL_CLASS_MASK_SAMPLER);
    EXPECT_EQ(essl_type_class_mask(essl_type_new_array(&pool, opaque(image_2d), 3)), ESSL_CLASS_MASK_IMAGE);
    // One-dimensional samplers and empty aggregates hold nothing of a class.
    EXPECT_EQ(essl_type_class_mask(opaque(sampler_1d)), 0);
    EXPECT_EQ(essl_type_class_mask(structure("E", nullptr, {})), 0);
    EXPECT_EQ(essl_type_class_mask(structure("S", nullptr, {vec(1), opaque(sampler_2d), opaque(image_2d)})),
              ESSL_CLASS_MASK_PLAIN | ESSL_CLASS_MASK_SAMPLER | ESSL_CLASS_MASK_IMAGE);
}

TEST_F(EsslSplit, FilteringKeepsTheLeavesOfOneClass)
{
    // The dropped sampler sits between the two kept members, so the copy has to close the gap: the
    // atomic counter moves from third place to index 1 and directly follows the float.
    essl_type *s = structure("S", nullptr, {vec(1), opaque(sampler_2d_ms), scalar(ESSL_TYPE_ATOMIC_UINT)});
    const essl_type *plain = nullptr;
    ASSERT_TRUE(essl_type_filter_class(&pool, s, &plain, ESSL_CLASS_PLAIN));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain, s);
    EXPECT_EQ(member_kinds(plain), (std::vector<uint32_t>{ESSL_TYPE_FLOAT, ESSL_TYPE_ATOMIC_UINT}));
    // The kept members are numbered afresh, belong to the copy and are
    // recorded on the members they copy.
    EXPECT_EQ(plain->members->next->index, 1u);
    EXPECT_EQ(plain->members->next->owner, plain);
    EXPECT_EQ(s->members->plain_copy, plain->members);
    EXPECT_EQ(s->members->next->plain_copy, nullptr);
    EXPECT_EQ(s->members->next->next->plain_copy, plain->members->next);
    // The source is unchanged.
    EXPECT_EQ(member_kinds(s), (std::vector<uint32_t>{ESSL_TYPE_FLOAT, sampler_2d_ms, ESSL_TYPE_ATOMIC_UINT}));
    // Starts as a non-null pointer so that the null seen below must have been written by the call.
    // The call still returns true, so a missing class is reported by the null type and not as a
    // failure.
    const essl_type *images = s;
    ASSERT_TRUE(essl_type_filter_class(&pool, s, &images, ESSL_CLASS_IMAGE));
    EXPECT_EQ(images, nullptr);
    // Leaves and arrays of leaves come back as they are.
    essl_type *array = essl_type_new_array(&pool, opaque(sampler_2d), 2);
    const essl_type *same = nullptr;
    ASSERT_TRUE(essl_type_filter_class(&pool, array, &same, ESSL_CLASS_SAMPLER));
    EXPECT_EQ(same, array);
}

TEST_F(EsslSplit, AMixedStructBecomesAPlainAndASamplerPart)
{
    essl_symbol *u = variable("u", structure("S", nullptr, {vec(1), opaque(sampler_2d)}));
    essl_symbol *v = variable("v", vec(4));
    ASSERT_TRUE(split({u, v}));
    ASSERT_EQ(names(variables), (std::vector<std::string>{"u", "v"}));
    const essl_symbol *plain = variables.first->symbol;
    // The parts array is indexed by class: 0 is the plain part, 1 the sampler part and 2 the image
    // part, with null for a class the type lacks. A part is the same symbol as the one in its
    // list, and it keeps the name of u.
    EXPECT_EQ(plain, u->parts[0]);
    EXPECT_EQ(plain->storage_kind, ESSL_ADDRESS_SPACE_UNIFORM);
    EXPECT_EQ(member_kinds(plain->type), (std::vector<uint32_t>{ESSL_TYPE_FLOAT}));
    ASSERT_EQ(names(samplers), (std::vector<std::string>{"u"}));
    const essl_symbol *sampler = samplers.first->symbol;
    EXPECT_EQ(sampler, u->parts[1]);
    EXPECT_EQ(sampler->storage_kind, ESSL_ADDRESS_SPACE_SAMPLER_PART);
    EXPECT_EQ(member_kinds(sampler->type), (std::vector<uint32_t>{sampler_2d}));
    EXPECT_EQ(u->parts[2], nullptr);
    EXPECT_EQ(images.first, nullptr);
    // The parts carry no parts of their own; plain data stays untouched.
    EXPECT_EQ(plain->parts[1], nullptr);
    // The list still ends in the original v, not a copy, and its parts stay null because a purely
    // plain variable needs no split.
    EXPECT_EQ(variables.last->symbol, v);
    for (const essl_symbol *part : v->parts)
        EXPECT_EQ(part, nullptr);
}

TEST_F(EsslSplit, VariablesWithoutPlainDataLeaveTheList)
{
    essl_type *samplers_only = structure("T", nullptr, {opaque(sampler_2d), opaque(sampler_2d_ms)});
    essl_symbol *a = variable("a", vec(2));
    essl_symbol *t = variable("t", samplers_only);
    essl_symbol *i = variable("i", opaque(image_2d));
    essl_symbol *e = variable("e", structure("E", nullptr, {}));
    // The order makes the splitter unlink the head (t) and both entries behind a (i and e), so a
    // ends up as the first and the last entry.
    ASSERT_TRUE(split({t, a, i, e}));
    EXPECT_EQ(names(variables), (std::vector<std::string>{"a"}));
    // A last pointer left on a removed entry would pass the check of the names, which follows the
    // next pointers, so it is compared separately.
    EXPECT_EQ(variables.last->symbol, a);
    ASSERT_EQ(names(samplers), (std::vector<std::string>{"t"}));
    // A single class keeps the type as it is.
    EXPECT_EQ(samplers.first->symbol->type, samplers_only);
    ASSERT_EQ(names(this->images), (std::vector<std::string>{"i"}));
    EXPECT_EQ(this->images.first->symbol->storage_kind, ESSL_ADDRESS_SPACE_IMAGE_PART);
    // An empty struct has a mask of 0, so it leaves the variables list without entering another
    // one.
    EXPECT_EQ(e->parts[0], nullptr);
}

TEST_F(EsslSplit, ArraysOfStructsKeepTheirSize)
{
    essl_type *s = structure("S", nullptr, {vec(3), opaque(sampler_2d), opaque(image_2d)});
    essl_symbol *u = variable("u", essl_type_new_array(&pool, s, 5));
    ASSERT_TRUE(split({u}));
    // S holds one member of each class, so all three parts exist, and each is again an array of 5
    // whose element struct keeps a single member.
    for (uint32_t index = 0; index < 3; index++) {
        const essl_symbol *part = u->parts[index];
        ASSERT_NE(part, nullptr) << index;
        ASSERT_EQ(part->type->kind, ESSL_TYPE_ARRAY) << index;
        EXPECT_EQ(part->type->size.count, 5u) << index;
        EXPECT_EQ(part->type->element->members->next, nullptr) << index;
    }
    EXPECT_EQ(u->parts[0]->type->element->members->type->kind, ESSL_TYPE_FLOAT);
    EXPECT_EQ(u->parts[2]->type->element->members->type->kind, ESSL_TYPE_IMAGE_2D);
}

TEST(EsslSplitDriver, SamplerUniformsMoveToTheirOwnList)
{
    essl_test::FrontendSession s;
    ASSERT_TRUE(s.run("precision mediump float;\nstruct S { float x; sampler2D t; };\nuniform S u;\n"
                      "uniform sampler2D tex;\nuniform vec4 v;\n"
                      "void main() { gl_FragColor = texture2D(tex, vec2(u.x)) + v; }\n",
                      2))
        << s.log_text();
    // The struct u mixes a float and a sampler and so stands in both lists, tex leaves this one,
    // and v stays. The sampler in u counts although main never reads it.
    EXPECT_EQ(names(s.result->uniforms), (std::vector<std::string>{"gl_DepthRange", "u", "v"}));
    EXPECT_EQ(names(s.result->space_21), (std::vector<std::string>{"u", "tex"}));
}

} // namespace
