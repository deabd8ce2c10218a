// Function bodies without recursion: a stack of open constructs takes each
// finished statement, and constructs whose parts are all present close,
// innermost first, handing their nodes outward.

#include "compiler/essl/parser/vexa_essl_parserp.h"

namespace {

// essl_parse_function_body looks at one token at a time and essl_pstatement picks the handler,
// which either pushes an entry for a construct that still waits for parts or makes a finished
// node. Finished nodes go through essl_phand into the head entry, and essl_pfinish_statement then
// closes what has become complete. Handlers keep current_scope, loop_depth and switches in step
// with the stack: what opening a construct changes, closing it takes back. A handler that returns
// false gives up its statement; the main loop skips it and goes on unless memory ran out.
struct essl_pbody {
    essl_node *body;
    bool done;
};

// Labels have no closing token of their own: the next label or the "}" of the block around them
// ends them.
bool essl_pis_label(uint32_t kind)
{
    return kind == ESSL_TOKEN_CASE || kind == ESSL_TOKEN_DEFAULT;
}

// These entries own a collector node that takes any number of statements; the other kinds keep a
// fixed set of nodes in parts.
bool essl_pcollects(const essl_statement_entry *entry)
{
    return entry->kind == ESSL_TOKEN_LEFT_BRACE || essl_pis_label(entry->kind);
}

bool essl_pis_loop(uint32_t kind)
{
    return kind == ESSL_TOKEN_DO || kind == ESSL_TOKEN_FOR || kind == ESSL_TOKEN_WHILE;
}

bool essl_pis_control(uint32_t kind)
{
    return kind == ESSL_TOKEN_IF || kind == ESSL_TOKEN_ELSE || essl_pis_loop(kind);
}

// format must take exactly one string; a fixed message is passed as text with the format "%s". The
// result is false in all cases, so a caller can return it to give up the statement, or ignore it
// to report and go on.
bool essl_preport(essl_parser *parser, const char *format, const char *text)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position, format, text);
#pragma GCC diagnostic pop
    return false;
}

// Entries come from the temporary pool, while tree nodes come from the tree pool because they
// outlive the body. Fields not written here, such as filled, parts and statement_scope, are read
// later as they are, so a new entry is expected to start zeroed.
essl_statement_entry *essl_ppush(essl_parser *parser, uint32_t kind, essl_scope *saved_scope)
{
    auto *entry =
        static_cast<essl_statement_entry *>(cmpbep_pool_alloc(&parser->temporary, sizeof(essl_statement_entry)));
    if (entry == nullptr) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    entry->kind = kind;
    entry->saved_scope = saved_scope;
    // The position is kept because the construct's node is made only when it closes, when the
    // parser has moved far past its beginning.
    entry->position[0] = parser->position;
    entry->position[1] = parser->position_a;
    entry->position[2] = parser->position_b;
    entry->link = parser->statements;
    parser->statements = entry;
    return entry;
}

// A child of the current scope becomes current; the old one is returned.
essl_scope *essl_popen_scope(essl_parser *parser)
{
    // The old scope is returned so that the caller can store it as saved_scope; NULL means that
    // memory ran out and current_scope is unchanged.
    essl_scope *outer = parser->current_scope;
    essl_scope *inner = essl_scope_push(outer);
    if (inner == nullptr) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    parser->current_scope = inner;
    return outer;
}

void essl_pplace(essl_node *node, const essl_statement_entry *entry)
{
    node->source_offset = entry->position[0];
    node->location_a = entry->position[1];
    node->location_b = entry->position[2];
    node->location_valid = 1;
}

