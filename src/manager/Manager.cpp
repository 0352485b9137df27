/*
 * Builds and drives a panel that lists the known plug-ins, loads one into a band slot and scans
 * folders for more. The constructor wires the controls to the action methods; those change the
 * library or the view, and refresh then rebuilds the rows and texts shown. The library's
 * broadcasts arrive in changeListenerCallback, which follows the scan first and refreshes after.
 * Plug-in rows go from the library into known, are ordered through byName and filtered into
 * visible, whose pointers last only until known is rebuilt. Loading a row needs a target band,
 * which openForSlot sets and which closing or a successful load takes away.
 */
#include "manager/Manager.h"

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "vocabulary/KeyboardFocus.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace osv
{
namespace
{
// The formats the chooser offers, by index; the chooser's item id is index + 1.
const char* const kFormats[] { "VST3", "LV2" };
constexpr int kRowHeight = 24;
// Shared by the three tabs, so that turning one on turns the others off. It must not be 0, which
// JUCE takes as no group.
constexpr int kTabGroup = 7;

// The middle dot is made from its code point, so the result does not depend on the encoding of the
// source file.
juce::String separator()
{
    return juce::String ("  ") + juce::String::charToString (juce::juce_wchar (0x00b7)) + "  ";
}
} // namespace

//==============================================================================
Manager::Manager (Library& lib, Host& h) : library (lib), host (h)
{
    // loadRow reaches the library only through this function, so assigning another one replaces
    // how instances are made.
    creator = [this] (const juce::PluginDescription& d, juce::String& why) { return library.create (d, &why); };

    // These functions read visible at the moment of the call, so the list needs updateContent
    // after each new filtering. rowText indexes without a check: its row must be below count().
    pluginRows.count = [this] { return (int) visible.size(); };
    pluginRows.rowText = [this] (int r) { return visible.entry ((size_t) r).texts; };
    pluginRows.doubleClick = [this] (int r) { loadRow (r); };
    pluginRows.starTest = [this] (int r) {
        return juce::isPositiveAndBelow (r, (int) visible.size()) && library.isFavourite (visible.entry ((size_t) r).id());
    };
    pluginRows.starClick = [this] (int r) { toggleStar (r); };

    folderRows.count = [this] { return (int) folderTexts.size(); };
    folderRows.rowText = [this] (int r) { return folderTexts[(size_t) r]; };

    blacklistRows.count = [this] { return (int) blacklistTexts.size(); };
    blacklistRows.rowText = [this] (int r) { return blacklistTexts[(size_t) r]; };
    blacklistRows.doubleClick = [this] (int r) { retryRow (r); };

    // addChildComponent adds each list without making it visible.
    for (auto* list : { &pluginList, &folderList, &blacklist })
    {
        list->setRowHeight (kRowHeight);
        list->setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
        addChildComponent (*list);
    }

    search.setFont (juce::Font (13.0f));
    search.onTextChange = [this] { searchChanged(); };
    osv::returnKeyboardOnEnterOrEscape (search);
    addChildComponent (search);

    for (int i = 0; i < (int) std::size (kFormats); ++i)
        formatChooser.addItem (kFormats[i], i + 1);
    // Item ids start at 1 because a JUCE combo box uses 0 for no selection. The first format is
    // chosen silently, so formatName has an answer from the start and no refresh runs here.
    formatChooser.setSelectedId (1, juce::dontSendNotification);
    formatChooser.onChange = [this] { refresh(); };
    addChildComponent (formatChooser);

    for (auto* tab : { &favouritesTab, &collectionTab, &finderTab })
    {
        tab->setClickingTogglesState (true);
        tab->setRadioGroupId (kTabGroup);
    }
    favouritesTab.onClick = [this] { show (View::favourites); };
    collectionTab.onClick = [this] { show (View::collection); };
    finderTab.onClick = [this] { show (View::finder); };
    openFinderButton.onClick = [this] { show (View::finder); };
    closeButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    // Dropping the target means loadRow refuses every row until openForSlot names a slot again.
    closeButton.onClick = [this] {
        setVisible (false);
        targetBand = -1;
    };
    // getSelectedRow gives -1 when nothing is selected, and then the button does nothing.
    retryButton.onClick = [this] {
        if (const auto row = blacklist.getSelectedRow(); row >= 0)
            retryRow (row);
    };
    updateButton.onClick = [this] { useStandardFolders(); };
    addButton.onClick = [this] { addFolder(); };
    removeButton.onClick = [this] { removeSelectedFolder(); };
    scanButton.onClick = [this] { startScan(); };
    abortButton.onClick = [this] { stopScan(); };
    seeCollectionButton.onClick = [this] { show (View::collection); };
    abortButton.getProperties().set ("colour", ui::warn.toString());

    for (auto* b : { &favouritesTab, &collectionTab, &finderTab, &closeButton, &openFinderButton, &updateButton,
                     &addButton, &removeButton, &retryButton, &scanButton, &abortButton, &seeCollectionButton })
        addChildComponent (*b);
    addChildComponent (progressBar);

    lookAndFeelChanged();
    // A new component is not visible yet, so the refresh inside applyLanguage only sets
    // refreshPending; the first show does the work.
    applyLanguage();
    library.addChangeListener (this);
    // Tells when `known` has to be made again; the library's own broadcast follows each change.
    library.plugins().addChangeListener (this);
}

Manager::~Manager()
{
    // The library is not owned and can outlive the manager, so both registrations have to go, or a
    // later broadcast would call a destroyed object.
    library.plugins().removeChangeListener (this);
    library.removeChangeListener (this);
}

juce::String Manager::formatName() const
{
    // The index is held inside kFormats: with no selection it is -1, which becomes 0 and gives
    // "VST3"; anything above 1 becomes 1 and gives "LV2".
    const auto index = std::max (0, formatChooser.getSelectedItemIndex());
    return kFormats[std::min (index, (int) std::size (kFormats) - 1)];
}

// Refreshes once on either route. If the manager was hidden, setVisible leads to
// visibilityChanged, whose refresh clears refreshPending, and the last test is skipped. If it was
// already visible, setVisible changes nothing and the last test does the refresh. The toggles are
// set without notification so that they do not call back into here; the welcome view leaves all
// three off.
void Manager::show (View newView)
{
    view = newView;
    favouritesTab.setToggleState (view == View::favourites, juce::dontSendNotification);
    collectionTab.setToggleState (view == View::collection, juce::dontSendNotification);
    finderTab.setToggleState (view == View::finder, juce::dontSendNotification);
    refreshPending = true;  // the view may have changed: shown, everything is brought up to date once
    setVisible (true);      // visibilityChanged refreshes when the manager was hidden
    toFront (false);
    if (refreshPending)
        refresh();
}

void Manager::visibilityChanged()
{
    // This also runs on hiding, when there is nothing to bring up to date.
    if (isVisible() && refreshPending)
        refresh();
}

void Manager::openForSlot (int band, int slot)
{
    // The target is stored before anything is shown, and the last message and search go, so that
    // nothing from an earlier slot remains.
    targetBand = band;
    targetSlot = slot;
    message.clear();
    search.clear();  // no notification: show refreshes below
    // No known plug-ins gives the welcome view, at least one known favourite gives favourites, and
    // otherwise the collection stays. A favourite whose plug-in is no longer known does not count,
    // because only known types are looked at.
    auto chosen = View::collection;
    if (library.plugins().getNumTypes() == 0)
        chosen = View::welcome;
    else
        for (const auto& d : library.plugins().getTypes())
            if (library.isFavourite (d.createIdentifierString()))
            {
                chosen = View::favourites;
                break;
            }
    show (chosen);
}

void Manager::applyLanguage()
{
    // Each control's text (none for a control that shows no text of its own) and tooltip, Spanish then English.
    struct Words
    {
        // The same component seen two ways: control takes the tooltip, button takes the text. A
        // null button leaves the text alone, as for scanButton, whose text holds the format's name
        // and is set by refresh.
        juce::SettableTooltipClient& control;
        juce::Button* button;
        const char *es, *en, *tipEs, *tipEn;
    };
    // Some literals are split, as in "A\xc3\x91" "ADIR": a hex escape takes in every hex digit
    // that follows, so the A would otherwise become part of it. Keep such splits when editing the
    // words.
    const Words words[] {
        { favouritesTab, &favouritesTab, "FAVORITOS", "FAVOURITES",
          "Tus plugins marcados con \xe2\x98\x85, para no buscar en toda la colecci\xc3\xb3n",
          "Your plugins marked with \xe2\x98\x85, so you don't search the whole collection" },
        { collectionTab, &collectionTab, "COLECCI\xc3\x93N", "COLLECTION",
          "Los plugins encontrados: doble clic en uno para cargarlo en el hueco elegido",
          "The plugins found: double-click one to load it into the chosen slot" },
        { finderTab, &finderTab, "BUSCADOR", "FINDER",
          "Elige el formato y las carpetas, y escanea los plugins del sistema",
          "Choose the format and folders, and scan the plugins on your system" },
        { closeButton, nullptr, nullptr, nullptr, "Cierra el gestor", "Closes the manager" },
        { openFinderButton, &openFinderButton, "ABRIR BUSCADOR", "OPEN PLUGIN FINDER",
          "Abre el buscador para escanear los plugins del sistema",
          "Opens the finder to scan the plugins on your system" },
        { search, nullptr, nullptr, nullptr,
          "Filtra la colecci\xc3\xb3n por nombre o fabricante", "Filters the collection by name or manufacturer" },
        { formatChooser, nullptr, nullptr, nullptr, "Formato de plugin que se escanea", "Plugin format to scan" },
        { updateButton, &updateButton, "ACTUALIZAR", "UPDATE",
          "Vuelve a las carpetas est\xc3\xa1ndar del sistema para este formato",
          "Goes back to the system's standard folders for this format" },
        { addButton, &addButton, "A\xc3\x91" "ADIR", "ADD",
          "A\xc3\xb1" "ade una carpeta a la b\xc3\xbasqueda", "Adds a folder to the search" },
        { removeButton, &removeButton, "QUITAR", "REMOVE",
          "Quita de la b\xc3\xbasqueda la carpeta elegida", "Removes the chosen folder from the search" },
        { retryButton, &retryButton, "REINTENTAR", "RETRY",
          "Saca el archivo elegido de la lista negra: el pr\xc3\xb3ximo escaneo lo prueba otra vez",
          "Takes the chosen file off the blacklist: the next scan tries it again" },
        { scanButton, nullptr, nullptr, nullptr,
          "Busca plugins en las carpetas de la lista, en un programa aparte: si uno falla, el DAW no se entera\n"
          "Solo se escanea cuando lo pides",
          "Looks for plugins in the listed folders, in a separate program: if one fails, the DAW never notices\n"
          "It only scans when you ask" },
        { seeCollectionButton, &seeCollectionButton, "VER COLECCI\xc3\x93N", "SEE COLLECTION",
          "Abre la colecci\xc3\xb3n con los plugins encontrados", "Opens the collection with the plugins found" },
        { abortButton, &abortButton, "ABORTAR", "ABORT",
          "Detiene el escaneo; lo ya encontrado se conserva", "Stops the scan; what was already found is kept" },
        { progressBar, nullptr, nullptr, nullptr, "Avance del escaneo", "Scan progress" },
    };
    for (const auto& w : words)
    {
        if (w.button != nullptr)
            w.button->setButtonText (tr (w.es, w.en));
        w.control.setTooltip (tr (w.tipEs, w.tipEn));
    }
    search.setTextToShowWhenEmpty (tr ("Buscar por nombre o fabricante", "Search by name or manufacturer"), ui::textDim);
    pluginRows.tooltip = tr ("Doble clic: carga el plugin en el hueco elegido\nLa \xe2\x98\x85 lo marca o desmarca como favorito",
                             "Double-click: loads the plugin into the chosen slot\nThe \xe2\x98\x85 adds or removes it as a favourite");
    folderRows.tooltip = tr ("Carpetas que se escanean; elige una y pulsa QUITAR",
                             "Folders that get scanned; choose one and press REMOVE");
    blacklistRows.tooltip = tr ("Archivos que fallaron al escanear y no se vuelven a probar; doble clic o REINTENTAR los saca de la lista",
                                "Files that failed to scan and aren't tried again; double-click or RETRY takes them off the list");
    // The painted texts and the scan button are translated in refresh, so a language change has to
    // pass through it; while hidden, this is put off until the manager is shown.
    refresh();
}

void Manager::refresh()
{
    if (! isVisible())
    {
        refreshPending = true;
        return;
    }
    refreshPending = false;

    // Comes before emptyText and updateContent, which rely on the current filter. In the other
    // views visible keeps its old rows; their pointers still hold, since sortKnown empties visible
    // before it rebuilds known.
    if (showsPluginList())
        filterRows();

    // Everything paint shows is put together here, so that painting only draws.
    folderTexts.clear();
    const auto folders = library.paths (formatName());
    // Row i is path i of the chosen format; removeSelectedFolder relies on this to turn a selected
    // row into a path index.
    for (int i = 0; i < folders.getNumPaths(); ++i)
        folderTexts.emplace_back (folders[i].getFullPathName(), juce::String());

    // The blacklist, then the files the running scan failed on that it does not hold yet (the
    // library adds them at its end when the scan ends, in the same order).
    const auto rowsBefore = blacklistTexts.size();
    blacklistTexts.clear();
    // Blacklisted files come first and in the library's order, so a row below their number is also
    // the index retryRow uses. With 2 blacklisted files and 1 new failure, the failure is row 2.
    const auto blacklisted = library.plugins().getBlacklistedFiles();
    for (const auto& file : blacklisted)
        blacklistTexts.emplace_back (file, juce::String());
    for (const auto& file : report.failedSoFar)
        if (! blacklisted.contains (file))
            blacklistTexts.emplace_back (file, juce::String());

    texts.welcome = tr ("Bienvenido a OSKAVERA. A\xc3\xban no hay plugins en la colecci\xc3\xb3n: "
                        "abre el buscador y escanea los plugins de este sistema.",
                        "Welcome to OSKAVERA. There are no plugins in the collection yet: "
                        "open the finder and scan the plugins on this system.");
    texts.header = headerText();
    texts.format = tr ("FORMATO", "FORMAT");
    texts.folders = tr ("CARPETAS QUE SE ESCANEAN", "FOLDERS TO SCAN");
    texts.blacklist = tr ("NO SE PUDIERON ESCANEAR (LISTA NEGRA)", "COULD NOT BE SCANNED (BLACKLIST)");
    texts.scanning = tr ("Escaneando plugins ", "Scanning ") + formatName() + tr ("\xe2\x80\xa6", " plugins\xe2\x80\xa6");
    texts.empty = emptyText();
    texts.summary = summaryText();
    texts.summaryDetail = report.ended && report.failed > 0
                              ? tr ("Los que fallaron est\xc3\xa1n al final de la lista negra",
                                    "The ones that failed are at the end of the blacklist")
                              : juce::String();

    // The progress bar was built on a reference to this member, so assigning it is enough to move
    // the bar.
    progress = juce::jlimit (0.0, 1.0, (double) library.scanProgress());
    // Word order differs between the languages, hence the two parts around the name: "ESCANEAR
    // PLUGINS VST3" and "SCAN VST3 PLUGINS".
    scanButton.setButtonText (tr ("ESCANEAR PLUGINS ", "SCAN ") + formatName() + tr ("", " PLUGINS"));

    // The lists ask for their row counts again here, so this must follow the rebuilding of all the
    // row vectors.
    for (auto* list : { &pluginList, &folderList, &blacklist })
        list->updateContent();
    // Scrolls only when rows were added during a scan: going from 3 rows to 4 brings row 3 into
    // view, while a refresh without a new failure leaves the user's scroll position alone.
    if (report.running && blacklistTexts.size() > rowsBefore)
        blacklist.scrollToEnsureRowIsOnscreen ((int) blacklistTexts.size() - 1);  // the newest failure
    // Called directly because the bounds have not changed, so JUCE would not call it by itself.
    resized();
    repaint();
}

void Manager::searchChanged()
{
    if (! isVisible())
    {
        refreshPending = true;
        return;
    }
    // Only the plug-in list and the text painted over it depend on the search; a view without the
    // list filters when the list comes back.
    if (! showsPluginList())
        return;
    filterRows();
    texts.empty = emptyText();
    pluginList.updateContent();
    repaint (pluginList.getBounds());
}

const juce::String& Manager::Entry::id() const
{
    // An empty identifier means it has not been made yet. The member is mutable so that const
    // entries can fill it in; the reference returned lasts as long as the entry.
    if (identifier.isEmpty())
        identifier = description.createIdentifierString();
    return identifier;
}

void Manager::sortKnown()
{
    knownChanged = false;
    visible.entries.clear();  // they point into the entries about to go
    known.clear();
    auto types = library.plugins().getTypes();  // a copy: its descriptions move into the entries
    const auto between = separator();
    known.reserve ((size_t) types.size());
    for (auto& d : types)
    {
        // The key and the texts are taken from d before its description is moved into the entry
        // below; afterwards the strings in d can no longer be relied on. The second text reads
        // like "Maker  ·  VST3".
        auto key = d.name.toUpperCase();
        std::pair<juce::String, juce::String> texts { d.name, d.manufacturerName + between + d.pluginFormatName };
        known.push_back ({ std::move (d), std::move (key), std::move (texts), {} });
    }

    // By name, each character upper-cased, in code point order; equal names keep the list's order.
    byName.resize (known.size());
    // Only the indices are sorted, and known keeps the library's order. Names "delta", "Alpha",
    // "beta" start as 0, 1, 2 and end as 1, 2, 0.
    std::iota (byName.begin(), byName.end(), size_t (0));
    std::stable_sort (byName.begin(), byName.end(),
                      [this] (size_t a, size_t b) { return known[a].sortKey.compare (known[b].sortKey) < 0; });
}

void Manager::filterRows()
{
    // The sort waits until rows are needed, so several changes of the known list in a row cost one
    // sort. It must come before the loop, which reads byName and known.
    if (knownChanged)
        sortKnown();
    visible.entries.clear();
    // Trimmed, so a search of blanks alone filters nothing out.
    const auto text = search.getText().trim();
    for (const auto index : byName)
    {
        const auto& entry = known[index];
        // The view is tested first, so the collection view never makes identifiers here.
        if (view == View::favourites && ! library.isFavourite (entry.id()))
            continue;
        // An entry goes only if neither its name nor its manufacturer contains the text; case does
        // not matter.
        if (text.isNotEmpty() && ! entry.description.name.containsIgnoreCase (text)
            && ! entry.description.manufacturerName.containsIgnoreCase (text))
            continue;
        // The address stays good because known does not grow or move until the next sortKnown.
        visible.entries.push_back (&entry);
    }
}

juce::String Manager::emptyText() const
{
    // The search is tested before the view: with text typed in the favourites view, the answer is
    // that nothing matches, not that there are no favourites.
    if (search.getText().isNotEmpty())
        return tr ("Ning\xc3\xban plugin coincide", "No plugin matches");
    if (view == View::favourites)
        return tr ("A\xc3\xban no hay favoritos: marca una \xe2\x98\x85 en la COLECCI\xc3\x93N",
                   "No favourites yet: tick a \xe2\x98\x85 in the COLLECTION");
    return tr ("La colecci\xc3\xb3n est\xc3\xa1 vac\xc3\xad" "a: escanea desde el BUSCADOR",
               "The collection is empty: scan from the FINDER");
}

// An ended VST3 scan with 12 found, 1 added and 0 failed reads "VST3 scan finished: 12 plugins
// found, 1 new, 0 failed". Only exactly 1 takes the singular, so 0 is plural.
juce::String Manager::summaryText() const
{
    if (! report.ended)
        return {};
    const auto count = [] (int n, const char* esOne, const char* esMany, const char* enOne, const char* enMany) {
        return juce::String (n) + (n == 1 ? tr (esOne, enOne) : tr (esMany, enMany));
    };
    const auto head = tr ("Escaneo ", "") + report.format
                      + (report.stopped ? tr (" detenido: ", " scan stopped: ") : tr (" terminado: ", " scan finished: "));
    return head + count (report.found, " plugin encontrado, ", " plugins encontrados, ", " plugin found, ", " plugins found, ")
           + count (report.added, " nuevo, ", " nuevos, ", " new, ", " new, ")
           + count (report.failed, " fallido", " fallidos", " failed", " failed");
}

int Manager::countKnown (const juce::String& format) const
{
    int count = 0;
    for (const auto& d : library.plugins().getTypes())
        if (d.pluginFormatName == format)
            ++count;
    return count;
}

// Compares the library's state with the one noted at the last look. Newly running begins a report,
// which also catches a scan started elsewhere on the shared library; still running collects
// failures; no longer running ends the report; idle both times does nothing. It can therefore be
// called at any moment and as often as needed.
void Manager::watchScan()
{
    const bool running = scanRunning();
    if (running && ! report.running)
        beginReport (library.scanFormatName());
    if (running)
        noteFailures();
    else if (report.running)
        endReport();
}

void Manager::beginReport (const juce::String& format)
{
    // Also clears ended, so the summary of the previous scan disappears when a new one begins.
    report = {};
    report.running = true;
    report.format = format;
    // The starting points that endReport subtracts from. They have to be taken before the scan
    // adds plug-ins or blacklists files, or those would be missing from the added and failed
    // counts.
    report.knownBefore = countKnown (format);
    report.blacklistedBefore = library.plugins().getBlacklistedFiles();
}

void Manager::noteFailures()
{
    // Each failure as the scan records it, before its end puts them onto the blacklist.
    const auto blacklisted = library.plugins().getBlacklistedFiles();
    // The same failures can be offered at every look, so each file is kept once, and one already
    // on the blacklist is left out.
    for (const auto& file : library.failuresSoFar())
        if (! blacklisted.contains (file))
            report.failedSoFar.addIfNotAlreadyThere (file);
}

void Manager::endReport()
{
    report.running = false;
    report.ended = true;
    // A scan that works through all its files ends with its progress at 1.
    report.stopped = library.scanProgress() < 1.0f;
    report.found = countKnown (report.format);
    // The difference in the format's known plug-ins, never below zero: 10 before and 12 now gives
    // 2, while 10 before and 8 now gives 0.
    report.added = std::max (0, report.found - report.knownBefore);
    report.failed = 0;
    // Files blacklisted before the scan are not counted again as its failures.
    for (const auto& file : library.plugins().getBlacklistedFiles())
        if (! report.blacklistedBefore.contains (file))
            ++report.failed;
    report.failedSoFar.clear();
}

void Manager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &library.plugins())
    {
        knownChanged = true;  // the library's broadcast that follows refreshes
        return;
    }
    // A scan that examines a known file again replaces its description in place, which the known
    // list does not broadcast; so while a scan runs, and when it has ended, every step counts.
    if (scanRunning() || report.running)
        knownChanged = true;
    // Must follow the test above: endReport clears report.running, and that flag is what makes the
    // scan's last step count as a change. It also comes before the early return for stars, so no
    // step of the scan is missed, and before refresh, which reads the report.
    watchScan();
    // After toggleStar the library's next broadcast only repaints the list. The rows are not
    // filtered again, so in the favourites view a row that has just lost its star stays until the
    // next filtering.
    if (starOnly)
    {
        starOnly = false;
        pluginList.repaint();
        return;
    }
    refresh();
}

