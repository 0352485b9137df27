// The renderer's command line: what the user asked for, parsed and checked for form only.
// Owns nothing but plain values; built once on the main thread before anything is loaded.
#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace osv::render
{
struct RenderOptions
{
    juce::File plugin;                 // the VST3 bundle to host
    bool pluginGiven = false;          // false: the default installed bundle
    juce::File input;                  // empty (juce::File()) means the built-in default signal
    juce::File output;
    std::vector<std::pair<juce::String, juce::String>> assignments;   // identifier, value text, in command-line order
    int blockSize = 512;
    bool compensate = false;
    int bits = 0;                      // 16, 24 or 32 (float); 0 keeps the input's format
    bool list = false;
    bool help = false;
};

static constexpr int kDefaultBlockSize = 512;
static constexpr int kMaxBlockSize = 1 << 16;   // larger blocks only waste memory; no host uses them

// The bundle a DAW would find for a user who installed OSKAVERA: ~/.vst3/OSKAVERA.vst3.
juce::File defaultPluginBundle();

// Fills options from the arguments (without the program name). False with a message on a malformed command line.
bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error);

juce::String renderUsage();
} // namespace osv::render