// The handing rule: a finished statement goes to the head.
bool essl_phand(essl_parser *parser, essl_pbody *state, essl_node *node)
{
    // The head must be the parent by now: whoever closes a construct unlinks its entry before
    // handing the node over.
    essl_statement_entry *head = parser->statements;
    // The statement was a single one with a private scope, opened by essl_pstatement_scope; that
    // scope ends here.
    if (head->statement_scope != nullptr) {
        parser->current_scope = head->statement_scope;
        head->statement_scope = nullptr;
    }
    switch (head->kind) {
    // A do receives its body first, as part 0, and then still waits for its condition, so filled
    // alone does not complete it.
    case ESSL_TOKEN_DO:
        head->parts[0] = node;
        head->filled = 1;
        return true;
    // Part 0 of these already holds the condition, put there when the entry was pushed.
    case ESSL_TOKEN_IF:
    case ESSL_TOKEN_WHILE:
    case ESSL_TOKEN_SWITCH:
        head->parts[1] = node;
        head->filled = 1;
        return true;
    // An else entry is the former if entry, so parts 0 and 1 still hold the condition and the
    // first branch.
    case ESSL_TOKEN_ELSE:
        head->parts[2] = node;
        head->filled = 1;
        return true;
    // Parts 0 to 2 are the three header parts; the first and the third may be NULL.
    case ESSL_TOKEN_FOR:
        head->parts[3] = node;
        head->filled = 1;
        return true;
    case ESSL_STATEMENT_FUNCTION_BODY:
        state->body = node;
        state->done = true;
        return true;
    // Blocks and labels append the node to their collector and stay open for more.
    default:
        return essl_node_append_child(parser->log, head->collector, node, parser->tree_pool) != 0;
    }
}

// Blocks, labels and the function body do not complete by themselves. The false for the function
// body also stops the closing loop at the bottom of the stack, so the loop cannot run past it.
bool essl_pcompleted(const essl_statement_entry *entry)
{
    switch (entry->kind) {
    case ESSL_TOKEN_IF:
    case ESSL_TOKEN_ELSE:
    case ESSL_TOKEN_WHILE:
    case ESSL_TOKEN_FOR:
    case ESSL_TOKEN_SWITCH:
        return entry->filled != 0;
    case ESSL_TOKEN_DO:
        return entry->condition_filled != 0;
    default:
        return false;
    }
}

// The first child of a case is its value, so a count of 1 means that no statement follows; a
// default has no value, so there the count is 0.
bool essl_plabel_is_empty(const essl_node *node)
{
    return (essl_node_kind(node) == ESSL_NODE_CASE && node->child_count <= 1) ||
           (essl_node_kind(node) == ESSL_NODE_DEFAULT && node->child_count == 0);
}

