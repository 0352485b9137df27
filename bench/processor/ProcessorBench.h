#pragma once
// The whole-processor benchmark: OskaveraAudioProcessor in process, stereo, 48 kHz, 2 to 5 bands,
// blocks of 64, 128 and 512: zero latency with empty chains, with chains of OsvGain fixtures (VST3)
// and with one of LSP's parametric equalizers (LV2, Debian's lsp-plugins-lv2) per band, and linear
// phase with empty chains.
// Everything runs on the benchmark's main thread, which is JUCE's message thread and plays the
// host's audio thread while it measures.

#include "engine/PluginProcessor.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osvbench
{
static constexpr double kSampleRate = 48000.0;
static constexpr int kBlockSizes[] { 64, 128, 512 };
static constexpr int kBandCounts[] { 2, 3, 4, 5 };

struct Chain
{
    const char* name;   // one word, used in callgrind labels
    int gainsPerBand;   // instances in slots 0 .. n-1 of every active band: OsvGain, or the LV2 plug-in below
    int mode = 0;       // 0 zero latency, 1 linear phase
    const char* lv2Uri = nullptr;  // an LV2 plug-in in place of OsvGain
};
static constexpr const char* kLspEqualizer = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";
static constexpr Chain kChains[] { { "empty", 0 }, { "1xGain", 1 }, { "8xGain", 8 }, { "1xLspEq", 1, 0, kLspEqualizer },
                                   { "linear", 0, 1 } };
static constexpr const char* kSetUpFailure = "cannot run the processor benchmark";

struct Config
{
    Chain chain;
    int bands;
    int block;
};

// A prepared processor for one configuration, its chains loaded and its fades settled: the next
// processBlock is a steady-state block.
struct Rig
{
    std::unique_ptr<OskaveraAudioProcessor> processor;
    std::vector<float> input[2];  // the noise the blocks are cut from
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;

    // False with a reason when the processor or a fixture cannot be set up.
    bool open (const Config& config, std::string& error);

    // Copies the next block of noise into `block` (untimed), then runs processBlock on it.
    void fill() noexcept;
    void run() noexcept { processor->processBlock (block, midi); }

    // How many blocks to measure for about `seconds`: in linear phase a whole number of partition
    // periods, over which the convolvers' spread work is the same from period to period.
    int blocksFor (double seconds, int blockSize) const noexcept;
};

// Opens a rig for every configuration, chain by chain, then by bands and block size (the tables'
// order), and hands it to `measure`. False, having said why, at the first that cannot be set up.
bool forEachConfig (const std::function<void (Rig&, const Config&)>& measure);

// Prints the timing table: real-time factor and the worst block against the mean, per configuration.
int runTiming (double seconds);

// Under callgrind with --instr-atstart=no --collect-atstart=no: one counted stretch per configuration, dumped as a
// profile part labelled "processor <chain> <bands> <block> <samples>".
static constexpr const char* kLabelPrefix = "processor ";
int runInstructions (double seconds);

// Reads those profile parts and prints instructions per sample.
int printInstructionTable (const std::vector<std::string>& files);
} // namespace osvbench
