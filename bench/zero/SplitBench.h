#pragma once
// The split benchmark's measurements: wall-clock timing of both contenders side by side, and the
// instruction counts taken under callgrind. All of it runs on the benchmark's one thread.

#include <string>
#include <vector>

namespace osvbench
{
static constexpr double kSampleRate = 48000.0;
static constexpr int kSignalLength = 48000;         // one second of audio per pass
static constexpr int kBlockSizes[] { 64, 128, 512 };
static constexpr double kTargetRatio = 0.6;         // our time per sample against LSP's, at 128
static constexpr int kTargetBlock = 128;
static constexpr const char* kSetUpFailure = "cannot run the split benchmark";

struct StereoSignal
{
    std::vector<float> left, right;
};

class SplitContender;

// Runs the whole signal through the contender in blocks of `block` samples, as a host would.
void runPass (SplitContender& contender, const StereoSignal& signal, int block) noexcept;

// Uncorrelated white noise on both channels at about −9 dBFS RMS, the same for every run.
StereoSignal noiseSignal (int length);

// Times `passes` passes of the signal through each contender at every block size, alternating
// them, and prints ns per sample and the ratios. Returns non-zero when a contender cannot run.
int runTiming (int passes);

// For callgrind with --instr-atstart=no: counts one pass per contender and block size and dumps
// each as its own profile part, labelled "split <contender> <block> <samples>".
static constexpr const char* kLabelPrefix = "split ";
int runInstructions();

// Reads the callgrind profile parts that runInstructions left and prints instructions per sample.
int printInstructionTable (const std::vector<std::string>& files);
} // namespace osvbench
