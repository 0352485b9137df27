#pragma once
// One band's column of the editor: a header (colour dot, role, frequency range or a passing
// warning), the band's eight plug-in slots, SOLO / MUTE / BYPASS / DELTA and the MIX and LEVEL
// knobs. Everything it shows is read at paint time from the processor's parameters and from the
// slots of its osv::Host, so a repaint is all a change of the chains needs.
//
// Ownership: the editor owns the five columns (bands 0 … 4) as children of its body and sets the
// three hooks; a column owns its slots, buttons, knobs and their parameter links and shares the
// editor's EditorBinding, through which it reads the processor (which outlives it).
//
// Edits: switching, reordering and copying go straight to osv::Host; choosing a plug-in, opening
// its window and removing it need the rest of the editor and go through onChoose / onOpen /
// onRemove. A copy the Host refuses shows its text in the target column's header for 3 seconds.
//
// Thread: message thread only.

#include "editor/EditorBinding.h"
#include "editor/Knob.h"
#include "editor/ParameterLinks.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace osv
{
class BandColumn : public juce::Component
{
public:
    static constexpr int kSlots = 8;
    static constexpr int kSlotHeight = 24;
    static constexpr int kSlotPitch = 27;      // slot height and the gap after it
    static constexpr int kDotZone = 24;        // a slot's left part: on/off dot
    static constexpr int kMarkZone = 22;       // a slot's right part: remove mark; left of it, the window icon
    static constexpr int kDragThreshold = 5;   // pixels before a press on a slot becomes a drag
    static constexpr int kWarningMs = 3000;

    //==============================================================================
    // One slot row: shows the band's slot at `index` and takes the clicks and drags on it.
    class Slot : public juce::Component,
                 public juce::TooltipClient
    {
    public:
        Slot (BandColumn& owner, int index);
        ~Slot() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        juce::String getTooltip() override;

        // The text the slot writes: "" when empty, the plug-in's name, or "MISSING: name" (in the
        // language of the moment) for a plug-in not installed here.
        juce::String shownText() const;

    private:
        // The visible column under the mouse among this column's siblings; null outside all of them.
        BandColumn* columnUnder (const juce::MouseEvent& e) const;
        // Clears the drop marks of a drag that is over (dropped, cancelled or left every column).
        void clearDropTarget();

        // Only the left button acts; a drag released outside every column, or with Escape held, changes nothing.
        bool pressedWithLeft = false;
        bool dragging = false;
        bool cancelled = false;

        BandColumn& column;  // the owner
        const int index;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slot)
    };

    //==============================================================================
    // The column of `band` (clamped to 0 … 4), sharing the editor's binding.
    BandColumn (std::shared_ptr<const EditorBinding> binding, int band);
    // A column on its own, with a binding of its own.
    BandColumn (OskaveraAudioProcessor& processor, int band);
    ~BandColumn() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The tooltips of the buttons and knobs in the language of the moment, then a repaint.
    void applyLanguage();

    // Shows `text` in the header in place of the range for 3 seconds; a newer warning replaces it
    // and is not cleared by the older one's timer.
    void avisar (const juce::String& text);

    // The number of bands the header reads: the binding's band count, at least band + 1, at most 5.
    int shownBands() const;

    // The header's range text from the crossover parameters: "< 120 Hz", "120 Hz – 2.5 kHz", "> 2.5 kHz".
    juce::String rangeText() const;

    // Repaints the column when anything it shows changed since it last looked: the band count, the
    // crossovers, MIX and LEVEL, the language, the warning and every slot's plug-in and switch. The
    // editor asks a few times a second; a column with nothing new costs a comparison.
    void repaintIfChanged();

    // Outlines slot position `index` as where a dragged slot would land (-1: none) and repaints.
    void markDrop (int index);

    //==============================================================================
    std::function<void (int slot)> onChoose;  // click on an empty slot
    std::function<void (int slot)> onOpen;    // click on an occupied slot's name
    std::function<void (int slot)> onRemove;  // click on a slot's remove mark

    //==============================================================================
    // What the column shows and holds, to drive and check it.
    Slot& slot (int index) noexcept { return *slots[(size_t) index]; }
    juce::TextButton& soloButton() noexcept { return solo; }
    juce::TextButton& muteButton() noexcept { return mute; }
    juce::TextButton& bypassButton() noexcept { return bypass; }
    juce::TextButton& deltaButton() noexcept { return delta; }
    Knob& mixKnob() noexcept { return mixDial; }
    Knob& levelKnob() noexcept { return levelDial; }
    juce::Rectangle<int> headerArea() const noexcept { return headerBox; }
    juce::Rectangle<int> mixValueArea() const noexcept { return mixValueBox; }
    juce::Rectangle<int> levelValueArea() const noexcept { return levelValueBox; }
    const juce::String& warning() const noexcept { return warningText; }
    int dropIndex() const noexcept { return dropAt; }
    const BandColumn* dropTarget() const noexcept { return dropColumn; }

private:
    const SlotInfo& slotInfo (int index) const;
    juce::uint64 shownStateSignature() const;
    void drawKnob (juce::Graphics& g, const Knob& knob, juce::Rectangle<int> valueArea,
                   const juce::RangedAudioParameter& parameter, const juce::String& caption,
                   const juce::String& value, bool fromZero, juce::Colour colour) const;

    const std::shared_ptr<const EditorBinding> binding;  // shared with the editor and its other parts
    const int band;
    const EditorBinding::Band& parameters;               // this band's, in the binding
    std::array<std::unique_ptr<Slot>, kSlots> slots;

    juce::String warningText;           // empty = none
    int dropAt = -1;                    // where a dragged slot would land in this column; -1 = none
    BandColumn* dropColumn = nullptr;   // in the column a drag started from: the column under the mouse

    juce::TextButton solo { "SOLO" }, mute { "MUTE" }, bypass { "BYPASS" }, delta { "DELTA" };
    Knob mixDial, levelDial;

    std::unique_ptr<ButtonLink> soloLink, muteLink, bypassLink, deltaLink;
    std::unique_ptr<SliderLink> mixLink, levelLink;

    juce::Rectangle<int> headerBox, mixValueBox, levelValueBox;
    juce::uint64 lastSignature = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandColumn)
};
} // namespace osv