// Builds the head's node, removes it and hands the node outward.
bool essl_pclose_one(essl_parser *parser, essl_pbody *state)
{
    // The head must be complete, which callers check through essl_pcompleted. Of the kinds that
    // can be complete, only a switch reaches the default branch.
    essl_statement_entry *head = parser->statements;
    cmpbep_pool *pool = parser->tree_pool;
    essl_node **p = head->parts;
    essl_node *node = nullptr;
    switch (head->kind) {
    case ESSL_TOKEN_IF:
        node = essl_node_new_if(pool, p[0], p[1], nullptr);
        break;
    case ESSL_TOKEN_ELSE:
        node = essl_node_new_if(pool, p[0], p[1], p[2]);
        break;
    case ESSL_TOKEN_WHILE:
        node = essl_node_new_while(pool, p[0], p[1]);
        break;
    case ESSL_TOKEN_DO:
        node = essl_node_new_do_while(pool, p[0], p[1]);
        break;
    case ESSL_TOKEN_FOR:
        node = essl_node_new_for(pool, p[0], p[1], p[2], p[3]);
        break;
    default: {
        node = essl_node_new_switch(pool, p[0], p[1]);
        // Only the last label is tested, since an empty label before another one simply shares its
        // statements: "case 0: case 1: x;" passes, "case 0: x; default: }" is reported. The switch
        // node is kept even after the message.
        const essl_node *body = p[1];
        if (body != nullptr && essl_node_kind(body) == ESSL_NODE_COMPOUND && body->child_count != 0 &&
            essl_plabel_is_empty(body->children[body->child_count - 1]))
            essl_preport(parser, "%s", "no statement between a label and the end of the switch statement\n");
        // With the record gone, labels and break refer to the enclosing switch again, if there is
        // one.
        parser->switches = parser->switches->link;
        break;
    }
    }
    if (node == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    essl_pplace(node, head);
    // This must be read before the scope is restored below: for a while or for loop it is the
    // scope that holds the variables of the header.
    node->op.scope = parser->current_scope;
    // Matches the increment made when the loop was opened.
    if (essl_pis_loop(head->kind))
        parser->loop_depth--;
    if (head->scope_flag)
        parser->current_scope = head->saved_scope;
    // Unlinked first, or essl_phand would give the node to its own entry.
    parser->statements = head->link;
    return essl_phand(parser, state, node);
}

// The closing rule.
bool essl_pclose_completed(essl_parser *parser, essl_pbody *state)
{
    // One statement can close several constructs. In "if (a) while (b) x;" the x completes the
    // while, whose node completes the if, which closes in the next round.
    while (!state->done && essl_pcompleted(parser->statements))
        if (!essl_pclose_one(parser, state))
            return false;
    return true;
}

// After a statement was handed over.
bool essl_pfinish_statement(essl_parser *parser, essl_pbody *state)
{
    // Complete constructs stay open while an else follows, because one of them may own it. In "if
    // (a) if (b) x; else y;" the inner if must still be on the stack when essl_pelse runs; without
    // the else both close here.
    if (state->done || essl_parser_peek(parser, nullptr) == ESSL_TOKEN_ELSE)
        return true;
    return essl_pclose_completed(parser, state);
}

// The label must be the head. Its node goes to the entry below it, and as a label opens no scope
// there is none to restore.
bool essl_pclose_label(essl_parser *parser, essl_pbody *state)
{
    essl_statement_entry *label = parser->statements;
    parser->statements = label->link;
    return essl_phand(parser, state, label->collector);
}

bool essl_pright_brace(essl_parser *parser, essl_pbody *state)
{
    if (!essl_pclose_completed(parser, state))
        return false;
    // The label lies above its block on the stack, so it has to go before the "{" entry can become
    // the head.
    if (essl_pis_label(parser->statements->kind) &&
        (!essl_pclose_label(parser, state) || !essl_pclose_completed(parser, state)))
        return false;
    essl_statement_entry *head = parser->statements;
    // Either no block is open at all, or a construct such as "if (a)" still waits for its
    // statement. The "}" is left unread in both cases.
    if (head->kind != ESSL_TOKEN_LEFT_BRACE) {
        if (head->kind == ESSL_STATEMENT_FUNCTION_BODY)
            return essl_preport(parser, "No matching %s found\n", "{");
        return essl_preport(parser, "Expected literal or '(', got '%s'\n", "}");
    }
    essl_parser_consume(parser);
    essl_node *block = head->collector;
    // The block records its scope before the outer one is restored. For a block that shares its
    // scope nothing is restored here.
    block->op.scope = parser->current_scope;
    if (head->scope_flag)
        parser->current_scope = head->saved_scope;
    parser->statements = head->link;
    return essl_phand(parser, state, block) && essl_pfinish_statement(parser, state);
}

// The scope of a for or while was opened for its header, and that of a function body is already
// current when parsing begins, so their blocks join it: header names and the names of the block
// live in one scope. A block under if, else, do, switch or another block gets a new scope.
bool essl_pleft_brace(essl_parser *parser)
{
    const uint32_t below = parser->statements->kind;
    const bool shares = below == ESSL_STATEMENT_FUNCTION_BODY || below == ESSL_TOKEN_FOR || below == ESSL_TOKEN_WHILE;
    essl_parser_consume(parser);
    essl_scope *outer = parser->current_scope;
    if (!shares && essl_popen_scope(parser) == nullptr)
        return false;
    essl_statement_entry *entry = essl_ppush(parser, ESSL_TOKEN_LEFT_BRACE, outer);
    if (entry == nullptr)
        return false;
    // Only a block that opened a scope may restore one; otherwise "}" would end the loop's scope
    // before the loop itself closes.
    entry->scope_flag = !shares;
    entry->collector = essl_node_new_block(parser->tree_pool);
    if (entry->collector == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    essl_pplace(entry->collector, entry);
    return true;
}

// "(" condition ")".
essl_node *essl_pparenthesised_condition(essl_parser *parser)
{
    // Both parentheses are consumed here, because the condition parser stops in front of its
    // terminator.
    if (!essl_parser_expect(parser, ESSL_TOKEN_LEFT_PAREN, nullptr))
        return nullptr;
    essl_node *condition = essl_parse_condition(parser, ESSL_TOKEN_RIGHT_PAREN);
    if (condition == nullptr || !essl_parser_expect(parser, ESSL_TOKEN_RIGHT_PAREN, nullptr))
        return nullptr;
    return condition;
}

bool essl_pelse(essl_parser *parser, essl_pbody *state)
{
    essl_parser_consume(parser);
    // Searches outward for the if that owns the else, closing complete constructs on the way. In
    // "if (a) while (b) x; else y;" the while closes first, its node fills the if, and the next
    // round finds that if.
    for (;;) {
        essl_statement_entry *head = parser->statements;
        if (head->kind == ESSL_TOKEN_IF && head->filled) {
            // The entry is turned into an else in place, keeping its condition and first branch,
            // and waits for one more statement. A second else cannot match it again, since its
            // kind is no longer if.
            head->kind = ESSL_TOKEN_ELSE;
            head->filled = 0;
            return true;
        }
        // An incomplete head, such as an open block, means that no if is waiting here.
        if (!essl_pcompleted(head))
            return essl_preport(parser, "%s", "else statement not preceded by if\n");
        if (!essl_pclose_one(parser, state))
            return false;
    }
}

bool essl_pwhile(essl_parser *parser, essl_pbody *state)
{
    essl_parser_consume(parser);
    essl_statement_entry *head = parser->statements;
    // After a finished do body, while is the tail of that do and not a new loop. The scopes of the
    // body have ended by now, so the condition does not see names declared in it.
    if (head->kind == ESSL_TOKEN_DO && head->filled && !head->condition_filled) {
        essl_node *condition = essl_pparenthesised_condition(parser);
        if (condition == nullptr || !essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr))
            return false;
        head->parts[1] = condition;
        head->condition_filled = 1;
        return essl_pfinish_statement(parser, state);
    }
    // The scope is opened before the condition is parsed, so a variable declared there belongs to
    // the loop and ends with it.
    essl_scope *outer = essl_popen_scope(parser);
    if (outer == nullptr)
        return false;
    essl_node *condition = essl_pparenthesised_condition(parser);
    if (condition == nullptr)
        return false;
    // The entry is pushed only after the condition was read. A failure above leaves nothing on the
    // stack, and the main loop puts the scope back.
    essl_statement_entry *entry = essl_ppush(parser, ESSL_TOKEN_WHILE, outer);
    if (entry == nullptr)
        return false;
    entry->scope_flag = 1;
    entry->parts[0] = condition;
    parser->loop_depth++;
    return true;
}

// Stands in for the missing condition of "for (;;)", so that a for node has a condition in part 1
// in every case.
essl_node *essl_ptrue(essl_parser *parser)
{
    essl_node *node = essl_node_new_constant(parser->tree_pool, 1);
    if (node == nullptr) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    node->datum.constant.values[0] = 1;
    node->type = essl_type_store_get(parser->types, ESSL_TYPE_BOOL, 1, ESSL_PRECISION_HIGH, 0);
    essl_parser_set_position(parser, node);
    return node->type != nullptr ? node : (essl_parser_out_of_memory(parser), nullptr);
}

// Declarations into a block of their own; the block or its one node.
essl_node *essl_pdeclaration_node(essl_parser *parser)
{
    essl_node *block = essl_node_new_block(parser->tree_pool);
    if (block == nullptr)
        return essl_parser_out_of_memory(parser), nullptr;
    essl_parser_set_position(parser, block);
    essl_node *function = nullptr;
    if (!essl_parse_declaration(parser, block, &function))
        return nullptr;
    if (function != nullptr)
        return essl_preport(parser, "%s", "Function declarations are only allowed at global scope\n"), nullptr;
    // Callers need exactly one node: "int a;" gives its declaration alone, "int a, b;" the block
    // with both. If nothing was appended, the empty block is returned, so NULL still means
    // failure.
    return block->child_count == 1 ? block->children[0] : block;
}

bool essl_pfor(essl_parser *parser)
{
    essl_parser_consume(parser);
    // Opened before the first header part, so that a loop variable is visible in the other parts
    // and in the body.
    essl_scope *outer = essl_popen_scope(parser);
    if (outer == nullptr || !essl_parser_expect(parser, ESSL_TOKEN_LEFT_PAREN, nullptr))
        return false;
    essl_node *parts[3] = {};
    // An empty first part stays NULL, as does an empty third part below.
    if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_SEMICOLON) {
        parts[0] = essl_tokens_start_declaration(parser)
                       ? essl_pdeclaration_node(parser)
                       : essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, ESSL_TOKEN_UNKNOWN);
        if (parts[0] == nullptr)
            return false;
    }
    if (!essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr))
        return false;
    parts[1] = essl_parser_peek(parser, nullptr) == ESSL_TOKEN_SEMICOLON
                   ? essl_ptrue(parser)
                   : essl_parse_condition(parser, ESSL_TOKEN_SEMICOLON);
    if (parts[1] == nullptr || !essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr))
        return false;
    if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_RIGHT_PAREN) {
        parts[2] = essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, ESSL_TOKEN_RIGHT_PAREN);
        if (parts[2] == nullptr)
            return false;
    }
    if (!essl_parser_expect(parser, ESSL_TOKEN_RIGHT_PAREN, nullptr))
        return false;
    essl_statement_entry *entry = essl_ppush(parser, ESSL_TOKEN_FOR, outer);
    if (entry == nullptr)
        return false;
    entry->scope_flag = 1;
    entry->parts[0] = parts[0];
    entry->parts[1] = parts[1];
    entry->parts[2] = parts[2];
    parser->loop_depth++;
    return true;
}

