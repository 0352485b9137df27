// The renderer's command line: what the user asked for, parsed and checked for form only.
// Owns nothing but plain values; built once on the main thread before anything is loaded.
#pragma once

#include "session/SessionSlots.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace osv::render
{
// One --set: a parameter of the rendered plug-in, or (band and slot given) of the plug-in in an OSKAVERA slot.
struct ParameterAssignment
{
    int band = -1;   // -1: the rendered plug-in itself
    int slot = -1;
    juce::String identifier;
    juce::String text;

    bool isForSlot() const { return band >= 0; }
    juce::String shownAs() const;   // as typed: "level2" or "0:1:Gain"
};

// One --slot BAND:SLOT=PATH.vst3[:NAME] or --slot BAND:SLOT=lv2:URI.
struct SlotRequest
{
    int band = 0;
    int slot = 0;
    juce::File bundle;        // VST3 only
    juce::String className;   // VST3 only; empty: the bundle's first class
    juce::String lv2Uri;      // empty for a VST3 request

    bool isLv2() const { return lv2Uri.isNotEmpty(); }
};

struct RenderOptions
{
    juce::File plugin;                 // the VST3 bundle to host
    bool pluginGiven = false;          // false: the default installed bundle
    juce::File input;                  // empty (juce::File()) means the built-in default signal
    juce::File output;
    std::vector<ParameterAssignment> assignments;   // in command-line order
    std::vector<SlotRequest> slots;                  // in command-line order; a later one for the same slot wins
    juce::File stateFile;                            // --state: empty (juce::File()) when not given
    juce::File saveStateFile;                        // --save-state: empty when not given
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
