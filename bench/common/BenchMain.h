#pragma once
// The command line of a measuring benchmark: the timing table by default, the counted stretches with
// --instructions (run under callgrind, see bench/run.sh), the table made from their profile parts with
// --instruction-table FILE…, and an amount of work (frames, seconds) that replaces each mode's
// default. A benchmark's own options come before these.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace osvbench
{
// An option of one benchmark alone. `run` gets the word after it (null when there is none) and
// returns the program's exit status; an option that needs that word is not taken without one.
struct OwnOption
{
    const char* name;
    bool needsValue;
    std::function<int (const char* value)> run;
};

// Amount: int for frames, double for seconds (read as atoi and atof read them).
template <typename Amount>
struct BenchCommands
{
    const char* usage;                   // the arguments, as the usage line gives them after the program's name
    const char* amountOption;            // "--frames", "--seconds"
    Amount timedAmount, countedAmount;   // when no positive amount is given
    std::function<int (Amount)> runTiming, runInstructions;
    std::function<int (const std::vector<std::string>& files)> printInstructionTable;
};

// Runs what the arguments ask for and returns the exit status: 2, after the usage line, for an
// argument it does not know. It allocates nothing itself: the heap a counted stretch finds, and so
// malloc's share of its count, is the benchmark's own.
template <typename Amount>
int runBenchMain (int argc, char** argv, const BenchCommands<Amount>& commands,
                  std::initializer_list<OwnOption> ownOptions = {});
} // namespace osvbench
