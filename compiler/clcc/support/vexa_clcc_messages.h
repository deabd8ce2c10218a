#ifndef VEXA_CLCC_MESSAGES_H
#define VEXA_CLCC_MESSAGES_H

// The build log's one writer: the compiler's own errors and warnings as
// messages filed at their release, and the front end's diagnostics as the
// client of Clang's diagnostics engine. Each filing ends with a flush, so
// the log text holds everything filed so far.

#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/DiagnosticOptions.h>
#include <clang/Frontend/TextDiagnostic.h>
#include <llvm/IR/DiagnosticHandler.h>
#include <llvm/Support/raw_ostream.h>

#include <stdint.h>

#include <memory>
#include <string>

namespace llvm {
class LLVMContext;
} // namespace llvm

namespace clcc {

// Message kinds: 0 error, 1 fatal error, 2 warning, 3 note; 4 and above are
// ignored diagnostics and remarks, which write nothing.
enum : int32_t {
    MESSAGE_ERROR = 0,
    MESSAGE_FATAL = 1,
    MESSAGE_WARNING = 2,
    MESSAGE_NOTE = 3,
    MESSAGE_IGNORED = 4,
};

class diagnostic_collector : public clang::DiagnosticConsumer {
  public:
    // `log` belongs to the caller and outlives the collector.
    explicit diagnostic_collector(llvm::raw_ostream *log);
    ~diagnostic_collector() override;

    void BeginSourceFile(const clang::LangOptions &language, const clang::Preprocessor *preprocessor) override;
    void EndSourceFile() override;
    void HandleDiagnostic(clang::DiagnosticsEngine::Level level, const clang::Diagnostic &info) override;

    // The text behind the prefix of its kind, and a newline.
    void file_message(int32_t kind, const std::string &text);
    // A text already rendered whole, and a newline.
    void file_rendered(int32_t kind, const std::string &text);

  private:
    llvm::raw_ostream *log_;
    uint32_t opencl_version_ = 0; // of the open file: 120 for OpenCL C 1.2
    llvm::IntrusiveRefCntPtr<clang::DiagnosticOptions> options_;
    std::unique_ptr<clang::TextDiagnostic> renderer_; // only while a file is open
    std::string render_text_;
    llvm::raw_string_ostream render_stream_;
};

struct message {
    std::string text;
    llvm::raw_string_ostream stream{text};
    int32_t kind = MESSAGE_ERROR;
    diagnostic_collector *collector = nullptr;
    uint64_t references = 1;
};

// The one handle of a message: the message is filed at its release, which
// going out of scope does too (also while a failure unwinds).
class message_handle {
  public:
    explicit message_handle(message *m) : message_(m) {}
    message_handle(message_handle &&other) noexcept : message_(other.message_) { other.message_ = nullptr; }
    message_handle(const message_handle &) = delete;
    message_handle &operator=(const message_handle &) = delete;
    message_handle &operator=(message_handle &&) = delete;
    ~message_handle();

    llvm::raw_ostream &operator*() const { return message_->stream; }
    llvm::raw_ostream *operator->() const { return &message_->stream; }
    message *get() const { return message_; }

  private:
    friend void release_message(message_handle &handle);
    message *message_;
};

message_handle make_error_message(diagnostic_collector &collector);
message_handle make_warning_message(diagnostic_collector &collector);
// Drops the handle's reference; the last one files the text and frees the
// message. A released handle is empty.
void release_message(message_handle &handle);
// Files one error message of this text.
void file_error(diagnostic_collector &collector, const std::string &text);

// LLVM's own handler ends the process at an error diagnostic (a symbol two
// link inputs define, a module the code generator cannot write): while one
// of these lives, the context's errors go to the build log instead and are
// counted, so that the step fails with its own status.
class diagnostics_to_log {
  public:
    diagnostics_to_log(llvm::LLVMContext &context, diagnostic_collector &collector);
    ~diagnostics_to_log();
    diagnostics_to_log(const diagnostics_to_log &) = delete;
    diagnostics_to_log &operator=(const diagnostics_to_log &) = delete;

    uint32_t errors() const { return errors_; }

  private:
    class handler;

    llvm::LLVMContext &context_;
    std::unique_ptr<llvm::DiagnosticHandler> saved_;
    uint32_t errors_ = 0;
};

} // namespace clcc

#endif
