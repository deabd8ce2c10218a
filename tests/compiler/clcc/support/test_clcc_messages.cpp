// The build log: messages filed at their release, and the front end's
// diagnostics through the collector.

#include <gtest/gtest.h>

#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/DiagnosticIDs.h>
#include <clang/Basic/FileManager.h>
#include <clang/Basic/LangOptions.h>
#include <clang/Basic/SourceManager.h>
#include <llvm/Support/MemoryBuffer.h>

#include <string>

#include "compiler/clcc/support/vexa_clcc_messages.h"

namespace {

// The order of the members matters: the stream writes into log_ and the collector into the stream,
// so each is built after what it uses and destroyed before it. The tests read log_ directly, so
// text must have reached the string when a call returns.
class ClccMessagesTest : public ::testing::Test {
  protected:
    std::string log_;
    llvm::raw_string_ostream stream_{log_};
    clcc::diagnostic_collector collector_{&stream_};
};

TEST_F(ClccMessagesTest, MessagesCarryTheirKindsPrefix)
{
    // The newline is added whatever the text ends with, so a text with its own newline gives two.
    // An empty message is still logged, as its prefix alone.
    struct Case {
        bool warning;
        const char *text;
        const char *logged;
    } cases[] = {
        {false, "", "error: \n"},
        {true, "", "warning: \n"},
        {false, "bad option", "error: bad option\n"},
        {true, "two lines\n", "warning: two lines\n\n"},
    };
    for (const Case &k : cases) {
        log_.clear();
        clcc::message_handle m =
            k.warning ? clcc::make_warning_message(collector_) : clcc::make_error_message(collector_);
        *m << k.text;
        // The handle holds the only reference, so the release below is the last one and files the
        // message.
        EXPECT_EQ(m.get()->references, 1u);
        clcc::release_message(m);
        EXPECT_EQ(m.get(), nullptr);
        EXPECT_EQ(log_, k.logged) << "the log holds the text right after the release";
    }
}

TEST_F(ClccMessagesTest, MessagesAreLoggedInReleaseOrder)
{
    // Both messages are open at once and each gathers its own text, so the log follows the order
    // of release, not of creation.
    clcc::message_handle first = clcc::make_error_message(collector_);
    clcc::message_handle second = clcc::make_warning_message(collector_);
    *first << "first " << 1;
    *second << "second " << 'x';
    clcc::release_message(second);
    EXPECT_EQ(log_, "warning: second x\n");
    clcc::release_message(first);
    EXPECT_EQ(log_, "warning: second x\nerror: first 1\n");
    // The first release left the handle null, which is what keeps the message from being filed
    // twice.
    clcc::release_message(first);
    EXPECT_EQ(log_, "warning: second x\nerror: first 1\n") << "a released handle files nothing";
}

TEST_F(ClccMessagesTest, AMessageGoingOutOfScopeIsFiled)
{
    {
        // Nothing releases this handle by name; its destructor files the message, so an early
        // return does not lose it.
        clcc::message_handle m = clcc::make_error_message(collector_);
        *m << "unwound";
    }
    EXPECT_EQ(log_, "error: unwound\n");
}

TEST_F(ClccMessagesTest, FilingByKind)
{
    // A fatal message shares the prefix of an error. The ignored kind and the unknown kind 7 leave
    // no trace. Rendered text gets only a newline, since it already holds its own `error:`.
    collector_.file_message(clcc::MESSAGE_FATAL, "f");
    collector_.file_message(clcc::MESSAGE_NOTE, "n");
    collector_.file_message(clcc::MESSAGE_IGNORED, "i");
    collector_.file_message(7, "r");
    collector_.file_rendered(clcc::MESSAGE_ERROR, "<source>:1:1: error: x");
    collector_.file_rendered(clcc::MESSAGE_IGNORED, "dropped");
    EXPECT_EQ(log_, "error: f\nnote: n\n<source>:1:1: error: x\n");
}

class ClccFrontEndDiagnosticsTest : public ClccMessagesTest {
  protected:
    llvm::IntrusiveRefCntPtr<clang::DiagnosticIDs> ids_{new clang::DiagnosticIDs()};
    llvm::IntrusiveRefCntPtr<clang::DiagnosticOptions> options_{new clang::DiagnosticOptions()};
    // The last argument, false, keeps the engine from owning the collector, which is a member of
    // the base class and would otherwise be deleted as if it were on the heap.
    clang::DiagnosticsEngine engine_{ids_, options_, &collector_, false};
    clang::FileManager files_{clang::FileSystemOptions()};
    clang::SourceManager sources_{engine_, files_};
};

TEST_F(ClccFrontEndDiagnosticsTest, UnlocatedDiagnosticsArePrefixedAndRemarksDropped)
{
    engine_.Report(engine_.getCustomDiagID(clang::DiagnosticsEngine::Remark, "a remark"));
    EXPECT_EQ(log_, "");
    engine_.Report(engine_.getCustomDiagID(clang::DiagnosticsEngine::Warning, "careful with %0")) << "x";
    EXPECT_EQ(log_, "warning: careful with x\n");
    log_.clear();
    engine_.Report(engine_.getCustomDiagID(clang::DiagnosticsEngine::Fatal, "cannot go on"));
    EXPECT_EQ(log_, "error: cannot go on\n");
    // The fatal diagnostic counts as an error and the remark as neither. Clearing the log does not
    // reset the counts.
    EXPECT_EQ(collector_.getNumErrors(), 1u);
    EXPECT_EQ(collector_.getNumWarnings(), 1u);
}

TEST_F(ClccFrontEndDiagnosticsTest, LocatedDiagnosticIsLoggedAsRenderedPlusANewline)
{
    clang::FileID file = sources_.createFileID(llvm::MemoryBuffer::getMemBufferCopy("int x = ;\n", "<source>"));
    sources_.setMainFileID(file);
    engine_.setSourceManager(&sources_);
    clang::LangOptions language;
    collector_.BeginSourceFile(language, nullptr);
    // Offset 8 in `int x = ;` is the semicolon. Columns count from 1, hence `1:9` in the log, with
    // eight spaces before the caret.
    clang::SourceLocation at = sources_.getLocForStartOfFile(file).getLocWithOffset(8);
    engine_.Report(at, engine_.getCustomDiagID(clang::DiagnosticsEngine::Error, "expected expression"));
    // The rendered text already ends in a newline and filing adds another, which gives the empty
    // line at the end.
    EXPECT_EQ(log_, "<source>:1:9: error: expected expression\nint x = ;\n        ^\n\n");
    collector_.EndSourceFile();

    // With the file closed there is no renderer: the text is filed alone.
    log_.clear();
    engine_.Report(at, engine_.getCustomDiagID(clang::DiagnosticsEngine::Error, "late"));
    EXPECT_EQ(log_, "error: late\n");
}

} // namespace
