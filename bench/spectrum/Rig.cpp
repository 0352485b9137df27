/*
 * Sets up a spectrum view that can be drawn off screen, with noise as its signal. The constructor
 * creates processor, view and image, then runs fill, update and paint often enough for the drawing
 * to reach its working state. fill plays the audio side by writing noise into the processor's
 * feed. writeFrames uses such a warmed-up rig per zoom to save its image.
 */
#include "SpectrumBench.h"
#include "common/RigSetUp.h"

#include <cmath>

namespace osvbench
{
namespace
{
constexpr int kNoiseLength = 1 << 16;
constexpr int kWarmFrames = 40;  // the curve has risen from the floor and the paths are sized
} // namespace

Rig::Rig (float zoom)
{
    processor = std::make_unique<OskaveraAudioProcessor>();
    processor->setRateAndBufferSizeDetails (kSampleRate, 512);
    setParameter (*processor, "bands", (float) (kBands - 2));
    const float cuts[] { 120.0f, 600.0f, 2500.0f, 8000.0f };
    for (int i = 0; i < 4; ++i)
        setParameter (*processor, ("cut" + std::to_string (i + 1)).c_str(), cuts[i]);
    view = std::make_unique<osv::Spectrum> (*processor);
    view->setBounds (0, 0, kWidth, kHeight);

    // Noise at about -12 dBFS: a ragged curve across the whole plot.
    juce::Random random (1234);
    noise.resize ((size_t) kNoiseLength);
    for (auto& v : noise)
        v = 0.25f * (random.nextFloat() * 2.0f - 1.0f);

    // Rounded up, so a fractional zoom does not cut off the last row or column of pixels.
    image = juce::Image (juce::Image::ARGB, (int) std::ceil (kWidth * zoom), (int) std::ceil (kHeight * zoom), true,
                         juce::SoftwareImageType());
    g = std::make_unique<juce::Graphics> (image);
    g->addTransform (juce::AffineTransform::scale (zoom));
    for (int i = 0; i < kWarmFrames; ++i)
    {
        fill();
        update();
        paint();
    }
}

Rig::~Rig()
{
    // The view was built on a reference to the processor and so has to go before it.
    g.reset();
    view.reset();
    processor.reset();
}

// Stops with 1 at the first image that cannot be written.
int writeFrames (const char* dir)
{
    for (const float zoom : kZooms)
    {
        Rig rig (zoom);
        if (! writePng (rig.image, dir, "spectrum_" + juce::String (zoom, 1) + ".png"))
            return 1;
    }
    return 0;
}

void Rig::fill() noexcept
{
    // The feed is a ring, so the free space may come as two ranges, the second one starting again
    // at the front.
    int start1, size1, start2, size2;
    processor->feed.prepareToWrite (kTickSamples, start1, size1, start2, size2);
    for (int part = 0; part < 2; ++part)
        for (int i = 0, start = part == 0 ? start1 : start2, n = part == 0 ? size1 : size2; i < n; ++i)
        {
            processor->feedData[(size_t) (start + i)] = noise[(size_t) position];
            position = (position + 1) % kNoiseLength;
        }
    // Publishes the samples only after they are written, and only as many as the feed granted,
    // which can be fewer than kTickSamples.
    processor->feed.finishedWrite (size1 + size2);
}
} // namespace osvbench
