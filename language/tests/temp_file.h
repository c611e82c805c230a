// A file with given contents in the test program's temporary folder,
// removed when the object goes: tests never write into the source tree.
#ifndef LANGUAGE_TESTS_TEMP_FILE_H
#define LANGUAGE_TESTS_TEMP_FILE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

class TempFile
{
public:
    TempFile(const std::string& name, const std::string& text) : path(testing::TempDir() + name)
    {
        std::ofstream(path) << text;
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string path;
};

#endif
