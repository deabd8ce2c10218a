// The project's own shaders: each is named accept_* or refuse_* for the
// verdict it must get, and the stage comes from the file extension.
// glslangValidator must agree except where the
// known-differences file says why not.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/compiler/essl/essl_parse_one.h"

namespace {

struct CorpusShader {
    std::string name;
    uint32_t stage;
    bool accept;
};

// The extension is cut at the last dot, so a.b.frag still gives .frag and 2. A result of 0 means
// no known stage, and corpus() drops such entries.
uint32_t stage_of(const std::string &name)
{
    static const std::map<std::string, uint32_t> stages = {{".vert", 1}, {".frag", 2}, {".comp", 4},
                                                           {".tesc", 5}, {".tese", 6}, {".geom", 7}};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return 0;
    const auto found = stages.find(name.substr(dot));
    return found != stages.end() ? found->second : 0;
}

// A directory that cannot be opened gives an empty list, which the size check in the first test
// turns into a failure. The order is whatever readdir yields.
std::vector<CorpusShader> corpus()
{
    std::vector<CorpusShader> shaders;
    DIR *dir = opendir(ESSL_CORPUS_DIR);
    if (dir == nullptr)
        return shaders;
    for (dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const uint32_t stage = stage_of(name);
        // Drops the . and .. entries as well as known_differences.txt, since none of them ends in
        // a stage extension.
        if (stage == 0)
            continue;
        // rfind with position 0 tries just the start of the name, so this is a prefix test.
        const bool accept = name.rfind("accept_", 0) == 0;
        if (accept || name.rfind("refuse_", 0) == 0)
            shaders.push_back({name, stage, accept});
    }
    closedir(dir);
    return shaders;
}

// A file that cannot be opened reads as empty text, not as an error. Binary mode keeps the
// shader's bytes as they are on disk.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> known_differences()
{
    std::map<std::string, std::string> out;
    std::istringstream lines(read_file(std::string(ESSL_CORPUS_DIR) + "/known_differences.txt"));
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first colon followed by a space, so the reason may contain more of
        // them.
        const size_t colon = line.find(": ");
        if (line.empty() || line[0] == '#' || colon == std::string::npos)
            continue;
        out[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return out;
}

TEST(EsslCorpus, EveryShaderGetsItsVerdict)
{
    const std::vector<CorpusShader> shaders = corpus();
    ASSERT_GE(shaders.size(), 20u) << "corpus not found at " << ESSL_CORPUS_DIR;
    // Both verdicts for every stage and every language version.
    std::map<std::string, int> seen;
    for (const CorpusShader &shader : shaders) {
        // A new session per shader, so that the error count and log below belong to this shader
        // alone.
        essl_test::FrontendSession session;
        const bool ok = session.run(read_file(std::string(ESSL_CORPUS_DIR) + "/" + shader.name), shader.stage);
        EXPECT_EQ(ok, shader.accept) << shader.name << "\n" << session.log_text();
        // A refusal must also count an error; a front end that fails silently does not pass.
        if (!ok) {
            EXPECT_NE(session.errors(), 0u) << shader.name;
        }
        seen[(shader.accept ? "a" : "r") + std::to_string(shader.stage)]++;
        // Both prefixes are 7 characters long, so the next 5 are the version: accept_es310_x.vert
        // counts under aes310 here and under a1 above.
        seen[(shader.accept ? "a" : "r") + shader.name.substr(7, 5)]++;
    }
    for (const char *key : {"a1", "a2", "a4",     "a5",     "a6",     "a7",     "r1",     "r2",     "r4",     "r5",
                            "r6", "r7", "aes100", "aes300", "aes310", "aes320", "res100", "res300", "res310", "res320"})
        EXPECT_NE(seen[key], 0) << "no corpus shader for " << key;
}

TEST(EsslCorpus, GlslangValidatorAgrees)
{
    // scripts/setup installs it: a missing validator is a broken set-up,
    // not a reason to pass.
    ASSERT_EQ(system("command -v glslangValidator > /dev/null 2>&1"), 0) << "glslangValidator is not installed";
    const std::map<std::string, std::string> differences = known_differences();
    size_t differing = 0;
    for (const CorpusShader &shader : corpus()) {
        const std::string command =
            "glslangValidator '" + std::string(ESSL_CORPUS_DIR) + "/" + shader.name + "' > /dev/null 2>&1";
        const int status = system(command.c_str());
        // WEXITSTATUS has a meaning just for a process that exited, not for one ended by a signal.
        ASSERT_TRUE(WIFEXITED(status)) << command;
        const bool glslang_accepts = WEXITSTATUS(status) == 0;
        const bool listed = differences.count(shader.name) != 0;
        if (listed)
            differing++;
        // Checks both directions: an unlisted disagreement fails, and so does a listed one that no
        // longer exists.
        EXPECT_EQ(glslang_accepts != shader.accept, listed)
            << shader.name << (listed ? ": listed as a difference but glslang agrees" : ": glslang disagrees");
    }
    // Every listed difference names a shader of the corpus.
    EXPECT_EQ(differing, differences.size());
}

} // namespace
