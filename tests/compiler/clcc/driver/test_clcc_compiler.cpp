// The compiler object: creation and the registry, the shared context and
// modules across its destruction, the entry points' exception handling,
// the library-module lookup and option splitting.

#include <gtest/gtest.h>

#include <llvm/ADT/StringMap.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/driver/vexa_clcc_registry.h"
#include "compiler/clcc/support/vexa_clcc_platform.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/driver/vexa_ccomp_llvm.h"

namespace {

// One global in address space 1 and one function, enough for the printed text to show whether a
// module came back whole from saved bitcode.
const char *const small_ir = R"(
source_filename = "prog.cl"
@g = addrspace(1) global i32 7

define i32 @f(i32 %x) {
entry:
  %y = add i32 %x, 1
  ret i32 %y
}
)";

// Which entry point throws, and what.
std::string hook_target;
bool hook_bad_alloc = false;

// Throws from the one entry point that hook_target names and returns at once for the others, so a
// test can fail a chosen step while the rest of the driver runs as usual.
void throwing_hook(const char *entry_point)
{
    if (hook_target != entry_point)
        return;
    // The two kinds matter because the entry points report running out of memory differently from
    // other exceptions.
    if (hook_bad_alloc)
        throw std::bad_alloc();
    throw std::runtime_error("injected");
}

// Tests get their compilers from make(), which records them for TearDown to destroy. The closing
// checks on the registry then catch a compiler that stayed registered or a mutex left locked.
// Locks held in a test body are released before TearDown runs, since they are locals of that body.
class ClccCompilerTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        // The hooks are process-wide, so they are cleared before the compilers are destroyed and
        // before the next test begins.
        clccp_set_entry_hook(nullptr);
        cmpbep_set_language_wait_hook(nullptr);
        for (clcc::compiler *c : made_)
            clcc::compiler::destroy(c);
        made_.clear();
        EXPECT_EQ(clccp_registry_compiler_count(), 0u);
        EXPECT_TRUE(clccp_registry_mutex_is_free());
    }

    // The default record asks for API kind 2, 64-bit addresses and GPU id 0. On failure the result
    // is null, so callers assert on it before use.
    clcc::compiler *make(clcc::compiler_create_record record = {2, 64, 0, 0})
    {
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create(record, &c), 0u);
        if (c != nullptr)
            made_.push_back(c);
        return c;
    }

    // The module of `c` from textual IR, in the shared context.
    static void install(clcc::compiler *c, const char *ir)
    {
        // Held to the end of the function, because both parsing into the shared context and
        // deleting the old module touch that context.
        clcc::clcc_lock lock = clcc::ensure_shared_context();
        llvm::SMDiagnostic error;
        std::unique_ptr<llvm::Module> m =
            llvm::parseAssemblyString(ir, error, clcc::current_shared_context(lock).context);
        ASSERT_NE(m, nullptr) << error.getMessage().str();
        delete c->module;
        // The compiler owns its module from here on, which is why the previous one is deleted
        // first.
        c->module = m.release();
    }

    // The module's text without its identifier line, which names the
    // buffer it was read from (and is left out for an unnamed one).
    static std::string print(const llvm::Module *m)
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        m->print(out, nullptr);
        out.flush();
        // rfind with position 0 is a prefix test: it looks for the identifier line at the very
        // start and nowhere else.
        return text.rfind("; ModuleID", 0) == 0 ? text.substr(text.find('\n') + 1) : text;
    }

    std::vector<clcc::compiler *> made_;
};