void Manager::lookAndFeelChanged()
{
    // Colours set on a component itself outrank those of the look-and-feel, so they have to be set
    // again whenever it changes.
    for (auto* list : { &pluginList, &folderList, &blacklist })
        list->setColour (juce::ListBox::backgroundColourId, ui::panel2);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, ui::panel2);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, ui::accent);
    // The search box keeps the colours it was given: its empty-text colour, and the colour of every
    // piece of text typed so far.
    search.setTextToShowWhenEmpty (search.getTextToShowWhenEmpty(), ui::textDim);
    // The false keeps this colour from being stored as the box's own, so a later look-and-feel can
    // still decide it.
    search.applyColourToAllText (search.findColour (juce::TextEditor::textColourId), false);
}

//==============================================================================
void Manager::toggleStar (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) visible.size()))
        return;
    // Set before the favourite changes, so that it is in place whenever the library's broadcast
    // arrives. The id is a copy and does not depend on the entry surviving.
    starOnly = true;
    const auto id = visible.entry ((size_t) row).id();
    library.setFavourite (id, ! library.isFavourite (id));
}

void Manager::loadRow (int row)
{
    // Without a target band there is nowhere to load to, so a double-click does nothing.
    if (targetBand < 0 || ! juce::isPositiveAndBelow (row, (int) visible.size()))
        return;
    juce::String why;
    // An empty creator counts as a failure to open, with no reason given.
    auto instance = creator ? creator (visible[(size_t) row], why) : nullptr;
    // Success empties the message of an earlier failure; failure gives the general text, followed
    // by ": " and the reason if there is one.
    message = instance != nullptr ? juce::String() : tr ("No se pudo abrir este plugin", "This plugin could not be opened");
    if (instance == nullptr && why.isNotEmpty())
        message << ": " << why;
    // The instance is tested before it is moved into the host. If the host refuses, the manager
    // stays open with its target kept, so another row can be tried.
    if (instance != nullptr && host.load (targetBand, targetSlot, std::move (instance), message, true))
    {
        setVisible (false);
        targetBand = -1;
        return;
    }
    repaint();
}

