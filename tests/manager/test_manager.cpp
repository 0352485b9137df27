// The plug-in manager on a virtual display, inside a window standing in for the editor, with the
// processor's own library and band chains. Clicks and double-clicks go through the window's peer as
// the X event loop would deliver them; scans run the real scanner program on copies of a few fixture
// bundles. Each view is grabbed to OSV_GRAB_DIR.
#include "manager/Manager.h"

#include "LibraryRig.h"
#include "appearance/LookAndFeels.h"
#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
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
    for (size_t row = 0; row < manager.visible.size(); ++row)
        names.add (manager.visible[row].name);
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

// Spanish for as long as it lives; the suite runs in English.
struct InSpanish
{
    InSpanish() { osv::prefs().toggleLanguage(); }
    ~InSpanish() { osv::prefs().toggleLanguage(); }
};

// A palette for as long as it lives; the built-in one afterwards.
struct WithPalette
{
    explicit WithPalette (const std::array<juce::Colour, 8>& colours) { ui::setPalette (colours); }
    ~WithPalette()
    {
        std::array<juce::Colour, 8> turquesa;
        for (size_t i = 0; i < turquesa.size(); ++i)
            turquesa[i] = juce::Colour (ui::kTurquesa[i]);
        ui::setPalette (turquesa);
    }
};

// Pixels of a grab in which one channel clearly dominates the other two: 0 red, 1 green, 2 blue.
int pixelsOf (const juce::Image& image, int channel)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const int c[] { p.getRed(), p.getGreen(), p.getBlue() };
            const int others = std::max (c[(channel + 1) % 3], c[(channel + 2) % 3]);
            count += c[channel] > 60 && c[channel] > 2 * others ? 1 : 0;
        }
    return count;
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
        library().stopScan();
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
            library().plugins().addType (d);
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
    ASSERT_EQ (library().plugins().getNumTypes(), 0);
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

    const auto blacklisted = library().plugins().getBlacklistedFiles();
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
    EXPECT_EQ (library().plugins().getBlacklistedFiles().size(), 1);
    clickAt (manager().blacklist, inRow (manager().blacklist, 0, 100));
    pump (20);
    ASSERT_EQ (manager().blacklist.getSelectedRow(), 0);
    click (manager().retryButton);
    pump (50);
    EXPECT_EQ (library().plugins().getBlacklistedFiles().size(), 0);
    EXPECT_EQ (manager().blacklist.getModel()->getNumRows(), 0);
    EXPECT_EQ (library().plugins().getNumTypes(), 3) << "retry removes nothing that was found";
}

TEST_F (ManagerTest, AbortStopsTheScanAndBlacklistRetryWaitsForIt)
{
    const auto folder = osvtest::scratchFolder ("manager-abort");
    osvtest::copyBundle ("OsvGain", folder);
    osvtest::copyBundle ("OsvCrashOnLoad", folder);
    library().setPaths ("VST3", juce::FileSearchPath (folder.getFullPathName()));
    library().plugins().addToBlacklist ("/nowhere/Broken.vst3");
    manager().show (osv::Manager::View::finder);
    pump (50);

    click (manager().scanButton);
    ASSERT_TRUE (manager().scanRunning());
    EXPECT_TRUE (manager().abortButton.isShowing());
    doubleClickAt (manager().blacklist, inRow (manager().blacklist, 0, 100));
    EXPECT_TRUE (library().plugins().getBlacklistedFiles().contains ("/nowhere/Broken.vst3"))
        << "a retry while the scan runs does nothing";

    click (manager().abortButton);
    EXPECT_FALSE (manager().scanRunning());
    EXPECT_FALSE (library().isScanning());
    EXPECT_TRUE (manager().scanButton.isShowing());
    EXPECT_FALSE (manager().abortButton.isVisible());
    EXPECT_TRUE (manager().updateButton.isEnabled());
    EXPECT_TRUE (manager().texts.summary.startsWith ("VST3 scan stopped: ")) << manager().texts.summary;
    EXPECT_TRUE (manager().seeCollectionButton.isShowing());

    doubleClickAt (manager().blacklist, inRow (manager().blacklist, 0, 100));
    pump (50);
    EXPECT_FALSE (library().plugins().getBlacklistedFiles().contains ("/nowhere/Broken.vst3"));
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
    library().setFavourite (description ("alpha2", "ZetaWorks", 3).createIdentifierString(), true);
    library().setFavourite (description ("beta", "Acme", 1).createIdentifierString(), true);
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
    EXPECT_TRUE (library().isFavourite (alphaId));
    clickAt (manager().pluginList, inRow (manager().pluginList, 1, 200));  // right of the star
    pump (50);
    EXPECT_FALSE (library().isFavourite (betaId));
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
    EXPECT_FALSE (library().isFavourite (alphaId));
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
    manager().creator = [] (const juce::PluginDescription&, juce::String&) { return std::unique_ptr<juce::AudioPluginInstance>(); };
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
    ASSERT_EQ (library().plugins().getNumTypes(), 1);
    const auto found = library().plugins().getTypes()[0];
    EXPECT_EQ (found.pluginFormatName, "LV2");
    EXPECT_EQ (found.fileOrIdentifier, osvtest::lv2Uri ("OsvLv2Gain"));

    manager().openForSlot (0, 1);
    ASSERT_EQ (visibleNames (manager()), "OsvLv2Gain");
    EXPECT_TRUE (manager().pluginRows.rowText (0).second.contains ("LV2")) << manager().pluginRows.rowText (0).second;
    doubleClickAt (manager().pluginList, inRow (manager().pluginList, 0, 200));
    auto& slot = processor->host.slots[0][1];
    ASSERT_NE (slot.instance, nullptr) << manager().message;
    EXPECT_EQ (slot.description.pluginFormatName, "LV2");
    EXPECT_FALSE (manager().isVisible());
}

