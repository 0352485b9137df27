#include "manager/Manager.h"

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "vocabulary/BandRoles.h"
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
constexpr int kTabGroup = 7;
constexpr int kSeeCollectionWidth = 160;  // the button beside the scan's counts

juce::String separator()
{
    return juce::String ("  ") + juce::String::charToString (juce::juce_wchar (0x00b7)) + "  ";
}

juce::Path star (float cx, float cy)
{
    constexpr float outer = 7.5f, inner = 3.4f;
    juce::Path path;
    for (int i = 0; i < 10; ++i)
    {
        // clockwise from straight up: x = sin, y = -cos
        const auto angle = juce::degreesToRadians (36.0f * (float) i);
        const auto radius = (i % 2 == 0) ? outer : inner;
        const juce::Point<float> p (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    path.closeSubPath();
    return path;
}

} // namespace

//==============================================================================
int Manager::Rows::getNumRows()
{
    return count ? count() : 0;
}

void Manager::Rows::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    if (selected)
    {
        g.setColour (ui::panel);
        g.fillRect (0, 0, width, height);
    }

    int textX = 8;
    if (starTest)
    {
        const auto path = star (17.0f, (float) height / 2.0f);
        if (starTest (row))
        {
            g.setColour (ui::accent);
            g.fillPath (path);
        }
        else
        {
            g.setColour (ui::textDim);
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
        textX = 30;
    }

    const auto texts = rowText ? rowText (row) : std::pair<juce::String, juce::String>();
    const int share = texts.second.isEmpty() ? width : width * 3 / 5;
    g.setColour (selected ? ui::accent : ui::text);
    g.setFont (ui::bold (12.0f));
    g.drawText (texts.first, textX, 0, share - 8 - textX, height, juce::Justification::centredLeft, true);
    if (texts.second.isNotEmpty())
    {
        g.setColour (ui::textDim);
        g.setFont (juce::Font (12.0f));
        g.drawText (texts.second, share, 0, width - 8 - share, height, juce::Justification::centredRight, true);
    }
}

void Manager::Rows::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (starClick && event.x < kStarZone)
        starClick (row);
}

void Manager::Rows::listBoxItemDoubleClicked (int row, const juce::MouseEvent& event)
{
    if (! doubleClick)
        return;
    if (starClick && event.x < kStarZone)
        return;  // the star area toggles on single clicks only
    doubleClick (row);
}

juce::String Manager::Rows::getTooltipForRow (int)
{
    return tooltip;
}

//==============================================================================
Manager::Manager (Library& lib, Host& h) : library (lib), host (h)
{
    creator = [this] (const juce::PluginDescription& d, juce::String& why) { return library.create (d, &why); };

    pluginRows.count = [this] { return (int) visible.size(); };
    pluginRows.rowText = [this] (int r) { return visible.entry ((size_t) r).texts; };
    pluginRows.doubleClick = [this] (int r) { loadRow (r); };
    pluginRows.starTest = [this] (int r) {
        return juce::isPositiveAndBelow (r, (int) visible.size()) && library.favouriteIds.contains (visible.entry ((size_t) r).id());
    };
    pluginRows.starClick = [this] (int r) { toggleStar (r); };

    folderRows.count = [this] { return (int) folderTexts.size(); };
    folderRows.rowText = [this] (int r) { return folderTexts[(size_t) r]; };

    blacklistRows.count = [this] { return (int) blacklistTexts.size(); };
    blacklistRows.rowText = [this] (int r) { return blacklistTexts[(size_t) r]; };
    blacklistRows.doubleClick = [this] (int r) { retryRow (r); };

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
    closeButton.onClick = [this] {
        setVisible (false);
        targetBand = -1;
    };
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
    applyLanguage();
    library.addChangeListener (this);
    // Tells when `known` has to be made again; the library's own broadcast follows each change.
    library.knownList.addChangeListener (this);
}

Manager::~Manager()
{
    library.knownList.removeChangeListener (this);
    library.removeChangeListener (this);
}

juce::String Manager::formatName() const
{
    const auto index = std::max (0, formatChooser.getSelectedItemIndex());
    return kFormats[std::min (index, (int) std::size (kFormats) - 1)];
}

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
    if (isVisible() && refreshPending)
        refresh();
}

