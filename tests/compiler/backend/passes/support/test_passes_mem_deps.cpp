// VexaMemDeps: the TBAA tags of tile, blend and attribute accesses, the
// access groups and their dependency scopes, and the image scopes of
// restrict images and constant coordinates.

#include "compiler/backend/passes/support/vexa_passes_image_alias.h"
#include "compiler/backend/passes/support/vexa_passes_mem_deps.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_shader.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/MemoryLocation.h>
#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/Analysis/TypeBasedAliasAnalysis.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace llvm;
using namespace vexa;

namespace {

// Put in front of each test body, so that a body can call these intrinsics without declaring them.
// 1460 and 1466 take a symbol as metadata; the bodies write a string there, which bind() replaces.
const char Declarations[] = R"(
declare i32 @llvm.drovane.1390.f32(float, i32)
declare void @llvm.drovane.1391()
declare void @llvm.drovane.1396.v4f32(<4 x float>, i32, i32)
declare void @llvm.drovane.1397.v4f32(<4 x float>, i32, i32, i32)
declare void @llvm.drovane.1414(i1)
declare i32 @llvm.drovane.1460(metadata)
declare i32 @llvm.drovane.1466(metadata)
declare <4 x float> @llvm.drovane.1507.v4f32(i32, i32, i32, i32)
declare i32 @llvm.drovane.1511.i32(i32, i32, i32)
declare <4 x float> @llvm.drovane.1512.v4f32(i32, i32, i32)
declare <3 x i32> @llvm.drovane.1532(i32, i32, i32, i32)
declare <3 x i32> @llvm.drovane.1538(<2 x i16>, <2 x i16>, i32, i32)
declare i32 @llvm.drovane.1623(i8, i32)
declare void @llvm.drovane.1640.v4f32(<4 x float>, <3 x i32>)
declare void @llvm.drovane.1642.v4f32(<4 x float>, i32, i32, i32)
declare void @llvm.drovane.1648.v4i16(<4 x i16>, i32, i32)
)";

// A fragment shader (or a module of another record) of @main with Body;
// symbol placeholders (metadata !"name") are bound to the symbols made.
struct MemDepsShader : PassesShader {
    // Body goes between the braces of @main and must not end in a terminator, since "ret void" is
    // added after it. Params are the arguments of @main. Trailer follows the function and holds
    // the numbered metadata that Body refers to.
    explicit MemDepsShader(const std::string &Body, const std::string &Params = "", const std::string &Trailer = "")
        : PassesShader(std::string(Declarations) + "define void @main(" + Params + ") {\n" + Body +
                       "\n  ret void\n}\n" + Trailer)
    {
    }

    // An attribute (space 104) of Slots slots.
    VexaSymbolBuilder attribute(const char *Name, uint32_t Slots, uint32_t Space = 104)
    {
        VexaSymbolBuilder B = symbol(Name);
        // The array length is the number of slots the symbol asks for: 20 elements of four
        // components take 20 slots.
        VexaTypeDesc Type = array(Slots, vector(4));
        B.setType(&Type);
        // The address space selects the table: in the tests 104 gives table 0 and 100 gives table
        // 3.
        B.setAddressSpace(Space);
        bind(Name, B.getEntry());
        return B;
    }
    // An image (space 106) of table Table at Address.
    void image(const char *Name, uint32_t Table, uint32_t Address, bool Restrict)
    {
        VexaSymbolBuilder B = symbol(Name);
        B.setAddressSpace(106);
        B.setAddress(Address);
        // Table and address come back in the scope names: table 2 at address 5 yields
        // "RestrictScope:2:5" and "CstCoordScope:2:5:0".
        B.getSymbol()->symd->srt_index = Table;
        B.getSymbol()->symd->sym_restrict = Restrict ? 1 : 0;
        bind(Name, B.getEntry());
    }
    // Replaces the string placeholder Name in each one-argument call that has it, so two accesses
    // of one image both get its entry. It has to run before the pass does. A name that occurs
    // nowhere changes nothing and raises no error.
    void bind(const char *Name, MDNode *Entry)
    {
        for (Instruction &I : instructions(*Mod->getFunction("main")))
            if (auto *Call = dyn_cast<CallInst>(&I))
                if (Call->arg_size() == 1)
                    if (auto *Wrapped = dyn_cast<MetadataAsValue>(Call->getArgOperand(0)))
                        if (auto *Text = dyn_cast<MDString>(Wrapped->getMetadata()); Text && Text->getString() == Name)
                            Call->setArgOperand(0, MetadataAsValue::get(C, Entry));
    }

    // Runs the pass on a default target machine unless the caller passes one it has set up. It
    // also expects a change, so a body needs at least one access that the pass annotates.
    void run(PassesTestTargetMachine *TM = nullptr)
    {
        PassesTestTargetMachine Own;
        PassesRun Run = runPasses(*Mod, {"VexaMemDeps"}, TM ? TM : &Own);
        EXPECT_TRUE(Run.Ok);
        EXPECT_TRUE(Run.Changed);
    }
    // Finds an instruction by its value name. Calls and stores that return void have none, so the
    // bodies mark those with !name metadata instead.
    Instruction *at(const char *Name) { return findInst(*Mod->getFunction("main"), Name); }
};

