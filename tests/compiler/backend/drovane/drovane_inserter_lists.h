#ifndef TESTS_DROVANE_INSERTER_LISTS_H
#define TESTS_DROVANE_INSERTER_LISTS_H

// Short forms the expansion-family tests write their expectations in.

#include "compiler/backend/drovane/inserter/vexa_drovane_instr_builder.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// The printed opcodes of Drovane opcodes: {781, 762} -> "DRV0781", "DRV0762".
inline std::vector<std::string> drovane_inserter_ops(std::initializer_list<unsigned> Ns)
{
    std::vector<std::string> Out;
    char Name[16];
    for (unsigned N : Ns) {
        std::snprintf(Name, sizeof Name, "DRV%04u", N);
        Out.push_back(Name);
    }
    return Out;
}

// A packed modifier list of one or two values as MIR prints it.
inline std::string drovane_inserter_list(unsigned First, unsigned Second = 0)
{
    return std::to_string(drovane_modlist_two(First, Second));
}

#endif
