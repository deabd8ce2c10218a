// SPIR-V import: the capability check, the translator's conversion with
// the compiler's options, the adaptation pass and the verifier.

#include "compiler/clcc/frontend/vexa_clcc_spirv_import.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <LLVMSPIRVLib/LLVMSPIRVLib.h>

#include <string.h>

#include <mutex>
#include <sstream>

#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/llvm-changes/support/vexa_llx_child_trial.h"
#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"

namespace SPIRV {
// The translator's switch between the word encoding and its text form.
extern bool SPIRVUseTextFormat;
} // namespace SPIRV

namespace clcc {

namespace {

constexpr unsigned clccp_cc_spir_func = 75;
constexpr unsigned clccp_cc_spir_kernel = 76;
constexpr uint32_t clccp_spirv_magic = 0x07230203u;
// A translation takes milliseconds; a copy of the process still running
// after this long waits for a lock that a thread it does not have held.
constexpr unsigned clccp_spirv_trial_seconds = 10;
constexpr uint32_t clccp_op_extension = 10;
constexpr uint32_t clccp_op_capability = 17;
const char clccp_pass_argument[] = "vexaspirvimport";
const char clccp_pass_description[] = "Vexa-specific SPIR-V to LLVM IR customization";

// Built at load, never changed.
const SPIRV::TranslatorOpts::ExtensionsStatusMap clccp_extensions = {
    {SPIRV::ExtensionID::SPV_KHR_no_integer_wrap_decoration, true}};

// Fence flags of the barrier family are `cl_mem_fence_flags`, the
// profiling parameter is `clk_profiling_info`, and printf's format is in
// the constant space in the library.
const std::map<std::string, std::string> clccp_renames = {
    {"printf", "_Z6printfPU3AS2Kcz"},
    {"_Z7barrierj", "_Z7barrier18cl_mem_fence_flags"},
    {"_Z17sub_group_barrierj", "_Z17sub_group_barrier18cl_mem_fence_flags"},
    {"_Z17sub_group_barrierj12memory_scope", "_Z17sub_group_barrier18cl_mem_fence_flags12memory_scope"},
    {"_Z18work_group_barrierj", "_Z18work_group_barrier18cl_mem_fence_flags"},
    {"_Z18work_group_barrierj12memory_scope", "_Z18work_group_barrier18cl_mem_fence_flags12memory_scope"},
    {"_Z22atomic_work_item_fencej12memory_order12memory_scope",
     "_Z22atomic_work_item_fence18cl_mem_fence_flags12memory_order12memory_scope"},
    {"_Z28capture_event_profiling_info12ocl_clkeventiPU3AS1v",
     "_Z28capture_event_profiling_info12ocl_clkevent18clk_profiling_infoPU3AS1v"},
};

// The capabilities' names by value, as SPIR-V writes them; the translator
// keeps its own table behind its library interface.
const std::map<uint32_t, const char *> &clccp_capability_names()
{
    static const std::map<uint32_t, const char *> names = {
        {0, "Matrix"},
        {1, "Shader"},
        {2, "Geometry"},
        {3, "Tessellation"},
        {4, "Addresses"},
        {5, "Linkage"},
        {6, "Kernel"},
        {7, "Vector16"},
        {8, "Float16Buffer"},
        {9, "Float16"},
        {10, "Float64"},
        {11, "Int64"},
        {12, "Int64Atomics"},
        {13, "ImageBasic"},
        {14, "ImageReadWrite"},
        {15, "ImageMipmap"},
        {17, "Pipes"},
        {18, "Groups"},
        {19, "DeviceEnqueue"},
        {20, "LiteralSampler"},
        {21, "AtomicStorage"},
        {22, "Int16"},
        {23, "TessellationPointSize"},
        {24, "GeometryPointSize"},
        {25, "ImageGatherExtended"},
        {27, "StorageImageMultisample"},
        {28, "UniformBufferArrayDynamicIndexing"},
        {29, "SampledImageArrayDynamicIndexing"},
        {30, "StorageBufferArrayDynamicIndexing"},
        {31, "StorageImageArrayDynamicIndexing"},
        {32, "ClipDistance"},
        {33, "CullDistance"},
        {34, "ImageCubeArray"},
        {35, "SampleRateShading"},
        {36, "ImageRect"},
        {37, "SampledRect"},
        {38, "GenericPointer"},
        {39, "Int8"},
        {40, "InputAttachment"},
        {41, "SparseResidency"},
        {42, "MinLod"},
        {43, "Sampled1D"},
        {44, "Image1D"},
        {45, "SampledCubeArray"},
        {46, "SampledBuffer"},
        {47, "ImageBuffer"},
        {48, "ImageMSArray"},
        {49, "StorageImageExtendedFormats"},
        {50, "ImageQuery"},
        {51, "DerivativeControl"},
        {52, "InterpolationFunction"},
        {53, "TransformFeedback"},
        {54, "GeometryStreams"},
        {55, "StorageImageReadWithoutFormat"},
        {56, "StorageImageWriteWithoutFormat"},
        {57, "MultiViewport"},
        {58, "SubgroupDispatch"},
        {59, "NamedBarrier"},
        {60, "PipeStorage"},
        {61, "GroupNonUniform"},
        {62, "GroupNonUniformVote"},
        {63, "GroupNonUniformArithmetic"},
        {64, "GroupNonUniformBallot"},
        {65, "GroupNonUniformShuffle"},
        {66, "GroupNonUniformShuffleRelative"},
        {67, "GroupNonUniformClustered"},
        {68, "GroupNonUniformQuad"},
        {69, "ShaderLayer"},
        {70, "ShaderViewportIndex"},
        {4423, "SubgroupBallotKHR"},
        {4427, "DrawParameters"},
        {4431, "SubgroupVoteKHR"},
        {4433, "StorageBuffer16BitAccess"},
        {4434, "UniformAndStorageBuffer16BitAccess"},
        {4435, "StoragePushConstant16"},
        {4436, "StorageInputOutput16"},
        {4437, "DeviceGroup"},
        {4439, "MultiView"},
        {4441, "VariablePointersStorageBuffer"},
        {4442, "VariablePointers"},
        {4445, "AtomicStorageOps"},
        {4447, "SampleMaskPostDepthCoverage"},
        {4448, "StorageBuffer8BitAccess"},
        {4449, "UniformAndStorageBuffer8BitAccess"},
        {4450, "StoragePushConstant8"},
        {4464, "DenormPreserve"},
        {4465, "DenormFlushToZero"},
        {4466, "SignedZeroInfNanPreserve"},
        {4467, "RoundingModeRTE"},
        {4468, "RoundingModeRTZ"},
    };
    return names;
}

uint32_t clccp_word(const std::string &words, size_t index, bool swapped)
{
    uint32_t word;
    memcpy(&word, words.data() + 4 * index, sizeof word);
    return swapped ? __builtin_bswap32(word) : word;
}

// The literal string of the words [begin, end): its bytes from the lowest
// of each word on, up to the terminating zero.
std::string clccp_literal(const std::string &words, size_t begin, size_t end, bool swapped)
{
    std::string text;
    for (size_t at = begin; at < end; at++) {
        const uint32_t word = clccp_word(words, at, swapped);
        for (unsigned byte = 0; byte < 4; byte++) {
            const char c = static_cast<char>(word >> (8 * byte) & 0xFFu);
            if (c == '\0')
                return text;
            text += c;
        }
    }
    return text;
}

// The remainder as a call of the library's fmod for its type.
void clccp_rewrite_remainder(llvm::Module &module, llvm::BinaryOperator &remainder)
{
    llvm::Type *type = remainder.getType();
    llvm::Type *const types[] = {type, type};
    const uint8_t is_signed[] = {0, 0};
    const std::string name = mangle_bif_name("fmod", 4, types, 2, is_signed);
    llvm::FunctionCallee fmod = module.getOrInsertFunction(name, llvm::FunctionType::get(type, {type, type}, false));
    llvm::CallInst *call =
        llvm::CallInst::Create(fmod, {remainder.getOperand(0), remainder.getOperand(1)}, "", &remainder);
    call->setDebugLoc(remainder.getDebugLoc());
    remainder.replaceAllUsesWith(call);
    remainder.eraseFromParent();
}

bool clccp_is_compare_exchange(const std::string &name)
{
    static const char *const prefixes[] = {
        "_Z28atomic_compare_exchange_weak", "_Z37atomic_compare_exchange_weak_explicit",
        "_Z30atomic_compare_exchange_strong", "_Z39atomic_compare_exchange_strong_explicit"};
    for (const char *prefix : prefixes)
        if (name.compare(0, strlen(prefix), prefix) == 0)
            return true;
    return false;
}

// The expected value's pointer of a compare-exchange moves to the private
// space when the name shows an atomic object with an explicit non-generic
// space and a one-character type code, then an expected pointer with an
// explicit space; any other layout is left alone.
void clccp_rewrite_compare_exchange(llvm::Module &module, llvm::CallInst &call, const std::string &name)
{
    const size_t p = name.find("PU3AS");
    const size_t length = name.size();
    if (p == std::string::npos || length - p < 19 || name[p + 5] == '4' || name.compare(p + 6, 10, "VU7_Atomic") != 0 ||
        name.compare(p + 17, 5, "PU3AS") != 0 || p + 23 > length)
        return;
    if (call.arg_size() < 2 || !call.getArgOperand(1)->getType()->isPointerTy())
        return;
    const std::string renamed = name.substr(0, p + 18) + name.substr(p + 23);
    llvm::Value *expected = call.getArgOperand(1);
    auto *pointer = llvm::cast<llvm::PointerType>(expected->getType());
    llvm::PointerType *private_pointer = llvm::PointerType::getWithSamePointeeType(pointer, 0);
    llvm::Instruction *cast =
        pointer->getAddressSpace() == 0
            ? static_cast<llvm::Instruction *>(new llvm::BitCastInst(expected, private_pointer, "", &call))
            : new llvm::AddrSpaceCastInst(expected, private_pointer, "", &call);
    std::vector<llvm::Type *> parameters;
    for (const llvm::Use &argument : call.args())
        parameters.push_back(argument->getType());
    parameters[1] = private_pointer;
    llvm::FunctionType *type = llvm::FunctionType::get(call.getCalledFunction()->getReturnType(), parameters, false);
    llvm::FunctionCallee callee = module.getOrInsertFunction(renamed, type);
    call.setCalledFunction(callee.getFunctionType(), callee.getCallee());
    call.setArgOperand(1, cast);
}

void clccp_rewrite_call(llvm::Module &module, llvm::CallInst &call)
{
    if (auto *callee = llvm::dyn_cast<llvm::Function>(call.getCalledOperand())) {
        if (callee->hasName()) {
            const std::string name = callee->getName().str();
            auto renamed = clccp_renames.find(name);
            if (renamed != clccp_renames.end())
                callee->setName(renamed->second);
            else if (clccp_is_compare_exchange(name))
                clccp_rewrite_compare_exchange(module, call, name);
        }
    }
    if (call.getCallingConv() == clccp_cc_spir_func)
        call.setCallingConv(llvm::CallingConv::C);
}

} // namespace

SPIRV::TranslatorOpts spirv_converter_options(SPIRV::VersionNumber most)
{
    SPIRV::TranslatorOpts options(most, clccp_extensions);
    options.setGenKernelArgNameMDEnabled(true);
    // Read back as OpenCL C 2.0 built-in calls, the names the library and
    // the adaptation pass know (the translator's default is OpenCL C 1.2,
    // which has no names for 2.0 atomics, scopes or device enqueue).
    options.setDesiredBIsRepresentation(SPIRV::BIsRepresentation::OpenCL20);
    return options;
}

const std::set<uint32_t> &supported_spirv_capabilities()
{
    static const std::set<uint32_t> supported = {4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 17,
                                                 18, 19, 20, 22, 38, 39, 43, 44, 46, 47};
    return supported;
}

const std::map<std::string, std::string> &spirv_builtin_renames()
{
    return clccp_renames;
}

std::string spirv_capability_name(uint32_t capability)
{
    const auto &names = clccp_capability_names();
    auto found = names.find(capability);
    return found != names.end() ? std::string(found->second) : "#" + std::to_string(capability);
}

bool read_spirv_capabilities(const std::string &words, std::set<uint32_t> *capabilities,
                             std::vector<std::string> *extensions)
{
    capabilities->clear();
    if (extensions != nullptr)
        extensions->clear();
    if (words.size() < 20 || words.size() % 4 != 0)
        return false;
    const size_t count = words.size() / 4;
    const bool swapped = clccp_word(words, 0, false) != clccp_spirv_magic;
    if (clccp_word(words, 0, swapped) != clccp_spirv_magic)
        return false;
    for (size_t at = 5; at < count;) {
        const uint32_t first = clccp_word(words, at, swapped);
        const uint32_t length = first >> 16;
        if (length == 0 || length > count - at)
            return false;
        if ((first & 0xFFFFu) == clccp_op_capability && length >= 2)
            capabilities->insert(clccp_word(words, at + 1, swapped));
        if ((first & 0xFFFFu) == clccp_op_extension && extensions != nullptr)
            extensions->push_back(clccp_literal(words, at + 1, at + length, swapped));
        at += length;
    }
    return true;
}

bool spirv_extension_allowed(const std::string &name)
{
    static const std::map<std::string, SPIRV::ExtensionID> known = {
#define EXT(X) {#X, SPIRV::ExtensionID::X},
#include <LLVMSPIRVLib/LLVMSPIRVExtensions.inc>
#undef EXT
    };
    auto found = known.find(name);
    return found != known.end() && spirv_converter_options().isAllowedToUseExtension(found->second);
}

void spirv_use_word_encoding()
{
    SPIRV::SPIRVUseTextFormat = false;
}

std::unique_ptr<llvm::Module> import_spirv(llvm::LLVMContext &context, const spirv_module &module, std::string &error,
                                           bool *faulted)
{
    if (faulted != nullptr)
        *faulted = false;
    const std::set<uint32_t> &supported = supported_spirv_capabilities();
    for (uint32_t capability : module.capabilities) {
        if (supported.count(capability) == 0) {
            error = "Unsupported SPIR-V capability: " + spirv_capability_name(capability);
            return nullptr;
        }
    }
    spirv_use_word_encoding();
    // Reading takes every version the reader knows, which the reading
    // checked; what the driver writes stays at 1.1. The translator is not
    // made for hostile words: it may fault, or call exit(), on a module the
    // checks at reading let through. It translates them first in a copy of
    // the process, whose end the driver survives; where no copy can answer,
    // in a context of its own under the crash guard, which a faulting
    // translation leaves behind. The same words then translate the same way
    // in the caller's context.
    auto translate_in = [&module](llvm::LLVMContext &trial) {
        std::istringstream trial_in(module.words);
        llvm::Module *trial_module = nullptr;
        std::string trial_error;
        llvm::readSpirv(trial, spirv_converter_options(SPIRV::VersionNumber::MaximumVersion), trial_in, trial_module,
                        trial_error);
        delete trial_module;
    };
    bool survived = true;
    switch (vexa::vexa_run_in_child(
        [&] {
            llvm::LLVMContext trial;
            translate_in(trial);
        },
        clccp_spirv_trial_seconds)) {
    case vexa::VEXA_CHILD_TRIAL_PASSED:
        break;
    case vexa::VEXA_CHILD_TRIAL_ENDED:
        survived = false;
        break;
    case vexa::VEXA_CHILD_TRIAL_UNAVAILABLE: {
        llvm::LLVMContext *trial = nullptr;
        survived = vexa::vexa_run_crash_guarded([&] {
            trial = new llvm::LLVMContext;
            translate_in(*trial);
        });
        if (survived)
            delete trial;
        else
            vexa::vexa_crash_guard_abandon(trial);
        break;
    }
    }
    if (!survived) {
        error = "Internal compiler error: the SPIR-V translator failed on the module";
        if (faulted != nullptr)
            *faulted = true;
        return nullptr;
    }
    std::istringstream in(module.words);
    llvm::Module *converted = nullptr;
    if (!llvm::readSpirv(context, spirv_converter_options(SPIRV::VersionNumber::MaximumVersion), in, converted,
                         error) ||
        converted == nullptr) {
        delete converted;
        return nullptr;
    }
    std::unique_ptr<llvm::Module> result(converted);
    {
        llvm::legacy::PassManager passes;
        passes.add(new VexaSpirvImportPass());
        passes.run(*result);
    }
    bool broken_debug_info = false;
    if (llvm::verifyModule(*result, &llvm::errs(), &broken_debug_info)) {
        error = "Invalid LLVM module generated when importing SPIR-V";
        return nullptr;
    }
    return result;
}

char VexaSpirvImportPass::ID = 0;

VexaSpirvImportPass::VexaSpirvImportPass() : llvm::ModulePass(ID)
{
    initializeVexaSpirvImportPass(*llvm::PassRegistry::getPassRegistry());
}

llvm::StringRef VexaSpirvImportPass::getPassName() const
{
    return clccp_pass_description;
}

void VexaSpirvImportPass::getAnalysisUsage(llvm::AnalysisUsage &) const {}

bool VexaSpirvImportPass::runOnModule(llvm::Module &module)
{
    llvm::LLVMContext &context = module.getContext();
    for (llvm::Function &function : module) {
        if (!function.isDeclaration() && !function.hasName())
            function.setName("anon_spv_func");
        if (function.getCallingConv() == clccp_cc_spir_func) {
            function.setCallingConv(llvm::CallingConv::C);
        } else if (function.getCallingConv() == clccp_cc_spir_kernel) {
            module.getOrInsertNamedMetadata("opencl.kernels")
                ->addOperand(llvm::MDNode::get(context, {llvm::ValueAsMetadata::get(&function)}));
            function.addFnAttr(llvm::Attribute::NoInline);
        }
        for (llvm::BasicBlock &block : function) {
            for (auto it = block.begin(); it != block.end();) {
                llvm::Instruction &instruction = *it++;
                if (instruction.getOpcode() == llvm::Instruction::FRem)
                    clccp_rewrite_remainder(module, llvm::cast<llvm::BinaryOperator>(instruction));
                else if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                    clccp_rewrite_call(module, *call);
            }
        }
    }
    return true;
}

void initializeVexaSpirvImportPass(llvm::PassRegistry &registry)
{
    static std::once_flag once;
    std::call_once(once, [&registry] {
        registry.registerPass(
            *new llvm::PassInfo(clccp_pass_description, clccp_pass_argument, &VexaSpirvImportPass::ID,
                                llvm::PassInfo::NormalCtor_t(llvm::callDefaultCtor<VexaSpirvImportPass>), false, false),
            true);
    });
}

} // namespace clcc
