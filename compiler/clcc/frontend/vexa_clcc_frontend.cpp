// The front-end instance: Clang 14's compiler instance, configured by hand
// from the target configuration and run through the driver's entry into
// Clang, which installs the Drovane target, the cl_qor extensions, the
// extension use check and the kernel metadata.

#include "compiler/clcc/frontend/vexa_clcc_frontend.h"

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/Basic/DiagnosticIDs.h>
#include <clang/Basic/FileManager.h>
#include <clang/Basic/OpenCLOptions.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Basic/TargetOptions.h>
#include <clang/CodeGen/CodeGenAction.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/CompilerInvocation.h>
#include <clang/Frontend/FrontendOptions.h>
#include <clang/Frontend/MultiplexConsumer.h>
#include <clang/Lex/DirectoryLookup.h>
#include <clang/Lex/HeaderSearch.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Lex/PreprocessorOptions.h>
#include <clang/Sema/Sema.h>
#include <clang/Sema/SemaConsumer.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/StringSet.h>
#include <llvm/Support/Path.h>

#include "compiler/clcc/builtins/vexa_clcc_builtin_declarer.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/llvm-changes/clang/vexa_llx_clang.h"

namespace clcc {

namespace {

// "drovane" or "sylmark" by family, "32" behind it for 32-bit addresses;
// empty for a GPU of neither family.
std::string clccp_triple(const target_config &config)
{
    const char *arch = target_has_feature(config, "Family_drovane")   ? "drovane"
                       : target_has_feature(config, "Family_sylmark") ? "sylmark"
                                                                      : nullptr;
    if (arch == nullptr)
        return "";
    return std::string(arch) + (config.address_bits == 32 ? "32" : "");
}

void clccp_set_language(clang::LangOptions &lang, const target_config &config)
{
    lang.OpenCL = 1;
    if (config.cpp_version == 100) {
        lang.OpenCLCPlusPlus = 1;
        lang.OpenCLCPlusPlusVersion = 100;
        lang.CPlusPlus = lang.CPlusPlus11 = lang.CPlusPlus14 = lang.CPlusPlus17 = 1;
        lang.Digraphs = 1;
        lang.CXXOperatorNames = 1;
        lang.WChar = 1;
    } else if (config.cl_version != 0) {
        lang.OpenCLVersion = static_cast<unsigned>(config.cl_version);
        lang.C99 = 1;
    }
    // Clang 14 takes hexadecimal float constants only with this flag, which
    // its own set-up derives from C99 and C++17; the prelude's constants
    // are written so.
    lang.HexFloats = 1;
    lang.LineComment = 1;
    lang.Bool = 1;
    lang.Half = 1;
    lang.NativeHalfType = 1;
    lang.setAddressSpaceMapMangling(clang::LangOptions::ASMM_On);
    lang.setLaxVectorConversions(clang::LangOptions::LaxVectorConversionKind::None);
    lang.SinglePrecisionConstants = config.single_precision_constant;
    lang.FastMath = config.fast_relaxed_math;
    lang.FastRelaxedMath = config.fast_relaxed_math;
    lang.FiniteMathOnly = config.finite_math_only;
    // Clang 14 keeps the no-infinities and no-NaNs code-generation flags
    // among the language options.
    lang.NoHonorInfs = config.finite_math_only;
    lang.NoHonorNaNs = config.finite_math_only;
    if (config.fast_relaxed_math)
        lang.setDefaultFPContractMode(clang::LangOptions::FPM_Fast);
    else if (config.mad_enable)
        lang.setDefaultFPContractMode(clang::LangOptions::FPM_On);
    lang.Blocks = config.cl_version == 200;
    // Clang 14 gates the generic address space and pipes by their own
    // flags, which its set-up derives from the 2.0 language level.
    const bool level_200 = config.cl_version == 200 || config.cpp_version == 100;
    lang.OpenCLGenericAddressSpace = level_200;
    lang.OpenCLPipes = level_200;
}

void clccp_set_code_generation(clang::CodeGenOptions &codegen, const target_config &config)
{
    if (config.opt_level != -1)
        codegen.OptimizationLevel = static_cast<unsigned>(config.opt_level) % 4;
    codegen.DisableO0ImplyOptNone = 1;
    codegen.EmitOpenCLArgMetadata = 1;
    codegen.SimplifyLibCalls = 0;
    codegen.StackRealignment = 1;
    codegen.PreserveVec3Type = 1;
    if (config.denorms_are_zero)
        codegen.FP32DenormalMode = llvm::DenormalMode::getPreserveSign();
}

// The front end's own builtins a program may call; every other builtin name
// is an ordinary identifier. "__builtin_huge_valf" stays beside them: the
// prelude's HUGE_VALF is written with it.
const char *const clccp_front_end_builtins[] = {
    "__builtin_inff",
    "__builtin_nanf",
    "__builtin_huge_valf",
    "__builtin_uadd_overflow",
    "__builtin_usub_overflow",
    "__builtin_umul_overflow",
    "enqueue_kernel",
    "get_kernel_work_group_size",
    "get_kernel_preferred_work_group_size_multiple",
    "get_kernel_max_sub_group_size_for_ndrange",
    "get_kernel_sub_group_count_for_ndrange",
    "to_local",
    "to_private",
    "to_global",
    "read_pipe",
    "commit_read_pipe",
    "reserve_read_pipe",
    "work_group_commit_read_pipe",
    "work_group_reserve_read_pipe",
    "sub_group_commit_read_pipe",
    "sub_group_reserve_read_pipe",
    "write_pipe",
    "commit_write_pipe",
    "reserve_write_pipe",
    "work_group_commit_write_pipe",
    "work_group_reserve_write_pipe",
    "sub_group_commit_write_pipe",
    "sub_group_reserve_write_pipe",
    "get_pipe_max_packets",
    "get_pipe_num_packets",
};
const char *const clccp_vararg_builtins[] = {"__builtin_va_start", "__builtin_va_copy", "__builtin_va_end",
                                             "__builtin_va_arg"};

void clccp_restrict_builtins(clang::Preprocessor &pp, bool allow_vararg)
{
    llvm::StringSet<> allowed;
    for (const char *name : clccp_front_end_builtins)
        allowed.insert(name);
    if (allow_vararg)
        for (const char *name : clccp_vararg_builtins)
            allowed.insert(name);
    for (auto &entry : pp.getIdentifierTable()) {
        clang::IdentifierInfo &identifier = *entry.getValue();
        if (identifier.getBuiltinID() != 0 && !allowed.contains(identifier.getName()))
            identifier.setObjCOrBuiltinID(0);
    }
}

// What Sema takes from the instance beyond the target's extension list:
// the built-in function declarer behind its failed lookups, the front
// end's own builtins cut to the allowed ones, the table's supported
// extensions that Clang 14 does not know (their pragmas are accepted), and
// the atomic types of the prelude's atomics group, which Clang 14 declares
// for 2.0 only: declared here for the svm option at 1.2 too, before Sema's
// own, which then passes over the names it finds.
class clccp_sema_setup : public clang::SemaConsumer {
  public:
    clccp_sema_setup(const target_config &config, const extension_table &extensions)
        : config_(config), extensions_(extensions)
    {
    }

