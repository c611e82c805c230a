// A property check through the server program against the same check
// in-process, in the same run: Fischer's protocol for 10 processes with its
// mutual exclusion question (satisfied, so the whole state space is
// searched), under the options the server starts with; and the same
// question on 12 processes through the program alone. The counters give
// the program's wall time and peak memory, the in-process load (parse and
// checker construction) and ModelChecker::checkJob, and the share of the
// program's time that is neither (start-up, reading, the property parse,
// the reply); each time is the fastest of the runs. The server's share is
// also taken from a property the initial state answers, where the search
// costs next to nothing: nothing the server does grows with the search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "language/library.h"
#include "language/system.h"
#include "server/job.h"
#include "server/server_state.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"

namespace
{
    const char* const property = "A[] not (P1.cs && P2.cs)";
    const char* const trivialProperty = "E<> true";

    typedef std::chrono::steady_clock Clock;

    double secondsSince(Clock::time_point start)
    {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    /** The session's input: the model and the property; the end of the input ends the session. */
    std::string sessionInput(const std::string& model, const std::string& text)
    {
        return "newXMLSystem2\n" + model + (model.back() == '\n' ? "" : "\n") + ".\nmodelCheck\n" + text + "\n.\n";
    }

    /** The last reply of the session. */
    const std::string verdictReply = "ok\nT\n-1 0 \n";

    /** The peak resident size of a running process in bytes; 0 when unknown. */
    uint64_t peakOf(pid_t pid)
    {
        return bench::statusField(("/proc/" + std::to_string(pid) + "/status").c_str(), "VmHWM:");
    }

    /** Runs the server on the input; its reply, wall time and peak resident size (bytes). */
    std::string runServer(const std::string& input, double& seconds, uint64_t& peak)
    {
        const Clock::time_point start = Clock::now();
        int to;
        int from;
        const pid_t pid = bench::spawnWithPipes(TALVOR_SERVER_PATH, to, from);
        // The replies before the verdict are short: the whole input goes in
        // before anything is read.
        size_t written = 0;
        while (written < input.size())
        {
            const ssize_t n = write(to, input.data() + written, input.size() - written);
            if (n <= 0)
            {
                std::abort();
            }
            written += size_t(n);
        }
        // The peak is read while the server waits for its next command: the
        // child's own figure from wait4 would count the spawning process too.
        std::string reply;
        char buffer[4096];
        while (reply.size() < verdictReply.size() ||
               reply.compare(reply.size() - verdictReply.size(), verdictReply.size(), verdictReply) != 0)
        {
            const ssize_t n = read(from, buffer, sizeof buffer);
            if (n <= 0)
            {
                break;
            }
            reply.append(buffer, size_t(n));
        }
        seconds = secondsSince(start);
        peak = peakOf(pid);
        close(to);
        close(from);
        int status;
        waitpid(pid, &status, 0);
        return reply;
    }

    /** Seconds of the in-process load (parse, checker) and of checkJob for the property; false when refused or not T. */
    bool checkInProcess(const std::string& model, const std::string& text, double& load, double& check)
    {
        const Clock::time_point loadStart = Clock::now();
        auto parsed = std::make_unique<VOSK::TimedAutomataSystem>();
        loadXmlFromBuffer(model.c_str(), parsed.get(), true);
        ServerState defaults;
        base::Pointer<ModelChecker> checker(new ModelChecker(parsed.get(), defaults.searchOptions));
        base::Pointer<PropertyBuilder> builder = checker->makePropertyBuilder();
        builder->parse((text + "\n").c_str());
        if (parsed->hasErrors() || builder->getProperties().size() != 1)
        {
            return false;
        }
        base::Pointer<Job> job(new Job(checker->getSystem(), builder->getProperties().front()));
        load = secondsSince(loadStart);
        const Clock::time_point checkStart = Clock::now();
        checker->checkJob(job.getPointer());
        check = secondsSince(checkStart);
        return job->getStatus() == JOB_SATISFIED;
    }

    /** Wall time and peak of the program on the model and property; false when the verdict is not T. */
    bool checkInProgram(const std::string& model, const std::string& text, double& seconds, uint64_t& peak)
    {
        const std::string reply = runServer(sessionInput(model, text), seconds, peak);
        return reply.size() >= verdictReply.size() &&
               reply.compare(reply.size() - verdictReply.size(), verdictReply.size(), verdictReply) == 0;
    }

    void BM_ModelCheckFischer10ProgramAgainstCheckJob(benchmark::State& state)
    {
        const std::string model = bench::readModel("fischer_10.xml");
        if (model.empty())
        {
            state.SkipWithError("fischer_10.xml not found");
            return;
        }
        // The fastest of the runs of each part: the machine is shared.
        double program = 1e9;
        double load = 1e9;
        double check = 1e9;
        double fixedProgram = 1e9;
        double fixedInProcess = 1e9;
        uint64_t peak = 0;
        for (auto _ : state)
        {
            double l;
            double c;
            double p;
            uint64_t bytes;
            if (!checkInProcess(model, property, l, c) || !checkInProgram(model, property, p, bytes))
            {
                state.SkipWithError("verdict is not T");
                return;
            }
            load = std::min(load, l);
            check = std::min(check, c);
            program = std::min(program, p);
            peak = std::max(peak, bytes);
            // A property the initial state answers: the same session with
            // (almost) no search, so that what remains is the server's own.
            if (!checkInProcess(model, trivialProperty, l, c) || !checkInProgram(model, trivialProperty, p, bytes))
            {
                state.SkipWithError("trivial verdict is not T");
                return;
            }
            fixedInProcess = std::min(fixedInProcess, l + c);
            fixedProgram = std::min(fixedProgram, p);
        }
        state.counters["program_s"] = program;
        state.counters["program_peak_MiB"] = double(peak) / (1024.0 * 1024.0);
        state.counters["load_s"] = load;
        state.counters["checkJob_s"] = check;
        // The difference of two noisy figures; the fixed cost below is the steadier estimate.
        state.counters["difference_pct"] = 100.0 * (program - load - check) / program;
        state.counters["server_fixed_ms"] = 1000.0 * (fixedProgram - fixedInProcess);
        state.counters["server_share_pct"] = 100.0 * (fixedProgram - fixedInProcess) / program;
    }
    BENCHMARK(BM_ModelCheckFischer10ProgramAgainstCheckJob)->Unit(benchmark::kSecond)->Iterations(3);

    /** The program alone on a model too large to search twice in a run: its wall time and peak memory. */
    void programOnly(benchmark::State& state, const char* file)
    {
        const std::string model = bench::readModel(file);
        if (model.empty())
        {
            state.SkipWithError("model file not found");
            return;
        }
        double program = 1e9;
        uint64_t peak = 0;
        for (auto _ : state)
        {
            double p;
            uint64_t bytes;
            if (!checkInProgram(model, property, p, bytes))
            {
                state.SkipWithError("verdict is not T");
                return;
            }
            program = std::min(program, p);
            peak = std::max(peak, bytes);
        }
        state.counters["program_s"] = program;
        state.counters["program_peak_MiB"] = double(peak) / (1024.0 * 1024.0);
    }
    BENCHMARK_CAPTURE(programOnly, fischer12, "fischer_12.xml")->Unit(benchmark::kSecond)->Iterations(1);
}
