/*
 * Filters two float channels in place with juce::dsp::Convolution. The constructor narrows the
 * taps to float and loads them as a mono response, without trimming or normalising, so that length
 * and gain stay those of the given kernel. process() only wraps the caller's pointers, and its
 * blocks must not exceed the size given to the constructor.
 */
#include "JuceConvolution.h"

#include <juce_dsp/juce_dsp.h>

namespace osvbench
{
struct JuceConvolution::Impl
{
    explicit Impl (int latency) : convolution (juce::dsp::Convolution::Latency { latency }) {}
    juce::dsp::Convolution convolution;
};

JuceConvolution::JuceConvolution (const std::vector<double>& taps, int latency, double sampleRate, int blockSize)
    : impl (std::make_unique<Impl> (latency))
{
    juce::AudioBuffer<float> response (1, (int) taps.size());
    for (size_t i = 0; i < taps.size(); ++i)
        response.setSample (0, (int) i, (float) taps[i]);
    // Loaded before prepare(), which makes it active from the first block.
    impl->convolution.loadImpulseResponse (std::move (response), sampleRate, juce::dsp::Convolution::Stereo::no,
                                           juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    impl->convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
}

// Defined here because unique_ptr needs the complete Impl to delete it.
JuceConvolution::~JuceConvolution() = default;

void JuceConvolution::process (float* left, float* right, int n) noexcept
{
    float* channels[2] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    impl->convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace osvbench
