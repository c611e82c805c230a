// Loads each model file named on the command line (XML when the name ends in
// ".xml", the textual language otherwise) and compiles it, emptying the
// process-wide registries first as the model checker does. Tells on
// standard error whether each compilation returned or failed; the dumps the
// environment asks for go to standard output. Exit status 1 when a file
// cannot be read.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "language/library.h"
#include "language/system.h"
#include "model/compiler/compiler.h"
#include "model/registries.h"

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/** Reads and checks the model; false when it has errors. */
bool load(const std::string& file, VOSK::TimedAutomataSystem& model)
{
    if (endsWith(file, ".xml"))
    {
        return loadXmlFromFile(file.c_str(), &model, true) == 0 && !model.hasErrors();
    }
    FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr)
    {
        return false;
    }
    bool ok = loadXtaFromFile(in, &model, true);
    std::fclose(in);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int k = 1; k < argc; ++k)
    {
        std::string file = argv[k];
        VOSK::TimedAutomataSystem model;
        try
        {
            if (!load(file, model))
            {
                std::cerr << "cannot load " << file << "\n";
                return 1;
            }
            clearChannels();
            clearClocks();
            integerVariables().clear();
            metaVariables().clear();
            base::Pointer<Compiler> compiler = new Compiler(&model);
            compiler->compile();
            std::cout.flush();
            std::cerr << "compiled " << file << "\n";
        }
        catch (const std::exception& e)
        {
            std::cout.flush();
            std::cerr << "failed " << file << ": " << e.what() << "\n";
        }
    }
    return 0;
}
