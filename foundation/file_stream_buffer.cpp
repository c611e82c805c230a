/*
 * Sends stream output to a C file one character at a time, since no put area is ever set.
 */
#include "foundation/file_stream_buffer.h"

namespace io
{
    FileStreamBuffer::~FileStreamBuffer()
    {
        std::fflush(file);
    }

    FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c)
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
        {
            return traits_type::not_eof(c);
        }
        // EOF from a failed fputc marks the stream bad.
        return std::fputc(c, file);
    }
}
