// The scan thread and the out-of-process scanner: every file is examined by the scanner program
// "OSKAVERA Escaner", a child process reused from file to file, so that a plug-in that crashes or
// hangs while it is examined never takes the host down.

#include "appearance/GuardedXml.h"
#include "library/Library.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace osv
{
namespace
{
constexpr const char* kCommandLineId = "oskaverascan";
constexpr const char* kScannerProgramName = "OSKAVERA Escaner";
constexpr int kConnectionTimeoutMs = 8000;  // JUCE's default: pings stop for this long = lost
constexpr int kWaitSliceMs = 10;            // how often a waiting scan looks for a stop request (ABORT)
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;  // a reply describing thousands of plug-ins
constexpr int kReapAttempts = 1000;         // 1 ms apart: a killed process is gone long before
constexpr int kFindAttempts = 500;          // 1 ms apart: how long a started program may take to exec

juce::File defaultScannerProgram()
{
    // Inside the plug-in this is its shared object (symbolic links followed).
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (kScannerProgramName);
}

bool isRunnable (const juce::File& program)
{
    return program.existsAsFile() && ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0;
}

// The ids of this process's children that run `program`, read from /proc. JUCE's coordinator keeps
// its child process to itself, so this is how the scan learns which process it started.
std::vector<pid_t> childrenRunning (const juce::File& program)
{
    std::vector<pid_t> found;
    const auto wanted = program.getLinkedTarget().getFullPathName();
    const pid_t self = ::getpid();
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return found;
    while (auto* entry = ::readdir (proc))
    {
        const juce::String name (entry->d_name);
        if (! name.containsOnly ("0123456789"))
            continue;
        // Field 4 of /proc/<pid>/stat, after the parenthesised command name, is the parent's id.
        // /proc files report a size of 0, so they are read with plain read() rather than JUCE's streams.
        char stat[512] = {};
        const int fd = ::open (("/proc/" + name + "/stat").toRawUTF8(), O_RDONLY);
        if (fd < 0)
            continue;
        const auto got = ::read (fd, stat, sizeof (stat) - 1);
        ::close (fd);
        if (got <= 0)
            continue;
        const auto afterName = juce::String (stat).fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", {});
        if (fields.size() < 2 || fields[1].getIntValue() != self)
            continue;
        if (juce::File ("/proc/" + name + "/exe").getLinkedTarget().getFullPathName() == wanted)
            found.push_back ((pid_t) name.getIntValue());
    }
    ::closedir (proc);
    return found;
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

        // A program stuck inside a plug-in never reads the quit message (its message thread is the
        // stuck one), so it is ended here; reaping it also leaves no zombie behind in the host.
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            for (int attempt = 0; attempt < kReapAttempts && ::waitpid (pid, nullptr, WNOHANG) == 0; ++attempt)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // Starts the program and learns its process id.
    bool launch (const juce::File& program)
    {
        const auto before = childrenRunning (program);
        if (! launchWorkerProcess (program, kCommandLineId, kConnectionTimeoutMs, 0))
            return false;
        // Between fork and exec the new process still runs the host's own executable: look again
        // until it runs the program (it has connected by then, so this is over at once in practice).
        for (int attempt = 0; attempt < kFindAttempts && pid == 0; ++attempt)
        {
            for (const auto id : childrenRunning (program))
                if (std::find (before.begin(), before.end(), id) == before.end())
                    pid = id;
            if (pid == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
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
    pid_t pid = 0;  // the program's process, 0 when unknown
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
            started->launched = isRunnable (program) && started->launch (program);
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