    void InitializeSema(clang::Sema &sema) override
    {
        if (!sema.getLangOpts().OpenCL)
            return;
        // Clang 14 has no declarer slot of its own: the declarer answers as
        // an external source, which the analyser asks at every failed
        // unqualified lookup.
        declarer_ = builtin_declarer::create(config_.arch, config_.address_bits, extensions_);
        // Clang 14's analyser keeps a plain pointer to its external source,
        // so the consumer, which outlives the analyser, owns it.
        lookup_source_ = make_builtin_lookup_source(sema, *declarer_);
        sema.addExternalSource(lookup_source_.get());
        clccp_restrict_builtins(sema.getPreprocessor(), config_.allow_vararg);
        const uint32_t version = extension_language_version(config_);
        clang::OpenCLOptions &options = sema.getOpenCLOptions();
        for (const auto &entry : extensions_) {
            if (extension_supported_for(extensions_, entry.getKey(), version) && !options.isKnown(entry.getKey())) {
                options.support(entry.getKey());
                options.acceptsPragma(entry.getKey());
            }
        }
        const bool level_200 = config_.cl_version == 200 || config_.cpp_version == 100;
        if (sema.TUScope == nullptr || (!level_200 && !config_.svm))
            return;
        clang::ASTContext &ctx = sema.getASTContext();
        auto supported = [&](const char *name) { return extension_supported_for(extensions_, name, version); };
        sema.addImplicitTypedef("atomic_int", ctx.getAtomicType(ctx.IntTy));
        sema.addImplicitTypedef("atomic_uint", ctx.getAtomicType(ctx.UnsignedIntTy));
        sema.addImplicitTypedef("atomic_float", ctx.getAtomicType(ctx.FloatTy));
        sema.addImplicitTypedef("atomic_flag", ctx.getAtomicType(ctx.IntTy));
        if (supported("cl_khr_fp16"))
            sema.addImplicitTypedef("atomic_half", ctx.getAtomicType(ctx.HalfTy));
        const bool int64 = supported("cl_khr_int64_base_atomics") && supported("cl_khr_int64_extended_atomics");
        if (int64) {
            if (supported("cl_khr_fp64"))
                sema.addImplicitTypedef("atomic_double", ctx.getAtomicType(ctx.DoubleTy));
            sema.addImplicitTypedef("atomic_long", ctx.getAtomicType(ctx.LongTy));
            sema.addImplicitTypedef("atomic_ulong", ctx.getAtomicType(ctx.UnsignedLongTy));
        }
        if (ctx.getTypeSize(ctx.getSizeType()) == 32 || int64) {
            sema.addImplicitTypedef("atomic_size_t", ctx.getAtomicType(ctx.getSizeType()));
            sema.addImplicitTypedef("atomic_intptr_t", ctx.getAtomicType(ctx.getIntPtrType()));
            sema.addImplicitTypedef("atomic_uintptr_t", ctx.getAtomicType(ctx.getUIntPtrType()));
            sema.addImplicitTypedef("atomic_ptrdiff_t", ctx.getAtomicType(ctx.getPointerDiffType()));
        }
    }

