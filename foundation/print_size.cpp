#include "foundation/print_size.h"

#include "foundation/file_stream_buffer.h"

namespace
{
    const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    const unsigned lastUnit = sizeof(units) / sizeof(units[0]) - 1;
}

std::ostream& printSize(std::ostream& out, uint64_t bytes)
{
    if (bytes < 1000)
    {
        return out << bytes << "B";
    }
    unsigned unit = 0;
    for (uint64_t q = bytes; q > 999; q /= 1024)
    {
        ++unit;
    }
    // The tenth is rounded; a carry can lift the integer part to 1000, which
    // then reads better in the next unit (1000 bytes are 1.0kB, not 0.10kB).
    for (;;)
    {
        const uint64_t divisor = uint64_t(1) << (10 * unit);
        uint64_t whole = bytes / divisor;
        const uint64_t rest = bytes % divisor;
        // rest < divisor <= 2^60, so rest * 10 cannot overflow.
        uint64_t tenth = (rest * 10 + divisor / 2) / divisor;
        if (tenth == 10)
        {
            ++whole;
            tenth = 0;
        }
        if (whole > 999 && unit < lastUnit)
        {
            ++unit;
            continue;
        }
        return out << whole << "." << tenth << units[unit];
    }
}

void printSize(FILE* file, uint64_t bytes)
{
    io::printToFile(file, [&](std::ostream& out) { printSize(out, bytes); });
}

std::ostream& printSizeLine(std::ostream& out, const char* label, uint64_t bytes)
{
    out << label << ": " << bytes << "B";
    if (bytes > 1024)
    {
        out << "\t= ";
        printSize(out, bytes);
    }
    return out << "\n";
}
