#ifndef TESTS_DROVANE_DAG_VALUES_H
#define TESTS_DROVANE_DAG_VALUES_H

// Values to build DAG nodes on: opaque values (copies from virtual
// registers, of which nothing is known) and constants, and a printer of a
// node tree for comparing rewrites (external symbols as @name).

#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "drovane_dag_fixture.h"

#include <llvm/CodeGen/SelectionDAG.h>

#include <cstdio>
#include <map>
#include <string>

struct DrovaneDagValues : DrovaneDagFunction {
    using DrovaneDagFunction::DrovaneDagFunction;

    unsigned NextReg = 0;
    std::map<llvm::SDNode *, std::string> Names;

    llvm::SelectionDAG &dag() { return *DAG; }

    // An opaque value, printed as Name.
    llvm::SDValue opaque(llvm::EVT VT, const std::string &Name = "?")
    {
        llvm::SDValue V = DAG->getCopyFromReg(DAG->getEntryNode(), DL, llvm::Register::index2VirtReg(NextReg++), VT);
        Names[V.getNode()] = Name;
        return V;
    }
    llvm::SDValue k(uint64_t V, llvm::EVT VT) { return DAG->getConstant(V, DL, VT); }
    llvm::SDValue fp(double V, llvm::EVT VT) { return DAG->getConstantFP(V, DL, VT); }
    llvm::SDValue node(unsigned Op, llvm::EVT VT, llvm::ArrayRef<llvm::SDValue> Ops)
    {
        return DAG->getNode(Op, DL, VT, Ops);
    }

    // The node tree of V: opaque values by name, constants by value, nodes
    // as opcode(operands); target kinds as "tN".
    std::string shape(llvm::SDValue V)
    {
        auto Named = Names.find(V.getNode());
        if (Named != Names.end())
            return Named->second;
        if (auto *C = llvm::dyn_cast<llvm::ConstantSDNode>(V))
            return std::to_string(C->getSExtValue());
        if (auto *C = llvm::dyn_cast<llvm::ConstantFPSDNode>(V)) {
            llvm::APFloat F = C->getValueAPF();
            bool Lost = false;
            F.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &Lost);
            char Text[32];
            std::snprintf(Text, sizeof Text, "%g", F.convertToDouble());
            return Text;
        }
        if (auto *C = llvm::dyn_cast<llvm::CondCodeSDNode>(V))
            return "cc" + std::to_string(int(C->get()));
        if (auto *S = llvm::dyn_cast<llvm::ExternalSymbolSDNode>(V))
            return std::string("@") + S->getSymbol();
        unsigned Kind = DrovaneISD::kindOf(V.getOpcode());
        std::string S = Kind ? "t" + std::to_string(Kind) : V->getOperationName(DAG.get());
        S += "(";
        for (unsigned I = 0; I != V.getNumOperands(); ++I)
            S += (I ? "," : "") + shape(V.getOperand(I));
        return S + ")";
    }

    // The shape without the number operand of the Drovane calls, which the
    // DAG prints by name ("llvm.drovane.N"), so that only the DAG's number
    // for N reads as N.
    std::string callShape(llvm::SDValue V)
    {
        const std::string Call = "llvm.drovane.";
        std::string S = shape(V);
        for (size_t At = S.find(Call); At != std::string::npos; At = S.find(Call, At + 1)) {
            size_t Open = S.find('(', At), Comma = S.find(',', Open), Close = S.find(')', Open);
            if (Open == std::string::npos)
                continue;
            // A call of no arguments keeps nothing but its name.
            if (Comma == std::string::npos || (Close != std::string::npos && Close < Comma))
                S.erase(Open + 1, Close - Open - 1);
            else
                S.erase(Open + 1, Comma - Open);
        }
        return S;
    }
};

#endif
