// The translation of one LIR function: its LLVM function and signature,
// its blocks depth first from the entry with their terminators, the phis'
// incoming values once every block exists, the function record, and the
// nodes that make the function's frame (parameters, phis, returns).

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

#include <stdio.h>

#include "compiler/lir/vexa_lir.h"

namespace {

// The LLVM type of a list of LIR types: void for none, the one type, or an
// anonymous structure of them; NULL when one has no LLVM type.
llvm::Type *lirp_result_type(const Lir2LlvmTranslator &t, uint32_t count, const lir_type *types)
{
    if (count == 0)
        return llvm::Type::getVoidTy(*t.context);
    std::vector<llvm::Type *> fields;
    for (uint32_t i = 0; i < count; i++) {
        llvm::Type *type = t.mappedType(types[i]);
        if (type == nullptr)
            return nullptr;
        fields.push_back(type);
    }
    return count == 1 ? fields[0] : llvm::StructType::get(*t.context, fields);
}

lir_block *lirp_edge_target(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->header.ends[1]);
}

lir_cfg_edge *lirp_first_successor(const lir_block *block)
{
    return reinterpret_cast<lir_cfg_edge *>(block->cfg_edges.heads[1]);
}

lir_cfg_edge *lirp_next_successor(const lir_cfg_edge *edge)
{
    return reinterpret_cast<lir_cfg_edge *>(edge->header.next[1]);
}

// A block on the walk's stack and the next successor edge to look at.
struct lirp_frame {
    lir_block *block;
    llvm::BasicBlock *llvm;
    lir_cfg_edge *next;
};

} // namespace

llvm::Value *Lir2LlvmTranslator::emitParameter(const lir_node *node)
{
    const uint32_t index = node->payload.parameter_index;
    if (currentFunction == nullptr || index >= currentFunction->arg_size())
        return nullptr;
    return currentFunction->getArg(index);
}

llvm::Value *Lir2LlvmTranslator::emitPhi(lir_node *node)
{
    llvm::Type *type = mappedType(node->type);
    if (type == nullptr)
        return nullptr;
    llvm::PHINode *phi = builder->CreatePHI(type, lir_node_num_operands(node));
    pendingPhis.push_back(node);
    return phi;
}

llvm::Value *Lir2LlvmTranslator::emitReturn(const lir_node *node)
{
    if (currentFunction == nullptr)
        return nullptr;
    llvm::Type *wanted = currentFunction->getReturnType();
    const uint32_t count = lir_node_num_operands(node);
    if (count == 0)
        return wanted->isVoidTy() ? builder->CreateRetVoid() : nullptr;
    if (count == 1) {
        llvm::Value *value = operandValue(node, 0);
        if (value == nullptr)
            return nullptr;
        if (lir_type_get_kind(lir_node_get_operand(node, 0)->type) == LIR_TYPE_KIND_BOOL &&
            value->getType() != wanted && wanted->isIntOrIntVectorTy())
            value = builder->CreateTrunc(value, wanted);
        // A value that does not have the function's type would make a
        // function the verifier rejects.
        return value->getType() == wanted ? builder->CreateRet(value) : nullptr;
    }
    std::vector<llvm::Type *> fields;
    std::vector<llvm::Value *> values;
    for (uint32_t i = 0; i < count; i++) {
        const lir_node *operand = lir_node_get_operand(node, i);
        llvm::Value *value = cachedValue(operand);
        llvm::Type *type = mappedType(operand->type);
        if (value == nullptr || type == nullptr)
            return nullptr;
        if (lir_type_get_kind(operand->type) == LIR_TYPE_KIND_BOOL && value->getType()->getScalarSizeInBits() != 1)
            value = builder->CreateICmpNE(value, llvm::Constant::getNullValue(value->getType()));
        fields.push_back(type);
        values.push_back(value);
    }
    llvm::StructType *aggregate = llvm::StructType::get(*context, fields);
    if (aggregate != wanted)
        return nullptr;
    llvm::Value *result = llvm::UndefValue::get(aggregate);
    for (uint32_t i = 0; i < count; i++) {
        if (values[i]->getType() != fields[i])
            return nullptr;
        result = builder->CreateInsertValue(result, values[i], i);
    }
    return builder->CreateRet(result);
}

