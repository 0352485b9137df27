#include "engine/KernelHandOver.h"

#include "dsp/FirDesign.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace osv
{
KernelHandOver::~KernelHandOver()
{
    // The kernels installed in the convolvers go with the splitter.
    for (auto& slot : pending)
        delete slot.exchange (nullptr);
    delete returned.exchange (nullptr);
    for (auto*& kernel : stranded)
        delete std::exchange (kernel, nullptr);
}

//==============================================================================
// Audio thread

void KernelHandOver::takeOver() noexcept
{
    for (auto*& kernel : stranded)
        if (kernel != nullptr)
            handBack (std::exchange (kernel, nullptr));

    for (int k = 0; k < kCrossovers; ++k)
        if (const auto* kernel = pending[k].exchange (nullptr))
            if (! splitter.install (k, kernel))
                handBack (kernel);  // designed for another rate
}

bool KernelHandOver::installedFor (const double* cuts, int crossovers) const noexcept
{
    for (int k = 0; k < crossovers; ++k)
        if (splitter.getKernelCut (k) != cuts[k])
            return false;
    return true;
}

void KernelHandOver::handBack (const Spectra* kernel) noexcept
{
    const Spectra* expected = nullptr;
    if (returned.compare_exchange_strong (expected, kernel))
        return;
    // The builder has not emptied the slot yet: keep it for the next block. Freeing it here is
    // not an option; if even this store is full (a builder stalled for long), it is let go.
    for (auto*& slot : stranded)
        if (slot == nullptr)
        {
            slot = kernel;
            return;
        }
}

//==============================================================================
// Message thread

void KernelHandOver::resetForRate (double sampleRate)
{
    // The builder stands still until the first block orders the crossovers again (prepareToPlay
    // installs what that block needs): no design for the old cuts starts while the books are reset.
    for (auto& cut : sharedCuts)
        cut.store (-1.0);
    splitter.clearKernels();
    rate.store (sampleRate);
    ++generation;
    for (auto& cut : handedCuts)
        cut.store (-1.0);
    for (auto& slot : pending)
        if (const auto* kernel = slot.exchange (nullptr))
        {
            delete kernel;
            ++freed;
        }
}

void KernelHandOver::installNow (const double* cuts, int crossovers, double sampleRate)
{
    // Kernels a restore designed and no block has taken yet count as installed: none is designed twice.
    takeOver();

    for (int k = 0; k < crossovers; ++k)
    {
        if (splitter.getKernelCut (k) != cuts[k])
        {
            auto kernel = design (cuts[k], sampleRate);
            if (! splitter.install (k, kernel.get()))
            {
                ++freed;
                continue;
            }
            kernel.release();
        }
        handedCuts[k].store (cuts[k]);
    }
}

void KernelHandOver::hand (int crossover, double cut, double sampleRate)
{
    if (handedCuts[crossover].load() == cut)
        return;
    exchangePending (crossover, design (cut, sampleRate), cut);
}

int KernelHandOver::countHeld() const noexcept
{
    int held = 0;
    for (int k = 0; k < kCrossovers; ++k)
    {
        const auto& convolver = splitter.getCrossover (k);
        const Spectra* kernels[] = { convolver.getCurrent(), convolver.getPrevious(), convolver.getNext(),
                                     pending[k].load() };
        for (size_t i = 0; i < std::size (kernels); ++i)
            if (kernels[i] != nullptr && std::find (kernels, kernels + i, kernels[i]) == kernels + i)
                ++held;
        held += convolver.getRetiredCount();
    }
    held += returned.load() != nullptr ? 1 : 0;
    for (const auto* kernel : stranded)
        held += kernel != nullptr ? 1 : 0;
    return held;
}

//==============================================================================
// Builder thread

int KernelHandOver::freeReturned()
{
    int count = 0;
    for (int k = 0; k < kCrossovers; ++k)
        while (const auto* kernel = splitter.getCrossover (k).takeRetired())
        {
            delete kernel;
            ++freed;
            ++count;
        }
    if (const auto* kernel = returned.exchange (nullptr))
    {
        delete kernel;
        ++freed;
        ++count;
    }
    return count;
}

int KernelHandOver::offer (int crossover, std::unique_ptr<Spectra> kernel, double cut, double handedSeen,
                           int generationSeen)
{
    // Designed for a rate that is gone, or overtaken by a restore meanwhile: dropped here.
    if (generation.load() != generationSeen || sharedCuts[crossover].load() != cut
        || handedCuts[crossover].load() != handedSeen)
    {
        ++freed;
        return 1;
    }
    return exchangePending (crossover, std::move (kernel), cut);
}

//==============================================================================
// Any thread but the audio thread

std::unique_ptr<Spectra> KernelHandOver::design (double cut, double sampleRate)
{
    auto kernel = makeLowpass (cut, sampleRate);
    ++designed;
    return kernel;
}

int KernelHandOver::exchangePending (int crossover, std::unique_ptr<Spectra> kernel, double cut)
{
    int count = 0;
    if (const auto* replaced = pending[crossover].exchange (kernel.release()))
    {
        delete replaced;  // the audio thread never took it
        ++freed;
        ++count;
    }
    handedCuts[crossover].store (cut);
    return count;
}
} // namespace osv
