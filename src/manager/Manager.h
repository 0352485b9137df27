#pragma once
// The plug-in manager: a panel over the whole editor in which the user finds a plug-in and loads it
// into the band slot the editor chose, keeps favourites and scans the plug-in folders. Owns only its
// child components and the visible list; favourites, folders, blacklist and the scan belong to the
// shared library, slots to the band chains (neither owned). Message thread only.
//
// Usage (message thread, by the editor):
//   manager.openForSlot (band, slot);   // picks welcome / favourites / collection and shows it
//   manager.applyLanguage();            // after a language change

#include "hosting/Host.h"
#include "library/Library.h"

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
    Manager (Library& library, Host& host);
    ~Manager() override;

    void show (View view);
    // What the editor does when the user asks for a plug-in for band `band`, slot `slot`.
    void openForSlot (int band, int slot);
    void applyLanguage();
    void refresh();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void lookAndFeelChanged() override;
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

    juce::String formatName() const;  // the chooser's selected format
    juce::String headerText() const;  // the line above the plug-in list
    bool scanRunning() const { return library.scan != nullptr; }

    //==============================================================================
    Library& library;  // not owned
    Host& host;        // not owned
    View view = View::collection;
    int targetBand = -1;
    int targetSlot = 0;
    juce::String message;
    bool starOnly = false;
    std::vector<juce::PluginDescription> visible;
    double progress = 0.0;
    std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::PluginDescription&)> creator;

    // What the rows and painted labels show, put together by refresh() (and so by applyLanguage()).
    std::vector<std::pair<juce::String, juce::String>> pluginTexts, folderTexts, blacklistTexts;
    std::vector<juce::String> visibleIds;  // identifier strings of the visible list, in its order
    struct Texts { juce::String welcome, header, format, folders, blacklist, scanning, empty; } texts;

    juce::Rectangle<int> panelArea, welcomeText, headerLine, messageLine, formatLabel, foldersLabel,
        blacklistLabel, statusArea;

    Rows pluginRows, folderRows, blacklistRows;
    juce::ListBox pluginList { "plugins", &pluginRows };
    juce::ListBox folderList { "folders", &folderRows };
    juce::ListBox blacklist { "blacklist", &blacklistRows };
    juce::TextEditor search;
    juce::ComboBox formatChooser;
    juce::TextButton favouritesTab, collectionTab, finderTab, closeButton, openFinderButton, updateButton,
        addButton, removeButton, retryButton, scanButton, abortButton;
    juce::ProgressBar progressBar { progress };
    std::unique_ptr<juce::FileChooser> chooser;  // alive while the folder dialog is open

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};
} // namespace osv
