/*
 * Builds the plug-in window, lays out its parts at a fixed base size and keeps them in step with
 * the processor. The constructor wires the parameter links and buttons, then calls showBands,
 * which turns the stored zoom and the band count into a window size. That size reaches resized,
 * which saves it, derives the zoom again from the window and sets the bounds that paintBody later
 * reads to place its labels. From then on timerCallback carries the changes: it calls showBands
 * when the band count moves, syncs the links and, on slower ticks, refreshes the latency text,
 * columns and footer.
 */
#include "editor/OskaveraEditor.h"

#include "appearance/AboutBox.h"
#include "appearance/Emblem.h"
#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "appearance/Themes.h"
#include "vocabulary/Format.h"
#include "editor/X11ErrorGuard.h"

#include <cmath>

namespace
{
// The saved custom theme goes in before any of the editor's components reads a colour.
OskaveraAudioProcessor& withSavedTheme (OskaveraAudioProcessor& p)
{
    // Called in the base class initialiser, so it runs ahead of every member of the editor, and
    // the processor passes through unchanged.
    ui::tema::cargaGuardado (osv::prefs());
    return p;
}
} // namespace

//==============================================================================
int OskaveraEditor::baseWidth (int bands) noexcept
{
    // Four bands need 4 * 256 + 36 + 24 = 1084 and five need 1352. Two come to 644 and three to
    // exactly 960, so both end up at 960 and switching between them keeps the base width.
    const int n = juce::jlimit (2, OskaveraAudioProcessor::kMaxBands, bands);
    return juce::jmax (960, n * columnWidth (n) + 12 * (n - 1) + 24);
}

// Only the reference may be kept here: the Body is a member, built while its owner is still under
// construction.
OskaveraEditor::Body::Body (OskaveraEditor& o) : owner (o) {}
OskaveraEditor::Body::~Body() = default;
void OskaveraEditor::Body::paint (juce::Graphics& g) { owner.paintBody (g); }

