/*
 * Checks the Drovane intrinsics, whose numbers 1379 to 1663 live in a table separate from LLVM's
 * own. The tests follow one path: a name gives an identifier, the identifier and its overload
 * types give a function type, a mangled name, attributes and a declaration, and the signature
 * check takes a declaration back to the table. Two helpers supply fitting types and arguments, so
 * that whole-table loops can declare and call every identifier. The last test runs GVN to show
 * what the memory attributes mean for optimisation. Adding an identifier means updating the
 * attribute rows and the fixed totals.
 */
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Scalar/GVN.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace llvm;
namespace vi = vexa::intrinsic;
using IITDescriptor = Intrinsic::IITDescriptor;

namespace {

// Accepts null, so that a refused type can be printed in a failure message or compared with an
// expected text without a crash.
std::string typeText(Type *Ty)
{
    if (!Ty)
        return "(null)";
    std::string S;
    raw_string_ostream OS(S);
    Ty->print(OS);
    return OS.str();
}

// A type for each type variable of Id, of its class.
std::vector<Type *> defaultTys(LLVMContext &C, vi::ID Id)
{
    // The table is the signature flattened into descriptors, the return type first and then the
    // parameters.
    SmallVector<IITDescriptor, 8> Table;
    vi::getIntrinsicInfoTableEntries(Id, Table);
    std::vector<Type *> Tys;
    for (const IITDescriptor &D : Table) {
        // Only the first occurrence of a type variable takes a type. A match entry refers back to
        // one already given: 1434, which is float (float, float) for float, has three positions
        // but needs a single type. The order of the pushes is the order getType expects.
        if (D.Kind != IITDescriptor::Argument || D.getArgumentKind() == IITDescriptor::AK_MatchType)
            continue;
        switch (D.getArgumentKind()) {
        case IITDescriptor::AK_AnyFloat:
            Tys.push_back(Type::getFloatTy(C));
            break;
        case IITDescriptor::AK_AnyVector:
            Tys.push_back(FixedVectorType::get(Type::getFloatTy(C), 4));
            break;
        case IITDescriptor::AK_AnyPointer:
            // Address space 1, as in the pointers of the signatures tested below.
            Tys.push_back(Type::getInt8PtrTy(C, 1));
            break;
        // The remaining classes, any integer and any type at all, both accept i32.
        default:
            Tys.push_back(Type::getInt32Ty(C));
            break;
        }
    }
    return Tys;
}

TEST(LlxIntrinsics, NamesGiveTheirIdentifierAndNothingElseDoes)
{
    // The identifier must be plain decimal digits right after the prefix, ended by a dot or the
    // end of the name. Leading zeros are accepted and whatever follows the dot is not checked;
    // signs, spaces, hexadecimal and trailing letters are refused. The large numbers guard against
    // wrapping: 4294968675 minus 2^32 is 1379, and 18446744073709551617 is 2^64 + 1.
    const struct {
        const char *Name;
        vi::ID Id;
    } Cases[] = {
        {"llvm.drovane.1434.f32", 1434},
        {"llvm.drovane.1434", 1434},
        {"llvm.drovane.01379", 1379},
        {"llvm.drovane.1663", 1663},
        {"llvm.drovane.1379.anything.else", 1379},
        {"llvm.drovane.1436.i32.f16", 1436},
        {"llvm.drovane.1379x", 0},
        {"llvm.drovane.", 0},
        {"llvm.drovane..1379", 0},
        {"llvm.drovane.+5", 0},
        {"llvm.drovane.-1379", 0},
        {"llvm.drovane. 1379", 0},
        {"llvm.drovane.0x567", 0},
        {"llvm.drovane.4294967296", 0},
        {"llvm.drovane.4294968675", 0}, // 1379 past 2^32
        {"llvm.drovane.18446744073709551617", 0},
        {"llvm.drovane", 0},
        {"llvm.sylmark.1379", 0},
        {"Llvm.drovane.1379", 0},
        // LLVM's own numbers and numbers past every table.
        {"llvm.drovane.5", 0},
        {"llvm.drovane.1378", 0},
        {"llvm.drovane.1664", 0},
        {"llvm.drovane.7303", 0},
        {"llvm.drovane.10760", 0},
        {"llvm.fabs.f32", 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(vi::lookupIntrinsicID(C.Name), C.Id);
    }
    // Round trip over the table: the name without type suffixes must lead back to the same
    // identifier.
    for (vi::ID Id = vi::FirstDrovaneIntrinsic; Id <= vi::LastDrovaneIntrinsic; Id++) {
        SCOPED_TRACE(Id);
        EXPECT_EQ(vi::getName(Id), "llvm.drovane." + std::to_string(Id));
        EXPECT_EQ(vi::lookupIntrinsicID(vi::getName(Id)), Id);
    }
    // An identifier outside the table gives an empty name and not a failure, even the largest
    // 32-bit value.
    EXPECT_EQ(vi::getName(1378), "");
    EXPECT_EQ(vi::getName(7303), "");
    EXPECT_EQ(vi::getName(0xffffffffu), "");
    // The premise of our own lookup: this LLVM has these numbers for
    // intrinsics of its own and sees none in the Drovane names.
    EXPECT_GT(static_cast<unsigned>(Intrinsic::num_intrinsics), 1663u);
    // The number 1434 thus means one intrinsic to LLVM and another to this table. Identifiers of
    // the two kinds must not be mixed, although both are plain integers.
    EXPECT_FALSE(StringRef(Intrinsic::getName(static_cast<Intrinsic::ID>(1434))).startswith("llvm.drovane"));
    EXPECT_EQ(Function::lookupIntrinsicID("llvm.drovane.1434.f32"), Intrinsic::not_intrinsic);
}

// The function attributes of every identifier, as ranges.
struct AttributeRow {
    // The exact set: an attribute that is checked below but not listed here must be absent.
    std::vector<Attribute::AttrKind> Kinds;
    // What isArgMemOnly answers. It is kept apart from Kinds because the declaration itself must
    // not carry the attribute, even when this is true.
    bool ArgMemOnly;
    // Both ends are included, so a single identifier is written as a pair of equal numbers.
    std::vector<std::pair<unsigned, unsigned>> Ranges;
};

TEST(LlxIntrinsics, EveryIdentifierHasItsAttributeSetAndNoArgMemOnly)
{
    using A = Attribute;
    // The rows must split the identifiers completely, each in one range only; the checks on Seen
    // enforce this. An identifier whose attributes change has to move to another row.
    const AttributeRow Rows[] = {
        {{A::NoUnwind, A::Speculatable, A::ReadNone},
         false,
         {{1379, 1389}, {1392, 1395}, {1398, 1398}, {1400, 1406}, {1409, 1409}, {1415, 1416},
          {1420, 1426}, {1429, 1462}, {1464, 1504}, {1518, 1545}, {1547, 1554}, {1557, 1557},
          {1560, 1561}, {1564, 1564}, {1567, 1568}, {1580, 1602}, {1606, 1606}, {1613, 1622},
          {1625, 1634}, {1637, 1639}, {1645, 1645}, {1649, 1653}, {1656, 1657}}},
        {{A::NoUnwind, A::ReadNone},
         false,
         {{1407, 1407},
          {1418, 1418},
          {1427, 1428},
          {1463, 1463},
          {1546, 1546},
          {1556, 1556},
          {1558, 1559},
          {1563, 1563},
          {1565, 1566},
          {1603, 1603},
          {1605, 1605},
          {1646, 1646},
          {1654, 1654},
          {1661, 1661}}},
        {{A::NoUnwind, A::Convergent, A::ReadNone},
         false,
         {{1399, 1399}, {1410, 1413}, {1417, 1417}, {1647, 1647}, {1655, 1655}}},
        {{A::NoUnwind, A::ReadOnly},
         false,
         {{1507, 1510},
          {1512, 1512},
          {1514, 1517},
          {1569, 1573},
          {1575, 1579},
          {1607, 1607},
          {1624, 1624},
          {1635, 1636}}},
        {{A::NoUnwind, A::Convergent, A::ReadOnly}, false, {{1574, 1574}}},
        {{A::NoUnwind},
         true,
         {{1390, 1390},
          {1396, 1397},
          {1414, 1414},
          {1511, 1511},
          {1562, 1562},
          {1610, 1610},
          {1623, 1623},
          {1640, 1643},
          {1648, 1648},
          {1662, 1663}}},
        {{A::NoUnwind, A::Convergent}, true, {{1513, 1513}}},
        {{A::NoUnwind},
         false,
         {{1408, 1408}, {1555, 1555}, {1604, 1604}, {1608, 1609}, {1611, 1612}, {1644, 1644}, {1658, 1659}}},
        {{A::NoUnwind, A::Convergent}, false, {{1391, 1391}, {1660, 1660}}},
        {{A::NoUnwind, A::NoDuplicate}, false, {{1419, 1419}, {1506, 1506}}},
        {{A::NoUnwind, A::NoReturn}, false, {{1505, 1505}}},
    };
    // Includes kinds that no row lists, such as WriteOnly, WillReturn and ArgMemOnly, so that
    // their appearance is a failure. NoMerge is not among them: fixed-operand intrinsics carry it,
    // and the test of the intrinsic sets checks it.
    const Attribute::AttrKind Known[] = {A::NoUnwind,   A::Speculatable, A::ReadNone,    A::ReadOnly,
                                         A::ArgMemOnly, A::Convergent,   A::NoDuplicate, A::NoReturn,
                                         A::WriteOnly,  A::WillReturn,   A::NoFree,      A::NoSync};
    LLVMContext C;
    std::set<unsigned> Seen;
    unsigned ArgMemOnly = 0;
    for (const AttributeRow &Row : Rows) {
        for (const auto &Range : Row.Ranges) {
            for (unsigned Id = Range.first; Id <= Range.second; Id++) {
                SCOPED_TRACE(Id);
                // Fails when two ranges overlap. Together with the size check after the loops this
                // proves that nothing is listed twice or left out.
                EXPECT_TRUE(Seen.insert(Id).second);
                AttributeList List = vi::getAttributes(C, Id);
                for (Attribute::AttrKind K : Known) {
                    // For 1513 this wants NoUnwind and Convergent present and the other ten kinds
                    // absent, while isArgMemOnly must still answer true.
                    bool Want = std::find(Row.Kinds.begin(), Row.Kinds.end(), K) != Row.Kinds.end();
                    EXPECT_EQ(List.hasFnAttr(K), Want) << Attribute::getNameFromAttrKind(K).str();
                }
                EXPECT_EQ(List.getNumAttrSets(), 1u) << "attributes only on the function";
                EXPECT_EQ(vi::isArgMemOnly(Id), Row.ArgMemOnly);
                ArgMemOnly += vi::isArgMemOnly(Id);
            }
        }
    }
    EXPECT_EQ(Seen.size(), vi::NumDrovaneIntrinsics);
    // Fifteen identifiers from the NoUnwind row marked true, plus 1513, which is also convergent.
    EXPECT_EQ(ArgMemOnly, 16u);
    // Numbers next to the table get an empty list and false, so callers may ask about any number.
    EXPECT_FALSE(vi::getAttributes(C, 1378).hasFnAttrs());
    EXPECT_FALSE(vi::isArgMemOnly(1664));
}

TEST(LlxIntrinsics, TypesFollowTheSignaturesAndRefuseTypesOutsideTheirClass)
{
    LLVMContext C;
    Type *F16 = Type::getHalfTy(C), *F32 = Type::getFloatTy(C), *F64 = Type::getDoubleTy(C);
    Type *I16 = Type::getInt16Ty(C), *I32 = Type::getInt32Ty(C);
    Type *V2F32 = FixedVectorType::get(F32, 2), *V4I32 = FixedVectorType::get(I32, 4);
    Type *P1 = Type::getInt8PtrTy(C, 1);
    const struct {
        vi::ID Id;
        // One type for each type variable, in the order in which the variables first occur in the
        // signature, return type first.
        std::vector<Type *> Tys;
        // The printed function type. For 1417, half and float fill the two variables: the result
        // is a struct of both, and the two float parameters repeat the second.
        const char *Expected; // null: refused
    } Cases[] = {
        {1434, {F32}, "float (float, float)"},
        {1434, {V2F32}, "<2 x float> (<2 x float>, <2 x float>)"},
        {1407, {}, "<3 x float> (float, float, float)"},
        {1436, {I32, F16}, "i32 (half)"},
        {1417, {F16, F32}, "{ half, float } (float, float, i32, i64)"},
        {1477, {}, "<2 x i16> addrspace(1)* ()"},
        {1545, {}, "i8 addrspace(1)* (i32, i32, i32)"},
        {1646, {F32, V2F32}, "float (<2 x float>, <2 x float>, i64, i32, i32, ...)"},
        {1409, {}, "i32 (metadata)"},
        {1519, {V4I32}, "<4 x i32> (i32, i32, i32, metadata)"},
        {1391, {}, "void ()"},
        {1505, {P1}, "void (i8 addrspace(1)*, i64, i32)"},
        {1394, {V4I32, I16}, "<4 x i32> (<4 x i32>, <4 x i32>, i16, i16)"},
        {1658, {}, "void (<4 x float>, <4 x float> addrspace(1)*, i32, i32)"},
        {1555, {F64}, "void (i32, double, i64)"},
        {1568, {F16, F32}, "half (float, float)"},
        {1663, {}, "i32 (float, i8, i32)"},
        // Counts and classes.
        {1434, {}, nullptr},
        {1434, {F32, F32}, nullptr},
        {1434, {I32}, nullptr},
        {1379, {F32}, nullptr},
        {1396, {I32}, nullptr},
        {1505, {I32}, nullptr},
        {1436, {F16, F32}, nullptr},
        {1407, {F32}, nullptr},
        {1399, {Type::getVoidTy(C)}, nullptr},
        {1399, {Type::getLabelTy(C)}, nullptr},
        {1434, {nullptr}, nullptr},
        {1378, {}, nullptr},
        {7303, {}, nullptr},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Id);
        // A refusal is a null result and not an assertion. The refused rows cover too few and too
        // many types, a type of the wrong class, void and label, a null entry in the list and
        // identifiers outside the table.
        FunctionType *FT = vi::getType(C, Case.Id, Case.Tys);
        if (!Case.Expected)
            EXPECT_EQ(FT, nullptr) << typeText(FT);
        else
            EXPECT_EQ(typeText(FT), Case.Expected);
    }
    // Overloaded exactly when a type variable occurs: 218 of them.
    unsigned Overloaded = 0;
    // defaultTys must satisfy each signature here. An intrinsic with a new class of type variable
    // fails in this loop until that helper supplies a type for it.
    for (vi::ID Id = vi::FirstDrovaneIntrinsic; Id <= vi::LastDrovaneIntrinsic; Id++) {
        SCOPED_TRACE(Id);
        EXPECT_EQ(vi::isOverloaded(Id), vi::getNumOverloadedTypes(Id) != 0);
        Overloaded += vi::isOverloaded(Id);
        EXPECT_NE(vi::getType(C, Id, defaultTys(C, Id)), nullptr);
    }
    EXPECT_EQ(Overloaded, 218u);
    EXPECT_FALSE(vi::isOverloaded(1391));
    EXPECT_TRUE(vi::isOverloaded(1379));
    EXPECT_FALSE(vi::isOverloaded(1378));
}

TEST(LlxIntrinsics, TypeSuffixesAreMangledAsLLVMManglesThem)
{
    LLVMContext C;
    Module M("mangle", C);
    Type *F32 = Type::getFloatTy(C), *I8 = Type::getInt8Ty(C), *F16 = Type::getHalfTy(C);
    // A named struct is mangled by its name. An identified struct without a name could not be used
    // here, since LLVM needs a module to mangle one.
    StructType *Named = StructType::create(C, {F32, I8}, "vexa.pair");
    // A literal struct has no name and is mangled through its members; it is nested in another
    // struct further down to test the recursion.
    Type *Literal = StructType::get(C, {F32, F16});
    const std::vector<Type *> Types = {
        Type::getInt1Ty(C),
        Type::getInt64Ty(C),
        F16,
        Type::getBFloatTy(C),
        F32,
        Type::getDoubleTy(C),
        Type::getFP128Ty(C),
        FixedVectorType::get(F32, 3),
        FixedVectorType::get(Type::getInt16Ty(C), 2),
        ScalableVectorType::get(Type::getInt64Ty(C), 2),
        Type::getInt8PtrTy(C, 1),
        PointerType::get(FixedVectorType::get(F32, 3), 0),
        PointerType::get(C, 3),
        Literal,
        StructType::get(C, {Literal, Named}),
        Named,
        ArrayType::get(Type::getInt32Ty(C), 4),
        FunctionType::get(F32, {I8, F16}, true),
        PointerType::get(FunctionType::get(Type::getVoidTy(C), {}, false), 0),
    };
    // LLVM's own mangling is the reference, so no expected suffixes are written out. A type that
    // the two spell differently would give a declaration a name that does not match its signature.
    for (Type *Ty : Types) {
        SCOPED_TRACE(typeText(Ty));
        // llvm.ssa.copy is overloaded on any type: LLVM's suffix for Ty.
        std::string Theirs = Intrinsic::getNameNoUnnamedTypes(Intrinsic::ssa_copy, {Ty});
        EXPECT_EQ("llvm.ssa.copy." + vi::getMangledTypeStr(Ty), Theirs);
    }
    // One suffix per overload type, in order, and none for an intrinsic without type variables.
    EXPECT_EQ(vi::getName(1434, {F32}), "llvm.drovane.1434.f32");
    EXPECT_EQ(vi::getName(1436, {Type::getInt32Ty(C), F16}), "llvm.drovane.1436.i32.f16");
    EXPECT_EQ(vi::getName(1407), "llvm.drovane.1407");
}

TEST(LlxIntrinsics, DeclarationsCarryNameTypeAndAttributesOnce)
{
    LLVMContext C;
    Module M("declarations", C);
    Type *F32 = Type::getFloatTy(C);
    Function *Fmul = vi::getDeclaration(&M, 1434, {F32});
    ASSERT_NE(Fmul, nullptr);
    EXPECT_EQ(Fmul->getName(), "llvm.drovane.1434.f32");
    EXPECT_EQ(typeText(Fmul->getFunctionType()), "float (float, float)");
    EXPECT_TRUE(Fmul->hasFnAttribute(Attribute::NoUnwind));
    EXPECT_TRUE(Fmul->hasFnAttribute(Attribute::Speculatable));
    EXPECT_TRUE(Fmul->hasFnAttribute(Attribute::ReadNone));
    EXPECT_FALSE(Fmul->hasFnAttribute(Attribute::Convergent));
    EXPECT_TRUE(Fmul->isDeclaration());
    // Asking again returns the function already in the module; a second one under the same name
    // would have been renamed by LLVM.
    EXPECT_EQ(vi::getDeclaration(&M, 1434, {F32}), Fmul);
    EXPECT_EQ(vi::lookupIntrinsicID(Fmul->getName()), 1434u);
    // LLVM gives it no identifier; only ours knows it.
    EXPECT_EQ(Fmul->getIntrinsicID(), Intrinsic::not_intrinsic);

    // Without type variables the list of types may be left out, and the name has no suffix.
    Function *Cubemap = vi::getDeclaration(&M, 1407);
    ASSERT_NE(Cubemap, nullptr);
    EXPECT_EQ(Cubemap->getName(), "llvm.drovane.1407");
    EXPECT_EQ(typeText(Cubemap->getFunctionType()), "<3 x float> (float, float, float)");
    EXPECT_FALSE(vi::isOverloaded(1407));

    // A second type is a second declaration.
    Function *Fmul64 = vi::getDeclaration(&M, 1434, {Type::getDoubleTy(C)});
    ASSERT_NE(Fmul64, nullptr);
    EXPECT_NE(Fmul64, Fmul);
    EXPECT_EQ(Fmul64->getName(), "llvm.drovane.1434.f64");

    // Refusals leave the module as it was.
    size_t Before = M.size();
    // The refusals in order: a missing type, an integer where 1434 wants a floating-point type, an
    // identifier outside the table and a null module.
    EXPECT_EQ(vi::getDeclaration(&M, 1434), nullptr);
    EXPECT_EQ(vi::getDeclaration(&M, 1434, {Type::getInt32Ty(C)}), nullptr);
    EXPECT_EQ(vi::getDeclaration(&M, 1378), nullptr);
    EXPECT_EQ(vi::getDeclaration(nullptr, 1407), nullptr);
    // The name taken by a global of another type.
    new GlobalVariable(M, F32, false, GlobalValue::ExternalLinkage, nullptr, "llvm.drovane.1408");
    // 1408 needs no types, so only the global variable that holds its name can be the reason for
    // the refusal.
    EXPECT_EQ(vi::getDeclaration(&M, 1408), nullptr);
    Function::Create(FunctionType::get(F32, {F32}, false), GlobalValue::ExternalLinkage, "llvm.drovane.1382.f16", &M);
    // The function under this name takes and returns float while the suffix says half. It must be
    // refused, not returned with the wrong type.
    EXPECT_EQ(vi::getDeclaration(&M, 1382, {Type::getHalfTy(C)}), nullptr);
    // M.size() counts functions only. The one extra is the 1382 function created by the test
    // itself; the global variable does not count, and the refused requests added nothing.
    EXPECT_EQ(M.size(), Before + 1);
}

TEST(LlxIntrinsics, BuiltinNamesMatchExactlyUnderTheDrovanePrefixAlone)
{
    // The whole name must match, including case and trailing spaces. 1654 and 1655 have builtin
    // names without the usual prefix, so the regular form __builtin_drovane_var_tex finds nothing.
    const struct {
        const char *Prefix;
        const char *Builtin;
        vi::ID Id;
    } Cases[] = {
        {"drovane", "__builtin_drovane_abs", 1379},
        {"drovane", "__builtin_int_var_tex", 1654},
        {"drovane", "__builtin_int_var_tex_conv", 1655},
        {"drovane", "__builtin_drovane_zs_emit", 1663},
        {"drovane", "__builtin_drovane_fmul_n", 1434},
        {"drovane", "__builtin_drovane_ab", 0},
        {"drovane", "__builtin_drovane_abs ", 0},
        {"drovane", "__builtin_drovane_ABS", 0},
        {"drovane", "__builtin_drovane_var_tex", 0},
        {"drovane", "", 0},
        {"sylmark", "__builtin_drovane_abs", 0},
        {"Drovane", "__builtin_drovane_abs", 0},
        {"", "__builtin_drovane_abs", 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Builtin);
        EXPECT_EQ(vi::getIntrinsicForGCCBuiltin(Case.Prefix, Case.Builtin), Case.Id);
    }
    // Short names must be unique, since the builtin names are formed from them and have to lead
    // back to one identifier.
    std::set<std::string> Short;
    for (vi::ID Id = vi::FirstDrovaneIntrinsic; Id <= vi::LastDrovaneIntrinsic; Id++) {
        SCOPED_TRACE(Id);
        std::string Name = vi::getShortName(Id).str();
        EXPECT_TRUE(Short.insert(Name).second);
        // The two builtins with irregular names are left out of this rule only; the lookup after
        // it still covers them.
        if (Id != 1654 && Id != 1655) {
            EXPECT_EQ(vi::getBuiltinName(Id), "__builtin_drovane_" + Name);
        }
        EXPECT_EQ(vi::getIntrinsicForGCCBuiltin("drovane", vi::getBuiltinName(Id)), Id);
    }
    EXPECT_EQ(vi::getShortName(1642), "st_tile");
    EXPECT_EQ(vi::getShortName(1520), "ld_var");
    // The named constants must agree with the numbers in the table, as code may use either.
    EXPECT_EQ(static_cast<vi::ID>(vi::drovane_st_tile), 1642u);
    EXPECT_EQ(static_cast<vi::ID>(vi::drovane_abs), 1379u);
    EXPECT_EQ(vi::getBuiltinName(1378), "");
}

// Arguments of the declaration's types: metadata as an empty node.
std::vector<Value *> placeholderArgs(Function *F)
{
    // Covers the fixed parameters only. For a variadic intrinsic the caller adds any further
    // arguments itself.
    std::vector<Value *> Args;
    // Metadata has no undef value, so an empty node is wrapped as a value instead. The cast gives
    // both branches of the conditional the common type Value *.
    for (Type *Ty : F->getFunctionType()->params())
        Args.push_back(Ty->isMetadataTy() ? MetadataAsValue::get(F->getContext(), MDNode::get(F->getContext(), {}))
                                          : static_cast<Value *>(UndefValue::get(Ty)));
    return Args;
}

TEST(LlxIntrinsics, AModuleCallingEveryIntrinsicVerifies)
{
    LLVMContext C;
    Module M("all", C);
    Function *Caller =
        Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage, "caller", &M);
    IRBuilder<> B(BasicBlock::Create(C, "entry", Caller));
    for (vi::ID Id = vi::FirstDrovaneIntrinsic; Id <= vi::LastDrovaneIntrinsic; Id++) {
        Function *F = vi::getDeclaration(&M, Id, defaultTys(C, Id));
        ASSERT_NE(F, nullptr) << Id;
        std::vector<Value *> Args = placeholderArgs(F);
        // Puts something into the variable part as well, so that a call longer than its fixed
        // parameters is verified too.
        if (F->isVarArg())
            Args.push_back(B.getInt32(7));
        B.CreateCall(F, Args);
    }
    // The block needs a terminator, or LLVM's verifier would reject the caller whatever the
    // intrinsics look like.
    B.CreateRetVoid();
    std::string Errors;
    raw_string_ostream OS(Errors);
    // Both verifiers return true for a broken module, hence the EXPECT_FALSE. LLVM's own sees
    // ordinary calls to external functions, the other checks the signatures.
    EXPECT_FALSE(vi::verifyModule(M, &OS)) << OS.str();
    EXPECT_FALSE(verifyModule(M, &OS)) << OS.str();
    // One declaration for each identifier plus the caller: no intrinsic was declared twice or
    // under a changed name.
    EXPECT_EQ(M.size(), vi::NumDrovaneIntrinsics + 1);
}

