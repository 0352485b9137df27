#pragma once
// A Host with band and dry buffers, for the Host tests: plays chunks through pickUp and runBand
// the way the processor's block path does, and loads fake plug-ins. Everything runs on the test
// thread, which plays both the message thread and the audio thread unless a test says otherwise.

#include "FakePlugin.h"
#include "hosting/Host.h"
#include "prefs/Prefs.h"

#include <functional>
#include <vector>

namespace osvtest
{
struct HostRig
{
    static constexpr int kMaxChunk = 4096;

    osv::Host host;
    std::vector<float> bandData[osv::Host::kMaxBands][2];
    std::vector<float> dryData[osv::Host::kMaxBands][2];
    float* bandPtr[osv::Host::kMaxBands][2] {};
    float* dryPtr[osv::Host::kMaxBands][2] {};
    float mix[osv::Host::kMaxBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    juce::AudioPlayHead* playHead = nullptr;
    long long samplesPlayed = 0;  // samples before the next chunk, for position-dependent inputs
    int latencyReports = 0;

    HostRig()
    {
        osv::prefs().cachedLanguage.store (1);  // English texts unless a test switches
        for (int b = 0; b < osv::Host::kMaxBands; ++b)
            for (int c = 0; c < 2; ++c)
            {
                bandData[b][c].assign (kMaxChunk, 0.0f);
                dryData[b][c].assign (kMaxChunk, 0.0f);
                bandPtr[b][c] = bandData[b][c].data();
                dryPtr[b][c] = dryData[b][c].data();
            }
        host.onLatency = [this] (int) { ++latencyReports; };
    }

    ~HostRig() { osv::prefs().forgetCachedValues(); }

    // One chunk of n samples on `channels` channels: fills every band with input (band, channel,
    // absolute sample index), picks up, and runs every band of the current set. False when no set
    // is current (nothing ran).
    bool chunk (int n, const std::function<float (int, int, long long)>& input, int channels = 2)
    {
        for (int b = 0; b < osv::Host::kMaxBands; ++b)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    bandData[b][c][(size_t) i] = input (b, c, samplesPlayed + i);

        host.pickUp();
        samplesPlayed += n;
        if (host.current == nullptr)
            return false;

        for (int b = 0; b < host.current->bandCount; ++b)
            host.runBand (b, bandPtr[b], dryPtr[b], channels, n, mix[b], playHead);
        return true;
    }

    bool chunk (int n, float dc = 1.0f) { return chunk (n, [dc] (int, int, long long) { return dc; }); }

    float band (int b, int i, int c = 0) const { return bandData[b][c][(size_t) i]; }
    float dry (int b, int i, int c = 0) const { return dryData[b][c][(size_t) i]; }

    // Loads a fake into a slot; returns it (owned by the Host) or null when the load failed.
    FakePlugin* load (int band, int slot, FakePlugin::Options options, bool on = true)
    {
        auto instance = std::make_unique<FakePlugin> (std::move (options));
        auto* raw = instance.get();
        juce::String error;
        return host.load (band, slot, std::move (instance), error, on) ? raw : nullptr;
    }

    // Puts a placeholder (a plug-in missing on this computer) into a slot directly, as the session
    // restore does.
    void placeholder (int band, int slot, const juce::String& name, juce::MemoryBlock state = {}, bool on = true)
    {
        auto& s = host.slots[band][slot];
        s = osv::SlotInfo();
        s.description.name = name;
        s.state = std::move (state);
        s.on = on;
    }

    // One letter per slot of a band: its name's first letter, '.' when empty.
    juce::String pattern (int band) const
    {
        juce::String p;
        for (const auto& s : host.slots[band])
            p << (s.isEmpty() ? juce::String (".") : s.description.name.substring (0, 1));
        return p;
    }

    // Plays chunks until nothing is pending or parked and every band of the current set sits at
    // gain 1, so that a test starts from a quiet hand-over. False if that never happens.
    bool settle (int n = 480)
    {
        for (int i = 0; i < 10000; ++i)
        {
            chunk (n);
            if (host.current == nullptr)
                return false;
            bool quiet = host.incoming == nullptr && host.pending.load() == nullptr;
            for (int b = 0; b < host.current->bandCount; ++b)
                quiet = quiet && host.fade[b] == 1.0f;
            if (quiet)
                return true;
        }
        return false;
    }
};

inline FakePlugin::Options fake (const juce::String& name, int latency = 0)
{
    FakePlugin::Options o;
    o.name = name;
    o.latency = latency;
    return o;
}
} // namespace osvtest
