// The editor window of a real processor, on the Xvfb desktop and driven through its peer with
// synthesised mouse events: size and zoom for every band count, the header against its
// parameters, language, theme, the manager over an empty library, choosing, loading, opening and
// removing plug-ins, and what survives closing and reopening the editor.

#include "appearance/AboutBox.h"
#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "editor/OskaveraEditor.h"
#include "vocabulary/Format.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace juce
{
void PrintTo (const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace
{
void pump (int ms) { osvtest::pumpMessages (ms); }

void setEnglish (bool english)
{
    if (osv::prefs().langEn() != english)
        osv::prefs().toggleLanguage();
}

void clickAt (juce::Component& target, juce::Point<int> pos)
{
    const juce::ModifierKeys none, left (juce::ModifierKeys::leftButtonModifier);
    osvtest::sendMouse (target, pos, none);
    osvtest::sendMouse (target, pos, left);
    osvtest::sendMouse (target, pos, none);
    pump (20);
}

void click (juce::Component& target)
{
    ASSERT_TRUE (target.isShowing());
    clickAt (target, target.getLocalBounds().getCentre());
}

juce::PluginDescription describe (const char* fixtureName)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, osvtest::fixture (fixtureName).getFullPathName());
    EXPECT_EQ (found.size(), 1) << fixtureName;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

struct EditorTest : ::testing::Test
{
    EditorTest()
    {
        osvtest::initialiseJuce();
        osvtest::installXErrorHandler();
        setEnglish (true);
        processor = std::make_unique<OskaveraAudioProcessor>();
        osvtest::setMainLayout (*processor, 2);
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        library().plugins().clear();
        for (const auto& id : juce::StringArray (library().favourites()))
            library().setFavourite (id, false);
        // Something known, so that the welcome view stays away unless a test empties the list.
        library().plugins().addType (describe ("OsvGain"));
    }

    ~EditorTest() override
    {
        editor.reset();
        processor.reset();
        library().plugins().clear();
        for (const auto& id : juce::StringArray (library().favourites()))
            library().setFavourite (id, false);
        setEnglish (true);
        pump (20);
    }

    osv::Library& library() { return *sharedLibrary; }

    OskaveraEditor& open()
    {
        editor.reset (dynamic_cast<OskaveraEditor*> (processor->createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (60);
        return *editor;
    }

    void close()
    {
        editor.reset();
        pump (20);
    }

    void set (const char* id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    float raw (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    // One tick later the editor follows a change of the band count.
    void setBands (int n)
    {
        set ("bands", (float) (n - 2));
        editor->timerCallback();
    }

    // Loads a fixture into (b, s) the way the manager does.
    void load (int b, int s, const char* fixtureName)
    {
        juce::String error;
        ASSERT_TRUE (processor->host.load (b, s, library().create (describe (fixtureName)), error)) << error;
    }

    juce::SharedResourcePointer<osv::Library> sharedLibrary;
    std::unique_ptr<OskaveraAudioProcessor> processor;
    std::unique_ptr<OskaveraEditor> editor;
};
} // namespace

//==============================================================================
TEST_F (EditorTest, BaseSizeFollowsTheBandCountAndTheZoomSurvivesIt)
{
    EXPECT_EQ (OskaveraEditor::baseWidth (2), 960);
    EXPECT_EQ (OskaveraEditor::baseWidth (3), 960);
    EXPECT_EQ (OskaveraEditor::baseWidth (4), 1084);
    EXPECT_EQ (OskaveraEditor::baseWidth (5), 1352);

    set ("bands", 1.0f);
    auto& e = open();
    const std::pair<int, int> sizes[] = { { 2, 960 }, { 3, 960 }, { 4, 1084 }, { 5, 1352 }, { 3, 960 } };
    for (const auto& [bands, width] : sizes)
    {
        setBands (bands);
        EXPECT_EQ (e.getWidth(), width) << bands << " bands";
        EXPECT_EQ (e.getHeight(), 630);
        EXPECT_EQ (processor->uiW.load(), width);
        for (int b = 0; b < 5; ++b)
            EXPECT_EQ (e.column (b).isVisible(), b < bands);
    }

    // At zoom 1.2, 3 → 5 bands widens the window and keeps the zoom; back again narrows it.
    e.setSize (1152, 756);
    EXPECT_EQ (processor->uiH.load(), 756);
    EXPECT_FLOAT_EQ (e.body().getTransform().mat00, 1.2f);
    setBands (5);
    EXPECT_EQ (e.getBounds().getWidth(), 1622);
    EXPECT_EQ (e.getHeight(), 756);
    EXPECT_NEAR (e.body().getTransform().mat00, 1622.0f / 1352.0f, 1e-6f);
    setBands (3);
    EXPECT_EQ (e.getWidth(), 1152);
    EXPECT_EQ (e.getHeight(), 756);
}

// The screen follows the band count the user chose at once; the processor's own count follows only
// when its audio thread has switched over, and here no block runs at all.
TEST_F (EditorTest, EveryPartShowsTheChosenBandCountBeforeTheAudioThreadSwitches)
{
    set ("bands", 1.0f);  // 3 bands
    processor->prepareToPlay (48000.0, 256);
    load (2, 0, "OsvGain");
    auto& e = open();
    EXPECT_EQ (e.windows().titleFor (2, 0), "OsvGain - OSKAVERA HIGHS");
    EXPECT_EQ (e.column (2).rangeText().substring (0, 2), "> ");

    setBands (5);
    ASSERT_EQ (processor->getActiveBands(), 3);
    EXPECT_TRUE (e.column (4).isVisible());
    EXPECT_EQ (e.getWidth(), OskaveraEditor::baseWidth (5));
    EXPECT_EQ (e.column (2).shownBands(), 5);
    EXPECT_NE (e.column (2).rangeText().substring (0, 2), "> ");
    EXPECT_EQ (e.windows().titleFor (2, 0), "OsvGain - OSKAVERA MIDS");
}

// A host's automation once set Crossover 2 at 2.5 kHz above Crossover 3 at 707 Hz: the headers read
// "2.5 kHz – 707 Hz" and "707 Hz – 2.5 kHz" and the handles sat at the parameters' values, while the
// splitter cut where its ordering had put the crossovers. What the screen shows is where the audio is
// cut: before any block has run the ordering the next block will make, after it the block's own.
TEST_F (EditorTest, CrossoversAHostSetsOutOfOrderAreShownWhereTheAudioIsCut)
{
    auto& e = open();
    setBands (5);
    pump (50);  // the band count's own crossovers arrive first
    auto hostParameter = [this] (int i) -> juce::AudioProcessorParameter*
    {
        for (auto* p : processor->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId->paramID == "cut" + juce::String (i + 1))
                return p;
        return nullptr;
    };
    struct Case { const char* what; float hz[4]; };
    const Case cases[] {
        { "crossover 2 above crossover 3", { 100.0f, 2500.0f, 707.0f, 8000.0f } },
        { "all four reversed", { 16000.0f, 8000.0f, 2500.0f, 200.0f } },
        { "four within half an octave", { 1000.0f, 1100.0f, 1050.0f, 1200.0f } },
        { "the lowest set above 20 kHz's reach", { 19000.0f, 300.0f, 900.0f, 5000.0f } },
        { "crossover 1 as it was, crossover 2 above the others", { 19000.0f, 12000.0f, 900.0f, 5000.0f } },
    };
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x93 "));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int i = 0; i < 4; ++i)
        {
            auto* p = hostParameter (i);
            ASSERT_NE (p, nullptr);
            p->setValueNotifyingHost (processor->parameters.getParameter ("cut" + juce::String (i + 1))->convertTo0to1 (c.hz[i]));
        }
        e.timerCallback();
        float before[4];
        for (int j = 0; j < 4; ++j)
            before[j] = e.spectrum().shownCut (j);

        // The next block orders them; the screen already shows where.
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        osvtest::processInBlocks (*processor, block, 256);
        e.timerCallback();
        const double* cuts = processor->getOrderedCuts();
        for (int j = 0; j < 4; ++j)
        {
            SCOPED_TRACE ("crossover " + juce::String (j + 1));
            EXPECT_NEAR (before[j], cuts[j], cuts[j] * 1.0e-5);
            EXPECT_NEAR (e.spectrum().shownCut (j), cuts[j], cuts[j] * 1.0e-5);
            EXPECT_EQ (e.spectrum().cutNear (e.spectrum().xOf (cuts[j])), j);
        }
        EXPECT_EQ (e.column (0).rangeText(), "< " + osv::hzLabel (cuts[0]));
        for (int b = 1; b < 4; ++b)
            EXPECT_EQ (e.column (b).rangeText(), osv::hzLabel (cuts[b - 1]) + dash + osv::hzLabel (cuts[b])) << "band " << b;
        EXPECT_EQ (e.column (4).rangeText(), "> " + osv::hzLabel (cuts[3]));
    }
}

TEST_F (EditorTest, StoredHeightGivesTheZoomAndLimitsKeepTheAspect)
{
    struct Case { int storedHeight, bands, width, height; };
    const Case cases[] = { { 315, 3, 480, 315 }, { 2000, 3, 1536, 1008 }, { 0, 3, 960, 630 }, { 0, 5, 1352, 630 },
                           { 2000, 4, 1734, 1008 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storedHeight);
        processor->uiH.store (c.storedHeight);
        set ("bands", (float) (c.bands - 2));
        auto& e = open();
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);

        auto* constrainer = e.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        const int w = OskaveraEditor::baseWidth (c.bands);
        const double smallest = std::min (c.height / 630.0, c.bands >= 4 ? 0.6 : 0.8);
        EXPECT_EQ (constrainer->getMinimumWidth(), juce::roundToInt (smallest * w));
        EXPECT_EQ (constrainer->getMinimumHeight(), juce::roundToInt (smallest * 630));
        EXPECT_EQ (constrainer->getMaximumWidth(), w * 8 / 5);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1008);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), w / 630.0);
        EXPECT_TRUE (e.isResizable());
        close();
    }

    // Dragging the corner keeps the aspect and stops at the limits.
    processor->uiH.store (0);
    set ("bands", 2.0f);  // 4 bands
    auto& e = open();
    e.setBoundsConstrained ({ 20, 20, 100, 100 });
    EXPECT_EQ (e.getWidth(), 650);
    EXPECT_EQ (e.getHeight(), 378);
    e.setBoundsConstrained ({ 20, 20, 5000, 3000 });
    EXPECT_EQ (e.getWidth(), 1734);
    EXPECT_EQ (e.getHeight(), 1008);
    EXPECT_EQ (processor->uiW.load(), 1734);
}

