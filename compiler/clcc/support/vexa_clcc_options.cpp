// The option parser of every compile, link and build step: the option
// table and the OpenCL C ("-cl-") table in their order, then the
// cross-option checks, the predefined macros and the validation mode.

#include <llvm/ADT/StringMap.h>
#include <llvm/Support/CommandLine.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc {

// What one parse keeps beside the configuration.
struct target_config::parse_state {
    // Points at the vector given to parse, which must stay alive and unchanged during the parse.
    const std::vector<std::string> *tokens;
    size_t at; // the current token
    // Any value but 0 ends the token loop in parse, so the first token that fails is the last one
    // read.
    uint32_t result = 0;
    std::string core;
    std::string revision;
    int32_t language = -1; // of "-x", -1: by the extension
    uint32_t hw_features_seen = 0;
    const std::string &token() const { return (*tokens)[at]; }
};

namespace {

// Set before the first parse of the process; the clcc mutex guards it.
bool clccp_first_parse = true;

// Classes are bits, and an option is admitted only when option_classes holds all the bits of its
// entry: X | D needs a standalone and a developer configuration at once, while D alone does not
// need the standalone bit.
constexpr uint32_t S = OPTION_CLASS_STANDARD;
constexpr uint32_t X = OPTION_CLASS_STANDALONE;
constexpr uint32_t D = OPTION_CLASS_DEVELOPER;

void clccp_report(target_config &config, bool warning, const std::string &text)
{
    message_handle m = warning ? make_warning_message(config.diagnostics) : make_error_message(config.diagnostics);
    *m << text;
    release_message(m);
}

void clccp_set_llvm_option(llvm::StringMap<llvm::cl::Option *> &options, const char *name, const char *value)
{
    // An option that the linked LLVM does not register is skipped silently. The last argument of
    // addOccurrence marks the call as part of a multiple occurrence, so it is not counted as a use
    // of the option.
    auto found = options.find(name);
    if (found != options.end())
        found->second->addOccurrence(0, name, value, true);
}

bool clccp_ends_with_equals(const char *name)
{
    size_t n = strlen(name);
    return n != 0 && name[n - 1] == '=';
}

const char *clccp_version_text(int32_t version)
{
    // Every version other than 120 and 200 reads as "1.1".
    return version == 120 ? "1.2" : version == 200 ? "2.0" : "1.1";
}

} // namespace

uint32_t target_config::failure_status() const
{
    // Mode 0 is the compile step, 1 the link step and any other value the build step;
    // invalid_options_status makes the same choice.
    return mode == 0 ? 61 : mode == 1 ? 59 : 14;
}

uint32_t target_config::invalid_options_status() const
{
    return mode == 0 ? 60 : mode == 1 ? 58 : 32;
}

std::string target_config::joined_options() const
{
    std::string joined;
    // With "-container=none" the recorded options are left out altogether.
    if (container_none)
        return joined;
    for (const std::string &option : recorded_options) {
        if (!joined.empty())
            joined += ' ';
        joined += option;
    }
    return joined;
}

// Step 2 (build) takes the options of compile and link alike, and an option of mode 2 is taken in
// each step. "-create-library" has mode 1, so a compile step does not match it and ends up
// reporting it as unknown.
bool target_config::match_flag(parse_state &state, const char *name, uint32_t classes, uint32_t option_mode)
{
    if ((option_classes & classes) != classes || !(mode == 2 || option_mode == 2 || option_mode == mode))
        return false;
    if (state.token() != name)
        return false;
    // Standalone and developer options stay out of recorded_options, and so out of joined_options.
    if (classes & OPTION_CLASS_STANDARD)
        recorded_options.push_back(state.token());
    return true;
}

