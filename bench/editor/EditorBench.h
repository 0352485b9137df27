#pragma once
// The editor window's frame costs: a full repaint of the whole editor (every child painted) with
// JUCE's software renderer into an image of the window's size, at zoom 1 (1352 × 630) and 1.6
// (2163 × 1008), and one timer tick (theme and band checks, the spectrum's update, every sixth tick
// the latency text, plug-in windows and Body repaint). The processor behind it is real: stereo,
// 48 kHz, blocks of 512, 5 bands, all 40 slots holding the OsvGain fixture, and the library knowing
// one plug-in so that the welcome view stays hidden. Before each measured frame or tick, 33 ms of
// noise go through processBlock (untimed), as the audio thread would leave them in the spectrum feed.
// The editor is never put on the desktop and its own timer is stopped: the benchmark calls
// timerCallback itself. Everything runs on the benchmark's main thread, JUCE's message thread.

#include "editor/OskaveraEditor.h"
#include "engine/PluginProcessor.h"

#include <memory>
#include <string>
#include <vector>

namespace osvbench
{
static constexpr double kSampleRate = 48000.0;
static constexpr int kBlock = 512;
static constexpr int kBands = 5;
static constexpr int kTickSamples = 1584;  // one 33 ms timer tick at 48 kHz
static constexpr int kBaseWidth = 1352, kBaseHeight = 630;
static constexpr float kZooms[] { 1.0f, 1.6f };
static constexpr double kRepaintTargetMs = 8.0;  // a full repaint at zoom 1.6
static constexpr double kTickTargetMs = 2.0;
// The spectrum's area on each 33 ms tick at zoom 1: 0.4 ms is 1.2 % of a core, which leaves room for
// the window system's share inside the 2 points that music playing may cost.
static constexpr double kSpectrumFrameTargetMs = 0.4;
static constexpr const char* kSetUpFailure = "cannot set up the editor benchmark";

struct Rig
{
    std::unique_ptr<OskaveraAudioProcessor> processor;
    std::unique_ptr<OskaveraEditor> editor;
    std::vector<float> input[2];  // the noise the blocks are cut from
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
    int samplesOwed = 0;  // of the ticks played so far, not yet run through processBlock
    juce::Image image;                  // the window at the zoom's pixel size
    std::unique_ptr<juce::Graphics> g;  // drawing into it

    // Processor, slots, library and editor; false with a reason when something cannot be set up.
    bool open (std::string& error);
    ~Rig();

    // Sizes the editor as a user's zoom does and makes the image to paint it into.
    void setZoom (float zoom);

    // Untimed: one tick's worth of noise through processBlock, in whole blocks.
    void play() noexcept;
    void tick() { editor->timerCallback(); }
    void repaint() { editor->paintEntireComponent (*g, true); }
    // What the window does after a playing tick: the area the spectrum asked to repaint cleared, then
    // the whole editor painted through a clip of that area, every component under it included, as
    // JUCE's X11 peer paints.
    void repaintSpectrumArea();
};

int runTiming (int frames);
// On a real X display: the process's CPU with and without the editor open, idle and playing.
int runIdle (double seconds);
// Under callgrind with --instr-atstart=no --collect-atstart=no: one counted stretch per zoom for the
// repaint and one for the tick, dumped as profile parts labelled "editor <repaint|tick> <zoom> <count>".
static constexpr const char* kLabelPrefix = "editor ";
int runInstructions (int frames);
int printInstructionTable (const std::vector<std::string>& files);
// Writes editor_<zoom>.png into `dir`: the repaint it measures, to look at.
int writeFrames (const char* dir);
} // namespace osvbench
