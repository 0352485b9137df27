/*
 * Opens the theme editor in a window of its own and takes the pair down again. abreVentanaTema()
 * builds the editor, then the window around it, stores both in the caller's slots, and only then
 * places, samples and shows the window. The editor's buttons close through its onClose; the title
 * bar's button restores the remembered theme first and then takes the same path.
 */
#include "appearance/ThemeWindow.h"

#include "appearance/Themes.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace fam
{
VentanaTema::VentanaTema (const juce::String& title, juce::Component& content)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton, true),
      shown (&content)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setAlwaysOnTop (true);
    setContentNonOwned (&content, true);
}

VentanaTema::~VentanaTema()
{
    stopTimer();
    clearContentComponent();
}

juce::Rectangle<int> VentanaTema::posicion (juce::Rectangle<int> plugin, juce::Rectangle<int> display,
                                             juce::Point<int> size)
{
    const int x = plugin.getX(), y = plugin.getY(), w = plugin.getWidth(), h = plugin.getHeight();
    const int ux = display.getX(), uy = display.getY(), right = display.getRight(), bottom = display.getBottom();
    const int width = juce::jmin (size.x, display.getWidth());
    const int height = juce::jmin (size.y, display.getHeight());

    const auto startsInside = [&] (int left) { return left >= ux && left < right; };
    int top = y + h - size.y;  // bottom-aligned with the plug-in window
    const bool commonFits = top >= uy && y + h <= bottom;

    // For a 440 x 300 window on a 1920 x 1080 display, a plug-in 800 x 600 at (100, 100) gives
    // left 908 and top 400, which fits. With the plug-in at x 1000 the right side would need 2248,
    // so the left side is used, at 552.
    int left = x + w + kGap;
    if (! (startsInside (left) && commonFits && left + size.x <= right))
    {
        left = x - size.x - kGap;
        if (! (startsInside (left) && commonFits && x - kGap <= right))
        {
            top -= kOverlapLift;
            left = x + w - size.x - kOverlapLift;
            if (! startsInside (left))
                left = ux;
        }
    }

    // The size was already cut to the display, so the upper limits cannot fall below the display's
    // own corner.
    left = juce::jmin (left, right - width);
    top = juce::jlimit (uy, bottom - height, top);
    return { left, top, width, height };
}

void VentanaTema::sampleBackground()
{
    if (shown == nullptr || shown->getWidth() <= 8)
        return;
    // JUCE 7.0.5 renders a filled shape into a 1 x 1 snapshot at slightly less than full coverage
    // (alpha 0xfd), which would never count as opaque: grab the pixel with its neighbours.
    const auto grab = shown->createComponentSnapshot ({ 14 - 1, shown->getHeight() / 2 - 1, 3, 3 }, false);
    // The centre of the 3 x 3 grab. At the editor's default size the card fills it, and x 14 lies
    // in the margin left of the swatches, so the sample is plain card colour.
    const auto pixel = grab.getPixelAt (1, 1);
    if (pixel.isOpaque() && pixel != getBackgroundColour())
        setBackgroundColour (pixel);
}

void VentanaTema::closeButtonPressed()
{
    // A copy: the action may destroy this window.
    if (auto close = onClose)
        close();
}

juce::String tituloVentanaTema (juce::Component& pluginEditor)
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (pluginEditor.getTopLevelComponent()))
        if (auto* processor = editor->getAudioProcessor())
            return processor->getName();
    return "Vallecorinto";
}

void abreVentanaTema (gratis::Prefs& prefs, juce::Component& pluginEditor, std::function<void()> refresh,
                      std::unique_ptr<ui::tema::Editor>& editorSlot, std::unique_ptr<VentanaTema>& windowSlot)
{
    windowSlot.reset();

    auto editor = std::make_unique<ui::tema::Editor> (prefs);
    editor->setLookAndFeel (&pluginEditor.getLookAndFeel());
    editor->onChange = refresh;
    // Destroys the window before the editor it shows. This function object lives in the editor, so
    // callers must run a copy: otherwise the captured refresh would be gone before its use below.
    editor->onClose = [&editorSlot, &windowSlot, refresh] {
        windowSlot.reset();
        editorSlot.reset();
        if (refresh)
            refresh();
    };

    auto window = std::make_unique<VentanaTema> (tituloVentanaTema (pluginEditor), *editor);
    juce::Component::SafePointer<ui::tema::Editor> watched (editor.get());
    window->onClose = [&prefs, watched] {
        ui::tema::cargaGuardado (prefs);
        if (watched != nullptr)
            if (auto close = watched->onClose)
                close();
    };

    editorSlot = std::move (editor);
    windowSlot = std::move (window);

    const auto pluginBounds = pluginEditor.getTopLevelComponent()->getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (pluginBounds);
    // With no display found, the plug-in's own bounds act as the display, which leads posicion()
    // to the overlapping placement.
    const auto area = display != nullptr ? display->userArea : pluginBounds;
    windowSlot->setBounds (VentanaTema::posicion (pluginBounds, area,
                                                  { windowSlot->getWidth(), windowSlot->getHeight() }));
    // Sampled once before showing, so the background matches from the start; the timer then
    // follows live picks.
    windowSlot->sampleBackground();
    windowSlot->setVisible (true);
    windowSlot->startSampling();
}
} // namespace fam