void Manager::openForSlot (int band, int slot)
{
    targetBand = band;
    targetSlot = slot;
    message.clear();
    search.clear();  // no notification: show refreshes below
    auto chosen = View::collection;
    if (library.knownList.getNumTypes() == 0)
        chosen = View::welcome;
    else
        for (const auto& d : library.knownList.getTypes())
            if (library.favouriteIds.contains (d.createIdentifierString()))
            {
                chosen = View::favourites;
                break;
            }
    show (chosen);
}

void Manager::applyLanguage()
{
    favouritesTab.setButtonText (tr ("FAVORITOS", "FAVOURITES"));
    favouritesTab.setTooltip (tr ("Tus plugins marcados con \xe2\x98\x85, para no buscar en toda la colecci\xc3\xb3n",
                                  "Your plugins marked with \xe2\x98\x85, so you don't search the whole collection"));
    collectionTab.setButtonText (tr ("COLECCI\xc3\x93N", "COLLECTION"));
    collectionTab.setTooltip (tr ("Los plugins encontrados: doble clic en uno para cargarlo en el hueco elegido",
                                  "The plugins found: double-click one to load it into the chosen slot"));
    finderTab.setButtonText (tr ("BUSCADOR", "FINDER"));
    finderTab.setTooltip (tr ("Elige el formato y las carpetas, y escanea los plugins del sistema",
                              "Choose the format and folders, and scan the plugins on your system"));
    closeButton.setTooltip (tr ("Cierra el gestor", "Closes the manager"));
    openFinderButton.setButtonText (tr ("ABRIR BUSCADOR", "OPEN PLUGIN FINDER"));
    openFinderButton.setTooltip (tr ("Abre el buscador para escanear los plugins del sistema",
                                     "Opens the finder to scan the plugins on your system"));
    search.setTextToShowWhenEmpty (tr ("Buscar por nombre o fabricante", "Search by name or manufacturer"), ui::textDim);
    search.setTooltip (tr ("Filtra la colecci\xc3\xb3n por nombre o fabricante",
                           "Filters the collection by name or manufacturer"));
    formatChooser.setTooltip (tr ("Formato de plugin que se escanea", "Plugin format to scan"));
    updateButton.setButtonText (tr ("ACTUALIZAR", "UPDATE"));
    updateButton.setTooltip (tr ("Vuelve a las carpetas est\xc3\xa1ndar del sistema para este formato",
                                 "Goes back to the system's standard folders for this format"));
    addButton.setButtonText (tr ("A\xc3\x91" "ADIR", "ADD"));
    addButton.setTooltip (tr ("A\xc3\xb1" "ade una carpeta a la b\xc3\xbasqueda", "Adds a folder to the search"));
    removeButton.setButtonText (tr ("QUITAR", "REMOVE"));
    removeButton.setTooltip (tr ("Quita de la b\xc3\xbasqueda la carpeta elegida", "Removes the chosen folder from the search"));
    retryButton.setButtonText (tr ("REINTENTAR", "RETRY"));
    retryButton.setTooltip (tr ("Saca el archivo elegido de la lista negra: el pr\xc3\xb3ximo escaneo lo prueba otra vez",
                                "Takes the chosen file off the blacklist: the next scan tries it again"));
    scanButton.setTooltip (tr ("Busca plugins en las carpetas de la lista, en un programa aparte: si uno falla, el DAW no se entera\n"
                               "Solo se escanea cuando lo pides",
                               "Looks for plugins in the listed folders, in a separate program: if one fails, the DAW never notices\n"
                               "It only scans when you ask"));
    seeCollectionButton.setButtonText (tr ("VER COLECCI\xc3\x93N", "SEE COLLECTION"));
    seeCollectionButton.setTooltip (tr ("Abre la colecci\xc3\xb3n con los plugins encontrados",
                                        "Opens the collection with the plugins found"));
    abortButton.setButtonText (tr ("ABORTAR", "ABORT"));
    abortButton.setTooltip (tr ("Detiene el escaneo; lo ya encontrado se conserva",
                                "Stops the scan; what was already found is kept"));
    progressBar.setTooltip (tr ("Avance del escaneo", "Scan progress"));
    pluginRows.tooltip = tr ("Doble clic: carga el plugin en el hueco elegido\nLa \xe2\x98\x85 lo marca o desmarca como favorito",
                             "Double-click: loads the plugin into the chosen slot\nThe \xe2\x98\x85 adds or removes it as a favourite");
    folderRows.tooltip = tr ("Carpetas que se escanean; elige una y pulsa QUITAR",
                             "Folders that get scanned; choose one and press REMOVE");
    blacklistRows.tooltip = tr ("Archivos que fallaron al escanear y no se vuelven a probar; doble clic o REINTENTAR los saca de la lista",
                                "Files that failed to scan and aren't tried again; double-click or RETRY takes them off the list");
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

    if (showsPluginList())
        filterRows();

    // Everything paint shows is put together here, so that painting only draws.
    folderTexts.clear();
    const auto folders = library.paths (formatName());
    for (int i = 0; i < folders.getNumPaths(); ++i)
        folderTexts.emplace_back (folders[i].getFullPathName(), juce::String());

    // The blacklist, then the files the running scan failed on that it does not hold yet (the
    // library adds them at its end when the scan ends, in the same order).
    const auto rowsBefore = blacklistTexts.size();
    blacklistTexts.clear();
    const auto blacklisted = library.knownList.getBlacklistedFiles();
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

    progress = juce::jlimit (0.0, 1.0, (double) library.progress.load());
    scanButton.setButtonText (tr ("ESCANEAR PLUGINS ", "SCAN ") + formatName() + tr ("", " PLUGINS"));

    for (auto* list : { &pluginList, &folderList, &blacklist })
        list->updateContent();
    if (report.running && blacklistTexts.size() > rowsBefore)
        blacklist.scrollToEnsureRowIsOnscreen ((int) blacklistTexts.size() - 1);  // the newest failure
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
    if (identifier.isEmpty())
        identifier = description.createIdentifierString();
    return identifier;
}

