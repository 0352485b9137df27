// "OSKAVERA Escaner" as a black box: its command line and exit status, and its replies to requests
// sent over JUCE's coordinator/worker connection exactly as the plug-in sends them.
#include "Processes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Launches the scanner program as a real child process and checks its exit status or the XML lists
// it sends back. In the request tests a Coordinator starts the program, request() packs a format
// name and a path into one block, waitForReplies() pumps messages until enough answers are stored,
// and parseReply() turns them into XML. Answers come in on another thread, so they pass to the
// test through a mutex. Environment variables reach the program only if they are set before
// launch. The exit tests find the program's process id while it still runs, then end its
// coordinator and collect the status with waitForExit().
extern char** environ;

namespace
{

const juce::File kScanner (OSV_SCANNER_PROGRAM);
constexpr const char* kHangSwitch = "OSKAVERA_ESCANER_CUELGA";
constexpr int kReplyWaitMs = 20000;  // generous: the machine running the tests may be busy

// Both strings keep their terminating zero, which is what separates them: "VST3" and "/a.vst3"
// give 5 + 8 = 13 bytes. getNumBytesAsUTF8() leaves the zero out, hence the + 1.
juce::MemoryBlock request (const juce::String& formatName, const juce::String& path)
{
    juce::MemoryBlock block;
    block.append (formatName.toRawUTF8(), formatName.getNumBytesAsUTF8() + 1);
    block.append (path.toRawUTF8(), path.getNumBytesAsUTF8() + 1);
    return block;
}

// The plug-in's side of the connection, reduced to collecting what arrives.
class Coordinator final : public juce::ChildProcessCoordinator
{
public:
    // Must run here and not only in the base destructor: by then the mutex and the replies are
    // gone, while a callback could still be using them.
    ~Coordinator() override { killWorkerProcess(); }

    // JUCE may call this and handleConnectionLost() on a background thread, so both touch the
    // members only under the mutex.
    void handleMessageFromWorker (const juce::MemoryBlock& block) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        replies.push_back (block);
    }

    void handleConnectionLost() override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        lost = true;
    }

    // The identifier must be the one the program looks for on its command line. The zero time-out
    // selects JUCE's default, and the zero stream flags leave the program's output uncaptured.
    bool launch() { return launchWorkerProcess (kScanner, "oskaverascan", 0, 0); }

    // Pumps messages until `count` replies have arrived; false on time-out or a lost connection.
    bool waitForReplies (size_t count, int timeoutMs = kReplyWaitMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            {
                // The lock ends with this inner block, before messages are pumped; holding it
                // while pumping would keep the callbacks from storing anything.
                const std::lock_guard<std::mutex> guard (mutex);
                // Checked before the lost flag, so answers that came in before the connection
                // broke still count. The count covers everything since launch, not just what is
                // new since the last wait.
                if (replies.size() >= count)
                    return true;
                if (lost)
                    return false;
            }
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            osvtest::pumpMessages (10);
        }
    }

    // Returns a copy, so the caller can walk it without the lock while more answers arrive.
    std::vector<juce::MemoryBlock> received()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return replies;
    }

    bool isLost()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return lost;
    }

private:
    std::mutex mutex;
    std::vector<juce::MemoryBlock> replies;
    bool lost = false;
};

// The length is passed explicitly because a reply has no terminating zero. Gives null when the
// text is not well-formed XML, so callers assert on the result before using it.
std::unique_ptr<juce::XmlElement> parseReply (const juce::MemoryBlock& reply)
{
    return juce::XmlDocument::parse (juce::String::fromUTF8 (static_cast<const char*> (reply.getData()), (int) reply.getSize()));
}

// Waits for a child of this process to end and returns its wait status, or -1 after timeoutMs.
int waitForExit (pid_t pid, int timeoutMs)
{
    // Time is counted in nominal steps of 10 ms, not read from a clock, and the first look happens
    // even with a time-out of 0. A successful waitpid also reaps the child, so a process id can be
    // waited for only once. The status is still encoded and needs WIFEXITED and WEXITSTATUS.
    for (int waited = 0; waited <= timeoutMs; waited += 10)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return status;
        osvtest::pumpMessages (10);
    }
    return -1;
}

