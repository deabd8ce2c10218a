// SPIR-V programs: the import's capability check and adaptation pass, the
// reading with spirv-val (a fake one on the search path), the transit of
// compiled modules with its dump files, and the intermediate-language entry
// points of the compiler.

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <LLVMSPIRVLib/LLVMSPIRVLib.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/frontend/vexa_clcc_spirv_import.h"
#include "compiler/clcc/frontend/vexa_clcc_spirv_reading.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace {

// A parse error is recorded as a test failure with LLVM's printed diagnostic, and null is
// returned. The caller therefore still has to test the result before using it. The module lives in
// `context` and must be destroyed before it.
std::unique_ptr<llvm::Module> parse_ir(llvm::LLVMContext &context, const std::string &text)
{
    llvm::SMDiagnostic error;
    std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(text, error, context);
    if (module == nullptr) {
        std::string message;
        llvm::raw_string_ostream out(message);
        error.print("test", out);
        ADD_FAILURE() << out.str();
    }
    return module;
}

// The module as text, for searching call names and conventions and for showing in failure
// messages.
std::string printed(const llvm::Module &module)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    module.print(out, nullptr);
    // str() flushes the stream into `text` first, so the end of the module is not missing.
    return out.str();
}

// The SPIR-V words the translator writes for the module text.
std::string spirv_of(const std::string &ir)
{
    // Local, because only the words leave the function.
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = parse_ir(context, ir);
    // The failure is already recorded; the empty string is then refused by the reader as well.
    if (module == nullptr)
        return std::string();
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(llvm::writeSpirv(module.get(), out, error)) << error;
    return out.str();
}

// Two kernels, one with an frem and one without, marked as OpenCL 2.0. The frem matters to the
// import tests: it has to come back as a call of fmod. Triple and layout must name the same
// pointer width.
std::string kernel_ir(const char *triple, const char *layout)
{
    return std::string("target datalayout = \"") + layout + "\"\ntarget triple = \"" + triple +
           "\"\n"
           "define spir_kernel void @scale(float addrspace(1)* %out, float %x) {\n"
           "  %r = frem float %x, 2.0\n"
           "  store float %r, float addrspace(1)* %out\n"
           "  ret void\n"
           "}\n"
           "define spir_kernel void @twice(float addrspace(1)* %out) {\n"
           "  store float 2.0, float addrspace(1)* %out\n"
           "  ret void\n"
           "}\n"
           "!opencl.ocl.version = !{!0}\n"
           "!0 = !{i32 2, i32 0}\n";
}

// The p:32:32 entry sets 32-bit pointers.
const char spir32_layout[] = "e-p:32:32-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-"
                             "v1024:1024";
// Has no p entry, so LLVM's default of 64-bit pointers holds.
const char spir64_layout[] = "e-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024";

std::string spir32_kernel()
{
    return spirv_of(kernel_ir("spir-unknown-unknown", spir32_layout));
}

// Goes to compilers made with 64 address bits; the 32-bit module goes to one made with 32.
std::string spir64_kernel()
{
    return spirv_of(kernel_ir("spir64-unknown-unknown", spir64_layout));
}

// A module of a header and OpCapability instructions only.
std::string capability_words(const std::vector<uint32_t> &capabilities)
{
    // The five header words: magic number, version 1.0, generator, id bound and the reserved
    // schema word.
    std::vector<uint32_t> words = {0x07230203u, 0x00010000u, 0, 16, 0};
    for (uint32_t capability : capabilities) {
        // An instruction's first word holds its length in words in the upper half and its opcode
        // in the lower half. OpCapability is 17 and takes two words, so this is 0x00020011,
        // followed by the capability's number.
        words.push_back(2u << 16 | 17u);
        words.push_back(capability);
    }
    return std::string(reinterpret_cast<const char *>(words.data()), words.size() * 4);
}

// The module with an OpExtension of the name after its capabilities.
std::string with_extension(const std::string &module, const std::string &name)
{
    // Copied into words instead of cast in place, since the string's bytes need not be aligned for
    // uint32_t.
    std::vector<uint32_t> words(module.size() / 4);
    memcpy(words.data(), module.data(), words.size() * 4);
    // Room for the name with at least one zero byte, rounded up to whole words, plus the leading
    // word. A name of 34 characters gives (34 + 4) / 4 = 9 words and 10 in all; one of 4
    // characters still gets a second string word for its terminator.
    std::vector<uint32_t> extension((name.size() + 4) / 4 + 1, 0);
    extension[0] = static_cast<uint32_t>(extension.size()) << 16 | 10u;
    memcpy(&extension[1], name.data(), name.size());
    // SPIR-V wants extensions after the capabilities and before what follows them, so the walk
    // starts behind the five header words and steps over each OpCapability (17) by its own length.
    size_t at = 5;
    while (at < words.size() && (words[at] & 0xFFFFu) == 17u)
        at += words[at] >> 16;
    // OpExtension defines no id, so the header's id bound stays right after the insertion.
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), extension.begin(), extension.end());
    return std::string(reinterpret_cast<const char *>(words.data()), words.size() * 4);
}

// Runs the adaptation pass alone on the module text.
std::unique_ptr<llvm::Module> adapted(llvm::LLVMContext &context, const std::string &ir)
{
    // Null when the text does not parse, as from parse_ir; the pass is then not run.
    std::unique_ptr<llvm::Module> module = parse_ir(context, ir);
    if (module != nullptr) {
        llvm::legacy::PassManager passes;
        // The pass manager takes ownership of the pass and deletes it.
        passes.add(new clcc::VexaSpirvImportPass());
        passes.run(*module);
    }
    return module;
}

