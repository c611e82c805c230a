// The server's costs: start-up to the greeting through a spawned process
// (beside a spawn of `true`), loading Fischer 10 and a 20-process copy to
// the end of the reply, and the transition listing of a Fischer-10 state
// in-process and through the pipes, with the share of assembling its
// pipeline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "explore/tests/compiled_model.h"
#include "server/model_loading.h"
#include "server/server_state.h"
#include "pipeline/properties.h"
#include "server/protocol.h"
#include "server/simulation.h"
#include "server/transition_listing.h"
#include "verifier/filter_configuration.h"

#include "bench/bench_support.h"

namespace
{
    using bench::spawnWithPipes;

    // The timed iteration runs from the spawn until the child has been reaped, which gives the
    // floor that the server's start-up time is to be read against.
    void BM_SpawnTrue(benchmark::State& state)
    {
        for (auto _ : state)
        {
            int to;
            int from;
            const pid_t pid = spawnWithPipes("/bin/true", to, from);
            close(to);
            char c;
            // read returns 0 once the last writing end of the pipe is closed, so this drains
            // whatever the child prints and ends when it exits.
            while (read(from, &c, 1) > 0)
            {
            }
            close(from);
            int status;
            // Reaping belongs in the loop: without it every iteration would leave a zombie process
            // behind.
            waitpid(pid, &status, 0);
        }
    }
    BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond);

    void BM_StartupToGreeting(benchmark::State& state)
    {
        for (auto _ : state)
        {
            int to;
            int from;
            const pid_t pid = spawnWithPipes(TALVOR_SERVER_PATH, to, from);
            std::string greeting;
            char buffer[16];
            while (greeting.size() < 4)
            {
                const ssize_t n = read(from, buffer, sizeof buffer);
                if (n <= 0)
                {
                    break;
                }
                greeting.append(buffer, size_t(n));
            }
            if (greeting != "ok\n.\n")
            {
                state.SkipWithError("no greeting");
            }
            close(to);
            close(from);
            int status;
            // waitpid blocks until the server has exited, so the measured time also includes its
            // shutdown after both pipes are closed.
            waitpid(pid, &status, 0);
        }
    }
    BENCHMARK(BM_StartupToGreeting)->Unit(benchmark::kMillisecond);

    /** Fischer 10 and a state after a few steps, as its state text. */
    struct Fischer
    {
        harness::CompiledModel compiled{harness::fischerText(10)};
        FilterConfiguration registry;
        std::string text;

        Fischer()
        {
            // The state is kept as text so that each benchmark can parse its own copy through
            // readControlState.
            std::ostringstream out;
            writeInitialState(out, *compiled.system, 1);
            text = out.str();
        }
    };

    void BM_ListTransitionsFischer10(benchmark::State& state)
    {
        Fischer f;
        std::istringstream in(f.text);
        // Parsing happens once, before the loop, so only the listing is timed. The guard keeps the
        // state alive for all iterations.
        StateGuard s(readControlState(in, *f.compiled.system));
        std::ostringstream out;
        for (auto _ : state)
        {
            // Emptying the stream keeps the output from growing from one iteration to the next;
            // otherwise later iterations would pay for appending to an ever longer buffer.
            out.str(std::string());
            listTransitions(out, *f.compiled.system, f.registry, *s, nullptr, 1);
            benchmark::DoNotOptimize(out.tellp());
        }
    }
    BENCHMARK(BM_ListTransitionsFischer10)->Unit(benchmark::kMicrosecond);

    // Differs from BM_ListTransitionsFischer10 only in parsing the state inside the loop, so the
    // gap between the two figures is the cost of reading a state.
    void BM_ReadStateAndListFischer10(benchmark::State& state)
    {
        Fischer f;
        std::ostringstream out;
        for (auto _ : state)
        {
            // Reading consumes the stream, so each iteration needs a fresh one over the same text.
            std::istringstream in(f.text);
            StateGuard s(readControlState(in, *f.compiled.system));
            out.str(std::string());
            listTransitions(out, *f.compiled.system, f.registry, *s, nullptr, 1);
            benchmark::DoNotOptimize(out.tellp());
        }
    }
    BENCHMARK(BM_ReadStateAndListFischer10)->Unit(benchmark::kMicrosecond);

    // The part of a listing spent making, configuring and preparing its
    // pipeline: the same components as listTransitions, without an item.
    void BM_AssembleListingPipeline(benchmark::State& state)
    {
        Fischer f;
        for (auto _ : state)
        {
            // The collection lives for one iteration, so creating and destroying the components
            // are both part of the figure.
            pipeline::ConnectableCollection members;
            for (const char* name : {filters::TRANSITION, filters::SUCCESSOR, filters::COPY, filters::DELAY})
            {
                members.add(f.registry.create(name));
            }
            members.setProperty(verifier::SYSTEM, f.compiled.system.getPointer());
            members.prepare();
            members.unprepare();
        }
    }
    BENCHMARK(BM_AssembleListingPipeline)->Unit(benchmark::kMicrosecond);

    // Derives a model of another size by editing the text of the 10-process file. An empty result
    // means that the file could not be read, which callers must test.
    std::string fischerXml(int processes)
    {
        std::string text = bench::readModel("fischer_10.xml");
        if (processes == 10 || text.empty())
        {
            return text;
        }
        // The file must hold this declaration exactly as spelled: 17 is its length, and replace
        // throws std::out_of_range if find had no match.
        const size_t n = text.find("const int N = 10;");
        text.replace(n, 17, "const int N = " + std::to_string(processes) + ";");
        // 15 is the length of the tag, so the replaced span starts just behind it and runs up to
        // the closing system tag. Both offsets are taken after the edit above, which may have
        // shifted the text.
        const size_t from = text.find("<instantiation>") + 15;
        const size_t to = text.find("</system>");
        std::string tail;
        std::string system = "<system>system ";
        for (int p = 1; p <= processes; ++p)
        {
            tail += "P" + std::to_string(p) + " = P(" + std::to_string(p) + ");\n";
            // For two processes, tail becomes "P1 = P(1);" and "P2 = P(2);" on separate lines, and
            // system ends in "system P1, P2".
            system += (p == 1 ? "P" : ", P") + std::to_string(p);
        }
        text.replace(from, to - from, tail + "</instantiation>\n" + system + ";");
        return text;
    }

    void BM_NewXmlSystemFischer(benchmark::State& state)
    {
        const std::string model = fischerXml(int(state.range(0)));
        if (model.empty())
        {
            state.SkipWithError("fischer_10.xml not found");
            return;
        }
        const std::string input = model + ".\n";
        // One server state serves all iterations, so every load after the first meets the state
        // left by the previous one.
        ServerState server;
        for (auto _ : state)
        {
            std::istringstream in(input);
            std::ostringstream out;
            newXMLSystem2(in, out, server);
            benchmark::DoNotOptimize(out.tellp());
            if (out.str().compare(0, 7, "ok\n.\n1\n") != 0)
            {
                state.SkipWithError("the model did not load");
                break;
            }
        }
        // Reached after a normal end and after the break alike.
        server.release();
    }
    BENCHMARK(BM_NewXmlSystemFischer)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

    /** Reads from the pipe until the text ends with the marker. */
    bool readUntil(int from, std::string& text, const std::string& marker)
    {
        char buffer[4096];
        // The size test comes first because the unsigned subtraction would wrap around on a
        // shorter text. Comparing the end of the whole text also finds a marker split across two
        // reads.
        while (text.size() < marker.size() || text.compare(text.size() - marker.size(), marker.size(), marker) != 0)
        {
            const ssize_t n = read(from, buffer, sizeof buffer);
            if (n <= 0)
            {
                return false;
            }
            text.append(buffer, size_t(n));
        }
        return true;
    }

    // getTransitions of the delayed initial state of Fischer 10, followed
    // by version so that the end of the reply is known.
    void BM_GetTransitionsThroughPipesFischer10(benchmark::State& state)
    {
        const std::string model = fischerXml(10);
        int to;
        int from;
        const pid_t pid = spawnWithPipes(TALVOR_SERVER_PATH, to, from);
        const std::string banner = "-- server...\n";
        std::string load = "newXMLSystem2\n" + model + ".\ngetInitialState\nversion\n";
        std::string reply;
        if (write(to, load.data(), load.size()) != ssize_t(load.size()) || !readUntil(from, reply, banner))
        {
            state.SkipWithError("no reply");
        }
        // The listing ends with ".\n.\n" (the last process, then the list);
        // the initial state's reply follows, then the banner's.
        const size_t at = reply.find(".\n.\nok\n") + 7;
        // The last "ok" followed by a parenthesis opens the reply to version, so the initial state
        // is what lies between the two offsets.
        const size_t end = reply.rfind("ok\n(");
        const std::string initial = reply.substr(at, end - at);
        const std::string request = "getTransitions\n" + initial + "version\n";
        for (auto _ : state)
        {
            // Must start empty: a banner left from the previous answer would make readUntil return
            // at once.
            std::string answer;
            // The operands run in this order, so reading starts only after the whole request has
            // been written.
            if (write(to, request.data(), request.size()) != ssize_t(request.size()) || !readUntil(from, answer, banner) ||
                answer.compare(0, 5, "ok\n0\n") != 0)
            {
                state.SkipWithError("no reply");
                break;
            }
        }
        close(to);
        close(from);
        int status;
        waitpid(pid, &status, 0);
    }
    BENCHMARK(BM_GetTransitionsThroughPipesFischer10)->Unit(benchmark::kMicrosecond);
}