namespace
{
// Every size the editor takes, as the host would hear of each one.
struct SizeLog : juce::ComponentListener
{
    explicit SizeLog (juce::Component& c) : component (c) { component.addComponentListener (this); }
    ~SizeLog() override { component.removeComponentListener (this); }
    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        if (wasResized)
            sizes.push_back (c.getBounds().getBottomRight() - c.getPosition());
    }
    juce::Component& component;
    std::vector<juce::Point<int>> sizes;
};
} // namespace

// In a host window of another shape the Body was scaled to the width, cutting off the columns' controls and
// the footer; a band change sent the host a passing size first; the display limit ignored the host's scale;
// the timer ran before the host had attached the editor.
TEST_F (EditorTest, TheBodyFitsAnyWindowShapeAndABandChangeIsOneResizeWithinTheScaledDisplay)
{
    set ("bands", 1.0f);  // 3 bands
    processor->uiH.store (0);
    auto& e = open();
    for (auto size : { juce::Point<int> (1300, 600), juce::Point<int> (1800, 700), juce::Point<int> (700, 900) })
    {
        SCOPED_TRACE (size.toString());
        e.setSize (size.x, size.y);
        const auto inside = e.body().getBoundsInParent();  // rounded outwards: a pixel more on a side
        EXPECT_TRUE (e.getLocalBounds().expanded (1).contains (inside)) << inside.toString();
        const bool wide = size.x * 630 > size.y * 960;
        EXPECT_NEAR (wide ? inside.getHeight() : inside.getWidth(), wide ? size.y : size.x, 1);
        EXPECT_NEAR (inside.getCentreX(), size.x / 2, 1);
        EXPECT_NEAR (inside.getCentreY(), size.y / 2, 1);
    }

    e.setSize (1152, 756);
    for (int bands : { 5, 3, 4 })
    {
        SCOPED_TRACE (bands);
        SizeLog log (e);
        setBands (bands);
        ASSERT_EQ (log.sizes.size(), 1u);
        EXPECT_EQ (log.sizes[0], juce::Point<int> (juce::roundToInt (OskaveraEditor::baseWidth (bands) * 1.2), 756));
        EXPECT_EQ (processor->uiW.load(), log.sizes[0].x);
    }

    // A host that shows plug-in windows at twice their size: the limit is 0.95 of the display in its pixels.
    e.setScaleFactor (2.0f);
    e.setSize (1352 * 3 / 2, 945);
    setBands (5);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (e.getWidth() * 2, juce::roundToInt (0.95 * area.getWidth()) + 1);
    EXPECT_LE (e.getHeight() * 2, juce::roundToInt (0.95 * area.getHeight()) + 1);
    e.setScaleFactor (1.0f);
    close();

    // Made but not yet attached to a window, the editor does nothing on its own.
    std::unique_ptr<juce::AudioProcessorEditor> loose (processor->createEditorIfNeeded());
    ASSERT_NE (loose, nullptr);
    EXPECT_FALSE (dynamic_cast<OskaveraEditor&> (*loose).isTimerRunning());
    loose->addToDesktop (0);
    EXPECT_TRUE (dynamic_cast<OskaveraEditor&> (*loose).isTimerRunning());
}

