// Replays every exchange of docs/protocol.md through the server program, so
// that the protocol reference cannot drift from the code.
//
// The convention of the document: an exchange is a fenced block whose info
// string is `session-in`, holding the bytes sent to standard input, directly
// followed (prose may stand between them, no other fenced block) by a fenced
// block tagged `session-out`, holding the bytes expected on standard output
// after the greeting ("ok", "." on two lines), which every session must
// start with and which the blocks leave out. Fences are three backticks at
// the start of a line. Each line of a block ends with a newline, the last
// one included, and trailing blanks count. `session-out exit N` expects the
// exit status N; without it the status must be 0. Each exchange runs in a
// fresh server process, whose environment holds none of the TALVOR_ flags.
//
// The document is found through the source directory that CMake compiles
// in; a missing document, or one without an exchange, fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    const char* const greeting = "ok\n.\n";

    /** Longest time one exchange may take, sanitizer builds included. */
    constexpr std::chrono::seconds exchangeTimeLimit(120);

    struct Exchange
    {
        size_t line = 0;  // line of the session-in fence, counting from 1
        std::string input;
        std::string output;
        int status = 0;
    };

    struct Block
    {
        size_t line = 0;
        std::string info;
        std::string text;
    };

    std::string trimmed(const std::string& s)
    {
        const size_t from = s.find_first_not_of(" \t");
        if (from == std::string::npos)
        {
            return "";
        }
        return s.substr(from, s.find_last_not_of(" \t") - from + 1);
    }

    /** The fenced blocks of a Markdown text (fences of three backticks at the start of a line). */
    std::vector<Block> fencedBlocks(const std::string& markdown, std::string& problems)
    {
        std::vector<Block> blocks;
        std::istringstream in(markdown);
        std::string text;
        size_t number = 0;
        bool inside = false;
        Block current;
        while (std::getline(in, text))
        {
            ++number;
            const bool fence = text.compare(0, 3, "```") == 0;
            if (!inside)
            {
                if (!fence && trimmed(text).compare(0, 10, "```session") == 0)
                {
                    problems += "line " + std::to_string(number) + ": an indented session block is not replayed\n";
                }
                if (fence)
                {
                    inside = true;
                    current = Block();
                    current.line = number;
                    current.info = trimmed(text.substr(3));
                }
                continue;
            }
            if (fence && trimmed(text) == "```")
            {
                inside = false;
                blocks.push_back(current);
                continue;
            }
            current.text += text;
            current.text += '\n';
        }
        if (inside)
        {
            problems += "a fenced block opened at line " + std::to_string(current.line) + " is not closed\n";
        }
        return blocks;
    }

    /** The exchanges of the document; what breaks the convention goes to problems. */
    std::vector<Exchange> exchanges(const std::string& markdown, std::string& problems)
    {
        std::vector<Exchange> found;
        const std::vector<Block> blocks = fencedBlocks(markdown, problems);
        for (size_t k = 0; k < blocks.size(); ++k)
        {
            const Block& block = blocks[k];
            const std::string at = "line " + std::to_string(block.line) + ": ";
            if (block.info.compare(0, 11, "session-out") == 0)
            {
                problems += at + "a session-out block without a session-in block before it\n";
                continue;
            }
            if (block.info != "session-in")
            {
                if (block.info.compare(0, 7, "session") == 0)
                {
                    problems += at + "unknown block tag \"" + block.info + "\"\n";
                }
                continue;
            }
            if (k + 1 == blocks.size() || blocks[k + 1].info.compare(0, 11, "session-out") != 0)
            {
                problems += at + "a session-in block not followed by a session-out block\n";
                continue;
            }
            const Block& reply = blocks[++k];
            Exchange exchange;
            exchange.line = block.line;
            exchange.input = block.text;
            exchange.output = reply.text;
            const std::string rest = trimmed(reply.info.substr(11));
            if (!rest.empty())
            {
                int status = -1;
                char tail = 0;
                if (std::sscanf(rest.c_str(), "exit %d%c", &status, &tail) != 1 || status < 0)
                {
                    problems += "line " + std::to_string(reply.line) + ": bad session-out tag \"" + reply.info +
                                "\" (expected \"session-out\" or \"session-out exit N\")\n";
                    continue;
                }
                exchange.status = status;
            }
            found.push_back(exchange);
        }
        return found;
    }

    /** The environment of this process without the server's TALVOR_ flags. */
    std::vector<char*> cleanEnvironment()
    {
        std::vector<char*> kept;
        for (char** e = environ; *e != nullptr; ++e)
        {
            if (std::strncmp(*e, "TALVOR_", 7) != 0)
            {
                kept.push_back(*e);
            }
        }
        kept.push_back(nullptr);
        return kept;
    }

    struct ServerRun
    {
        std::string output;
        int status = -1;  // exit status, or -1 when the program did not exit normally
        std::string failure;
    };

    /**
     * Runs the server with the input on its standard input until it exits.
     * The input is written while the output is read, so neither pipe fills
     * up; input the server no longer reads (after quit, after an error that
     * ends it) is dropped. A server still running after the time limit is
     * killed.
     */
    ServerRun runServer(const std::string& input)
    {
        ServerRun run;
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        {
            run.failure = std::string("pipe: ") + std::strerror(errno);
            return run;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[0]);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        posix_spawn_file_actions_addclose(&actions, fromChild[1]);
        char program[] = TALVOR_SERVER_PROGRAM;
        char* argv[] = {program, nullptr};
        std::vector<char*> environment = cleanEnvironment();
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0)
        {
            close(toChild[1]);
            close(fromChild[0]);
            run.failure = std::string("cannot start ") + program + ": " + std::strerror(spawned);
            return run;
        }

        int writeEnd = toChild[1];
        fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
        size_t written = 0;
        const auto deadline = std::chrono::steady_clock::now() + exchangeTimeLimit;
        if (input.empty())
        {
            close(writeEnd);
            writeEnd = -1;
        }
        for (;;)
        {
            pollfd fds[2] = {{fromChild[0], POLLIN, 0}, {writeEnd, POLLOUT, 0}};
            const nfds_t count = writeEnd >= 0 ? 2 : 1;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                run.failure = "the server did not end within the time limit";
                break;
            }
            if (poll(fds, count, int(left.count())) < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                run.failure = std::string("poll: ") + std::strerror(errno);
                break;
            }
            if (writeEnd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
            {
                const ssize_t n = write(writeEnd, input.data() + written, input.size() - written);
                if (n > 0)
                {
                    written += size_t(n);
                }
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                {
                    close(writeEnd);  // EPIPE: the server has stopped reading
                    writeEnd = -1;
                }
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            {
                char buffer[4096];
                const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
                if (n > 0)
                {
                    run.output.append(buffer, size_t(n));
                }
                else if (n == 0 || errno != EINTR)
                {
                    break;
                }
            }
        }
        if (!run.failure.empty())
        {
            kill(pid, SIGKILL);
        }
        if (writeEnd >= 0)
        {
            close(writeEnd);
        }
        close(fromChild[0]);
        int wstatus = 0;
        while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR)
        {
        }
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        return run;
    }

    std::string readDocument(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
        {
            return "";
        }
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const std::string documentPath = std::string(TALVOR_SOURCE_DIR) + "/docs/protocol.md";

    /** Writing to a server that stopped reading gives EPIPE instead of ending the test. */
    class IgnoredBrokenPipe
    {
    public:
        IgnoredBrokenPipe() : previous(std::signal(SIGPIPE, SIG_IGN)) {}
        ~IgnoredBrokenPipe() { std::signal(SIGPIPE, previous); }
        IgnoredBrokenPipe(const IgnoredBrokenPipe&) = delete;
        IgnoredBrokenPipe& operator=(const IgnoredBrokenPipe&) = delete;

    private:
        void (*previous)(int);
    };

    TEST(ProtocolDocument, EveryExchangeIsWhatTheServerAnswers)
    {
        const IgnoredBrokenPipe ignored;
        const std::string markdown = readDocument(documentPath);
        ASSERT_FALSE(markdown.empty()) << "cannot read " << documentPath;
        std::string problems;
        const std::vector<Exchange> all = exchanges(markdown, problems);
        EXPECT_EQ("", problems) << documentPath;
        ASSERT_FALSE(all.empty()) << documentPath << " holds no exchange";
        for (const Exchange& exchange : all)
        {
            const ServerRun run = runServer(exchange.input);
            const std::string where = documentPath + ":" + std::to_string(exchange.line);
            ASSERT_EQ("", run.failure) << where;
            if (run.output.compare(0, std::strlen(greeting), greeting) != 0)
            {
                ADD_FAILURE() << where << ": the reply does not start with the greeting; it is:\n" << run.output;
                continue;
            }
            const std::string reply = run.output.substr(std::strlen(greeting));
            EXPECT_EQ(exchange.output, reply) << where << ": the server's reply (after the greeting) is:\n"
                                              << reply;
            EXPECT_EQ(exchange.status, run.status) << where << ": exit status";
        }
    }
}