TEST_F(ClccCompilerTest, RefusedRecordsMakeNoObject)
{
    size_t before = clccp_registry_compiler_count();
    // The first and third records have an API kind other than 2, the second and fourth an address
    // width that is neither 32 nor 64.
    const clcc::compiler_create_record refused[] = {{1, 64, 0, 0}, {2, 48, 0, 0}, {0, 32, 0, 0}, {2, 0, 0, 0}};
    for (const auto &record : refused) {
        // Starts as a non-null value, so the null check below proves that create itself clears the
        // output when it refuses.
        clcc::compiler *c = reinterpret_cast<clcc::compiler *>(1);
        EXPECT_EQ(clcc::compiler::create(record, &c), 32u) << record.api_kind << " " << record.address_bits;
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(clccp_registry_compiler_count(), before);
    }
}

TEST_F(ClccCompilerTest, CreationDescribesTheTarget)
{
    clcc::compiler *c = make();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->config->gpu_id, 0x120100u) << "GPU id 0 is the default GPU";
    EXPECT_EQ(c->target.gpu_id, 0x120100u);
    EXPECT_EQ(c->target.arch, 2u);
    EXPECT_EQ(c->target.address_bits, 64u);
    EXPECT_EQ(c->program_kind, clcc::PROGRAM_KIND_NONE);
    EXPECT_EQ(c->module, nullptr);
    EXPECT_EQ(c->global_variable_total_size, 0u);
    // Defaults are asked for under the resolved id 0x120100, and must show up unchanged in both
    // the configuration and the target.
    uint32_t defaults[HWFEAT_FEATURE_WORDS];
    hwfeat_get_default_features(defaults, 0x120100u);
    for (uint32_t i = 0; i < HWFEAT_FEATURE_WORDS; i++) {
        EXPECT_EQ(c->config->features[i], defaults[i]);
        EXPECT_EQ(c->target.features[i], defaults[i]);
    }
    EXPECT_EQ(c->get_sub_group_size(), c->config->sub_group_size);
    EXPECT_STREQ(c->get_build_log(), "") << "nothing reported before any step";

    // A second compiler with an explicit GPU and 32-bit addresses shows that the record's values
    // are used when given. Both are alive at the end, hence the count of 2.
    clcc::compiler *narrow = make({2, 32, 0x0d0101, 0});
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->target.gpu_id, 0x0d0101u);
    EXPECT_EQ(narrow->target.address_bits, 32u);
    EXPECT_EQ(clccp_registry_compiler_count(), 2u);
}

TEST_F(ClccCompilerTest, SubGroupSizeFollowsTheWarpWidth)
{
    // The smallest enabled width wins: with 8 and 16 both on, the size is 8. The code is the
    // base-2 logarithm of the size less one, so 4, 8 and 16 give 1, 2 and 3.
    struct Case {
        const char *features;
        uint8_t size;
        uint32_t code;
    } cases[] = {
        {"+Arch_WarpWidth8,+Arch_WarpWidth16", 8, 2},
        {"+Arch_WarpWidth8,-Arch_WarpWidth16", 8, 2},
        {"-Arch_WarpWidth8,+Arch_WarpWidth16", 16, 3},
        {"-Arch_WarpWidth8,-Arch_WarpWidth16,+Arch_WarpWidth4", 4, 1},
    };
    for (const Case &k : cases) {
        clcc::target_creation creation;
        hwfeat_init_features(creation.features, 0x120100u, k.features);
        clcc::set_sub_group_size(&creation);
        EXPECT_EQ(creation.sub_group_size, k.size) << k.features;
        EXPECT_EQ(creation.sub_group_size_code, k.code) << k.features;
    }
}