// The name is matched as a prefix, so the order of the calls in clccp_option matters where one
// name begins another. "-O3" gives "3" from the same token; "-O" followed by "3" takes the next
// token and moves state.at past it.
bool target_config::match_value(parse_state &state, const char *name, uint32_t classes, uint32_t option_mode,
                                std::string *value)
{
    if ((option_classes & classes) != classes || !(mode == 2 || option_mode == 2 || option_mode == mode))
        return false;
    const std::string &token = state.token();
    if (!starts_with(token, name))
        return false;
    size_t length = strlen(name);
    if (token.size() > length) {
        *value = token.substr(length);
    } else if (clccp_ends_with_equals(name)) {
        // A name that ends in "=" takes an empty value instead of the next token, so "-emit=" does
        // not swallow the option behind it.
        value->clear();
    } else if (state.at + 1 < state.tokens->size()) {
        state.at++;
        *value = state.token();
    } else {
        clccp_report(*this, false, token + " parameter missing");
        // The match fails, but the result set here still ends the parse after this token.
        state.result = invalid_options_status();
        return false;
    }
    // Name and value are recorded as one piece, whichever way they were written: "-I" and "dir"
    // become "-Idir".
    if (classes & OPTION_CLASS_STANDARD)
        recorded_options.push_back(name + *value);
    return true;
}

bool target_config::match_compile_value(parse_state &state, const char *name, std::string *value)
{
    return match_value(state, name, S, 0, value);
}

// Runs after the token loop, because "-cl-std=" may come after the options that depend on it. Each
// violation is reported, not only the first, and the status is the same for all of them.
uint32_t target_config::check_version_requirements()
{
    struct requirement {
        bool given;
        const char *option;
        int32_t version;
    };
    const requirement link[] = {
        {create_library != 0, "-create-library", 120},
        {enable_link_options != 0, "-enable-link-options", 120},
        {denorms_are_zero != 0, "-cl-denorms-are-zero", 120},
        {no_signed_zeros != 0, "-cl-no-signed-zeros", 120},
        {unsafe_math != 0, "-cl-unsafe-math-optimizations", 120},
        {finite_math_only != 0, "-cl-finite-math-only", 120},
        {fast_relaxed_math != 0, "-cl-fast-relaxed-math", 120},
    };
    const requirement other[] = {{uniform_work_group_size != 0, "-cl-uniform-work-group-size", 200}};
    uint32_t status = 0;
    auto check = [&](const requirement &r) {
        // OpenCL C++ sets cl_version to 0, so without the test on cpp_version it would fail each
        // of these checks. For C, "-cl-std=CL1.1" with "-cl-denorms-are-zero" fails in a link
        // step, as 110 is below 120.
        if (!r.given || cpp_version != 0 || cl_version >= r.version)
            return;
        clccp_report(*this, false,
                     std::string("OpenCL C option '") + r.option + "' requires at least OpenCL C " +
                         clccp_version_text(r.version));
        status = invalid_options_status();
    };
    // The link table applies to the link step only; compile and build steps check just the uniform
    // work-group size.
    if (mode == 1) {
        for (const requirement &r : link)
            check(r);
    } else {
        for (const requirement &r : other)
            check(r);
    }
    return status;
}

