#include "compiler/llvm-changes/support/vexa_llx_pass_reporter.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>

#include <mutex>

using namespace llvm;

namespace vexa {

namespace {

// The table and its lock are never destroyed: a reporter may go after the
// library's static destructors have run (a pass manager a compile cache
// still holds at exit), and must find them there.
std::mutex &reporterpLock()
{
    static std::mutex *Lock = new std::mutex;
    return *Lock;
}

DenseMap<const Pass *, VexaPassReporter *> &reporterpTable()
{
    static auto *Table = new DenseMap<const Pass *, VexaPassReporter *>;
    return *Table;
}

} // namespace

void vexa_pass_set_reporter(const Pass &P, VexaPassReporter *Reporter)
{
    std::lock_guard<std::mutex> Guard(reporterpLock());
    if (Reporter != nullptr)
        reporterpTable()[&P] = Reporter;
    else
        reporterpTable().erase(&P);
}

void vexa_pass_drop_reporter(const VexaPassReporter *Reporter)
{
    std::lock_guard<std::mutex> Guard(reporterpLock());
    SmallVector<const Pass *, 16> Gone;
    for (const auto &Entry : reporterpTable())
        if (Entry.second == Reporter)
            Gone.push_back(Entry.first);
    for (const Pass *P : Gone)
        reporterpTable().erase(P);
}

VexaPassReporter *vexa_pass_reporter(const Pass &P)
{
    std::lock_guard<std::mutex> Guard(reporterpLock());
    return reporterpTable().lookup(&P);
}

void vexa_pass_report_failure(const Pass &P, const std::string &Message)
{
    // Reported outside the lock: the reporter stays while its pass runs.
    if (VexaPassReporter *Reporter = vexa_pass_reporter(P))
        Reporter->reportFailure(Message);
}

} // namespace vexa
