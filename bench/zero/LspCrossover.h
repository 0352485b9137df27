#pragma once
// Hosts the Linux user's usual crossover, LSP's stereo crossover (Debian's lsp-plugins-lv2), through
// lilv, set up as a 5-band Linkwitz-Riley 24 dB/oct split with its analysers and graphs off. Owns the
// lilv world, the instance and every port buffer. One benchmark thread creates, runs and destroys it.

#include <lilv/lilv.h>

#include <memory>
#include <string>
#include <vector>

namespace osvbench
{
class LspCrossover
{
public:
    static constexpr const char* kUri = "http://lsp-plug.in/plugins/lv2/crossover_stereo";
    static constexpr int kBands = 5;

    LspCrossover();
    ~LspCrossover();

    // Instantiates and activates the plug-in for the rate and largest block, with cuts (Hz, 4 of
    // them, lowest first). False with a reason in `error` when the plug-in is missing or refuses.
    bool open (double sampleRate, int maximumBlock, const double* cuts, std::string& error);

    // Runs one block of numSamples ≤ maximumBlock, its input ports connected to left and right as
    // a host does every cycle. Afterwards band b's outputs are at band (b, channel); those pointers
    // stay valid until the next open.
    void run (const float* left, const float* right, int numSamples) noexcept;
    const float* band (int b, int channel) const noexcept;

    int reportedLatency() const noexcept;
    const std::string& binary() const noexcept { return binaryPath; }  // the plug-in's shared object

private:
    struct Ports;

    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    std::unique_ptr<Ports> ports;
    std::string binaryPath;
};
} // namespace osvbench
