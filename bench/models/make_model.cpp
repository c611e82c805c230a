// Writes a model of one of the benchmark families at the size asked for:
//
//     make_model fischer 13 [FILE]
//     make_model csmacd 12 [FILE]
//
// to FILE, or to standard output without one. Exit status 0 when written,
// 1 when the file cannot be written, 2 for a wrong command line.
#include "bench/models/model_families.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    const int largest = 999;

    int usage()
    {
        std::fprintf(stderr, "usage: make_model fischer|csmacd N [FILE]   (N from 1 to %d)\n", largest);
        return 2;
    }

    /** The size in n; false unless the whole word is a number from 1 to the largest. */
    bool readSize(const char* word, int& n)
    {
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(word, &end, 10);
        if (errno != 0 || end == word || *end != '\0' || value < 1 || value > largest)
        {
            return false;
        }
        n = int(value);
        return true;
    }
}

int main(int argc, char** argv)
{
    int n = 0;
    if (argc < 3 || argc > 4 || !readSize(argv[2], n))
    {
        return usage();
    }
    std::string text;
    if (std::strcmp(argv[1], "fischer") == 0)
    {
        text = models::fischer(n);
    }
    else if (std::strcmp(argv[1], "csmacd") == 0)
    {
        text = models::csmacd(n);
    }
    else
    {
        return usage();
    }
    FILE* out = argc == 4 ? std::fopen(argv[3], "wb") : stdout;
    if (out == nullptr)
    {
        std::fprintf(stderr, "make_model: cannot write %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    if (!written || !closed)
    {
        std::fprintf(stderr, "make_model: cannot write %s\n", argc == 4 ? argv[3] : "the output");
        return 1;
    }
    return 0;
}
