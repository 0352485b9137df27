// The plug-in library on its own: the list file, the shared collection, folders and formats, and
// creating instances. Scanning is in test_scan.cpp.
#include "LibraryRig.h"
#include "TestSupport.h"
#include "library/ListFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using osvtest::listFile;

// Fills in the fields the tests compare with fixed values, so two runs write the same bytes. Name,
// file and id come from the caller and tell the descriptions apart.
juce::PluginDescription describe (const juce::String& name, const juce::String& file, int uniqueId)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = "Fx";
    d.manufacturerName = "Maker of " + name;
    d.version = "1.2.3";
    d.fileOrIdentifier = file;
    d.uniqueId = uniqueId;
    // Differs from uniqueId, so mixing up the two ids would show: 0x1234 gives 0x486e.
    d.deprecatedUid = uniqueId ^ 0x5a5a;
    // The two times are fixed and one second apart, so neither the clock nor a swap of the two can
    // go unnoticed.
    d.lastFileModTime = juce::Time (1700000000000);
    d.lastInfoUpdateTime = juce::Time (1700000001000);
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

juce::StringArray namesOf (const juce::KnownPluginList& list)
{
    // Keeps the list's own order, which several tests compare.
    juce::StringArray names;
    for (const auto& d : list.getTypes())
        names.add (d.name);
    return names;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    // Stays empty when the file cannot be read, so comparing it with a written file then fails.
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

void writeListFile (const juce::String& text)
{
    listFile().getParentDirectory().createDirectory();
    // The null line feed keeps line ends as given. JUCE would otherwise turn them into CR LF, and
    // the cases that tell LF from CR LF would no longer differ on disk.
    ASSERT_TRUE (listFile().replaceWithText (text, false, false, nullptr));
}

class LibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        // Each test starts without a list file, which the library reads as an empty collection, so
        // nothing carries over from the test before.
        listFile().deleteRecursively();
    }

    void TearDown() override
    {
        osvtest::pumpMessages (10);  // change broadcasts still pending from the test
    }
};

//==============================================================================
TEST_F (LibraryTest, ListFileRoundTripsEveryCollectionByteForByte)
{
    const auto alpha = describe ("Alpha", "/plugins/Alpha.vst3", 0x1234);
    // The path has characters XML must escape, and the id is the largest positive int. Gamma below
    // adds quotes, a non-ASCII letter and a negative id.
    auto beta = describe ("Beta", "/plugins/Beta & Co/Beta <Shell>.vst3", 0x7fffffff);
    beta.descriptiveName = "Beta, the long name";
    beta.hasSharedContainer = true;
    beta.isInstrument = true;
    const auto gamma = describe (juce::String::fromUTF8 ("Gamma \"\xce\xb3\""), "/plugins/Gamma.vst3", -5);

    juce::FileSearchPath folders;
    // The semicolon is also the separator of a search path, so this folder comes back whole only
    // if it is quoted in the file.
    folders.add (juce::File ("/home/user/my;plugins"));
    folders.add (juce::File ("/opt/vst3"));

    {
        // The block destroys this library before the file is read back, so what the second one
        // holds can have come only from disk.
        osv::Library library;
        for (const auto& d : { alpha, beta, gamma })
            library.plugins().addType (d);
        library.plugins().addToBlacklist ("/plugins/Crashes.vst3");
        library.plugins().addToBlacklist ("/plugins/Hangs \"quoted\".vst3");
        // The empty string between the two ids is a favourite in its own right and has to survive
        // as an empty line.
        for (const auto& id : juce::StringArray { alpha.createIdentifierString(), "", gamma.createIdentifierString() })
            library.setFavourite (id, true);
        library.setPaths ("LV2", juce::FileSearchPath ("/usr/lib/lv2"));
        library.setPaths ("VST3", folders);
        library.save();
    }

    const auto written = bytesOf (listFile());
    const auto text = written.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OSKAVERAPLUGINS>\r\n"));
    // Together these three checks pin the order of the elements: known list, LV2 folders, VST3
    // folders, favourites.
    EXPECT_LT (text.indexOf ("<KNOWNPLUGINS>"), text.indexOf ("<PATHS format=\"LV2\""));
    EXPECT_LT (text.indexOf ("<PATHS format=\"LV2\""), text.indexOf ("<PATHS format=\"VST3\""));
    EXPECT_LT (text.indexOf ("<PATHS format=\"VST3\""), text.indexOf ("<FAVORITES>"));

    osv::Library reread;
    const auto types = reread.plugins().getTypes();
    ASSERT_EQ (types.size(), 3);
    // JUCE's list puts the newest first; reading keeps that order.
    const juce::PluginDescription expected[] = { gamma, beta, alpha };
    // Comparing the XML covers all attributes that JUCE writes for a description, in their order,
    // with one check.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (types[i].createXml()->isEquivalentTo (expected[i].createXml().get(), false)) << i;

    EXPECT_EQ (reread.plugins().getBlacklistedFiles(),
               juce::StringArray ({ "/plugins/Crashes.vst3", "/plugins/Hangs \"quoted\".vst3" }));
    EXPECT_EQ (reread.favourites(), juce::StringArray (alpha.createIdentifierString(), "", gamma.createIdentifierString()));
    EXPECT_EQ (reread.folderChoices().size(), 2u);
    EXPECT_EQ (reread.folderChoices().at ("LV2"), "/usr/lib/lv2");

    const auto paths = reread.paths ("VST3");
    // Split at the unquoted semicolon, the first folder would become two and the count 3.
    ASSERT_EQ (paths.getNumPaths(), 2);
    EXPECT_EQ (paths[0].getFullPathName(), "/home/user/my;plugins");
    EXPECT_EQ (paths[1].getFullPathName(), "/opt/vst3");

    // Saving what was just read must give the same bytes. If reading turned the known list round,
    // each load and save would flip its order.
    reread.save();
    EXPECT_EQ (bytesOf (listFile()), written);
}

