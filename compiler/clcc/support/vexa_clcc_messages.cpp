// Messages and front-end diagnostics into the build log.

#include "compiler/clcc/support/vexa_clcc_messages.h"

#include "compiler/llvm-changes/support/vexa_llx_diagnostic_text.h"

#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/LLVMContext.h>

#include <clang/Basic/DiagnosticSema.h>
#include <clang/Basic/LangOptions.h>
#include <clang/Basic/SourceLocation.h>
#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/StringSwitch.h>

#include <new>

namespace clcc {

namespace {

// A null result means that the kind writes nothing; the filing methods and the note about 64-bit
// atomics both test for it.
const char *clccp_prefix(int32_t kind)
{
    switch (kind) {
    case MESSAGE_ERROR:
    case MESSAGE_FATAL:
        return "error: ";
    case MESSAGE_WARNING:
        return "warning: ";
    case MESSAGE_NOTE:
        return "note: ";
    default:
        return nullptr;
    }
}

int32_t clccp_kind_of(clang::DiagnosticsEngine::Level level)
{
    switch (level) {
    case clang::DiagnosticsEngine::Note:
        return MESSAGE_NOTE;
    case clang::DiagnosticsEngine::Warning:
        return MESSAGE_WARNING;
    case clang::DiagnosticsEngine::Error:
        return MESSAGE_ERROR;
    case clang::DiagnosticsEngine::Fatal:
        return MESSAGE_FATAL;
    // Ignored diagnostics and remarks end here.
    default:
        return MESSAGE_IGNORED;
    }
}

// The name in the first pair of quotes of a formatted diagnostic.
llvm::StringRef clccp_quoted_name(llvm::StringRef text)
{
    // For a text such as "unknown type name 'atomic_long'" this gives atomic_long; with no
    // complete pair of quotes the result is empty and matches none of the names looked for.
    size_t open = text.find('\'');
    if (open == llvm::StringRef::npos)
        return llvm::StringRef();
    size_t close = text.find('\'', open + 1);
    return close == llvm::StringRef::npos ? llvm::StringRef() : text.slice(open + 1, close);
}

// The 64-bit atomics are the two int64 atomic extensions, which the device
// does not offer: their atom_ functions then only have 32-bit forms, which
// a 64-bit pointer matches equally badly, and the 64-bit atomic types of
// OpenCL C 2.0 do not exist. Clang's error says neither; the note after it
// does.
bool clccp_needs_int64_atomics(const clang::Diagnostic &info, llvm::StringRef formatted, uint32_t opencl_version)
{
    // The diagnostic's ID is compared first, so that a quoted name counts only in the two errors
    // that missing 64-bit atomics can cause. The type names count from OpenCL C 2.0 on, as earlier
    // versions have no such types.
    if (info.getID() == clang::diag::err_ovl_ambiguous_call)
        return llvm::StringSwitch<bool>(clccp_quoted_name(formatted))
            .Cases("atom_add", "atom_sub", "atom_xchg", "atom_inc", "atom_dec", "atom_cmpxchg", true)
            .Cases("atom_min", "atom_max", "atom_and", "atom_or", "atom_xor", true)
            .Default(false);
    if (info.getID() == clang::diag::err_unknown_typename && opencl_version >= 200)
        return llvm::StringSwitch<bool>(clccp_quoted_name(formatted))
            .Cases("atomic_long", "atomic_ulong", true)
            .Default(false);
    return false;
}

const char clccp_int64_atomics_note[] = "the device offers no 64-bit atomics: cl_khr_int64_base_atomics and "
                                        "cl_khr_int64_extended_atomics are not supported";

message_handle clccp_make(diagnostic_collector &collector, int32_t kind)
{
    // The message starts with one reference, which belongs to the handle returned here;
    // release_message frees it when that count reaches zero.
    message *m = new message();
    m->kind = kind;
    m->collector = &collector;
    return message_handle(m);
}

} // namespace

diagnostic_collector::diagnostic_collector(llvm::raw_ostream *log) : log_(log), render_stream_(render_text_) {}

diagnostic_collector::~diagnostic_collector() = default;

void diagnostic_collector::BeginSourceFile(const clang::LangOptions &language, const clang::Preprocessor *)
{
    // Outside OpenCL the version is 0, which also turns off the 2.0 test in
    // clccp_needs_int64_atomics.
    opencl_version_ = language.OpenCL ? language.OpenCLVersion : 0;
    options_ = new clang::DiagnosticOptions();
    renderer_ = std::make_unique<clang::TextDiagnostic>(render_stream_, language, options_.get());
}

void diagnostic_collector::EndSourceFile()
{
    // The renderer refers to the language options of the file, so it must not outlive that file. A
    // null renderer also tells HandleDiagnostic that no file is open.
    renderer_.reset();
}

void diagnostic_collector::HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic &info)
{
    // The base class keeps the counts of errors and warnings; without this call they would stay at
    // zero.
    clang::DiagnosticConsumer::HandleDiagnostic(level, info);
    llvm::SmallString<100> formatted;
    info.FormatDiagnostic(formatted);
    int32_t kind = clccp_kind_of(level);
    // A located diagnostic while no file is open finds no renderer: it is
    // filed like an unlocated one.
    if (info.getLocation().isValid() && info.hasSourceManager() && renderer_ != nullptr) {
        // The renderer writes the location, the level and the source excerpt itself, which is why
        // the result goes to file_rendered and gets no prefix there.
        renderer_->emitDiagnostic(clang::FullSourceLoc(info.getLocation(), info.getSourceManager()), level, formatted,
                                  info.getRanges(), llvm::None);
        // The stream writes into render_text_, so it is flushed before the text is copied. The
        // text is then cleared, or the next diagnostic would repeat this one.
        render_stream_.flush();
        std::string rendered = render_text_;
        render_text_.clear();
        file_rendered(kind, rendered);
    } else {
        file_message(kind, std::string(formatted.str()));
    }
    // The note follows the error it explains, and a diagnostic that wrote nothing gets no note.
    if (clccp_prefix(kind) != nullptr && clccp_needs_int64_atomics(info, formatted, opencl_version_))
        file_message(MESSAGE_NOTE, clccp_int64_atomics_note);
}

