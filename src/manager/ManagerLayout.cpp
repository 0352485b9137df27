// The manager's layout and painting: the panel, its tabs and lists placed by view, and the texts
// painted over it.
#include "manager/Manager.h"

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "vocabulary/BandRoles.h"

namespace osv
{
namespace
{
// Places the manager's panel for the current view and draws its texts. resized computes the
// rectangles for components and texts in one pass and picks what is visible; paint then draws the
// panel and labels into those rectangles, and paintOverChildren adds what must lie on top of the
// list. The layout depends on view, scanRunning() and report.ended, so a change in one of them
// reaches it only when resized runs again.
constexpr int kSeeCollectionWidth = 160;  // the button beside the scan's counts

// The finder's status: a bold line, and a dim one below it.
void paintStatus (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& line, const juce::String& detail)
{
    g.setColour (ui::text);
    g.setFont (ui::bold (13.0f));
    // removeFromTop shortens the local copy of area, so the detail below gets what is left: a 44
    // px area splits into 22 and 22.
    g.drawText (line, area.removeFromTop (22), juce::Justification::centredLeft, true);
    g.setColour (ui::textDim);
    g.setFont (juce::Font (11.0f));
    g.drawText (detail, area, juce::Justification::centredLeft, true);
}
} // namespace

void Manager::resized()
{
    const bool welcome = view == View::welcome;
    const int pw = welcome ? 520 : 760, ph = welcome ? 200 : 500;
    // Centred without clamping: an editor 700 px wide gives x0 = -30 for the 760 px panel, which
    // then overhangs both sides equally.
    const int x0 = (getWidth() - pw) / 2, y0 = (getHeight() - ph) / 2;
    // cw is pw less a 16 px margin on each side, so R is the right edge that the close button and
    // right-hand buttons hang from.
    const int L = x0 + 16, cw = welcome ? 488 : 728, R = L + cw;
    panelArea = { x0, y0, pw, ph };

    const bool lists = view == View::favourites || view == View::collection;
    const bool finder = view == View::finder;
    const bool scanning = scanRunning();

    closeButton.setBounds (R - 28, y0 + 16, 28, 28);
    closeButton.setVisible (true);
    favouritesTab.setBounds (x0 + 16, y0 + 16, 130, 28);
    collectionTab.setBounds (x0 + 152, y0 + 16, 130, 28);
    finderTab.setBounds (x0 + 288, y0 + 16, 130, 28);
    for (auto* tab : { &favouritesTab, &collectionTab, &finderTab })
        tab->setVisible (! welcome);
    // Bounds are set in every view and visibility alone decides what shows, so hidden components
    // may lie outside the small welcome panel.
    openFinderButton.setBounds (x0 + (pw - 220) / 2, y0 + ph - 72, 220, 36);
    openFinderButton.setVisible (welcome);
    welcomeText = { x0 + 16, y0 + 52, pw - 32, 70 };

    headerLine = { x0 + 16, y0 + 50, pw - 32, 18 };
    search.setBounds (L, y0 + 72, 728, 28);
    // The list ends at 108 + 354 = 462, where the message line begins; that line ends at 484, 16
    // px above the panel's bottom.
    pluginList.setBounds (L, y0 + 108, 728, 354);
    messageLine = { L, y0 + 462, 728, 22 };
    search.setVisible (lists);
    pluginList.setVisible (lists);

    formatLabel = { x0 + 16, y0 + 58, 70, 28 };
    formatChooser.setBounds (x0 + 92, y0 + 58, 130, 28);
    updateButton.setBounds (R - 110, y0 + 58, 110, 28);
    foldersLabel = { L, y0 + 98, 728, 20 };
    // 620 px of list, an 8 px gap and the 100 px buttons make up the 728 px content width.
    folderList.setBounds (L, y0 + 118, 620, 120);
    addButton.setBounds (R - 100, y0 + 118, 100, 28);
    removeButton.setBounds (R - 100, y0 + 152, 100, 28);
    blacklistLabel = { L, y0 + 248, 728, 20 };
    blacklist.setBounds (L, y0 + 268, 620, 84);
    retryButton.setBounds (R - 100, y0 + 268, 100, 28);
    statusArea = { L, y0 + 404, 728, 44 };
    // Shares its row with the abort button and progress bar, so the visibility rules below must
    // keep them exclusive.
    scanButton.setBounds (L, y0 + 448, 728, 36);
    abortButton.setBounds (R - 100, y0 + 448, 100, 36);
    progressBar.setBounds (L, y0 + 455, 620, 22);
    seeCollectionButton.setBounds (R - kSeeCollectionWidth, y0 + 408, kSeeCollectionWidth, 28);
    // Needs statusArea set first; taking off 160 + 8 leaves 560 px, so the summary stops short of
    // the button.
    summaryArea = statusArea.withTrimmedRight (kSeeCollectionWidth + 8);

    // The casts give the braced list one element type, which the loop needs because these
    // components differ in class.
    for (juce::Component* c : { (juce::Component*) &formatChooser, (juce::Component*) &updateButton,
                                (juce::Component*) &folderList, (juce::Component*) &addButton,
                                (juce::Component*) &removeButton, (juce::Component*) &blacklist,
                                (juce::Component*) &retryButton })
        c->setVisible (finder);
    scanButton.setVisible (finder && ! scanning);
    abortButton.setVisible (finder && scanning);
    progressBar.setVisible (finder && scanning);
    seeCollectionButton.setVisible (finder && ! scanning && report.ended);
    // These three stay visible but greyed out during a scan.
    updateButton.setEnabled (! scanning);
    retryButton.setEnabled (! scanning);
    formatChooser.setEnabled (! scanning);
}

juce::String Manager::headerText() const
{
    if (targetBand < 0)
        return tr ("Plugins encontrados en este sistema", "Plugins found on this system");
    // The space after \xb7 ends the hex escape; a digit or a letter a to f there would be read as
    // part of it. targetSlot counts from 0, so slot 0 reads as 1.
    return tr ("Doble clic para cargar en ", "Double-click to load into ")
           + roleName (bandRole (host.bandCount, targetBand)) + tr (" \xc2\xb7 hueco ", " \xc2\xb7 slot ")
           + juce::String (targetSlot + 1);
}

void Manager::paint (juce::Graphics& g)
{
    g.fillAll (ui::bg.withAlpha (0.82f));
    g.setColour (ui::panel);
    g.fillRoundedRectangle (panelArea.toFloat(), 8.0f);
    g.setColour (ui::panel2);
    // A 1 px stroke is centred on its path, so insetting by half a pixel keeps it inside the
    // panel's edge.
    g.drawRoundedRectangle (panelArea.toFloat().reduced (0.5f), 8.0f, 1.0f);

    if (view == View::welcome)
    {
        g.setColour (ui::text);
        g.setFont (ui::bold (15.0f));
        g.drawFittedText (texts.welcome, welcomeText, juce::Justification::centred, 3);
        return;
    }
    g.setColour (ui::textDim);
    g.setFont (ui::bold (11.0f));
    if (view != View::finder)
    {
        g.drawText (texts.header, headerLine, juce::Justification::centredLeft, true);
        return;
    }
    g.drawText (texts.format, formatLabel, juce::Justification::centredLeft, true);
    g.drawText (texts.folders, foldersLabel, juce::Justification::centredLeft, true);
    g.drawText (texts.blacklist, blacklistLabel, juce::Justification::centredLeft, true);
    // A running scan takes precedence over an earlier summary and uses the full width, as the
    // collection button is hidden then. The scanned name may be an LV2 URI, hence no path check.
    if (scanRunning())
        paintStatus (g, statusArea, texts.scanning,
                     juce::File::createFileWithoutCheckingPath (library.scanningFile()).getFileName());
    else if (texts.summary.isNotEmpty())
        paintStatus (g, summaryArea, texts.summary, texts.summaryDetail);
}

void Manager::paintOverChildren (juce::Graphics& g)
{
    if (view != View::favourites && view != View::collection)
        return;
    // Drawn here because the list, a child component, would paint over it in paint.
    if (visible.empty())
    {
        g.setColour (ui::textDim);
        g.setFont (ui::bold (12.0f));
        g.drawFittedText (texts.empty, pluginList.getBounds(), juce::Justification::centred, 2);
    }
    if (message.isNotEmpty())
    {
        g.setColour (ui::warn);
        g.setFont (ui::bold (12.0f));
        g.drawText (message, messageLine, juce::Justification::centredLeft, true);
    }
}
} // namespace osv