//==============================================================================
OskaveraEditor::OskaveraEditor (OskaveraAudioProcessor& p)
    : juce::AudioProcessorEditor (withSavedTheme (p)),
      processor (p),
      binding (std::make_shared<const osv::EditorBinding> (p)),
      tips (this, [] { return osv::prefs().tipsOn(); }, ui::TipsWindow::kDelayMs),
      spectrumView (binding),
      pluginWindows (binding),
      managerPanel (*p.library, p.host),
      themeFollower (*this, { &lookAndFeel, &warnLookAndFeel },
                     [this] { latency.setColour (juce::Label::textColourId, ui::sand); })
{
    lookAndFeel.applyColours();
    warnLookAndFeel.applyColours();
    // Columns exist for the highest band count from the start, so a change of count only shows,
    // hides and places them.
    for (int b = 0; b < OskaveraAudioProcessor::kMaxBands; ++b)
        bandColumns[(size_t) b] = std::make_unique<osv::BandColumn> (binding, b);

    // Children inherit this look from the editor; the bypass switch alone gets its own.
    setLookAndFeel (&lookAndFeel);
    bypassSwitch.setLookAndFeel (&warnLookAndFeel);

    emblem = ui::emblema();
    addAndMakeVisible (content);
    content.addAndMakeVisible (spectrumView);
    // Added hidden; showBands decides which ones appear.
    for (auto& column : bandColumns)
        content.addChildComponent (*column);

    // The mode box is still empty, so the link's first update finds no items and returns.
    // applyLanguage fills the box and selects the current mode further down.
    modeLink = std::make_unique<osv::ComboLink> (*binding->mode, modeChoice);
    for (int i = 0; i < 4; ++i)
        bandsChoice.addItem (juce::String (i + 2), i + 1);
    // The items must be in place before the link is made, because its first update selects one by
    // position: index 0 is 2 bands, index 3 is 5.
    bandsLink = std::make_unique<osv::ComboLink> (*binding->bands, bandsChoice);
    outputLink = std::make_unique<osv::SliderLink> (*binding->out, output);
    // Must follow the link, whose constructor sets the double-click value to the parameter's
    // default; this replaces it with 0 dB.
    output.setDoubleClickReturnValue (true, 0.0);
    // The knob is invisible and paintBody draws both it and its value box, so a change has to
    // repaint that area of the Body.
    output.onValueChange = [this] { content.repaint (output.getBounds().getUnion (outputValue)); };
    // ButtonLink reads the toggle state after a click, so both switches must flip themselves.
    deltaSwitch.setClickingTogglesState (true);
    bypassSwitch.setClickingTogglesState (true);
    deltaLink = std::make_unique<osv::ButtonLink> (*binding->delta, deltaSwitch);
    bypassLink = std::make_unique<osv::ButtonLink> (*binding->bypass, bypassSwitch);

    latency.setFont (juce::Font (13.0f));
    latency.setColour (juce::Label::textColourId, ui::sand);
    latency.setJustificationType (juce::Justification::centredLeft);

    languageSwitch.onClick = [this] {
        osv::prefs().toggleLanguage();
        applyLanguage();
    };
    tipsSwitch.setComponentID (ui::kTipsButtonId);
    tipsSwitch.getProperties().set ("dot", true);
    tipsSwitch.onClick = [this] {
        // The button does not toggle by itself: the preference is changed first and the button
        // shows the result, which each tick reads again.
        tipsSwitch.setToggleState (osv::prefs().toggleTips(), juce::dontSendNotification);
    };
    about.onClick = [this] { showAbout(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &about, &bandsChoice, &modeChoice, &latency,
                                                                        &output, &bypassSwitch, &deltaSwitch,
                                                                        &languageSwitch, &tipsSwitch })
        content.addAndMakeVisible (c);
    // Added to the Body after everything else, so the open panel lies over the header, spectrum
    // and columns.
    content.addChildComponent (managerPanel);

    for (int b = 0; b < OskaveraAudioProcessor::kMaxBands; ++b)
    {
        auto& column = *bandColumns[(size_t) b];
        // A column reports only the slot; b, captured by value, adds the band.
        column.onChoose = [this, b] (int s) { managerPanel.openForSlot (b, s); };
        column.onOpen = [this, b] (int s) { openWindow (b, s); };
        column.onRemove = [this, b] (int s) { removePlugin (b, s); };
    }

    applyLanguage();

    if (p.library->plugins().getNumTypes() == 0)
        managerPanel.show (osv::Manager::View::welcome);

    // Read before showBands, whose resize stores a new height. Only the height counts, since the
    // width follows from the band count: 945 gives 945 / 630 = 1.5, and 0 means nothing is stored
    // and leaves the scale at 1.
    if (const int storedHeight = p.uiH.load(); storedHeight > 0)
        scale = juce::jlimit (kMinStoredZoom, kMaxZoom, storedHeight / (double) kBaseHeight);

    // Remembered before a host can set its own constrainer, so that showBands can tell the two
    // apart.
    defaultConstrainer = getConstrainer();
    setResizable (true, true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    osv::leaveKeyboardToHost (*this);
    keyboardReturner = std::make_unique<osv::KeyboardReturner> (*this);
    osv::guardX11Errors();  // before the first window: JUCE's X errors must never reach a GTK host's handler
    showBands();
    // One tick by hand: the counter is 0, so the slow part runs too and the latency text is filled
    // before the timer starts.
    timerCallback();
    parentHierarchyChanged();
}

void OskaveraEditor::parentHierarchyChanged()
{
    // The timer starts once the host has attached the editor to its window: JUCE's VST3 wrapper on Linux
    // moves its message thread to the host's run loop only then.
    if (getPeer() != nullptr && ! isTimerRunning())
        startTimer (kTickMs);
}

std::unique_ptr<juce::ComponentTraverser> OskaveraEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<osv::NoDefaultFocusTraverser>();
}

OskaveraEditor::~OskaveraEditor()
{
    // No tick may run while the parts below are being taken down.
    stopTimer();
    pluginWindows.closeAll();
    // The look-and-feels are members and die before the editor's base class, so they are detached
    // while they still exist.
    bypassSwitch.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    // Released by hand because themeFollower is declared after both and would be destroyed before
    // them, while the callback handed over in openThemeEditor uses it.
    themeEditorWindow.reset();
    themeEditorView.reset();
}

//==============================================================================
double OskaveraEditor::fitZoom (int width, int height, int bands) noexcept
{
    // The tighter side decides: 960 x 630 with 4 bands gives min (960 / 1084, 1) = 0.886.
    return juce::jmin (width / (double) baseWidth (bands), height / (double) kBaseHeight);
}