//==============================================================================
// A list file that cannot be read gives an empty library, silently, and the next save replaces it.
struct DamagedFile
{
    const char* what;
    // Gets a path where nothing exists yet, in a folder that does. Doing nothing therefore stands
    // for a missing file.
    std::function<void (const juce::File&)> make;
};

juce::String repeated (const char* piece, int times)
{
    // Joins the pieces in a std::string and converts once, because juce::String searches for its
    // end on each append, which is slow for a million pieces.
    std::string s;
    s.reserve ((size_t) times * std::strlen (piece));
    for (int i = 0; i < times; ++i)
        s += piece;
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

// One plug-in, one blacklisted file, one folder choice and one favourite, laid out as the library
// saves them. The damaged cases cut it in half or grow it past the size limit, and another test
// reads it whole.
const char* const kGoodList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OSKAVERAPLUGINS>\r\n  <KNOWNPLUGINS>\r\n"
    "    <PLUGIN name=\"Alpha\" format=\"VST3\" category=\"Fx\" manufacturer=\"A\" version=\"1\"\r\n"
    "            file=\"/p/Alpha.vst3\" uniqueId=\"1234\" isInstrument=\"0\" fileTime=\"0\"\r\n"
    "            infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\"\r\n"
    "            uid=\"0\"/>\r\n    <BLACKLISTED id=\"/p/Bad.vst3\"/>\r\n  </KNOWNPLUGINS>\r\n"
    "  <PATHS format=\"VST3\" value=\"/p\"/>\r\n  <FAVORITES>VST3-Alpha-1234-0</FAVORITES>\r\n</OSKAVERAPLUGINS>\r\n";

// Each entry puts one kind of damage at the given path. Several would make an unguarded parser
// crash or hang rather than fail, so for them it already counts that the library's constructor
// returns.
const DamagedFile kDamagedFiles[] = {
    { "missing", [] (const juce::File&) {} },
    { "empty", [] (const juce::File& f) { f.replaceWithText ({}); } },
    { "truncated in the middle",
      [] (const juce::File& f) { f.replaceWithText (juce::String (kGoodList).substring (0, (int) std::strlen (kGoodList) / 2)); } },
    { "random bytes",
      [] (const juce::File& f)
      {
          // The fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
          juce::Random random (42);
          juce::MemoryBlock bytes (4096);
          random.fillBitsRandomly (bytes.getData(), bytes.getSize());
          f.replaceWithData (bytes.getData(), bytes.getSize());
      } },
    { "plain text", [] (const juce::File& f) { f.replaceWithText ("favourites: Alpha, Beta\n"); } },
    { "elements nested a million deep, which would overflow the parser's stack",
      [] (const juce::File& f) { f.replaceWithText ("<OSKAVERAPLUGINS>" + repeated ("<a>", 1000000)); } },
    { "nesting hidden behind a character reference JUCE misreads",
      [] (const juce::File& f) { f.replaceWithText ("<OSKAVERAPLUGINS>" + repeated ("<a x=\"&#x\" y=\">\" />", 200000)); } },
    { "entities defined in a document type declaration",
      [] (const juce::File& f)
      {
          // The entity is made of two references to itself, so n rounds of expansion would leave
          // 2^n references and never finish.
          f.replaceWithText ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"&a;&a;\">]>"
                             "<OSKAVERAPLUGINS><FAVORITES>&a;</FAVORITES></OSKAVERAPLUGINS>");
      } },
    { "invalid UTF-8 that swallows a closing tag",
      [] (const juce::File& f)
      {
          const juce::String head ("<OSKAVERAPLUGINS><FAVORITES>x");
          // Written as raw bytes, since the invalid sequence has to reach the disk as it is. 0xF0
          // announces a four-byte character, so a decoder that trusts it takes the next three
          // bytes, "</a", along with it.
          juce::MemoryOutputStream out;
          for (int i = 0; i < 1000; ++i)
              out << "<a>\xF0</a>";
          f.replaceWithText (head);
          f.appendData (out.getData(), out.getDataSize());
      } },
    { "a processing instruction followed by text, on which JUCE's parser never returns",
      [] (const juce::File& f) { f.replaceWithText ("<OSKAVERAPLUGINS><?pi?>text</OSKAVERAPLUGINS>"); } },
    { "a '&' between attributes with no ';' after it, on which JUCE's parser never returns",
      [] (const juce::File& f) { f.replaceWithText ("<OSKAVERAPLUGINS><FAVORITES x=\"1\" & y=\"2\"/></OSKAVERAPLUGINS>"); } },
    { "a zero byte",
      [] (const juce::File& f)
      {
          // The size comes from the array, because a length found by searching for the terminator
          // would stop at the zero after "a". The - 1 drops only the literal's own terminator.
          const char bytes[] = "<OSKAVERAPLUGINS><FAVORITES>a\0b</FAVORITES></OSKAVERAPLUGINS>";
          f.replaceWithData (bytes, sizeof (bytes) - 1);
      } },
    { "larger than any list file",
      [] (const juce::File& f)
      {
          f.replaceWithText (kGoodList);
          // Grows the file to one byte over the limit. The added part reads as zeros and need not
          // be written out.
          ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) osv::ListFile::kMaxBytes + 1), 0);
      } },
    { "a named pipe that nobody writes to",
      [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
};

TEST_F (LibraryTest, UnreadableListFileGivesAnEmptyLibraryAndIsRewrittenByTheNextSave)
{
    for (const auto& damaged : kDamagedFiles)
    {
        SCOPED_TRACE (damaged.what);
        // Removes what the last case left, either the list its save wrote or, if that save failed,
        // the damaged file itself.
        listFile().deleteRecursively();
        listFile().getParentDirectory().createDirectory();
        damaged.make (listFile());

        // The file is read during construction. For the pipe this must not wait: opening a pipe
        // for reading normally blocks until somebody opens it for writing.
        osv::Library library;
        EXPECT_EQ (library.plugins().getNumTypes(), 0);
        EXPECT_TRUE (library.plugins().getBlacklistedFiles().isEmpty());
        EXPECT_TRUE (library.favourites().isEmpty());
        EXPECT_TRUE (library.folderChoices().empty());

        // Gives the save something to find again, so that the checks below can tell the new file
        // from an empty one.
        library.setFavourite ("VST3-Alpha-1234-0", true);
        library.save();
        // Read through the same guarded reader that the library depends on, so a result shows that
        // the damaged file, even the pipe, was replaced by one that can be loaded.
        const auto reread = osv::ListFile::read (listFile());
        ASSERT_NE (reread, nullptr);
        EXPECT_TRUE (reread->hasTagName ("OSKAVERAPLUGINS"));
        EXPECT_EQ (reread->getChildElementAllSubText ("FAVORITES", {}), "VST3-Alpha-1234-0");
    }
}

TEST_F (LibraryTest, WellFormedListFileIsReadCompletely)
{
    // The counterpart of the damaged cases: the same text, whole, fills all four collections, so
    // their empty results come from the damage and not from this text.
    writeListFile (kGoodList);
    osv::Library library;
    EXPECT_EQ (namesOf (library.plugins()), juce::StringArray ({ "Alpha" }));
    EXPECT_EQ (library.plugins().getBlacklistedFiles(), juce::StringArray ({ "/p/Bad.vst3" }));
    EXPECT_EQ (library.folderChoices().at ("VST3"), "/p");
    EXPECT_EQ (library.favourites(), juce::StringArray ({ "VST3-Alpha-1234-0" }));
}

//==============================================================================
// Hand-written list files: how favourites, folders and the known list are read.
struct HandWritten
{
    const char* what;
    const char* text;
    // Expected names in the order of the list, not sorted.
    juce::StringArray known;
    juce::StringArray favourites;
    // Format name to the stored text of its folders, before that text is split into paths.
    std::map<juce::String, juce::String> folders;
};

// Two rules meet in the favourites. An element without text gives no entry at all, yet an empty
// line between others gives an empty one, so "a\n\nb" is three entries. In the last case the text
// is put together first and split afterwards: the reference &#x0A; ends the line after "a<b", and
// "&" and the accented letter form the second entry.
const HandWritten kHandWritten[] = {
    { "an empty FAVORITES element gives no favourites",
      "<OSKAVERAPLUGINS><FAVORITES/></OSKAVERAPLUGINS>", {}, {}, {} },
    { "an empty line gives an empty favourite",
      "<OSKAVERAPLUGINS><FAVORITES>a\n\nb</FAVORITES></OSKAVERAPLUGINS>", {}, { "a", "", "b" }, {} },
    { "line ends written as CR LF",
      "<OSKAVERAPLUGINS><FAVORITES>a\r\nb</FAVORITES></OSKAVERAPLUGINS>", {}, { "a", "b" }, {} },
    { "every FAVORITES element adds its lines",
      "<OSKAVERAPLUGINS><FAVORITES>a</FAVORITES><FAVORITES>b\nc</FAVORITES></OSKAVERAPLUGINS>", {}, { "a", "b", "c" }, {} },
    { "the root's name is ignored and child names are matched ignoring case",
      "<Anything><knownplugins><plugin name=\"X\" format=\"VST3\" file=\"/x.vst3\" uniqueId=\"1\"/></knownplugins>"
      "<paths format=\"VST3\" value=\"/x\"/><Favorites>f</Favorites></Anything>",
      { "X" }, { "f" }, { { "VST3", "/x" } } },
    { "a later PATHS element replaces an earlier one of the same format",
      "<OSKAVERAPLUGINS><PATHS format=\"VST3\" value=\"/a\"/><PATHS format=\"LV2\" value=\"/l\"/>"
      "<PATHS format=\"VST3\" value=\"/b\"/></OSKAVERAPLUGINS>",
      {}, {}, { { "VST3", "/b" }, { "LV2", "/l" } } },
    { "only the first KNOWNPLUGINS element counts",
      "<OSKAVERAPLUGINS><KNOWNPLUGINS><PLUGIN name=\"First\" file=\"/1.vst3\" uniqueId=\"1\"/></KNOWNPLUGINS>"
      "<KNOWNPLUGINS><PLUGIN name=\"Second\" file=\"/2.vst3\" uniqueId=\"2\"/></KNOWNPLUGINS></OSKAVERAPLUGINS>",
      { "First" }, {}, {} },
    { "known plug-ins keep the file's order; elements that are not descriptions are skipped",
      "<OSKAVERAPLUGINS><KNOWNPLUGINS><PLUGIN name=\"C\" file=\"/c.vst3\" uniqueId=\"3\"/><NOTE/>"
      "<PLUGIN name=\"A\" file=\"/a.vst3\" uniqueId=\"1\"/>some text<PLUGIN name=\"B\" file=\"/b.vst3\" uniqueId=\"2\"/>"
      "</KNOWNPLUGINS></OSKAVERAPLUGINS>",
      { "C", "A", "B" }, {}, {} },
    { "comments, CDATA and character references are read as usual",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- hand edited --><OSKAVERAPLUGINS><!-- note -->"
      "<FAVORITES><![CDATA[a<b]]>&#x0A;&amp;&#233;</FAVORITES></OSKAVERAPLUGINS>",
      {}, { "a<b", juce::String::fromUTF8 ("&\xc3\xa9") }, {} },
};

TEST_F (LibraryTest, HandWrittenListFilesAreReadByTheirRules)
{
    for (const auto& c : kHandWritten)
    {
        SCOPED_TRACE (c.what);
        writeListFile (juce::String::fromUTF8 (c.text));
        // A new library for each case, because the file written above is picked up at
        // construction.
        osv::Library library;
        EXPECT_EQ (namesOf (library.plugins()), c.known);
        EXPECT_EQ (library.favourites(), c.favourites);
        EXPECT_EQ (library.folderChoices(), c.folders);
    }
}

// Five descriptions too many: the surplus must be dropped from the end without disturbing the
// order of the rest or losing what follows them.
TEST_F (LibraryTest, ListFileWithMoreDescriptionsThanTheLimitKeepsTheFirstOnesInOrder)
{
    juce::MemoryOutputStream text;
    text << "<OSKAVERAPLUGINS><KNOWNPLUGINS>";
    // File and id differ for each entry, because the list replaces a plug-in it takes for a
    // duplicate and the count would then fall short. Ids are written in hexadecimal, as JUCE reads
    // them, and start at 1: i = 9 gives "a".
    for (int i = 0; i < osv::ListFile::kMaxKnownPlugins + 5; ++i)
        text << "<PLUGIN name=\"P" << i << "\" format=\"VST3\" file=\"/p/" << i << ".vst3\" uniqueId=\"" << juce::String::toHexString (i + 1) << "\"/>";
    // Placed after the surplus descriptions, so it is found only if reading goes on past the limit
    // and skips them instead of stopping there.
    text << "<BLACKLISTED id=\"/p/last.vst3\"/></KNOWNPLUGINS></OSKAVERAPLUGINS>";
    writeListFile (text.toString());

    osv::Library library;
    const auto types = library.plugins().getTypes();
    ASSERT_EQ (types.size(), osv::ListFile::kMaxKnownPlugins);
    EXPECT_EQ (types.getFirst().name, "P0");
    // Counting starts at P0, so the last one kept is the limit minus one.
    EXPECT_EQ (types.getLast().name, "P" + juce::String (osv::ListFile::kMaxKnownPlugins - 1));
    EXPECT_EQ (library.plugins().getBlacklistedFiles(), juce::StringArray ("/p/last.vst3"));
}

// Earlier builds' list files, kept in the tree, are read and written back unchanged.
TEST_F (LibraryTest, GoldenListFilesReadAndWriteBackUnchanged)
{
    const auto golden = juce::File (OSV_LIST_CORPUS).findChildFiles (juce::File::findFiles, false, "*.xml");
    // With an empty folder the loop below would pass without having checked anything.
    ASSERT_FALSE (golden.isEmpty());

    for (const auto& file : golden)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        listFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (file.copyFileTo (listFile()));

        // Checked separately, because a refused file would show up below merely as a difference in
        // bytes, the library having saved an empty collection.
        ASSERT_NE (osv::ListFile::read (listFile()), nullptr);
        osv::Library library;
        // Nothing is changed between reading and saving, so a difference comes from the reader or
        // the writer.
        library.save();
        EXPECT_EQ (bytesOf (listFile()), bytesOf (file));
    }
}

