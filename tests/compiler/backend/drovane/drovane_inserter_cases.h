#ifndef TESTS_DROVANE_INSERTER_CASES_H
#define TESTS_DROVANE_INSERTER_CASES_H

// Tables of custom-inserter cases: one pseudo after a fixed head, every
// pseudo expanded, then the opcodes in block order, lines of the result
// and the verifier's findings checked.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"
#include "drovane_inserter_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

// %0 = $d1 and %3 = $d2 (64-bit), %1 = $r1, %2 = $r2.
inline const char *drovane_cases_head()
{
    return "    %0:gp64regs = COPY $d1\n    %1:gpregs = COPY $r1\n    %2:gpregs = COPY $r2\n"
           "    %3:gp64regs = COPY $d2\n";
}

inline const std::vector<std::string> &drovane_cases_head_ops()
{
    static const std::vector<std::string> Ops = {"COPY", "COPY", "COPY", "COPY"};
    return Ops;
}

// The printed packed list of one modifier value.
inline std::string drovane_cases_list(unsigned Code)
{
    return std::to_string(drovane_modlist_one(Code));
}

struct DrovaneInserterCase {
    const char *Name;
    std::string Pseudo;
    std::vector<std::string> Ops;
    std::vector<std::string> Lines;
    const char *Features = "";
};

// Every pseudo through the target lowering, in a function that may hold
// PHIs as it does during selection (a parsed function without any is
// marked as having none).
inline void drovane_cases_expand(llvm::MachineFunction &MF)
{
    MF.getProperties().reset(llvm::MachineFunctionProperties::Property::NoPHIs);
    drovane_inserter_all(MF);
}

// Runs the case after Head (whose opcodes are HeadOps), closed by a
// DRV0302 with EndOperands, and returns its MIR; the case's pseudo (the
// last DRV opcode of its lines) must be gone.
inline std::string drovane_cases_run_after(const char *Head, const std::vector<std::string> &HeadOps,
                                           const DrovaneInserterCase &C, const char *EndOperands = "",
                                           void (*Step)(llvm::MachineFunction &) = drovane_cases_expand)
{
    VexaMirRun Run = drovane_inserter_run(std::string(Head) + "    " + C.Pseudo + "\n    DRV0302" + EndOperands + "\n",
                                          Step, C.Features);
    drovane_inserter_expect(Run, drovane_inserter_join({HeadOps, C.Ops, {"DRV0302"}}), C.Lines);
    const std::string Name = C.Pseudo.substr(C.Pseudo.rfind("DRV"), 7);
    EXPECT_EQ(Run.Mir.find(Name), std::string::npos) << Run.Mir;
    return Run.Mir;
}

inline std::string drovane_cases_run(const DrovaneInserterCase &C)
{
    return drovane_cases_run_after(drovane_cases_head(), drovane_cases_head_ops(), C);
}

inline void drovane_cases_run_all_after(const char *Head, const std::vector<std::string> &HeadOps,
                                        const std::vector<DrovaneInserterCase> &Cases, const char *EndOperands = "",
                                        void (*Step)(llvm::MachineFunction &) = drovane_cases_expand)
{
    for (const DrovaneInserterCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        drovane_cases_run_after(Head, HeadOps, C, EndOperands, Step);
    }
}

inline void drovane_cases_run_all(const std::vector<DrovaneInserterCase> &Cases)
{
    drovane_cases_run_all_after(drovane_cases_head(), drovane_cases_head_ops(), Cases);
}

// How often the opcode's name occurs among the opcodes.
inline size_t drovane_cases_count(const std::vector<std::string> &Ops, const std::string &Name)
{
    return size_t(std::count(Ops.begin(), Ops.end(), Name));
}

// The text of block N ("bb.N" up to the next block).
inline std::string drovane_cases_block(const std::string &Mir, unsigned N)
{
    const std::string Label = "  bb." + std::to_string(N);
    size_t At = Mir.find(Label);
    if (At == std::string::npos)
        return "";
    size_t End = Mir.find("\n  bb.", At + 1);
    return Mir.substr(At, End == std::string::npos ? std::string::npos : End - At);
}

#endif
