#pragma once
// The spectrum view's frame: one `update` (feed drained, FFT, smoothing) plus one `paint` with JUCE's
// software renderer into an image of the strip's size at the editor's zoom, 5 bands, the strip at the
// editor's full width (1328 × 176 at zoom 1). Each frame is preceded, untimed, by 33 ms of noise
// written straight into the processor's spectrum feed, as the audio thread would leave it.
// Everything runs on the benchmark's main thread, which is JUCE's message thread.

#include "editor/Spectrum.h"
#include "engine/PluginProcessor.h"

#include <memory>
#include <string>
#include <vector>

namespace osvbench
{
static constexpr double kSampleRate = 48000.0;
static constexpr int kWidth = 1328, kHeight = 176;
static constexpr int kBands = 5;
static constexpr int kTickSamples = 1600;  // one 33 ms timer tick at 48 kHz
static constexpr float kZooms[] { 1.0f, 1.6f };

enum class Part { update, paint, frame };

struct Rig
{
    std::unique_ptr<OskaveraAudioProcessor> processor;
    std::unique_ptr<osv::Spectrum> view;
    juce::Image image;                    // the strip at the zoom's pixel size
    std::unique_ptr<juce::Graphics> g;    // drawing into it, scaled by the zoom
    std::vector<float> noise;
    int position = 0;

    explicit Rig (float zoom);
    ~Rig();

    // Untimed: one tick of noise into the feed.
    void fill() noexcept;
    void update() { view->update(); }
    void paint() { view->paint (*g); }
};

int runTiming (int frames);
// Writes spectrum_<zoom>.png into `dir`: the image after the warm-up frames.
int writeFrames (const char* dir);
// Under callgrind with --instr-atstart=no --collect-atstart=no: one counted stretch per zoom and part, dumped as a
// profile part labelled "spectrum <part> <zoom> <frames>".
static constexpr const char* kLabelPrefix = "spectrum ";
int runInstructions (int frames);
int printInstructionTable (const std::vector<std::string>& files);
} // namespace osvbench