bool essl_pswitch(essl_parser *parser)
{
    essl_parser_consume(parser);
    essl_node *condition = essl_pparenthesised_condition(parser);
    if (condition == nullptr)
        return false;
    // The switch opens no scope; the "{" of its body does. scope_flag therefore stays unset.
    essl_statement_entry *entry = essl_ppush(parser, ESSL_TOKEN_SWITCH, parser->current_scope);
    auto *record = static_cast<essl_switch_record *>(cmpbep_pool_alloc(&parser->temporary, sizeof(essl_switch_record)));
    if (entry == nullptr || record == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    entry->parts[0] = condition;
    // essl_plabel uses this link to tell which stack entries lie inside the switch.
    record->entry = entry;
    record->link = parser->switches;
    parser->switches = record;
    return true;
}

bool essl_plabel(essl_parser *parser, essl_pbody *state, uint32_t code)
{
    const char *label_name = essl_token_kind_name(code);
    essl_parser_consume(parser);
    essl_node *label = nullptr;
    if (code == ESSL_TOKEN_CASE) {
        essl_node *value = essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, ESSL_TOKEN_COLON);
        if (value == nullptr)
            return false;
        label = essl_node_new_case(parser->tree_pool, value);
    } else
        label = essl_node_new_default(parser->tree_pool);
    if (label == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    essl_parser_set_position(parser, label);
    if (!essl_parser_expect(parser, ESSL_TOKEN_COLON, nullptr))
        return false;
    // The previous label ends here, so that labels become siblings in the switch's block and do
    // not nest.
    if (essl_pis_label(parser->statements->kind) && !essl_pclose_label(parser, state))
        return false;
    essl_switch_record *record = parser->switches;
    if (record == nullptr)
        essl_preport(parser, "%s label not within a switch statement\n", label_name);
    else {
        const essl_statement_entry *block = nullptr;
        bool nested = false;
        // Walks from the head down to the switch's own entry, so block ends as the entry right
        // above it, normally the "{" of the body. In "switch (x) { case 0: if (a) { case 1:" the
        // walk meets the if, and nested becomes true.
        for (const essl_statement_entry *entry = parser->statements; entry != record->entry; entry = entry->link) {
            nested = nested || essl_pis_control(entry->kind);
            block = entry;
        }
        // Statements before the first label were appended to the block itself, so any child at
        // this point came too early.
        if (record->case_count + record->default_count == 0 && block != nullptr &&
            block->kind == ESSL_TOKEN_LEFT_BRACE && block->collector->child_count != 0)
            essl_preport(parser, "%s", "no statements are allowed before first case statement\n");
        if (nested)
            essl_preport(parser, "%s label can't be nested inside control flow\n", label_name);
        // Under control flow the head is never the switch's block; one
        // message says enough.
        else if (block == nullptr || block != parser->statements || block->kind != ESSL_TOKEN_LEFT_BRACE)
            _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position,
                               "Expected token '%s', found '%s'\n", "{", label_name);
        // The messages about labels do not stop the parse; the label is still counted and opened.
        if (code == ESSL_TOKEN_DEFAULT && record->default_count != 0)
            essl_preport(parser, "%s", "multiple default labels in one switch\n");
        if (code == ESSL_TOKEN_DEFAULT)
            record->default_count++;
        else
            record->case_count++;
    }
    // The label node is its own collector: the statements that follow become its children, after
    // the value in the case of a case.
    essl_statement_entry *entry = essl_ppush(parser, code, parser->current_scope);
    if (entry == nullptr)
        return false;
    entry->collector = label;
    return true;
}

