#ifndef FOUNDATION_EXCEPTIONS_H
#define FOUNDATION_EXCEPTIONS_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/format.hpp>

/** Internal error of the verifier. */
class Bug : public std::logic_error
{
public:
    explicit Bug(const std::string& message) : std::logic_error(message) {}
    /** Stores the fully formatted text of the format object. */
    explicit Bug(const boost::format& message) : std::logic_error(message.str()) {}
};

/** Error that stops a compilation; carries the span (start, end) of the construct. */
class CompileError : public std::runtime_error
{
public:
    CompileError(const std::string& message, uint32_t start, uint32_t end)
        : std::runtime_error(message), start(start), end(end) {}
    std::pair<uint32_t, uint32_t> getPosition() const { return {start, end}; }

private:
    uint32_t start;
    uint32_t end;
};

/** Evaluation error (such as a division by zero) with the span of the expression. */
class CannotEvaluateExpression : public std::runtime_error
{
public:
    CannotEvaluateExpression(const std::string& message, uint32_t start, uint32_t end)
        : std::runtime_error(message), start(start), end(end) {}
    std::pair<uint32_t, uint32_t> getPosition() const { return {start, end}; }

private:
    uint32_t start;
    uint32_t end;
};

/** A limit of the compiled model was exceeded. */
class RuntimeError : public std::runtime_error
{
public:
    explicit RuntimeError(const std::string& message) : std::runtime_error(message) {}
};

/** The initial state fails its invariants. */
class InitialStateUndefinedException : public std::runtime_error
{
public:
    InitialStateUndefinedException() : std::runtime_error("The initial state is undefined") {}
};

namespace base
{
    /**
     * Unrecoverable overflow. The message is not copied: it must outlive the
     * exception (throwers pass string literals).
     */
    class FatalException : public std::exception
    {
    public:
        explicit FatalException(const char* message) : message(message) {}
        const char* what() const noexcept override { return message; }

    private:
        const char* message;
    };
}

#endif