TEST(LlxIntrinsics, TheSignatureCheckRefusesWhatLLVMsVerifierLetsThrough)
{
    LLVMContext C;
    Type *F32 = Type::getFloatTy(C), *F64 = Type::getDoubleTy(C), *I32 = Type::getInt32Ty(C),
         *I64 = Type::getInt64Ty(C);
    const struct {
        const char *Name;
        FunctionType *Type;
        // True when the declaration must be refused. Name and type have to agree: 1434 without a
        // suffix is refused although float (float, float) fits it, and so is the same type under
        // the suffix f64. For 1646 the second parameter must repeat the type of the first, and the
        // function must be variadic with exactly five fixed parameters.
        bool Broken;
    } Cases[] = {
        {"llvm.drovane.1407", FunctionType::get(FixedVectorType::get(F32, 3), {F32, F32, F32}, false), false},
        {"llvm.drovane.1407", FunctionType::get(F32, {F32, F32, F32}, false), true},
        {"llvm.drovane.1407", FunctionType::get(FixedVectorType::get(F32, 3), {F32, F32, I32}, false), true},
        {"llvm.drovane.1407.f32", FunctionType::get(FixedVectorType::get(F32, 3), {F32, F32, F32}, false), true},
        {"llvm.drovane.1434.f64", FunctionType::get(F64, {F64, F64}, false), false},
        {"llvm.drovane.1434", FunctionType::get(F32, {F32, F32}, false), true},
        {"llvm.drovane.1434.f64", FunctionType::get(F32, {F32, F32}, false), true},
        {"llvm.drovane.1434.f32", FunctionType::get(F32, {F32, F64}, false), true},
        {"llvm.drovane.1434.i32", FunctionType::get(I32, {I32, I32}, false), true},
        {"llvm.drovane.1434.f32", FunctionType::get(F32, {F32}, false), true},
        {"llvm.drovane.1434.f32", FunctionType::get(F32, {F32, F32, F32}, false), true},
        {"llvm.drovane.1434.f32", FunctionType::get(F32, {F32, F32}, true), true},
        {"llvm.drovane.1646.f32.f32", FunctionType::get(F32, {F32, F32, I64, I32, I32}, true), false},
        {"llvm.drovane.1646.f32.f32", FunctionType::get(F32, {F32, F32, I64, I32, I32}, false), true},
        {"llvm.drovane.1646.f32.f32", FunctionType::get(F32, {F32, F32, I64, I32, I32, I32}, false), true},
        {"llvm.drovane.1646.f32.f64", FunctionType::get(F32, {F64, F32, I64, I32, I32}, true), true},
        // Not ours: nothing to check.
        {"llvm.drovane.1378", FunctionType::get(F32, {}, false), false},
        {"drovane_1407", FunctionType::get(F32, {}, false), false},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + " " + typeText(Case.Type));
        // A module for each case, because names recur in the list and LLVM would rename a second
        // function of the same name.
        Module M("check", C);
        Function *F = Function::Create(Case.Type, GlobalValue::ExternalLinkage, Case.Name, &M);
        std::string Message;
        raw_string_ostream OS(Message);
        EXPECT_EQ(vi::verifyIntrinsicDeclaration(*F, &OS), Case.Broken);
        // A message is written exactly when the declaration is refused.
        EXPECT_EQ(OS.str().empty(), !Case.Broken) << OS.str();
        // The module check must reach the same verdict without a stream to write to.
        EXPECT_EQ(vi::verifyModule(M, nullptr), Case.Broken);
        // What LLVM's verifier cannot see.
        EXPECT_FALSE(verifyModule(M, nullptr));
    }
    // A body is refused, as for any intrinsic.
    Module M("defined", C);
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(C), false), GlobalValue::ExternalLinkage,
                                   "llvm.drovane.1391", &M);
    // The signature of 1391, void (), is correct here, so the body is the only reason for the
    // refusal.
    IRBuilder<>(BasicBlock::Create(C, "entry", F)).CreateRetVoid();
    EXPECT_TRUE(vi::verifyIntrinsicDeclaration(*F));
}