void diagnostic_collector::file_message(int32_t kind, const std::string &text)
{
    const char *prefix = clccp_prefix(kind);
    if (prefix != nullptr)
        *log_ << prefix << text << '\n';
    log_->flush();
}

void diagnostic_collector::file_rendered(int32_t kind, const std::string &text)
{
    if (clccp_prefix(kind) != nullptr)
        *log_ << text << '\n';
    log_->flush();
}

message_handle::~message_handle()
{
    // A failure while filing cannot leave a destructor; what was filed
    // before it stays in the log.
    try {
        release_message(*this);
    } catch (...) {
    }
}

message_handle make_error_message(diagnostic_collector &collector)
{
    return clccp_make(collector, MESSAGE_ERROR);
}

message_handle make_warning_message(diagnostic_collector &collector)
{
    return clccp_make(collector, MESSAGE_WARNING);
}

// The destructor calls this too, so a handle that was released by hand comes back here empty and
// returns at once.
void release_message(message_handle &handle)
{
    message *m = handle.message_;
    if (m == nullptr)
        return;
    // The handle is emptied before anything that can throw, so its destructor cannot release the
    // same message again. `owned` frees the message even when the filing fails.
    handle.message_ = nullptr;
    std::unique_ptr<message> owned(m);
    if (--m->references != 0) {
        // Other references remain, so the message must survive the end of `owned`.
        owned.release();
        return;
    }
    // Text still buffered in the stream would be missing from the filed message without this
    // flush.
    m->stream.flush();
    m->collector->file_message(m->kind, m->text);
}

void file_error(diagnostic_collector &collector, const std::string &text)
{
    message_handle m = make_error_message(collector);
    *m << text;
    // An explicit release lets a failure while filing reach the caller; the handle's destructor
    // would swallow it.
    release_message(m);
}

class diagnostics_to_log::handler final : public llvm::DiagnosticHandler {
  public:
    handler(diagnostic_collector &collector, uint32_t &errors) : collector_(collector), errors_(errors) {}
    bool handleDiagnostics(const llvm::DiagnosticInfo &info) override
    {
        // Returning false leaves warnings, remarks and notes to LLVM's default treatment. For an
        // error, true tells the context that it is dealt with, so the process goes on and the
        // caller has to look at errors().
        if (info.getSeverity() != llvm::DS_Error)
            return false;
        file_error(collector_, vexa::vexa_diagnostic_text(info));
        errors_++;
        return true;
    }

  private:
    diagnostic_collector &collector_;
    // This refers to the counter inside the owning diagnostics_to_log, which must therefore stay
    // in place while the handler is installed.
    uint32_t &errors_;
};

// getDiagnosticHandler moves the current handler out of the context, so saved_ owns it until the
// destructor puts it back. Nested objects on one context have to end in reverse order of their
// creation.
diagnostics_to_log::diagnostics_to_log(llvm::LLVMContext &context, diagnostic_collector &collector)
    : context_(context), saved_(context.getDiagnosticHandler())
{
    context_.setDiagnosticHandler(std::make_unique<handler>(collector, errors_));
}

diagnostics_to_log::~diagnostics_to_log()
{
    context_.setDiagnosticHandler(std::move(saved_));
}

} // namespace clcc
