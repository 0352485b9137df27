#pragma once
// The processor's parameters as the editor uses them, looked up by ID once when the editor opens. The
// editor, its band columns, the spectrum and the plug-in windows share one binding and never look a
// parameter up by name again: not in paint, a timer or a layout. It is also the one place that says
// how many bands the screen shows.
//
// Owns nothing: every pointer is into the processor's parameter tree, which outlives each editor and
// every binding made for it. Built on the message thread; reading through it is a plain parameter or
// atomic read, as the parameters themselves allow from any thread.

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace osv
{
struct EditorBinding
{
    static constexpr int kBands = OskaveraAudioProcessor::kMaxBands;
    static constexpr int kCuts = kBands - 1;

    // One band's controls and the raw values its column paints and compares.
    struct Band
    {
        juce::RangedAudioParameter* solo = nullptr;
        juce::RangedAudioParameter* mute = nullptr;
        juce::RangedAudioParameter* bypass = nullptr;
        juce::RangedAudioParameter* delta = nullptr;
        juce::RangedAudioParameter* mix = nullptr;
        juce::RangedAudioParameter* level = nullptr;
        const std::atomic<float>* rawMix = nullptr;    // percent
        const std::atomic<float>* rawLevel = nullptr;  // dB
    };

    explicit EditorBinding (OskaveraAudioProcessor& processor);

    // The bands the screen shows, 2 … 5: the "bands" parameter as it stands. The editor follows the
    // user's choice at once, while the processor's own active count moves only when its audio thread
    // has switched over (and is that thread's to read).
    int bandCount() const noexcept;

    // The crossovers of that many bands where the splitters cut, lowest first: the processor's
    // ordering of the parameters, which a host may set in any order. Labels, handles and band
    // ranges show these, never the parameters' own values.
    void shownCuts (double (&cuts)[kCuts]) const noexcept;

    OskaveraAudioProcessor& processor;  // not owned; outlives the binding

    juce::RangedAudioParameter* mode = nullptr;
    juce::RangedAudioParameter* bands = nullptr;
    juce::RangedAudioParameter* out = nullptr;
    juce::RangedAudioParameter* bypass = nullptr;
    juce::RangedAudioParameter* delta = nullptr;
    std::array<juce::RangedAudioParameter*, kCuts> cuts {};  // "cut1" … "cut4"
    const std::atomic<float>* rawBands = nullptr;             // choice index 0 … 3
    std::array<Band, kBands> band {};
};
} // namespace osv