//==============================================================================
TEST_F (LibraryTest, ProductsOwnDescriptionIsRemovedAtOnceAndNeverSaved)
{
    // Both name and maker are the product's. The lookalike below has the same maker and differs in
    // name only by its case, so it must stay.
    auto product = describe ("OSKAVERA", "/usr/lib/vst3/OSKAVERA.vst3", 0x4f736b76);
    product.manufacturerName = "Vallecorinto";
    auto lookalike = describe ("oskavera", "/p/Look.vst3", 7);  // letter case counts
    lookalike.manufacturerName = "Vallecorinto";

    osv::Library library;
    int broadcasts = 0;
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (broadcasts);
    library.addChangeListener (&counter);

    library.plugins().addType (product);
    library.plugins().addType (lookalike);
    // JUCE's list reports additions by an asynchronous message, so the library's answer to them is
    // checked after pumping.
    osvtest::pumpMessages (50);

    EXPECT_EQ (namesOf (library.plugins()), juce::StringArray ({ "oskavera" }));
    EXPECT_GT (broadcasts, 0);
    // The test does not call save: the file must have been written in answer to the change.
    const auto saved = listFile().loadFileAsString();
    EXPECT_TRUE (saved.contains ("name=\"oskavera\""));
    EXPECT_FALSE (saved.contains ("name=\"OSKAVERA\""));
    // The counter is declared after the library and is destroyed before it, so it has to leave the
    // listeners first.
    library.removeChangeListener (&counter);

    // A list file from elsewhere that names the product: it never reaches the collection.
    juce::KnownPluginList elsewhere;
    // A plain JUCE list has no rule about the product, so both descriptions get into the file.
    elsewhere.addType (lookalike);
    elsewhere.addType (product);
    writeListFile (osv::ListFile::createXml (elsewhere, {}, {})->toString());
    osv::Library reading;
    // Checked without pumping messages, so the product must already be gone when the constructor
    // returns.
    EXPECT_EQ (namesOf (reading.plugins()), juce::StringArray ({ "oskavera" }));
}

