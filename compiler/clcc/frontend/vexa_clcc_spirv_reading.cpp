// SPIR-V reading at program creation, the external validator and the
// transit of a compiled module through SPIR-V and back.

#include "compiler/clcc/frontend/vexa_clcc_spirv_reading.h"

#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <LLVMSPIRVLib/LLVMSPIRVLib.h>
#include <spirv-tools/libspirv.h>

#include <ctype.h>
#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <new>
#include <set>
#include <sstream>
#include <vector>

extern char **environ;

namespace clcc {

namespace {

const char clccp_validation_template[] = "/tmp/tmp-vexa-spirv-validation.spv.XXXXXX";
const char clccp_transit_template[] = "/tmp/tmp-vexa-spirv-transit.spv.XXXXXX";

enum clccp_temporary_status {
    CLCCP_TEMPORARY_WRITTEN,
    CLCCP_TEMPORARY_NOT_CREATED,
    CLCCP_TEMPORARY_NOT_WRITTEN,
};

// A temporary file holding the bytes, written through the descriptor that
// mkstemp opened, so that the name is never opened a second time. A file
// that could not be written is removed.
clccp_temporary_status clccp_write_temporary(const char *name_template, const std::string &bytes, std::string *path)
{
    std::vector<char> name(name_template, name_template + strlen(name_template) + 1);
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return CLCCP_TEMPORARY_NOT_CREATED;
    path->assign(name.data());
    size_t done = 0;
    bool written = true;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        written = false;
    if (!written) {
        unlink(path->c_str());
        return CLCCP_TEMPORARY_NOT_WRITTEN;
    }
    return CLCCP_TEMPORARY_WRITTEN;
}

void clccp_report(const std::string &text)
{
    llvm::errs() << text << "\n";
    llvm::errs().flush();
}

// The bytes through spirv-val in a temporary file of the template, which
// is removed afterwards: "" when they passed, else the reason. `what`
// names the validation in the messages ("SPIR-V validation" or "SPIR-V
// transit validation"), `where` ends the failed validation's.
std::string clccp_validate_bytes(const char *name_template, const std::string &bytes, const std::string &what,
                                 const char *where)
{
    std::string path;
    switch (clccp_write_temporary(name_template, bytes, &path)) {
    case CLCCP_TEMPORARY_NOT_CREATED:
        return "Could not create temporary file for " + what;
    case CLCCP_TEMPORARY_NOT_WRITTEN:
        return "Failed writing to temporary file for " + what;
    case CLCCP_TEMPORARY_WRITTEN:
        break;
    }
    std::string error;
    const bool valid = run_spirv_val(path, true, error);
    unlink(path.c_str());
    if (!error.empty())
        return "Internal failure in " + what + ": " + error;
    if (!valid)
        return std::string("SPIR-V module did not pass validation") + where;
    return std::string();
}

// The validation on reading: the stream's bytes from its start through
// spirv-val, the stream rewound afterwards. Empty `error` on success.
void clccp_validate_stream(std::istream &in, std::string &error)
{
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.fail() || in.bad() ? -1 : static_cast<std::streamoff>(in.tellg());
    if (in.fail() || in.bad() || size < 0) {
        error = "Could not determine length of SPIR-V module for SPIR-V validation";
        return;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0, std::ios::beg);
    in.read(&bytes[0], size);
    if (in.fail() || in.bad()) {
        error = "Could not read SPIR-V module for SPIR-V validation";
        return;
    }
    error = clccp_validate_bytes(clccp_validation_template, bytes, "SPIR-V validation", "");
    if (!error.empty())
        return;
    in.clear();
    in.seekg(0, std::ios::beg);
    if (in.fail() || in.bad())
        error = "Failed to rewind to beginning of I/O stream after SPIR-V validation";
}

// Whether the instruction names or decorates the id of its first operand.
bool clccp_names_or_decorates(uint16_t opcode)
{
    switch (opcode) {
    case 5:    // OpName
    case 6:    // OpMemberName
    case 71:   // OpDecorate
    case 72:   // OpMemberDecorate
    case 332:  // OpDecorateId
    case 5632: // OpDecorateString
    case 5633: // OpMemberDecorateString
        return true;
    default:
        return false;
    }
}

// What a module's instructions declared so far, and the first reason to
// refuse it.
struct clccp_module_scan {
    std::set<uint32_t> defined;
    std::set<uint32_t> void_types;
    bool kernel_capability = false;
    const char *refusal = nullptr;
};

spv_result_t clccp_refuse(clccp_module_scan &scan, const char *reason, spv_result_t result)
{
    scan.refusal = reason;
    return result;
}

// The translator ends the process on a module whose reserved schema word
// is not 0, and the validator leaves that word alone.
spv_result_t clccp_check_header(void *user_data, spv_endianness_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t schema)
{
    if (schema != 0)
        return clccp_refuse(*static_cast<clccp_module_scan *>(user_data), "the reserved schema word is not 0",
                            SPV_ERROR_INVALID_BINARY);
    return SPV_SUCCESS;
}

// Whether the text is an OpenCL C identifier: kernel names are listed
// separated by ';', and the runtime creates kernels by these names.
bool clccp_is_identifier(const char *text)
{
    if (!(isalpha(static_cast<unsigned char>(*text)) || *text == '_'))
        return false;
    for (; *text != '\0'; text++)
        if (!(isalnum(static_cast<unsigned char>(*text)) || *text == '_'))
            return false;
    return true;
}

// What the validator leaves unchecked and the translator's reader asserts
// on, faults on or exits on: a literal string ends in zeros up to its last
// word's end, and an alignment (of a memory access or a decoration) is a
// power of two, as SPIR-V requires; a name or decoration is for an id
// defined later (the reader takes no annotation of an import or a string);
// an entry point is a kernel of a module with the Kernel capability, named
// by an identifier, and images are void-sampled with the sampled operand 0.
// `user_data` is the scan.
spv_result_t clccp_check_instruction(void *user_data, const spv_parsed_instruction_t *instruction)
{
    constexpr uint32_t memory_access_aligned = 0x2;
    constexpr uint32_t decoration_alignment = 44;
    constexpr uint32_t op_capability = 17, op_entry_point = 15, op_type_void = 19, op_type_image = 25;
    constexpr uint32_t capability_kernel = 6, execution_model_kernel = 6;
    auto &scan = *static_cast<clccp_module_scan *>(user_data);
    if (clccp_names_or_decorates(instruction->opcode) && instruction->num_operands > 0 &&
        scan.defined.count(instruction->words[instruction->operands[0].offset]) != 0)
        return clccp_refuse(scan, "a name or decoration of an earlier id", SPV_ERROR_INVALID_ID);
    if (instruction->result_id != 0)
        scan.defined.insert(instruction->result_id);
    if (instruction->opcode == op_capability && instruction->num_operands == 1 &&
        instruction->words[instruction->operands[0].offset] == capability_kernel)
        scan.kernel_capability = true;
    if (instruction->opcode == op_type_void)
        scan.void_types.insert(instruction->result_id);
    // A kernel's images are void-sampled, with the sampled operand 0; the
    // translator asserts on others.
    if (instruction->opcode == op_type_image &&
        (instruction->num_operands < 8 ||
         scan.void_types.count(instruction->words[instruction->operands[1].offset]) == 0 ||
         instruction->words[instruction->operands[6].offset] != 0))
        return clccp_refuse(scan, "an image type that is not a kernel's", SPV_ERROR_INVALID_BINARY);
    if (instruction->opcode == op_entry_point) {
        if (!scan.kernel_capability)
            return clccp_refuse(scan, "an entry point without the Kernel capability", SPV_ERROR_INVALID_CAPABILITY);
        if (instruction->num_operands < 3 ||
            instruction->words[instruction->operands[0].offset] != execution_model_kernel)
            return clccp_refuse(scan, "an entry point that is not a kernel", SPV_ERROR_INVALID_BINARY);
        // The name's words end in a zero byte: the validator checked the
        // string, and the padding check below runs on it too.
        const spv_parsed_operand_t &name = instruction->operands[2];
        const std::string text(reinterpret_cast<const char *>(instruction->words + name.offset), 4 * name.num_words);
        if (!clccp_is_identifier(text.c_str()))
            return clccp_refuse(scan, "an entry point name that is not an OpenCL C identifier",
                                SPV_ERROR_INVALID_BINARY);
    }
    for (uint16_t i = 0; i < instruction->num_operands; i++) {
        const spv_parsed_operand_t &operand = instruction->operands[i];
        if (operand.num_words == 0)
            continue;
        const uint32_t first = instruction->words[operand.offset];
        bool alignment_follows = false;
        switch (operand.type) {
        case SPV_OPERAND_TYPE_LITERAL_STRING: {
            const uint32_t last = instruction->words[operand.offset + operand.num_words - 1];
            bool ended = false;
            for (unsigned byte = 0; byte < 4; byte++) {
                const uint32_t c = last >> (8 * byte) & 0xFFu;
                if (ended && c != 0)
                    return clccp_refuse(scan, "a literal string without zero padding", SPV_ERROR_INVALID_BINARY);
                ended = ended || c == 0;
            }
            break;
        }
        case SPV_OPERAND_TYPE_MEMORY_ACCESS:
        case SPV_OPERAND_TYPE_OPTIONAL_MEMORY_ACCESS:
            // The alignment is the mask's first parameter.
            alignment_follows = (first & memory_access_aligned) != 0;
            break;
        case SPV_OPERAND_TYPE_DECORATION:
            alignment_follows = first == decoration_alignment;
            break;
        default:
            break;
        }
        if (alignment_follows) {
            if (i + 1 >= instruction->num_operands)
                return clccp_refuse(scan, "an alignment without its value", SPV_ERROR_INVALID_BINARY);
            const uint32_t alignment = instruction->words[instruction->operands[i + 1].offset];
            if (alignment == 0 || (alignment & (alignment - 1)) != 0)
                return clccp_refuse(scan, "an alignment not a power of two", SPV_ERROR_INVALID_BINARY);
        }
    }
    return SPV_SUCCESS;
}

// The validator's environment for the module's version: the translator's
// reader takes SPIR-V up to 1.4, and clang-14's translator writes 1.4
// whenever a module needs what came with it (a no-wrap decoration, an
// initialiser of a private variable), so a program of several kernels is
// as readable as each alone. Versions before 1.1 are checked as 1.1, as
// ever. False for a version the reader cannot take.
bool clccp_validator_environment(uint32_t version, spv_target_env *out)
{
    switch (version) {
    case 0x00010000u:
    case 0x00010100u:
        *out = SPV_ENV_UNIVERSAL_1_1;
        return true;
    case 0x00010200u:
        *out = SPV_ENV_UNIVERSAL_1_2;
        return true;
    case 0x00010300u:
        *out = SPV_ENV_UNIVERSAL_1_3;
        return true;
    case 0x00010400u:
        *out = SPV_ENV_UNIVERSAL_1_4;
        return true;
    default:
        return false;
    }
}

// The words checked by the SPIR-V validator library, for the module's
// version. The translator's reader is not made for malformed input (it
// asserts, and exits the process on some modules), so an application's
// words reach it only at the import, once the validator accepted them.
// Words in the other byte order are turned into this machine's.
bool clccp_check_words(std::string &words, std::string &error)
{
    std::vector<uint32_t> native(words.size() / 4);
    memcpy(native.data(), words.data(), native.size() * 4);
    if (!native.empty() && native[0] == __builtin_bswap32(0x07230203u)) {
        for (uint32_t &word : native)
            word = __builtin_bswap32(word);
        memcpy(&words[0], native.data(), native.size() * 4);
    }
    spv_target_env environment = SPV_ENV_UNIVERSAL_1_1;
    if (native.size() < 2 || !clccp_validator_environment(native[1], &environment)) {
        const uint32_t version = native.size() < 2 ? 0 : native[1];
        error = "Invalid SPIR-V module: version " + std::to_string(version >> 16 & 0xFFu) + "." +
                std::to_string(version >> 8 & 0xFFu) + " is not supported (1.0 to 1.4 are)";
        return false;
    }
    spv_context context = spvContextCreate(environment);
    if (context == nullptr)
        throw std::bad_alloc();
    spv_diagnostic diagnostic = nullptr;
    spv_const_binary_t binary = {native.data(), native.size()};
    spv_result_t result = spvValidate(context, &binary, &diagnostic);
    if (result != SPV_SUCCESS)
        error = diagnostic != nullptr && diagnostic->error != nullptr ? diagnostic->error : "Invalid SPIR-V module";
    spvDiagnosticDestroy(diagnostic);
    if (result == SPV_SUCCESS) {
        clccp_module_scan scan;
        result = spvBinaryParse(context, &scan, native.data(), native.size(), clccp_check_header,
                                clccp_check_instruction, nullptr);
        if (result != SPV_SUCCESS)
            error = std::string("Invalid SPIR-V module: ") + (scan.refusal != nullptr ? scan.refusal : "unreadable");
    }
    spvContextDestroy(context);
    return result == SPV_SUCCESS;
}

} // namespace

std::unique_ptr<spirv_module> read_spirv_module(std::istream &in, std::string &error)
{
    spirv_use_word_encoding();
    if (getenv("SPIRV_VALIDATE") != nullptr) {
        std::string failure;
        clccp_validate_stream(in, failure);
        if (!failure.empty()) {
            error = failure;
            clccp_report(failure);
            return nullptr;
        }
    }
    auto module = std::make_unique<spirv_module>();
    module->words.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Whole instructions first, which gives the declared capabilities.
    std::vector<std::string> extensions;
    if (!read_spirv_capabilities(module->words, &module->capabilities, &extensions)) {
        error = "Invalid SPIR-V module: not a sequence of whole instructions behind a SPIR-V header";
        return nullptr;
    }
    // The translator's reader refuses what its options do not enable.
    for (const std::string &extension : extensions) {
        if (!spirv_extension_allowed(extension)) {
            error = "Invalid SPIR-V module: extension " + extension + " is not supported";
            return nullptr;
        }
    }
    if (!clccp_check_words(module->words, error))
        return nullptr;
    return module;
}

bool run_spirv_val(const std::string &path, bool enabled, std::string &error)
{
    if (!enabled)
        return true;
    // The validator is run with an argument vector, never through a shell:
    // the path is one argument whatever it holds.
    char program[] = "spirv-val";
    std::vector<char> argument(path.begin(), path.end());
    argument.push_back('\0');
    char *argv[] = {program, argument.data(), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, program, nullptr, nullptr, argv, environ);
    // A validator that is not installed or cannot be executed is a failed
    // validation, as the shell's exit status 127 or 126 would be; only a
    // process that could not be made at all did not run.
    if (spawned != 0 && spawned != EAGAIN && spawned != ENOMEM)
        return false;
    if (spawned != 0) {
        error = "Failed to run spirv-val";
        return false;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        error = "Failed to run spirv-val";
        return false;
    }
    if (WIFSIGNALED(status)) {
        error = "Shell for spirv-val terminated by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    if (!WIFEXITED(status))
        return false;
    return WEXITSTATUS(status) == 0;
}

std::unique_ptr<llvm::Module> spirv_transit(llvm::Module &module, const std::string &dump_path, uint32_t validation)
{
    spirv_use_word_encoding();
    // The translator's writer runs its preparation passes, the OpenCL type
    // adaptation and the writer on the module itself. A writer that fails
    // leaves no words, which the conversion back then refuses.
    std::ostringstream out;
    std::string writer_error;
    (void)llvm::writeSpirv(&module, spirv_converter_options(), out, writer_error);
    spirv_module written;
    written.words = out.str();
    if (!dump_path.empty()) {
        std::ofstream dump(dump_path, std::ios::binary | std::ios::trunc);
        dump.write(written.words.data(), static_cast<std::streamsize>(written.words.size()));
    }
    if (validation != SPIRV_TRANSIT_VALIDATION_DISABLED) {
        const std::string failure = clccp_validate_bytes(clccp_transit_template, written.words,
                                                         "SPIR-V transit validation", " in SPIR-V transit");
        if (!failure.empty()) {
            clccp_report(failure);
            if (validation != SPIRV_TRANSIT_VALIDATION_WARN)
                return nullptr;
        }
    }
    std::string error;
    if (!read_spirv_capabilities(written.words, &written.capabilities)) {
        clccp_report("SPIR-V transit failed in conversion back to IR: " +
                     (writer_error.empty() ? std::string("no SPIR-V module was written") : writer_error));
        return nullptr;
    }
    std::unique_ptr<llvm::Module> back = import_spirv(module.getContext(), written, error);
    if (back == nullptr) {
        clccp_report("SPIR-V transit failed in conversion back to IR: " + error);
        return nullptr;
    }
    for (const llvm::NamedMDNode &node : module.named_metadata()) {
        if (back->getNamedMetadata(node.getName()) != nullptr)
            continue;
        llvm::NamedMDNode *copy = back->getOrInsertNamedMetadata(node.getName());
        for (const llvm::MDNode *operand : node.operands())
            copy->addOperand(const_cast<llvm::MDNode *>(operand));
    }
    return back;
}

bool write_spirv_file(llvm::Module &module, const std::string &path, std::string &error)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return llvm::writeSpirv(&module, file, error);
}

} // namespace clcc
