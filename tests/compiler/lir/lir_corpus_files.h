#ifndef LIR_CORPUS_FILES_H
#define LIR_CORPUS_FILES_H

// The front end's accepted test shaders (the "accept_" files of its corpus
// directory), with the stage each file's extension names.

#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lir_corpus {

// The stage of a file by its extension; 0 for none.
inline uint32_t stage_of(const std::string &name)
{
    static const std::pair<const char *, uint32_t> stages[] = {{".vert", 1}, {".frag", 2}, {".comp", 4},
                                                               {".tesc", 5}, {".tese", 6}, {".geom", 7}};
    for (const auto &stage : stages) {
        const size_t length = strlen(stage.first);
        if (name.size() > length && name.compare(name.size() - length, length, stage.first) == 0)
            return stage.second;
    }
    return 0;
}

// The accepted shaders of `directory`, sorted by name; empty when it cannot
// be read.
inline std::vector<std::string> accepted_files(const char *directory)
{
    std::vector<std::string> files;
    DIR *dir = opendir(directory);
    if (dir == nullptr)
        return files;
    for (dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir))
        if (std::string(entry->d_name).rfind("accept_", 0) == 0 && stage_of(entry->d_name) != 0)
            files.push_back(entry->d_name);
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// The files of `directory` whose names end in `extension`, sorted by name.
inline std::vector<std::string> files_with_extension(const char *directory, const char *extension)
{
    std::vector<std::string> files;
    DIR *dir = opendir(directory);
    if (dir == nullptr)
        return files;
    const size_t length = strlen(extension);
    for (dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > length && name.compare(name.size() - length, length, extension) == 0)
            files.push_back(name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace lir_corpus

#endif
