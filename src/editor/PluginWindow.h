#pragma once
// Desktop windows that show the editors of hosted plug-ins.
//
// osv::PluginWindow is one such window: it owns the plug-in's editor (the plug-in's own, or JUCE's
// generic editor for a plug-in without one) and a shared reference to the instance, which keeps the
// plug-in alive while its editor is on screen and tells which plug-in the window shows.
//
// osv::PluginWindows is the editor's table of those windows, at most one per band slot, indexed
// [band][slot]. A window belongs to a plug-in instance, not to a slot position: reconcile() moves it
// after its plug-in when slots are reordered and closes it when the plug-in has left the band. Every
// path that closes a window stores the window's screen position in the processor's windowPos for the
// slot where it was filed, and a later open() of that slot puts it back there. The editor owns one
// PluginWindows, which reaches the processor through the editor's EditorBinding; the windows never
// outlive it, the positions live as long as the processor.
//
// Message thread only.

#include "editor/EditorBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace osv
{
class PluginWindow : public juce::DocumentWindow
{
public:
    // A window with a close button only, on the desktop but not yet visible, holding `instance`.
    PluginWindow (const juce::String& title, std::shared_ptr<juce::AudioPluginInstance> instance);
    // Deletes the plug-in's editor before the window lets go of the instance.
    ~PluginWindow() override;

    // Runs onClose. The window never deletes itself.
    void closeButtonPressed() override;

    const std::shared_ptr<juce::AudioPluginInstance> instance;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};

class PluginWindows
{
public:
    static constexpr int kBands = OskaveraAudioProcessor::kMaxBands;
    static constexpr int kSlots = 8;

    explicit PluginWindows (std::shared_ptr<const EditorBinding> binding);
    // A table on its own, with a binding of its own.
    explicit PluginWindows (OskaveraAudioProcessor& processor);
    // Closes every open window, remembering its position.
    ~PluginWindows();

    // Opens the window of the plug-in in (band, slot), or brings it to the front if it is open.
    // Does nothing for an empty slot or a missing plug-in.
    void open (int band, int slot);

    // Closes the window filed at (band, slot), if any, remembering its position for that slot.
    void close (int band, int slot);
    void closeAll();

    // Files every window under its plug-in's current slot and closes those whose plug-in has left
    // its band. The editor calls it about every 200 ms.
    void reconcile();

    // The window filed at (band, slot), or null.
    PluginWindow* at (int band, int slot) const noexcept;

    // "<plug-in> - OSKAVERA <band role>" in the language of the moment.
    juce::String titleFor (int band, int slot) const;

private:
    // The close button's action, once its posted message arrives: closes the band's windows that
    // show `which`.
    void closeShowing (int band, const juce::AudioPluginInstance* which);
    static bool valid (int band, int slot) noexcept;

    const std::shared_ptr<const EditorBinding> binding;  // shared with the editor and its other parts
    OskaveraAudioProcessor& processor;                    // in the binding
    std::unique_ptr<PluginWindow> table[kBands][kSlots];

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginWindows)
    JUCE_DECLARE_NON_COPYABLE (PluginWindows)
};
} // namespace osv