void OskaveraEditor::showBands()
{
    // The zoom is taken from the window while shownBands still holds the old count. With 3 bands
    // at 1200 x 788 it is 1.25, so going to 5 bands asks for 1690 x 788 if the display has room.
    // On the first call shownBands is 0 and the scale set by the constructor stands.
    if (shownBands > 0)
        scale = fitZoom (getWidth(), getHeight(), shownBands);

    shownBands = binding->bandCount();
    for (int b = 0; b < OskaveraAudioProcessor::kMaxBands; ++b)
        bandColumns[(size_t) b]->setVisible (b < shownBands);

    // At most 0.95 of the display, compared in the display's own pixels: a host that scales its plug-in
    // windows (VST3 content scale) makes every one of ours that many pixels on the screen.
    const int w = baseWidth (shownBands);
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Before the editor is on screen its own bounds say nothing about the display, so the primary
    // one is used; with no display at all the scale is not capped.
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();
    if (display != nullptr)
    {
        // For a uniform scale the determinant is its square, so a factor of 2 gives sqrt (4) = 2.
        // The lower bound keeps the divisions below away from zero.
        const double hostScale = juce::jmax (1.0e-3, std::sqrt (std::abs ((double) getTransform().getDeterminant())));
        // With 5 bands on a usable area of 1920 x 1080 and a host scale of 1, the width allows
        // 1824 / 1352 = 1.35 and the height 1026 / 630 = 1.63, so the width decides.
        scale = juce::jmin (scale, 0.95 * display->userArea.getWidth() / (w * hostScale));
        scale = juce::jmin (scale, 0.95 * display->userArea.getHeight() / (kBaseHeight * hostScale));
    }
    // A stored zoom may be as low as 0.5 and a small display may force less still; the minimum
    // then drops to the current scale, so the size set below never lies under its own limit.
    const double smallest = juce::jmin (scale, shownBands >= 4 ? kMinZoomWide : kMinZoomNarrow);

    // The new limits and aspect go straight into the constrainer: the editor's own setResizeLimits would
    // first apply them to the old size and send the host a passing size of its own.
    if (auto* constrainer = getConstrainer())
    {
        // A constrainer set by the host receives the new aspect ratio but keeps its own size
        // limits. The 8 / 5 below is kMaxZoom in whole numbers.
        constrainer->setFixedAspectRatio (w / (double) kBaseHeight);
        if (constrainer == defaultConstrainer)
            constrainer->setSizeLimits (juce::roundToInt (smallest * w), juce::roundToInt (smallest * kBaseHeight),
                                        w * 8 / 5, kBaseHeight * 8 / 5);
    }

    setSize (juce::roundToInt (w * scale), juce::roundToInt (kBaseHeight * scale));
    // setSize calls resized only when the size really changes. Going from 2 to 3 bands can keep
    // the same window, yet the columns must be placed again. Running it twice does no harm, as it
    // works everything out from the current size.
    resized();
    fullRepaintTicks = kFullRepaintTicks;
}

void OskaveraEditor::resized()
{
    const int width = getWidth(), height = getHeight();
    // An empty or absurd size is not stored, so the last usable one remains for the next time the
    // editor opens.
    if (width > 0 && width <= kMaxStoredSize && height > 0 && height <= kMaxStoredSize)
    {
        processor.uiW.store (width);
        processor.uiH.store (height);
    }

    // Whatever shape the host gives the window, the Body fits inside it, centred, the rest background.
    const int n = juce::jmax (2, shownBands);
    // Before showBands has set a count, the layout is that of 2 bands.
    const int w = baseWidth (n);
    const double zoom = fitZoom (width, height, n);
    content.setBounds (0, 0, w, kBaseHeight);
    // A window of 1200 x 630 with 3 bands gives a zoom of 1 and leaves 240 pixels over, so the
    // Body starts at x = 120.
    content.setTransform (juce::AffineTransform::scale ((float) zoom)
                           .translated ((float) ((width - w * zoom) * 0.5), (float) ((height - kBaseHeight * zoom) * 0.5)));

    managerPanel.setBounds (0, 0, w, kBaseHeight);
    about.setBounds (0, 0, 162, kHeaderHeight);

    // Header controls, taken from the right end leftwards.
    auto row = juce::Rectangle<int> (12, 10, w - 24, 28);
    // The order of these calls is the order on screen from right to left. The wide gaps of 54 and
    // 64 are not empty: paintBody writes the output, latency and bands labels there.
    auto take = [&row] (int width) { return row.removeFromRight (juce::jmin (width, row.getWidth())); };
    auto gap = [&row] (int width) { row.removeFromRight (juce::jmin (width, row.getWidth())); };
    tipsSwitch.setBounds (take (28));
    gap (4);
    languageSwitch.setBounds (take (34));
    gap (12);
    deltaSwitch.setBounds (take (64));
    gap (6);
    bypassSwitch.setBounds (take (72));
    gap (12);
    outputValue = take (64);
    const auto knobStrip = take (30);
    // The knob is 30 high and the row 28, so it is centred on the 48-pixel header instead: (48 -
    // 30) / 2 = 9.
    output.setBounds (juce::Rectangle<int> (30, 30).withCentre (knobStrip.getCentre()).withY (9));
    gap (54);
    gap (12);
    latency.setBounds (take (58));
    gap (64);
    modeChoice.setBounds (take (136));
    gap (12);
    bandsChoice.setBounds (take (52));

    // Spectrum, then the columns, between header and footer.
    auto area = juce::Rectangle<int> (12, 60, w - 24, kBaseHeight - 12 - kFooterHeight - 60);
    spectrumView.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 176)));
    area.removeFromTop (12);
    // Two bands share the 960 minimum, so their columns grow to (936 - 12) / 2 = 462; with three
    // the result is 304, with four or five 256, the same as columnWidth.
    const int columnW = (w - 24 - 12 * (n - 1)) / n;
    for (int b = 0; b < n; ++b)
    {
        bandColumns[(size_t) b]->setBounds (area.removeFromLeft (juce::jmin (columnW, area.getWidth())));
        area.removeFromLeft (juce::jmin (12, area.getWidth()));
    }
}