  private:
    const target_config &config_;
    const extension_table &extensions_;
    std::unique_ptr<builtin_declarer> declarer_;
    // Asks declarer_, so it goes first.
    std::unique_ptr<clang::ExternalSemaSource> lookup_source_;
};

} // namespace

// Clang's compiler instance as the preprocessor's module loader, one that
// loads nothing: OpenCL sources import no modules.
class clccp_clang_instance : public clang::CompilerInstance {
  public:
    clang::ModuleLoadResult loadModule(clang::SourceLocation, clang::ModuleIdPath, clang::Module::NameVisibilityKind,
                                       bool) override
    {
        return clang::ModuleLoadResult();
    }
    void createModuleFromSource(clang::SourceLocation, llvm::StringRef, llvm::StringRef) override {}
    void makeModuleVisible(clang::Module *, clang::Module::NameVisibilityKind, clang::SourceLocation) override {}
    clang::GlobalModuleIndex *loadGlobalModuleIndex(clang::SourceLocation) override { return nullptr; }
    bool lookupMissingImports(llvm::StringRef, clang::SourceLocation) override { return false; }
};

namespace {

// The code generation action with the instance's parts that Clang's own
// preprocessor set-up would replace: the predefined text and the search
// list, installed once the action's preprocessor exists; and Sema's set-up
// ahead of code generation's consumer.
class clccp_codegen_action : public clang::EmitLLVMOnlyAction {
  public:
    clccp_codegen_action(llvm::LLVMContext *context, const target_config &config, const extension_table &extensions,
                         const std::string &predefines, std::vector<clang::DirectoryLookup> search,
                         unsigned angled_index, unsigned system_index)
        : EmitLLVMOnlyAction(context), config_(config), extensions_(extensions), predefines_(predefines),
          search_(std::move(search)), angled_index_(angled_index), system_index_(system_index)
    {
    }

  protected:
    bool BeginSourceFileAction(clang::CompilerInstance &ci) override
    {
        if (!EmitLLVMOnlyAction::BeginSourceFileAction(ci))
            return false;
        clang::Preprocessor &pp = ci.getPreprocessor();
        pp.setPredefines(predefines_);
        pp.getHeaderSearchInfo().SetSearchPaths(search_, angled_index_, system_index_, false,
                                                llvm::DenseMap<unsigned, unsigned>());
        return true;
    }

