// Loads each deliverable the way an application does, checks that it
// exports exactly the names it should, and prints its build identification.
//
// usage: vexa_loadcheck <exports list>... -- <library>[:<extra list>...]...
//
// The lists before "--" hold every library's names; those after a library's
// path, separated by ':', the names that library alone adds.

#include <dlfcn.h>
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::set<std::string> read_list(const char *path)
{
    std::set<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty())
            names.insert(line);
    }
    return names;
}

// In one read: a sanitized build's library is tens of megabytes, which a
// character-by-character read takes minutes over.
std::vector<char> read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> file;
    if (!in)
        return file;
    file.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    if (!in.read(file.data(), static_cast<std::streamsize>(file.size())))
        file.clear();
    return file;
}

// Defined, global or weak, default-visibility symbols of the dynamic symbol
// table: what the library offers to its users.
bool dynamic_exports(const std::vector<char> &file, std::set<std::string> &out)
{
    if (file.size() < sizeof(Elf64_Ehdr) || memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        return false;
    const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(file.data());
    if (eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_shoff + uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return false;
    const auto *sh = reinterpret_cast<const Elf64_Shdr *>(file.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; i++) {
        if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum)
            continue;
        const Elf64_Shdr &strtab = sh[sh[i].sh_link];
        if (sh[i].sh_offset + sh[i].sh_size > file.size() || strtab.sh_offset + strtab.sh_size > file.size())
            return false;
        const auto *syms = reinterpret_cast<const Elf64_Sym *>(file.data() + sh[i].sh_offset);
        size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
        for (size_t k = 0; k < n; k++) {
            const Elf64_Sym &s = syms[k];
            int bind = ELF64_ST_BIND(s.st_info);
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                ELF64_ST_VISIBILITY(s.st_other) != STV_DEFAULT || s.st_name >= strtab.sh_size)
                continue;
            out.insert(file.data() + strtab.sh_offset + s.st_name);
        }
        return true;
    }
    return false;
}

// The read-only data section of an ELF file: its bytes, or the whole file
// when there is no such section.
std::pair<const char *, size_t> read_only_data(const std::vector<char> &file)
{
    if (file.size() < sizeof(Elf64_Ehdr) || memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        return {file.data(), file.size()};
    const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(file.data());
    if (eh->e_shoff + uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) > file.size() || eh->e_shstrndx >= eh->e_shnum)
        return {file.data(), file.size()};
    const auto *sh = reinterpret_cast<const Elf64_Shdr *>(file.data() + eh->e_shoff);
    const Elf64_Shdr &names = sh[eh->e_shstrndx];
    for (int i = 0; i < eh->e_shnum; i++) {
        if (sh[i].sh_type != SHT_PROGBITS || sh[i].sh_name >= names.sh_size ||
            names.sh_offset + names.sh_size > file.size() || sh[i].sh_offset + sh[i].sh_size > file.size())
            continue;
        const char *name = file.data() + names.sh_offset + sh[i].sh_name;
        if (strncmp(name, ".rodata", names.sh_size - sh[i].sh_name) == 0)
            return {file.data() + sh[i].sh_offset, static_cast<size_t>(sh[i].sh_size)};
    }
    return {file.data(), file.size()};
}

// A constant text of fixed length sits NUL-terminated in the read-only data,
// though not always right after another NUL: the candidates are the last
// `length` characters of each run of at least that many before a NUL.
std::string find_text(std::pair<const char *, size_t> data, const std::regex &re, size_t length)
{
    const char *bytes = data.first;
    size_t run = 0;
    for (size_t i = 0; i < data.second; i++) {
        if (bytes[i] != 0) {
            run++;
            continue;
        }
        if (run >= length) {
            std::string cand(bytes + i - length, length);
            if (std::regex_match(cand, re))
                return cand;
        }
        run = 0;
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    std::set<std::string> expected;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        std::set<std::string> part = read_list(argv[i]);
        expected.insert(part.begin(), part.end());
    }
    if (i >= argc - 1 || expected.empty()) {
        fprintf(stderr, "usage: %s <exports list>... -- <library>[:<extra list>...]...\n", argv[0]);
        return 2;
    }
    int failed = 0, passed = 0;
    const std::regex version_re("v1\\.[^.]+\\.[0-9a-f]{32}");
    const std::regex date_re("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}:[0-9]{2}:[0-9]{2}");
    for (i++; i < argc; i++) {
        std::string arg = argv[i];
        std::set<std::string> wanted = expected;
        size_t colon = arg.find(':');
        std::string path_text = arg.substr(0, colon);
        while (colon != std::string::npos) {
            size_t next = arg.find(':', colon + 1);
            std::set<std::string> part = read_list(arg.substr(colon + 1, next - colon - 1).c_str());
            wanted.insert(part.begin(), part.end());
            colon = next;
        }
        const char *path = path_text.c_str();
        bool ok = true;
        void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            printf("%s: FAILED to load: %s\n", path, dlerror());
            failed++;
            continue;
        }
        for (const std::string &name : wanted) {
            if (dlsym(handle, name.c_str()) == nullptr) {
                printf("%s: missing export %s\n", path, name.c_str());
                ok = false;
            }
        }
        std::vector<char> file = read_file(path);
        std::set<std::string> exported;
        if (!dynamic_exports(file, exported)) {
            printf("%s: cannot read its dynamic symbol table\n", path);
            ok = false;
        }
        for (const std::string &name : exported) {
            if (wanted.count(name) == 0) {
                printf("%s: unexpected export %s\n", path, name.c_str());
                ok = false;
            }
        }
        const std::pair<const char *, size_t> rodata = read_only_data(file);
        std::string version = find_text(rodata, version_re, 47);
        std::string date = find_text(rodata, date_re, 19);
        if (version.empty() || date.empty()) {
            printf("%s: no build identification\n", path);
            ok = false;
        }
        printf("%s: %s, built %s, %zu exports: %s\n", path, version.c_str(), date.c_str(), exported.size(),
               ok ? "ok" : "FAILED");
        dlclose(handle);
        ok ? passed++ : failed++;
    }
    printf("loadcheck: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