void Manager::retryRow (int row)
{
    // Nothing leaves the blacklist during a scan, when the rows can also include failures that the
    // library has not listed yet.
    if (scanRunning())
        return;
    const auto files = library.plugins().getBlacklistedFiles();
    if (juce::isPositiveAndBelow (row, files.size()))
        library.retry (files[row]);
}

void Manager::useStandardFolders()
{
    library.resetPaths (formatName());
    refresh();
}

void Manager::addFolder()
{
    // The dialog runs after this method has returned, so the chooser is kept in a member; a local
    // one would be destroyed at once and take the dialog with it.
    chooser = std::make_unique<juce::FileChooser> (tr ("Carpeta de plugins", "Plugin folder"));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this] (const juce::FileChooser& fc) { addFolder (fc.getResult()); });
}

void Manager::addFolder (const juce::File& folder)
{
    // A cancelled dialog gives an empty File, and the folders stay as they are.
    if (folder == juce::File())
        return;
    auto folders = library.paths (formatName());
    // Only the same path counts as a duplicate; a folder inside one already listed is still added.
    for (int i = 0; i < folders.getNumPaths(); ++i)
        if (folders[i] == folder)
            return;
    folders.add (folder);
    library.setPaths (formatName(), folders);
    refresh();
}

void Manager::removeSelectedFolder()
{
    auto folders = library.paths (formatName());
    // With no selection the row is -1, which the range test below turns away.
    const auto row = folderList.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, folders.getNumPaths()))
        return;
    folders.remove (row);
    library.setPaths (formatName(), folders);
    refresh();
}

void Manager::startScan()
{
    if (scanRunning() || library.format (formatName()) == nullptr)
        return;
    // Begun before the scan starts, so that the counts describe the state without its results.
    // watchScan then finds the report already running and does not begin it a second time.
    beginReport (formatName());
    library.startScan (formatName());
}

void Manager::stopScan()
{
    library.stopScan();
    // Looks at once instead of waiting for a broadcast, so the refresh below can already show the
    // summary. If the library still reports a running scan, the report stays open and a later
    // broadcast ends it.
    watchScan();
    refresh();
}

} // namespace osv