// Clears the hang switch on both sides of each test, because programs inherit this process's
// environment and a failed assertion can leave a test before its end.
class ScannerProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        ::unsetenv (kHangSwitch);
    }

    void TearDown() override { ::unsetenv (kHangSwitch); }
};

//==============================================================================
TEST_F (ScannerProgram, WithoutAWorkerCommandLineItExitsAtOnceWithStatusOne)
{
    // In order: no argument, an unrelated switch, another identifier, the right identifier without
    // a pipe name, and the right identifier with a pipe that nobody has created.
    const juce::StringArray commandLines[] = {
        {},
        { "--help" },
        { "--otherid:p1234abcd" },
        { "--oskaverascan:" },
        { "--oskaverascan:pnobodylistenshere" },
    };

    for (const auto& arguments : commandLines)
    {
        SCOPED_TRACE (arguments.joinIntoString (" ").toStdString());
        // Passing an array keeps the path one argument even if it contains spaces.
        juce::StringArray command { kScanner.getFullPathName() };
        command.addArray (arguments);

        juce::ChildProcess program;
        ASSERT_TRUE (program.start (command, 0));
        // The exit code means something only once the program has ended, so this has to come
        // first.
        ASSERT_TRUE (program.waitForProcessToFinish (5000));
        EXPECT_EQ (program.getExitCode(), 1u);
    }
}

TEST_F (ScannerProgram, RequestForATwoClassBundleAnswersBothInTheFormatsOrder)
{
    const auto bundle = osvtest::fixture ("OsvTwoClasses").getFullPathName();
    Coordinator coordinator;
    ASSERT_TRUE (coordinator.launch());
    ASSERT_TRUE (coordinator.sendMessageToWorker (request ("VST3", bundle)));
    // One request gives one reply, even though the bundle holds two classes.
    ASSERT_TRUE (coordinator.waitForReplies (1));

    const auto reply = coordinator.received().front();
    const juce::String text (juce::String::fromUTF8 (static_cast<const char*> (reply.getData()), (int) reply.getSize()));
    // Guards the next line, where an empty reply would make the index size - 1 wrap around.
    ASSERT_GT (reply.getSize(), 0u);
    EXPECT_NE (static_cast<const char*> (reply.getData())[reply.getSize() - 1], 0) << "no terminating zero";

    // Byte for byte what JUCE writes for the same descriptions, apart from when they were made.
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> expectedTypes;
    vst3.findAllTypesForFile (expectedTypes, bundle);
    juce::XmlElement expected ("LIST");
    for (auto* d : expectedTypes)
        expected.addChildElement (d->createXml().release());

    auto parsed = parseReply (reply);
    ASSERT_NE (parsed, nullptr);
    ASSERT_EQ (parsed->getNumChildElements(), 2);
    // Both sides get the same value in place, which keeps the attribute's position, so the order
    // check further down still holds.
    for (auto* e : { parsed.get(), &expected })
        for (auto* plugin : e->getChildIterator())
            plugin->setAttribute ("infoUpdateTime", "0");
    juce::MemoryOutputStream expectedText;
    expected.writeTo (expectedText);
    juce::MemoryOutputStream replyText;
    parsed->writeTo (replyText);
    EXPECT_EQ (replyText.toString(), expectedText.toString());
    // Looks at the raw reply, since parsing and writing it again would hide a different header,
    // line ending or indentation.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<LIST>\r\n  <PLUGIN name=\"OsvTwoA\""));

    EXPECT_EQ (parsed->getChildElement (0)->getStringAttribute ("name"), "OsvTwoA");
    EXPECT_EQ (parsed->getChildElement (1)->getStringAttribute ("name"), "OsvTwoB");

    juce::StringArray attributeNames;
    const auto* first = parsed->getChildElement (0);
    for (int i = 0; i < first->getNumAttributes(); ++i)
        attributeNames.add (first->getAttributeName (i));
    EXPECT_EQ (attributeNames, juce::StringArray ({ "name", "format", "category", "manufacturer", "version", "file",
                                                    "uniqueId", "isInstrument", "fileTime", "infoUpdateTime",
                                                    "numInputs", "numOutputs", "isShell", "hasARAExtension", "uid" }));
    EXPECT_EQ (first->getStringAttribute ("file"), bundle);
    const auto uniqueId = first->getStringAttribute ("uniqueId");
    EXPECT_EQ (uniqueId, uniqueId.toLowerCase());
    // The id is hexadecimal without padding: ab12cd, not 00ab12cd.
    EXPECT_FALSE (uniqueId.startsWith ("0"));
}