// break, continue, discard and return, with their ";".
essl_node *essl_pjump(essl_parser *parser, uint32_t code)
{
    essl_parser_consume(parser);
    uint32_t kind = ESSL_NODE_DISCARD;
    essl_node *value = nullptr;
    if (code == ESSL_TOKEN_BREAK) {
        // A break needs a loop or a switch, whereas continue below accepts only a loop, even
        // inside a switch.
        if (parser->loop_depth == 0 && parser->switches == nullptr)
            return essl_preport(parser, "%s", "break statement not within loop or switch\n"), nullptr;
        kind = ESSL_NODE_BREAK;
    } else if (code == ESSL_TOKEN_CONTINUE) {
        if (parser->loop_depth == 0)
            return essl_preport(parser, "%s", "continue used outside of loop body\n"), nullptr;
        kind = ESSL_NODE_CONTINUE;
    } else if (code == ESSL_TOKEN_RETURN) {
        kind = ESSL_NODE_RETURN;
        // A plain "return;" keeps value NULL. Whether a value fits the function's return type is
        // not checked here.
        if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_SEMICOLON) {
            value = essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, ESSL_TOKEN_UNKNOWN);
            if (value == nullptr)
                return nullptr;
        }
        // current_function must be set before the body is parsed. The flag is raised by a return
        // anywhere in main, with or without a value.
        const essl_symbol *function = parser->current_function->op.symbol;
        if (cmpbep_string_equal(function->name, function->name_length, "main", 4))
            parser->return_in_main = 1;
    }
    essl_node *node = essl_node_new_jump(parser->tree_pool, kind, value);
    if (node == nullptr)
        return essl_parser_out_of_memory(parser), nullptr;
    essl_parser_set_position(parser, node);
    // The return node leads back to the declaration of its function.
    if (kind == ESSL_NODE_RETURN)
        node->op.pointer = parser->current_function;
    return essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr) ? node : nullptr;
}

