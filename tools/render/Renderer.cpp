/*
 * Pulls audio from the source block by block, runs it through the plug-in in place, and streams
 * the result to a temporary WAV file. One buffer carries both input and output, seen through views
 * of different widths. Latency is removed by rendering that many samples more and dropping as many
 * from the start. The target is replaced only after the last block is written and the file closed;
 * each earlier failure returns false with a message.
 */
#include "Renderer.h"

#include "FileChecks.h"
#include "TemporaryOutput.h"

namespace osv::render
{
bool checkOutputTarget (const juce::File& target, juce::String& error)
{
    return checkWriteTarget (target, "output is a folder", "output folder does not exist", error);
}

bool render (juce::AudioPluginInstance& instance, SignalSource& source, const juce::File& target,
             const RenderSettings& settings, RenderResult& result, juce::String& error)
{
    result = {};
    const auto numChannels = source.numChannels();
    const auto blockSize = juce::jmax (1, settings.blockSize);
    const auto skip = (juce::int64) juce::jmax (0, settings.latencyToRemove);
    // With 1000 source samples and a latency of 100, 1100 are rendered and the first 100 dropped,
    // which leaves 1000 in the file.
    const auto total = source.length() + skip;

    // Declared before the writer so that it is destroyed after it: on an early return the file is
    // closed before its temporary is disposed of.
    TemporaryOutput temporary (target);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (stream->failedToOpen())
        {
            error = "cannot write in " + target.getParentDirectory().getFullPathName() + ": "
                    + stream->getStatus().getErrorMessage();
            return false;
        }

        juce::WavAudioFormat wav;
        // The writer takes over the stream only when creation succeeds. The unique_ptr keeps it
        // until then, so the failure path below still frees it.
        writer.reset (wav.createWriterFor (stream.get(), source.sampleRate(), (unsigned int) numChannels,
                                           settings.bits, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write a " + juce::String (settings.bits) + "-bit WAV file with "
                    + juce::String (numChannels) + " channels at " + juce::String (source.sampleRate()) + " Hz";
            return false;
        }

        stream.release();   // the writer owns it now
    }

    // The plug-in may have more channels than the file (side-chains, extra buses): those are fed silence.
    const auto bufferChannels = juce::jmax (numChannels, instance.getTotalNumInputChannels(),
                                            instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (bufferChannels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < total;)
    {
        // The last block may be shorter: 1100 samples in blocks of 512 run as 512, 512 and 76.
        const auto n = (int) juce::jmin ((juce::int64) blockSize, total - position);
        // The buffer still holds the previous block's output, which would otherwise be fed back in
        // through channels the source does not fill.
        buffer.clear();
        juce::AudioBuffer<float> input (buffer.getArrayOfWritePointers(), numChannels, n);

        // When latency is removed, positions run past the source's length, so the source has to
        // answer those reads too.
        if (! source.read (input, position, n))
        {
            error = "reading " + source.describe() + " failed at sample " + juce::String (position);
            return false;
        }

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), bufferChannels, n);
        midi.clear();
        instance.processBlock (block, midi);
        ++result.blocks;

        // Output sample k belongs at k - skip; the first skip samples are the plug-in's latency.
        const auto firstKept = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, skip - position);

        // With a skip of 700 and blocks of 512, the first block is dropped whole; the second
        // starts at 512, drops 188 and writes 324. From then on the limit gives 0 and whole blocks
        // are written.
        if (firstKept < n)
        {
            // The main output bus comes first in the buffer: its channels are the file's.
            const juce::AudioBuffer<float> output (buffer.getArrayOfWritePointers(), numChannels, n);

            if (! writer->writeFromAudioSampleBuffer (output, firstKept, n - firstKept))
            {
                error = "writing " + temporary.getFile().getFullPathName() + " failed (disk full?)";
                return false;
            }

            result.samplesWritten += n - firstKept;
        }

        position += n;
    }

    // Has to come before the replacement: the WAV header gets its final length on closing, and an
    // open file would be moved incomplete.
    writer.reset();   // flushes the header and closes the file

    if (! temporary.replaceTarget())
    {
        error = "cannot replace " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace osv::render