void OskaveraEditor::paint (juce::Graphics& g)
{
    // Only around the Body, which paints its own background under everything in it: the pixels the
    // Body covers whole are left to it (at any zoom; JUCE leaves out only children it does not scale).
    const auto bodyArea = getLocalArea (&content, content.getLocalBounds().toFloat());
    // Rounded inwards, so a border pixel the Body covers only in part still gets background under
    // it: from 0.4 to 959.6, only 1 to 959 is left out.
    const auto inner = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (bodyArea.getX()), (int) std::ceil (bodyArea.getY()),
                                                                 (int) std::floor (bodyArea.getRight()), (int) std::floor (bodyArea.getBottom()));
    if (! inner.isEmpty())
        g.excludeClipRegion (inner);
    g.fillAll (ui::bg);
}

juce::String OskaveraEditor::outputText() const
{
    return osv::dbLabel (output.getValue());
}

juce::String OskaveraEditor::latencyText() const
{
    // Before the processor is prepared, 48 kHz is assumed. At that rate 256 samples are 5.33 ms,
    // shown with one decimal; zero, and 10 ms or more, show none.
    const double rate = processor.getPreparedRate() > 0.0 ? processor.getPreparedRate() : 48000.0;
    const double ms = processor.getReportedLatency() * 1000.0 / rate;
    return osv::num (ms, ms > 0.0 && ms < 10.0 ? 1 : 0) + " ms";
}

juce::String OskaveraEditor::footerText() const
{
    const double rate = processor.getPreparedRate();
    const double khz = rate > 0.0 ? rate / 1000.0 : 48.0;
    // 44100 Hz needs a decimal for 44.1, while 48000 Hz is a plain 48.
    const int decimals = khz == std::floor (khz) ? 0 : 1;
    return osv::tr ("latencia total ", "total latency ") + juce::String (processor.getReportedLatency())
         + osv::tr (" muestras a ", " samples at ") + osv::num (khz, decimals) + " kHz";
}