bool essl_pdeclaration(essl_parser *parser, essl_pbody *state)
{
    essl_statement_entry *head = parser->statements;
    // In a block or label the declarations go straight into the collector, so "int a, b;" adds its
    // nodes there without a block around them. Such entries do not complete, so no closing step is
    // needed.
    if (essl_pcollects(head)) {
        essl_node *function = nullptr;
        return essl_parse_declaration(parser, head->collector, &function) &&
               (function == nullptr ||
                essl_preport(parser, "%s", "Function declarations are only allowed at global scope\n")) &&
               essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr);
    }
    // Other constructs have one slot for their statement, so the declarations are reduced to one
    // node.
    essl_node *node = essl_pdeclaration_node(parser);
    if (node == nullptr || !essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr))
        return false;
    return essl_phand(parser, state, node) && essl_pfinish_statement(parser, state);
}

// A statement that is not a block, directly under an if, else or do, has a
// scope of its own.
bool essl_pstatement_scope(essl_parser *parser, uint32_t code)
{
    // Runs before each statement. for and while are left out because they already have a scope,
    // and a "{" opens its own. The scope lasts until essl_phand delivers the statement, however
    // many constructs are opened inside it.
    essl_statement_entry *head = parser->statements;
    const bool waiting = ((head->kind == ESSL_TOKEN_IF || head->kind == ESSL_TOKEN_ELSE) && !head->filled) ||
                         (head->kind == ESSL_TOKEN_DO && !head->filled);
    if (!waiting || code == ESSL_TOKEN_LEFT_BRACE || head->statement_scope != nullptr)
        return true;
    essl_scope *outer = essl_popen_scope(parser);
    head->statement_scope = outer;
    return outer != nullptr;
}