// The scan works from the last folder to the first: a good bundle, a plug-in that crashes the scanner
// program, a bundle in which the program finds nothing, a second crasher (each crash costs about a
// second), then the other good bundles. The library blacklists failures only when the scan ends; the
// finder lists each one once the scan has moved past it, so the first two show while the second
// crasher is examined.
TEST_F (ManagerTest, FinderListsEachFailureDuringTheScanAndSumsTheScanUpWithAWayToTheCollection)
{
    const auto good = osvtest::scratchFolder ("manager-report-good");
    osvtest::copyBundle ("OsvGain", good);
    osvtest::copyBundle ("OsvTwoClasses", good);
    const auto secondCrasher = osvtest::copyBundle ("OsvCrashOnLoad", osvtest::scratchFolder ("manager-report-crash2"),
                                                    "OsvCrashAgain").getFullPathName();
    const auto empty = osvtest::copyBundle ("OsvNoBinary", osvtest::scratchFolder ("manager-report-empty")).getFullPathName();
    const auto crasher = osvtest::copyBundle ("OsvCrashOnLoad", osvtest::scratchFolder ("manager-report-crash1")).getFullPathName();
    const auto first = osvtest::copyBundle ("OsvStereoOnly", osvtest::scratchFolder ("manager-report-first")).getFullPathName();
    library().setPaths ("VST3", {});
    library().plugins().addToBlacklist ("/nowhere/Old.vst3");  // an earlier scan's: neither counted nor marked
    manager().show (osv::Manager::View::finder);
    manager().addFolder (good);
    for (const auto& bundle : { secondCrasher, empty, crasher, first })
        manager().addFolder (juce::File (bundle).getParentDirectory());

    // The files in the finder's blacklist, as it stands.
    const auto rows = [this] {
        juce::StringArray listed;
        for (int r = 0; r < manager().blacklistRows.count(); ++r)
            listed.add (manager().blacklistRows.rowText (r).first);
        return listed;
    };

    click (manager().scanButton);
    ASSERT_TRUE (manager().scanRunning());
    bool listedWhileRunning = false;
    bool grabbed = false;
    ASSERT_TRUE (osvtest::pumpUntil ([&] {
        if (! manager().scanRunning())
            return true;
        const auto listed = rows();
        if (listed.contains (crasher) && listed.contains (empty))
        {
            listedWhileRunning = true;
            EXPECT_EQ (library().plugins().getBlacklistedFiles().joinIntoString (", "), "/nowhere/Old.vst3")
                << "the library blacklists only at the end; the rows came from the manager";
            if (! std::exchange (grabbed, true))
                grab ("finder_failures_while_scanning");
        }
        return false;
    }, kScanBoundMs));
    pump (50);
    EXPECT_TRUE (listedWhileRunning) << rows().joinIntoString (", ");

    EXPECT_EQ (manager().texts.summary, "VST3 scan finished: 4 plugins found, 4 new, 3 failed");
    EXPECT_EQ (manager().texts.summaryDetail, "The ones that failed are at the end of the blacklist");
    EXPECT_EQ (rows().joinIntoString (", "), juce::StringArray ("/nowhere/Old.vst3", crasher, empty, secondCrasher).joinIntoString (", "))
        << "in the order the scan failed on them, after the earlier entries";
    grab ("finder_summary");

    click (manager().seeCollectionButton);
    EXPECT_EQ (manager().view, osv::Manager::View::collection);
    EXPECT_TRUE (manager().collectionTab.getToggleState());
    EXPECT_EQ (visibleNames (manager()), names ({ "OsvGain", "OsvStereoOnly", "OsvTwoA", "OsvTwoB" }));

    // Scanning again finds the same plug-ins, none of them new, and skips the blacklisted files: over
    // at once.
    click (manager().finderTab);
    EXPECT_TRUE (manager().seeCollectionButton.isShowing()) << "the last scan's sum stays until the next scan";
    click (manager().scanButton);
    ASSERT_TRUE (osvtest::pumpUntil ([this] { return ! manager().scanRunning(); }, kScanBoundMs));
    pump (50);
    EXPECT_EQ (manager().texts.summary, "VST3 scan finished: 4 plugins found, 0 new, 0 failed");
    EXPECT_TRUE (manager().texts.summaryDetail.isEmpty());
    EXPECT_EQ (rows().size(), 4);
}

