#pragma once
// Benchmark anchor: juce::dsp::Convolution with a fixed latency, stereo, float, behind a small
// interface so that only one file of the benchmark includes JUCE. One thread (plus JUCE's own
// loader thread, which is idle once the impulse response is in place).

#include <memory>
#include <vector>

namespace osvbench
{
class JuceConvolution
{
public:
    JuceConvolution (const std::vector<double>& taps, int latency, double sampleRate, int blockSize);
    ~JuceConvolution();

    void process (float* left, float* right, int n) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace osvbench
