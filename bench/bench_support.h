#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

// Helpers shared by the benchmark programs: memory figures of a process,
// the benchmark models of the repository, a sink that only gives states
// back, the registries emptied between compilations, and a program spawned
// on pipes.

#include "model/edge.h"
#include "model/registries.h"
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

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace bench
{
    /** A field given in kB ("VmHWM:", "VmRSS:") of a status file of /proc, in bytes; 0 when absent. */
    inline uint64_t statusField(const char* path, const char* field)
    {
        uint64_t value = 0;
        const size_t length = std::strlen(field);
        FILE* f = std::fopen(path, "r");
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

    /** A field of this process's status, in bytes; 0 when absent. */
    inline uint64_t residentField(const char* field) { return statusField("/proc/self/status", field); }

    /** Peak resident set size of the process in bytes. */
    inline uint64_t peakResident() { return residentField("VmHWM:"); }

    /** Resident and peak resident set size of the process in bytes. */
    inline void memoryUse(uint64_t& resident, uint64_t& peak)
    {
        resident = residentField("VmRSS:");
        peak = peakResident();
    }

    /** The text of a benchmark model of the repository's models folder (bench/models/); empty when not found. */
    inline std::string readModel(const std::string& name)
    {
        std::ifstream in(std::string(TALVOR_MODELS_DIR) + "/" + name);
        if (!in)
        {
            return std::string();
        }
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /** Empties the process-wide registries, as before every compilation. */
    inline void clearRegistries()
    {
        clearChannels();
        clearClocks();
        integerVariables().clear();
        metaVariables().clear();
    }

    /** Spawns the program with its standard input and output on pipes; aborts when it cannot. */
    inline pid_t spawnWithPipes(const char* path, int& toChild, int& fromChild)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
        {
            std::abort();
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(path), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, path, &actions, nullptr, argv, environ) != 0)
        {
            std::abort();
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild = in[1];
        fromChild = out[0];
        return pid;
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
