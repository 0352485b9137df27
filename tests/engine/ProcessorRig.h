/*
 * Builds the processor directly in the test process and pushes audio through it block by block on
 * the calling thread. The constructor fixes the channel layout and then prepares, so a Rig can
 * play as soon as it exists. Its methods all drive that one processor, so parameters, loaded
 * plug-ins and audio state carry over from one run to the next. noise() supplies repeatable input
 * for run().
 */
#pragma once
// An in-process OSKAVERA processor driven the way a host drives it, for the engine tests.

#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <vector>

namespace enginetest
{
using Signal = std::vector<std::vector<float>>;  // [channel][sample]

// One seed runs on through the channels in turn, so they differ from each other, yet the same
// arguments give the same samples again.
inline Signal noise (int channels, int length, unsigned seed = 7)
{
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : s)
        for (auto& v : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 23 bits, which a float holds exactly: 0 becomes -0.5 and 8388607
            // lands just below 0.
            v = ((float) (seed >> 9) / 8388608.0f - 1.0f) * 0.5f;
        }
    return s;
}

struct Rig
{
    explicit Rig (int channels = 2, int block = 256, double rate = 48000.0)
    {
        osvtest::initialiseJuce();
        processor = std::make_unique<OskaveraAudioProcessor>();
        // Any count other than 2 gives mono.
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        processor->setBusesLayout ({ { set }, { set } });
        prepare (rate, block);
    }

    // As a host does it: the rate first, then prepareToPlay.
    void prepare (double rate, int block)
    {
        // prepareToPlay doesn't store these itself; without this call getSampleRate() and
        // getBlockSize() would return old values.
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    // Runs `blocks` blocks of `n` samples of a constant input; returns channel 0 of the output.
    std::vector<float> runConstant (int blocks, int n, float value = 1.0f)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            // processBlock overwrites the buffer, so without a refill the next block would be fed
            // the previous output.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, n);
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
        return out;
    }

    // Takes the value in the parameter's own units and normalises it for the host call. The id
    // must exist, as the pointer is used unchecked.
    void set (const char* id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The fixture is created for 48000 Hz and 256 samples whatever the rig was prepared with;
    // ownership then passes to the processor's host.
    bool load (int band, int slot, const char* fixtureName)
    {
        juce::String error;
        auto instance = osvtest::loadPlugin (osvtest::fixture (fixtureName), 48000.0, 256, &error);
        return processor->host.load (band, slot, std::move (instance), error);
    }

    // Runs the whole signal through in host blocks of `hostBlock` samples.
    Signal run (const Signal& input, int hostBlock, bool hostBypass = false)
    {
        Signal output = input;
        const int channels = (int) input.size();
        const int length = (int) input[0].size();
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += hostBlock)
        {
            // The last block may be shorter: 1000 samples in blocks of 256 end with one of 232.
            const int n = std::min (hostBlock, length - start);
            float* pointers[2];
            for (int c = 0; c < channels; ++c)
                pointers[c] = output[(size_t) c].data() + start;
            // The view refers to output's own memory, so processing writes the result in place and
            // input stays untouched.
            juce::AudioBuffer<float> view (pointers, channels, n);
            if (hostBypass)
                processor->processBlockBypassed (view, midi);
            else
                processor->processBlock (view, midi);
        }
        return output;
    }

    std::unique_ptr<OskaveraAudioProcessor> processor;
};
} // namespace enginetest
