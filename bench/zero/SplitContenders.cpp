/*
 * Prepares both contenders with the same cuts and runs our splitter, which writes straight into
 * the band buffers owned here.
 */
#include "SplitContenders.h"

namespace osvbench
{
bool OurSplit::prepare (double sampleRate, int block, std::string&)
{
    for (int b = 0; b < kSplitBands; ++b)
    {
        for (int c = 0; c < 2; ++c)
        {
            buffers[b][c].assign ((size_t) block, 0.0f);
            // Taken after assign, which may move the storage. The splitter reaches each band
            // through outputs, then channels, then these samples.
            channels[b][c] = buffers[b][c].data();
        }
        outputs[b] = channels[b];
    }
    splitter.prepare (sampleRate, block);
    splitter.setCuts (kSplitCuts, kSplitBands);
    return true;
}

void OurSplit::process (const float* left, const float* right, int n) noexcept
{
    const float* inputs[2] { left, right };
    splitter.process (inputs, 2, n, outputs);
}

bool LspSplit::prepare (double sampleRate, int block, std::string& error)
{
    return lsp.open (sampleRate, block, kSplitCuts, error);
}
} // namespace osvbench