namespace {

// The OpenCL C table: whether the token was one of its options (in a step
// that admits it); unknown ones are reported by the caller.
bool clccp_cl_option(target_config &c, target_config::parse_state &state)
{
    struct flag {
        const char *name;
        uint32_t mode;
        void (*apply)(target_config &);
    };
    // An entry sets its own field and the fields of the options it implies, and none of them
    // clears a field. The order of these options on the command line therefore does not change the
    // settings.
    static const flag flags[] = {
        {"-cl-single-precision-constant", 0, [](target_config &t) { t.single_precision_constant = 1; }},
        {"-cl-denorms-are-zero", 2, [](target_config &t) { t.denorms_are_zero = 1; }},
        {"-cl-opt-disable", 0, [](target_config &t) { t.opt_disable = 1; }},
        {"-cl-mad-enable", 0, [](target_config &t) { t.mad_enable = 1; }},
        {"-cl-no-signed-zeros", 2, [](target_config &t) { t.no_signed_zeros = 1; }},
        {"-cl-unsafe-math-optimizations", 2,
         [](target_config &t) {
             t.unsafe_math = 1;
             t.mad_enable = 1;
             t.no_signed_zeros = 1;
         }},
        {"-cl-finite-math-only", 2, [](target_config &t) { t.finite_math_only = 1; }},
        {"-cl-fast-relaxed-math", 2,
         [](target_config &t) {
             t.fast_relaxed_math = 1;
             t.finite_math_only = 1;
             t.unsafe_math = 1;
             t.mad_enable = 1;
             t.no_signed_zeros = 1;
             // The macro joins the "-D" definitions in the order of the tokens.
             t.defines.push_back("__FAST_RELAXED_MATH__");
         }},
        {"-cl-strict-aliasing", 0,
         [](target_config &t) { clccp_report(t, true, "ignoring deprecated OpenCL C option '-cl-strict-aliasing'"); }},
        {"-cl-uniform-work-group-size", 0, [](target_config &t) { t.uniform_work_group_size = 1; }},
        {"-cl-qor-non-uniform-work-group-size", 0, [](target_config &t) { t.non_uniform_work_group_size = 1; }},
        {"-cl-qor-svm", 0, [](target_config &t) { t.svm = 1; }},
    };
    for (const flag &f : flags) {
        // Whole tokens are compared here, so "-cl-mad-enable" followed by other characters does
        // not match and is reported by the caller as unknown.
        if (c.match_flag(state, f.name, S, f.mode)) {
            f.apply(c);
            return true;
        }
    }
    std::string value;
    // Each accepted value sets both version fields, so the last "-cl-std=" wins, even when C and
    // C++ are mixed.
    if (c.match_compile_value(state, "-cl-std=", &value)) {
        if (value == "CL1.1" || value == "CL1.2" || value == "CL2.0") {
            c.cl_version = value == "CL1.1" ? 110 : value == "CL1.2" ? 120 : 200;
            c.cpp_version = 0;
        } else if (value == "CLC++") {
            c.cl_version = 0;
            c.cpp_version = 100;
        } else {
            clccp_report(c, false,
                         "unsupported OpenCL C version '" + value +
                             "' (currently supported: 'CL1.1', 'CL1.2', 'CL2.0' and 'CLC++')");
            // The error is already reported; returning true below keeps the caller from reporting
            // the same token as an unknown option.
            state.result = c.invalid_options_status();
        }
        return true;
    }
    // This option is accepted and recorded but changes no setting here.
    return c.match_flag(state, "-cl-kernel-arg-info", S, 0);
}

void clccp_emit(target_config &c, target_config::parse_state &state, const std::string &value)
{
    static const struct {
        const char *name;
        uint32_t bit;
    } kinds[] = {{"preprocessed", EMIT_PREPROCESSED},
                 {"frontend", EMIT_FRONTEND},
                 {"opts", EMIT_OPTS},
                 {"linker", EMIT_LINKER},
                 {"bc", EMIT_BC},
                 {"bin", EMIT_BIN},
                 {"transforms", EMIT_TRANSFORMS},
                 {"final-opts", EMIT_FINAL_OPTS},
                 {"spir-v", EMIT_SPIR_V}};
    // split drops empty pieces, so "-emit=" and "-emit=," both end in the error for a missing
    // option.
    std::vector<std::string> items = split(value, ',');
    if (items.empty()) {
        clccp_report(c, false, "Missing option for -emit");
        state.result = c.invalid_options_status();
        return;
    }
    for (const std::string &item : items) {
        bool known = false;
        for (const auto &kind : kinds) {
            if (item == kind.name) {
                // The bits add up over the items and over repeated options: "-emit=bc,bin" sets
                // two bits, and "bin" also asks for the back end.
                c.emit_mask |= kind.bit;
                if (kind.bit == EMIT_BIN)
                    c.run_back_end = 1;
                known = true;
                break;
            }
        }
        if (!known) {
            clccp_report(c, false, "unknown emit option \"" + item + "\"");
            // The loop goes on after an unknown item, so a single list reports all of its unknown
            // names.
            state.result = c.invalid_options_status();
        }
    }
}

void clccp_input_file(target_config &c, const target_config::parse_state &state, const std::string &file)
{
    // Language 0 is OpenCL C source, 1 is LLVM IR and 2 is SPIR-V. LLVM IR is the fallback, with a
    // warning when the extension is absent or unknown.
    uint32_t language = 1;
    // "-x" holds for the input files behind it, since each file gets its language when its own
    // token is read.
    if (state.language >= 0) {
        language = static_cast<uint32_t>(state.language);
    } else {
        std::string extension = file_extension(file);
        if (extension.empty())
            clccp_report(c, true, "No file extension. Assuming LLVM IR file.");
        else if (extension == "c" || extension == "cl")
            language = 0;
        else if (extension == "spv")
            language = 2;
        else if (extension != "ll")
            clccp_report(c, true, "Unknown file extension '" + extension + "'. Assuming LLVM IR file.");
    }
    // The language is fixed here, so a later "-x" does not change files already listed.
    c.input_files.emplace_back(file, language);
}

// One token through the option table; reports what goes wrong and sets the
// parse's result.
void clccp_option(target_config &c, target_config::parse_state &state)
{
    uint32_t invalid = c.invalid_options_status();
    kernel_transformation_options &t = c.kernel_transforms;
    std::string value;
    if (c.match_value(state, "-I", S, 0, &value)) {
        c.include_dirs.push_back(value);
        return;
    }
    if (c.match_value(state, "-D", S, 0, &value)) {
        c.defines.push_back(value);
        return;
    }
    // Tokens that begin with "-cl-" do not go past this block: they match in clccp_cl_option or
    // are reported as unknown.
    if (starts_with(state.token(), "-cl-")) {
        if (!clccp_cl_option(c, state)) {
            clccp_report(c, false, "unknown OpenCL C option '" + state.token() + "'");
            state.result = invalid;
        }
        return;
    }
    if (c.match_flag(state, "-w", S, 0)) {
        c.no_warnings = 1;
        return;
    }
    if (c.match_flag(state, "-Werror", S, 0)) {
        c.warnings_as_errors = 1;
        return;
    }
    if (c.match_flag(state, "-Wall", S, 0)) {
        c.all_warnings = 1;
        return;
    }
    if (c.match_value(state, "-emit=", X | D, 0, &value)) {
        clccp_emit(c, state, value);
        return;
    }
    if (c.match_flag(state, "-fno-dim-interchange", S, 0)) {
        clear_dim_interchange(&t);
        return;
    }
    if (c.match_flag(state, "-fno-kernel-unroller", S, 0)) {
        t.unroller.disable();
        return;
    }
    if (c.match_flag(state, "-fno-kernel-vectorizer", S, 0)) {
        t.vectorizer.disable();
        return;
    }
    // The refusals of the transformation setters are 32 in every step.
    for (uint8_t strided : {0, 1}) {
        const char *flag = strided ? "-fkernel-unroller-stride" : "-fkernel-unroller";
        const char *with_value = strided ? "-fkernel-unroller-stride=" : "-fkernel-unroller=";
        if (c.match_flag(state, flag, S, 0)) {
            if (t.unroller.enable(strided) != 0) {
                clccp_report(c, false, "multiple kernel unroller options specified");
                state.result = 32;
            }
            return;
        }
        if (c.match_compile_value(state, with_value, &value)) {
            if (t.unroller.set(value, strided) != 0) {
                clccp_report(c, false,
                             "invalid kernel unroller option '" + value +
                                 "' (or multiple kernel unroller options specified)");
                state.result = 32;
            }
            return;
        }
    }
    if (c.match_flag(state, "-fkernel-vectorizer", S, 0)) {
        if (t.vectorizer.enable() != 0) {
            clccp_report(c, false, "multiple kernel vectorizer options specified");
            state.result = 32;
        }
        return;
    }
    if (c.match_compile_value(state, "-fkernel-vectorizer=", &value)) {
        if (t.vectorizer.set(value) != 0) {
            clccp_report(c, false,
                         "invalid kernel vectorizer option '" + value +
                             "' (or multiple kernel vectorizer options specified)");
            state.result = 32;
        }
        return;
    }
    if (c.match_flag(state, "-fdim-interchange", S, 0)) {
        set_dim_interchange(&t);
        return;
    }
    if (c.match_flag(state, "-verify", X | D, 0)) {
        c.verify_only = 1;
        c.run_back_end = 0;
        return;
    }
    if (c.match_flag(state, "-allow-noinline", X | D, 0)) {
        c.allow_noinline = 1;
        return;
    }
    if (c.match_flag(state, "-allow-vararg", X | D, 0)) {
        c.allow_vararg = 1;
        return;
    }
    if (c.match_value(state, "-o", X, 0, &value)) {
        c.output_file = value;
        return;
    }
    if (c.match_value(state, "-kernel-stats=", X | D, 0, &value)) {
        c.kernel_stats_enabled = 1;
        c.kernel_stats_file = value;
        struct stat existing;
        // stat returns 0 when the path exists, whatever it is, and the option is then refused.
        if (stat(value.c_str(), &existing) == 0) {
            clccp_report(c, false, "kernel statistics file already exists " + value);
            state.result = invalid;
        }
        return;
    }
    if (c.match_flag(state, "-print-available-passes", X | D, 0)) {
        c.print_available_passes = 1;
        return;
    }
    if (c.match_flag(state, "-print-pass-sequence", X | D, 0)) {
        c.print_pass_sequence = 1;
        return;
    }
    if (c.match_flag(state, "-spirv-transit", X | D, 0)) {
        c.spirv_transit = 1;
        return;
    }
    if (c.match_value(state, "-spirv-transit-validation=", X | D, 0, &value)) {
        c.spirv_transit_validation_text = value;
        return;
    }
    // This option and "-pass-sequence=" need only the developer class, so they can also be given
    // when the configuration is not standalone.
    if (c.match_value(state, "-pass-sequence-from-file=", D, 0, &value)) {
        c.pass_sequence_file = value;
        return;
    }
    if (c.match_value(state, "-pass-sequence=", D, 0, &value)) {
        c.pass_sequence = value;
        return;
    }
    if (c.match_compile_value(state, "-O", &value)) {
        char *end = nullptr;
        // Only leading digits count, so "2x" gives level 2. Text without a number is not an error:
        // it warns and leaves -1, which clccp_finish_transformations reads as no level given.
        long level = strtol(value.c_str(), &end, 10);
        if (end == value.c_str()) {
            clccp_report(c, true, "ignoring invalid optimization level '" + value + "'");
            c.opt_level = -1;
        } else {
            c.opt_level = static_cast<int32_t>(level);
        }
        return;
    }
    if (c.match_value(state, "-kernel=", X, 0, &value)) {
        c.kernel_names.insert(value);
        return;
    }
    if (c.match_value(state, "-container=", X | D, 0, &value)) {
        // The requests are only collected here; parse judges their combination after the last
        // token, so their order does not matter.
        if (value == "none") {
            c.container_none = 1;
        } else if (value == "cl") {
            c.container_source = 1;
        } else if (value == "bc") {
            c.container_bitcode = 1;
        } else if (value == "bin") {
            c.container_binary = 1;
            c.run_back_end = 1;
        } else {
            clccp_report(c, false, "invalid chunk name '-container=" + value + "'");
            state.result = invalid;
        }
        return;
    }
    if (c.match_flag(state, "-v", X, 0) || c.match_flag(state, "-verbose", X, 0)) {
        c.verbose = 1;
        return;
    }
    if (c.match_flag(state, "-g", S, 0)) {
        c.debug_info = 1;
        return;
    }
    if (c.match_value(state, "-b", X, 0, &value)) {
        if (value != "drovane" && value != "drovane64" && value != "64") {
            clccp_report(c, false, "invalid target name '-b " + value + "'");
            state.result = invalid;
        }
        return;
    }
    if (c.match_value(state, "-x", X, 0, &value)) {
        if (value == "c" || value == "cl") {
            // The value stays in the parse state and is used by clccp_input_file for the files
            // that follow.
            state.language = 0;
        } else if (value == "ll") {
            state.language = 1;
        } else if (value == "spv") {
            state.language = 2;
        } else {
            clccp_report(c, false, "Unknown file type '" + value + "'.");
            state.language = -1;
            state.result = invalid;
        }
        return;
    }
    if (c.match_value(state, "-core=", X, 0, &value)) {
        // Core and revision are looked up as a pair after the loop, so they may come in either
        // order, and the last of each counts.
        state.core = value;
        return;
    }
    if (c.match_value(state, "-revision=", X, 0, &value)) {
        state.revision = value;
        return;
    }
    if (c.match_value(state, "--hw-features=", X, 0, &value)) {
        if (const char *bad = hwfeat_find_bad_override(value.c_str())) {
            // The report is cut at the next comma, so that it shows the faulty entry alone and not
            // the rest of the list.
            const char *end = strchr(bad, ',');
            clccp_report(c, false,
                         "Invalid --hw-features option: " +
                             std::string(bad, end != nullptr ? static_cast<size_t>(end - bad) : strlen(bad)));
            state.result = 32;
        } else if (state.hw_features_seen++ != 0) {
            clccp_report(c, false,
                         "--hw-features specified more than once (multiple options can be comma separated, "
                         "e.g. \"--hw-features=+x,-y\")");
            state.result = 32;
        } else {
            c.hw_features_option = value;
        }
        return;
    }
    if (c.match_flag(state, "-print-build-info", X | D, 0)) {
        c.print_build_info = 1;
        return;
    }
    if (c.match_flag(state, "-print-default-target", X | D, 0)) {
        c.print_default_target = 1;
        return;
    }
    if (c.match_flag(state, "-create-library", S, 1)) {
        c.create_library = 1;
        return;
    }
    if (c.match_flag(state, "-enable-link-options", S, 1)) {
        c.enable_link_options = 1;
        return;
    }
    const std::string &token = state.token();
    // A token without a leading "-" is an input file only in the standalone compiler; in other
    // configurations it falls through to the error for unknown options.
    if (c.is_standalone() && !starts_with(token, "-")) {
        clccp_input_file(c, state, token);
        return;
    }
    const char *step = c.mode == 0 ? "compile" : c.mode == 1 ? "link" : "build";
    clccp_report(c, false, std::string("unknown ") + step + " option '" + token + "'");
    state.result = invalid;
}

// The standalone target from "-core=" and "-revision=": 0, or the
// invalid-options status.
uint32_t clccp_standalone_target(target_config &c, const target_config::parse_state &state)
{
    // The default holds only when neither core nor revision is given. One of them alone already
    // starts the lookup, where 0 means that no such combination exists.
    uint32_t gpu_id = HWFEAT_DEFAULT_GPU_ID;
    if (!state.core.empty() || !state.revision.empty()) {
        gpu_id = find_core_revision(state.core, state.revision);
        if (gpu_id == 0) {
            clccp_report(c, false, "unrecognised core/revision combination");
            // The return comes before any target field of the configuration is written, so a
            // failed lookup leaves them as they were.
            return c.invalid_options_status();
        }
    }
    target_creation creation;
    creation.arch = 2;
    creation.address_bits = 64;
    creation.gpu_id = gpu_id;
    if (!c.hw_features_option.empty())
        creation.hw_features_text = c.hw_features_option;
    // The overrides were checked when the option was read; a null text stands for none given.
    hwfeat_init_features(creation.features, gpu_id,
                         creation.hw_features_text ? creation.hw_features_text->c_str() : nullptr);
    set_sub_group_size(&creation);
    // The configuration is filled only now that `creation` is complete. parse reads little_endian
    // and image_support right after this to choose the predefined macros.
    c.little_endian = 1;
    c.image_support = 1;
    c.arch = creation.arch;
    c.address_bits = creation.address_bits;
    c.gpu_id = gpu_id;
    c.hw_features_text = creation.hw_features_text;
    for (uint32_t i = 0; i < HWFEAT_FEATURE_WORDS; i++)
        c.features[i] = creation.features[i];
    c.sub_group_size = creation.sub_group_size;
    c.sub_group_size_code = creation.sub_group_size_code;
    return 0;
}

// The rules that switch the transformations off at low optimisation.
void clccp_finish_transformations(target_config &c)
{
    kernel_transformation_options &t = c.kernel_transforms;
    // Evaluated again at each call, so the second rule below sees what the first one has switched
    // off.
    auto any_enabled = [&] { return t.dim_interchange || t.unroller.enabled || t.vectorizer.enabled; };
    // Only an unroller or vectorizer that is not marked implicit counts as asked for. Implicit
    // ones, and the dim interchange alone, are switched off without a warning.
    auto asked = [&] {
        return (t.unroller.enabled && t.unroller.implicit == 0) || (t.vectorizer.enabled && t.vectorizer.implicit == 0);
    };
    if (!any_enabled())
        return;
    if (c.opt_disable) {
        if (asked())
            clccp_report(c, true, "Kernel transformations are disabled when '-cl-opt-disable' is enabled");
        t.disable_all();
    }
    // Level -1 means that none was given and keeps the transformations; "-O0" switches them off
    // and "-O1" keeps them.
    if (any_enabled() && c.opt_level != -1 && c.opt_level < 1) {
        if (asked())
            clccp_report(c, true, "Kernel transformations are only enabled at optimization level '-O1' and higher");
        t.disable_all();
    }
}

} // namespace

