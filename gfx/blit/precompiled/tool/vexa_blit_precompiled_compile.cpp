// One built-in program's source compiled to its code object.

#include "gfx/blit/precompiled/tool/vexa_blit_precompiled_compile.h"

#include <stdio.h>
#include <stdlib.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blit/precompiled/tool/vexa_blit_shader_compile.h"
#include "gfx/blit/vexa_blit_builtin.h"

namespace {

// The reader's blocks live until the code is copied out.
struct gfxp_compile_blocks {
    std::vector<void *> blocks;
    ~gfxp_compile_blocks()
    {
        for (void *block : blocks)
            free(block);
    }
};

void *gfxp_compile_read_alloc(void *user, size_t size)
{
    // A request of size 0 still gets a block of one byte, and each block is recorded for the
    // destructor to free.
    void *block = calloc(1, size != 0 ? size : 1);
    static_cast<gfxp_compile_blocks *>(user)->blocks.push_back(block);
    return block;
}

// Does nothing on purpose: the destructor frees every recorded block, so freeing one here would
// free it twice.
void gfxp_compile_read_free(void *, void *) {}

// The code object of the binary's single entry.
bool gfxp_compile_code_of(const void *binary, uint64_t size, gfxp_built_code *out)
{
    gfxp_compile_blocks blocks;
    vbs2_stream stream = {};
    stream.user_data = &blocks;
    vbs2_stream_init_reader(&stream, gfxp_compile_read_alloc, gfxp_compile_read_free, nullptr, binary, uint32_t(size));
    // The allocator casts this pointer back to the block list, so it has to be in place both
    // during the init and for the read that follows.
    stream.user_data = &blocks;
    cmpbe_chunk_VBS2 *root = nullptr;
    if (vbs2_read_binary(&stream, &root) != 0 || root == nullptr)
        return false;
    // With neither chunk present this is null, which the next test turns into a failure.
    const cmpbe_chunk_CMMN *common = root->cfra != nullptr   ? &root->cfra->cmmn
                                     : root->ccom != nullptr ? &root->ccom->cmmn
                                                             : nullptr;
    // The count is tested before ebin is followed, so the first entry is touched only when there
    // is exactly one.
    if (common == nullptr || common->nof_ebin != 1 || common->ebin->objc.size == 0)
        return false;
    const cmpbe_chunk_EBIN &entry = common->ebin[0];
    // Only the offset and the bytes are filled in; id stays as the caller left it.
    out->data_offset = entry.data_section_offset;
    out->bytes.assign(entry.objc.data, entry.objc.data + entry.objc.size);
    return true;
}

bool gfxp_read_file(const std::string &path, std::string *out)
{
    FILE *in = fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    out->clear();
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
        out->append(chunk, n);
    // fread returns 0 at the end of the file and on an error alike, so the stream has to be asked
    // which it was before it is closed.
    const bool ok = ferror(in) == 0;
    fclose(in);
    return ok;
}

// A shader file with each line '#include "<name>"' replaced by the file
// <name> beside it (the records several passes share); the included files
// include nothing themselves.
bool gfxp_read_shader(const std::string &path, std::string *out)
{
    std::string text;
    if (!gfxp_read_file(path, &text))
        return false;
    const size_t slash = path.rfind('/');
    // The slash is kept: "shaders/a.frag" gives "shaders/". A path without one gives an empty
    // prefix, and included names then resolve against the working directory.
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string directive = "#include \"";
    out->clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A line keeps its newline, so copied lines reproduce the text exactly; the last line may
        // have none.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        // For '#include "rec.h"' the directive is 10 characters and the closing quote is at 15, so
        // the name is the 5 characters between. On a line shorter than the directive the search
        // finds nothing and the line is copied. The directive must start in the first column to be
        // replaced.
        const size_t close = line.find('"', directive.size());
        if (line.compare(0, directive.size(), directive) != 0 || close == std::string::npos) {
            out->append(line);
            continue;
        }
        std::string included;
        if (!gfxp_read_file(dir + line.substr(directive.size(), close - directive.size()), &included))
            return false;
        out->append(included);
    }
    return true;
}

// The source with "#define NAME VALUE" for every "NAME=VALUE" of the
// '@'-separated `macros`, after its #version line, which must stay first.
std::string gfxp_define_macros(const std::string &source, const std::string &macros)
{
    // The loop below runs at least once, so without this return an empty list would add a
    // "#define" with no name.
    if (macros.empty())
        return source;
    std::string defines;
    size_t at = 0;
    // "A=1@B=2" is 7 long: the first pass takes 0 to 3, the second 4 to 7, and at becomes 8, which
    // ends the loop.
    while (at <= macros.size()) {
        size_t end = macros.find('@', at);
        if (end == std::string::npos)
            end = macros.size();
        std::string macro = macros.substr(at, end - at);
        // Only the first '=' becomes a space, so a value may contain more of them; a macro without
        // one is defined as empty.
        const size_t equals = macro.find('=');
        if (equals != std::string::npos)
            macro[equals] = ' ';
        defines += "#define " + macro + "\n";
        at = end + 1;
    }
    const size_t line_end = source.find('\n');
    // A source of a single unterminated line gets a newline first, else the first define would
    // join that line.
    if (line_end == std::string::npos)
        return source + "\n" + defines;
    return source.substr(0, line_end + 1) + defines + source.substr(line_end + 1);
}

} // namespace

bool gfxp_compile_builtin(uint32_t gpu_id, const std::string &source, gfxp_built_code *out, std::string *reason)
{
    // The search covers the whole text, so a fragment source must not mention this word even in a
    // comment.
    const uint32_t stage =
        source.find("local_size_x") != std::string::npos ? CMPBE_STAGE_COMPUTE : CMPBE_STAGE_FRAGMENT;
    std::vector<uint8_t> binary;
    if (!gfxp_compile_shader(gpu_id, stage, source, &binary, reason))
        return false;
    if (!gfxp_compile_code_of(binary.data(), binary.size(), out)) {
        *reason = "a binary without a code object";
        return false;
    }
    return true;
}

std::string gfxp_builtin_source_text(uint32_t id, const std::vector<std::string> &files)
{
    // A buffer of the call's own: the call may run on several threads.
    std::vector<char> text(GFX_BUILTIN_SOURCE_MAX);
    const uint32_t length = gfx_builtin_source(id, text.data(), uint32_t(text.size()));
    if (length != 0)
        return std::string(text.data(), length);
    // The '=' is part of the key, so id 1 does not match an entry that begins "12=".
    const std::string key = std::to_string(id) + "=";
    for (const std::string &file : files) {
        if (file.compare(0, key.size(), key) != 0)
            continue;
        // "<path>@NAME=VALUE@...": one shader file serves several programs,
        // each built with its own macros.
        const size_t path_end = file.find('@', key.size());
        std::string source;
        // In "7=a/b.frag@N=4" the '@' is at 10, so the path is the 8 characters from 2 and the
        // macros are "N=4". Without an '@' the count is huge and substr stops at the end of the
        // entry. The first matching entry decides: if its file does not read, later ones are not
        // tried.
        if (!gfxp_read_shader(file.substr(key.size(), path_end - key.size()), &source))
            return "";
        return gfxp_define_macros(source, path_end == std::string::npos ? "" : file.substr(path_end + 1));
    }
    return "";
}
