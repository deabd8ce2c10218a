// Writes the stream of every case of the test corpus into the directory
// given, as the libFuzzer target's seeds; the directory is made when it is
// not there.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "tests/compiler/lir/lir_text_corpus.h"

int main(int argc, char **argv)
{
    if (argc != 2 || (mkdir(argv[1], 0755) != 0 && errno != EEXIST))
        return 2;
    for (const lir_text_corpus::entry &c : lir_text_corpus::cases()) {
        const std::vector<uint8_t> bytes = lir_text_corpus::stream_of(c);
        FILE *out = fopen((std::string(argv[1]) + "/" + c.name).c_str(), "wb");
        if (bytes.empty() || out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            fclose(out) != 0)
            return 1;
    }
    return 0;
}