llvm::BasicBlock *Lir2LlvmTranslator::translateBlock(lir_block *block)
{
    // An explicit stack keeps the recursive walk's order without its depth
    // on the machine stack: a block's successors are translated, depth
    // first and in successor order, before its terminator.
    std::vector<lirp_frame> stack;
    auto enter = [this, &stack](lir_block *b) -> llvm::BasicBlock * {
        char name[16];
        snprintf(name, sizeof name, "bb%u", b->header.id);
        llvm::BasicBlock *bb = llvm::BasicBlock::Create(*context, name, currentFunction);
        cmpbep_graph_node_set_mark(&b->header, blockMark);
        b->scratch = bb;
        builder->SetInsertPoint(bb);
        for (lir_node *n = b->first_node; n != nullptr; n = n->next) {
            // Returns end the block with its terminator.
            if (n->opcode == CMPBE_OP_RETURN_VALUES)
                continue;
            llvm::Value *value = translateNode(n);
            if (value == nullptr) {
                if (missingNode == nullptr)
                    missingNode = n;
                return nullptr;
            }
            cacheValue(n, value);
        }
        // An unreachable node moved the block's rest into a block of its
        // own, which then holds the terminator.
        if (builder->GetInsertBlock() != bb)
            tailBlocks[b] = builder->GetInsertBlock();
        stack.push_back({b, bb, lirp_first_successor(b)});
        return bb;
    };
    llvm::BasicBlock *first = enter(block);
    if (first == nullptr)
        return nullptr;
    while (!stack.empty()) {
        lirp_frame &top = stack.back();
        if (top.next != nullptr) {
            lir_block *target = lirp_edge_target(top.next);
            top.next = lirp_next_successor(top.next);
            if (cachedBlock(target) == nullptr && enter(target) == nullptr)
                return nullptr;
            continue;
        }
        lir_block *b = top.block;
        builder->SetInsertPoint(terminatorBlock(b));
        stack.pop_back();
        lir_node *value = lir_block_get_terminator_value(b);
        lir_cfg_edge *edge = lirp_first_successor(b);
        if (b->term_kind == CMPBE_TERM_KIND_EXIT || edge == nullptr) {
            // An exit; a block without successors ends the function too.
            // The value is the return node, which the walk left for here;
            // any other value would not end the block.
            llvm::Value *result = nullptr;
            if (value != nullptr && cachedValue(value) == nullptr)
                result = translateNode(value);
            else if (currentFunction->getReturnType()->isVoidTy())
                result = builder->CreateRetVoid();
            if (result == nullptr || builder->GetInsertBlock()->getTerminator() == nullptr)
                return nullptr;
            continue;
        }
        lir_cfg_edge *other = lirp_next_successor(edge);
        if (value == nullptr || other == nullptr) {
            // A branch that lost its other edge goes where it still can.
            builder->CreateBr(cachedBlock(lirp_edge_target(edge)));
            continue;
        }
        llvm::Value *condition = cachedValue(value);
        if (condition == nullptr || !condition->getType()->isIntegerTy(1))
            return nullptr;
        lir_cfg_edge *taken = edge->taken != 0 ? edge : other;
        lir_cfg_edge *not_taken = taken == edge ? other : edge;
        builder->CreateCondBr(condition, cachedBlock(lirp_edge_target(taken)),
                              cachedBlock(lirp_edge_target(not_taken)));
    }
    return first;
}

llvm::BasicBlock *Lir2LlvmTranslator::terminatorBlock(const lir_block *block) const
{
    auto tail = tailBlocks.find(block);
    return tail != tailBlocks.end() ? tail->second : cachedBlock(block);
}

llvm::Value *Lir2LlvmTranslator::emitUnreachable()
{
    llvm::Instruction *end = builder->CreateUnreachable();
    // What follows in the LIR block is never run; it goes to a block
    // without predecessors so that the IR stays well formed.
    builder->SetInsertPoint(llvm::BasicBlock::Create(*context, "", builder->GetInsertBlock()->getParent()));
    return end;
}