// The import has to refuse before it translates anything of use: these modules hold a header and
// capabilities and nothing else. One refusal names one capability.
TEST(ClccSpirvImport, RefusesTheFirstUnsupportedCapabilityByName)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> capabilities;
        const char *error;
    };
    // The capabilities are kept in a set, so "first" means the smallest number, not the first in
    // the module. From {15, 6, 10} the order is 6, 10, 15: 6 is supported, and 10 (Float64) is
    // reported although ImageMipmap, 15, stands before it. A number without a name is written as
    // '#' and its digits.
    const Case cases[] = {
        {"Float64 beside supported ones", {4, 6, 10}, "Unsupported SPIR-V capability: Float64"},
        {"Float64 and ImageMipmap: the smaller value", {15, 6, 10}, "Unsupported SPIR-V capability: Float64"},
        {"a value without a name", {6, 5000}, "Unsupported SPIR-V capability: #5000"},
        {"Shader", {1}, "Unsupported SPIR-V capability: Shader"},
    };
    llvm::LLVMContext context;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clcc::spirv_module module;
        module.words = capability_words(c.capabilities);
        // The import is handed this set together with the words, so it has to be filled before the
        // call.
        ASSERT_TRUE(clcc::read_spirv_capabilities(module.words, &module.capabilities));
        std::string error;
        EXPECT_EQ(clcc::import_spirv(context, module, error), nullptr);
        EXPECT_EQ(error, c.error);
    }
    // Pins the size of the supported set; supporting one more capability means changing this
    // number too.
    EXPECT_EQ(clcc::supported_spirv_capabilities().size(), 21u);
    EXPECT_EQ(clcc::supported_spirv_capabilities().count(15), 0u) << "ImageMipmap";
}

// The words are two OpCapability instructions behind a header, 36 bytes in all. Each variant below
// breaks or reorders them in one way.
TEST(ClccSpirvImport, CapabilitiesAreReadFromWholeInstructionsOnly)
{
    std::set<uint32_t> found;
    std::string words = capability_words({6, 4});
    EXPECT_TRUE(clcc::read_spirv_capabilities(words, &found));
    EXPECT_EQ(found, (std::set<uint32_t>{4, 6}));
    // The other byte order reads the same.
    std::string swapped = words;
    // Reverses the four bytes of each word, the magic number included, which is how a reader can
    // tell the other byte order.
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 3]), std::swap(swapped[i + 1], swapped[i + 2]);
    EXPECT_TRUE(clcc::read_spirv_capabilities(swapped, &found));
    EXPECT_EQ(found, (std::set<uint32_t>{4, 6}));
    // The last instruction still announces two words but only one is left.
    EXPECT_FALSE(clcc::read_spirv_capabilities(words.substr(0, words.size() - 4), &found)) << "cut instruction";
    // 16 bytes are four words, one short of the header.
    EXPECT_FALSE(clcc::read_spirv_capabilities(words.substr(0, 16), &found)) << "short header";
    std::string zero = words;
    // Byte 20 is the first word after the header. With a length of 0, a walk that advances by the
    // length would stay on this instruction for good.
    memset(&zero[20], 0, 4);
    EXPECT_FALSE(clcc::read_spirv_capabilities(zero, &found)) << "an instruction of no words";
}

// One module holds the shapes the pass treats differently: a helper function, two kernels,
// remainders of scalars and of vectors, an unnamed definition and an unnamed declaration.
TEST(ClccSpirvImport, KernelsConventionsAndRemaindersAreAdapted)
{
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = adapted(context, R"(
define spir_func float @helper(float %a, <4 x float> %v) {
  %r = frem float %a, %a
  %w = frem <4 x float> %v, %v
  %e = extractelement <4 x float> %w, i32 0
  %s = fadd float %r, %e
  ret float %s
}
define spir_kernel void @first(float %a) {
  %c = call spir_func float @helper(float %a, <4 x float> zeroinitializer)
  ret void
}
define spir_kernel void @second() {
  ret void
}
define void @0() {
  ret void
}
declare void @1()
)");
    ASSERT_NE(module, nullptr);
    llvm::Function *helper = module->getFunction("helper");
    // The helper loses spir_func. Its calls must change with it, because in LLVM a call whose
    // convention differs from the callee's is undefined behaviour; the text search for "call float
    // @helper(" checks that side.
    EXPECT_EQ(helper->getCallingConv(), llvm::CallingConv::C);
    for (const char *name : {"first", "second"}) {
        llvm::Function *k = module->getFunction(name);
        // 76 is LLVM's SPIR_KERNEL convention, which kernels keep.
        EXPECT_EQ(k->getCallingConv(), 76u) << name;
        EXPECT_TRUE(k->hasFnAttribute(llvm::Attribute::NoInline)) << name;
    }
    // Each operand is a node for one kernel with the function as its first operand, in the order
    // of the definitions.
    llvm::NamedMDNode *kernels = module->getNamedMetadata("opencl.kernels");
    ASSERT_NE(kernels, nullptr);
    ASSERT_EQ(kernels->getNumOperands(), 2u) << "each kernel listed once";
    EXPECT_EQ(llvm::mdconst::dyn_extract<llvm::Function>(kernels->getOperand(0)->getOperand(0)),
              module->getFunction("first"));
    EXPECT_EQ(llvm::mdconst::dyn_extract<llvm::Function>(kernels->getOperand(1)->getOperand(0)),
              module->getFunction("second"));
    const std::string text = printed(*module);
    EXPECT_EQ(text.find("frem"), std::string::npos) << text;
    // _Z4fmodff is fmod(float, float).
    EXPECT_NE(text.find("call float @_Z4fmodff(float %a, float %a)"), std::string::npos) << text;
    // In the vector form, S_ refers back to the first parameter's type, so both parameters are
    // four floats.
    EXPECT_NE(text.find("call <4 x float> @_Z4fmodDv4_fS_(<4 x float> %v, <4 x float> %v)"), std::string::npos) << text;
    EXPECT_NE(text.find("call float @helper("), std::string::npos) << "the call's convention is the default";
    EXPECT_NE(module->getFunction("anon_spv_func"), nullptr) << "the unnamed definition";
    // The definition has been given a name by now, so one function without a name is left.
    size_t unnamed = 0;
    for (const llvm::Function &f : *module)
        unnamed += f.hasName() ? 0 : 1;
    EXPECT_EQ(unnamed, 1u) << "the unnamed declaration stays so";
}