// Reads the string in operand 0, which is where TBAA type nodes, alias scopes, their domains and
// the tests' own !name nodes keep their name. A null, an empty node or a first operand that is no
// string gives "?".
std::string nodeName(const Metadata *MD)
{
    const auto *Node = dyn_cast_or_null<MDNode>(MD);
    const auto *Text = Node && Node->getNumOperands() ? dyn_cast<MDString>(Node->getOperand(0)) : nullptr;
    return Text ? Text->getString().str() : "?";
}

// The names of the scopes in I's list of Kind, each as "domain/scope".
std::vector<std::string> scopes(const Instruction *I, unsigned Kind)
{
    // The names keep the order of the metadata list, so the comparisons in the tests check the
    // order of the scopes too.
    std::vector<std::string> Names;
    if (const MDNode *List = I->getMetadata(Kind))
        for (const MDOperand &Scope : List->operands()) {
            const auto *Node = cast<MDNode>(Scope);
            // Operand 1 of a scope node is its domain; a scope without one is shown as "?/name".
            Names.push_back(nodeName(Node->getNumOperands() > 1 ? Node->getOperand(1).get() : nullptr) + "/" +
                            nodeName(Node));
        }
    return Names;
}
std::vector<std::string> aliasScopes(const Instruction *I)
{
    return scopes(I, LLVMContext::MD_alias_scope);
}
std::vector<std::string> noAlias(const Instruction *I)
{
    return scopes(I, LLVMContext::MD_noalias);
}

using Names = std::vector<std::string>;
const std::string Dep = "Vexa Dependency Domain/";

// A tag's tree root, scalar and key, "" without a tag.
struct Tag {
    // Root is what tells a tagged access from an untagged one: Key is 0 both for slot 0 and when
    // there is no tag.
    std::string Root;
    std::string Scalar;
    uint64_t Key = 0;
    bool Constant = false;
};
// Takes a struct-path tag apart: operand 0 is the struct type, 1 the scalar type, 2 the offset,
// and an optional operand 3 the constant flag. The pass stores its key as the offset, so two
// accesses of one tree with different keys do not alias.
Tag tagOf(const Instruction *I)
{
    Tag T;
    const MDNode *Node = I->getMetadata(LLVMContext::MD_tbaa);
    if (!Node)
        return T;
    const auto *Scalar = cast<MDNode>(Node->getOperand(1));
    T.Scalar = nodeName(Scalar);
    // The parent of the scalar type is the root of the tree. Accesses from different trees are
    // never separated by TBAA.
    T.Root = nodeName(Scalar->getOperand(1));
    T.Key = mdconst::extract<ConstantInt>(Node->getOperand(2))->getZExtValue();
    T.Constant = Node->getNumOperands() > 3 && mdconst::extract<ConstantInt>(Node->getOperand(3))->isOne();
    // The struct node has the one field (scalar, key).
    const auto *Struct = cast<MDNode>(Node->getOperand(0));
    // Checked here, so each tag that a test reads is also tested for a struct node that agrees
    // with its scalar and key.
    EXPECT_EQ(nodeName(Struct), "attraccess");
    EXPECT_EQ(Struct->getOperand(1).get(), Scalar);
    EXPECT_EQ(mdconst::extract<ConstantInt>(Struct->getOperand(2))->getZExtValue(), T.Key);
    return T;
}

TEST(PassesMemDeps, RegisteredAsAModulePass)
{
    // Looks the pass up by the same name that run() hands to the runner.
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaMemDeps"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    std::unique_ptr<Pass> P(Info->createPass());
    EXPECT_EQ(P->getPassKind(), PT_Module);
    EXPECT_NE(dynamic_cast<VexaMemDeps *>(P.get()), nullptr);
    std::unique_ptr<Pass> Made(createVexaMemDepsPass());
    // The type info is the address of the pass's ID, so this shows that the factory function and
    // the registry make the same kind of pass.
    EXPECT_EQ(Made->getPassID(), Info->getTypeInfo());
}