TEST_F(ClccCompilerTest, ModulesOutliveTheSharedContext)
{
    clcc::compiler *c = make();
    // Has no module, to check that unloading saves nothing for it and that the later restore makes
    // none.
    clcc::compiler *empty = make();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(empty, nullptr);
    install(c, small_ir);
    // The text is taken while the module is alive, as the unload below deletes it.
    std::string before = print(c->module);

    // An LLVM module cannot outlive its context, so unloading writes each live compiler's module
    // to bitcode and clears the pointer.
    clcc::unload_platform_compiler();
    EXPECT_FALSE(clccp_registry_has_shared_context());
    EXPECT_EQ(c->module, nullptr);
    EXPECT_FALSE(c->saved_bitcode.empty());
    EXPECT_EQ(c->saved_bitcode.size(), c->saved_bitcode.capacity()) << "the storage is shrunk to the bitcode";
    EXPECT_TRUE(empty->saved_bitcode.empty()) << "a compiler without a module keeps no bitcode";
    clcc::unload_platform_compiler();
    EXPECT_FALSE(clccp_registry_has_shared_context()) << "a second unload is harmless";

    // The next entry point makes the context again and parses the bitcode.
    uint64_t size = 1;
    // Any entry point that needs the context would do; this one changes nothing in the module, so
    // the text can be compared with the earlier one.
    EXPECT_EQ(c->get_global_variable_total_size(&size), 0u);
    EXPECT_TRUE(clccp_registry_has_shared_context());
    ASSERT_NE(c->module, nullptr);
    EXPECT_EQ(print(c->module), before);
    EXPECT_FALSE(c->saved_bitcode.empty()) << "the bitcode stays after the restore";
    EXPECT_EQ(empty->module, nullptr);

    // Bitcode that no longer parses leaves the compiler without a module.
    clcc::unload_platform_compiler();
    // The saved bytes are overwritten after the unload, so the restore is what meets them. It
    // still reports success: one compiler's unreadable bitcode does not fail initialisation for
    // the process.
    c->saved_bitcode.assign(16, 0xAB);
    EXPECT_EQ(clcc::initialize(), 0u);
    EXPECT_EQ(c->module, nullptr);
}

TEST_F(ClccCompilerTest, UnloadingWithoutCompilersOnlyDestroysTheContext)
{
    EXPECT_EQ(clcc::initialize(), 0u);
    EXPECT_TRUE(clccp_registry_has_shared_context());
    // Reset after the first initialisation, so the counts below cover just the two unloads and the
    // one initialisation that follow.
    clccp_registry_reset_counts();
    clcc::unload_platform_compiler();
    clcc::unload_platform_compiler();
    EXPECT_FALSE(clccp_registry_has_shared_context());
    // Calls are counted, not contexts destroyed: the second unload finds no context and still adds
    // one.
    EXPECT_EQ(clccp_registry_unload_count(), 2u);
    EXPECT_EQ(clcc::initialize(), 0u);
    EXPECT_EQ(clccp_registry_initialize_count(), 1u);
    EXPECT_TRUE(clccp_registry_has_shared_context());
}