// The pass renames declarations whose mangled names differ from the library's. Their calls have to
// follow, or they would refer to functions that the library does not define.
TEST(ClccSpirvImport, BuiltinNamesAreThoseOfTheLibrary)
{
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = adapted(context, R"(
@fmt = addrspace(2) constant [3 x i8] c"%d\00"
declare spir_func i32 @printf(i8 addrspace(2)*, ...)
declare spir_func void @_Z7barrierj(i32)
define spir_func void @f() {
  %a = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* getelementptr ([3 x i8], [3 x i8] addrspace(2)* @fmt, i32 0, i32 0), i32 1)
  %b = call spir_func i32 (i8 addrspace(2)*, ...) @printf(i8 addrspace(2)* getelementptr ([3 x i8], [3 x i8] addrspace(2)* @fmt, i32 0, i32 0), i32 2)
  call spir_func void @_Z7barrierj(i32 1)
  ret void
}
)");
    ASSERT_NE(module, nullptr);
    // The plain name must be gone, not merely joined by a second declaration.
    EXPECT_EQ(module->getFunction("printf"), nullptr);
    llvm::Function *printf = module->getFunction("_Z6printfPU3AS2Kcz");
    ASSERT_NE(printf, nullptr);
    EXPECT_EQ(printf->getNumUses(), 2u) << "every printf call";
    // The parameter is mangled as the named type cl_mem_fence_flags, whose 18 characters give the
    // number, instead of as j, an unsigned int.
    EXPECT_NE(module->getFunction("_Z7barrier18cl_mem_fence_flags"), nullptr);
    // Pins the size of the rename table; a new entry needs this number raised.
    EXPECT_EQ(clcc::spirv_builtin_renames().size(), 8u);
}