    std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance &ci, llvm::StringRef file) override
    {
        std::unique_ptr<clang::ASTConsumer> codegen = EmitLLVMOnlyAction::CreateASTConsumer(ci, file);
        if (!codegen)
            return nullptr;
        std::vector<std::unique_ptr<clang::ASTConsumer>> consumers;
        consumers.push_back(std::make_unique<clccp_sema_setup>(config_, extensions_));
        consumers.push_back(std::move(codegen));
        return std::make_unique<clang::MultiplexConsumer>(std::move(consumers));
    }

  private:
    const target_config &config_;
    const extension_table &extensions_;
    const std::string &predefines_;
    std::vector<clang::DirectoryLookup> search_;
    unsigned angled_index_;
    unsigned system_index_;
};

} // namespace

frontend_instance::frontend_instance(target_config &config) : config_(config)
{
    init_extension_table(&extensions_);
    mark_target_extensions(&extensions_, config);

    clang_ = std::make_unique<clccp_clang_instance>();
    clang::CompilerInvocation &invocation = clang_->getInvocation();
    invocation.getTargetOpts().Triple = clccp_triple(config);
    clccp_set_language(*invocation.getLangOpts(), config);
    set_extension_support(&extensions_, "cl_khr_depth_images", true);
    // The target's own extension list gives way to the instance's table.
    invocation.getTargetOpts().OpenCLExtensionsAsWritten = extension_option_list(extensions_);
    invocation.getDiagnosticOpts().VerifyPrefixes.push_back("expected");
    // Clang's macro initialisation stays out; the action installs the
    // instance's own text.
    invocation.getPreprocessorOpts().UsePredefines = false;

    clang_->setDiagnostics(new clang::DiagnosticsEngine(new clang::DiagnosticIDs(), &invocation.getDiagnosticOpts(),
                                                        &config.diagnostics, false));
    clang::FileSystemOptions &files = invocation.getFileSystemOpts();
    files.WorkingDir.clear();
    clang_->createFileManager();
    clang_->createSourceManager(clang_->getFileManager());
    // Pointer arithmetic on void and function pointers is rejected.
    clang_->getDiagnostics().setSeverityForGroup(clang::diag::Flavor::WarningOrError, "pointer-arith",
                                                 clang::diag::Severity::Error);
}

frontend_instance::~frontend_instance()
{
    // Clang's objects in the reverse order of their making, then the
    // options and the extension table.
    clang_->setASTConsumer(nullptr);
    clang_->setASTContext(nullptr);
    clang_->setPreprocessor(nullptr);
    clang_->setSourceManager(nullptr);
    clang_->setFileManager(nullptr);
    clang_->setTarget(nullptr);
    clang_.reset();
    main_buffer_.reset();
}

std::unique_ptr<frontend_instance> frontend_instance::create(target_config &config, uint32_t *status)
{
    std::unique_ptr<frontend_instance> instance(new frontend_instance(config));
    clang::DiagnosticsEngine &diags = instance->clang_->getDiagnostics();
    if (config.no_warnings)
        diags.setIgnoreAllWarnings(true);
    if (config.warnings_as_errors)
        diags.setWarningsAsErrors(true);
    if (config.all_warnings)
        diags.setSeverityForGroup(clang::diag::Flavor::WarningOrError, "all", clang::diag::Severity::Warning);
    instance->add_defines();
    *status = instance->set_include_dirs();
    if (*status != 0) {
        *make_error_message(config.diagnostics) << "Failed to handle include build options";
        return nullptr;
    }
    return instance;
}

uint32_t frontend_instance::set_include_dirs()
{
    clang::FileManager &files = clang_->getFileManager();
    for (const std::string &dir : config_.include_dirs) {
        if (!files.getDirectoryRef(dir, true)) {
            *make_error_message(config_.diagnostics) << "Failed to open directory '" << dir << "'";
            return 32;
        }
    }
    search_list_.clear();
    for (const std::string &dir : config_.include_dirs)
        search_list_.push_back({dir, SEARCH_SYSTEM});
    return 0;
}

bool frontend_instance::add_search_directory(llvm::StringRef directory, search_part part)
{
    if (!clang_->getFileManager().getDirectoryRef(directory, true))
        return false;
    // Each part keeps its entries in the order they came.
    auto at = search_list_.begin();
    while (at != search_list_.end() && at->part <= part)
        ++at;
    search_list_.insert(at, {directory.str(), part});
    return true;
}

