/*
 * Cuts a kernel into equal partitions, zero-pads each to twice its length and stores the half
 * spectrum of each one in a single flat array. The cut stays 0 for the caller to fill in.
 */
#include "dsp/Spectra.h"

#include "dsp/Fft.h"

#include <algorithm>

namespace osv
{
std::unique_ptr<Spectra> Spectra::make (const Kernel& kernel, int partition, double sampleRate)
{
    auto spectra = std::make_unique<Spectra>();
    spectra->sampleRate = sampleRate;
    spectra->length = kernel.length;
    spectra->partition = partition;
    // Rounds up: 1000 taps in partitions of 256 give (1000 + 255) / 256 = 4, the last one partly
    // zeros.
    spectra->partitions = (kernel.length + partition - 1) / partition;

    const int size = 2 * partition;
    Fft fft;
    fft.prepare (size);
    std::vector<double> re ((size_t) size), im ((size_t) size);
    spectra->data.assign ((size_t) spectra->partitions * (size_t) spectra->blockSize(), 0.0);

    // Taps missing from a short vector count as zeros instead of being read past its end.
    const int available = std::min (kernel.length, (int) kernel.taps.size());
    for (int k = 0; k < spectra->partitions; ++k)
    {
        std::fill (re.begin(), re.end(), 0.0);
        std::fill (im.begin(), im.end(), 0.0);
        for (int i = 0; i < partition; ++i)
        {
            const int tap = k * partition + i;
            if (tap < available)
                re[(size_t) i] = kernel.taps[(size_t) tap];
        }
        fft.forward (re.data(), im.data());

        double* out = spectra->data.data() + (size_t) k * (size_t) spectra->blockSize();
        // The input is real, so bins above P mirror those below and need no storage.
        std::copy (re.begin(), re.begin() + partition + 1, out);
        std::copy (im.begin(), im.begin() + partition + 1, out + partition + 1);
    }
    return spectra;
}
} // namespace osv
