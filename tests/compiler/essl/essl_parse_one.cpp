/*
 * Runs one shader text through the compiler on a pool that the session owns, either step by step
 * up to the syntax tree or through the whole front end. Each run first drops the pool of the run
 * before, and trees, symbols and log text die with it. The source is copied into the session
 * before anything is set up, because the log and the scanner get pointers into that copy. Both
 * kinds of session allocate through the same counting functions, whose per-thread totals give the
 * peak of a parse.
 */
#include "tests/compiler/essl/essl_parse_one.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"

namespace essl_test {

namespace {

// What the sessions of this thread hold from the allocator (the pools'
// chunks, which is all the memory a run uses), and the most they held.
thread_local uint64_t session_live = 0;
thread_local uint64_t session_peak = 0;

void *session_alloc(uint32_t size)
{
    void *block = malloc(size);
    if (block != nullptr) {
        // Counts the usable size, not the requested one, because the free is given no size and
        // must subtract the same amount.
        session_live += malloc_usable_size(block);
        session_peak = session_live > session_peak ? session_live : session_peak;
    }
    return block;
}

void session_free(void *block)
{
    if (block != nullptr)
        session_live -= malloc_usable_size(block);
    free(block);
}

} // namespace

ParseSession::ParseSession()
{
    cmpbep_allocator_init(&allocator, session_alloc, session_free);
}

ParseSession::~ParseSession()
{
    reset();
}

void ParseSession::reset()
{
    // Both the destructor and the next run come through here, so the flag keeps a pool from being
    // destroyed twice or before it was set up.
    if (pool_live)
        cmpbep_pool_destroy(&pool);
    pool_live = false;
    unit = nullptr;
}

uint64_t ParseSession::peak_bytes() const
{
    // With 1000 bytes held before the run and a mark of 66000, this gives 65000. Sessions of one
    // thread share the mark, so read it before another one runs.
    return session_peak - bytes_before;
}

bool ParseSession::prepare(const std::string &source, uint32_t stage)
{
    reset();
    // Comes after the reset, so that the chunks of the old pool do not count in the new peak.
    session_peak = session_live;
    bytes_before = session_live;
    text = source;
    const uint32_t length = static_cast<uint32_t>(text.size());
    if (!cmpbep_pool_init(&pool, 64 * 1024, &allocator))
        return false;
    // Set at once, so that the pool is still freed when a later step fails.
    pool_live = true;
    if (!essl_type_store_init(&store, &pool) || !_essl_error_init(&log, &pool, text.data(), &length, 1))
        return false;
    cmpbe_v2_init_options(&options, 0, nullptr);
    target = lir_target_new(&pool, stage, &options);
    state = target != nullptr ? essl_extension_state_new(&pool, &log, target, &store) : nullptr;
    const int32_t lengths[1] = {static_cast<int32_t>(length)};
    if (state == nullptr || !essl_scanner_init(&scanner, &pool, &pool, &log, state, text.data(), lengths, 1) ||
        !essl_pp_init(&pp, &pool, &pool, &log, &scanner, state, nullptr, 0) || !cmpbep_dict_init(&members, &pool))
        return false;
    // Directives in the source change the extension state from which the built-ins below are
    // declared, so this goes first.
    if (!essl_pp_run(&pp))
        return false;
    memset(&layout, 0, sizeof(layout));
    layout.block_member_names = &members;
    if (!essl_parser_init(&parser, &pool, &pool, &pp, &log, &store, target, state, &layout) ||
        !essl_builtins_declare(state, &members) || !essl_declare_builtin_functions(&parser))
        return false;
    return true;
}

bool ParseSession::run(const std::string &source, uint32_t stage)
{
    if (!prepare(source, stage))
        return false;
    unit = essl_parse_translation_unit(&parser);
    // A tree can come back although errors were logged, so both are asked.
    return unit != nullptr && errors() == 0;
}

std::string ParseSession::log_text() const
{
    if (!pool_live)
        return "";
    std::string out(_essl_error_get_log_size(&log) + 1, '\0');
    out.resize(_essl_error_copy_log(&log, &out[0], out.size()));
    return out;
}

FrontendSession::FrontendSession()
{
    cmpbep_allocator_init(&allocator, session_alloc, session_free);
}

FrontendSession::~FrontendSession()
{
    reset();
}

void FrontendSession::reset()
{
    // The front end was created on the pool, so it has to go before the pool does.
    if (frontend != nullptr)
        essl_frontend_destroy(frontend);
    frontend = nullptr;
    result = nullptr;
    if (pool_live)
        cmpbep_pool_destroy(&pool);
    pool_live = false;
}

bool FrontendSession::run(const std::string &source, uint32_t stage)
{
    reset();
    text = source;
    if (!cmpbep_pool_init(&pool, 64 * 1024, &allocator))
        return false;
    pool_live = true;
    cmpbe_v2_init_options(&options, 0, nullptr);
    // Set after the defaults are filled in and before the target is made from these options.
    for (const std::string &feature : features)
        hwfeat_set_feature(options.gpu.features, hwfeat_feature_index(feature.c_str()), 1);
    target = lir_target_new(&pool, stage, &options);
    if (target == nullptr)
        return false;
    target->entry_point = entry_point;
    const char *strings[1] = {text.data()};
    const int32_t lengths[1] = {static_cast<int32_t>(text.size())};
    frontend = essl_frontend_create(&pool, target, &log, strings, lengths, 1, nullptr, 0);
    if (frontend == nullptr)
        return false;
    result = essl_frontend_run(frontend);
    return result != nullptr;
}

std::string FrontendSession::log_text() const
{
    if (!pool_live)
        return "";
    std::string out(_essl_error_get_log_size(&log) + 1, '\0');
    out.resize(_essl_error_copy_log(&log, &out[0], out.size()));
    return out;
}

bool parse_fuzz_one(const uint8_t *data, size_t size)
{
    if (size == 0)
        return true;
    FrontendSession session;
    // Gives stages 1 to 7: byte 0 gives 1, byte 6 gives 7, byte 7 gives 1 again.
    const uint32_t stage = 1 + data[0] % 7;
    const bool ok = session.run(std::string(reinterpret_cast<const char *>(data + 1), size - 1), stage);
    if (ok)
        return session.log.out_of_memory == 0;
    // A refusal always says why.
    return session.errors() != 0;
}

} // namespace essl_test
