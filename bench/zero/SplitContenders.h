#pragma once
// The two 5-band stereo splits the benchmark compares behind one small interface: our zero-latency
// osv::Splitter, and LSP's crossover hosted through lilv. Each owns its band buffers. The benchmark's
// one thread prepares and runs them.

#include "LspCrossover.h"

#include "dsp/Splitter.h"

#include <string>
#include <vector>

namespace osvbench
{
static constexpr int kSplitBands = 5;
// The processor's default crossovers, used by both contenders.
static constexpr double kSplitCuts[kSplitBands - 1] { 200.0, 2500.0, 8000.0, 16000.0 };

class SplitContender
{
public:
    virtual ~SplitContender() = default;
    virtual const char* name() const noexcept = 0;
    // Fresh state for the rate and block size; false with a reason when it cannot run.
    virtual bool prepare (double sampleRate, int block, std::string& error) = 0;
    // Splits n ≤ block samples of both channels; band (b, c) holds the result until the next call.
    virtual void process (const float* left, const float* right, int n) noexcept = 0;
    virtual const float* band (int b, int channel) const noexcept = 0;
};

class OurSplit final : public SplitContender
{
public:
    const char* name() const noexcept override { return "OSKAVERA"; }
    bool prepare (double sampleRate, int block, std::string& error) override;
    void process (const float* left, const float* right, int n) noexcept override;
    const float* band (int b, int channel) const noexcept override { return buffers[b][channel].data(); }

private:
    osv::Splitter splitter;
    std::vector<float> buffers[kSplitBands][2];
    float* channels[kSplitBands][2] {};
    float* const* outputs[kSplitBands] {};
};

class LspSplit final : public SplitContender
{
public:
    const char* name() const noexcept override { return "LSP"; }
    bool prepare (double sampleRate, int block, std::string& error) override;
    void process (const float* left, const float* right, int n) noexcept override { lsp.run (left, right, n); }
    const float* band (int b, int channel) const noexcept override { return lsp.band (b, channel); }
    int reportedLatency() const noexcept { return lsp.reportedLatency(); }
    const std::string& binary() const noexcept { return lsp.binary(); }

private:
    LspCrossover lsp;
};

// Both contenders for one block size: the pair each row of the tables compares.
struct SplitPair
{
    OurSplit ours;
    LspSplit lsp;
    SplitContender* const contenders[2] { &ours, &lsp };  // ours first

    SplitPair() = default;
    SplitPair (const SplitPair&) = delete;
    SplitPair& operator= (const SplitPair&) = delete;

    // Both prepared alike; false with the reason when one cannot run.
    bool open (double sampleRate, int block, std::string& error)
    {
        return ours.prepare (sampleRate, block, error) && lsp.prepare (sampleRate, block, error);
    }
};
} // namespace osvbench