TEST_F(ClccCompilerTest, EntryPointsTurnExceptionsIntoStatuses)
{
    // The input for the link case, made before the hook is installed.
    clcc::compiler *input = make();
    ASSERT_NE(input, nullptr);
    // The number is the status expected for an exception other than bad_alloc, which gives 2
    // everywhere. The last two entry points return 2 in both cases, so there the build log alone
    // tells the two apart.
    struct Case {
        const char *entry_point;
        uint32_t internal;
    } cases[] = {
        {"build", 14},
        {"build_loaded", 14},
        {"compile", 61},
        {"load_il", 61},
        {"get_kernel", 33},
        {"load_binary", 31},
        {"write_binary", 31},
        {"link", 59},
        {"create_builtin_kernels", 31},
        {"get_kernels", 2},
        {"get_global_variable_total_size", 2},
    };
    clccp_set_entry_hook(throwing_hook);
    for (const Case &k : cases) {
        for (bool bad_alloc : {true, false}) {
            // A fresh compiler for each run, since the log accumulates over a compiler's life and
            // is compared as a whole below.
            clcc::compiler *c = make();
            ASSERT_NE(c, nullptr);
            hook_target = k.entry_point;
            hook_bad_alloc = bad_alloc;
            // Held as a std::string so that the comparisons below compare text and not pointers.
            const std::string entry = k.entry_point;
            uint32_t status = 0;
            clcc::kernel *kernel = nullptr;
            clcc::kernel_list list;
            clcc::binary_data binary;
            uint64_t size = 0;
            if (entry == "build")
                status = c->build("kernel void k() {}", "");
            else if (entry == "build_loaded")
                status = c->build_loaded("");
            else if (entry == "compile")
                status = c->compile("kernel void k() {}", "", 0, nullptr, nullptr);
            else if (entry == "load_il")
                status = c->load_il(nullptr);
            else if (entry == "get_kernel")
                status = c->get_kernel("k", &kernel);
            else if (entry == "load_binary")
                status = c->load_binary("x", 1, nullptr);
            else if (entry == "write_binary")
                status = c->write_binary(&binary);
            else if (entry == "link")
                status = c->link("", 1, &input, nullptr);
            else if (entry == "create_builtin_kernels")
                status = c->create_builtin_kernels("a");
            else if (entry == "get_kernels")
                status = c->get_kernels(&list);
            else
                status = c->get_global_variable_total_size(&size);
            // For build the expected statuses are 2 and then 14, for get_kernel 2 and then 33.
            EXPECT_EQ(status, bad_alloc ? 2u : k.internal) << entry << (bad_alloc ? " out of memory" : " other");
            EXPECT_STREQ(c->get_build_log(), bad_alloc ? "error: Out of memory\n" : "error: Internal compiler error\n")
                << entry;
            // The exception passed through code that takes the mutex, so this shows that unwinding
            // let go of it.
            EXPECT_TRUE(clccp_registry_mutex_is_free()) << entry;
        }
    }
}

TEST_F(ClccCompilerTest, CreationAndInitialisationFailWithOutOfMemory)
{
    clccp_set_entry_hook(throwing_hook);
    // Unlike the steps above, these two entry points answer 2 for either kind of exception. A
    // failed creation also has no object whose log could say more.
    for (bool bad_alloc : {true, false}) {
        hook_bad_alloc = bad_alloc;
        hook_target = "create";
        size_t before = clccp_registry_compiler_count();
        clcc::compiler *c = nullptr;
        EXPECT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 2u);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(clccp_registry_compiler_count(), before);
        hook_target = "initialize";
        EXPECT_EQ(clcc::initialize(), 2u);
        EXPECT_TRUE(clccp_registry_mutex_is_free());
    }
    // With the hook gone, initialisation must succeed, which shows that the injected failures left
    // nothing broken behind.
    clccp_set_entry_hook(nullptr);
    EXPECT_EQ(clcc::initialize(), 0u);
}

TEST_F(ClccCompilerTest, StepsThatFailFileTheirErrorInTheLog)
{
    clcc::compiler *c = make();
    ASSERT_NE(c, nullptr);
    // The same broken source goes through build and then compile, which report it with their own
    // statuses, 14 and 61.
    EXPECT_EQ(c->build("kernel void broken( {}", ""), 14u);
    std::string first = c->get_build_log();
    EXPECT_NE(first.find(": error: "), std::string::npos) << first;
    EXPECT_EQ(first.back(), '\n');
    EXPECT_EQ(c->compile("kernel void broken( {}", "", 0, nullptr, nullptr), 61u);
    std::string both = c->get_build_log();
    // The earlier log must be an exact prefix of the later one, so a step appends to it and does
    // not clear it.
    EXPECT_EQ(both.rfind(first, 0), 0u) << "the log grows over the compiler's life";
    EXPECT_GT(both.size(), first.size());
}

