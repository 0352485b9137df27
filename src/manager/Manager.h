#pragma once
// The plug-in manager: a panel over the whole editor in which the user finds a plug-in and loads it
// into the band slot the editor chose, keeps favourites and scans the plug-in folders. Owns only its
// child components, the known plug-ins sorted for its list and what it saw of the last scan;
// favourites, folders, blacklist and the scan belong to the shared library, slots to the band chains
// (neither owned). Message thread only.
//
// The list work follows what changed: the known plug-ins are sorted again only after the known list
// changed (or may have: a scan replaces descriptions without a word), and only when the plug-in list
// is about to show them; an edit of the search box only filters them again; while the manager is
// hidden nothing is rebuilt, and it catches up when shown.
//
// Usage (message thread, by the editor):
//   manager.openForSlot (band, slot);   // picks welcome / favourites / collection and shows it
//   manager.applyLanguage();            // after a language change

#include "hosting/Host.h"
#include "library/Library.h"
#include "vocabulary/DropDown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace osv
{
class Manager : public juce::Component,
                public juce::ChangeListener
{
public:
    enum class View { welcome = 0, favourites = 1, collection = 2, finder = 3 };

    //==============================================================================
    // The model of one of the three lists: every behaviour comes from the optional functions.
    class Rows : public juce::ListBoxModel
    {
    public:
        std::function<int()> count;
        std::function<std::pair<juce::String, juce::String> (int)> rowText;  // (main, detail)
        std::function<void (int)> doubleClick;
        std::function<bool (int)> starTest;   // plug-in list only
        std::function<void (int)> starClick;  // plug-in list only
        juce::String tooltip;

        static constexpr int kStarZone = 28;  // a click with x below this hits the star

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;
        juce::String getTooltipForRow (int row) override;
    };

    //==============================================================================
    // One known plug-in as the plug-in list shows it; made when the known list changed.
    struct Entry
    {
        juce::PluginDescription description;
        juce::String sortKey;  // the name upper-cased: the list's order
        std::pair<juce::String, juce::String> texts;  // (name, manufacturer · format)

        mutable juce::String identifier;  // made by id() on first use

        // PluginDescription::createIdentifierString, as the favourites hold it. Made on first use:
        // only the favourites view needs it for every entry.
        const juce::String& id() const;
    };

    // The plug-in list's rows in order: the entries of `known` that pass the view's and the search's
    // filter. Points into `known`, so it is filled again whenever `known` is rebuilt.
    struct VisibleRows
    {
        std::vector<const Entry*> entries;

        const juce::PluginDescription& operator[] (size_t row) const { return entries[row]->description; }
        const Entry& entry (size_t row) const { return *entries[row]; }
        size_t size() const noexcept { return entries.size(); }
        bool empty() const noexcept { return entries.empty(); }
    };

    // What this manager saw of the last scan. The library blacklists the files a scan failed on only
    // when it ends; until then the manager shows the failures the scan has recorded so far.
    struct ScanReport
    {
        bool running = false;   // a scan ran at the last look
        bool ended = false;     // one ran and has ended: the counts below are shown
        bool stopped = false;   // it ended before its last file (ABORT)
        juce::String format;    // the scanned format's name
        int knownBefore = 0;    // plug-ins of that format known when it began
        juce::StringArray blacklistedBefore;
        juce::StringArray failedSoFar;  // files it has failed on, not yet on the blacklist
        int found = 0;          // when it ended: plug-ins of the format known,
        int added = 0;          //   of them not known when it began,
        int failed = 0;         //   and files blacklisted since it began
    };

    //==============================================================================
    Manager (Library& library, Host& host);
    ~Manager() override;

    void show (View view);
    // What the editor does when the user asks for a plug-in for band `band`, slot `slot`.
    void openForSlot (int band, int slot);
    void applyLanguage();
    // Brings everything shown up to date; while the manager is hidden, only notes that it has to.
    void refresh();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void lookAndFeelChanged() override;
    void visibilityChanged() override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    // The actions of the controls, public so that the editor and tests can reach them.
    void toggleStar (int row);
    void loadRow (int row);
    void retryRow (int row);
    void useStandardFolders();
    void addFolder();
    void addFolder (const juce::File& folder);  // what the folder dialog does with its result
    void removeSelectedFolder();
    void startScan();
    void stopScan();
    void searchChanged();  // the search box's text changed

    juce::String formatName() const;  // the chooser's selected format
    juce::String headerText() const;  // the line above the plug-in list
    juce::String summaryText() const; // the ended scan's counts; empty while none has ended
    bool scanRunning() const { return library.isScanning(); }

    //==============================================================================
    Library& library;  // not owned
    Host& host;        // not owned
    View view = View::collection;
    int targetBand = -1;
    int targetSlot = 0;
    juce::String message;
    bool starOnly = false;
    std::vector<Entry> known;      // the known list, in its order
    std::vector<size_t> byName;    // indices into `known`, sorted by name
    bool knownChanged = true;      // the known list may have changed since `known` was made
    bool refreshPending = false;   // a refresh came while hidden
    VisibleRows visible;
    ScanReport report;
    double progress = 0.0;
    // Creates an instance to load, or returns null with the format's reason in the text (maybe empty).
    std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::PluginDescription&, juce::String&)> creator;

    // What the rows and painted labels show, put together by refresh() (and so by applyLanguage()).
    std::vector<std::pair<juce::String, juce::String>> folderTexts, blacklistTexts;
    struct Texts { juce::String welcome, header, format, folders, blacklist, scanning, empty, summary, summaryDetail; } texts;

    juce::Rectangle<int> panelArea, welcomeText, headerLine, messageLine, formatLabel, foldersLabel,
        blacklistLabel, statusArea, summaryArea;

    Rows pluginRows, folderRows, blacklistRows;
    juce::ListBox pluginList { "plugins", &pluginRows };
    juce::ListBox folderList { "folders", &folderRows };
    juce::ListBox blacklist { "blacklist", &blacklistRows };
    juce::TextEditor search;
    osv::DropDown formatChooser;
    juce::TextButton favouritesTab, collectionTab, finderTab, closeButton, openFinderButton, updateButton,
        addButton, removeButton, retryButton, scanButton, abortButton, seeCollectionButton;
    juce::ProgressBar progressBar { progress };
    std::unique_ptr<juce::FileChooser> chooser;  // alive while the folder dialog is open

private:
    bool showsPluginList() const { return view == View::favourites || view == View::collection; }
    void sortKnown();
    void filterRows();
    juce::String emptyText() const;
    int countKnown (const juce::String& format) const;
    // Follows the library's scan, on every broadcast of the library, shown or hidden.
    void watchScan();
    void beginReport (const juce::String& format);
    void noteFailures();
    void endReport();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};
} // namespace osv
