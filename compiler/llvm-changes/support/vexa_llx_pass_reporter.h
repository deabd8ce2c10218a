#ifndef VEXA_LLX_PASS_REPORTER_H
#define VEXA_LLX_PASS_REPORTER_H

// The error reporter of a pass: the object a pass tells that it failed, so
// that whoever runs it (the back end's pass manager) stops the pipeline and
// fails the compile with the message. LLVM 14's Pass has no field for it,
// so a process-wide side table keeps the reporter of each pass; a reporter
// takes its passes out before it goes, and a pass without one reports to
// nobody.

#include <string>

namespace llvm {
class Pass;
} // namespace llvm

namespace vexa {

class VexaPassReporter {
  public:
    virtual ~VexaPassReporter() = default;
    virtual void reportFailure(const std::string &Message) = 0;
};

// Reporter becomes P's reporter (null takes P out).
void vexa_pass_set_reporter(const llvm::Pass &P, VexaPassReporter *Reporter);
// Every pass reporting to Reporter is taken out.
void vexa_pass_drop_reporter(const VexaPassReporter *Reporter);
// P's reporter, null when it has none.
VexaPassReporter *vexa_pass_reporter(const llvm::Pass &P);
// Tells P's reporter; does nothing when P has none.
void vexa_pass_report_failure(const llvm::Pass &P, const std::string &Message);

} // namespace vexa

#endif