TEST_F(ClccCompilerTest, OptionsEndAtTheFirstNewlineAndSplitAtSpaces)
{
    clcc::compiler *c = make();
    ASSERT_NE(c, nullptr);
    // parse_options is called here directly and not through an entry point, so the test holds the
    // lock itself.
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    // Leading, repeated and trailing spaces must not produce empty options, and the text after the
    // newline is dropped, so two options are recorded.
    EXPECT_EQ(c->parse_options("  -DA=1   -O2 \n-cl-std=CL2.0", 2), 0u);
    EXPECT_EQ(c->config->mode, 2u);
    EXPECT_EQ(c->config->recorded_options, (std::vector<std::string>{"-DA=1", "-O2"}));
    // An empty string is accepted, and the mode of the previous call is replaced rather than kept.
    EXPECT_EQ(c->parse_options("", 0), 0u);
    EXPECT_EQ(c->config->mode, 0u);
    // The driver's compiler knows no standalone options.
    EXPECT_EQ(c->parse_options("-emit=bc", 2), 32u);
    // The whole log is compared, which also shows that the two earlier calls reported nothing.
    EXPECT_STREQ(c->get_build_log(), "error: unknown build option '-emit=bc'\n");
}

TEST_F(ClccCompilerTest, LibraryModuleCarriesTheTargetsArchitecture)
{
    clcc::unload_platform_compiler(); // a fresh shared context
    clcc::clcc_lock lock = clcc::ensure_shared_context();
    clcc::shared_context &context = clcc::current_shared_context(lock);
    // These differ in address width alone, and that picks the library: 64 bits leads to index 1,
    // 32 bits to index 2, which has none.
    clcc::target_words wide{2, 64, 0x120100, "", {0, 0, 0}};
    clcc::target_words narrow{2, 32, 0x120100, "", {0, 0, 0}};
    EXPECT_EQ(clcc::get_library_module(lock, narrow), nullptr) << "index 2 has no library";
    EXPECT_EQ(clcc::get_bifl_module(context, 2), nullptr);
    EXPECT_EQ(clcc::get_bifl_module(context, 3), nullptr);
    EXPECT_EQ(context.library_modules[0], nullptr);
    EXPECT_EQ(context.library_modules[1], nullptr) << "nothing is read before it is asked for";

    // Index 1's image is read into its slot of the shared context, once.
    llvm::Module *library = clcc::get_library_module(lock, wide);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library, context.library_modules[1]);
    EXPECT_EQ(context.library_modules[0], nullptr);
    // The module must live in the shared context itself, because modules of different contexts
    // cannot be linked together.
    EXPECT_EQ(&library->getContext(), &context.context);
    EXPECT_NE(library->getGlobalVariable("__bifl_psv_const_init"), nullptr);
    EXPECT_EQ(library->getTargetTriple(), "drovane---vbs2");
    EXPECT_EQ(clcc::get_bifl_module(context, 1), library);
    // Asking for another family returns the same module and rewrites its triple in place, so the
    // triple is that of the latest request. Code that holds the pointer sees the change too.
    clcc::target_words sylmark = wide;
    hwfeat_set_feature(sylmark.features, HWFEAT_FAMILY_SYLMARK, 1);
    EXPECT_EQ(clcc::get_library_module(lock, sylmark), library);
    EXPECT_EQ(library->getTargetTriple(), "sylmark---vbs2");
    EXPECT_EQ(clcc::get_library_module(lock, narrow), nullptr);
    // The unloads in this test run without the lock held. After this one, both the library pointer
    // and the context reference above are dead, so the lines below fetch them again.
    lock.unlock();
    // The library goes with the context, and the next context reads it
    // again.
    clcc::unload_platform_compiler();
    EXPECT_FALSE(clccp_registry_has_shared_context());
    lock = clcc::ensure_shared_context();
    EXPECT_EQ(clcc::current_shared_context(lock).library_modules[1], nullptr);
    library = clcc::get_library_module(lock, wide);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library, clcc::current_shared_context(lock).library_modules[1]);
    // The triple is the first family's again: the library was read anew and asked for with the
    // wide target.
    EXPECT_EQ(library->getTargetTriple(), "drovane---vbs2");
    lock.unlock();
    clcc::unload_platform_compiler();
}

