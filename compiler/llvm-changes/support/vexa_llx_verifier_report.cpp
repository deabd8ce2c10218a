// The machine verifier's report for a build log (see the header).

#include "compiler/llvm-changes/support/vexa_llx_verifier_report.h"

#include <llvm/ADT/StringRef.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/raw_ostream.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace vexa {

namespace {

const char *const pFindingStart = "*** Bad machine code: ";
const char *const pFindingEnd = " ***";

// Never destroyed: a capture may run from static destructors.
std::mutex &pCaptureLock()
{
    static std::mutex *const Lock = new std::mutex;
    return *Lock;
}

// The file the captures write to, under the lock: one for the process, made
// by the first capture and emptied by each, since a verified compile
// captures once for every machine pass and making a file each time costs
// more than the verification. Null when none could be made.
std::FILE *pCaptureFile()
{
    static std::FILE *const File = std::tmpfile();
    if (File != nullptr && ::ftruncate(::fileno(File), 0) == 0) {
        std::rewind(File);
        return File;
    }
    return nullptr;
}

struct Finding {
    std::string Pass, Message, Function, Block, Instruction, Operand;
};

std::string pCut(llvm::StringRef Text, std::size_t MaxLine)
{
    Text = Text.trim();
    if (Text.size() <= MaxLine)
        return Text.str();
    return Text.take_front(MaxLine > 3 ? MaxLine - 3 : 0).str() + "...";
}

// The value of a "- <key>: <value>" line of a finding.
bool pField(llvm::StringRef Line, llvm::StringRef Key, std::string *Out)
{
    if (!Line.consume_front("- ") || !Line.consume_front(Key))
        return false;
    *Out = Line.trim().str();
    return true;
}

std::vector<Finding> pFindings(const std::string &Text)
{
    std::vector<Finding> Found;
    std::string Pass = "?";
    llvm::SmallVector<llvm::StringRef, 0> Lines;
    llvm::StringRef(Text).split(Lines, '\n');
    for (llvm::StringRef Line : Lines) {
        Line = Line.rtrim();
        if (Line.startswith("# After ") || Line.startswith("# Before ")) {
            Pass = Line.drop_front(2).str();
            continue;
        }
        if (Line.startswith(pFindingStart)) {
            llvm::StringRef Message = Line.drop_front(llvm::StringRef(pFindingStart).size());
            Message.consume_back(pFindingEnd);
            Found.push_back({Pass, Message.str(), "", "", "", ""});
            continue;
        }
        if (Found.empty())
            continue;
        Finding &F = Found.back();
        std::string Operand;
        if (pField(Line, "function:", &F.Function) || pField(Line, "instruction:", &F.Instruction))
            continue;
        if (pField(Line, "basic block:", &F.Block)) {
            // The block's name without its address, which differs run by run.
            F.Block = llvm::StringRef(F.Block).split(" (0x").first.trim().str();
            continue;
        }
        if (Line.startswith("- operand ") && F.Operand.empty()) {
            // "operand <k>:   <o>" as "operand <k>: <o>".
            std::pair<llvm::StringRef, llvm::StringRef> Parts = Line.drop_front(2).split(':');
            F.Operand = (Parts.first.trim() + ": " + Parts.second.trim()).str();
        }
    }
    return Found;
}

// "after <pass>" from a banner "After <pass>".
std::string pWhen(const std::string &Pass)
{
    if (Pass.empty() || Pass == "?")
        return "in a pass";
    std::string When = Pass;
    When[0] = static_cast<char>(When[0] == 'A' ? 'a' : When[0] == 'B' ? 'b' : When[0]);
    return When;
}

} // namespace

bool vexa_machine_verifier_enabled()
{
    auto *Option = dynamic_cast<llvm::cl::opt<llvm::cl::boolOrDefault> *>(
        llvm::cl::getRegisteredOptions().lookup("verify-machineinstrs"));
    return Option != nullptr && Option->getValue() == llvm::cl::BOU_TRUE;
}

struct VexaErrorStreamCapture::State {
    std::unique_lock<std::mutex> Hold{pCaptureLock()};
    std::FILE *File = nullptr;
    int Saved = -1;
};

VexaErrorStreamCapture::VexaErrorStreamCapture() : S(new State)
{
    llvm::errs().flush();
    std::fflush(stderr);
    S->File = pCaptureFile();
    if (S->File == nullptr)
        return;
    S->Saved = ::dup(STDERR_FILENO);
    if (S->Saved < 0 || ::dup2(::fileno(S->File), STDERR_FILENO) < 0) {
        if (S->Saved >= 0)
            ::close(S->Saved);
        S->Saved = -1;
        S->File = nullptr;
    }
}

VexaErrorStreamCapture::~VexaErrorStreamCapture()
{
    (void)finish();
    delete S;
}

std::string VexaErrorStreamCapture::finish()
{
    std::string Text;
    if (S->File == nullptr)
        return Text;
    llvm::errs().flush();
    std::fflush(stderr);
    ::dup2(S->Saved, STDERR_FILENO);
    ::close(S->Saved);
    S->Saved = -1;
    std::rewind(S->File);
    char Buffer[4096];
    for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, S->File)) > 0;)
        Text.append(Buffer, N);
    S->File = nullptr;
    return Text;
}

bool vexa_verifier_report_has_finding(const std::string &Text)
{
    return Text.find(pFindingStart) != std::string::npos;
}

std::string vexa_verifier_run_captured(llvm::function_ref<void()> Work)
{
    std::string Text;
    {
        VexaErrorStreamCapture Capture;
        Work();
        Text = Capture.finish();
    }
    if (vexa_verifier_report_has_finding(Text))
        return vexa_verifier_report_summary(Text);
    if (!Text.empty())
        std::fwrite(Text.data(), 1, Text.size(), stderr);
    return "";
}

std::string vexa_verifier_report_summary(const std::string &Text, unsigned MaxFindings, std::size_t MaxLine)
{
    const std::vector<Finding> Found = pFindings(Text);
    if (Found.empty())
        return "";
    const Finding &First = Found.front();
    std::string Out =
        pCut(std::to_string(Found.size()) + (Found.size() == 1 ? " machine code error" : " machine code errors") +
                 ", the first " + pWhen(First.Pass) + ": " + First.Message,
             MaxLine);
    const std::size_t Shown = std::min<std::size_t>(Found.size(), MaxFindings);
    for (std::size_t I = 0; I < Shown; I++) {
        const Finding &F = Found[I];
        std::string Line = pWhen(F.Pass) + ": " + F.Message + ": function " + F.Function;
        for (const std::pair<const char *, const std::string *> &Part :
             {std::make_pair(", block ", &F.Block), std::make_pair(", instruction ", &F.Instruction),
              std::make_pair(", ", &F.Operand)})
            if (!Part.second->empty())
                Line += Part.first + *Part.second;
        Out += "\n" + pCut(Line, MaxLine);
    }
    if (Found.size() > Shown)
        Out += "\n" + std::to_string(Found.size() - Shown) + " more not shown";
    return Out;
}

} // namespace vexa