TEST(PassesMemDeps, TileTagsKeyTheLowSixteenBitsOfAValidDescriptor)
{
    // 0xFF000102 is key 258; bits 8-15 of 8 (a sample past 7) or bits 0-7
    // of 16 fail the test, and so does a descriptor without all-ones bits
    // 24-31; a variable descriptor has none.
    MemDepsShader S("  %a = call <4 x float> @llvm.drovane.1512.v4f32(i32 4278190338, i32 0, i32 0)\n"
                    "  %b = call <4 x float> @llvm.drovane.1512.v4f32(i32 4278190339, i32 0, i32 0)\n"
                    "  %c = call <4 x float> @llvm.drovane.1512.v4f32(i32 4278190338, i32 1, i32 1)\n"
                    "  %sample8 = call <4 x float> @llvm.drovane.1512.v4f32(i32 4278192128, i32 0, i32 0)\n"
                    "  %target16 = call <4 x float> @llvm.drovane.1512.v4f32(i32 4278190096, i32 0, i32 0)\n"
                    "  %top = call <4 x float> @llvm.drovane.1512.v4f32(i32 4261413122, i32 0, i32 0)\n"
                    "  %var = call <4 x float> @llvm.drovane.1512.v4f32(i32 %d, i32 0, i32 0)\n"
                    "  %ds8 = call i32 @llvm.drovane.1511.i32(i32 4278192128, i32 0, i32 0)\n"
                    "  %ds = call i32 @llvm.drovane.1511.i32(i32 4278191887, i32 0, i32 0)\n"
                    "  call void @llvm.drovane.1642.v4f32(<4 x float> %a, i32 4278190338, i32 0, i32 0), !name !0\n"
                    "  %at = call i32 @llvm.drovane.1390.f32(float 1.0, i32 %d)\n"
                    "  store i32 0, i32* %p\n",
                    "i32 %d, i32* %p", "!0 = !{}\n");
    // The other descriptors in numbers: 4278192128 is 0xFF000800, 4278190096 is 0xFF000010 and
    // 4261413122 is 0xFE000102, each failing one of the three tests. 4278191887 is 0xFF00070F,
    // with 7 and 15 the largest values that still pass.
    S.fragment();
    S.run();

    const Tag A = tagOf(S.at("a"));
    EXPECT_EQ(A.Root, "TBAA Tiles");
    EXPECT_EQ(A.Scalar, "tile");
    EXPECT_EQ(A.Key, 258u);
    EXPECT_FALSE(A.Constant);
    EXPECT_EQ(tagOf(S.at("b")).Key, 259u);
    // Metadata nodes are unique per content, so comparing pointers compares tags: the different
    // keys of a and b need two nodes, while c, with the descriptor of a and other operands after
    // it, shares the node of a.
    EXPECT_NE(S.at("a")->getMetadata(LLVMContext::MD_tbaa), S.at("b")->getMetadata(LLVMContext::MD_tbaa));
    EXPECT_EQ(S.at("a")->getMetadata(LLVMContext::MD_tbaa), S.at("c")->getMetadata(LLVMContext::MD_tbaa));
    EXPECT_EQ(tagOf(S.at("ds")).Key, 0x70Fu);
    for (const char *Untagged : {"sample8", "target16", "top", "var", "ds8"})
        EXPECT_EQ(S.at(Untagged)->getMetadata(LLVMContext::MD_tbaa), nullptr) << Untagged;

    // Untagged loads still join their groups: 1512 the tile loads, which the
    // alpha test does not depend on, 1511 the depth and stencil loads; both
    // do not depend on stores.
    const Names LdTile = {Dep + "Scope LD Tile"};
    // A tag needs a valid descriptor, group membership does not: sample8 and var were left
    // untagged above and still carry the same scopes as a and b.
    for (const char *Load : {"a", "b", "sample8", "var"}) {
        EXPECT_EQ(aliasScopes(S.at(Load)), LdTile) << Load;
        EXPECT_EQ(noAlias(S.at(Load)), Names{Dep + "Scope Store"}) << Load;
    }
    // The depth and stencil loads carry no alias scope of their own, so the alpha test below does
    // not name them as independent.
    for (const char *Load : {"ds", "ds8"}) {
        EXPECT_EQ(aliasScopes(S.at(Load)), Names{}) << Load;
        EXPECT_EQ(noAlias(S.at(Load)), Names{Dep + "Scope Store"}) << Load;
    }
    // There is no "Scope Load" in the list, because the body has no ordinary load.
    EXPECT_EQ(noAlias(S.at("at")), LdTile);

    // The tile store tests its operand 1.
    Instruction *Store = nullptr;
    // The tile store returns void, so it is found by its !name marker.
    for (Instruction &I : instructions(*S.Mod->getFunction("main")))
        if (I.getMetadata("name"))
            Store = &I;
    ASSERT_NE(Store, nullptr);
    // Operand 0 of the store is the colour value. Its operand 1 is the descriptor of a, so the
    // store gets the very same tag and stays dependent on that load.
    EXPECT_EQ(Store->getMetadata(LLVMContext::MD_tbaa), S.at("a")->getMetadata(LLVMContext::MD_tbaa));
    EXPECT_EQ(noAlias(Store), Names{Dep + "Scope Store"});
}

