/*
 * Checks a stream buffer laid over a C FILE that it does not own, by writing through it to a
 * temporary file and reading the bytes back. Each test closes its own file.
 */
#include "foundation/file_stream_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
    std::string contents(FILE* file)
    {
        std::rewind(file);
        std::string text;
        // The int keeps EOF apart from a byte such as 0xff, which a char could confuse with it.
        for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
        return text;
    }
}

TEST(FileStreamBuffer, WritesThroughAndLeavesTheFileOpen)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        io::FileStreamBuffer buffer(file);
        std::ostream out(&buffer);
        out << "abc " << 42 << '\n';
        EXPECT_TRUE(out.good());
    }
    // Still open: more can be written after the buffer is gone.
    EXPECT_EQ(std::fputs("more", file), 1);
    EXPECT_EQ(contents(file), "abc 42\nmore");
    std::fclose(file);
}

TEST(FileStreamBuffer, EndOfFileWritesNothingAndIsNotAnError)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        io::FileStreamBuffer buffer(file);
        EXPECT_EQ(buffer.sputc('x'), 'x');
        // overflow(EOF) is what a stream calls to flush a put area.
        struct Probe : io::FileStreamBuffer
        {
            using io::FileStreamBuffer::FileStreamBuffer;
            int_type put(int_type c) { return overflow(c); }
        } probe(file);
        // Anything but EOF means success, so a flush request must not hand back its own argument.
        EXPECT_NE(probe.put(EOF), EOF);
        EXPECT_EQ(probe.put('y'), 'y');
    }
    // The probe is destroyed before the first buffer, so characters held back until destruction
    // would read yx.
    EXPECT_EQ(contents(file), "xy");
    std::fclose(file);
}

TEST(FileStreamBuffer, PrintToFileFlushes)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    io::printToFile(file, [](std::ostream& out) { out << "one" << 2; });
    EXPECT_EQ(contents(file), "one2");
    std::fclose(file);
}
