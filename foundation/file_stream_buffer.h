#ifndef FOUNDATION_FILE_STREAM_BUFFER_H
#define FOUNDATION_FILE_STREAM_BUFFER_H

#include <cstdio>
#include <ostream>
#include <streambuf>

namespace io
{
    /**
     * Unbuffered output stream buffer over a C file: every character written
     * through a stream reaches the file with fputc. The file is not owned;
     * destruction flushes it and leaves it open.
     */
    class FileStreamBuffer : public std::basic_streambuf<char>
    {
    public:
        explicit FileStreamBuffer(FILE* file) : file(file) {}
        ~FileStreamBuffer() override;

    protected:
        /** Writes c; end-of-file writes nothing and is answered with a value
            that is not end-of-file, so the stream stays good. */
        int_type overflow(int_type c) override;

    private:
        FILE* file;
    };

    /**
     * Runs write(stream) on an output stream over the file, then flushes the
     * file: the file form of a stream printer.
     */
    template <class Write>
    void printToFile(FILE* file, Write write)
    {
        {
            FileStreamBuffer buffer(file);
            std::ostream out(&buffer);
            write(out);
        }
        std::fflush(file);
    }
}

#endif