TEST_F (EditorTest, HeaderSpectrumAndColumnsSitWhereTheLayoutPutsThem)
{
    set ("bands", 1.0f);
    auto& e = open();
    EXPECT_EQ (e.bandsBox().getBounds(), juce::Rectangle<int> (234, 10, 52, 28));
    EXPECT_EQ (e.modeBox().getBounds(), juce::Rectangle<int> (298, 10, 136, 28));
    EXPECT_EQ (e.latencyLabel().getBounds(), juce::Rectangle<int> (498, 10, 58, 28));
    EXPECT_EQ (e.outputKnob().getBounds(), juce::Rectangle<int> (622, 9, 30, 30));
    EXPECT_EQ (e.outputValueBox(), juce::Rectangle<int> (652, 10, 64, 28));
    EXPECT_EQ (e.globalBypass().getBounds(), juce::Rectangle<int> (728, 10, 72, 28));
    EXPECT_EQ (e.globalDelta().getBounds(), juce::Rectangle<int> (806, 10, 64, 28));
    EXPECT_EQ (e.languageButton().getBounds(), juce::Rectangle<int> (882, 10, 34, 28));
    EXPECT_EQ (e.tipsButton().getBounds(), juce::Rectangle<int> (920, 10, 28, 28));
    EXPECT_EQ (e.aboutZone().getBounds(), juce::Rectangle<int> (0, 0, 162, 48));
    EXPECT_EQ (e.spectrum().getBounds(), juce::Rectangle<int> (12, 60, 936, 176));
    EXPECT_EQ (e.manager().getBounds(), juce::Rectangle<int> (0, 0, 960, 630));

    const int widths[] = { 462, 304, 256, 256 };
    for (int n = 2; n <= 5; ++n)
    {
        setBands (n);
        for (int b = 0; b < n; ++b)
            EXPECT_EQ (e.column (b).getBounds(),
                       juce::Rectangle<int> (12 + b * (widths[n - 2] + 12), 248, widths[n - 2], 344))
                << n << " bands, column " << b;
    }
    // The header keeps its controls at the right end whatever the width.
    EXPECT_EQ (e.tipsButton().getRight(), 1352 - 12);

    // Real mouse events reach the controls through the zoom: a click on DELTA at 1.6.
    e.setSize (OskaveraEditor::baseWidth (5) * 8 / 5, 1008);
    ASSERT_NEAR (e.body().getTransform().mat00, 1.6f, 1e-3f);
    click (e.globalDelta());
    EXPECT_EQ (raw ("delta"), 1.0f);
}