TEST_F (ScannerProgram, UnknownFormatsAndFilesWithoutPluginsAnswerAnEmptyListInArrivalOrder)
{
    const auto twoClasses = osvtest::fixture ("OsvTwoClasses").getFullPathName();
    // Only the last request can find a plug-in. Its answer shows that the five before it neither
    // stopped the program nor changed the order.
    const std::pair<juce::String, juce::String> requests[] = {
        { "AudioUnit", twoClasses },
        { "vst3", twoClasses },  // the format's name must match exactly
        { "VST3", osvtest::fixture ("OsvNoBinary").getFullPathName() },
        { "VST3", osvtest::fixture ("OsvPlainFile").getFullPathName() },
        { "VST3", "/nonexistent/Missing.vst3" },
        { "VST3", osvtest::fixture ("OsvGain").getFullPathName() },
    };

    Coordinator coordinator;
    ASSERT_TRUE (coordinator.launch());
    // All requests go out before any answer is awaited, so several can be queued at once.
    for (const auto& [formatName, path] : requests)
        ASSERT_TRUE (coordinator.sendMessageToWorker (request (formatName, path)));
    ASSERT_TRUE (coordinator.waitForReplies (std::size (requests)));

    const auto replies = coordinator.received();
    // Stops before the last reply, which is the one that is not empty and is checked on its own
    // below.
    for (size_t i = 0; i + 1 < replies.size(); ++i)
    {
        SCOPED_TRACE (requests[i].first + " " + requests[i].second);
        const auto parsed = parseReply (replies[i]);
        ASSERT_NE (parsed, nullptr);
        EXPECT_TRUE (parsed->hasTagName ("LIST"));
        EXPECT_EQ (parsed->getNumChildElements(), 0);
    }

    const auto last = parseReply (replies.back());
    ASSERT_NE (last, nullptr);
    ASSERT_EQ (last->getNumChildElements(), 1);
    EXPECT_EQ (last->getChildElement (0)->getStringAttribute ("name"), "OsvGain");
}