TEST_F (LibraryTest, TwoHoldersShareOneLibraryAndItsFavourites)
{
    const juce::String favourite ("VST3-OsvGain-1-2");
    {
        juce::SharedResourcePointer<osv::Library> first;
        juce::SharedResourcePointer<osv::Library> second;
        // Both pointers lead to the same object, which is why a favourite set through one is
        // visible through the other without reading the file.
        EXPECT_EQ (&first.get(), &second.get());

        bool heard = false;
        struct Flag : juce::ChangeListener
        {
            bool& flag;
            explicit Flag (bool& f) : flag (f) {}
            void changeListenerCallback (juce::ChangeBroadcaster*) override { flag = true; }
        } listener (heard);
        second->addChangeListener (&listener);

        // A star set in one manager...
        first->setFavourite (favourite, true);
        // Puts the favourite on disk before the shared object goes away at the end of this block.
        // The check after the block depends on it.
        first->save();
        first->sendChangeMessage();
        // The change message is asynchronous, so the listener hears nothing until messages are
        // pumped.
        osvtest::pumpMessages (20);

        // ...shows in the other after the broadcast.
        EXPECT_TRUE (heard);
        EXPECT_TRUE (second->isFavourite (favourite));
        // The listener is destroyed before the two pointers release the library, so it is taken
        // off first.
        second->removeChangeListener (&listener);
    }

    // The last holder gone, the next one reads the file again.
    juce::SharedResourcePointer<osv::Library> later;
    EXPECT_EQ (later->favourites(), juce::StringArray ({ favourite }));
}