TEST_F (EditorTest, HeaderControlsFollowTheirParametersBothWays)
{
    auto& e = open();
    struct Out { float db; const char* text; };
    for (const auto& [db, text] : { Out { 0.0f, "0.0 dB" }, Out { 0.04f, "0.0 dB" }, Out { 1.5f, "+1.5 dB" },
                                     Out { -24.0f, "\xe2\x88\x92" "24.0 dB" } })
    {
        set ("out", db);
        EXPECT_EQ (e.outputText(), juce::String::fromUTF8 (text)) << db;
    }

    // The latency and rate the processor reported to the host: a plug-in's own, then linear phase's.
    auto showLatency = [&]
    {
        processor->handleAsyncUpdate();  // as the processor's poll does after a report
        for (int i = 0; i < OskaveraEditor::kSlowTickEvery; ++i)
            e.timerCallback();
        return e.latencyLabel().getText();
    };
    EXPECT_EQ (showLatency(), "0 ms");
    juce::String error;
    ASSERT_TRUE (processor->host.load (0, 0, osvtest::loadPlugin (osvtest::fixture ("OsvLatency64"), 48000.0, 256, &error), error));
    EXPECT_EQ (showLatency(), "1.3 ms");
    setEnglish (false);
    EXPECT_EQ (showLatency(), "1,3 ms");
    processor->host.remove (0, 0);
    set ("mode", 1.0f);
    processor->prepareToPlay (48000.0, 256);
    setEnglish (true);
    EXPECT_EQ (showLatency(), "192 ms");
    EXPECT_EQ (e.footerText(), "total latency 9216 samples at 48 kHz");
    setEnglish (false);
    processor->prepareToPlay (44100.0, 256);
    EXPECT_EQ (e.footerText(), "latencia total 9216 muestras a 44,1 kHz");
    set ("mode", 0.0f);
    processor->prepareToPlay (48000.0, 256);
    EXPECT_EQ (e.footerText(), "latencia total 0 muestras a 48 kHz");
    setEnglish (true);

    // BYPASS, DELTA, the boxes and the knob, from the parameter and from the mouse.
    set ("bypass", 1.0f);
    set ("delta", 1.0f);
    set ("mode", 1.0f);
    set ("bands", 3.0f);
    EXPECT_TRUE (e.globalBypass().getToggleState());
    EXPECT_TRUE (e.globalDelta().getToggleState());
    EXPECT_EQ (e.modeBox().getSelectedId(), 2);
    EXPECT_EQ (e.bandsBox().getSelectedId(), 4);
    click (e.globalBypass());
    click (e.globalDelta());
    EXPECT_EQ (raw ("bypass"), 0.0f);
    EXPECT_EQ (raw ("delta"), 0.0f);
    e.modeBox().setSelectedId (1);
    e.bandsBox().setSelectedId (1);
    pump (20);
    EXPECT_EQ (raw ("mode"), 0.0f);
    EXPECT_EQ (raw ("bands"), 0.0f);
    set ("out", 6.0f);
    const juce::ModifierKeys alt (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    // The mouse source takes keyboard modifiers from the global state, as a real key press leaves it.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::altModifier;
    osvtest::sendMouse (e.outputKnob(), { 15, 15 }, {});
    osvtest::sendMouse (e.outputKnob(), { 15, 15 }, alt);
    osvtest::sendMouse (e.outputKnob(), { 15, 15 }, juce::ModifierKeys::altModifier);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (raw ("out"), 0.0f);

    // Automation from another thread (the host's audio thread) reaches the controls on the next tick.
    std::thread automation ([this] { set ("delta", 1.0f); set ("out", -3.0f); set ("mute2", 1.0f); });
    automation.join();
    e.timerCallback();
    EXPECT_TRUE (e.globalDelta().getToggleState());
    EXPECT_EQ (e.outputKnob().getValue(), -3.0);
    EXPECT_TRUE (e.column (2).muteButton().getToggleState());

    // The tips button mirrors and flips the tips switch.
    const bool tipsBefore = osv::prefs().tipsOn();
    click (e.tipsButton());
    EXPECT_NE (osv::prefs().tipsOn(), tipsBefore);
    EXPECT_EQ (e.tipsButton().getToggleState(), osv::prefs().tipsOn());
    osv::prefs().toggleTips();
    e.timerCallback();
    EXPECT_EQ (e.tipsButton().getToggleState(), tipsBefore);
}

TEST_F (EditorTest, LanguageButtonRelabelsEverythingAndKeepsTheMode)
{
    set ("mode", 1.0f);
    auto& e = open();
    EXPECT_EQ (e.languageButton().getButtonText(), "EN");
    EXPECT_EQ (e.modeBox().getText(), "LINEAR PHASE");
    click (e.languageButton());
    EXPECT_FALSE (osv::prefs().langEn());
    EXPECT_EQ (e.languageButton().getButtonText(), "ES");
    EXPECT_EQ (e.modeBox().getItemText (0), "CERO LATENCIA");
    EXPECT_EQ (e.modeBox().getSelectedId(), 2);
    EXPECT_EQ (e.modeBox().getText(), "FASE LINEAL");
    EXPECT_EQ (raw ("mode"), 1.0f);
    EXPECT_TRUE (e.globalBypass().getTooltip().startsWith ("BYPASS general"));
    EXPECT_EQ (e.column (4).muteButton().getTooltip(), "Silencia esta banda");
    EXPECT_TRUE (e.column (0).levelKnob().getTooltip().startsWith ("NIVEL de la banda"));
    EXPECT_EQ (e.manager().collectionTab.getButtonText(), juce::String::fromUTF8 ("COLECCI\xc3\x93N"));
    EXPECT_TRUE (e.footerText().startsWith ("latencia total"));
    click (e.languageButton());
    EXPECT_EQ (e.modeBox().getText(), "LINEAR PHASE");
    EXPECT_EQ (e.column (4).muteButton().getTooltip(), "Silences this band");
}

TEST_F (EditorTest, AThemeChosenElsewhereRecoloursTheOpenEditorOnTheNextTick)
{
    auto& e = open();
    const auto before = ui::currentPalette();
    auto custom = before;
    custom[1] = juce::Colour (0xff402010);  // panel
    custom[4] = juce::Colour (0xff20e040);  // sand
    ui::setPalette (custom);
    ++ui::tema::generacion();
    EXPECT_NE (e.latencyLabel().findColour (juce::Label::textColourId), custom[4]);
    e.timerCallback();
    EXPECT_EQ (e.latencyLabel().findColour (juce::Label::textColourId), custom[4]);
    const auto shot = e.body().createComponentSnapshot ({ 0, 0, 960, 48 }, false, 1.0f);
    EXPECT_EQ (shot.getPixelAt (180, 4), custom[1]);  // header panel
    ui::setPalette (before);
    ++ui::tema::generacion();
    e.timerCallback();
}

TEST_F (EditorTest, AboutZoneOpensTheAboutBoxWhoseThemesButtonOpensTheMenu)
{
    auto& e = open();
    click (e.aboutZone());
    pump (100);
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), ui::tema::kAcercaTitulo);
    juce::Button* themes = nullptr;
    for (auto* child : box->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "Themes")
            themes = b;
    ASSERT_NE (themes, nullptr);
    click (*themes);
    pump (200);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the themes menu was open";
    pump (50);
}

