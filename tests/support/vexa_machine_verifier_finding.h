#ifndef VEXA_MACHINE_VERIFIER_FINDING_H
#define VEXA_MACHINE_VERIFIER_FINDING_H

// The machine verifier's first finding in the text of its report (what it
// writes to the error stream) or in the summary of it that a failure or a
// log carries: "after <pass>: <finding> (<instruction's opcode>[ operand
// <k>])", from the report's "# After <pass>" banner, its first "*** Bad
// machine code: ... ***" and the instruction and operand it names, or from
// the summary's first finding line; empty when the text holds no finding.

#include <regex>
#include <string>

namespace vexa_test {

inline std::string first_verifier_finding(const std::string &text)
{
    static const std::regex banner("# After ([^\\n]*)\\n");
    static const std::regex finding("\\*\\*\\* Bad machine code: (.*) \\*\\*\\*\\n- function:.*\\n"
                                    "- basic block:.*\\n- instruction: ([^\\n]*)\\n(- operand ([0-9]+):)?");
    static const std::regex opcode("(DRV[0-9]+|[A-Z][A-Z_]+)");
    // "after <pass>: <finding>: function <f>, block <b>, instruction
    // <i>[, operand <k>: <o>]".
    static const std::regex summary("(^|\\n)(after [^\\n]*?): ([^\\n]*?): function [^\\n]*?, block [^\\n]*?, "
                                    "instruction ([^\\n]*?)(, operand ([0-9]+): [^\\n]*)?(\\n|$)");
    std::smatch pass, report, name;
    std::string out, instruction, operand;
    if (std::regex_search(text, report, finding)) {
        out = "after " + (std::regex_search(text, pass, banner) ? pass[1].str() : std::string("?")) + ": " +
              report[1].str();
        instruction = report[2].str();
        operand = report[4].matched ? report[4].str() : "";
    } else if (std::regex_search(text, report, summary)) {
        out = report[2].str() + ": " + report[3].str();
        instruction = report[4].str();
        operand = report[6].matched ? report[6].str() : "";
    } else {
        return "";
    }
    const size_t equals = instruction.find(" = ");
    const std::string right = equals == std::string::npos ? instruction : instruction.substr(equals + 3);
    if (std::regex_search(right, name, opcode))
        out += " (" + name[1].str() + (operand.empty() ? "" : " operand " + operand) + ")";
    return out;
}

} // namespace vexa_test

#endif