void Manager::sortKnown()
{
    knownChanged = false;
    visible.entries.clear();  // they point into the entries about to go
    known.clear();
    auto types = library.knownList.getTypes();  // a copy: its descriptions move into the entries
    const auto between = separator();
    known.reserve ((size_t) types.size());
    for (auto& d : types)
    {
        auto key = d.name.toUpperCase();
        std::pair<juce::String, juce::String> texts { d.name, d.manufacturerName + between + d.pluginFormatName };
        known.push_back ({ std::move (d), std::move (key), std::move (texts), {} });
    }

    // By name, each character upper-cased, in code point order; equal names keep the list's order.
    byName.resize (known.size());
    std::iota (byName.begin(), byName.end(), size_t (0));
    std::stable_sort (byName.begin(), byName.end(),
                      [this] (size_t a, size_t b) { return known[a].sortKey.compare (known[b].sortKey) < 0; });
}

void Manager::filterRows()
{
    if (knownChanged)
        sortKnown();
    visible.entries.clear();
    const auto text = search.getText().trim();
    for (const auto index : byName)
    {
        const auto& entry = known[index];
        if (view == View::favourites && ! library.favouriteIds.contains (entry.id()))
            continue;
        if (text.isNotEmpty() && ! entry.description.name.containsIgnoreCase (text)
            && ! entry.description.manufacturerName.containsIgnoreCase (text))
            continue;
        visible.entries.push_back (&entry);
    }
}

juce::String Manager::emptyText() const
{
    if (search.getText().isNotEmpty())
        return tr ("Ning\xc3\xban plugin coincide", "No plugin matches");
    if (view == View::favourites)
        return tr ("A\xc3\xban no hay favoritos: marca una \xe2\x98\x85 en la COLECCI\xc3\x93N",
                   "No favourites yet: tick a \xe2\x98\x85 in the COLLECTION");
    return tr ("La colecci\xc3\xb3n est\xc3\xa1 vac\xc3\xad" "a: escanea desde el BUSCADOR",
               "The collection is empty: scan from the FINDER");
}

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
    for (const auto& d : library.knownList.getTypes())
        if (d.pluginFormatName == format)
            ++count;
    return count;
}