//==============================================================================
TEST_F (LibraryTest, CreateFindsTheKnownFileForTheSameUniqueIdAndFormat)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    // Asks the format directly, without a scan, to get the fixture's real ids, which create has to
    // match.
    vst3.findAllTypesForFile (found, osvtest::fixture ("OsvGain").getFullPathName());
    ASSERT_EQ (found.size(), 1);

    osv::Library library;
    library.plugins().addType (*found[0]);

    // A session from another computer, where the plug-in lay in another folder.
    auto fromSession = *found[0];
    // Nothing is expected at this path, so an instance can be made only by finding the known entry
    // and using its file.
    fromSession.fileOrIdentifier = "/home/someone-else/.vst3/OsvGain.vst3";
    const auto instance = library.create (fromSession);
    // An ASSERT, since the next check dereferences the instance.
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "OsvGain");

    auto otherFormat = fromSession;
    // The id still matches a known plug-in, but the format does not, so that entry may not be
    // used.
    otherFormat.pluginFormatName = "AudioUnit";
    EXPECT_EQ (library.create (otherFormat), nullptr);

    auto unknown = fromSession;
    // One higher than the known id, so no entry matches, and the description's own path leads
    // nowhere either.
    unknown.uniqueId = found[0]->uniqueId + 1;
    EXPECT_EQ (library.create (unknown), nullptr);

    // Not known at all, but the file is right: created from the given description.
    osv::Library empty;
    // Makes sure that no entry is known, whatever the list file held when this library was
    // constructed.
    empty.plugins().clear();
    auto direct = *found[0];
    EXPECT_NE (empty.create (direct), nullptr);
    // The ids are still right, but this bundle cannot be loaded. The result is null and not an
    // exception.
    direct.fileOrIdentifier = osvtest::fixture ("OsvNoBinary").getFullPathName();
    EXPECT_EQ (empty.create (direct), nullptr);
}

