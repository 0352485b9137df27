#pragma once
// What the rigs of the processor, spectrum and editor benchmarks share in setting up: parameters
// set as a host sets them, chains filled slot by slot, and the image a benchmark paints written out
// to look at. Message thread only.

#include "engine/PluginProcessor.h"

#include <functional>
#include <memory>
#include <string>

namespace osvbench
{
// Sets the parameter `id` to `value` in its own units, notifying the host.
void setParameter (OskaveraAudioProcessor& processor, const char* id, float value);

// Loads slots 0 .. slots-1 of bands 0 .. bands-1 with instances from `make` (which gives null with a
// reason when it cannot make one). False with "cannot load <name>: <reason>" in `error` at the first
// slot that stays empty.
using MakeInstance = std::function<std::unique_ptr<juce::AudioPluginInstance> (juce::String& message)>;
bool fillSlots (OskaveraAudioProcessor& processor, int bands, int slots, const std::string& name,
                const MakeInstance& make, std::string& error);

// Writes `image` as `fileName` into the folder `dir` (from the working folder, made when missing)
// and prints the file's path; false, having said so on stderr, when it cannot.
bool writePng (const juce::Image& image, const char* dir, const juce::String& fileName);
} // namespace osvbench
