// The library link's type mapping: struct names and layouts, the generic
// rebuild the mappers fall back on, and the width of built-in names.

#include <gtest/gtest.h>

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>

#include <string>
#include <vector>

#include "bifl_ir_fixture.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/support/vexa_clcc_remappers.h"

namespace {

TEST(ClccBiflTypes, StructBaseNames)
{
    const struct {
        const char *name;
        const char *base;
    } cases[] = {
        {"struct.foo.12", "struct.foo"},
        {"struct.foo.1.2", "struct.foo"},
        {"struct.foo", "struct.foo"},
        {"struct.a.b", "struct.a.b"},
        {"struct.foo.", "struct.foo."},
        {".5", ".5"},
        {"x.3.b.4", "x.3.b"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(clcc::bifl_struct_base_name(c.name).str(), c.base) << c.name;
}

TEST(ClccBiflTypes, WidthOfBuiltInNames)
{
    const struct {
        const char *name;
        uint32_t width;
        const char *generic;
    } cases[] = {
        {"_Z3minDv3_fS_", 3, "_Z3minDv5_fS_"},
        {"_Z3maxDv16_iS_", 16, "_Z3maxDv5_iS_"},
        {"_Z5mad24Dv2_jS_S_", 2, "_Z5mad24Dv5_jS_S_"},
        {"_Z6selectDv4_fS_Dv4_i", 4, "_Z6selectDv5_fS_Dv5_i"},
        {"_Z3mixDv4_fDv2_f", 0, ""}, // two widths
        {"_Z3absi", 0, ""},
        {"llvm.fabs.v3f32", 0, ""}, // intrinsics go by their callers only
        {"_Z3minDv5_fS_", 5, "_Z3minDv5_fS_"},
        {"_Z1fDv1_c", 1, "_Z1fDv5_c"},
        {"_Z1fDv17_c", 0, ""},
    };
    for (const auto &c : cases) {
        std::string generic;
        EXPECT_EQ(clcc::bifl_width_generic_name(c.name, generic), c.width) << c.name;
        if (c.width != 0) {
            EXPECT_EQ(generic, c.generic) << c.name;
        }
    }
}

class ClccBiflMapperTest : public BiflIrTest {
  protected:
    llvm::Type *i32_ = llvm::Type::getInt32Ty(context_);
    llvm::Type *f32_ = llvm::Type::getFloatTy(context_);
};

TEST_F(ClccBiflMapperTest, NamedStructsMeetByBaseName)
{
    // Both ways: the library's numbered name onto the program's plain one,
    // and the library's plain one onto the program's numbered one.
    for (bool numbered_library : {true, false}) {
        SCOPED_TRACE(numbered_library ? "struct.foo.3 onto struct.foo" : "struct.foo onto struct.foo.3");
        llvm::LLVMContext context;
        llvm::Type *i32 = llvm::Type::getInt32Ty(context);
        llvm::Module program("program", context);
        llvm::StructType *mine =
            llvm::StructType::create(context, {i32}, numbered_library ? "struct.foo" : "struct.foo.3");
        new llvm::GlobalVariable(program, mine, false, llvm::GlobalValue::ExternalLinkage, nullptr, "g");
        llvm::StructType *theirs =
            llvm::StructType::create(context, {i32}, numbered_library ? "struct.foo.3" : "struct.foo.77");
        if (!numbered_library)
            theirs->setName("struct.foo"); // free again in this context
        clcc::bifl_struct_remapper mapper(program);
        EXPECT_EQ(mapper.remap_struct(theirs), mine);
        EXPECT_EQ(mapper.struct_cache.lookup(theirs), mine);
        EXPECT_EQ(mapper.remapType(llvm::PointerType::get(theirs, 1)), llvm::PointerType::get(mine, 1));
        // Another base name finds nothing, and the generic mapping keeps it.
        llvm::StructType *other = llvm::StructType::create(context, {i32}, "struct.bar.3");
        EXPECT_EQ(mapper.remap_struct(other), nullptr);
        EXPECT_EQ(mapper.remapType(other), other);
        EXPECT_EQ(mapper.remap(other), other);
    }
}

TEST_F(ClccBiflMapperTest, NamedStructsMeetOnlyStructsOfTheirLayout)
{
    llvm::Type *i64 = llvm::Type::getInt64Ty(context_);
    llvm::StructType *library_node = llvm::StructType::create(context_, "struct.node.5");
    library_node->setBody({llvm::PointerType::get(library_node, 1), i32_});
    llvm::StructType *opaque = llvm::StructType::create(context_, "struct.handle.2");
    const struct {
        const char *what;
        std::vector<llvm::Type *> library;
        bool opaque_program, packed_program, fits;
        std::vector<llvm::Type *> program;
    } cases[] = {
        {"same elements", {i32_, f32_}, false, false, true, {i32_, f32_}},
        {"another element count", {i32_, i32_}, false, false, false, {i32_}},
        {"another element type", {i32_}, false, false, false, {f32_}},
        {"a wider element", {i32_}, false, false, false, {i64}},
        {"the program's is opaque", {i32_}, true, false, false, {}},
        {"the program's is packed", {i32_, i64}, false, true, false, {i32_, i64}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        llvm::Module program("program", context_);
        llvm::StructType *mine = llvm::StructType::create(context_, "struct.foo");
        if (!c.opaque_program)
            mine->setBody(c.program, c.packed_program);
        new llvm::GlobalVariable(program, mine, false, llvm::GlobalValue::ExternalLinkage, nullptr, "g");
        llvm::StructType *theirs = llvm::StructType::create(context_, c.library, "struct.foo.4");
        clcc::bifl_struct_remapper mapper(program);
        EXPECT_EQ(mapper.remap_struct(theirs), c.fits ? mine : nullptr);
        EXPECT_EQ(mapper.remap(theirs), c.fits ? mine : theirs);
        mine->setName("");
    }

    // A struct pointing at itself meets the program's of the same shape; an
    // opaque library struct meets its name.
    llvm::Module program("program", context_);
    llvm::StructType *node = llvm::StructType::create(context_, "struct.node");
    node->setBody({llvm::PointerType::get(node, 1), i32_});
    llvm::StructType *handle = llvm::StructType::create(context_, {i64}, "struct.handle");
    new llvm::GlobalVariable(program, node, false, llvm::GlobalValue::ExternalLinkage, nullptr, "n");
    new llvm::GlobalVariable(program, handle, false, llvm::GlobalValue::ExternalLinkage, nullptr, "h");
    clcc::bifl_struct_remapper mapper(program);
    EXPECT_EQ(mapper.remap_struct(library_node), node);
    EXPECT_EQ(mapper.remap_struct(opaque), handle);
    // A self-referring struct of another shape is not taken, and leaves no
    // trace of having been tried.
    llvm::StructType *other_node = llvm::StructType::create(context_, "struct.node.7");
    other_node->setBody({llvm::PointerType::get(other_node, 1), f32_});
    EXPECT_EQ(mapper.remap_struct(other_node), nullptr);
    EXPECT_EQ(mapper.struct_cache.count(other_node), 0u);
}

TEST_F(ClccBiflMapperTest, StructsMadeAfterTheSnapshotAreFound)
{
    llvm::Module program("program", context_);
    clcc::bifl_struct_remapper mapper(program);
    llvm::StructType *late = llvm::StructType::create(context_, {f32_}, "struct.late");
    new llvm::GlobalVariable(program, late, false, llvm::GlobalValue::ExternalLinkage, nullptr, "g");
    llvm::StructType *theirs = llvm::StructType::create(context_, {f32_}, "struct.late.1");
    EXPECT_TRUE(mapper.identified_structs.empty());
    EXPECT_EQ(mapper.remap_struct(theirs), late);
}

TEST_F(ClccBiflMapperTest, LiteralStructsMeetByLayout)
{
    llvm::Module program("program", context_);
    llvm::StructType *pair = llvm::StructType::create(context_, {i32_, f32_}, "struct.pair");
    new llvm::GlobalVariable(program, pair, false, llvm::GlobalValue::ExternalLinkage, nullptr, "g");
    clcc::bifl_struct_remapper mapper(program);
    EXPECT_EQ(mapper.remap_struct(llvm::StructType::get(context_, {i32_, f32_})), pair);
    EXPECT_EQ(mapper.find_layout_match(llvm::StructType::get(context_, {i32_, f32_}, true)), nullptr)
        << "packing is part of the layout";
    // No program struct of that layout: the literal stays itself.
    llvm::StructType *lone = llvm::StructType::get(context_, {f32_, f32_, i32_});
    EXPECT_EQ(mapper.remap_struct(lone), nullptr);
    EXPECT_EQ(mapper.remapType(lone), lone);
}

TEST_F(ClccBiflMapperTest, StructsWithMappedElementsAreMadeOnce)
{
    llvm::Module program("program", context_);
    llvm::StructType *foo = llvm::StructType::create(context_, {i32_}, "struct.foo");
    new llvm::GlobalVariable(program, foo, false, llvm::GlobalValue::ExternalLinkage, nullptr, "g");
    llvm::StructType *library_foo = llvm::StructType::create(context_, {i32_}, "struct.foo.9");
    llvm::StructType *outer = llvm::StructType::create(
        context_, {llvm::PointerType::get(library_foo, 1), llvm::ArrayType::get(library_foo, 2)}, "struct.outer", true);
    clcc::bifl_struct_remapper mapper(program);
    auto *mapped = llvm::dyn_cast_or_null<llvm::StructType>(mapper.remapType(outer));
    ASSERT_NE(mapped, nullptr);
    EXPECT_NE(mapped, outer);
    EXPECT_TRUE(mapped->isPacked());
    EXPECT_EQ(mapped->getElementType(0), llvm::PointerType::get(foo, 1));
    EXPECT_EQ(mapped->getElementType(1), llvm::ArrayType::get(foo, 2));
    EXPECT_EQ(mapper.remapType(outer), mapped) << "one mapped type per source type";
    llvm::FunctionType *function = llvm::FunctionType::get(outer, {llvm::PointerType::get(outer, 0), i32_}, true);
    llvm::FunctionType *remapped = mapper.remap_function_type(function);
    EXPECT_EQ(remapped->getReturnType(), mapped);
    EXPECT_EQ(remapped->getParamType(0), llvm::PointerType::get(mapped, 0));
    EXPECT_TRUE(remapped->isVarArg());
    EXPECT_EQ(mapper.remapType(function), function) << "function types map to themselves";
}

TEST_F(ClccBiflMapperTest, SelfReferringStructsEnd)
{
    llvm::Module program("program", context_);
    llvm::StructType *node = llvm::StructType::create(context_, "struct.node");
    node->setBody({llvm::PointerType::get(node, 1), i32_});
    clcc::bifl_struct_remapper structs(program);
    EXPECT_EQ(structs.remapType(node), node);
    clcc::bifl_width_remapper widths(3);
    EXPECT_EQ(widths.remapType(node), node);
}

TEST_F(ClccBiflMapperTest, WidthMapperRebuildsAroundFiveLanes)
{
    clcc::bifl_width_remapper widths(3);
    llvm::Type *float5 = llvm::FixedVectorType::get(f32_, 5);
    llvm::Type *float3 = llvm::FixedVectorType::get(f32_, 3);
    EXPECT_EQ(widths.remapType(float5), float3);
    EXPECT_EQ(widths.remapType(llvm::PointerType::get(float5, 1)), llvm::PointerType::get(float3, 1));
    EXPECT_EQ(widths.remapType(llvm::FixedVectorType::get(f32_, 4)), llvm::FixedVectorType::get(f32_, 4));
    llvm::StructType *literal = llvm::StructType::get(context_, {float5, i32_});
    auto *mapped = llvm::cast<llvm::StructType>(widths.remapType(literal));
    EXPECT_TRUE(mapped->isLiteral()) << "literal structs stay literal";
    EXPECT_EQ(mapped->getElementType(0), float3);
    llvm::StructType *plain = llvm::StructType::create(context_, {i32_}, "struct.plain");
    EXPECT_EQ(widths.remapType(plain), plain) << "a struct with nothing to map is itself";
    llvm::StructType *named = llvm::StructType::create(context_, {float5}, "struct.v");
    llvm::Type *named_mapped = widths.remapType(named);
    EXPECT_NE(named_mapped, named);
    EXPECT_EQ(widths.remapType(named), named_mapped);
    EXPECT_EQ(clcc::bifl_struct_base_name(llvm::cast<llvm::StructType>(named_mapped)->getName()), "struct.v");
}

} // namespace