TEST_F (LibraryTest, FoldersFallBackToTheStandardOnesAndFormatsMatchExactly)
{
    osv::Library library;
    // With no choice stored, the format's own default folders apply, in this order.
    EXPECT_EQ (library.paths ("VST3").toString(), "~/.vst3/;/usr/lib/vst3/;/usr/local/lib/vst3/");
    // A format the library does not have has no defaults to fall back on.
    EXPECT_EQ (library.paths ("AudioUnit").getNumPaths(), 0);

    // An empty choice is still a choice: it is stored as "" and gives no folders, where a missing
    // one gives the three defaults.
    library.setPaths ("VST3", {});
    EXPECT_EQ (library.folderChoices().at ("VST3"), "");
    EXPECT_EQ (library.paths ("VST3").getNumPaths(), 0);
    // Neither save nor the message loop has run since, so setPaths writes the file itself.
    EXPECT_TRUE (listFile().loadFileAsString().contains ("<PATHS format=\"VST3\" value=\"\"/>"));

    library.resetPaths ("VST3");  // UPDATE in the manager
    EXPECT_EQ (library.paths ("VST3").getNumPaths(), 3);

    ASSERT_NE (library.format ("VST3"), nullptr);
    EXPECT_EQ (library.format ("VST3")->getName(), "VST3");
    // Format names are compared with their case, unlike the element names in the list file.
    EXPECT_EQ (library.format ("vst3"), nullptr);
    EXPECT_EQ (library.format ("AudioUnit"), nullptr);
}