TEST_F (EditorTest, WelcomeCoversAnEmptyLibraryAndAnEmptySlotOpensTheRightView)
{
    library().plugins().clear();
    auto& e = open();
    EXPECT_TRUE (e.manager().isVisible());
    EXPECT_EQ (e.manager().view, osv::Manager::View::welcome);
    EXPECT_EQ (e.manager().targetBand, -1);
    close();

    const auto gain = describe ("OsvGain");
    library().plugins().addType (gain);
    auto& again = open();
    EXPECT_FALSE (again.manager().isVisible());
    clickAt (again.column (1).slot (2), { 60, 12 });
    EXPECT_TRUE (again.manager().isVisible());
    EXPECT_EQ (again.manager().view, osv::Manager::View::collection);
    EXPECT_EQ (again.manager().targetBand, 1);
    EXPECT_EQ (again.manager().targetSlot, 2);
    again.manager().setVisible (false);

    library().setFavourite (gain.createIdentifierString(), true);
    clickAt (again.column (0).slot (0), { 60, 12 });
    EXPECT_EQ (again.manager().view, osv::Manager::View::favourites);
}

TEST_F (EditorTest, APluginChosenInTheManagerChangesTheSoundAndItsWindowComesAndGoesWithIt)
{
    library().plugins().addType (describe ("OsvGain"));
    library().plugins().addType (describe ("OsvWithEditor"));
    set ("bands", 0.0f);  // 2 bands, crossover at 200 Hz by default
    auto& e = open();

    // A 40 Hz sine lives in band 0; the gain fixture set to 0 there takes it away.
    auto level = [this] {
        juce::AudioBuffer<float> buffer (2, 48000);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 40.0 * i / 48000.0));
        osvtest::processInBlocks (*processor, buffer, 256);
        return buffer.getRMSLevel (0, 24000, 24000);
    };
    const float before = level();

    clickAt (e.column (0).slot (0), { 60, 12 });
    ASSERT_EQ (e.manager().view, osv::Manager::View::collection);
    int row = e.manager().visible[0].name == "OsvGain" ? 0 : 1;
    clickAt (e.manager().pluginList, { 200, e.manager().pluginList.getRowPosition (row, true).getCentreY() });
    clickAt (e.manager().pluginList, { 200, e.manager().pluginList.getRowPosition (row, true).getCentreY() });
    pump (50);
    auto* gain = processor->host.slots[0][0].instance.get();
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (processor->host.slots[0][0].description.name, "OsvGain");
    EXPECT_FALSE (e.manager().isVisible());
    gain->getParameters()[0]->setValueNotifyingHost (0.0f);
    pump (20);
    EXPECT_LT (level(), 0.05f * before);

    // The slot's name opens the plug-in's window; its remove mark closes it and empties the slot.
    load (1, 0, "OsvWithEditor");
    e.column (1).repaint();
    clickAt (e.column (1).slot (0), { 100, 12 });
    pump (100);
    auto* window = e.windows().at (1, 0);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), e.windows().titleFor (1, 0));
    window->setTopLeftPosition (300, 240);

    // The window follows its plug-in to another slot within the editor's slow tick.
    processor->host.move (1, 0, 3);
    pump (250);
    EXPECT_EQ (e.windows().at (1, 0), nullptr);
    EXPECT_EQ (e.windows().at (1, 3), window);

    const auto slotWidth = e.column (1).slot (3).getWidth();
    clickAt (e.column (1).slot (3), { slotWidth - 10, 12 });
    EXPECT_EQ (e.windows().at (1, 3), nullptr);
    EXPECT_EQ (processor->host.slots[1][3].instance, nullptr);
    EXPECT_EQ (processor->windowPos[1][3], juce::Point<int> (300, 240));
}