void Manager::watchScan()
{
    const bool running = scanRunning();
    if (running && ! report.running)
        beginReport (library.scan->format.getName());
    if (running)
        noteFailures();
    else if (report.running)
        endReport();
}

void Manager::beginReport (const juce::String& format)
{
    report = {};
    report.running = true;
    report.format = format;
    report.knownBefore = countKnown (format);
    report.blacklistedBefore = library.knownList.getBlacklistedFiles();
}

void Manager::noteFailures()
{
    // Each failure as the scan records it, before its end puts them onto the blacklist.
    const auto blacklisted = library.knownList.getBlacklistedFiles();
    for (const auto& file : library.failuresSoFar())
        if (! blacklisted.contains (file))
            report.failedSoFar.addIfNotAlreadyThere (file);
}

void Manager::endReport()
{
    report.running = false;
    report.ended = true;
    // A scan that works through all its files ends with its progress at 1.
    report.stopped = library.progress.load() < 1.0f;
    report.found = countKnown (report.format);
    report.added = std::max (0, report.found - report.knownBefore);
    report.failed = 0;
    for (const auto& file : library.knownList.getBlacklistedFiles())
        if (! report.blacklistedBefore.contains (file))
            ++report.failed;
    report.failedSoFar.clear();
}

void Manager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &library.knownList)
    {
        knownChanged = true;  // the library's broadcast that follows refreshes
        return;
    }
    // A scan that examines a known file again replaces its description in place, which the known
    // list does not broadcast; so while a scan runs, and when it has ended, every step counts.
    if (scanRunning() || report.running)
        knownChanged = true;
    watchScan();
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
    for (auto* list : { &pluginList, &folderList, &blacklist })
        list->setColour (juce::ListBox::backgroundColourId, ui::panel2);
    progressBar.setColour (juce::ProgressBar::backgroundColourId, ui::panel2);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, ui::accent);
    // The search box keeps the colours it was given: its empty-text colour, and the colour of every
    // piece of text typed so far.
    search.setTextToShowWhenEmpty (search.getTextToShowWhenEmpty(), ui::textDim);
    search.applyColourToAllText (search.findColour (juce::TextEditor::textColourId), false);
}

//==============================================================================
void Manager::toggleStar (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) visible.size()))
        return;
    starOnly = true;
    const auto id = visible.entry ((size_t) row).id();
    if (library.favouriteIds.contains (id))
        library.favouriteIds.removeString (id);
    else
        library.favouriteIds.add (id);
    library.save();
    library.sendChangeMessage();
}

void Manager::loadRow (int row)
{
    if (targetBand < 0 || ! juce::isPositiveAndBelow (row, (int) visible.size()))
        return;
    juce::String why;
    auto instance = creator ? creator (visible[(size_t) row], why) : nullptr;
    message = instance != nullptr ? juce::String() : tr ("No se pudo abrir este plugin", "This plugin could not be opened");
    if (instance == nullptr && why.isNotEmpty())
        message << ": " << why;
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
    if (scanRunning())
        return;
    const auto files = library.knownList.getBlacklistedFiles();
    if (juce::isPositiveAndBelow (row, files.size()))
        library.knownList.removeFromBlacklist (files[row]);
}

void Manager::useStandardFolders()
{
    library.folderOverrides.erase (formatName());
    library.save();
    refresh();
}

void Manager::addFolder()
{
    chooser = std::make_unique<juce::FileChooser> (tr ("Carpeta de plugins", "Plugin folder"));
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this] (const juce::FileChooser& fc) { addFolder (fc.getResult()); });
}

void Manager::addFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return;
    auto folders = library.paths (formatName());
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
    const auto row = folderList.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, folders.getNumPaths()))
        return;
    folders.remove (row);
    library.setPaths (formatName(), folders);
    refresh();
}

void Manager::startScan()
{
    auto* format = library.format (formatName());
    if (scanRunning() || format == nullptr)
        return;
    beginReport (format->getName());
    library.progress = 0.0f;
    const auto folders = library.paths (formatName());
    library.scan.reset();  // none is stored while no scan runs; destroying one stops it first
    library.scan = std::make_unique<Library::Scan> (library, *format, folders);
    library.scan->startThread();
    library.sendChangeMessage();
}

