#include <string.h>

#include <initializer_list>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace {

// Reads the pragma text from left to right.
struct essl_ppragma_cursor {
    const char *text;
    int32_t length;
    // Offset of the next unread character. A take that fails leaves it alone, so alternatives can
    // be tried one after another.
    int32_t at;

    bool at_end() const { return at >= length; }
    void skip_blanks()
    {
        while (!at_end() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\v' || text[at] == '\f'))
            at++;
    }
    // Takes the word when it comes next.
    bool take(const char *word)
    {
        const int32_t n = static_cast<int32_t>(strlen(word));
        // Compares only the front of the remaining text, so taking "on" from "on )" leaves " )"
        // for the next step.
        if (cmpbep_string_prefix_cmp(text + at, length - at, word, n) != 0)
            return false;
        at += n;
        return true;
    }
};

bool essl_ppragma_is(const essl_ppragma_cursor &cursor, const char *word)
{
    // Compares everything that is left, so text after the word, even a blank, prevents a match.
    return cmpbep_string_equal(cursor.text + cursor.at, cursor.length - cursor.at, word,
                               static_cast<int32_t>(strlen(word)));
}

// "STDGL invariant ( all )" with any blanks between the words; the caller has
// taken "STDGL".
bool essl_ppragma_invariant_all(essl_ppragma_cursor cursor)
{
    // The cursor is a copy, so the caller's position does not move. Text after the closing ')'
    // makes the answer false.
    for (const char *word : {"invariant", "(", "all", ")"}) {
        cursor.skip_blanks();
        if (!cursor.take(word))
            return false;
    }
    cursor.skip_blanks();
    return cursor.at_end();
}

struct essl_ppragma_flag {
    const char *text;
    uint8_t essl_extension_state::*flag;
};

} // namespace

// Parses "name ( on )" or "name ( off )" with optional blanks. *flag is written only after the
// whole text has been accepted, and a null flag asks for the syntax check alone. Bad syntax gives
// a warning and 0.
int essl_pragma_on_off(essl_error_log *log, const char *text, int32_t length, const char *name, int32_t name_length,
                       uint32_t source_offset, uint8_t *flag)
{
    essl_ppragma_cursor cursor{text, length, name_length};
    uint8_t value = 0;
    cursor.skip_blanks();
    bool ok = cursor.take("(");
    if (ok) {
        cursor.skip_blanks();
        if (cursor.take("on"))
            value = 1;
        else
            ok = cursor.take("off");
    }
    if (ok) {
        cursor.skip_blanks();
        ok = cursor.take(")");
    }
    if (ok) {
        cursor.skip_blanks();
        ok = cursor.at_end();
    }
    if (!ok) {
        _essl_error_report_warning(log, ESSL_ERROR_CODE_PREPROCESSOR, source_offset,
                                   "'#pragma %.*s (on/off)' is specified incorrectly\n", name_length, name);
        return 0;
    }
    if (flag != nullptr)
        *flag = value;
    return 1;
}

int essl_pragma(essl_extension_state *state, const char *text, int32_t length, uint32_t source_offset)
{
    static const essl_ppragma_flag exact_flags[] = {
        {"disable_vertex_shader_output_rewrites", &essl_extension_state::disable_vertex_shader_output_rewrites},
        {"disable_alpha_to_coverage", &essl_extension_state::disable_alpha_to_coverage},
        {"atest_wait_on_6_7", &essl_extension_state::atest_wait_on_6_7},
    };
    static const essl_ppragma_flag structured_flags[] = {
        {"use_input_structured_buffer", &essl_extension_state::use_input_structured_buffer},
        {"use_output_structured_buffer", &essl_extension_state::use_output_structured_buffer},
    };
    essl_ppragma_cursor cursor{text, length, 0};
    // The directive's own blank may still lead the text.
    cursor.skip_blanks();
    for (const essl_ppragma_flag &entry : exact_flags)
        if (essl_ppragma_is(cursor, entry.text)) {
            state->*entry.flag = 1;
            return 1;
        }
    // From here on the target and its options are read, so both must be set; the exact names above
    // need only the state.
    essl_compiler_options *options = state->target->options;
    // Kept before any take moves the cursor, because essl_pragma_on_off expects the name at the
    // front of its text.
    const char *rest = cursor.text + cursor.at;
    const int32_t rest_length = cursor.length - cursor.at;
    if (cursor.take("STDGL")) {
        if (!essl_ppragma_invariant_all(cursor))
            return 1;
        // Reported, and still in force: the error fails the compile anyway.
        if (state->target->kind == LIR_SHADER_FRAGMENT && state->version != ESSL_VERSION_100)
            _essl_error_report(state->log, ESSL_ERROR_CODE_PREPROCESSOR, source_offset,
                               "'#pragma STDGL invariant (all)' declaration can't be used in fragment shaders\n");
        state->invariant_all = 1;
        return 1;
    }
    // The argument is checked for syntax but changes nothing.
    if (cursor.take("debug"))
        return essl_pragma_on_off(state->log, rest, rest_length, "debug", 5, source_offset, nullptr);
    if (cursor.take("optimize")) {
        uint8_t on = 0;
        if (!essl_pragma_on_off(state->log, rest, rest_length, "optimize", 8, source_offset, &on))
            return 0;
        // Goes into the target's options rather than the extension state: on selects level 2, off
        // level 0.
        options->optimization_level = on ? 2 : 0;
        return 1;
    }
    // These names take effect only when the SPIR-V path is on and the GPU has the feature;
    // otherwise they are ignored without a message.
    if (options->essl_on_spirv && hwfeat_has_feature(options->gpu.features, hwfeat_feature_index("StructuredBuffers")))
        for (const essl_ppragma_flag &entry : structured_flags)
            if (essl_ppragma_is(cursor, entry.text))
                state->*entry.flag = 1;
    return 1;
}