void OskaveraEditor::paintBody (juce::Graphics& g)
{
    const int w = content.getWidth();
    g.fillAll (ui::bg);
    g.setColour (ui::panel);
    g.fillRect (0, 0, w, kHeaderHeight);

    ui::drawEmblem (g, emblem.get(), { 10.0f, 10.0f, 28.0f, 28.0f });

    g.setColour (ui::text);
    g.setFont (ui::bold (18.0f));
    g.drawText ("OSKAVERA", juce::Rectangle<int> (52, 0, 110, kHeaderHeight), juce::Justification::centredLeft, false);

    g.setColour (ui::textDim);
    const auto bandsAt = bandsChoice.getBounds();
    // The subtitle starts at 166 and must end 10 pixels before the bands label. At a base width of
    // 960 the box begins at 234, which leaves no room, so it is skipped; with 4 bands it begins at
    // 358 and leaves 120.
    if (bandsAt.getX() - 238 > 89)
    {
        g.setFont (ui::bold (12.0f));
        g.drawText (osv::tr ("MULTIBANDA", "MULTIBAND"), juce::Rectangle<int> (166, 0, bandsAt.getX() - 238, kHeaderHeight),
                    juce::Justification::centredLeft, false);
    }
    g.setFont (ui::bold (10.0f));
    g.drawText (osv::tr ("BANDAS", "BANDS"), juce::Rectangle<int> (bandsAt.getX() - 62, bandsAt.getY(), 56, bandsAt.getHeight()),
                juce::Justification::centredRight, false);
    const auto latencyAt = latency.getBounds();
    g.drawText (osv::tr ("LATENCIA", "LATENCY"),
                juce::Rectangle<int> (latencyAt.getX() - 64, latencyAt.getY(), 58, latencyAt.getHeight()),
                juce::Justification::centredRight, false);
    const auto knobAt = output.getBounds();
    g.drawText (osv::tr ("SALIDA", "OUTPUT"), juce::Rectangle<int> (knobAt.getX() - 54, knobAt.getY(), 48, knobAt.getHeight()),
                juce::Justification::centredRight, false);

    osv::paintKnob (g, output, *binding->out, ui::sand, true);

    g.setColour (ui::panel2);
    g.fillRoundedRectangle (outputValue.toFloat(), 4.0f);
    g.setColour (ui::text);
    g.setFont (juce::Font (12.0f));
    g.drawText (outputText(), outputValue, juce::Justification::centred, false);

    g.setColour (ui::panel);
    g.fillRect (0, kBaseHeight - kFooterHeight, w, kFooterHeight);
    g.setColour (ui::textDim);
    g.setFont (juce::Font (11.0f));
    g.drawText (footerText(), juce::Rectangle<int> (12, kBaseHeight - kFooterHeight, w - 24, kFooterHeight),
                juce::Justification::centredLeft, false);
}

//==============================================================================
void OskaveraEditor::timerCallback()
{
    themeFollower.poll();

    tipsSwitch.setToggleState (osv::prefs().tipsOn(), juce::dontSendNotification);

    // Compared on every tick, so the window follows the count whether the box or host automation
    // changed it.
    if (shownBands != binding->bandCount())
        showBands();

    // Values that host automation or another thread set since the last tick.
    osv::ParameterLink::syncAll();

    spectrumView.update();

    // A host resizes its own window some time after ours asked for a new size, and what that uncovers is
    // not always painted again: for a short while after a size change the whole editor repaints.
    if (auto* peer = getPeer())
        if (const auto size = peer->getBounds().getBottomRight() - peer->getBounds().getPosition(); size != shownPeerSize)
        {
            // Each new size restarts the countdown, so repainting goes on throughout a window drag
            // and for 20 ticks after it.
            shownPeerSize = size;
            fullRepaintTicks = kFullRepaintTicks;
        }
    if (fullRepaintTicks > 0)
    {
        --fullRepaintTicks;
        repaint();
    }

    // A few times a second, what the host or the engine may have changed: each part repaints only when
    // what it shows is new (the label repaints itself when its text changes).
    if (ticks++ % kSlowTickEvery == 0)
    {
        // The counter is tested before it is raised, so this runs on the very first tick and then
        // on every sixth, 6 * 33 = 198 ms apart.
        latency.setText (latencyText(), juce::dontSendNotification);
        pluginWindows.reconcile();
        keyboardReturner->check();
        for (int b = 0; b < shownBands; ++b)
            bandColumns[(size_t) b]->repaintIfChanged();
        // The language belongs to the comparison because the footer's words are translated.
        const auto footer = std::make_tuple (processor.getReportedLatency(), processor.getPreparedRate(), osv::prefs().langEn());
        if (footer != shownFooter)
        {
            shownFooter = footer;
            content.repaint (0, kBaseHeight - kFooterHeight, baseWidth (shownBands), kFooterHeight);
        }
    }
}

