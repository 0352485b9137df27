// The scan thread and the out-of-process scanner: every file is examined by the scanner program
// "OSKAVERA Escaner", a child process reused from file to file, so that a plug-in that crashes or
// hangs while it is examined never takes the host down.

#include "appearance/GuardedXml.h"
#include "library/Library.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace osv
{
namespace
{
constexpr const char* kCommandLineId = "oskaverascan";
constexpr const char* kScannerProgramName = "OSKAVERA Escaner";
constexpr int kConnectionTimeoutMs = 8000;  // JUCE's default: pings stop for this long = lost
constexpr int kWaitSliceMs = 50;            // how often a waiting scan looks for a stop request
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;  // a reply describing thousands of plug-ins

juce::File defaultScannerProgram()
{
    // Inside the plug-in this is its shared object (symbolic links followed).
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (kScannerProgramName);
}

bool isRunnable (const juce::File& program)
{
    return program.existsAsFile() && ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0;
}

//==============================================================================
// The connection to one running scanner program. JUCE's connection and ping threads deliver
// replies and the loss of the connection; the scan thread waits for them on `wake`.
class Child final : public juce::ChildProcessCoordinator
{
public:
    Child() = default;

    ~Child() override
    {
        // Before the members go: JUCE's threads may still call the handlers until this returns.
        killWorkerProcess();
    }

    void handleMessageFromWorker (const juce::MemoryBlock& block) override
    {
        auto parsed = parseGuardedXml (block.getData(), block.getSize(), kMaxReplyBytes);
        const std::lock_guard<std::mutex> guard (mutex);
        reply = std::move (parsed);
        replyReady = true;
        wake.notify_all();
    }

    void handleConnectionLost() override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        lost = true;
        wake.notify_all();
    }

    bool launched = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<juce::XmlElement> reply;  // guarded by mutex
    bool replyReady = false;                  // guarded by mutex
    bool lost = false;                        // guarded by mutex
};

//==============================================================================
// The library's custom scanner, owned by its known list: sends each file to the scanner program
// and waits for the answer on the scan thread. It always reports success to the known list, so
// that the list never blacklists on its own; failed files wait in failedFiles for finish.
class OutOfProcess final : public juce::KnownPluginList::CustomScanner
{
public:
    explicit OutOfProcess (const int& timeout) : timeoutMs (timeout) {}

    ~OutOfProcess() override = default;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& fileOrIdentifier) override
    {
        if (child == nullptr)
        {
            auto started = std::make_unique<Child>();
            // JUCE reports a launch as done even when the program cannot run; it then only finds out
            // by waiting for the connection, so a missing program is caught here.
            started->launched = isRunnable (program)
                                && started->launchWorkerProcess (program, kCommandLineId, kConnectionTimeoutMs, 0);
            child = std::move (started);
        }

        if (! child->launched)
        {
            child.reset();
            return true;  // neither found nor failed: the next file tries to start the program again
        }

        if (! child->sendMessageToWorker (makeRequest (format.getName(), fileOrIdentifier)))
            return fail (fileOrIdentifier);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            if (juce::Thread::currentThreadShouldExit())
            {
                child.reset();
                return true;
            }

            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return fail (fileOrIdentifier);

            std::unique_lock<std::mutex> guard (child->mutex);
            child->wake.wait_for (guard, std::chrono::milliseconds (kWaitSliceMs),
                                  [this] { return child->replyReady || child->lost; });

            if (child->replyReady && ! child->lost)
            {
                const auto reply = std::move (child->reply);
                child->replyReady = false;
                guard.unlock();

                if (reply != nullptr)
                {
                    for (auto* element : reply->getChildIterator())
                    {
                        auto description = std::make_unique<juce::PluginDescription>();

                        if (description->loadFromXml (*element))
                            results.add (description.release());
                    }
                }

                if (results.isEmpty())
                    record (fileOrIdentifier);

                return true;
            }

            if (child->lost)
            {
                guard.unlock();
                return fail (fileOrIdentifier);
            }
        }
    }

    void scanFinished() override
    {
        child.reset();
    }

    juce::StringArray takeFailedFiles()
    {
        const std::lock_guard<std::mutex> guard (failedLock);
        juce::StringArray taken;
        taken.swapWith (failedFiles);
        return taken;
    }

    std::mutex failedLock;
    juce::StringArray failedFiles;  // guarded by failedLock
    const int& timeoutMs;           // the library's scanTimeoutMs
    std::unique_ptr<Child> child;   // scan thread only
    juce::File program = defaultScannerProgram();  // message thread, only while no scan runs

private:
    // The format's name and the file's path, each in UTF-8 and followed by a zero byte.
    static juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& file)
    {
        juce::MemoryBlock request;
        request.append (formatName.toRawUTF8(), formatName.getNumBytesAsUTF8() + 1);
        request.append (file.toRawUTF8(), file.getNumBytesAsUTF8() + 1);
        return request;
    }

    void record (const juce::String& file)
    {
        const std::lock_guard<std::mutex> guard (failedLock);
        failedFiles.add (file);
    }

    // The program crashed, hung or cannot be reached: it goes (a live one ends itself once
    // disconnected) and the next file starts a new one.
    bool fail (const juce::String& file)
    {
        child.reset();
        record (file);
        return true;
    }
};
} // namespace

//==============================================================================
std::unique_ptr<juce::KnownPluginList::CustomScanner> Library::createOutOfProcess (const int& timeoutMs)
{
    return std::make_unique<OutOfProcess> (timeoutMs);
}

juce::StringArray Library::takeFailedFiles (juce::KnownPluginList::CustomScanner& scanner)
{
    return static_cast<OutOfProcess&> (scanner).takeFailedFiles();
}

void Library::setProgramOf (juce::KnownPluginList::CustomScanner& scanner, const juce::File& program)
{
    static_cast<OutOfProcess&> (scanner).program = program;
}

juce::File Library::programOf (const juce::KnownPluginList::CustomScanner& scanner)
{
    return static_cast<const OutOfProcess&> (scanner).program;
}

//==============================================================================
Library::Scan::Scan (Library& owner, juce::AudioPluginFormat& formatToScan, const juce::FileSearchPath& foldersToScan)
    : juce::Thread ("OSKAVERA escaneo"), library (owner), format (formatToScan), folders (foldersToScan)
{
}

Library::Scan::~Scan()
{
    stopThread (kScanStopWaitMs);
}

void Library::Scan::run()
{
    // No crash-recovery file: the scanner program takes the crashes.
    auto directoryScanner = std::make_unique<juce::PluginDirectoryScanner> (
        library.knownList, format, folders, true, juce::File(), false);

    while (! threadShouldExit())
    {
        const auto next = directoryScanner->getNextPluginFileThatWillBeScanned();

        if (next.isEmpty())
            break;  // no files left (or none at all)

        {
            const juce::ScopedLock sl (library.lock);
            library.scanningFile = next;
        }

        juce::String ignoredName;
        const bool more = directoryScanner->scanNextFile (true, ignoredName);

        library.progress.store (juce::jlimit (0.0f, 1.0f, directoryScanner->getProgress()));
        library.sendChangeMessage();

        if (! more)
            break;
    }

    if (! threadShouldExit())
        library.progress.store (1.0f);

    library.triggerAsyncUpdate();

    // Calls scanFinished, which ends the scanner program.
    directoryScanner.reset();
}
} // namespace osv