// When the name qualifies, the pass changes two things together: the name called and the expected
// pointer, which is cast to the private address space. Changing only one would leave a call that
// does not fit its declaration.
TEST(ClccSpirvImport, CompareExchangeTakesAPrivateExpectedPointerWhenTheNameAllows)
{
    // Equal `name` and `result` mean that the call is expected to stay as it is.
    struct Case {
        const char *what;
        const char *name;
        const char *expected_type; // type of the second argument
        const char *result;        // the name called afterwards
    };
    // In the first case the second pointer's PU3AS4i becomes Pi, and the rest of the name stays.
    // The last three are left alone: the object pointer is generic (AS4), the expected pointer has
    // no address space to remove, or the atomic type is a vector.
    const Case cases[] = {
        {"generic expected pointer", "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPU3AS4ii", "i32 addrspace(4)*",
         "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPii"},
        {"explicit, weak", "_Z37atomic_compare_exchange_weak_explicitPU3AS3VU7_AtomiciPU3AS1ii12memory_order",
         "i32 addrspace(1)*", "_Z37atomic_compare_exchange_weak_explicitPU3AS3VU7_AtomiciPii12memory_order"},
        {"generic object pointer", "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomiciPU3AS4ii", "i32 addrspace(4)*",
         "_Z30atomic_compare_exchange_strongPU3AS4VU7_AtomiciPU3AS4ii"},
        {"expected pointer without a space", "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPii", "i32*",
         "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPii"},
        {"vector atomic type", "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomicDv2_iPU3AS4S_S_", "i32 addrspace(4)*",
         "_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomicDv2_iPU3AS4S_S_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        llvm::LLVMContext context;
        // The object pointer has type addrspace(1) in each case, whatever its name says. So the
        // case with AS4 in the name is left alone on account of the name, not of the argument's
        // type.
        const std::string ir = std::string("declare spir_func i1 @") + c.name + "(i32 addrspace(1)*, " +
                               c.expected_type + ", i32)\n" + "define spir_func i1 @f(i32 addrspace(1)* %o, " +
                               c.expected_type + " %e) {\n  %r = call spir_func i1 @" + c.name +
                               "(i32 addrspace(1)* %o, " + c.expected_type + " %e, i32 0)\n  ret i1 %r\n}\n";
        std::unique_ptr<llvm::Module> module = adapted(context, ir);
        ASSERT_NE(module, nullptr);
        llvm::CallInst *call = nullptr;
        for (llvm::Instruction &i : module->getFunction("f")->getEntryBlock())
            if (auto *found = llvm::dyn_cast<llvm::CallInst>(&i))
                call = found;
        ASSERT_NE(call, nullptr);
        ASSERT_NE(call->getCalledFunction(), nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(), c.result);
        // The calling convention is changed whether or not the call is rewritten.
        EXPECT_EQ(call->getCallingConv(), llvm::CallingConv::C);
        const bool rewritten = strcmp(c.name, c.result) != 0;
        if (rewritten) {
            EXPECT_EQ(call->getArgOperand(1)->getType()->getPointerAddressSpace(), 0u);
            // The new argument must be a cast of the original one, so that it still points to the
            // caller's expected value.
            auto *cast = llvm::dyn_cast<llvm::AddrSpaceCastInst>(call->getArgOperand(1));
            ASSERT_NE(cast, nullptr);
            EXPECT_EQ(cast->getOperand(0), module->getFunction("f")->getArg(1));
            EXPECT_NE(module->getFunction(c.name), nullptr) << "the old declaration stays";
        } else {
            // An unchanged name means an unchanged argument, with no cast put in between.
            EXPECT_EQ(call->getArgOperand(1), module->getFunction("f")->getArg(1));
        }
    }
}

// The whole way at once: LLVM text to SPIR-V, through the reader, and back to LLVM with the
// adaptation pass applied.
TEST(ClccSpirvImport, ATranslatedKernelImportsAndVerifies)
{
    std::istringstream in(spir32_kernel());
    std::string error;
    std::unique_ptr<clcc::spirv_module> read = clcc::read_spirv_module(in, error);
    ASSERT_NE(read, nullptr) << error;
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = clcc::import_spirv(context, *read, error);
    ASSERT_NE(module, nullptr) << error;
    // The import itself keeps the SPIR triple; the family's own appears once a compiler has loaded
    // the module.
    EXPECT_EQ(module->getTargetTriple(), "spir-unknown-unknown");
    llvm::Function *scale = module->getFunction("scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->getCallingConv(), 76u);
    // The frem of "scale", after its trip through SPIR-V.
    EXPECT_NE(module->getFunction("_Z4fmodff"), nullptr) << printed(*module);
    ASSERT_NE(module->getNamedMetadata("opencl.kernels"), nullptr);
    EXPECT_EQ(module->getNamedMetadata("opencl.kernels")->getNumOperands(), 2u);
}

// The translator does not give back the names it was handed: SPIR-V keeps the operation, and the
// import writes it as an OpenCL C 2.0 call. The names checked here are therefore longer than those
// in the text.
TEST(ClccSpirvImport, TranslatedBuiltinsComeBackAsTheLibrarysOpenCL20Ones)
{
    // The expected value is a private variable cast to the generic address space, as the
    // built-in's second parameter asks.
    const std::string ir =
        std::string("target datalayout = \"") + spir64_layout +
        "\"\ntarget triple = \"spir64-unknown-unknown\"\n"
        "declare spir_func void @_Z7barrierj(i32)\n"
        "declare spir_func i1 @_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPU3AS4ii(i32 addrspace(1)*, "
        "i32 addrspace(4)*, i32)\n"
        "define spir_kernel void @k(i32 addrspace(1)* %a) {\n"
        "  %e = alloca i32\n"
        "  store i32 0, i32* %e\n"
        "  %g = addrspacecast i32* %e to i32 addrspace(4)*\n"
        "  %r = call spir_func i1 @_Z30atomic_compare_exchange_strongPU3AS1VU7_AtomiciPU3AS4ii(i32 addrspace(1)* %a, "
        "i32 addrspace(4)* %g, i32 1)\n"
        "  call spir_func void @_Z7barrierj(i32 1)\n"
        "  ret void\n"
        "}\n"
        "!opencl.ocl.version = !{!0}\n"
        "!0 = !{i32 2, i32 0}\n";
    std::istringstream in(spirv_of(ir));
    std::string error;
    std::unique_ptr<clcc::spirv_module> read = clcc::read_spirv_module(in, error);
    ASSERT_NE(read, nullptr) << error;
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = clcc::import_spirv(context, *read, error);
    ASSERT_NE(module, nullptr) << error;
    const std::string text = printed(*module);
    // The barrier with its scope, renamed to the library's fence-flag type.
    EXPECT_NE(module->getFunction("_Z18work_group_barrier18cl_mem_fence_flags12memory_scope"), nullptr) << text;
    // The compare-exchange as the explicit 2.0 call on generic pointers,
    // which the library defines.
    llvm::Function *exchange = module->getFunction(
        "_Z39atomic_compare_exchange_strong_explicitPU3AS4VU7_AtomiciPU3AS4ii12memory_orderS4_12memory_scope");
    ASSERT_NE(exchange, nullptr) << text;
    // A declaration alone is not enough; the kernel has to call it.
    EXPECT_FALSE(exchange->use_empty()) << text;
}

// Only null and some message are asked for; the wording is not fixed here.
TEST(ClccSpirvImport, TheReaderRefusesWhatIsNotAModule)
{
    const std::string good = spir32_kernel();
    std::string bad_magic = good;
    // Turns the first byte from 0x03 into 0x02, which is the magic number in neither byte order.
    bad_magic[0] ^= 1;
    struct Case {
        const char *what;
        std::string bytes;
    };
    // The cut modules lose whole words, so their sizes are still multiples of four. The last case
    // has one byte too many and tests the size rule.
    const Case cases[] = {
        {"empty", ""},
        {"a header alone is cut short", good.substr(0, 16)},
        {"another magic", bad_magic},
        {"cut inside an instruction", good.substr(0, good.size() - 4)},
        {"not whole words", good + "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        std::string error;
        EXPECT_EQ(clcc::read_spirv_module(in, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

// Modules the validator library accepts but the translator's reader asserts
// on (it would end the process at the import): each is refused when read.
TEST(ClccSpirvImport, TheReaderRefusesWhatTheTranslatorWouldAssertOn)
{
    const std::string good = spir32_kernel();
    // The words of the module, with `edit` applied to the first instruction
    // of the opcode (given the module's words and the instruction's index).
    auto edited = [](std::string module, uint32_t opcode, const std::function<void(uint32_t *, size_t)> &edit) {
        // Works on a copy of the words and writes them back over the same bytes, so an edit can
        // change words but not the module's length.
        std::vector<uint32_t> words(module.size() / 4);
        memcpy(words.data(), module.data(), module.size());
        bool found = false;
        // Steps from instruction to instruction by the length in the upper half of the first word,
        // starting behind the header. This needs a well-formed module, and an edit must leave that
        // first word alone, because the step after it reads it again.
        for (size_t at = 5; at < words.size() && !found; at += words[at] >> 16) {
            if ((words[at] & 0xFFFFu) == opcode) {
                edit(words.data(), at);
                found = true;
            }
        }
        // An opcode that does not occur would leave the module as it was and the case without
        // meaning, so it fails the test.
        EXPECT_TRUE(found) << "opcode " << opcode;
        memcpy(&module[0], words.data(), module.size());
        return module;
    };
    // Opcodes of the SPIR-V standard: OpName, OpExtInstImport and OpStore.
    const uint32_t op_name = 5, op_ext_inst_import = 11, op_store = 62;
    uint32_t import_id = 0;
    // Used for reading only: the word after the opcode is the id the import defines, and the
    // returned module is dropped.
    edited(good, op_ext_inst_import, [&](uint32_t *words, size_t at) { import_id = words[at + 1]; });
    struct Case {
        const char *what;
        std::string bytes;
    };
    const std::string extension = with_extension(good, "SPV_KHR_no_integer_wrap_decoration");
    // The 34 characters and the terminating zero leave one padding byte.
    std::string padded = extension;
    // Counted from the start of the name, byte 34 is the terminator and byte 35 the end of the
    // ninth string word. The name itself still reads the same; only the padding differs.
    padded[padded.find("SPV_KHR_no_integer_wrap_decoration") + 35] = 'x';
    const Case cases[] = {
        {"string padding that is not zero", padded},
        {"an alignment of 3", edited(good, op_store,
                                     [](uint32_t *words, size_t at) {
                                         // A store of five words is the opcode word, the pointer,
                                         // the object, the memory-operand mask and the alignment.
                                         // Without the mask and the alignment, index 4 would lie
                                         // in the next instruction. A failed assertion leaves the
                                         // lambda before the edit.
                                         ASSERT_EQ(words[at] >> 16, 5u) << "a store with an alignment";
                                         words[at + 4] = 3;
                                     })},
        {"a name of the extended instruction import",
         edited(good, op_name, [&](uint32_t *words, size_t at) { words[at + 1] = import_id; })},
    };
    {
        // Shows that the extension by itself is taken, so the refusal of the first case comes from
        // the padding byte.
        std::istringstream in(extension);
        std::string error;
        EXPECT_NE(clcc::read_spirv_module(in, error), nullptr) << "the module the first case edits: " << error;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        std::string error;
        EXPECT_EQ(clcc::read_spirv_module(in, error), nullptr);
        // Only the start of the message is checked: the refusal must come from the reader's own
        // checks.
        EXPECT_EQ(error.rfind("Invalid SPIR-V module: ", 0), 0u) << error;
    }
}

// A directory holding a fake spirv-val as the whole search path, and the
// environment put back afterwards.
class ClccSpirvValidatorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the chosen name in place of the X's.
        char name[] = "/tmp/clcc-spirv-test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        const char *path = getenv("PATH");
        old_path_ = path != nullptr ? path : "";
        // With this directory alone on the path, an installed spirv-val is not found. The fake
        // script must for the same reason name /bin/cat in full.
        setenv("PATH", dir_.c_str(), 1);
        // A value from the outer environment would switch validation on in tests that expect it
        // off.
        unsetenv("SPIRV_VALIDATE");
    }
    void TearDown() override
    {
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("SPIRV_VALIDATE");
        // Files a test did not make are simply not there to unlink. Other files, such as dumps,
        // must be removed by the test that wrote them, since rmdir takes only an empty directory.
        for (const char *file : {"spirv-val", "seen", "copy"})
            unlink((dir_ + "/" + file).c_str());
        rmdir(dir_.c_str());
    }
    // The fake records its argument and a copy of the file, then runs the
    // given shell text.
    void validator(const std::string &body)
    {
        const std::string path = dir_ + "/spirv-val";
        // The stream is a temporary, so the script is written and closed at the end of this
        // statement, before it can be run. The body comes last and so decides the exit status. The
        // copy's error output is dropped because some tests pass a path that does not exist.
        std::ofstream(path) << "#!/bin/sh\necho \"$1\" > '" << dir_ << "/seen'\n/bin/cat \"$1\" > '" << dir_
                            << "/copy' 2>/dev/null\n"
                            << body << "\n";
        chmod(path.c_str(), 0755);
    }
    // A missing file reads as an empty string; where the difference matters, validator_ran tells
    // the two apart.
    std::string read_file(const char *file) const
    {
        std::ifstream in(dir_ + "/" + file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The fake writes "seen" first of all, so the file marks a run. It stays until removed, which
    // is why the tests unlink it before each case.
    bool validator_ran() const { return access((dir_ + "/seen").c_str(), F_OK) == 0; }
    // The temporary file the validator was given is gone again.
    void expect_temporary_removed() const
    {
        // The path as the fake's echo wrote it; the newline at its end is taken off before the
        // path is looked up.
        std::string seen = read_file("seen");
        ASSERT_FALSE(seen.empty());
        seen.pop_back();
        EXPECT_EQ(seen.rfind("/tmp/tmp-vexa-spirv-", 0), 0u) << seen;
        EXPECT_NE(access(seen.c_str(), F_OK), 0) << seen << " remains";
    }

    std::string dir_;
    std::string old_path_;
};

// Calls run_spirv_val directly, without a module: the fake ignores the content, and only its way
// of ending counts.
TEST_F(ClccSpirvValidatorTest, TheValidatorsExitStatusDecides)
{
    struct Case {
        const char *what;
        const char *body; // empty: no validator on the path
        bool valid;
        const char *error;
        bool executable;
    };
    // Only exit status 0 counts as valid. A plain failure and a missing or unusable validator
    // leave the message empty, and the signal case alone has a text. `kill -9 $$` makes the
    // script's shell kill itself.
    const Case cases[] = {
        {"exit 0", "exit 0", true, "", true},
        {"exit 1", "exit 1", false, "", true},
        {"killed", "kill -9 $$", false, "Shell for spirv-val terminated by signal 9", true},
        {"none on the path", nullptr, false, "", true},
        // A shell could not execute it either: exit status 126.
        {"not executable", "exit 0", false, "", false},
    };
    const std::string file = dir_ + "/copy";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink((dir_ + "/spirv-val").c_str());
        unlink((dir_ + "/seen").c_str());
        if (c.body != nullptr)
            validator(c.body);
        // Has to come after validator(), which sets the executable bits.
        if (!c.executable)
            chmod((dir_ + "/spirv-val").c_str(), 0644);
        std::string error;
        // The quote and the blank would split or break a command line that did not quote the path.
        EXPECT_EQ(clcc::run_spirv_val("/tmp/x' y", true, error), c.valid);
        EXPECT_EQ(error, c.error);
        if (c.body != nullptr && c.executable) {
            EXPECT_EQ(read_file("seen"), "/tmp/x' y\n") << "the path is one argument, quotes and all";
        }
    }
    // A preset text shows that the disabled call does not touch the message.
    std::string error = "kept";
    unlink((dir_ + "/seen").c_str());
    EXPECT_TRUE(clcc::run_spirv_val("/tmp/x", false, error));
    EXPECT_EQ(error, "kept");
    EXPECT_FALSE(validator_ran()) << "disabled runs nothing";
}

// Follows a module through the reading: out of the stream into a temporary file, past the
// validator, and then into words.
TEST_F(ClccSpirvValidatorTest, ReadingValidatesOnlyWhenAsked)
{
    const std::string words = spir32_kernel();
    // `validate` distinguishes null, which leaves the variable unset, from "", which sets it to an
    // empty value.
    struct Case {
        const char *what;
        const char *validate; // SPIRV_VALIDATE, or none
        const char *body;
        bool read;
        const char *error;
    };
    // Being set is what counts: the empty value runs the validator just as "1" does. With the
    // variable unset, a validator that would fail is not asked. A missing validator refuses the
    // module, with the same message as an invalid one.
    const Case cases[] = {
        {"unset", nullptr, "exit 1", true, ""},
        {"empty value, valid", "", "exit 0", true, ""},
        {"invalid", "1", "exit 1", false, "SPIR-V module did not pass validation"},
        {"killed", "1", "kill -9 $$", false,
         "Internal failure in SPIR-V validation: Shell for spirv-val terminated by signal 9"},
        {"no validator", "1", nullptr, false, "SPIR-V module did not pass validation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink((dir_ + "/spirv-val").c_str());
        unlink((dir_ + "/seen").c_str());
        unlink((dir_ + "/copy").c_str());
        if (c.body != nullptr)
            validator(c.body);
        if (c.validate != nullptr)
            setenv("SPIRV_VALIDATE", c.validate, 1);
        else
            unsetenv("SPIRV_VALIDATE");
        std::istringstream in(words);
        std::string error;
        std::unique_ptr<clcc::spirv_module> module = clcc::read_spirv_module(in, error);
        EXPECT_EQ(module != nullptr, c.read);
        EXPECT_EQ(error, c.error);
        // A run needs both the request and a script to be found.
        EXPECT_EQ(validator_ran(), c.validate != nullptr && c.body != nullptr);
        if (validator_ran()) {
            // Compared through the fake's copy, as the temporary file is gone by now.
            EXPECT_EQ(read_file("copy"), words) << "the validator saw the module";
            expect_temporary_removed();
        }
        if (module != nullptr) {
            // Validation reads the stream to its end, so the reading has to start again from the
            // beginning to get the same words.
            EXPECT_EQ(module->words, words) << "read from the first byte after the validation";
        }
    }
    // An empty stream is validated as an empty file.
    validator("exit 1");
    setenv("SPIRV_VALIDATE", "1", 1);
    // An empty stream is refused in any case; what counts here is that the validator ran first and
    // that its file was removed.
    std::istringstream empty("");
    std::string error;
    EXPECT_EQ(clcc::read_spirv_module(empty, error), nullptr);
    EXPECT_TRUE(validator_ran());
    EXPECT_EQ(read_file("copy"), "");
    expect_temporary_removed();
}

// Calls spirv_transit directly: the module is written as SPIR-V, dumped, validated as the mode
// asks and imported again.
TEST_F(ClccSpirvValidatorTest, TransitModesDumpsAndMetadata)
{
    llvm::LLVMContext context;
    // kernel_ir already uses !0, so the added node is !1.
    const std::string ir = kernel_ir("spir-unknown-unknown", spir32_layout) + "!vexa.note = !{!1}\n!1 = !{!\"kept\"}\n";
    const std::string dump = dir_ + "/dump.spv";
    struct Case {
        const char *what;
        uint32_t mode;
        const char *body;
        bool module;
        bool validated;
    };
    // The disabled mode does not run the validator at all. The other two do, but a failure stops
    // the transit only in the enabled mode; in the warn mode the module still comes back.
    const Case cases[] = {
        {"disabled", clcc::SPIRV_TRANSIT_VALIDATION_DISABLED, "exit 1", true, false},
        {"enabled, passing", clcc::SPIRV_TRANSIT_VALIDATION_ENABLED, "exit 0", true, true},
        {"enabled, failing", clcc::SPIRV_TRANSIT_VALIDATION_ENABLED, "exit 1", false, true},
        {"warn, failing", clcc::SPIRV_TRANSIT_VALIDATION_WARN, "exit 1", true, true},
        {"enabled, killed", clcc::SPIRV_TRANSIT_VALIDATION_ENABLED, "kill -9 $$", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink((dir_ + "/seen").c_str());
        // Removed before each case, so that a dump found afterwards belongs to this case.
        unlink(dump.c_str());
        validator(c.body);
        // Parsed into the context shared by all cases; the metadata comparison below needs both
        // modules in one context.
        std::unique_ptr<llvm::Module> module = parse_ir(context, ir);
        ASSERT_NE(module, nullptr);
        std::unique_ptr<llvm::Module> back = clcc::spirv_transit(*module, dump, c.mode);
        EXPECT_EQ(back != nullptr, c.module);
        EXPECT_EQ(validator_ran(), c.validated);
        std::ifstream in(dump, std::ios::binary);
        std::string dumped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 20 bytes are the five header words. The failing cases must have a dump as well.
        ASSERT_GE(dumped.size(), 20u) << "the dump is written before the validation";
        // The magic number 0x07230203 in little-endian order.
        EXPECT_EQ(dumped.substr(0, 4), std::string("\x03\x02\x23\x07", 4));
        if (c.validated) {
            EXPECT_EQ(read_file("copy"), dumped);
            expect_temporary_removed();
        }
        if (back == nullptr)
            continue;
        EXPECT_NE(back->getFunction("scale"), nullptr);
        llvm::NamedMDNode *note = back->getNamedMetadata("vexa.note");
        ASSERT_NE(note, nullptr) << "named metadata the import does not make is carried over";
        // The nodes can be compared by address because LLVM keeps equal metadata nodes once per
        // context.
        EXPECT_EQ(note->getOperand(0), module->getNamedMetadata("vexa.note")->getOperand(0));
        EXPECT_EQ(back->getNamedMetadata("opencl.kernels")->getNumOperands(), 2u) << "the new module's own";
    }
    // TearDown does not know this file, and its rmdir would fail with the file still there.
    unlink(dump.c_str());
}

// The compiler itself takes the transit here, switched on by environment variables. Its dump files
// carry a number that goes up with each compile that succeeds.
TEST_F(ClccSpirvValidatorTest, CompilesTakeTheTransitWithNumberedDumps)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The dumps go to the current directory, so the test moves into its own and goes back at the
    // end.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("SPIRV_TRANSIT", "1", 1);
    setenv("DUMP_LLVM", "1", 1);
    // A validator that fails, yet the first compiles succeed: without SPIRV_TRANSIT_VALIDATE a
    // failed validation does not stop them.
    validator("exit 1");
    const char source[] = "kernel void k(global int *o) { *o = 1; }\n";
    auto compile = [&](uint32_t expected) {
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
        EXPECT_EQ(c->compile(source, "", 0, nullptr, nullptr), expected) << c->get_build_log();
        // Copied into a string before the compiler that holds the log is destroyed.
        std::string log = c->get_build_log();
        clcc::compiler::destroy(c);
        return log;
    };
    auto exists = [&](const std::string &name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; };
    compile(0);
    // The counter is the process's: find where this process stands.
    int first = -1;
    // The directory is new, so the one LLVMDUMP file in it is from the compile just made. Compiles
    // in earlier tests of the process may have moved the number on, so 0 cannot be assumed.
    for (int n = 0; n < 1000 && first < 0; n++)
        if (exists("LLVMDUMP" + std::to_string(n) + ".ll"))
            first = n;
    ASSERT_GE(first, 0);
    compile(0);
    std::vector<std::string> written;
    // Three files per compile; with the number 5 they are LLVMDUMP5.ll, SPIRVDUMP5.spv and
    // LLVMDUMPFINAL5.ll.
    for (int n : {first, first + 1})
        for (const char *kind : {"LLVMDUMP", "SPIRVDUMP", "LLVMDUMPFINAL"})
            written.push_back(kind + std::to_string(n) + (strcmp(kind, "SPIRVDUMP") == 0 ? ".spv" : ".ll"));
    for (const std::string &name : written)
        EXPECT_TRUE(exists(name)) << name;
    // A failed validation in the enabled mode fails the transit and keeps
    // the counter.
    setenv("SPIRV_TRANSIT_VALIDATE", "enabled", 1);
    EXPECT_NE(compile(61).find("error: SPIR-V transit failed\n"), std::string::npos);
    expect_temporary_removed();
    unsetenv("SPIRV_TRANSIT_VALIDATE");
    // A missing reinjection file fails the same way, after the dumps.
    setenv("REINJECT_LLVM", "1", 1);
    EXPECT_NE(compile(61).find("error: SPIR-V transit failed\n"), std::string::npos);
    unsetenv("REINJECT_LLVM");
    // The two good compiles used `first` and `first + 1`, so both failures wrote to `first + 2`.
    const std::string next = std::to_string(first + 2);
    EXPECT_TRUE(exists("LLVMDUMPFINAL" + next + ".ll")) << "both failures wrote the same number";
    compile(0);
    // The good compile after the failures takes `first + 2` once more and overwrites their files.
    // Had a failure moved the counter on, a file with `first + 3` would exist.
    EXPECT_FALSE(exists("LLVMDUMP" + std::to_string(first + 3) + ".ll"));
    unsetenv("SPIRV_TRANSIT");
    unsetenv("DUMP_LLVM");
    // TearDown's rmdir needs the directory empty.
    for (int n = first; n <= first + 2; n++)
        for (const char *kind : {"LLVMDUMP", "SPIRVDUMP", "LLVMDUMPFINAL"})
            unlink((dir_ + "/" + kind + std::to_string(n) + (strcmp(kind, "SPIRVDUMP") == 0 ? ".spv" : ".ll")).c_str());
    // The process must not be left in a directory that TearDown removes.
    ASSERT_EQ(chdir(here), 0);
}

// The compiler's entry points with modules imported from SPIR-V.
class ClccIntermediateLanguageTest : public ::testing::Test {
  protected:
    // Compilers go before the modules that were loaded into them.
    void TearDown() override
    {
        for (clcc::compiler *c : made_)
            clcc::compiler::destroy(c);
        for (clcc::il_module *m : modules_)
            clcc::il_module_destroy(m);
    }
    // The fixture owns the compiler, so a test must not destroy it. `bits` is the address width
    // and has to suit the module loaded.
    clcc::compiler *make(uint32_t bits)
    {
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create({2, bits, 0, 0}, &c), 0u);
        made_.push_back(c);
        return c;
    }
    // Goes through the check at creation, as a program's words would, and expects it to pass. A
    // module that is to be refused there must be given to validate_il directly. The fixture frees
    // the result.
    clcc::il_module *il(const std::string &words)
    {
        clcc::il_module *m = nullptr;
        EXPECT_EQ(clcc::validate_il(&m, words.data(), words.size()), 0u);
        modules_.push_back(m);
        return m;
    }
    // Takes the lock because the module lives in the context shared by the compilers. "(none)"
    // means that no module is installed, which differs from a module whose triple is empty.
    static std::string triple(clcc::compiler *c)
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        return c->module != nullptr ? c->module->getTargetTriple() : std::string("(none)");
    }
    static std::string layout(clcc::compiler *c)
    {
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        return c->module != nullptr ? c->module->getDataLayoutStr() : std::string("(none)");
    }

    std::vector<clcc::compiler *> made_;
    std::vector<clcc::il_module *> modules_;
};

// Loading replaces the SPIR triple and layout with the family's, chosen by the address width: the
// 32-bit layout has p:32:32, while the 64-bit one leaves the pointer entry to LLVM's default.
TEST_F(ClccIntermediateLanguageTest, TheImportTakesTheFamilysTripleAndLayout)
{
    clcc::compiler *narrow = make(32);
    ASSERT_EQ(narrow->load_il(il(spir32_kernel())), 0u) << narrow->get_build_log();
    EXPECT_EQ(triple(narrow), "drovane32");
    EXPECT_EQ(layout(narrow), "e-m:e-p:32:32-p8:32:32-i64:64-i128:128-n8:16:32:64");
    clcc::compiler *wide = make(64);
    ASSERT_EQ(wide->load_il(il(spir64_kernel())), 0u) << wide->get_build_log();
    EXPECT_EQ(triple(wide), "drovane");
    EXPECT_EQ(layout(wide), "e-m:e-p8:32:32:32-i64:64-i128:128-n8:16:32:64");
    // Loading alone gives the program no kind; building or compiling does.
    EXPECT_EQ(wide->program_kind, clcc::PROGRAM_KIND_NONE) << "the kind stays";
    // The kernels as the rest of the compiler reads them.
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    llvm::NamedMDNode *kernels = wide->module->getNamedMetadata("opencl.kernels");
    ASSERT_NE(kernels, nullptr);
    EXPECT_EQ(kernels->getNumOperands(), 2u);
    llvm::Function *scale = wide->module->getFunction("scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_TRUE(scale->hasFnAttribute(llvm::Attribute::NoInline));
    llvm::MDNode *arg_names = scale->getMetadata("kernel_arg_name");
    ASSERT_NE(arg_names, nullptr) << "argument names are generated";
    // One name for each parameter of "scale": out and x.
    ASSERT_EQ(arg_names->getNumOperands(), 2u);
    EXPECT_EQ(llvm::cast<llvm::MDString>(arg_names->getOperand(0))->getString(), "out");
}

TEST_F(ClccIntermediateLanguageTest, ARefusedImportGives61)
{
    // Float64 in the module's capabilities.
    const std::string ir = "target triple = \"spir64-unknown-unknown\"\n"
                           "define spir_kernel void @wide(double addrspace(1)* %out) {\n"
                           "  store double 1.0, double addrspace(1)* %out\n  ret void\n}\n";
    clcc::compiler *c = make(64);
    EXPECT_EQ(c->load_il(il(spirv_of(ir))), 61u);
    // A refused import installs no module, unlike a module refused for its triple after the
    // import.
    EXPECT_EQ(triple(c), "(none)");
    // The configuration is marked even though the load fails.
    EXPECT_EQ(c->config->from_il, 1u) << "set before the import";
    EXPECT_EQ(c->config->cl_version, 200);
    // The application reads why in the build log.
    EXPECT_STREQ(c->get_build_log(), "error: Unsupported SPIR-V capability: Float64\n");
}

TEST_F(ClccIntermediateLanguageTest, AModuleWithoutASpirTripleGives61AndStaysInstalled)
{
    // Logical addressing: the translator gives the module no triple.
    std::string words = spirv_of("target triple = \"spir64-unknown-unknown\"\n"
                                 "define spir_kernel void @plain(i32 %x) {\n  ret void\n}\n");
    bool patched = false;
    // `at` counts bytes here, so the walk starts at 20. The bound asks for two whole words, enough
    // for the opcode word and the operand that is patched.
    for (size_t at = 5 * 4; at + 8 <= words.size();) {
        uint32_t first;
        memcpy(&first, &words[at], 4);
        if ((first & 0xFFFFu) == 14u) { // OpMemoryModel
            // The word after the opcode is the addressing model, and 0 is Logical.
            memset(&words[at + 4], 0, 4);
            patched = true;
            break;
        }
        // The length is in words, hence the factor 4.
        at += 4 * (first >> 16);
    }
    ASSERT_TRUE(patched);
    clcc::compiler *c = make(64);
    // il() expects the check at creation to accept the patched words, so the refusal belongs to
    // the load.
    EXPECT_EQ(c->load_il(il(words)), 61u);
    // Empty and not "(none)": the module is there, only without a triple.
    EXPECT_EQ(triple(c), "");
    EXPECT_STREQ(c->get_build_log(), "error: The SPIR-V module's target '' is not a SPIR target\n");
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    ASSERT_NE(c->module, nullptr);
    EXPECT_NE(c->module->getFunction("plain"), nullptr);
}

// A loaded module can go on in two ways: build_loaded makes an executable program, and compile
// without a source makes an object for later linking.
TEST_F(ClccIntermediateLanguageTest, AnImportedModuleBuildsAndCompiles)
{
    clcc::compiler *built = make(64);
    ASSERT_EQ(built->load_il(il(spir64_kernel())), 0u);
    ASSERT_EQ(built->build_loaded(""), 0u) << built->get_build_log();
    EXPECT_EQ(built->program_kind, clcc::PROGRAM_KIND_EXECUTABLE);
    clcc::kernel_list list{0, nullptr};
    ASSERT_EQ(built->get_kernels(&list), 0u);
    // Not sorted here: the names come in the order of the definitions.
    EXPECT_EQ(std::vector<std::string>(list.names, list.names + list.count),
              (std::vector<std::string>{"scale", "twice"}));
    EXPECT_FALSE(built->requires_uniform_work_groups()) << "a program from SPIR-V never does";

    clcc::compiler *compiled = make(64);
    ASSERT_EQ(compiled->load_il(il(spir64_kernel())), 0u);
    // The null source makes the compile work on the loaded module.
    EXPECT_EQ(compiled->compile(nullptr, "", 0, nullptr, nullptr), 0u) << compiled->get_build_log();
    EXPECT_EQ(compiled->program_kind, clcc::PROGRAM_KIND_COMPILED_OBJECT);
    // Compiling extends the triple: after the load it was "drovane" alone, and now more follows
    // behind a dash.
    EXPECT_EQ(triple(compiled).rfind("drovane-", 0), 0u) << triple(compiled);
}

TEST_F(ClccIntermediateLanguageTest, TheCheckAtCreationRefusesWhatIsNotAModule)
{
    // A non-null marker that must not be followed; it shows that a refusal writes null instead of
    // leaving the pointer as it was.
    clcc::il_module *m = reinterpret_cast<clcc::il_module *>(1);
    // The magic number alone, far short of a header.
    EXPECT_EQ(clcc::validate_il(&m, "\x03\x02\x23\x07", 4), 18u);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(clcc::validate_il(&m, nullptr, 0), 18u);
    // Destroying null must be harmless, as callers also do it after a refusal.
    clcc::il_module_destroy(nullptr);
    // The translator's reader takes only the extension its options enable.
    struct Case {
        const char *extension;
        uint32_t status;
    };
    // An extension is taken only if it is enabled: one that is merely known is refused with the
    // same status as one that is unknown.
    const Case cases[] = {
        {"SPV_KHR_no_integer_wrap_decoration", 0},
        {"SPV_KHR_float_controls", 18}, // known, not enabled
        {"SPV_VEXA_unknown", 18},
    };
    const std::string module = spir64_kernel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string words = with_extension(module, c.extension);
        EXPECT_EQ(clcc::validate_il(&m, words.data(), words.size()), c.status);
        // Module and status must agree: a module comes back with status 0 and with no other.
        EXPECT_EQ(m != nullptr, c.status == 0);
        clcc::il_module_destroy(m);
    }
}

} // namespace