// Loads of one global before and after a call of the declaration; how many
// are left once GVN has run.
unsigned loadsAfterGVN(bool AddArgMemOnly, vi::ID Id)
{
    LLVMContext C;
    Module M("gvn", C);
    Type *I32 = Type::getInt32Ty(C);
    // An external global without an initialiser: GVN cannot know its value and has to keep at
    // least one load.
    auto *G = new GlobalVariable(M, I32, false, GlobalValue::ExternalLinkage, nullptr, "g");
    Function *Callee = vi::getDeclaration(&M, Id, defaultTys(C, Id));
    // Zero is a count that no test expects, so a declaration that could not be made shows up as a
    // failure there.
    if (!Callee)
        return 0;
    // Put on the declaration before the call is made, to show the effect of an attribute that
    // getAttributes leaves out.
    if (AddArgMemOnly)
        Callee->addFnAttr(Attribute::ArgMemOnly);
    Function *F = Function::Create(FunctionType::get(I32, false), GlobalValue::ExternalLinkage, "f", &M);
    IRBuilder<> B(BasicBlock::Create(C, "entry", F));
    Value *A = B.CreateLoad(I32, G);
    B.CreateCall(Callee, placeholderArgs(Callee));
    Value *Second = B.CreateLoad(I32, G);
    // The sum uses both loads, so a load that disappears was replaced by the other and not removed
    // as dead.
    B.CreateRet(B.CreateAdd(A, Second));

    // Declared in this order because the managers refer to each other once the proxies are
    // registered and must be destroyed in reverse.
    LoopAnalysisManager LAM;
    FunctionAnalysisManager FAM;
    CGSCCAnalysisManager CGAM;
    ModuleAnalysisManager MAM;
    PassBuilder PB;
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    FunctionPassManager FPM;
    FPM.addPass(GVNPass());
    FPM.run(*F, FAM);
    unsigned Loads = 0;
    // The function has a single block, so counting there covers it all.
    for (Instruction &I : F->getEntryBlock())
        Loads += isa<LoadInst>(I);
    return Loads;
}

TEST(LlxIntrinsics, LoadsAroundATileStoreStayApartAfterGVN)
{
    // st_tile writes memory no operand points to.
    EXPECT_EQ(loadsAfterGVN(false, vi::drovane_st_tile), 2u);
    EXPECT_EQ(loadsAfterGVN(false, vi::drovane_blend), 2u);
    // What argmemonly on the declaration would do: one load.
    EXPECT_EQ(loadsAfterGVN(true, vi::drovane_st_tile), 1u);
    // GVN does merge across calls that do not write.
    EXPECT_EQ(loadsAfterGVN(false, vi::drovane_abs), 1u);
    EXPECT_EQ(loadsAfterGVN(false, vi::drovane_ld_tile), 1u);
}

} // namespace
