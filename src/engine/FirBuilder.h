#pragma once
// The processor's kernel builder thread ("constructor de FIR"): designs the linear-phase crossover
// kernels whenever the audio thread's ordered crossovers move (after they have rested for 50 ms,
// except the first kernel of a crossover), hands them over through the processor's kernel hand-over
// (osv::KernelHandOver), and frees every kernel that comes back. It is the only thread that frees
// kernels while audio runs.

#include "engine/PluginProcessor.h"

class OskaveraAudioProcessor::FirBuilder : public juce::Thread
{
public:
    static constexpr int kPollMs = 10;
    static constexpr double kRestMs = 50.0;  // a moving crossover is designed once it rests this long

    explicit FirBuilder (OskaveraAudioProcessor& owner);

    void run() override;

    // Diagnostics: what this thread designed and freed (the hand-over counts every thread's).
    std::atomic<int> kernelsDesigned { 0 }, kernelsFreed { 0 };

private:
    void designMoved();

    osv::KernelHandOver& kernels;    // the processor's, not owned
    const std::atomic<float>& mode;  // the crossover mode parameter: kernels are designed in linear phase only
    double lastSeen[4] { -1.0, -1.0, -1.0, -1.0 };
    double firstSeenMs[4] {};
    int generationSeen = -1;
};