TEST_F (EditorTest, ClosingWithWindowsOpenReopensNoneAndEachOpensAtItsOldPlace)
{
    load (0, 0, "OsvWithEditor");
    load (2, 1, "OsvGain");
    auto& e = open();
    e.openWindow (0, 0);
    e.openWindow (2, 1);
    pump (100);
    ASSERT_NE (e.windows().at (0, 0), nullptr);
    ASSERT_NE (e.windows().at (2, 1), nullptr);
    e.windows().at (0, 0)->setTopLeftPosition (410, 120);
    e.windows().at (2, 1)->setTopLeftPosition (700, 330);
    e.setSize (1152, 756);
    close();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);

    auto& again = open();
    EXPECT_EQ (again.getWidth(), 1152);
    EXPECT_EQ (again.windows().at (0, 0), nullptr);
    EXPECT_EQ (again.windows().at (2, 1), nullptr);
    again.openWindow (2, 1);
    again.openWindow (0, 0);
    pump (100);
    ASSERT_NE (again.windows().at (0, 0), nullptr);
    EXPECT_EQ (again.windows().at (0, 0)->getScreenPosition(), juce::Point<int> (410, 120));
    EXPECT_EQ (again.windows().at (2, 1)->getScreenPosition(), juce::Point<int> (700, 330));
    // A plug-in without an editor of its own gets JUCE's generic one.
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (again.windows().at (2, 1)->getContentComponent()), nullptr);
}