// Singular and plural in both languages, finished and stopped.
TEST_F (ManagerTest, ScanSummaryCountsReadRightInBothLanguages)
{
    struct Case { const char* format; int found, added, failed; bool stopped; const char* en; const char* es; };
    const Case cases[] {
        { "VST3", 3, 3, 1, false, "VST3 scan finished: 3 plugins found, 3 new, 1 failed",
          "Escaneo VST3 terminado: 3 plugins encontrados, 3 nuevos, 1 fallido" },
        { "LV2", 1, 1, 0, true, "LV2 scan stopped: 1 plugin found, 1 new, 0 failed",
          "Escaneo LV2 detenido: 1 plugin encontrado, 1 nuevo, 0 fallidos" },
        { "LV2", 608, 0, 21, false, "LV2 scan finished: 608 plugins found, 0 new, 21 failed",
          "Escaneo LV2 terminado: 608 plugins encontrados, 0 nuevos, 21 fallidos" },
    };
    EXPECT_TRUE (manager().summaryText().isEmpty()) << "no scan has ended";
    for (const auto& c : cases)
    {
        auto& report = manager().report;
        report.ended = true;
        report.format = c.format;
        report.found = c.found;
        report.added = c.added;
        report.failed = c.failed;
        report.stopped = c.stopped;
        EXPECT_EQ (manager().summaryText(), c.en);
        InSpanish spanish;
        EXPECT_EQ (manager().summaryText(), juce::String::fromUTF8 (c.es));
    }
}

// Hidden, the manager rebuilds nothing; shown, it catches up with every change made meanwhile. In the
// finder the plug-in list is not shown, so it is sorted again only when a list view comes back.
TEST_F (ManagerTest, TheListCatchesUpOnChangesMadeWhileHiddenOrInTheFinder)
{
    addKnown ({ description ("beta", "Acme", 1), description ("Alpha", "Acme", 2) });
    manager().openForSlot (0, 0);
    ASSERT_EQ (visibleNames (manager()), names ({ "Alpha", "beta" }));

    addKnown ({ description ("Abe", "Acme", 3) });
    EXPECT_EQ (visibleNames (manager()), names ({ "Abe", "Alpha", "beta" })) << "shown: sorted in at once";

    click (manager().closeButton);
    addKnown ({ description ("Aaron", "Acme", 4) });
    {
        InSpanish spanish;
        manager().applyLanguage();
        EXPECT_EQ (visibleNames (manager()), names ({ "Abe", "Alpha", "beta" })) << "hidden: nothing rebuilt";
        manager().show (osv::Manager::View::collection);
        EXPECT_EQ (visibleNames (manager()), names ({ "Aaron", "Abe", "Alpha", "beta" }));
        EXPECT_EQ (manager().texts.header, "Plugins encontrados en este sistema");
    }
    manager().applyLanguage();

    click (manager().finderTab);
    addKnown ({ description ("Zed", "Acme", 5), description ("aardvark", "Acme", 6) });
    type (manager().search, "ar");  // set while the finder is shown: applied when the list is
    click (manager().collectionTab);
    EXPECT_EQ (visibleNames (manager()), names ({ "aardvark", "Aaron" }));
    type (manager().search, "");
    EXPECT_EQ (visibleNames (manager()), names ({ "aardvark", "Aaron", "Abe", "Alpha", "beta", "Zed" }));
}

