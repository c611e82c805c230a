// Loads a model written in the textual language for the compiler tests.
#ifndef MODEL_COMPILER_TESTS_MODEL_TEXT_H
#define MODEL_COMPILER_TESTS_MODEL_TEXT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "language/library.h"
#include "language/system.h"

/** The checked model of the text; a test failure names every diagnostic
 * when the model has errors. */
inline std::unique_ptr<VOSK::TimedAutomataSystem> loadModel(const std::string& text)
{
    auto model = std::make_unique<VOSK::TimedAutomataSystem>();
    bool ok = loadXtaFromText(text.c_str(), model.get(), true);
    std::string messages;
    for (const VOSK::error_t& e : model->getErrors())
    {
        messages += e.msg + " at " + std::to_string(e.position.start) + "\n";
    }
    EXPECT_TRUE(ok) << text << "\n" << messages;
    return model;
}

/** The symbol of that name in the scope or its parents (empty when none). */
inline VOSK::symbol_t resolveName(const VOSK::frame_t& scope, const std::string& name)
{
    VOSK::symbol_t s;
    scope.resolve(name, s);
    return s;
}

#endif