uint32_t target_config::parse(const std::vector<std::string> &tokens, uint32_t step)
{
    // The mode is set before anything else, as the matching and both status methods depend on it.
    mode = step;
    parse_state state;
    state.tokens = &tokens;
    // match_value may move state.at on by one to take a separate value; the loop's own step then
    // goes past that value.
    for (state.at = 0; state.at < tokens.size() && state.result == 0; state.at++)
        clccp_option(*this, state);
    uint32_t result = state.result;
    // The target comes first because it sets the fields that the macros below depend on. Each
    // stage runs only while the result is still 0.
    if (result == 0 && is_standalone())
        result = clccp_standalone_target(*this, state);
    if (result == 0)
        result = check_version_requirements();
    if (result == 0) {
        if (little_endian)
            defines.push_back("__ENDIAN_LITTLE__");
        if (image_support)
            defines.push_back("__IMAGE_SUPPORT__");
        // "none" excludes the other requests, and source is accepted only together with bitcode or
        // binary: "-container=cl" alone fails, while "-container=cl" with "-container=bc" passes.
        if (container_none && (container_source || container_bitcode || container_binary)) {
            clccp_report(*this, false, "cannot request -container=none with other container options");
            result = invalid_options_status();
        } else if (container_source && !container_bitcode && !container_binary) {
            clccp_report(*this, false, "cannot request for container with source code only");
            result = invalid_options_status();
        }
        // Without a request the container gets bitcode and binary. This has to come before the
        // next test, so that the default binary also turns the back end on.
        if (!container_none && !container_source && !container_bitcode && !container_binary) {
            container_bitcode = 1;
            container_binary = 1;
        }
        if (container_binary)
            run_back_end = 1;
        clccp_finish_transformations(*this);
        if (result == 0) {
            // The mode becomes 0 for disabled, 1 for enabled and 2 for warn.
            const std::string &text = spirv_transit_validation_text;
            if (text == "enabled" || text == "enable") {
                spirv_transit_validation = 1;
            } else if (text == "disabled" || text == "disable") {
                spirv_transit_validation = 0;
            } else if (text == "warn") {
                spirv_transit_validation = 2;
            } else {
                clccp_report(*this, true, "SPIR-V transit validation mode " + text + " not supported");
                result = invalid_options_status();
            }
        }
    }
    // LLVM's options are global to the process, so the settings made by the first parse hold for
    // the later ones too. This step does not depend on the result: a first parse that fails still
    // makes them.
    if (clccp_first_parse) {
        clccp_first_parse = false;
        llvm::StringMap<llvm::cl::Option *> &options = llvm::cl::getRegisteredOptions();
        clccp_set_llvm_option(options, "join-splitedges", "true");
        clccp_set_llvm_option(options, "machine-sink-split", "false");
        clccp_set_llvm_option(options, "dag-maps-huge-region", "16");
        clccp_set_llvm_option(options, "enable-pre", "true");
        clccp_set_llvm_option(options, "enable-load-pre", "true");
        clccp_set_llvm_option(options, "simplifycfg-sink-common", "false");
        if (is_standalone())
            clccp_set_llvm_option(options, "gather-static-data", "true");
    }
    return result;
}

} // namespace clcc