// LV2 plug-ins are named by URI and looked up in the folders of LV2_PATH (the plug-in sets it for
// the program it starts for an LV2 scan). Each one found is instantiated once before the answer.
TEST_F (ScannerProgram, Lv2RequestsAreLookedUpInLv2PathAndAnsweredAsJucesHostDescribesThem)
{
    const auto folder = juce::File (OSV_FIXTURE_DIR).getChildFile ("lv2");
    const juce::String gain = "urn:oskavera:fixture:OsvLv2Gain";
    // Wrong case, unknown URI, a folder instead of a URI, and a URI under the wrong format; only
    // the fifth request is valid.
    const std::pair<juce::String, juce::String> requests[] = {
        { "lv2", gain },
        { "LV2", "urn:oskavera:fixture:Missing" },
        { "LV2", folder.getChildFile ("OsvLv2Gain.lv2").getFullPathName() },
        { "VST3", gain },
        { "LV2", gain },
    };

    juce::LV2PluginFormat jucesHost;
    // A URI does not say where its bundle lies, so this host must search the folder before it can
    // describe the plug-in.
    jucesHost.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false);
    juce::OwnedArray<juce::PluginDescription> expected;
    jucesHost.findAllTypesForFile (expected, gain);
    ASSERT_EQ (expected.size(), 1);

    const char* previous = std::getenv ("LV2_PATH");
    // Copied now because setenv may invalidate the pointer from getenv. After this, previous
    // serves only to tell whether the variable was set.
    const std::string restore = previous != nullptr ? previous : "";
    ::setenv ("LV2_PATH", folder.getFullPathName().toRawUTF8(), 1);
    Coordinator coordinator;
    // The result is kept, not asserted at once, so that LV2_PATH is removed even when the launch
    // fails. The program already has its own copy of the environment.
    const bool launched = coordinator.launch();
    ::unsetenv ("LV2_PATH");
    ASSERT_TRUE (launched);

    for (const auto& [formatName, uri] : requests)
        ASSERT_TRUE (coordinator.sendMessageToWorker (request (formatName, uri)));
    ASSERT_TRUE (coordinator.waitForReplies (std::size (requests)));

    const auto replies = coordinator.received();
    for (size_t i = 0; i + 1 < replies.size(); ++i)
    {
        SCOPED_TRACE (requests[i].first + " " + requests[i].second);
        const auto parsed = parseReply (replies[i]);
        ASSERT_NE (parsed, nullptr);
        EXPECT_EQ (parsed->getNumChildElements(), 0);
    }

    const auto last = parseReply (replies.back());
    ASSERT_NE (last, nullptr);
    ASSERT_EQ (last->getNumChildElements(), 1);
    auto* described = last->getChildElement (0);
    EXPECT_EQ (described->getStringAttribute ("name"), "OsvLv2Gain");
    EXPECT_EQ (described->getStringAttribute ("format"), "LV2");
    EXPECT_EQ (described->getStringAttribute ("file"), gain);
    EXPECT_EQ (described->getStringAttribute ("manufacturer"), "OSKAVERA fixtures");
    const auto expectedXml = expected[0]->createXml();
    for (auto* e : { described, expectedXml.get() })
        e->setAttribute ("infoUpdateTime", "0");
    // The false makes attribute order count as well as the values.
    EXPECT_TRUE (described->isEquivalentTo (expectedXml.get(), false)) << described->toString();

    // The crasher's description reads fine; only instantiating it takes the program down.
    ASSERT_TRUE (coordinator.sendMessageToWorker (request ("LV2", "urn:oskavera:fixture:OsvLv2CrashOnLoad")));
    // Five answers are already stored, so this waits for a sixth. False could also mean a
    // time-out; isLost() on the next line tells the two apart.
    EXPECT_FALSE (coordinator.waitForReplies (std::size (requests) + 1));
    EXPECT_TRUE (coordinator.isLost());

    // Without LV2_PATH the program looks in the standard folders only, where the fixtures are not.
    if (previous != nullptr)
        ::setenv ("LV2_PATH", restore.c_str(), 1);
    else
    {
        // A new program is needed because the first one was started with LV2_PATH set.
        Coordinator standard;
        ASSERT_TRUE (standard.launch());
        ASSERT_TRUE (standard.sendMessageToWorker (request ("LV2", gain)));
        ASSERT_TRUE (standard.waitForReplies (1));
        const auto parsed = parseReply (standard.received().front());
        ASSERT_NE (parsed, nullptr);
        EXPECT_EQ (parsed->getNumChildElements(), 0);
    }
}

TEST_F (ScannerProgram, HangSwitchWithAValueNeverAnswersAndEmptyItAnswers)
{
    const auto bundle = osvtest::fixture ("OsvGain").getFullPathName();

    {
        ::setenv (kHangSwitch, "1", 1);
        Coordinator coordinator;
        ASSERT_TRUE (coordinator.launch());
        ASSERT_TRUE (coordinator.sendMessageToWorker (request ("VST3", bundle)));
        // Several ping periods: the program stays connected but sends nothing.
        EXPECT_FALSE (coordinator.waitForReplies (1, 3000));
        // Tells a silent program from a dead one, as waitForReplies() returns false for both.
        EXPECT_FALSE (coordinator.isLost());
    }

    ::setenv (kHangSwitch, "", 1);
    Coordinator coordinator;
    ASSERT_TRUE (coordinator.launch());
    ASSERT_TRUE (coordinator.sendMessageToWorker (request ("VST3", bundle)));
    EXPECT_TRUE (coordinator.waitForReplies (1));
}

