/*
 * Opens, closes and refiles the desktop windows of hosted plug-ins in a table indexed by band and
 * slot. Opening takes a shared reference to the slot's instance, builds the window around its
 * editor and files it. The close button only posts a message, which later finds the window by its
 * instance. Both that path and reconcile() end in close(), which saves the screen position before
 * destroying the window.
 */
#include "editor/PluginWindow.h"

#include "appearance/Palette.h"
#include "vocabulary/BandRoles.h"

namespace osv
{
//==============================================================================
PluginWindow::PluginWindow (const juce::String& title, std::shared_ptr<juce::AudioPluginInstance> pluginInstance)
    : juce::DocumentWindow (title, ui::bg, juce::DocumentWindow::closeButton, true),
      instance (std::move (pluginInstance))
{
}

PluginWindow::~PluginWindow()
{
    // The base class would delete the editor only after `instance` is gone, which may be the last
    // reference to the plug-in the editor belongs to.
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose();
}

//==============================================================================
PluginWindows::PluginWindows (std::shared_ptr<const EditorBinding> shared)
    : binding (std::move (shared)), processor (binding->processor)
{
}

PluginWindows::PluginWindows (OskaveraAudioProcessor& p) : PluginWindows (std::make_shared<const EditorBinding> (p)) {}

PluginWindows::~PluginWindows()
{
    // Left to the member destructors, the windows would go without their positions being stored.
    closeAll();
}

bool PluginWindows::valid (int band, int slot) noexcept
{
    return band >= 0 && band < kBands && slot >= 0 && slot < kSlots;
}

PluginWindow* PluginWindows::at (int band, int slot) const noexcept
{
    return valid (band, slot) ? table[band][slot].get() : nullptr;
}

juce::String PluginWindows::titleFor (int band, int slot) const
{
    // Indexes the slots unchecked, so callers must pass a valid band and slot.
    return processor.host.slots[band][slot].description.name + " - OSKAVERA "
         + roleName (bandRole (binding->bandCount(), band));
}

void PluginWindows::open (int band, int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! valid (band, slot))
        return;

    if (auto* open = table[band][slot].get())
    {
        open->toFront (true);
        return;
    }

    auto instance = processor.host.slots[band][slot].instance;
    if (instance == nullptr)
        return;

    auto window = std::make_unique<PluginWindow> (titleFor (band, slot), instance);

    juce::WeakReference<PluginWindows> self (this);
    // Only compared, never dereferenced, so a pending close message neither keeps the plug-in
    // alive nor needs it to be.
    const juce::AudioPluginInstance* identity = instance.get();
    window->onClose = [self, band, identity]
    {
        // Closing at once would destroy the window, and this very function object, while the
        // button's callback is still running in them.
        juce::MessageManager::callAsync ([self, band, identity]
        {
            if (auto* windows = self.get())
                windows->closeShowing (band, identity);
        });
    };

    window->setUsingNativeTitleBar (true);

    // Asking hasEditor() first would make a VST3 plug-in create a view only to throw it away.
    juce::AudioProcessorEditor* editor = instance->createEditorIfNeeded();
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*instance);

    // Sizes the window to the editor, so it must come before the centring below, which reads the
    // window's size.
    window->setContentOwned (editor, true);
    window->setResizable (editor->isResizable(), false);

    // (0, 0) counts as no remembered position and centres the window.
    const auto remembered = processor.windowPos[band][slot];
    if (remembered != juce::Point<int>())
        window->setTopLeftPosition (remembered);
    else
        window->centreWithSize (window->getWidth(), window->getHeight());

    window->setAlwaysOnTop (true);
    window->setVisible (true);
    table[band][slot] = std::move (window);
}

void PluginWindows::close (int band, int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! valid (band, slot) || table[band][slot] == nullptr)
        return;

    processor.windowPos[band][slot] = table[band][slot]->getScreenPosition();
    table[band][slot].reset();
}

void PluginWindows::closeAll()
{
    for (int b = 0; b < kBands; ++b)
        for (int s = 0; s < kSlots; ++s)
            close (b, s);
}

void PluginWindows::closeShowing (int band, const juce::AudioPluginInstance* which)
{
    // Searches by instance because reconcile() may have moved the window to another slot since the
    // click.
    JUCE_ASSERT_MESSAGE_THREAD
    for (int s = 0; s < kSlots; ++s)
        if (table[band][s] != nullptr && table[band][s]->instance.get() == which)
            close (band, s);
}

void PluginWindows::reconcile()
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (int b = 0; b < kBands; ++b)
    {
        // A separate row lets windows trade places: with plug-ins in slots 0 and 1 swapped, the
        // first window goes to row[1] while the second still sits in table[b][1], then the second
        // goes to row[0].
        std::unique_ptr<PluginWindow> row[kSlots];

        for (int s = 0; s < kSlots; ++s)
        {
            if (table[b][s] == nullptr)
                continue;

            for (int t = 0; t < kSlots; ++t)
            {
                // An emptied slot never matches, since open() makes no window for a null instance.
                if (row[t] == nullptr && processor.host.slots[b][t].instance == table[b][s]->instance)
                {
                    row[t] = std::move (table[b][s]);
                    break;
                }
            }
        }

        for (int s = 0; s < kSlots; ++s)
        {
            close (b, s); // whatever is left shows a plug-in that is no longer in this band
            // Assigning before close() would destroy a leftover window without storing its
            // position; where the window was moved out, close() finds null and does nothing.
            table[b][s] = std::move (row[s]);
            // The title follows the language, the band's role at the band count of the moment and the slot.
            if (auto* window = table[b][s].get())
                if (const auto title = titleFor (b, s); window->getName() != title)
                    window->setName (title);
        }
    }
}
} // namespace osv