bool essl_pstatement(essl_parser *parser, essl_pbody *state, uint32_t code)
{
    essl_node *node = nullptr;
    // A reserved word ("switch", "case" and "default" in ESSL 1.00) opens no
    // construct; the expression parser refuses it.
    switch (essl_scanner_is_reserved(parser->lexer->scanner, code) ? ESSL_TOKEN_UNKNOWN : code) {
    case ESSL_TOKEN_LEFT_BRACE:
        return essl_pleft_brace(parser);
    case ESSL_TOKEN_RIGHT_BRACE:
        return essl_pright_brace(parser, state);
    case ESSL_TOKEN_IF: {
        // The condition is parsed first, so a bad one leaves no entry behind.
        essl_parser_consume(parser);
        essl_node *condition = essl_pparenthesised_condition(parser);
        essl_statement_entry *entry =
            condition != nullptr ? essl_ppush(parser, ESSL_TOKEN_IF, parser->current_scope) : nullptr;
        if (entry != nullptr)
            entry->parts[0] = condition;
        return entry != nullptr;
    }
    case ESSL_TOKEN_ELSE:
        return essl_pelse(parser, state);
    case ESSL_TOKEN_WHILE:
        return essl_pwhile(parser, state);
    case ESSL_TOKEN_DO:
        essl_parser_consume(parser);
        // Pushed at once, since a do starts with its body; the condition comes later through
        // essl_pwhile.
        if (essl_ppush(parser, ESSL_TOKEN_DO, parser->current_scope) == nullptr)
            return false;
        parser->loop_depth++;
        return true;
    case ESSL_TOKEN_FOR:
        return essl_pfor(parser);
    case ESSL_TOKEN_SWITCH:
        return essl_pswitch(parser);
    case ESSL_TOKEN_CASE:
    case ESSL_TOKEN_DEFAULT:
        return essl_plabel(parser, state, code);
    case ESSL_TOKEN_BREAK:
    case ESSL_TOKEN_CONTINUE:
    case ESSL_TOKEN_DISCARD:
    case ESSL_TOKEN_RETURN:
        node = essl_pjump(parser, code);
        break;
    case ESSL_TOKEN_SEMICOLON:
        essl_parser_consume(parser);
        // An empty statement becomes an empty block, so a construct such as "while (a);" still
        // receives a node.
        node = essl_node_new_block(parser->tree_pool);
        if (node == nullptr)
            return essl_parser_out_of_memory(parser) != 0;
        essl_parser_set_position(parser, node);
        break;
    default:
        if (essl_tokens_start_declaration(parser))
            return essl_pdeclaration(parser, state);
        node = essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, ESSL_TOKEN_UNKNOWN);
        if (node != nullptr && !essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr))
            node = nullptr;
        break;
    }
    // Shared end of the cases that made a whole statement. Constructs and blocks return earlier,
    // as their nodes are handed over only when they close.
    return node != nullptr && essl_phand(parser, state, node) && essl_pfinish_statement(parser, state);
}

} // namespace

