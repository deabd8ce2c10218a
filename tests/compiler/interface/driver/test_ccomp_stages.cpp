// The tables that name the road of a shader and of a kernel: every folder
// they name exists and is held to its layer by the build's layer check, and
// every pass list they point at is a file of one of those folders.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/clcc/vexa_clcc_stages.h"
#include "compiler/interface/driver/vexa_ccomp_stages.h"

namespace {

// Holds the stage tables of the GLSL, OpenCL and back-end roads against the source tree. Each test
// hands one table and its count to check_road, which reads the layer rows from the cmake file and
// then looks up the folders and the pass list of each stage, on disk and among those rows. Paths
// in the tables are relative to VEXA_SOURCE_ROOT, so the source tree has to be there when the test
// runs.
std::string source_path(const std::string &relative)
{
    return std::string(VEXA_SOURCE_ROOT) + "/" + relative;
}

bool is_directory(const std::string &relative)
{
    struct stat st;
    return stat(source_path(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &relative)
{
    struct stat st;
    return stat(source_path(relative).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The rows "  <dir>=<layer>" of the layer table.
std::map<std::string, int> read_layers()
{
    std::map<std::string, int> layers;
    std::ifstream in(source_path("cmake/vexa_layers.cmake"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(' ');
        const size_t eq = line.find('=');
        if (start == std::string::npos || eq == std::string::npos || line[start] == '#')
            continue;
        const std::string value = line.substr(eq + 1);
        // A closing bracket is let through since a row may also end the cmake list: "  a/b=3)"
        // gives the key "a/b", and std::stoi stops at the bracket with 3. Any other character
        // after the number, even a space, drops the row.
        if (value.empty() || value.find_first_not_of("0123456789)") != std::string::npos)
            continue;
        layers[line.substr(start, eq - start)] = std::stoi(value);
    }
    return layers;
}

std::vector<std::string> split_folders(const char *folders)
{
    std::vector<std::string> out;
    std::istringstream in(folders);
    std::string folder;
    while (in >> folder)
        out.push_back(folder);
    return out;
}

void check_road(const ccomp_stage *stages, size_t count)
{
    const std::map<std::string, int> layers = read_layers();
    // An unreadable table gives an empty map; stopping here gives one clear message instead of a
    // failure for each folder.
    ASSERT_FALSE(layers.empty()) << "no layer rows read from " << source_path("cmake/vexa_layers.cmake");
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        const ccomp_stage &stage = stages[i];
        SCOPED_TRACE(stage.name);
        EXPECT_TRUE(names.insert(stage.name).second) << "stage named twice";
        const std::vector<std::string> folders = split_folders(stage.folders);
        ASSERT_FALSE(folders.empty());
        for (const std::string &folder : folders) {
            EXPECT_TRUE(is_directory(folder)) << folder;
            EXPECT_EQ(layers.count(folder), 1u) << folder << " has no layer row";
        }
        const std::string pass_list = stage.pass_list;
        EXPECT_TRUE(is_file(pass_list)) << pass_list;
        // "a/b/list" gives "a/b". A name without a slash is kept whole and then fails for want of
        // a layer row.
        const std::string list_folder = pass_list.substr(0, pass_list.rfind('/'));
        EXPECT_EQ(layers.count(list_folder), 1u) << pass_list << " lies outside the layered folders";
    }
}

TEST(CcompStages, GlslRoadNamesLayeredFoldersAndExistingPassLists)
{
    check_road(ccomp_glsl_stages, ccomp_glsl_stage_count);
}

TEST(CcompStages, OpenclRoadNamesLayeredFoldersAndExistingPassLists)
{
    check_road(clcc_stages, clcc_stage_count);
}

TEST(CcompStages, BackEndRoadNamesLayeredFoldersAndExistingPassLists)
{
    check_road(ccomp_backend_stages, ccomp_backend_stage_count);
}

} // namespace