TEST(PassesMemDeps, BlendTagsByRenderTargetOperandOrEmitKey)
{
    // The key of 1396 and 1648 is their second-to-last operand, of 1397 the
    // last one, and the emits take key 8. Keys past 8, or a variable one,
    // get no tag, yet the blend still does not depend on stores.
    MemDepsShader S("  call void @llvm.drovane.1396.v4f32(<4 x float> zeroinitializer, i32 3, i32 0), !name !0\n"
                    "  call void @llvm.drovane.1648.v4i16(<4 x i16> zeroinitializer, i32 5, i32 7), !name !1\n"
                    "  call void @llvm.drovane.1397.v4f32(<4 x float> zeroinitializer, i32 6, i32 0, i32 2), !name "
                    "!2\n"
                    "  %emit = call i32 @llvm.drovane.1623(i8 0, i32 4)\n"
                    "  call void @llvm.drovane.1396.v4f32(<4 x float> zeroinitializer, i32 9, i32 0), !name !3\n"
                    "  call void @llvm.drovane.1396.v4f32(<4 x float> zeroinitializer, i32 %rt, i32 0), !name !4\n"
                    "  store i32 0, i32* %p\n",
                    "i32 %rt, i32* %p",
                    "!0 = !{!\"rt3\"}\n!1 = !{!\"rt5\"}\n!2 = !{!\"key2\"}\n!3 = !{!\"rt9\"}\n!4 = !{!\"var\"}\n");
    S.fragment();
    S.run();
    // The void calls are collected by the string of their !name node; the emit returns a value and
    // is added by its value name.
    std::map<std::string, Instruction *> Blends;
    for (Instruction &I : instructions(*S.Mod->getFunction("main")))
        if (MDNode *Name = I.getMetadata("name"))
            Blends[nodeName(Name)] = &I;
    Blends["emit"] = S.at("emit");
    const struct {
        const char *Name;
        bool Tagged;
        uint64_t Key;
    } Cases[] = {{"rt3", true, 3},  {"rt5", true, 5},  {"key2", true, 2},
                 {"emit", true, 8}, {"rt9", false, 0}, {"var", false, 0}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Instruction *I = Blends[Case.Name];
        // Blends[...] inserts a null pointer for a name it lacks, so a missing marker stops here
        // and not inside tagOf.
        ASSERT_NE(I, nullptr);
        const Tag T = tagOf(I);
        // Decided by Root and not by Key, as the expected key of an untagged case is just a filler
        // 0.
        EXPECT_EQ(!T.Root.empty(), Case.Tagged);
        if (Case.Tagged) {
            EXPECT_EQ(T.Root, "TBAA Blend");
            EXPECT_EQ(T.Scalar, "blend");
            EXPECT_EQ(T.Key, Case.Key);
        }
        // Outside the Tagged branch on purpose: rt9 and var must have the scope as well.
        EXPECT_EQ(noAlias(I), Names{Dep + "Scope Store"});
    }
}

// Attribute loads of the symbols a (20 slots), b (13) and c (12) of table 0,
// each at an offset.
const char AttributeBody[] = "  %ia = call i32 @llvm.drovane.1460(metadata !\"a\")\n"
                             "  %ia3 = add i32 %ia, 3\n"
                             "  %la = call <4 x float> @llvm.drovane.1507.v4f32(i32 0, i32 0, i32 %ia3, i32 0)\n"
                             "  %ib = call i32 @llvm.drovane.1460(metadata !\"b\")\n"
                             "  %lb = call <4 x float> @llvm.drovane.1507.v4f32(i32 0, i32 0, i32 %ib, i32 0)\n"
                             "  %ic = call i32 @llvm.drovane.1460(metadata !\"c\")\n"
                             "  %ic2 = add i32 %ic, 2\n"
                             "  %lc = call <4 x float> @llvm.drovane.1507.v4f32(i32 0, i32 0, i32 %ic2, i32 0)\n"
                             "  %la2 = call <4 x float> @llvm.drovane.1507.v4f32(i32 0, i32 0, i32 %ia, i32 0)\n"
                             "  store i32 0, i32* %p\n";

TEST(PassesMemDeps, AttributeSlotsAreHandedOutPerTableEntry)
{
    MemDepsShader S(AttributeBody, "i32* %p");
    S.fragment();
    // The sizes are chosen around the limit of 32: 20 + 13 is 33 and does not fit, 20 + 12 is
    // exactly 32 and does. The failed b must leave the count at 20 for c to fit.
    S.attribute("a", 20);
    S.attribute("b", 13);
    S.attribute("c", 12);
    S.run();
    // a takes slots 0-19, b would overflow the 32 slots and gets none, c
    // takes 20-31.
    const Tag A = tagOf(S.at("la"));
    EXPECT_EQ(A.Root, "TBAA Attributes");
    EXPECT_EQ(A.Scalar, "attr");
    // First slot 0 plus the constant 3 that the body adds to the index; lc below likewise gives 20
    // + 2 = 22.
    EXPECT_EQ(A.Key, 3u);
    EXPECT_EQ(tagOf(S.at("la2")).Key, 0u);
    EXPECT_EQ(S.at("lb")->getMetadata(LLVMContext::MD_tbaa), nullptr);
    EXPECT_EQ(tagOf(S.at("lc")).Key, 22u);
    // b's load is an attribute load all the same: it does not depend on
    // stores.
    for (const char *Load : {"la", "lb", "lc"})
        EXPECT_EQ(noAlias(S.at(Load)), Names{Dep + "Scope Store"}) << Load;
    // Attribute loads get a no-alias list but no alias scope, so no other access is declared
    // independent of them here.
    EXPECT_EQ(aliasScopes(S.at("lb")), Names{});
}