void Manager::stopScan()
{
    if (scanRunning())
        library.finish();
    watchScan();
    refresh();
}

//==============================================================================
void Manager::resized()
{
    const bool welcome = view == View::welcome;
    const int pw = welcome ? 520 : 760, ph = welcome ? 200 : 500;
    const int x0 = (getWidth() - pw) / 2, y0 = (getHeight() - ph) / 2;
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
    openFinderButton.setBounds (x0 + (pw - 220) / 2, y0 + ph - 72, 220, 36);
    openFinderButton.setVisible (welcome);
    welcomeText = { x0 + 16, y0 + 52, pw - 32, 70 };

    headerLine = { x0 + 16, y0 + 50, pw - 32, 18 };
    search.setBounds (L, y0 + 72, 728, 28);
    pluginList.setBounds (L, y0 + 108, 728, 354);
    messageLine = { L, y0 + 462, 728, 22 };
    search.setVisible (lists);
    pluginList.setVisible (lists);

    formatLabel = { x0 + 16, y0 + 58, 70, 28 };
    formatChooser.setBounds (x0 + 92, y0 + 58, 130, 28);
    updateButton.setBounds (R - 110, y0 + 58, 110, 28);
    foldersLabel = { L, y0 + 98, 728, 20 };
    folderList.setBounds (L, y0 + 118, 620, 120);
    addButton.setBounds (R - 100, y0 + 118, 100, 28);
    removeButton.setBounds (R - 100, y0 + 152, 100, 28);
    blacklistLabel = { L, y0 + 248, 728, 20 };
    blacklist.setBounds (L, y0 + 268, 620, 84);
    retryButton.setBounds (R - 100, y0 + 268, 100, 28);
    statusArea = { L, y0 + 404, 728, 44 };
    scanButton.setBounds (L, y0 + 448, 728, 36);
    abortButton.setBounds (R - 100, y0 + 448, 100, 36);
    progressBar.setBounds (L, y0 + 455, 620, 22);
    seeCollectionButton.setBounds (R - kSeeCollectionWidth, y0 + 408, kSeeCollectionWidth, 28);
    summaryArea = statusArea.withTrimmedRight (kSeeCollectionWidth + 8);

    for (juce::Component* c : { (juce::Component*) &formatChooser, (juce::Component*) &updateButton,
                                (juce::Component*) &folderList, (juce::Component*) &addButton,
                                (juce::Component*) &removeButton, (juce::Component*) &blacklist,
                                (juce::Component*) &retryButton })
        c->setVisible (finder);
    scanButton.setVisible (finder && ! scanning);
    abortButton.setVisible (finder && scanning);
    progressBar.setVisible (finder && scanning);
    seeCollectionButton.setVisible (finder && ! scanning && report.ended);
    updateButton.setEnabled (! scanning);
    retryButton.setEnabled (! scanning);
    formatChooser.setEnabled (! scanning);
}

juce::String Manager::headerText() const
{
    if (targetBand < 0)
        return tr ("Plugins encontrados en este sistema", "Plugins found on this system");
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
    if (scanRunning())
    {
        auto area = statusArea;
        g.setColour (ui::text);
        g.setFont (ui::bold (13.0f));
        g.drawText (texts.scanning, area.removeFromTop (22), juce::Justification::centredLeft, true);
        juce::String file;
        {
            const juce::ScopedLock sl (library.lock);
            file = library.scanningFile;
        }
        g.setColour (ui::textDim);
        g.setFont (juce::Font (11.0f));
        g.drawText (juce::File::createFileWithoutCheckingPath (file).getFileName(), area,
                    juce::Justification::centredLeft, true);
    }
    else if (texts.summary.isNotEmpty())
    {
        auto area = summaryArea;
        g.setColour (ui::text);
        g.setFont (ui::bold (13.0f));
        g.drawText (texts.summary, area.removeFromTop (22), juce::Justification::centredLeft, true);
        g.setColour (ui::textDim);
        g.setFont (juce::Font (11.0f));
        g.drawText (texts.summaryDetail, area, juce::Justification::centredLeft, true);
    }
}

void Manager::paintOverChildren (juce::Graphics& g)
{
    if (view != View::favourites && view != View::collection)
        return;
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