void OskaveraEditor::applyLanguage()
{
    using osv::tr;
    // The parameter's 0 to 1 value rounds straight to the index of one of the two modes, so the
    // order of the items below must not change.
    const int mode = juce::roundToInt (binding->mode->getValue());
    // Refilling is silent on purpose: a notification would reach the ComboLink and be written to
    // the parameter as if the user had chosen a mode.
    modeChoice.clear (juce::dontSendNotification);
    modeChoice.addItem (tr ("CERO LATENCIA", "ZERO LATENCY"), 1);
    modeChoice.addItem (tr ("FASE LINEAL", "LINEAR PHASE"), 2);
    modeChoice.setSelectedItemIndex (mode, juce::dontSendNotification);
    modeChoice.setTooltip (tr ("C\xc3\xb3mo se parten las bandas\n"
                               "CERO LATENCIA: sin retraso, con el giro de fase de un cruce normal\n"
                               "FASE LINEAL: sin giro de fase, a cambio de 192 ms de latencia",
                               "How the bands are split\n"
                               "ZERO LATENCY: no delay, with the phase shift of a normal crossover\n"
                               "LINEAR PHASE: no phase shift, at the cost of 192 ms of latency"));
    latency.setTooltip (tr ("Latencia total que OSKAVERA avisa al DAW: la del modo m\xc3\xa1s la de la banda m\xc3\xa1s lenta",
                            "Total latency OSKAVERA reports to the DAW: the mode's plus the slowest band's"));
    // The literal is split after \x92 because a hex escape takes in every hex digit that follows,
    // and the 24 would become part of it. The same goes for the a after \xb1 and \xad below.
    output.setTooltip (tr ("SALIDA, de \xe2\x88\x92" "24 a +12 dB\nShift + arrastrar = fino \xc2\xb7 doble clic = 0 dB",
                           "OUTPUT, \xe2\x88\x92" "24 to +12 dB\nShift + drag = fine \xc2\xb7 double-click = 0 dB"));
    bandsChoice.setTooltip (tr ("BANDAS: en cu\xc3\xa1ntas se parte la se\xc3\xb1" "al (2 a 5). Al cambiarlo, tus cortes se quedan donde est\xc3\xa1n:\n"
                                "al subir, los nuevos van a los huecos m\xc3\xa1s anchos (o vuelven los que ten\xc3\xad" "as); al bajar, se quitan los m\xc3\xa1s altos;\n"
                                "las bandas que sobran guardan sus plugins y vuelven al subir el n\xc3\xbamero",
                                "BANDS: how many the signal is split into (2 to 5). On change, your crossovers stay where they are:\n"
                                "going up, new ones go into the widest gaps (or the ones you had come back); going down, the highest go;\n"
                                "bands left over keep their plugins and come back when the number goes up"));
    spectrumView.setTooltip (tr ("Espectro de la salida, cada banda en su tono\n"
                                 "Arrastra un corte para moverlo; si se acercan a menos de media octava, el otro cede",
                                 "Output spectrum, each band in its own shade\n"
                                 "Drag a crossover to move it; closer than half an octave, the other one gives way"));
    bypassSwitch.setTooltip (tr ("BYPASS general: todas las bandas sin sus plugins, alineadas con la latencia\n"
                                 "Es el mismo bypass del DAW",
                                 "Global BYPASS: every band without its plugins, aligned with the latency\n"
                                 "It's the DAW's own bypass"));
    deltaSwitch.setTooltip (tr ("DELTA general: escucha solo lo que cambia OSKAVERA (la salida menos la de BYPASS)\n"
                                "Cuentan los plugins, MEZCLA, NIVEL, SOLO y MUTE; sin cambios, silencio",
                                "Global DELTA: hear only what OSKAVERA changes (the output minus the BYPASS output)\n"
                                "Plugins, MIX, LEVEL, SOLO and MUTE all count; with no changes, silence"));
    languageSwitch.setButtonText (tr ("ES", "EN"));
    languageSwitch.setTooltip (tr ("Idioma: espa\xc3\xb1ol (pulsa para ingl\xc3\xa9s)", "Language: English (click for Spanish)"));
    tipsSwitch.setTooltip (tr ("Enciende o apaga las ayudas", "Turns the tips on or off"));
    about.setTooltip (tr ("Acerca de OSKAVERA", "About OSKAVERA"));

    // Hidden columns are included, so they are in the right language when they come back.
    for (auto& column : bandColumns)
        column->applyLanguage();
    managerPanel.applyLanguage();
    content.repaint();
}

void OskaveraEditor::showAbout()
{
    ui::tema::acercaDe (osv::prefs(), ui::tema::kAcercaTitulo, ui::tema::acercaTexto(), about,
                        [this] { openThemeEditor(); }, [this] { themeFollower.refresh(); });
}

void OskaveraEditor::openThemeEditor()
{
    fam::abreVentanaTema (osv::prefs(), *this, [this] { themeFollower.refresh(); }, themeEditorView, themeEditorWindow);
}

void OskaveraEditor::openWindow (int band, int slot)
{
    pluginWindows.open (band, slot);
}

void OskaveraEditor::removePlugin (int band, int slot)
{
    // The window is closed before the plug-in it shows is removed.
    pluginWindows.close (band, slot);
    processor.host.remove (band, slot);
    content.repaint();
}
