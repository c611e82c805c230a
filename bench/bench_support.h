#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

// Helpers shared by the benchmark programs: memory figures of the process,
// the shared benchmark models, and a sink that only gives states back.

#include "model/edge.h"
#include "model/symbolic_state.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace bench
{
    /** A field of /proc/self/status given in kB ("VmHWM:", "VmRSS:"), in bytes; 0 when absent. */
    inline uint64_t residentField(const char* field)
    {
        uint64_t value = 0;
        const size_t length = std::strlen(field);
        FILE* f = std::fopen("/proc/self/status", "r");
        if (f == nullptr)
        {
            return 0;
        }
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
        {
            if (std::strncmp(line, field, length) == 0)
            {
                value = uint64_t(std::strtoull(line + length, nullptr, 10)) * 1024;
            }
        }
        std::fclose(f);
        return value;
    }

    /** Peak resident set size of the process in bytes. */
    inline uint64_t peakResident() { return residentField("VmHWM:"); }

    /** Resident and peak resident set size of the process in bytes. */
    inline void memoryUse(uint64_t& resident, uint64_t& peak)
    {
        resident = residentField("VmRSS:");
        peak = peakResident();
    }

    /** The text of a benchmark model of the shared models folder; empty when not found. */
    inline std::string readModel(const std::string& name)
    {
        for (const std::string dir : {"/work/shared/models/", "../../shared/models/", "../shared/models/"})
        {
            std::ifstream in(dir + name);
            if (in)
            {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        }
        return std::string();
    }

    typedef std::pair<SymbolicState*, ConstEdgeArray> Pair;

    /** Gives every state it receives back to its pool. */
    class DropSink : public pipeline::Sink<Pair>
    {
    public:
        bool tryPut(Pair* pair) override
        {
            pair->first->releaseState();
            return true;
        }
    };
}

#endif