TEST_F (EditorTest, TheThemeEditorOpensBesideTheEditorOnceAndItsCloseButtonDiscardsUnsavedColours)
{
    auto& e = open();
    const auto before = ui::currentPalette();
    e.openThemeEditor();
    pump (50);
    ASSERT_NE (e.themeWindow(), nullptr);
    ASSERT_NE (e.themeEditor(), nullptr);
    EXPECT_TRUE (e.themeWindow()->isOnDesktop());
    e.openThemeEditor();  // a second opening replaces the first: still one window
    pump (50);
    int windows = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        windows += dynamic_cast<fam::VentanaTema*> (juce::Desktop::getInstance().getComponent (i)) != nullptr ? 1 : 0;
    EXPECT_EQ (windows, 1);

    auto changed = before;
    changed[0] = juce::Colour (0xff302010);
    ui::setPalette (changed);
    ++ui::tema::generacion();
    e.themeWindow()->closeButtonPressed();
    pump (50);
    EXPECT_EQ (e.themeWindow(), nullptr);
    EXPECT_EQ (e.themeEditor(), nullptr);
    EXPECT_EQ (ui::currentPalette(), before) << "closing reloads the saved theme";
}

//==============================================================================
// Raw Xlib from here on: its macros (None, Bool, Status...) must not reach the code above.
#include "editor/X11ErrorGuard.h"