essl_node *essl_parse_function_body(essl_parser *parser)
{
    essl_pbody state{nullptr, false};
    // These belong to one body and must not carry over from the previous function.
    parser->statements = nullptr;
    parser->switches = nullptr;
    parser->loop_depth = 0;
    // The bottom entry stays on the stack for the whole parse, so handlers can read the head
    // without testing for NULL.
    if (essl_ppush(parser, ESSL_STATEMENT_FUNCTION_BODY, parser->current_scope) == nullptr)
        return nullptr;
    while (!state.done) {
        const uint32_t code = essl_parser_peek(parser, nullptr);
        if (code == ESSL_TOKEN_END_OF_FILE) {
            // Asks for a "}" for each open block and for the body itself; constructs without
            // braces add no message.
            for (const essl_statement_entry *entry = parser->statements; entry != nullptr; entry = entry->link)
                if (entry->kind == ESSL_TOKEN_LEFT_BRACE || entry->kind == ESSL_STATEMENT_FUNCTION_BODY)
                    essl_parser_report_expected(parser, ESSL_TOKEN_RIGHT_BRACE);
            break;
        }
        // Taken before a statement scope can be opened, so that recovery also drops the scopes
        // opened by the failed statement.
        essl_scope *scope = parser->current_scope;
        if (!essl_pstatement_scope(parser, code))
            break;
        if (essl_pstatement(parser, &state, code))
            continue;
        // Syntax errors are recovered from below, but without memory there is no point in going
        // on.
        if (parser->log->out_of_memory)
            break;
        const int whole = essl_parser_skip_whole_statement(parser);
        parser->current_scope = scope;
        // A construct waiting for the statement that was skipped takes an
        // empty one, so that the rest of the body is not blamed for it.
        if (whole && !essl_pcollects(parser->statements) && parser->statements->kind != ESSL_STATEMENT_FUNCTION_BODY &&
            !essl_pcompleted(parser->statements) &&
            !(parser->statements->kind == ESSL_TOKEN_DO && parser->statements->filled)) {
            // After "if (a) x = ;" the if gets an empty block and closes, or stays open for a
            // following else. A do that already has its body is left out, as it waits for while
            // and not for a statement.
            essl_node *empty = essl_node_new_block(parser->tree_pool);
            if (empty == nullptr || !essl_phand(parser, &state, empty) || !essl_pfinish_statement(parser, &state))
                break;
        }
    }
    // The entries live in the temporary pool, which is reset later, so no pointers to them may
    // remain.
    parser->statements = nullptr;
    parser->switches = nullptr;
    // A body is also returned after recovered errors; only the log tells whether there were any.
    return state.done ? state.body : nullptr;
}

essl_node *essl_parse_condition(essl_parser *parser, uint32_t terminator)
{
    const uint32_t code = essl_parser_peek(parser, nullptr);
    // The reserved word is reported and dropped, and the rest is read as an expression so that
    // parsing can go on.
    if (essl_scanner_is_reserved(parser->lexer->scanner, code)) {
        essl_parser_consume(parser);
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0003, parser->position, "Keyword '%s' is reserved\n",
                           essl_token_kind_name(code));
        return essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, terminator);
    }
    // A type name followed by "(" is a constructor: "bool(x)" is an expression, while "bool b = x"
    // is a declaration.
    if (!essl_tokens_start_declaration(parser) || essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_LEFT_PAREN)
        return essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, terminator);
    essl_qualifiers qualifiers;
    essl_qualifiers_init(&qualifiers);
    essl_token_slot name;
    essl_type *type = essl_parse_fully_specified_type(parser, ESSL_TYPE_CONTEXT_DECLARATION, &qualifiers);
    if (type == nullptr || !essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
        return nullptr;
    // Position of the name, saved because parsing the initialiser moves the parser on; the
    // message, the symbol and the node all use it.
    const uint32_t at = parser->position;
    if (!essl_parser_expect(parser, ESSL_TOKEN_ASSIGN, nullptr))
        return nullptr;
    // The initialiser is parsed before the name is entered into the scope, so in "bool b = b" the
    // second b refers to an outer variable.
    essl_node *initialiser = essl_parse_expression(parser, ESSL_EXPRESSION_INITIALISER, terminator);
    if (initialiser == nullptr)
        return nullptr;
    // Only the current scope is searched: hiding an outer name is allowed, repeating one of the
    // same scope is not.
    if (essl_scope_lookup_local(parser->current_scope, name.text, name.length) != nullptr) {
        const char *text = essl_parser_name(parser, name.text, name.length);
        if (text != nullptr)
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0024, at, "Symbol '%s' redeclared\n", text);
        return nullptr;
    }
    essl_symbol *symbol =
        essl_symbol_new(parser->tree_pool, name.text, name.length, type, &qualifiers, ESSL_SCOPE_CLASS_LOCAL, 0, 0, at);
    essl_node *node = symbol != nullptr ? essl_node_new_variable_decl(parser->tree_pool, symbol, initialiser) : nullptr;
    // Duplicates were ruled out above, so a failed insertion is treated as lack of memory.
    if (node == nullptr || !essl_scope_insert_symbol(parser->current_scope, name.text, name.length, symbol)) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    node->source_offset = at;
    node->location_valid = 1;
    return node;
}
