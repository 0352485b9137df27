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
// on it. The parameters are looked up once, into an osv::EditorBinding that the editor shares with
// its columns, spectrum and plug-in windows; its bandCount() is the band count every part shows.
// One 33 ms timer drives it: the theme (through a ui::ThemeFollower), the band count and the
// spectrum on every tick; the latency text, the plug-in windows and the Body repaint on every sixth.
//
// Message thread only.

#include "appearance/ClickZone.h"
#include "appearance/LookAndFeels.h"
#include "appearance/ThemeEditor.h"
#include "appearance/ThemeFollower.h"
#include "appearance/ThemeWindow.h"
#include "appearance/TipsWindow.h"
#include "editor/BandColumn.h"
#include "editor/EditorBinding.h"
#include "editor/Knob.h"
#include "editor/ParameterLinks.h"
#include "editor/PluginWindow.h"
#include "editor/Spectrum.h"
#include "engine/PluginProcessor.h"
#include "manager/Manager.h"
#include "vocabulary/DropDown.h"
#include "vocabulary/KeyboardFocus.h"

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

    // Opens the window of the plug-in in (band, slot), or brings it to the front.
    void openWindow (int band, int slot);
    // Opens the theme editor beside the editor (a second call replaces the first).
    void openThemeEditor();
    // The Body's own painting: header, output knob and footer (the benchmark times it alone).
    void paintBody (juce::Graphics& g);

    // What the header and footer show, as painted (read by tests as well).
    juce::String outputText() const;
    juce::String footerText() const;
    juce::String latencyText() const;

    //==============================================================================
    // The parts, to drive and check them (tests) and to time them (the benchmark).
    Body& body() noexcept { return content; }
    osv::Spectrum& spectrum() noexcept { return spectrumView; }
    osv::BandColumn& column (int band) noexcept { return *bandColumns[(size_t) band]; }
    juce::ComboBox& modeBox() noexcept { return modeChoice; }
    juce::ComboBox& bandsBox() noexcept { return bandsChoice; }
    juce::Label& latencyLabel() noexcept { return latency; }
    osv::Knob& outputKnob() noexcept { return output; }
    juce::Rectangle<int> outputValueBox() const noexcept { return outputValue; }
    juce::TextButton& globalBypass() noexcept { return bypassSwitch; }
    juce::TextButton& globalDelta() noexcept { return deltaSwitch; }
    juce::TextButton& languageButton() noexcept { return languageSwitch; }
    juce::TextButton& tipsButton() noexcept { return tipsSwitch; }
    ui::ClickZone& aboutZone() noexcept { return about; }
    osv::Manager& manager() noexcept { return managerPanel; }
    const osv::PluginWindows& windows() const noexcept { return pluginWindows; }
    const ui::tema::Editor* themeEditor() const noexcept { return themeEditorView.get(); }
    fam::VentanaTema* themeWindow() const noexcept { return themeEditorWindow.get(); }
    // Timer ticks so far; the slow work runs when it is a multiple of kSlowTickEvery.
    int tickCounter() const noexcept { return ticks; }

private:
    // Applies the band count of the moment: columns, scale (kept across the change), size limits,
    // aspect ratio and window size, then the layout.
    void showBands();
    void applyLanguage();
    void showAbout();
    void removePlugin (int band, int slot);

    OskaveraAudioProcessor& processor;
    const std::shared_ptr<const osv::EditorBinding> binding;  // shared with the columns, spectrum and windows
    ui::TurquesaLookAndFeel lookAndFeel;
    WarnLookAndFeel warnLookAndFeel;
    ui::TipsWindow tips;
    ui::ClickZone about;
    std::unique_ptr<juce::Drawable> emblem;
    Body content { *this };
    osv::Spectrum spectrumView;
    std::array<std::unique_ptr<osv::BandColumn>, OskaveraAudioProcessor::kMaxBands> bandColumns;
    osv::DropDown modeChoice, bandsChoice;
    juce::Label latency;
    osv::Knob output;
    juce::TextButton languageSwitch, tipsSwitch { "?" }, bypassSwitch { "BYPASS" }, deltaSwitch { "DELTA" };
    // Links to "mode", "bands", "bypass", "delta" and "out" (safe under automation from the audio thread).
    std::unique_ptr<osv::ComboLink> modeLink, bandsLink;
    std::unique_ptr<osv::ButtonLink> bypassLink, deltaLink;
    std::unique_ptr<osv::SliderLink> outputLink;
    juce::Rectangle<int> outputValue;
    osv::PluginWindows pluginWindows;
    osv::Manager managerPanel;
    std::unique_ptr<ui::tema::Editor> themeEditorView;
    std::unique_ptr<fam::VentanaTema> themeEditorWindow;
    // The palette of the moment onto the look-and-feels, the latency text and every child.
    ui::ThemeFollower themeFollower;
    int ticks = 0;
    int shownBands = 0;
    double scale = 1.0;

    std::unique_ptr<osv::KeyboardReturner> keyboardReturner;  // made once every child is in place
    std::tuple<int, double, bool> shownFooter { -1, 0.0, false };  // latency, rate and language last painted
    juce::Point<int> shownPeerSize;  // the window's size at the last tick
    static constexpr int kFullRepaintTicks = 20;  // about two thirds of a second after a size change
    int fullRepaintTicks = 0;
    // The editor's own constrainer, in use until a host sets another.
    juce::ComponentBoundsConstrainer* defaultConstrainer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OskaveraEditor)
};
