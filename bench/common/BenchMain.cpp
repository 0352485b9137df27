/*
 * Reads the arguments from left to right. An option that is a complete run of its own returns that
 * run's exit status at once, while the mode and the amount are only remembered and acted on after
 * the last argument, so those two may come in either order. The template's body lives here, so
 * each amount type in use is instantiated at the end.
 */
#include "BenchMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace osvbench
{
template <typename Amount>
int runBenchMain (int argc, char** argv, const BenchCommands<Amount>& commands, std::initializer_list<OwnOption> ownOptions)
{
    bool instructions = false;
    // Stays non-positive unless a number replaces it, so a missing, zero or non-numeric amount
    // falls back to the chosen mode's default.
    Amount amount = -1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--instruction-table") == 0)
            return commands.printInstructionTable (std::vector<std::string> (argv + i + 1, argv + argc));
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // An option lacking the value it needs falls through to the usage line.
        for (const auto& option : ownOptions)
            if (std::strcmp (argv[i], option.name) == 0 && (next != nullptr || ! option.needsValue))
                return option.run (next);
        if (std::strcmp (argv[i], "--instructions") == 0)
            instructions = true;
        else if (std::strcmp (argv[i], commands.amountOption) == 0 && next != nullptr)
        {
            if constexpr (std::is_integral_v<Amount>)
                amount = std::atoi (argv[++i]);
            else
                amount = std::atof (argv[++i]);
        }
        else
        {
            std::fprintf (stderr, "usage: %s %s\n", argv[0], commands.usage);
            return 2;
        }
    }
    if (instructions)
        return commands.runInstructions (amount > 0 ? amount : commands.countedAmount);
    return commands.runTiming (amount > 0 ? amount : commands.timedAmount);
}

template int runBenchMain<int> (int, char**, const BenchCommands<int>&, std::initializer_list<OwnOption>);
template int runBenchMain<double> (int, char**, const BenchCommands<double>&, std::initializer_list<OwnOption>);
} // namespace osvbench