TEST(PassesMemDeps, AttributeTagsAreConstantByTheFunctionsMode)
{
    // Symbol a is of table 0 (an input), d of table 3 (no table index of its
    // own), so in mode 1 only a's tags are constant.
    enum Kind { NoRecord, Fragment, Compute, OpenCLFragment, TessCtrl, TessCtrlTable, OtherInGraphics, OtherInOpenCL };
    // ConstantA and ConstantD are the expected constant flags on the loads of a and d. They differ
    // only for the tessellation-control shader, so that row is the one that tells mode 1 from a
    // plain yes or no.
    const struct {
        const char *What;
        Kind Module;
        bool ConstantA;
        bool ConstantD;
    } Cases[] = {
        {"no module record", NoRecord, false, false},
        {"a fragment shader", Fragment, true, true},
        {"a graphics compute shader", Compute, false, false},
        {"a fragment part of an OpenCL language", OpenCLFragment, false, false},
        {"a tessellation-control shader", TessCtrl, true, false},
        {"a tessellation-control shader with the table flag", TessCtrlTable, false, false},
        {"another function of a graphics compute module", OtherInGraphics, true, true},
        {"another function of an OpenCL module", OtherInOpenCL, false, false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        MemDepsShader S("  %ia = call i32 @llvm.drovane.1460(metadata !\"a\")\n"
                        "  %la = call <4 x float> @llvm.drovane.1507.v4f32(i32 0, i32 0, i32 %ia, i32 0)\n"
                        "  %id = call i32 @llvm.drovane.1460(metadata !\"d\")\n"
                        "  %ld = call <4 x float> @llvm.drovane.1507.v4f32(i32 0, i32 0, i32 %id, i32 0)\n");
        // Made anew for each case, so the Byte96 set for one case does not reach the next.
        PassesTestTargetMachine TM;
        switch (Case.Module) {
        case NoRecord:
            break;
        case Fragment:
            S.fragment();
            break;
        case Compute:
            S.compute(0);
            break;
        case OpenCLFragment:
            // The argument 3 selects an OpenCL language, as in compute(3) below; with it even a
            // fragment part has no constant attributes.
            S.fragment(3);
            break;
        case TessCtrlTable:
            // Falls through, so both tessellation-control cases get the same record and differ in
            // this byte alone.
            TM.View.Byte96 = 1;
            [[fallthrough]];
        case TessCtrl:
            S.record()->ctsc = S.make<cmpbe_chunk_CTSC>();
            break;
        case OtherInGraphics:
            S.compute(0);
            // Makes @main another function of the module instead of its compute entry. That turns
            // the answer to constant for language 0 but not for language 3.
            S.subroutine("main");
            break;
        case OtherInOpenCL:
            S.compute(3);
            S.subroutine("main");
            break;
        }
        S.attribute("a", 1);
        S.attribute("d", 1, 100);
        // TM is passed explicitly because the byte set above lives in the target machine, not in
        // the module.
        S.run(&TM);
        const Tag A = tagOf(S.at("la"));
        const Tag D = tagOf(S.at("ld"));
        EXPECT_EQ(A.Key, 0u);
        EXPECT_EQ(A.Constant, Case.ConstantA);
        // Table 3's first slot.
        EXPECT_EQ(D.Key, 96u);
        EXPECT_EQ(D.Constant, Case.ConstantD);
    }
}

TEST(PassesMemDeps, ConversionStoresOfAttributeAddressesAreAttributeAccesses)
{
    // The address is the store's operand 1. An attribute address gives a
    // tag of mode 2 (never constant) and joins the attribute loads; any
    // other address makes an ordinary store.
    MemDepsShader S("  %ia = call i32 @llvm.drovane.1460(metadata !\"a\")\n"
                    "  %ia1 = add i32 %ia, 1\n"
                    "  %lea = call <3 x i32> @llvm.drovane.1532(i32 0, i32 0, i32 %ia1, i32 0)\n"
                    "  call void @llvm.drovane.1640.v4f32(<4 x float> zeroinitializer, <3 x i32> %lea), !name !0\n"
                    "  call void @llvm.drovane.1640.v4f32(<4 x float> zeroinitializer, <3 x i32> %other), !name !1\n"
                    "  %l = load i32, i32* %p\n",
                    "<3 x i32> %other, i32* %p", "!0 = !{!\"attribute\"}\n!1 = !{!\"plain\"}\n");
    S.fragment();
    S.attribute("a", 4);
    S.run();
    Instruction *Attribute = nullptr;
    Instruction *Plain = nullptr;
    for (Instruction &I : instructions(*S.Mod->getFunction("main")))
        if (MDNode *Name = I.getMetadata("name"))
            (nodeName(Name) == "attribute" ? Attribute : Plain) = &I;
    ASSERT_TRUE(Attribute && Plain);
    const Tag T = tagOf(Attribute);
    EXPECT_EQ(T.Root, "TBAA Attributes");
    // The key follows the address back through 1532 to the index: first slot 0 of a plus the added
    // 1.
    EXPECT_EQ(T.Key, 1u);
    EXPECT_FALSE(T.Constant);
    // Although it is a store, it lists the ordinary stores as independent, which the plain store
    // below does not; that one joins their group instead.
    EXPECT_EQ(noAlias(Attribute), (Names{Dep + "Scope Load", Dep + "Scope Store"}));
    EXPECT_EQ(Plain->getMetadata(LLVMContext::MD_tbaa), nullptr);
    EXPECT_EQ(aliasScopes(Plain), Names{Dep + "Scope Store"});
}

TEST(PassesMemDeps, GroupsAndTheirDependencyScopes)
{
    // An earlier pass's no-alias scope on the alpha test stays first.
    MemDepsShader S("  %l = load i32, i32* %p\n"
                    "  %vl = load volatile i32, i32* %p\n"
                    "  %t = call <4 x float> @llvm.drovane.1512.v4f32(i32 4278190080, i32 0, i32 0)\n"
                    "  %at = call i32 @llvm.drovane.1390.f32(float 1.0, i32 %l), !noalias !1\n"
                    "  %x = load atomic i32, i32* %p seq_cst, align 4\n"
                    "  store volatile i32 1, i32* %p, !name !3\n"
                    "  store atomic i32 2, i32* %p seq_cst, align 4, !name !4\n"
                    "  call void @llvm.drovane.1391(), !name !5\n"
                    "  %k = icmp eq i32 %at, 0\n"
                    "  call void @llvm.drovane.1414(i1 %k), !name !6\n"
                    "  call void @llvm.drovane.1396.v4f32(<4 x float> zeroinitializer, i32 0, i32 0), !name !7\n",
                    "i32* %p",
                    "!0 = !{!\"Earlier Domain\"}\n!1 = !{!2}\n!2 = !{!\"Earlier\", !0}\n"
                    "!3 = !{!\"volatile\"}\n!4 = !{!\"atomic\"}\n!5 = !{!\"barrier\"}\n!6 = !{!\"discard\"}\n"
                    "!7 = !{!\"blend\"}\n");
    S.fragment();
    S.run();
    std::map<std::string, Instruction *> At;
    // Void instructions go in under their marker and the others under their value name, so one map
    // serves both. The return has neither and lands under the empty name, which no check reads.
    for (Instruction &I : instructions(*S.Mod->getFunction("main")))
        At[I.getMetadata("name") ? nodeName(I.getMetadata("name")) : I.getName().str()] = &I;
    const std::string Load = Dep + "Scope Load";
    const std::string Store = Dep + "Scope Store";
    const std::string Tile = Dep + "Scope LD Tile";
    const std::string Discard = Dep + "Scope Discard";
    // The scopes of the pass are appended to the existing list. Replacing the list would lose what
    // the earlier pass had proved.
    EXPECT_EQ(noAlias(At["at"]), (Names{"Earlier Domain/Earlier", Load, Tile}));
    EXPECT_EQ(aliasScopes(At["at"]), Names{});
    EXPECT_EQ(aliasScopes(At["l"]), Names{Load});
    EXPECT_EQ(aliasScopes(At["t"]), Names{Tile});
    EXPECT_EQ(noAlias(At["t"]), (Names{Discard, Store}));
    // A volatile load counts as a write; atomics and the barrier join no
    // group.
    EXPECT_EQ(aliasScopes(At["vl"]), Names{Store});
    EXPECT_EQ(aliasScopes(At["volatile"]), Names{Store});
    // With both lists empty nothing is declared independent of them, so ordering against atomics
    // and the barrier is kept.
    for (const char *None : {"x", "atomic", "barrier"}) {
        EXPECT_EQ(aliasScopes(At[None]), Names{}) << None;
        EXPECT_EQ(noAlias(At[None]), Names{}) << None;
    }
    EXPECT_EQ(aliasScopes(At["discard"]), Names{Discard});
    // A discard lists its own group too: two discards need no order between them.
    EXPECT_EQ(noAlias(At["discard"]), (Names{Discard, Load}));
    EXPECT_EQ(noAlias(At["blend"]), (Names{Load, Store}));

    // What the back end asks: a blend and a store are independent, two
    // ordinary accesses are not.
    TargetLibraryInfoImpl TLII;
    TargetLibraryInfo TLI(TLII);
    AAResults AA(TLI);
    TypeBasedAAResult TBAA;
    ScopedNoAliasAAResult Scoped;
    // Both analyses read metadata only: one the tags, the other the scopes. Without them AA would
    // answer MayAlias to everything.
    AA.addAAResult(TBAA);
    AA.addAAResult(Scoped);
    auto *Blend = cast<CallInst>(At["blend"]);
    // The no-alias list of the blend holds "Scope Store", and that is the only alias scope of the
    // volatile store, so the two cannot touch the same memory.
    EXPECT_EQ(AA.getModRefInfo(Blend, MemoryLocation::get(At["volatile"])), ModRefInfo::NoModRef);
    // The load is in "Scope Load" and the store in "Scope Store", but neither lists the other's
    // scope as no-alias.
    EXPECT_EQ(AA.alias(MemoryLocation::get(At["l"]), MemoryLocation::get(At["volatile"])), AliasResult::MayAlias);
    // The atomic store has no alias scope that the blend's list could cover, so the dependency
    // stays.
    EXPECT_NE(AA.getModRefInfo(Blend, MemoryLocation::get(At["atomic"])), ModRefInfo::NoModRef);
}

TEST(PassesMemDeps, WithoutLoadsNoLoadScopeIsMade)
{
    MemDepsShader S("  %t = call <4 x float> @llvm.drovane.1512.v4f32(i32 4278190080, i32 0, i32 0)\n"
                    "  %at = call i32 @llvm.drovane.1390.f32(float 1.0, i32 %c)\n"
                    "  %k = icmp eq i32 %at, 0\n"
                    "  call void @llvm.drovane.1414(i1 %k), !name !0\n"
                    "  store i32 1, i32* %p\n",
                    "i32 %c, i32* %p", "!0 = !{}\n");
    S.fragment();
    S.run();
    // Checks both lists of all instructions in @main, since an unneeded scope could turn up on
    // either side of a dependency.
    for (Instruction &I : instructions(*S.Mod->getFunction("main")))
        for (const Names &List : {noAlias(&I), aliasScopes(&I)})
            for (const std::string &Name : List)
                EXPECT_NE(Name, Dep + "Scope Load") << printed(&I);
    // In the test above the alpha test also listed "Scope Load"; with no load in the function only
    // the tile scope remains.
    EXPECT_EQ(noAlias(S.at("at")), Names{Dep + "Scope LD Tile"});
}

// Image accesses: conversion stores to the address 1538 makes of the
// coordinates and the image index of a placeholder symbol.
std::string imageStore(const char *Name, const char *Image, const char *Coordinates,
                       const char *Second = "<2 x i16> %v")
{
    // Emits three instructions: %i plus Name is the image index, %a plus Name the address, and
    // then comes the store marked with Name. Name must be unique within a body, because it is part
    // of the value names. The default Second uses %v, so the caller has to declare that argument.
    return std::string("  %i") + Name + " = call i32 @llvm.drovane.1466(metadata !\"" + Image + "\")\n  %a" + Name +
           " = call <3 x i32> @llvm.drovane.1538(<2 x i16> " + Coordinates + ", " + Second + ", i32 %i" + Name +
           ", i32 0)\n  call void @llvm.drovane.1640.v4f32(<4 x float> zeroinitializer, <3 x i32> %a" + Name +
           "), !name !{!\"" + Name + "\"}\n";
}

// Keyed by the marker string, so a test looks its stores up by the Name it gave to imageStore.
std::map<std::string, Instruction *> namedStores(MemDepsShader &S)
{
    std::map<std::string, Instruction *> Stores;
    for (Instruction &I : instructions(*S.Mod->getFunction("main")))
        if (MDNode *Name = I.getMetadata("name"))
            Stores[nodeName(Name)] = &I;
    return Stores;
}

TEST(PassesMemDeps, RestrictImagesGetScopesOfTheirOwn)
{
    // R sorts last, as the only image without restrict; Q's access is
    // first in the function.
    MemDepsShader S(imageStore("q", "Q", "%u") + imageStore("p", "P", "%u") + imageStore("r", "R", "%u") +
                        imageStore("p2", "P", "%u"),
                    "<2 x i16> %u, <2 x i16> %v");
    S.fragment();
    // P and Q are restrict images of the same table at different addresses. R has the lowest table
    // number and still comes last, as it is not restrict.
    S.image("P", 2, 5, true);
    S.image("Q", 2, 7, true);
    S.image("R", 1, 0, false);
    S.run();
    std::map<std::string, Instruction *> At = namedStores(S);
    const std::string P = "Vexa Restrict Image Domain/RestrictScope:2:5";
    const std::string Q = "Vexa Restrict Image Domain/RestrictScope:2:7";
    // Both accesses of P share its scope and neither lists it as no-alias, so they stay dependent
    // on each other.
    for (const char *Access : {"p", "p2"}) {
        EXPECT_EQ(aliasScopes(At[Access]), Names{P}) << Access;
        EXPECT_EQ(noAlias(At[Access]), Names{}) << Access;
    }
    EXPECT_EQ(aliasScopes(At["q"]), Names{Q});
    // Q names P, but P does not name Q. One direction is enough, because scoped alias analysis
    // compares the pair both ways. Each image therefore lists only the restrict images sorted
    // before it.
    EXPECT_EQ(noAlias(At["q"]), Names{P});
    EXPECT_EQ(aliasScopes(At["r"]), Names{});
    EXPECT_EQ(noAlias(At["r"]), (Names{P, Q}));
}

TEST(PassesMemDeps, ConstantCoordinatesSetAccessesOfOneImageApart)
{
    // Image A: (1, 0) and (2, 0) in the first coordinate, the second one
    // variable. Image Z: a zero vector and (1, 1). Image V: one access
    // without any constant coordinate keeps the other out too.
    MemDepsShader S(imageStore("a1", "A", "<i16 1, i16 0>") + imageStore("a2", "A", "<i16 2, i16 0>") +
                        imageStore("z0", "Z", "zeroinitializer") + imageStore("z1", "Z", "<i16 1, i16 1>") +
                        imageStore("v1", "V", "<i16 3, i16 3>") + imageStore("v2", "V", "%u"),
                    "<2 x i16> %u, <2 x i16> %v");
    S.fragment();
    S.image("A", 2, 4, false);
    S.image("Z", 2, 6, false);
    S.image("V", 2, 8, false);
    S.run();
    std::map<std::string, Instruction *> At = namedStores(S);
    // The domain is named by table, address and coordinate, the scope by the constant value. As
    // each coordinate has its own domain, a difference in one of them is enough to separate two
    // accesses.
    const std::string A0 = "CstCoordScope:2:4:0/";
    const std::string A1 = "CstCoordScope:2:4:1/";
    EXPECT_EQ(aliasScopes(At["a1"]), (Names{A0 + "1", A1 + "0"}));
    EXPECT_EQ(noAlias(At["a1"]), Names{});
    EXPECT_EQ(aliasScopes(At["a2"]), (Names{A0 + "2", A1 + "0"}));
    // a2 lists only the value 1 of the first coordinate. Both accesses have 0 in the second one,
    // and listing that would wrongly cover an equal coordinate.
    EXPECT_EQ(noAlias(At["a2"]), Names{A0 + "1"});
    const std::string Z0 = "CstCoordScope:2:6:0/";
    const std::string Z1 = "CstCoordScope:2:6:1/";
    EXPECT_EQ(aliasScopes(At["z0"]), (Names{Z0 + "0", Z1 + "0"}));
    EXPECT_EQ(aliasScopes(At["z1"]), (Names{Z0 + "1", Z1 + "1"}));
    // Both coordinates differ from those of z0, so both of its scopes are listed.
    EXPECT_EQ(noAlias(At["z1"]), (Names{Z0 + "0", Z1 + "0"}));
    // v1 has constant coordinates, but v2 might address the same texel, so neither of them gets a
    // scope.
    for (const char *Access : {"v1", "v2"}) {
        EXPECT_EQ(aliasScopes(At[Access]), Names{}) << Access;
        EXPECT_EQ(noAlias(At[Access]), Names{}) << Access;
    }
}

TEST(PassesMemDeps, ImageScopesNeedATracedImageAndTheOption)
{
    // The untraced access's index is an argument. A blend makes the image
    // group's dependency scopes, which every image access gets either way.
    const std::string Body = imageStore("p", "P", "<i16 1, i16 0>") + imageStore("q", "Q", "<i16 1, i16 0>") +
                             "  %ax = call <3 x i32> @llvm.drovane.1538(<2 x i16> <i16 1, i16 0>, <2 x i16> %v, i32 "
                             "%index, i32 0)\n"
                             "  call void @llvm.drovane.1640.v4f32(<4 x float> zeroinitializer, <3 x i32> %ax), "
                             "!name !{!\"untraced\"}\n"
                             "  call void @llvm.drovane.1396.v4f32(<4 x float> zeroinitializer, i32 0, i32 0)\n";
    // The options are one object shared by the whole process, so the value set here would reach
    // later tests if it were not put back at the end.
    VexaBackendOptions &Options = vexa_backend_options();
    ASSERT_TRUE(Options.ImageAliasAnalysis.get());
    for (bool On : {true, false}) {
        SCOPED_TRACE(On ? "on" : "off");
        Options.ImageAliasAnalysis.set(On);
        // The pass writes its scopes into the module, so each round needs a new one.
        MemDepsShader S(Body, "<2 x i16> %v, i32 %index");
        S.fragment();
        S.image("P", 2, 5, true);
        S.image("Q", 2, 7, false);
        S.run();
        std::map<std::string, Instruction *> At = namedStores(S);
        const Names Blends = {Dep + "Scope Blends"};
        EXPECT_EQ(aliasScopes(At["untraced"]), Names{});
        // The untraced store cannot be tied to a symbol, so it gets no image scope even with the
        // option on, though its coordinates are constant.
        EXPECT_EQ(noAlias(At["untraced"]), Blends);
        if (On) {
            // P's only access still gets a scope for each constant coordinate, 1 and 0, next to
            // the restrict scope.
            EXPECT_EQ(aliasScopes(At["p"]), (Names{"Vexa Restrict Image Domain/RestrictScope:2:5",
                                                   "CstCoordScope:2:5:0/1", "CstCoordScope:2:5:1/0"}));
            // Image scopes come before the dependency scope. Q is not restrict but still names the
            // scope of P, which is.
            EXPECT_EQ(noAlias(At["q"]), (Names{"Vexa Restrict Image Domain/RestrictScope:2:5", Dep + "Scope Blends"}));
        } else {
            for (const char *Access : {"p", "q"}) {
                EXPECT_EQ(aliasScopes(At[Access]), Names{}) << Access;
                EXPECT_EQ(noAlias(At[Access]), Blends) << Access;
            }
        }
    }
    // Restores the value that was asserted before the loop.
    Options.ImageAliasAnalysis.set(true);
}

TEST(PassesMemDeps, ConstantCoordinateElements)
{
    LLVMContext Context;
    Type *I16 = Type::getInt16Ty(Context);
    Type *I32 = Type::getInt32Ty(Context);
    auto *V2I16 = FixedVectorType::get(I16, 2);
    const struct {
        const char *What;
        Constant *Value;
        bool Present[2];
        // The value expected in Out, also where Present is false: there it is 0.
        uint16_t Element[2];
    } Cases[] = {
        {"a zero vector", ConstantAggregateZero::get(V2I16), {true, true}, {0, 0}},
        {"a zero vector of i32", ConstantAggregateZero::get(FixedVectorType::get(I32, 2)), {true, true}, {0, 0}},
        {"constant data", ConstantDataVector::get(Context, ArrayRef<uint16_t>{7, 65535}), {true, true}, {7, 65535}},
        {"an undefined lane",
         ConstantVector::get({ConstantInt::get(I16, 4), UndefValue::get(I16)}),
         {true, false},
         {4, 0}},
        {"a vector of i32", ConstantDataVector::get(Context, ArrayRef<uint32_t>{1, 2}), {false, false}, {0, 0}},
        {"a scalar", ConstantInt::get(I16, 1), {false, false}, {0, 0}},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.What);
        for (unsigned E = 0; E < 2; ++E) {
            // Starts at a value that no case expects, so the second check shows that Out is
            // written even when the function returns false. For the undefined lane, for example,
            // it goes from 99 to 0.
            uint16_t Out = 99;
            // A zero vector counts whatever its element type is, while other constants need 16-bit
            // elements: the i32 vector of 1 and 2 is refused.
            EXPECT_EQ(vexa_image_constant_element(Case.Value, E, Out), Case.Present[E]) << E;
            EXPECT_EQ(Out, Case.Element[E]) << E;
        }
    }
}

} // namespace