// A theme change reaches the manager as the editor sends it: the palette changes, the look-and-feel
// takes the new colours, and the window tells its children. The search box's own text and its
// empty-text must follow too; JUCE keeps the colour each was given.
TEST_F (ManagerTest, SearchBoxTakesTheNewPaletteOnAThemeChange)
{
    addKnown ({ description ("Alpha", "Acme", 1) });
    const auto black = juce::Colours::black, white = juce::Colours::white, red = juce::Colour (0xffff0000);
    //                       bg     panel  panel2 accent sand   text   textDim second
    WithPalette redTheme ({ black, black, black, white, white, red, red, white });
    lookAndFeel.applyColours();
    window->sendLookAndFeelChange();
    manager().openForSlot (0, 0);
    type (manager().search, "MMMM");
    const auto before = manager().search.createComponentSnapshot (manager().search.getLocalBounds());
    ASSERT_GT (pixelsOf (before, 0), 20) << "the typed text is drawn in the red theme's text colour";

    const auto green = juce::Colour (0xff00ff00), blue = juce::Colour (0xff0000ff);
    ui::setPalette ({ black, black, black, white, white, green, blue, white });
    lookAndFeel.applyColours();
    window->sendLookAndFeelChange();
    pump (20);

    const auto typed = manager().search.createComponentSnapshot (manager().search.getLocalBounds());
    EXPECT_EQ (pixelsOf (typed, 0), 0) << "typed text left in the old colour";
    EXPECT_GT (pixelsOf (typed, 1), 20) << "typed text not in the new text colour";

    type (manager().search, "");
    const auto placeholder = manager().search.createComponentSnapshot (manager().search.getLocalBounds());
    EXPECT_EQ (pixelsOf (placeholder, 0), 0) << "empty-text left in the old colour";
    EXPECT_GT (pixelsOf (placeholder, 2), 20) << "empty-text not in the new dim colour";

    // Typed after the change: the new colour as well.
    type (manager().search, "MMMM");
    const auto retyped = manager().search.createComponentSnapshot (manager().search.getLocalBounds());
    EXPECT_EQ (pixelsOf (retyped, 0), 0);
    EXPECT_GT (pixelsOf (retyped, 1), 20);
    grab ("search_after_theme_change");
}

// A scan that examines a changed file again replaces the known description in place, which the
// known list does not broadcast: the collection must still show what the scan found.
TEST_F (ManagerTest, CollectionShowsWhatAScanFoundForAPluginItKnewAlready)
{
    const auto folder = osvtest::scratchFolder ("manager-rescan");
    const auto bundle = osvtest::copyBundle ("OsvGain", folder);
    juce::OwnedArray<juce::PluginDescription> found;
    library().format ("VST3")->findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    auto stale = *found[0];
    stale.manufacturerName = "Old Maker";
    stale.lastFileModTime = juce::Time();  // the file changed since: the scan examines it again
    addKnown ({ stale });
    library().setPaths ("VST3", juce::FileSearchPath (folder.getFullPathName()));
    manager().openForSlot (0, 0);
    ASSERT_TRUE (manager().pluginRows.rowText (0).second.startsWith ("Old Maker"));

    click (manager().finderTab);
    click (manager().scanButton);
    ASSERT_TRUE (osvtest::pumpUntil ([this] { return ! manager().scanRunning(); }, kScanBoundMs));
    pump (50);
    EXPECT_EQ (manager().texts.summary, "VST3 scan finished: 1 plugin found, 0 new, 0 failed");
    click (manager().seeCollectionButton);
    ASSERT_EQ (visibleNames (manager()), "OsvGain");
    EXPECT_EQ (manager().pluginRows.rowText (0).second,
               found[0]->manufacturerName + juce::String::fromUTF8 ("  \xc2\xb7  VST3"));
}