#include <X11/Xlib.h>

namespace
{
std::vector<Display*> hostErrors;  // the displays the stand-in host handler was called for
int recordHostError (Display* display, XErrorEvent*)
{
    hostErrors.push_back (display);
    return 0;
}

// A request about a window that does not exist, answered before returning.
void badRequest (Display* display)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, (::Window) 0x7ffffff1, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree (children);
    XSync (display, False);
}
} // namespace

// A GTK host's X error handler ends the process on any error. With the editor's guard on top of the
// host's handler, an error on JUCE's own connection never reaches the host's handler; an error on any
// other connection (the host's own) still does, once.
TEST_F (EditorTest, JuceXErrorsNeverReachTheHostsHandlerWhileTheHostsOwnStillDo)
{
    auto* juceDisplay = static_cast<Display*> (osv::juceX11Display());
    ASSERT_NE (juceDisplay, nullptr);  // the editor's window is on the desktop
    auto* hostDisplay = XOpenDisplay (nullptr);
    ASSERT_NE (hostDisplay, nullptr);

    const auto before = XSetErrorHandler (recordHostError);  // the host installs its handler...
    osv::guardX11Errors();                                   // ...and an editor opens
    hostErrors.clear();
    badRequest (juceDisplay);
    EXPECT_TRUE (hostErrors.empty());
    badRequest (hostDisplay);
    ASSERT_EQ (hostErrors.size(), 1u);
    EXPECT_EQ (hostErrors[0], hostDisplay);

    XSetErrorHandler (before);
    XCloseDisplay (hostDisplay);
}
