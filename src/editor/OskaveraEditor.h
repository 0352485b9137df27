#pragma once
// OSKAVERA's editor: the one window the host opens for an instance. Everything visible lives in one
// content component, the Body, laid out once at a fixed base size (W(n) × 630 base pixels for n bands)
// and shown at any window size through a uniform scale transform, so zooming never lays anything out
// again. The Body holds the header (emblem and title, band count, crossover mode, latency, output,
// global BYPASS and DELTA, language and tips), the spectrum, five band columns (those above the band
// count hidden), the footer and the plug-in manager overlay. The editor also owns the windows of
// hosted plug-ins and the theme editor window.
//
// It reads and writes the processor only through its parameters, a few plain values the processor
// keeps for it (uiW / uiH, windowPos, latency, sample rate, the spectrum feed) and osv::Host on the
// message thread; the host may create and destroy it at any time and nothing of the sound depends
// on it. One 33 ms timer drives it: the theme, the band count and the spectrum on every tick; the
// latency text, the plug-in windows and the Body repaint on every sixth.
//
// Message thread only.

#include "appearance/ClickZone.h"
#include "appearance/LookAndFeels.h"
#include "appearance/ThemeEditor.h"
#include "appearance/ThemeWindow.h"
#include "appearance/TipsWindow.h"
#include "editor/BandColumn.h"
#include "vocabulary/KeyboardFocus.h"
#include "editor/Knob.h"
#include "editor/ParameterLinks.h"
#include "editor/PluginWindow.h"
#include "editor/Spectrum.h"
#include "engine/PluginProcessor.h"
#include "manager/Manager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <tuple>

class OskaveraEditor : public juce::AudioProcessorEditor,
                       public juce::Timer
{
public:
    static constexpr int kBaseHeight = 630;
    static constexpr int kHeaderHeight = 48;
    static constexpr int kFooterHeight = 26;
    static constexpr int kTickMs = 33;
    static constexpr int kSlowTickEvery = 6;   // latency text, windows and Body repaint: about 200 ms
    static constexpr int kMaxStoredSize = 20000;
    static constexpr double kMinZoomWide = 0.6;    // 4 or 5 bands
    static constexpr double kMinZoomNarrow = 0.8;  // 2 or 3 bands
    static constexpr double kMaxZoom = 1.6;
    static constexpr double kMinStoredZoom = 0.5;

    // Base width for n bands: n columns of 304 (up to 3 bands) or 256, 12-pixel gaps and margins,
    // at least 960.
    static int baseWidth (int bands) noexcept;
    static int columnWidth (int bands) noexcept { return bands <= 3 ? 304 : 256; }

    //==============================================================================
    // The content component; its paint is the editor's paintBody.
    class Body : public juce::Component
    {
    public:
        explicit Body (OskaveraEditor& owner);
        ~Body() override;
        void paint (juce::Graphics& g) override;

    private:
        OskaveraEditor& owner;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Body)
    };

    //==============================================================================
    explicit OskaveraEditor (OskaveraAudioProcessor& processor);
    ~OskaveraEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void parentHierarchyChanged() override;
    // The zoom at which the Body of `bands` bands fits inside width × height.
    static double fitZoom (int width, int height, int bands) noexcept;
    // Clicks hand the keyboard to nobody: the DAW keeps it unless a text field is being edited.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    // Applies the band count of the moment: columns, scale (kept across the change), size limits,
    // aspect ratio and window size, then the layout.
    void showBands();
    void applyLanguage();
    void showAbout();
    void openThemeEditor();
    void openWindow (int band, int slot);
    void removePlugin (int band, int slot);
    // Re-applies the palette of the moment to the look-and-feels and every child.
    void refreshTheme();
    void paintBody (juce::Graphics& g);

    // What the header and footer show, as painted (read by tests as well).
    juce::String outputText() const;
    juce::String footerText() const;
    juce::String latencyText() const;

    // Opens the plug-in manager to fill one slot; set at the end of construction.
    std::function<void (int band, int slot)> chooseForSlot;

    OskaveraAudioProcessor& processor;
    ui::TurquesaLookAndFeel lookAndFeel;
    WarnLookAndFeel warnLookAndFeel;
    ui::TipsWindow tips;
    ui::ClickZone aboutZone;
    std::unique_ptr<juce::Drawable> emblem;
    Body body { *this };
    osv::Spectrum spectrum;
    std::array<std::unique_ptr<osv::BandColumn>, OskaveraAudioProcessor::kMaxBands> columns;
    juce::ComboBox modeBox, bandsBox;
    juce::Label latencyLabel;
    osv::Knob outputKnob;
    juce::TextButton languageButton, tipsButton { "?" }, globalBypass { "BYPASS" }, globalDelta { "DELTA" };
    // Links to "mode", "bands", "bypass", "delta" and "out" (safe under automation from the audio thread).
    std::unique_ptr<osv::ComboLink> modeLink, bandsLink;
    std::unique_ptr<osv::ButtonLink> bypassLink, deltaLink;
    std::unique_ptr<osv::SliderLink> outputLink;
    juce::Rectangle<int> outputValueBox;
    osv::PluginWindows windows { processor };
    osv::Manager manager;
    std::unique_ptr<ui::tema::Editor> themeEditor;
    std::unique_ptr<fam::VentanaTema> themeWindow;
    int tickCounter = 0;
    int shownBands = 0;
    double scale = 1.0;
    int themeGenerationSeen = -1;

private:
    // Bands shown for the raw value of "bands" (owned by the processor's tree).
    int requestedBands() const noexcept;

    const std::atomic<float>* rawBands = nullptr;
    std::unique_ptr<osv::KeyboardReturner> keyboardReturner;  // made once every child is in place
    std::tuple<int, double, bool> shownFooter { -1, 0.0, false };  // latency, rate and language last painted
    juce::Point<int> shownPeerSize;  // the window's size at the last tick
    static constexpr int kFullRepaintTicks = 20;  // about two thirds of a second after a size change
    int fullRepaintTicks = 0;
    // The editor's own constrainer, in use until a host sets another.
    juce::ComponentBoundsConstrainer* defaultConstrainer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OskaveraEditor)
};