TEST_F (ScannerProgram, QuitMessageEndsAnIdleProgramWithStatusOne)
{
    // A program from an earlier test may still be shutting down. With 41 before and 41, 57 after
    // the launch, removing the old ones leaves 57.
    const auto before = osvtest::childProcessesRunning (kScanner, ::getpid());
    auto coordinator = std::make_unique<Coordinator>();
    ASSERT_TRUE (coordinator->launch());
    auto programs = osvtest::childProcessesRunning (kScanner, ::getpid());
    programs.erase (std::remove_if (programs.begin(), programs.end(),
                                    [&] (pid_t p) { return std::find (before.begin(), before.end(), p) != before.end(); }),
                    programs.end());
    ASSERT_EQ (programs.size(), 1u);

    coordinator.reset();  // sends JUCE's quit message and disconnects

    const int status = waitForExit (programs.front(), 20000);
    ASSERT_NE (status, -1);
    // True only for a normal exit, so a program ended by a signal fails here.
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
}

TEST_F (ScannerProgram, WhenTheCoordinatorsProcessDiesItExitsWithStatusOne)
{
    // Orphans of our children become ours, so that the scanner program's status reaches us.
    ASSERT_EQ (::prctl (PR_SET_CHILD_SUBREAPER, 1), 0);

    int output[2];
    ASSERT_EQ (::pipe (output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The probe's standard output becomes the pipe's write end, and it closes the read end it has
    // no use for.
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, output[0]);

    const std::string probe (OSV_PROBE_COORDINATOR), scanner (kScanner.getFullPathName().toStdString());
    char* const arguments[] = { const_cast<char*> (probe.c_str()), const_cast<char*> (scanner.c_str()), nullptr };
    pid_t coordinatorPid = 0;
    ASSERT_EQ (posix_spawn (&coordinatorPid, probe.c_str(), &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    // With this process's write end closed, a probe that fails early ends the stream: poll returns
    // at once and read gives 0, instead of the full wait running out.
    pollfd ready { output[0], POLLIN, 0 };
    char line[16] = {};
    ASSERT_EQ (::poll (&ready, 1, kReplyWaitMs), 1);
    // Reads at most 15 bytes, so the zero-filled buffer stays terminated for the comparison.
    ASSERT_GT (::read (output[0], line, sizeof (line) - 1), 0);
    ::close (output[0]);
    EXPECT_STREQ (line, "ready\n");

    // Must happen before the kill, while the program is still listed as the probe's child. "ready"
    // is printed only after a successful launch, so it is already running.
    const auto programs = osvtest::childProcessesRunning (kScanner, coordinatorPid);
    ASSERT_EQ (programs.size(), 1u);

    // A killed coordinator cannot remove its named pipes; the pipe's name is on the program's
    // command line ("--oskaverascan:<pipe>"), so the test removes them.
    std::ifstream cmdline ("/proc/" + std::to_string (programs.front()) + "/cmdline", std::ios::binary);
    std::string program, argument;
    // The kernel separates the arguments with zero bytes: first the program's path, then the
    // switch with the pipe name.
    std::getline (cmdline, program, '\0');
    std::getline (cmdline, argument, '\0');
    const auto pipe = juce::String (argument).fromFirstOccurrenceOf (":", false, false);
    const auto removePipes = [pipe]
    {
        // An empty name would point at /tmp/_in and /tmp/_out, which do not belong to this test.
        if (pipe.isNotEmpty())
            for (const auto* end : { "_in", "_out" })
                juce::File ("/tmp/" + pipe + end).deleteFile();
    };

    ::kill (coordinatorPid, SIGKILL);
    // Once the probe is gone, its orphan has this process as parent; until then waitpid could not
    // collect the scanner program's status.
    int coordinatorStatus = 0;
    ::waitpid (coordinatorPid, &coordinatorStatus, 0);

    const int status = waitForExit (programs.front(), 30000);
    // Comes before the assertions, so the pipes are removed even when the program did not end in
    // time.
    removePipes();
    ASSERT_NE (status, -1) << "the scanner program outlived its coordinator";
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
}

} // namespace