uint32_t frontend_instance::add_header(const char *name, size_t name_length, const char *text, size_t text_length)
{
    llvm::StringRef header(name, name_length);
    std::string path = llvm::sys::path::is_absolute(header) ? header.str() : "./" + header.str();
    clang::FileManager &files = clang_->getFileManager();
    if (files.getFile(path, false, false))
        return 0;
    std::unique_ptr<llvm::MemoryBuffer> buffer =
        llvm::MemoryBuffer::getMemBufferCopy(llvm::StringRef(text, text_length), path);
    const clang::FileEntry *entry = files.getVirtualFile(path, static_cast<off_t>(text_length), 0);
    clang::SourceManager &sources = clang_->getSourceManager();
    sources.overrideFileContents(entry, std::move(buffer));
    return sources.getMemoryBufferForFileOrNone(entry) ? 0 : 61;
}

void frontend_instance::set_main_buffer(std::unique_ptr<llvm::MemoryBuffer> buffer)
{
    main_buffer_ = std::move(buffer);
}

const std::string &frontend_instance::triple() const
{
    return clang_->getInvocation().getTargetOpts().Triple;
}

llvm::StringRef frontend_instance::main_text() const
{
    return main_buffer_ ? main_buffer_->getBuffer() : llvm::StringRef();
}

clang::FileManager &frontend_instance::file_manager()
{
    return clang_->getFileManager();
}

clang::SourceManager &frontend_instance::source_manager()
{
    return clang_->getSourceManager();
}

uint32_t frontend_instance::parse(const char *main_name, size_t name_length, llvm::LLVMContext &context,
                                  std::unique_ptr<llvm::Module> *module)
{
    module->reset();
    append_predefines(&predefines_, config_);
    // The verify and preprocess-only modes end the process; they belong to
    // the standalone compiler, whose options the driver rejects.
    if (config_.verify_only || (config_.emit_mask & EMIT_PREPROCESSED) != 0) {
        *make_error_message(config_.diagnostics) << "The front end runs in its normal mode only";
        return 61;
    }
    if (!main_buffer_)
        return 61;
    // The collector outlives the run and counts the errors of every run of
    // its compiler; this run's result is its own.
    config_.diagnostics.clear();

    clang::CompilerInvocation &invocation = clang_->getInvocation();
    invocation.getHeaderSearchOpts() = clang::HeaderSearchOptions();
    invocation.getPreprocessorOpts() = clang::PreprocessorOptions();
    invocation.getPreprocessorOpts().UsePredefines = false;
    invocation.getCodeGenOpts() = clang::CodeGenOptions();
    clccp_set_code_generation(invocation.getCodeGenOpts(), config_);

    clang::FrontendOptions &frontend = invocation.getFrontendOpts();
    frontend.Inputs.clear();
    frontend.Inputs.emplace_back(
        main_buffer_->getMemBufferRef(),
        clang::InputKind(config_.cpp_version == 100 ? clang::Language::OpenCLCXX : clang::Language::OpenCL));

    // The -I directories are searched as user directories: their
    // headers' warnings are not suppressed.
    std::vector<clang::DirectoryLookup> search;
    unsigned angled_index = 0, system_index = 0;
    for (const search_entry &entry : search_list_) {
        llvm::Expected<clang::DirectoryEntryRef> dir = clang_->getFileManager().getDirectoryRef(entry.directory, true);
        if (!dir) {
            llvm::consumeError(dir.takeError());
            continue;
        }
        search.emplace_back(*dir, clang::SrcMgr::C_User, false);
        angled_index += entry.part == SEARCH_QUOTED;
        system_index += entry.part != SEARCH_SYSTEM;
    }
    auto action = std::make_unique<clccp_codegen_action>(&context, config_, extensions_, predefines_, std::move(search),
                                                         angled_index, system_index);
    std::unique_ptr<llvm::Module> generated;
    bool ok = vexa::vexa_clang_execute(*clang_, std::move(action), &generated);
    if (!ok || !generated)
        return 61;
    generated->setModuleIdentifier(std::string(main_name, name_length));
    *module = std::move(generated);
    return 0;
}

} // namespace clcc
