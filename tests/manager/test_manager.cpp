// The plug-in manager on a virtual display, inside a window standing in for the editor, with the
// processor's own library and band chains. Clicks and double-clicks go through the window's peer as
// the X event loop would deliver them; scans run the real scanner program on copies of a few fixture
// bundles. Each view is grabbed to OSV_GRAB_DIR.
#include "manager/Manager.h"

#include "LibraryRig.h"
#include "appearance/LookAndFeels.h"
#include "appearance/Prefs.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const juce::File kScanner (OSV_SCANNER_PROGRAM);
constexpr int kScanBoundMs = 240000;  // only catches a hang

void pump (int ms)
{
    osvtest::pumpMessages (ms);
}

void clickAt (juce::Component& target, juce::Point<int> pos)
{
    const juce::ModifierKeys none, left (juce::ModifierKeys::leftButtonModifier);
    osvtest::sendMouse (target, pos, none);
    osvtest::sendMouse (target, pos, left);
    osvtest::sendMouse (target, pos, none);
}

void click (juce::Component& target)
{
    ASSERT_TRUE (target.isShowing()) << target.getName();
    clickAt (target, target.getLocalBounds().getCentre());
    pump (20);
}

// Two clicks at once: the mouse source counts them as a double-click.
void doubleClickAt (juce::Component& target, juce::Point<int> pos)
{
    clickAt (target, pos);
    clickAt (target, pos);
    pump (20);
}

// A point in row `row` of a list box, `x` pixels from the row's left edge.
juce::Point<int> inRow (juce::ListBox& list, int row, int x)
{
    return { x, list.getRowPosition (row, true).getCentreY() };
}

// The visible list's names, joined with "|" so that a failure prints them.
juce::String visibleNames (const osv::Manager& manager)
{
    juce::StringArray names;
    for (const auto& d : manager.visible)
        names.add (d.name);
    return names.joinIntoString ("|");
}

juce::String names (std::initializer_list<const char*> list)
{
    juce::StringArray names;
    for (auto* n : list)
        names.add (n);
    return names.joinIntoString ("|");
}

// What typing does: the text editor tells its listeners asynchronously.
void type (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, true);
    pump (20);
}

juce::PluginDescription description (const juce::String& name, const juce::String& maker, int id)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = id;
    d.category = "Fx";
    return d;
}

// The editor's stand-in: a window on the desktop that the manager covers.
class EditorWindow final : public juce::Component
{
public:
    EditorWindow (osv::Library& library, osv::Host& host) : manager (library, host)
    {
        setOpaque (true);
        addChildComponent (manager);
        setBounds (50, 50, 1000, 640);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        pump (50);
    }
    void resized() override { manager.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }

    osv::Manager manager;
};

class ManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        osvtest::initialiseJuce();
        ASSERT_TRUE (osvtest::installXErrorHandler());
        if (! osv::prefs().langEn())
            osv::prefs().toggleLanguage();
    }

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        osvtest::listFile().deleteFile();
        processor = std::make_unique<OskaveraAudioProcessor>();
        processor->prepareToPlay (48000.0, 512);
        library().setScannerProgram (kScanner);
        window = std::make_unique<EditorWindow> (library(), processor->host);
    }

    void TearDown() override
    {
        if (library().scan != nullptr)
            library().finish();
        window.reset();
        processor->releaseResources();
        processor.reset();
        pump (20);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    osv::Library& library() { return *processor->library; }
    osv::Manager& manager() { return window->manager; }

    void addKnown (std::initializer_list<juce::PluginDescription> descriptions)
    {
        for (const auto& d : descriptions)
            library().knownList.addType (d);
        pump (50);
    }

    void grab (const juce::String& name)
    {
        // Painted on the spot, without running the message loop: a grab during a scan shows the scan.
        const auto image = window->createComponentSnapshot (window->getLocalBounds());
        const juce::File file (juce::File (OSV_GRAB_DIR).getChildFile ("manager_" + name + ".png"));
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Clicks the scan button and pumps until the scan has ended; returns the largest progress the
    // manager displayed while it ran. `whileRunning` is called once, on the first displayed progress.
    double scanFromFinder (const std::function<void()>& whileRunning = {})
    {
        click (manager().scanButton);
        EXPECT_TRUE (manager().scanRunning());
        double largest = 0.0;
        bool called = false;
        const bool ended = osvtest::pumpUntil ([&] {
            if (! manager().scanRunning())
                return true;
            largest = std::max (largest, manager().progress);
            if (! called && manager().progress > 0.0 && whileRunning)
            {
                called = true;
                whileRunning();
            }
            return false;
        }, kScanBoundMs);
        EXPECT_TRUE (ended);
        pump (50);
        return largest;
    }

    ui::TurquesaLookAndFeel lookAndFeel;
    std::unique_ptr<OskaveraAudioProcessor> processor;
    std::unique_ptr<EditorWindow> window;
};

//==============================================================================
TEST_F (ManagerTest, EmptyLibraryOpensTheWelcomeViewWhoseButtonLeadsToTheFinder)
{
    ASSERT_EQ (library().knownList.getNumTypes(), 0);
    manager().openForSlot (0, 0);
    pump (20);

    EXPECT_TRUE (manager().isVisible());
    EXPECT_EQ (manager().view, osv::Manager::View::welcome);
    EXPECT_EQ (manager().panelArea, juce::Rectangle<int> ((1000 - 520) / 2, (640 - 200) / 2, 520, 200));
    EXPECT_TRUE (manager().openFinderButton.isShowing());
    EXPECT_TRUE (manager().closeButton.isShowing());
    for (juce::Component* hidden : { (juce::Component*) &manager().favouritesTab, (juce::Component*) &manager().collectionTab,
                                     (juce::Component*) &manager().finderTab, (juce::Component*) &manager().search,
                                     (juce::Component*) &manager().pluginList, (juce::Component*) &manager().scanButton })
        EXPECT_FALSE (hidden->isVisible());
    grab ("welcome");

    click (manager().openFinderButton);
    EXPECT_EQ (manager().view, osv::Manager::View::finder);
    EXPECT_TRUE (manager().finderTab.getToggleState());
    EXPECT_FALSE (manager().openFinderButton.isVisible());
    EXPECT_EQ (manager().scanButton.getButtonText(), "SCAN VST3 PLUGINS");

    click (manager().closeButton);
    EXPECT_FALSE (manager().isVisible());
    EXPECT_EQ (manager().targetBand, -1);
}

// The whole finder round: folders, a scan with the crasher among good files, the collection it
// fills, and RETRY taking the crasher off the blacklist.
TEST_F (ManagerTest, FinderScanFillsTheCollectionAndBlacklistsTheCrasherUntilRetry)
{
    // The scan takes the folders from the last to the first: the crasher, which costs the scanner
    // program's connection time-out, comes last, so the scan still runs after the first files'
    // progress has arrived.
    const auto crashFolder = osvtest::scratchFolder ("manager-crash");
    const auto folder = osvtest::scratchFolder ("manager-scan");
    osvtest::copyBundle ("OsvGain", folder);
    osvtest::copyBundle ("OsvTwoClasses", folder);
    osvtest::copyBundle ("OsvCrashOnLoad", crashFolder);

    manager().show (osv::Manager::View::finder);
    library().setPaths ("VST3", {});
    manager().addFolder (crashFolder);
    manager().addFolder (folder);
    manager().addFolder (crashFolder);  // already listed: not added twice
    ASSERT_EQ (manager().folderList.getModel()->getNumRows(), 2);

    bool sawScanControls = false;
    const auto largest = scanFromFinder ([&] {
        auto& m = manager();
        sawScanControls = m.abortButton.isShowing() && m.progressBar.isShowing() && ! m.scanButton.isVisible()
                          && ! m.updateButton.isEnabled() && ! m.retryButton.isEnabled()
                          && ! m.formatChooser.isEnabled() && m.addButton.isEnabled();
        grab ("finder_scanning");
    });
    EXPECT_GT (largest, 0.0) << "the progress bar never moved";
    EXPECT_TRUE (sawScanControls);
    EXPECT_TRUE (manager().scanButton.isShowing());
    EXPECT_FALSE (manager().abortButton.isVisible());
    EXPECT_FALSE (manager().progressBar.isVisible());

    const auto blacklisted = library().knownList.getBlacklistedFiles();
    ASSERT_EQ (blacklisted.size(), 1);
    EXPECT_TRUE (blacklisted[0].contains ("OsvCrashOnLoad"));
    EXPECT_EQ (manager().blacklist.getModel()->getNumRows(), 1);
    grab ("finder");

    click (manager().collectionTab);
    EXPECT_EQ (manager().view, osv::Manager::View::collection);
    EXPECT_EQ (visibleNames (manager()), names ({ "OsvGain", "OsvTwoA", "OsvTwoB" }));
    grab ("collection");

    click (manager().finderTab);
    click (manager().retryButton);  // nothing selected: nothing happens
    EXPECT_EQ (library().knownList.getBlacklistedFiles().size(), 1);
    clickAt (manager().blacklist, inRow (manager().blacklist, 0, 100));
    pump (20);
    ASSERT_EQ (manager().blacklist.getSelectedRow(), 0);
    click (manager().retryButton);
    pump (50);
    EXPECT_EQ (library().knownList.getBlacklistedFiles().size(), 0);
    EXPECT_EQ (manager().blacklist.getModel()->getNumRows(), 0);
    EXPECT_EQ (library().knownList.getNumTypes(), 3) << "retry removes nothing that was found";
}

TEST_F (ManagerTest, AbortStopsTheScanAndBlacklistRetryWaitsForIt)
{
    const auto folder = osvtest::scratchFolder ("manager-abort");
    osvtest::copyBundle ("OsvGain", folder);
    osvtest::copyBundle ("OsvCrashOnLoad", folder);
    library().setPaths ("VST3", juce::FileSearchPath (folder.getFullPathName()));
    library().knownList.addToBlacklist ("/nowhere/Broken.vst3");
    manager().show (osv::Manager::View::finder);
    pump (50);

    click (manager().scanButton);
    ASSERT_TRUE (manager().scanRunning());
    EXPECT_TRUE (manager().abortButton.isShowing());
    doubleClickAt (manager().blacklist, inRow (manager().blacklist, 0, 100));
    EXPECT_TRUE (library().knownList.getBlacklistedFiles().contains ("/nowhere/Broken.vst3"))
        << "a retry while the scan runs does nothing";

    click (manager().abortButton);
    EXPECT_FALSE (manager().scanRunning());
    EXPECT_EQ (library().scan, nullptr);
    EXPECT_TRUE (manager().scanButton.isShowing());
    EXPECT_FALSE (manager().abortButton.isVisible());
    EXPECT_TRUE (manager().updateButton.isEnabled());

    doubleClickAt (manager().blacklist, inRow (manager().blacklist, 0, 100));
    pump (50);
    EXPECT_FALSE (library().knownList.getBlacklistedFiles().contains ("/nowhere/Broken.vst3"));
}

TEST_F (ManagerTest, CollectionSortsByNameIgnoringCaseAndSearchFindsManufacturers)
{
    // Charlie would come before the lower-case names in a case-sensitive order.
    addKnown ({ description ("beta", "Acme", 1), description ("Charlie", "Acme", 4), description ("Alpha", "Acme", 2),
                description ("alpha2", "ZetaWorks", 3) });
    manager().openForSlot (0, 0);
    EXPECT_EQ (manager().view, osv::Manager::View::collection);
    EXPECT_EQ (visibleNames (manager()), names ({ "Alpha", "alpha2", "beta", "Charlie" }));
    const auto texts = manager().pluginRows.rowText (0);
    EXPECT_EQ (texts.first, "Alpha");
    EXPECT_EQ (texts.second, juce::String::fromUTF8 ("Acme  \xc2\xb7  VST3"));

    struct Case { const char* search; juce::String names; };
    const Case cases[] {
        { "zeta", "alpha2" },              // manufacturer only, other letter case
        { "  ALPHA ", "Alpha|alpha2" },    // trimmed, any case
        { "acme", "Alpha|beta|Charlie" },
        { "nothing", "" },
        { "", "Alpha|alpha2|beta|Charlie" },
    };
    for (const auto& c : cases)
    {
        type (manager().search, c.search);
        EXPECT_EQ (visibleNames (manager()), c.names) << c.search;
    }
    type (manager().search, "nothing");
    grab ("collection_no_match");

    // The search applies in the favourites view too.
    library().favouriteIds.add (description ("alpha2", "ZetaWorks", 3).createIdentifierString());
    library().favouriteIds.add (description ("beta", "Acme", 1).createIdentifierString());
    type (manager().search, "ZETA");
    click (manager().favouritesTab);
    EXPECT_EQ (visibleNames (manager()), names ({ "alpha2" }));
}

TEST_F (ManagerTest, StarAreaClicksToggleFavouritesAndAnUnstarredFavouriteStaysUntilRefresh)
{
    addKnown ({ description ("beta", "Acme", 1), description ("Alpha", "Acme", 2) });
    manager().openForSlot (0, 0);
    ASSERT_EQ (visibleNames (manager()), names ({ "Alpha", "beta" }));
    const auto alphaId = manager().visible[0].createIdentifierString();
    const auto betaId = manager().visible[1].createIdentifierString();

    clickAt (manager().pluginList, inRow (manager().pluginList, 0, 10));
    pump (50);
    EXPECT_TRUE (library().favouriteIds.contains (alphaId));
    clickAt (manager().pluginList, inRow (manager().pluginList, 1, 200));  // right of the star
    pump (50);
    EXPECT_FALSE (library().favouriteIds.contains (betaId));
    EXPECT_TRUE (osvtest::listFile().loadFileAsString().contains ("Alpha")) << "favourites are saved";
    grab ("collection_star");

    // Opening from a slot now picks the favourites view.
    manager().openForSlot (0, 0);
    EXPECT_EQ (manager().view, osv::Manager::View::favourites);
    EXPECT_TRUE (manager().favouritesTab.getToggleState());
    EXPECT_EQ (visibleNames (manager()), names ({ "Alpha" }));
    grab ("favourites");

    clickAt (manager().pluginList, inRow (manager().pluginList, 0, 10));
    pump (50);
    EXPECT_FALSE (library().favouriteIds.contains (alphaId));
    EXPECT_EQ (visibleNames (manager()), names ({ "Alpha" })) << "kept, unstarred, until a refresh";
    click (manager().favouritesTab);
    EXPECT_TRUE (manager().visible.empty());
    grab ("favourites_empty");
}

TEST_F (ManagerTest, DoubleClickLoadsIntoTheChosenSlotButNotFromTheStarArea)
{
    juce::OwnedArray<juce::PluginDescription> found;
    library().format ("VST3")->findAllTypesForFile (found, osvtest::fixture ("OsvGain").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    addKnown ({ *found[0], description ("Zzz", "Acme", 9) });
    processor->host.bandCount = 4;

    manager().openForSlot (1, 2);
    EXPECT_EQ (manager().headerText(), juce::String::fromUTF8 ("Double-click to load into LOW MIDS \xc2\xb7 slot 3"));
    grab ("collection_target");
    auto& slot = processor->host.slots[1][2];

    doubleClickAt (manager().pluginList, inRow (manager().pluginList, 0, 10));
    EXPECT_EQ (slot.instance, nullptr) << "the star area never loads";
    EXPECT_TRUE (manager().isVisible());

    // A plug-in that cannot be created leaves the manager open with the message.
    auto creator = manager().creator;
    manager().creator = [] (const juce::PluginDescription&) { return std::unique_ptr<juce::AudioPluginInstance>(); };
    doubleClickAt (manager().pluginList, inRow (manager().pluginList, 0, 200));
    EXPECT_EQ (manager().message, "This plugin could not be opened");
    EXPECT_TRUE (manager().isVisible());
    grab ("collection_error");

    manager().creator = creator;
    doubleClickAt (manager().pluginList, inRow (manager().pluginList, 0, 200));
    ASSERT_NE (slot.instance, nullptr);
    EXPECT_EQ (slot.instance->getName(), "OsvGain");
    EXPECT_FALSE (manager().isVisible());
    EXPECT_EQ (manager().targetBand, -1);
    EXPECT_TRUE (manager().message.isEmpty());

    // Shown again with no target band: double-clicks do nothing.
    manager().show (osv::Manager::View::collection);
    doubleClickAt (manager().pluginList, inRow (manager().pluginList, 1, 200));
    EXPECT_EQ (processor->host.slots[0][0].instance, nullptr);
    EXPECT_EQ (slot.instance->getName(), "OsvGain");
    EXPECT_EQ (manager().headerText(), "Plugins found on this system");
}

TEST_F (ManagerTest, FolderButtonsAddRemoveAndGoBackToTheStandardFolders)
{
    const auto standard = library().paths ("VST3").toString();
    const auto a = osvtest::scratchFolder ("manager-a");
    const auto b = osvtest::scratchFolder ("manager-b");
    manager().show (osv::Manager::View::finder);
    const int before = library().paths ("VST3").getNumPaths();

    manager().addFolder (a);
    manager().addFolder (b);
    manager().addFolder (juce::File());  // a cancelled dialog
    manager().addFolder (a);
    EXPECT_EQ (library().paths ("VST3").getNumPaths(), before + 2);
    EXPECT_EQ (manager().folderList.getModel()->getNumRows(), before + 2);

    click (manager().removeButton);  // nothing selected
    EXPECT_EQ (library().paths ("VST3").getNumPaths(), before + 2);
    clickAt (manager().folderList, inRow (manager().folderList, before, 100));
    pump (20);
    click (manager().removeButton);
    const auto left = library().paths ("VST3");
    EXPECT_EQ (left.getNumPaths(), before + 1);
    EXPECT_EQ (left[before], b);
    grab ("finder_folders");

    click (manager().updateButton);
    EXPECT_EQ (library().paths ("VST3").toString(), standard);
}
} // namespace

TEST_F (ManagerTest, TheLv2RowScansItsOwnFoldersAndLoadsWhatItFinds)
{
    const auto folder = osvtest::scratchFolder ("manager-lv2");
    osvtest::copyLv2Bundle ("OsvLv2Gain", folder);

    manager().show (osv::Manager::View::finder);
    EXPECT_EQ (manager().formatChooser.getNumItems(), 2);
    EXPECT_EQ (manager().formatChooser.getItemText (0), "VST3");
    EXPECT_EQ (manager().formatChooser.getItemText (1), "LV2");
    manager().formatChooser.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (manager().formatName(), "LV2");
    EXPECT_EQ (manager().scanButton.getButtonText(), "SCAN LV2 PLUGINS");
    EXPECT_EQ (manager().folderList.getModel()->getNumRows(), library().paths ("LV2").getNumPaths());

    // The LV2 folders are the LV2 row's own: the VST3 row keeps its standard folders.
    library().setPaths ("LV2", {});
    manager().addFolder (folder);
    ASSERT_EQ (manager().folderList.getModel()->getNumRows(), 1);
    EXPECT_EQ (library().paths ("VST3").toString(), juce::VST3PluginFormat().getDefaultLocationsToSearch().toString());

    scanFromFinder();
    ASSERT_EQ (library().knownList.getNumTypes(), 1);
    const auto found = library().knownList.getTypes()[0];
    EXPECT_EQ (found.pluginFormatName, "LV2");
    EXPECT_EQ (found.fileOrIdentifier, osvtest::lv2Uri ("OsvLv2Gain"));

    manager().openForSlot (0, 1);
    ASSERT_EQ (visibleNames (manager()), "OsvLv2Gain");
    EXPECT_TRUE (manager().pluginTexts[0].second.contains ("LV2")) << manager().pluginTexts[0].second;
    doubleClickAt (manager().pluginList, inRow (manager().pluginList, 0, 200));
    auto& slot = processor->host.slots[0][1];
    ASSERT_NE (slot.instance, nullptr) << manager().message;
    EXPECT_EQ (slot.description.pluginFormatName, "LV2");
    EXPECT_FALSE (manager().isVisible());
}