TEST_F (LibraryTest, ChangesToTheKnownListAreSavedWhenNoScanRuns)
{
    osv::Library library;
    library.plugins().addToBlacklist ("/p/Bad.vst3");
    // The change has only been posted so far. The file appears once the message loop delivers it,
    // without a call to save.
    EXPECT_FALSE (listFile().exists());
    osvtest::pumpMessages (20);
    EXPECT_TRUE (listFile().loadFileAsString().contains ("<BLACKLISTED id=\"/p/Bad.vst3\"/>"));

    library.plugins().removeFromBlacklist ("/p/Bad.vst3");  // RETRY in the manager
    // The removal takes the same way: posted first, written while messages are pumped.
    osvtest::pumpMessages (20);
    EXPECT_FALSE (listFile().loadFileAsString().contains ("BLACKLISTED"));
}


//==============================================================================
// Writes the golden list files of tests/fuzz/corpus/list_file (also the list-file fuzzer's seeds)
// through osv::Library::save, from the fixture plug-ins as a scan describes them, moved to a
// user's folder. Run it only to replace them after a deliberate change of the format:
//   test_library --gtest_also_run_disabled_tests --gtest_filter=GoldenListFiles.DISABLED_Write
TEST (GoldenListFiles, DISABLED_Write)
{
    // This is a plain TEST without the fixture class, so it has to start JUCE itself and delete
    // the list file before each write.
    osvtest::initialiseJuce();
    const juce::File corpus (OSV_LIST_CORPUS);
    // A made-up fixed home, so the golden files do not depend on where the fixtures were built.
    const juce::String home ("/home/ana/.vst3/");

    juce::VST3PluginFormat vst3;
    juce::Array<juce::PluginDescription> scanned;
    // The order matters, because entries are picked by index below.
    for (const auto* name : { "OsvGain", "OsvLatency64", "OsvLatency256", "OsvLatency512", "OsvLatencyChanging",
                              "OsvStereoOnly", "OsvInstrument", "OsvTwoClasses" })
    {
        juce::OwnedArray<juce::PluginDescription> found;
        vst3.findAllTypesForFile (found, osvtest::fixture (name).getFullPathName());
        for (auto* d : found)
        {
            // Replaces the path of the build tree before the copy is taken. The originals are
            // freed with their array at the end of each round.
            d->fileOrIdentifier = home + name + ".vst3";
            scanned.add (*d);
        }
    }
    // Eight bundles give nine descriptions, since one holds two. The fixed indices below, up to 7,
    // depend on it.
    ASSERT_EQ (scanned.size(), 9);

    const auto write = [&] (const char* fileName, const std::function<void (osv::Library&)>& fill)
    {
        // Without this the next library would start with the content of the file written before.
        listFile().deleteFile();
        {
            // The library is gone before its file is copied, so nothing can still change it.
            osv::Library library;
            fill (library);
            library.save();
        }
        ASSERT_TRUE (listFile().copyFileTo (corpus.getChildFile (fileName)));
    };

    write ("scanned-fixtures.xml", [&] (osv::Library& library)
    {
        // The list puts the newest first, so the file shows these in reverse order.
        for (const auto& d : scanned)
            library.plugins().addType (d);
        // These are only paths for the blacklist; the bundles are not opened here.
        for (const auto* name : { "OsvCrashOnLoad", "OsvHangOnLoad", "OsvNoBinary", "OsvPlainFile" })
            library.plugins().addToBlacklist (home + name + ".vst3");
        for (const auto& id : juce::StringArray { scanned[0].createIdentifierString(), "", scanned[7].createIdentifierString() })
            library.setFavourite (id, true);
        // Three folders, not four: the quotes keep the semicolon inside the last one.
        juce::FileSearchPath folders ("~/.vst3/;/usr/lib/vst3/;\"/media/ana/plug-ins; old\"");
        library.setPaths ("VST3", folders);
    });

    write ("favourites-and-folders.xml", [&] (osv::Library& library)
    {
        // These favourites belong to no known plug-in of this library, and the file must keep them
        // all the same.
        for (const auto& id : juce::StringArray { scanned[2].createIdentifierString(), scanned[5].createIdentifierString() })
            library.setFavourite (id, true);
        // Writes an empty value, the case in which the user wants no folders at all.
        library.setPaths ("VST3", {});
    });

    write ("blacklist-only.xml", [&] (osv::Library& library)
    {
        // Characters that XML has to escape, followed below by quotes and a letter outside ASCII.
        library.plugins().addToBlacklist (home + "Crashes & Burns <beta>.vst3");
        library.plugins().addToBlacklist (juce::String::fromUTF8 ("/usr/lib/vst3/\xc3\x9anico \"quoted\".vst3"));
    });

    write ("large-collection.xml", [&] (osv::Library& library)
    {
        // Seeded, so the same ids come out each time. The order of the two draws below matters
        // too: swapping them would change the whole file.
        juce::Random random (7);
        for (int i = 0; i < 300; ++i)
        {
            auto d = scanned[i % scanned.size()];
            // The literal is split because a hexadecimal escape takes in all hex digits after it,
            // and the "a" of "al" is one.
            d.name = juce::String::fromUTF8 (i % 7 == 0 ? "Se\xc3\xb1" "al " : "Plug ") + juce::String (i);
            d.descriptiveName = i % 5 == 0 ? d.name + " & <more>" : d.name;
            d.manufacturerName = "Maker " + juce::String (i % 13);
            // Three in a row share a file: 0, 1 and 2 give Shell0.vst3, and 299 gives
            // Shell99.vst3. The first of each three is not marked as sharing a container, the
            // other two are.
            d.fileOrIdentifier = home + "Shell" + juce::String (i / 3) + ".vst3";
            d.hasSharedContainer = i % 3 != 0;
            // Plug-ins with the same path are told apart by their ids. Equal ones would replace
            // each other in the list.
            d.uniqueId = random.nextInt();
            d.deprecatedUid = random.nextInt();
            library.plugins().addType (d);
            // Done after all fields are set, because the identifier is built from them. Every
            // tenth plug-in makes 30 favourites.
            if (i % 10 == 0)
                library.setFavourite (d.createIdentifierString(), true);
        }
        library.plugins().addToBlacklist (home + "Broken.vst3");
    });
}

} // namespace