// What GVN would read of LLVM's PRE options when an entry point's step
// starts.
__attribute__((no_sanitize("vptr"))) bool option_value(const char *name)
{
    // The name must belong to a bool option, as the downcast below checks nothing. A name that is
    // not registered fails the test and reads as false.
    llvm::StringMap<llvm::cl::Option *> &options = llvm::cl::getRegisteredOptions();
    auto found = options.find(name);
    EXPECT_NE(found, options.end()) << name;
    return found != options.end() && static_cast<llvm::cl::opt<bool> *>(found->second)->getValue();
}

void set_option(const char *name, const char *value)
{
    llvm::StringMap<llvm::cl::Option *> &options = llvm::cl::getRegisteredOptions();
    auto found = options.find(name);
    // ASSERT_NE leaves this function alone; the calling test carries on with the option unchanged.
    ASSERT_NE(found, options.end()) << name;
    // The last argument marks the value as part of a multiple one, so LLVM does not count an
    // occurrence. Without it, setting the same option again would be refused as given more than
    // once.
    found->second->addOccurrence(0, name, value, true);
}

// Filled by the hooks, which may run on a build's own thread, so the mutex guards the list and the
// counters, and the condition variable announces a new wait.
struct pre_record {
    std::mutex mutex;
    std::condition_variable changed;
    // One pair for each build that started: enable-pre first, enable-load-pre second.
    std::vector<std::pair<bool, bool>> at_build;
    int shader_waits = 0;
    int opencl_waits = 0;
};
pre_record pre_seen;

void record_pre(const char *entry_point)
{
    // The hook is called for other entry points too, such as create, and those must not add to the
    // list.
    if (strcmp(entry_point, "build") != 0)
        return;
    std::lock_guard<std::mutex> lock(pre_seen.mutex);
    pre_seen.at_build.emplace_back(option_value("enable-pre"), option_value("enable-load-pre"));
}

const char *const pre_kernel = "kernel void k(global int *p) { p[0] = 1; }";

// A GLSL ES compile turns PRE off for its own runs and leaves it so.
TEST_F(ClccCompilerTest, EveryStepHasPreOnWhateverAShaderCompileLeft)
{
    pre_seen.at_build.clear();
    clccp_set_entry_hook(record_pre);
    clcc::compiler *c = make();
    ASSERT_NE(c, nullptr);
    // The first parse of the process sets the options; the steps after
    // must not depend on it.
    for (int build = 0; build < 2; build++) {
        // Both options are put back to false before each build, so the second cannot pass on what
        // the first one left.
        set_option("enable-pre", "false");
        set_option("enable-load-pre", "false");
        ASSERT_EQ(c->build(pre_kernel, ""), 0u) << c->get_build_log();
    }
    // Stops here on a wrong count, as the loop below would pass over an empty list without
    // checking anything.
    ASSERT_EQ(pre_seen.at_build.size(), 2u);
    for (const std::pair<bool, bool> &seen : pre_seen.at_build) {
        EXPECT_TRUE(seen.first);
        EXPECT_TRUE(seen.second);
    }
}

// Runs when a language scope has to wait. It counts by language and wakes the test, which thereby
// knows that the build has reached its wait without sleeping for a guessed time.
void count_language_wait(cmpbep_llvm_language language)
{
    std::lock_guard<std::mutex> lock(pre_seen.mutex);
    (language == CMPBEP_LLVM_LANGUAGE_OPENCL_C ? pre_seen.opencl_waits : pre_seen.shader_waits)++;
    pre_seen.changed.notify_all();
}