llvm::Function *Lir2LlvmTranslator::declareFunction(const lir_function *function)
{
    llvm::Type *result = lirp_result_type(*this, function->ret_count, function->ret_types);
    if (result == nullptr)
        return nullptr;
    std::vector<llvm::Type *> params;
    for (uint32_t i = 0; i < function->param_count; i++) {
        llvm::Type *type = mappedType(function->param_types[i]);
        if (type == nullptr)
            return nullptr;
        params.push_back(type);
    }
    llvm::Function *fn = llvm::Function::Create(llvm::FunctionType::get(result, params, false),
                                                llvm::GlobalValue::ExternalLinkage, function->name, *module);
    for (uint32_t i = 0; i < fn->arg_size(); i++) {
        char name[24];
        snprintf(name, sizeof name, "param_%u", i);
        fn->getArg(i)->setName(name);
    }
    return fn;
}

bool Lir2LlvmTranslator::writeFunctionRecord(llvm::Function &function, const lir_function *lir)
{
    // A vertex shader's functions besides its entry points are pieces.
    const bool piece = passState->context->target->kind == LIR_SHADER_VERTEX && lir->is_entry == 0;
    return metadataWriter.writeFunctionRecord(function, lir, piece);
}

bool Lir2LlvmTranslator::translateFunction(lir_function *function)
{
    missingEmitter = false;
    missingNode = nullptr;
    failedFunction = function;
    llvm::Function *fn = declareFunction(function);
    if (fn == nullptr)
        return false;

    cmpbep_graph *blocks = function->cfg->graph;
    cmpbep_graph *nodes = function->node_graph;
    blockMark = cmpbep_graph_new_visit_mark(blocks);
    nodeMark = cmpbep_graph_new_visit_mark(nodes);
    currentFunction = fn;
    currentLirFunction = function;
    pendingPhis.clear();
    tailBlocks.clear();
    bool ok = blockMark != CMPBEP_GRAPH_NO_MARK && nodeMark != CMPBEP_GRAPH_NO_MARK && function->cfg->entry != nullptr;
    if (ok) {
        entryBlock = llvm::BasicBlock::Create(*context, "entry", fn);
        llvm::BasicBlock *first = translateBlock(function->cfg->entry);
        ok = first != nullptr;
        if (ok) {
            builder->SetInsertPoint(entryBlock);
            builder->CreateBr(first);
        }
    }
    for (size_t p = 0; ok && p < pendingPhis.size(); p++) {
        lir_node *phi = pendingPhis[p];
        auto *llvm_phi = llvm::cast<llvm::PHINode>(cachedValue(phi));
        for (lir_use *use = lir_node_first_operand_edge(phi); use != nullptr && ok; use = lir_use_next_in(use)) {
            if (use->incoming == 0)
                continue;
            // An edge from a block the walk never reached is no edge of
            // the LLVM function.
            llvm::BasicBlock *from = terminatorBlock(reinterpret_cast<lir_block *>(use->cfg_edge->header.ends[0]));
            if (from == nullptr)
                continue;
            llvm::Value *value = cachedValue(lir_use_source(use));
            ok = value != nullptr && value->getType() == llvm_phi->getType();
            if (ok)
                llvm_phi->addIncoming(value, from);
        }
    }
    if (ok)
        ok = writeFunctionRecord(*fn, function);
    if (blockMark != CMPBEP_GRAPH_NO_MARK)
        cmpbep_graph_release_visit_mark(blocks, blockMark);
    if (nodeMark != CMPBEP_GRAPH_NO_MARK)
        cmpbep_graph_release_visit_mark(nodes, nodeMark);
    blockMark = 0;
    nodeMark = 0;
    pendingPhis.clear();
    tailBlocks.clear();
    currentFunction = nullptr;
    currentLirFunction = nullptr;
    entryBlock = nullptr;
    // A failed function leaves no half-built function behind.
    if (!ok)
        fn->eraseFromParent();
    else
        failedFunction = nullptr;
    return ok;
}
