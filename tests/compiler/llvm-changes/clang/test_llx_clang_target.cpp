// The Clang target of the four own architectures, queried directly and
// through small compiles.

#include "compiler/llvm-changes/clang/vexa_llx_clang_target.h"
#include "tests/compiler/llvm-changes/test_llx_clang_support.h"

#include <clang/Basic/AddressSpaces.h>
#include <clang/Basic/TargetOptions.h>
#include <gtest/gtest.h>

namespace {

using clang::TargetInfo;

// Checks a Clang target in two ways: by calling getters on a TargetInfo built straight from a
// triple, and by compiling small C and OpenCL sources and reading the result, the errors or the
// IR. The direct checks get their object from this helper, which yields null for a triple the
// target does not claim. The tables hold the expected numbers, and the compiled sources confirm
// that the same numbers reach the language, for example as address spaces in pointer types.
std::unique_ptr<vexa::DrovaneTargetInfo> target(const char *Triple)
{
    return vexa::vexa_allocate_drovane_target(llvm::Triple(Triple));
}

// Expected values that may differ between triples. PointerWidth is in bits and serves as the
// expected alignment too; PtrDiff is also the expected intptr_t type.
struct Layout {
    const char *Triple;
    unsigned PointerWidth;
    TargetInfo::IntType Size, PtrDiff;
    const char *DataLayout;
};

// Has no entry for default pointers, so LLVM's own default of 64 bits applies. The p8 entry makes
// pointers of address space 8 32 bits wide.
const char *const layout64 = "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
// Differs from layout64 just by p:32:32, which narrows default pointers. The i64:64 entry stays,
// in line with the 64-bit long on these triples.
const char *const layout32 = "e-m:e-p:32:32-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";

// The sylmark rows repeat the drovane rows: what changes the values is the 32 in the name, not the
// family.
const Layout layouts[] = {
    {"drovane---vbs2", 64, TargetInfo::UnsignedLong, TargetInfo::SignedLong, layout64},
    {"sylmark---vbs2", 64, TargetInfo::UnsignedLong, TargetInfo::SignedLong, layout64},
    {"drovane32---vbs2", 32, TargetInfo::UnsignedInt, TargetInfo::SignedInt, layout32},
    {"sylmark32---vbs2", 32, TargetInfo::UnsignedInt, TargetInfo::SignedInt, layout32},
};

TEST(LlxClangTarget, FieldsOfTheFourArchitectures)
{
    for (const Layout &L : layouts) {
        // Adds the triple to each failure message, since the checks below are the same lines for
        // four targets.
        SCOPED_TRACE(L.Triple);
        auto T = target(L.Triple);
        ASSERT_NE(T, nullptr);
        EXPECT_FALSE(T->isBigEndian());
        EXPECT_FALSE(T->isTLSSupported());
        // Widths and alignments here are in bits, so the value is 64 or 32, not 8 or 4.
        EXPECT_EQ(T->getPointerWidth(0), L.PointerWidth);
        EXPECT_EQ(T->getPointerAlign(0), L.PointerWidth);
        // Long stays at 64 bits on the 32-bit triples. That is why size_t has to be unsigned int
        // there: with 32-bit pointers, unsigned long would be twice too wide.
        EXPECT_EQ(T->getLongWidth(), 64u);
        EXPECT_EQ(T->getLongAlign(), 64u);
        EXPECT_EQ(T->getLongLongWidth(), 64u);
        // 128 bits is 16 bytes, the same as the i128 alignment in the layout strings, and holds
        // for 32-bit pointers too.
        EXPECT_EQ(T->getSuitableAlign(), 128u);
        EXPECT_EQ(T->getMaxAtomicPromoteWidth(), 64u);
        EXPECT_EQ(T->getMaxAtomicInlineWidth(), 64u);
        EXPECT_EQ(T->getSizeType(), L.Size);
        EXPECT_EQ(T->getPtrDiffType(0), L.PtrDiff);
        EXPECT_EQ(T->getIntPtrType(), L.PtrDiff);
        EXPECT_EQ(T->getIntMaxType(), TargetInfo::SignedLongLong);
        EXPECT_EQ(T->getInt64Type(), TargetInfo::SignedLongLong);
        // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(T->getDataLayoutString(), L.DataLayout);
        EXPECT_EQ(T->getBuiltinVaListKind(), TargetInfo::VoidPtrBuiltinVaList);
        EXPECT_TRUE(T->getTargetBuiltins().empty());
        EXPECT_TRUE(T->getGCCRegNames().empty());
        EXPECT_TRUE(T->getGCCRegAliases().empty());
        EXPECT_STREQ(T->getClobbers(), "");
        // The expected answers do not follow the triple: "drovane" is a feature on the sylmark
        // triples as well, and "sylmark" is one on none of the four.
        EXPECT_TRUE(T->hasFeature("drovane"));
        EXPECT_FALSE(T->hasFeature("sylmark"));
        EXPECT_FALSE(T->hasFeature(""));
    }
}

TEST(LlxClangTarget, OtherTriplesAreNotOurs)
{
    // Near misses are included: names are matched exactly and with their case, so neither a 64
    // suffix nor a capital D is accepted.
    for (const char *Triple : {"spir", "spir64", "x86_64-linux-gnu", "drovane64---vbs2", "Drovane---vbs2"})
        EXPECT_EQ(target(Triple), nullptr) << Triple;
}

TEST(LlxClangTarget, AddressSpaces)
{
    auto T = target("drovane---vbs2");
    // Language address space on the left, number used in the IR on the right. The SYCL spaces
    // share the numbers of their OpenCL counterparts, and the three CUDA spaces fall back to 0.
    struct {
        clang::LangAS AS;
        unsigned Target;
    } const spaces[] = {
        {clang::LangAS::Default, 0},
        {clang::LangAS::opencl_global, 1},
        {clang::LangAS::opencl_local, 3},
        {clang::LangAS::opencl_constant, 2},
        {clang::LangAS::opencl_private, 0},
        {clang::LangAS::opencl_generic, 4},
        {clang::LangAS::cuda_device, 0},
        {clang::LangAS::cuda_constant, 0},
        {clang::LangAS::cuda_shared, 0},
        {clang::LangAS::opencl_global_device, 5},
        {clang::LangAS::opencl_global_host, 6},
        {clang::LangAS::sycl_global, 1},
        {clang::LangAS::sycl_local, 3},
        {clang::LangAS::sycl_private, 0},
    };
    // The map is a plain array indexed by the enum's value, so an entry out of order shows up here
    // as a wrong number for some space.
    for (const auto &S : spaces)
        EXPECT_EQ(T->getAddressSpaceMap()[static_cast<unsigned>(S.AS)], S.Target) << static_cast<unsigned>(S.AS);

    // OpenCL's opaque types take two steps: the target names a language space for the kind, and
    // the map turns that into a number. A sampler gives 2, the number of opencl_constant; an image
    // gives 1, that of opencl_global.
    struct {
        clang::OpenCLTypeKind Kind;
        unsigned Target;
    } const types[] = {
        {clang::OCLTK_Default, 0}, {clang::OCLTK_ClkEvent, 1}, {clang::OCLTK_Event, 0},     {clang::OCLTK_Image, 1},
        {clang::OCLTK_Pipe, 1},    {clang::OCLTK_Queue, 1},    {clang::OCLTK_ReserveID, 1}, {clang::OCLTK_Sampler, 2},
    };
    for (const auto &K : types)
        EXPECT_EQ(T->getAddressSpaceMap()[static_cast<unsigned>(T->getOpenCLTypeAddrSpace(K.Kind))], K.Target)
            << K.Kind;
}

TEST(LlxClangTarget, OpenClQualifiersAndTypesInTheModule)
{
    // One kernel uses several spaces at once. CL2.0 is needed for the generic pointer and the pipe
    // argument.
    vexa_test::Compiled C =
        vexa_test::compile("kernel void k(global int *g, local int *l, constant int *c, sampler_t s,\n"
                           "              read_only image2d_t i, read_only pipe int q) {\n"
                           "    private int x = 0; generic int *p = g; (void)x; (void)p;\n"
                           "}\n",
                           vexa_test::opencl("CL2.0"));
    // The test for an empty list keeps the message from indexing Errors when a compile fails
    // without recording one.
    ASSERT_TRUE(C.Ok) << (C.Errors.empty() ? "" : C.Errors[0]);
    std::string IR = C.ir();
    // Space 4 can come only from p, the generic pointer set from g. Private x has space 0, which
    // IR prints without an addrspace, hence the bare alloca.
    for (const char *Piece : {"i32 addrspace(1)* ", "i32 addrspace(3)* ", "i32 addrspace(2)* ", "i32 addrspace(4)* ",
                              "%opencl.sampler_t addrspace(2)* ", "%opencl.image2d_ro_t addrspace(1)* ",
                              "%opencl.pipe_ro_t addrspace(1)* ", "alloca i32,"})
        EXPECT_NE(IR.find(Piece), std::string::npos) << Piece << "\n" << IR;
}

// Each source compiles on the triples listed and fails on the others.
TEST(LlxClangTarget, TypeSizesAndMacrosBySource)
{
    // A failed _Static_assert is a compile error, so Ok carries the answer. The type comparison is
    // needed beside sizeof because long and long long have the same size here but are distinct
    // types.
    const std::string wide = "_Static_assert(sizeof(void *) == 8 && sizeof(__SIZE_TYPE__) == 8 && "
                             "sizeof(long) == 8, \"\");\n"
                             "_Static_assert(__builtin_types_compatible_p(__PTRDIFF_TYPE__, long) && "
                             "__builtin_types_compatible_p(__INTPTR_TYPE__, long) && "
                             "__builtin_types_compatible_p(__SIZE_TYPE__, unsigned long), \"\");\n";
    // Contradicts the wide source on pointer size, yet keeps sizeof(long) == 8: a 32-bit target
    // here does not shrink long.
    const std::string narrow = "_Static_assert(sizeof(void *) == 4 && sizeof(__SIZE_TYPE__) == 4 && "
                               "sizeof(long) == 8, \"\");\n"
                               "_Static_assert(__builtin_types_compatible_p(__PTRDIFF_TYPE__, int) && "
                               "__builtin_types_compatible_p(__INTPTR_TYPE__, int) && "
                               "__builtin_types_compatible_p(__SIZE_TYPE__, unsigned int), \"\");\n";
    // Tests the value 1 as well as the definition, and demands that no sylmark macro exists, even
    // when the triple is a sylmark one.
    const std::string macros = "#if !defined(__DROVANE__) || !defined(__drovane) || !defined(__drovane__) || "
                               "!defined(drovane_) || __DROVANE__ != 1 || drovane_ != 1\n#error missing\n#endif\n"
                               "#if defined(__SYLMARK__) || defined(__sylmark__) || defined(sylmark_)\n"
                               "#error sylmark\n#endif\n";
    struct {
        const char *Triple;
        bool Wide;
    } const triples[] = {
        {"drovane---vbs2", true}, {"sylmark---vbs2", true}, {"drovane32---vbs2", false}, {"sylmark32---vbs2", false}};
    for (const auto &T : triples) {
        SCOPED_TRACE(T.Triple);
        // Exactly one of the two sources may compile. For drovane32, Wide is false, so the first
        // must fail and the second must succeed.
        EXPECT_EQ(vexa_test::compile(wide, vexa_test::gnu_c(), T.Triple).Ok, T.Wide);
        EXPECT_EQ(vexa_test::compile(narrow, vexa_test::gnu_c(), T.Triple).Ok, !T.Wide);
        EXPECT_TRUE(vexa_test::compile(macros + "kernel void k(void) {}\n", vexa_test::opencl(), T.Triple).Ok);
        // The bare name only in GNU modes.
        const std::string bare = "#ifndef drovane\n#error no bare name\n#endif\n";
        EXPECT_TRUE(vexa_test::compile(bare, vexa_test::gnu_c(), T.Triple).Ok);
        // With -std=c11 in place of a GNU mode, a name without underscores belongs to the user, so
        // the #error must fire.
        EXPECT_FALSE(vexa_test::compile(bare, {"-x", "c", "-std=c11"}, T.Triple).Ok);
        EXPECT_FALSE(vexa_test::compile(bare, vexa_test::opencl(), T.Triple).Ok);
    }
}

TEST(LlxClangTarget, NoThreadLocalStorageAndFreeAsm)
{
    vexa_test::Compiled Tls = vexa_test::compile("__thread int x;\n", vexa_test::gnu_c());
    EXPECT_FALSE(Tls.Ok);
    // Stops here unless there is exactly one error, so that Errors[0] below exists.
    ASSERT_EQ(Tls.Errors.size(), 1u);
    EXPECT_NE(Tls.Errors[0].find("thread-local storage is not supported"), std::string::npos) << Tls.Errors[0];

    // Qzk is an arbitrary input constraint. It must reach the IR letter for letter, while %0 and
    // %1 become $0 and $1.
    vexa_test::Compiled Asm = vexa_test::compile(
        "int f(int y) { int x; __asm__(\"op %0, %1\" : \"=r\"(x) : \"Qzk\"(y)); return x; }\n", vexa_test::gnu_c());
    EXPECT_TRUE(Asm.Ok) << (Asm.Errors.empty() ? "" : Asm.Errors[0]);
    std::string IR = Asm.ir();
    EXPECT_NE(IR.find("asm \"op $0, $1\", \"=r,Qzk\""), std::string::npos) << IR;
    // No clobbers added to the constraint list.
    EXPECT_EQ(IR.find("~{"), std::string::npos) << IR;

    // The hook itself takes any letter and leaves position and information.
    auto T = target("drovane---vbs2");
    for (const char *Letter : {"Q", "z", "#", "r", "m"}) {
        // The hook takes the pointer by reference and could advance it, so a copy is passed and
        // compared with the original afterwards.
        const char *Name = Letter;
        TargetInfo::ConstraintInfo Info(Letter, "x");
        EXPECT_TRUE(T->validateAsmConstraint(Name, Info)) << Letter;
        // Compares addresses on purpose: equal means that the hook did not move the pointer.
        EXPECT_EQ(Name, Letter);
        // A new ConstraintInfo allows neither register nor memory, and that must remain so even
        // for r and m.
        EXPECT_FALSE(Info.allowsRegister() || Info.allowsMemory()) << Letter;
    }
}

TEST(LlxClangTarget, SupportedOpenClExtensions)
{
    // The supported extensions of the target are defined as macros in
    // OpenCL C where Clang knows them; the unknown-target error fails.
    vexa_test::Compiled C = vexa_test::compile("#if !defined(cl_khr_fp64) || !defined(cl_khr_fp16) || "
                                               "!defined(cl_khr_3d_image_writes)\n#error missing\n#endif\n",
                                               vexa_test::opencl());
    EXPECT_TRUE(C.Ok) << (C.Errors.empty() ? "" : C.Errors[0]);
    auto T = target("sylmark32---vbs2");
    auto Opts = std::make_shared<clang::TargetOptions>();
    Opts->Triple = "sylmark32---vbs2";
    // The engine owns the buffer passed to it, which stores diagnostics instead of printing them.
    clang::DiagnosticsEngine Diags(new clang::DiagnosticIDs, new clang::DiagnosticOptions,
                                   new clang::TextDiagnosticBuffer);
    // The factory returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<TargetInfo> Made(vexa::vexa_create_drovane_target(Diags, Opts));
    ASSERT_NE(Made, nullptr);
    for (const char *Name :
         {"cl_khr_3d_image_writes", "cl_khr_byte_addressable_store", "cl_khr_fp16", "cl_khr_fp64",
          "cl_khr_global_int32_base_atomics", "cl_khr_global_int32_extended_atomics", "cl_khr_int64_base_atomics",
          "cl_khr_int64_extended_atomics", "cl_khr_local_int32_base_atomics", "cl_khr_local_int32_extended_atomics",
          "cl_qor_core_id", "cl_qor_printf", "cl_qor_thread_limit_hint"})
        EXPECT_TRUE(Made->getSupportedOpenCLOpts().lookup(Name)) << Name;
    // The counterpart to the list above: lookup gives false for a name that was never added, so an
    // unsupported extension reads as absent.
    EXPECT_FALSE(Made->getSupportedOpenCLOpts().lookup("cl_khr_gl_sharing"));
    EXPECT_EQ(Made->getTriple().getArchName(), "sylmark32");

    Opts = std::make_shared<clang::TargetOptions>();
    // A triple of another target must give null and also report an error through Diags.
    Opts->Triple = "spir";
    EXPECT_EQ(vexa::vexa_create_drovane_target(Diags, Opts), nullptr);
    EXPECT_TRUE(Diags.hasErrorOccurred());
}

} // namespace