// A step that comes while shader runs are on their settings waits for
// them, rather than turning PRE on under them; shader compiles share
// their settings.
TEST_F(ClccCompilerTest, AStepWaitsForShaderRunsOnTheirPreSettings)
{
    // The record is shared by the whole process, so what earlier tests left has to go. No second
    // thread exists yet, so the mutex is not needed.
    pre_seen.at_build.clear();
    pre_seen.opencl_waits = 0;
    pre_seen.shader_waits = 0;
    clccp_set_entry_hook(record_pre);
    cmpbep_set_language_wait_hook(count_language_wait);
    clcc::compiler *c = make();
    ASSERT_NE(c, nullptr);
    // Starts at 1, so the 0 expected at the end has to come from the build.
    uint32_t status = 1;
    // Declared outside the block because it is joined after the scopes end. A join inside would
    // never return, as the build waits for those very scopes.
    std::thread step;
    {
        cmpbep_llvm_language_scope first(CMPBEP_LLVM_LANGUAGE_GLSL_ES);
        // A second shader scope beside the first must be let in at once, which the count of zero
        // shader waits confirms below.
        cmpbep_llvm_language_scope second(CMPBEP_LLVM_LANGUAGE_GLSL_ES);
        step = std::thread([c, &status] { status = c->build(pre_kernel, ""); });
        // Declared after the scopes, so it is released before they end, and the build can take the
        // mutex in record_pre once it is let through.
        std::unique_lock<std::mutex> lock(pre_seen.mutex);
        // The predicate covers a build that began waiting before this line was reached, whose
        // notification would otherwise be missed.
        pre_seen.changed.wait(lock, [] { return pre_seen.opencl_waits > 0; });
        EXPECT_EQ(pre_seen.shader_waits, 0);
        EXPECT_TRUE(pre_seen.at_build.empty());
        EXPECT_FALSE(option_value("enable-pre"));
        EXPECT_FALSE(option_value("enable-load-pre"));
    }
    // Joining also makes the status and the list safe to read here without the mutex.
    step.join();
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(pre_seen.at_build.size(), 1u);
    EXPECT_TRUE(pre_seen.at_build[0].first);
    EXPECT_TRUE(pre_seen.at_build[0].second);
}

// The registry's end at the library's unload, run early in a child: the
// live compilers' modules are saved and dropped before the context goes,
// and a compiler destroyed afterwards deletes nothing twice and leaves the
// gone list alone.
TEST(ClccRegistryDeathTest, CompilersOutliveTheRegistry)
{
    // Runs in a child process, so the parent's registry is untouched. The exit code tells which
    // step failed: 2 creation, 3 parsing, 4 a module that was not saved and dropped. The lock is
    // confined to an inner block, because here the registry's end must find the mutex free, and
    // the second call checks that ending twice does no harm.
    EXPECT_EXIT(
        {
            clcc::compiler *c = nullptr;
            if (clcc::compiler::create({2, 64, 0, 0}, &c) != 0)
                exit(2);
            {
                clcc::clcc_lock lock = clcc::ensure_shared_context();
                llvm::SMDiagnostic error;
                c->module =
                    llvm::parseAssemblyString(small_ir, error, clcc::current_shared_context(lock).context).release();
            }
            if (c->module == nullptr)
                exit(3);
            clccp_registry_finish();
            if (c->module != nullptr || c->saved_bitcode.empty())
                exit(4);
            clccp_registry_finish();
            clcc::compiler::destroy(c);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A library that ends the process from inside a step (the SPIR-V
// translator calls exit()) does so with the clcc mutex held on that very
// thread: the registry's end leaves the context to the process's end
// instead of waiting for the mutex for ever, and a compiler destroyed
// afterwards does not wait either.
TEST(ClccRegistryDeathTest, AnExitFromInsideAStepEndsTheProcess)
{
    // The lock is still held at exit(7), since exit does not destroy local variables. The code 7
    // is used nowhere else, so neither a failed creation, which gives 2, nor an ordinary end with
    // 0 can pass for success.
    EXPECT_EXIT(
        {
            clcc::compiler *c = nullptr;
            if (clcc::compiler::create({2, 64, 0, 0}, &c) != 0)
                exit(2);
            clcc::clcc_lock lock = clcc::ensure_shared_context();
            clccp_registry_finish();
            clcc::compiler::destroy(c);
            exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
