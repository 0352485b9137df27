// The scan thread and the out-of-process scanner: every file is examined by the scanner program
// "OSKAVERA Escaner", a child process reused from file to file, so that a plug-in that crashes or
// hangs while it is examined never takes the host down.

#include "xml/GuardedXml.h"
#include "library/Library.h"
#include "library/Lv2Format.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace osv
{
namespace
{
constexpr const char* kCommandLineId = "oskaverascan";
constexpr const char* kScannerProgramName = "OSKAVERA Escaner";
constexpr int kConnectionTimeoutMs = 8000;  // JUCE's default: a program silent this long is lost
constexpr int kWaitSliceMs = 10;            // how often a waiting scan looks for a stop request (ABORT)
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;  // a reply describing thousands of plug-ins
constexpr int kReapAttempts = 1000;         // 1 ms apart: a killed process is gone long before
constexpr int kPipeNameAttempts = 8;        // a random name that is taken is drawn again
constexpr int kFailedStartsToGiveUp = 2;    // starts in a row that never connected end the scan
constexpr const char* kPerturbByte = "165";  // fresh blocks read 0x5a, freed ones 0xa5: no pointer is valid

// JUCE's coordinator/worker protocol, as juce::ChildProcessWorker speaks it in the scanner
// program: every message framed with this magic number, three 8-byte control messages, and a ping
// each second in both directions. A side that hears nothing for kConnectionTimeoutMs gives up.
constexpr juce::uint32 kWorkerConnectionMagic = 0x712baf04;
constexpr size_t kControlMessageBytes = 8;
constexpr const char* kStartMessage = "__ipc_st";
constexpr const char* kQuitMessage = "__ipc_k_";
constexpr const char* kPingMessage = "__ipc_p_";
constexpr int kPingIntervalMs = 1000;
constexpr int kSilentPingsAllowed = kConnectionTimeoutMs / kPingIntervalMs + 1;  // counted as JUCE counts

juce::MemoryBlock controlMessage (const char* message)
{
    return { message, kControlMessageBytes };
}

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
// One running scanner program and the connection to it. The program is started here rather than
// through juce::ChildProcessCoordinator, which keeps its process to itself: it counts a program as
// connected before it is, waits out the whole time-out on every message to one that never
// connects, and neither ends nor reaps it. Here the program runs in a process group of its own,
// which is killed and its leader reaped when the Child goes, so nothing it started (a wrapper
// script's real program, say) outlives the scan. The connection speaks JUCE's protocol over JUCE's
// pipe connection, whose thread delivers replies; that thread and the ping thread report the loss
// of the connection; the scan thread waits for either on `wake`.
class Child final
{
public:
    Child() = default;

    ~Child()
    {
        // A program stuck inside a plug-in never acts on the quit message (its message thread is
        // the stuck one), so the group is killed as well. Its leader is not reaped before this, so
        // the group's id cannot belong to anyone else yet.
        if (launched)
            link->sendMessage (controlMessage (kQuitMessage));

        if (pid > 0)
            ::kill (-pid, SIGKILL);

        // Stops pinging and disconnects; no handler is called after this.
        link.reset();

        if (pid > 0)
        {
            for (int attempt = 0; attempt < kReapAttempts; ++attempt)
            {
                const auto reaped = ::waitpid (pid, nullptr, WNOHANG);
                if (reaped == pid || (reaped < 0 && errno != EINTR))
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
    }

    // Starts the program and waits until it has connected (its first message has arrived). False
    // when it cannot be started, ends, stays silent for kConnectionTimeoutMs, or the scan thread is
    // asked to stop meanwhile; whatever was started then goes with the Child.
    bool launch (const juce::File& program, char* const* environment)
    {
        link = std::make_unique<Link> (*this);
        juce::String pipeName;

        for (int attempt = 0; attempt < kPipeNameAttempts && pipeName.isEmpty(); ++attempt)
        {
            const auto candidate = "p" + juce::String::toHexString (juce::Random().nextInt64());
            if (link->createPipe (candidate, kConnectionTimeoutMs, true))
                pipeName = candidate;
        }

        if (pipeName.isEmpty() || ! spawn (program, pipeName, environment))
            return false;

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + kConnectionTimeoutMs;
        std::unique_lock<std::mutex> guard (mutex);

        while (! connected)
        {
            if (lost || juce::Thread::currentThreadShouldExit() || hasEnded()
                || juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            wake.wait_for (guard, std::chrono::milliseconds (kWaitSliceMs));
        }

        guard.unlock();
        link->sendMessage (controlMessage (kStartMessage));
        link->startPinging();
        return true;
    }

    bool sendMessageToWorker (const juce::MemoryBlock& message)
    {
        return link != nullptr && link->sendMessage (message);
    }

    // JUCE's connection thread: a message other than a ping.
    void handleMessageFromWorker (const juce::MemoryBlock& block)
    {
        auto parsed = parseGuardedXml (block.getData(), block.getSize(), kMaxReplyBytes);
        const std::lock_guard<std::mutex> guard (mutex);
        connected = true;
        reply = std::move (parsed);
        replyReady = true;
        wake.notify_all();
    }

    // JUCE's connection thread: a ping.
    void handlePing()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        connected = true;
        wake.notify_all();
    }

    // The connection thread (the pipe failed) or the ping thread (the program stopped answering).
    void handleConnectionLost()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        lost = true;
        wake.notify_all();
    }

    bool launched = false;  // scan thread
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<juce::XmlElement> reply;  // guarded by mutex
    bool replyReady = false;                  // guarded by mutex
    bool lost = false;                        // guarded by mutex
    bool connected = false;                   // guarded by mutex: the program has spoken

private:
    // The pipe connection and the thread that pings the program once a second; reports the
    // connection lost when a ping cannot be sent or the program has been silent too long.
    class Link final : public juce::InterprocessConnection,
                       private juce::Thread
    {
    public:
        explicit Link (Child& owner)
            : juce::InterprocessConnection (false, kWorkerConnectionMagic), juce::Thread ("OSKAVERA ping"), child (owner)
        {
        }

        ~Link() override
        {
            stopThread (-1);  // a ping to a killed program fails at once
            disconnect (-1, Notify::no);
        }

        void startPinging() { startThread (juce::Thread::Priority::low); }

    private:
        void connectionMade() override {}
        void connectionLost() override { child.handleConnectionLost(); }

        void messageReceived (const juce::MemoryBlock& message) override
        {
            silentPingsLeft.store (kSilentPingsAllowed);

            if (message.matches (kPingMessage, kControlMessageBytes))
                child.handlePing();
            else
                child.handleMessageFromWorker (message);
        }

        void run() override
        {
            while (! threadShouldExit())
            {
                if (--silentPingsLeft <= 0 || ! sendMessage (controlMessage (kPingMessage)))
                {
                    child.handleConnectionLost();
                    return;
                }

                wait (kPingIntervalMs);
            }
        }

        Child& child;
        std::atomic<int> silentPingsLeft { kSilentPingsAllowed };  // reset by every message received
    };

    // Runs the program as JUCE's worker command line expects it, its output discarded, with no
    // descriptor of the host's but the standard three, as the leader of a new process group, with
    // the given environment.
    bool spawn (const juce::File& program, const juce::String& pipeName, char* const* environment)
    {
        const auto path = program.getFullPathName().toStdString();
        const auto argument = ("--" + juce::String (kCommandLineId) + ":" + pipeName).toStdString();
        char* const arguments[] = { const_cast<char*> (path.c_str()), const_cast<char*> (argument.c_str()), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t noSignals;
        sigemptyset (&noSignals);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawnattr_setsigmask (&attributes, &noSignals);

        pid_t started = 0;
        const int error = ::posix_spawn (&started, path.c_str(), &actions, &attributes, arguments, environment);
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);

        // A failed exec is reported here, its process already reaped.
        pid = error == 0 ? started : 0;
        return error == 0;
    }

    // True once the program's own process has ended. It is left unreaped (WNOWAIT) until the
    // destructor has killed its group.
    bool hasEnded() const
    {
        siginfo_t info {};
        if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno != EINTR;
        return info.si_pid == pid;
    }

    std::unique_ptr<Link> link;  // scan thread
    pid_t pid = 0;               // the program's process and group, 0 before it runs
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
        if (givenUp)
            return true;

        if (child == nullptr)
        {
            auto started = std::make_unique<Child>();
            // A missing program is caught before anything is started.
            started->launched = isRunnable (program) && started->launch (program, environmentFor (format));
            child = std::move (started);
        }

        if (! child->launched)
        {
            // Neither found nor failed: the file is not to blame. A program that did not come up
            // twice in a row will not for the remaining files either, so the scan ends.
            child.reset();
            if (++failedStarts >= kFailedStartsToGiveUp)
                givenUp = true;
            return true;
        }

        failedStarts = 0;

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
        failedStarts = 0;
        givenUp = false;
    }

    juce::StringArray failedFilesSoFar()
    {
        const std::lock_guard<std::mutex> guard (failedLock);
        return failedFiles;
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
    int failedStarts = 0;           // scan thread: starts in a row that never connected
    juce::FileSearchPath scanFolders;  // scan thread: the folders of the running scan
    bool givenUp = false;           // scan thread: no more starts until scanFinished

private:
    // This process's environment with two changes. Memory the scanner program's allocator hands out
    // is filled with a pattern (glibc's MALLOC_PERTURB_) rather than the zeros a young process mostly
    // gets: a plug-in that frees or follows a pointer it never set then crashes here, as it would in
    // a DAW whose heap has been in use for hours. And for an LV2 scan, LV2_PATH names exactly the
    // scan's folders, where the scanner program's LV2 format looks for the plug-ins it is asked about.
    char* const* environmentFor (const juce::AudioPluginFormat& format)
    {
        static constexpr const char* kLv2Path = "LV2_PATH=";
        static constexpr const char* kPerturb = "MALLOC_PERTURB_=";
        const bool lv2 = format.getName() == Lv2Format::kName;
        childEnvironment.clear();

        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, kPerturb, std::strlen (kPerturb)) != 0
                && ! (lv2 && std::strncmp (*entry, kLv2Path, std::strlen (kLv2Path)) == 0))
                childEnvironment.emplace_back (*entry);

        childEnvironment.push_back (std::string (kPerturb) + kPerturbByte);

        if (lv2)
        {
            juce::StringArray folders;
            for (int i = 0; i < scanFolders.getNumPaths(); ++i)
                folders.add (scanFolders[i].getFullPathName());
            childEnvironment.push_back (kLv2Path + folders.joinIntoString (":").toStdString());
        }

        childEnvironmentPointers.clear();
        for (auto& entry : childEnvironment)
            childEnvironmentPointers.push_back (entry.data());
        childEnvironmentPointers.push_back (nullptr);
        return childEnvironmentPointers.data();
    }

    std::vector<std::string> childEnvironment;    // scan thread: what environmentFor last built
    std::vector<char*> childEnvironmentPointers;  // into childEnvironment, null-terminated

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

    // The program crashed, hung or cannot be reached: it goes, and the next file starts a new one.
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

juce::StringArray Library::failuresSoFar() const
{
    return outOfProcess != nullptr ? static_cast<OutOfProcess&> (*outOfProcess).failedFilesSoFar() : juce::StringArray();
}

void Library::setProgramOf (juce::KnownPluginList::CustomScanner& scanner, const juce::File& program)
{
    static_cast<OutOfProcess&> (scanner).program = program;
}

juce::File Library::programOf (const juce::KnownPluginList::CustomScanner& scanner)
{
    return static_cast<const OutOfProcess&> (scanner).program;
}

bool Library::scannerGaveUp (const juce::KnownPluginList::CustomScanner& scanner)
{
    return static_cast<const OutOfProcess&> (scanner).givenUp;
}

void Library::setScanFoldersOf (juce::KnownPluginList::CustomScanner& scanner, const juce::FileSearchPath& folders)
{
    static_cast<OutOfProcess&> (scanner).scanFolders = folders;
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
    setScanFoldersOf (*library.outOfProcess, folders);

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
            library.currentFile = next;
        }

        juce::String ignoredName;
        const bool more = directoryScanner->scanNextFile (true, ignoredName);

        library.progress.store (juce::jlimit (0.0f, 1.0f, directoryScanner->getProgress()));
        library.sendChangeMessage();

        // A scanner program that cannot be started would cost every remaining file the wait.
        if (! more || scannerGaveUp (*library.outOfProcess))
            break;
    }

    if (! threadShouldExit())
        library.progress.store (1.0f);

    library.triggerAsyncUpdate();

    // Calls scanFinished, which ends the scanner program.
    directoryScanner.reset();
}
} // namespace osv
