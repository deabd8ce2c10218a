/*
 * Turns an encoded token stream into text in two passes. The first decodes the bytes into
 * dump_token records; the second spells them in order and uses line_starts, the bracket depths and
 * the previous text to put a line break, a space or nothing between them. Decoding comes first
 * because a node id or a name opens a line only when a colon follows, which takes a look at the
 * next token. A dump_state lives for one dump, so numbering starts from zero in every call.
 */
#include "tests/support/vexa_lir_text_dump.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <vector>

#include "compiler/lir/text/vexa_lir_text.h"

namespace {

struct dump_token {
    uint64_t kind;
    uint64_t number;
    std::string text;
};

struct dump_state {
    std::map<uint64_t, uint32_t> values;
    std::map<std::string, uint32_t> labels;

    std::string value(uint64_t id)
    {
        // size() is read before the insertion and emplace leaves a known id alone, so ids 57, 12,
        // 57 come out as %0, %1, %0.
        auto found = values.emplace(id, uint32_t(values.size())).first;
        return "%" + std::to_string(found->second);
    }

    // Label definitions and jump targets share this map, so a block first named by a forward jump
    // keeps that number at its own label.
    std::string label(const std::string &name)
    {
        auto found = labels.emplace(name, uint32_t(labels.size())).first;
        return "bb" + std::to_string(found->second);
    }
};

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    // The unsigned type keeps high bytes from being sign-extended: 0xe9 becomes the four
    // characters \xe9, which fit the escape buffer.
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Spelling a value or label may assign its number, so tokens must be spelled in stream order.
std::string spell(dump_state &state, const dump_token &t)
{
    char buffer[64];
    switch (t.kind) {
    case LIR_TOKEN_INT:
        return std::to_string(t.number);
    case LIR_TOKEN_VALUE:
        return state.value(t.number);
    case LIR_TOKEN_SWIZZLE_LANES:
    case LIR_TOKEN_COMBINE_LANES:
        return "lanes" + quoted(t.text);
    case LIR_TOKEN_WORD:
        return t.text;
    case LIR_TOKEN_NAME:
        return quoted(t.text);
    case LIR_TOKEN_SECTION:
        return "section " + t.text;
    case LIR_TOKEN_LABEL:
        return state.label(t.text) + ":";
    case LIR_TOKEN_TARGET_LABEL:
        return state.label(t.text);
    default: {
        const char *spelling = lir_text_token_spelling(t.kind, buffer, sizeof buffer);
        return spelling != nullptr ? spelling : "?" + std::to_string(t.kind);
    }
    }
}

// The depths are those before token i, so an opening brace is judged from outside and a closing
// one from inside.
bool line_starts(const std::vector<dump_token> &tokens, size_t i, int braces, int parens)
{
    const uint64_t kind = tokens[i].kind;
    const bool colon_next = i + 1 < tokens.size() && tokens[i + 1].kind == LIR_TOKEN_COLON;
    switch (kind) {
    case LIR_TOKEN_SECTION:
    case LIR_TOKEN_FUNCTION:
    case LIR_TOKEN_LABEL:
    case LIR_TOKEN_JUMP:
    case LIR_TOKEN_BRD:
    case LIR_TOKEN_BRND:
        return true;
    case LIR_TOKEN_VALUE:
        return colon_next;
    case LIR_TOKEN_NAME:
        return colon_next && braces == 0 && parens == 0;
    default:
        return kind == LIR_TOKEN_OPCODE_BASE + CMPBE_OP_RETURN_VALUES && braces > 0;
    }
}

} // namespace

std::string vexa_lir_text_dump(const void *data, size_t size)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    // The size test comes first so that memcmp does not read past a short input.
    if (size < LIR_TEXT_HEADER_SIZE || memcmp(bytes, lir_text_header, LIR_TEXT_HEADER_SIZE) != 0)
        return "<no header>\n";
    std::vector<dump_token> tokens;
    bool truncated = false;
    for (size_t at = LIR_TEXT_HEADER_SIZE; at < size;) {
        dump_token t{0, 0, {}};
        if (!lir_text_decode_varint(bytes, size, &at, &t.kind)) {
            truncated = true;
            break;
        }
        const uint32_t payload = lir_text_token_payload(t.kind);
        if (payload == LIR_TEXT_PAYLOAD_NUMBER && !lir_text_decode_varint(bytes, size, &at, &t.number)) {
            truncated = true;
            break;
        }
        if (payload == LIR_TEXT_PAYLOAD_STRING) {
            // A string without its terminating zero ends the decoding; the incomplete token is
            // dropped, and those before it are still rendered.
            const void *end = memchr(bytes + at, 0, size - at);
            if (end == nullptr) {
                truncated = true;
                break;
            }
            const size_t length = static_cast<size_t>(static_cast<const uint8_t *>(end) - (bytes + at));
            t.text.assign(reinterpret_cast<const char *>(bytes + at), length);
            at += length + 1;
        }
        tokens.push_back(std::move(t));
    }

    dump_state state;
    std::string out = "BIR 1";
    std::string previous;
    int braces = 0;
    int parens = 0;
    bool in_block = false;
    for (size_t i = 0; i < tokens.size(); i++) {
        const uint64_t kind = tokens[i].kind;
        std::string text = spell(state, tokens[i]);
        if (line_starts(tokens, i, braces, parens)) {
            if (kind == LIR_TOKEN_LABEL)
                in_block = true;
            else if (kind == LIR_TOKEN_SECTION || kind == LIR_TOKEN_FUNCTION || kind == LIR_TOKEN_NAME)
                in_block = false;
            // Nodes and terminators after a label are indented by two spaces, while the label
            // itself stays at the margin.
            out += in_block && kind != LIR_TOKEN_LABEL ? "\n  " : "\n";
        } else if (kind == LIR_TOKEN_BRACE_CLOSE && braces == 1 && in_block) {
            // The brace that ends a function.
            out += "\n";
            in_block = false;
        } else if (previous != "(" && previous != "<" && previous != "[" && previous != "{" && text != "," &&
                   text != ":" && text != "(" && text != ")" && text != ">" && text != "]" && text != "}") {
            out += " ";
        }
        out += text;
        previous = text;
        // Updated after the token is placed, so the brace that closes a function still sees a
        // depth of 1 above.
        braces += kind == LIR_TOKEN_BRACE_OPEN ? 1 : kind == LIR_TOKEN_BRACE_CLOSE ? -1 : 0;
        parens += kind == LIR_TOKEN_PAREN_OPEN ? 1 : kind == LIR_TOKEN_PAREN_CLOSE ? -1 : 0;
    }
    if (truncated)
        out += " <truncated>";
    return out + "\n";
}
