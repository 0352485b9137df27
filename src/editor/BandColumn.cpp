#include "editor/BandColumn.h"

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "vocabulary/BandRoles.h"
#include "vocabulary/Format.h"
#include "engine/PluginProcessor.h"

#include <cstring>
#include <utility>

namespace osv
{
namespace
{
// Spanish first, then English, in the order applyLanguage reads them: solo, mute, bypass, delta,
// mix, level. The literals are split before "24" because a hex escape takes in every hex digit
// that follows, so the digits would otherwise join the last byte of the minus sign.
const char* const kTips[6][2] = {
    { "Escucha solo esta banda (y las dem\xc3\xa1s que tengan SOLO)",
      "Listen to this band only (and any other band with SOLO)" },
    { "Silencia esta banda", "Silences this band" },
    { "Salta los plugins de esta banda; la latencia sigue compensada",
      "Skips this band's plugins; latency stays compensated" },
    { "Escucha solo lo que cambian los plugins de esta banda (antes de NIVEL); las dem\xc3\xa1s callan\n"
      "Con varias, se suman. Manda sobre el DELTA general",
      "Hear only what this band's plugins change (before LEVEL); the other bands go quiet\n"
      "Several add up. Overrides the global DELTA" },
    { "MEZCLA: cu\xc3\xa1nto suenan los plugins frente a la banda limpia, alineadas\n"
      "Shift + arrastrar = fino \xc2\xb7 doble clic = 100 %",
      "MIX: how much of the plugins against the clean band, aligned\n"
      "Shift + drag = fine \xc2\xb7 double-click = 100 %" },
    { "NIVEL de la banda, de \xe2\x88\x92" "24 a +12 dB\nShift + arrastrar = fino \xc2\xb7 doble clic = 0 dB",
      "Band LEVEL, \xe2\x88\x92" "24 to +12 dB\nShift + drag = fine \xc2\xb7 double-click = 0 dB" },
};

// Takes a reference to an array of exactly two strings, so a row of another size does not compile.
juce::String trPair (const char* const (&pair)[2]) { return tr (pair[0], pair[1]); }

// Why a placeholder holds no running plug-in, for its tooltip: the code its slot keeps.
juce::String placeholderReason (const juce::String& code)
{
    if (code == SlotInfo::kRefusesMono)
        return tr ("Este plugin no acepta mono", "This plugin doesn't support mono");
    if (code == SlotInfo::kRefusesStereo)
        return tr ("Este plugin no acepta estéreo", "This plugin doesn't support stereo");
    if (code == SlotInfo::kNoAudioInput)
        return tr ("Este plugin no tiene entrada de audio", "This plugin has no audio input");
    if (code == SlotInfo::kNoAudioOutput)
        return tr ("Este plugin no tiene salida de audio", "This plugin has no audio output");
    if (code == SlotInfo::kUnconnectedPorts)
        return tr ("Este plugin tiene puertos que OSKAVERA no puede conectar",
                   "This plugin has ports OSKAVERA can't connect");
    // Also the answer for every code not matched above.
    return tr ("Este plugin no está en el equipo", "This plugin isn't on this computer");
}
} // namespace

//==============================================================================
BandColumn::BandColumn (std::shared_ptr<const EditorBinding> shared, int b)
    : binding (std::move (shared)),
      band (juce::jlimit (0, EditorBinding::kBands - 1, b)),
      parameters (binding->band[(size_t) band])
{
    for (auto* button : { &solo, &mute, &bypass, &delta })
    {
        // JUCE buttons do not flip their own state on a click unless told to, and these four are
        // on/off switches.
        button->setClickingTogglesState (true);
        addAndMakeVisible (*button);
    }
    for (auto* knob : { &mixDial, &levelDial })
    {
        addAndMakeVisible (*knob);
        // The column paints the dial, caption and value text itself, so a moved knob has to
        // repaint the column and not just its own area.
        knob->onValueChange = [this] { repaint(); };
    }
    for (int s = 0; s < kSlots; ++s)
    {
        slots[(size_t) s] = std::make_unique<Slot> (*this, s);
        addAndMakeVisible (*slots[(size_t) s]);
    }

    soloLink = std::make_unique<ButtonLink> (*parameters.solo, solo);
    muteLink = std::make_unique<ButtonLink> (*parameters.mute, mute);
    bypassLink = std::make_unique<ButtonLink> (*parameters.bypass, bypass);
    deltaLink = std::make_unique<ButtonLink> (*parameters.delta, delta);
    mixLink = std::make_unique<SliderLink> (*parameters.mix, mixDial);
    levelLink = std::make_unique<SliderLink> (*parameters.level, levelDial);

    // These resets have to agree with the double-click values quoted in kTips.
    mixDial.setDoubleClickReturnValue (true, 100.0);
    levelDial.setDoubleClickReturnValue (true, 0.0);
}

// For a column that shares no binding with others: it builds one of its own and hands it to the
// main constructor.
BandColumn::BandColumn (OskaveraAudioProcessor& processor, int b)
    : BandColumn (std::make_shared<const EditorBinding> (processor), b)
{
}

BandColumn::~BandColumn()
{
    // The links go first (they listen to the controls), then the slots.
    soloLink.reset();
    muteLink.reset();
    bypassLink.reset();
    deltaLink.reset();
    mixLink.reset();
    levelLink.reset();
}

const SlotInfo& BandColumn::slotInfo (int index) const
{
    // The index is not checked here; callers keep it within 0 ... kSlots - 1.
    return binding->processor.host.slots[band][index];
}

// Controls hold their tooltips as finished text, so this has to run after construction and again
// after each language change. Slots need no such call, because getTooltip builds theirs on
// request.
void BandColumn::applyLanguage()
{
    solo.setTooltip (trPair (kTips[0]));
    mute.setTooltip (trPair (kTips[1]));
    bypass.setTooltip (trPair (kTips[2]));
    delta.setTooltip (trPair (kTips[3]));
    mixDial.setTooltip (trPair (kTips[4]));
    levelDial.setTooltip (trPair (kTips[5]));
    repaint();
}

juce::uint64 BandColumn::shownStateSignature() const
{
    // FNV-1a over the bits of everything the column paints from outside itself.
    juce::uint64 h = 14695981039346656037ull;
    const auto mix = [&h] (juce::uint64 value) { h = (h ^ value) * 1099511628211ull; };
    const auto bits = [] (const std::atomic<float>* p)
    { const float v = p->load (std::memory_order_relaxed); juce::uint32 u; std::memcpy (&u, &v, sizeof u); return (juce::uint64) u; };
    mix (bits (binding->rawBands));
    double cuts[EditorBinding::kCuts];
    binding->shownCuts (cuts);
    for (double cut : cuts)
    {
        juce::uint64 u;
        std::memcpy (&u, &cut, sizeof u);
        mix (u);
    }
    mix (bits (parameters.rawMix));
    mix (bits (parameters.rawLevel));
    mix (prefs().langEn() ? 1u : 2u);
    mix ((juce::uint64) warningText.hashCode64());
    for (const auto& slot : binding->processor.host.slots[band])
    {
        mix ((juce::uint64) slot.description.name.hashCode64());
        mix ((juce::uint64) reinterpret_cast<juce::pointer_sized_uint> (slot.instance.get()));
        mix (slot.on ? 1u : 2u);
    }
    return h;
}

// Repaints once per change however often it is called. Repaints started elsewhere, such as by a
// knob, leave lastSignature alone, so the next call may paint the same change once more.
void BandColumn::repaintIfChanged()
{
    if (const auto signature = shownStateSignature(); signature != lastSignature)
    {
        lastSignature = signature;
        repaint();
    }
}

int BandColumn::shownBands() const
{
    // The result is always greater than band, so a column beyond the current count is drawn as the
    // top band: with 3 bands in use, the column with index 3 counts 4. bandRole and rangeText rely
    // on this.
    return juce::jmin (EditorBinding::kBands, juce::jmax (binding->bandCount(), band + 1));
}

juce::String BandColumn::rangeText() const
{
    // Crossover i, counted from 1, where the splitters cut.
    double cuts[EditorBinding::kCuts];
    binding->shownCuts (cuts);
    const auto cut = [&cuts] (int i) { return hzLabel (cuts[i - 1]); };
    if (band == 0)
        return "< " + cut (1);
    if (band == shownBands() - 1)
        return "> " + cut (band);
    return cut (band) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")) + cut (band + 1);
}

// Shows a message in the header in place of the frequency range, then takes it down after
// kWarningMs.
void BandColumn::avisar (const juce::String& text)
{
    warningText = text;
    repaint();
    // The column may be deleted before the delay ends, so the callback holds a SafePointer and not
    // a bare this.
    juce::Timer::callAfterDelay (kWarningMs, [safe = juce::Component::SafePointer<BandColumn> (this), text]
    {
        // A different warning may have replaced this one meanwhile; it then stays up until its own
        // delay ends.
        if (safe != nullptr && safe->warningText == text)
        {
            safe->warningText.clear();
            safe->repaint();
        }
    });
}

// An index of -1 removes the mark. Each slot compares dropAt with its own index when it paints,
// and repainting the column repaints the slots as well.
void BandColumn::markDrop (int index)
{
    dropAt = index;
    repaint();
}

//==============================================================================
void BandColumn::resized()
{
    auto area = getLocalBounds().reduced (10, 8);  // inner area: 10 at the sides, 8 top and bottom

    headerBox = area.removeFromTop (20);
    area.removeFromTop (6);
    for (auto& slot : slots)
    {
        slot->setBounds (area.removeFromTop (kSlotHeight));
        // The gap follows the last slot too, so the buttons start that gap plus 7 below the stack.
        area.removeFromTop (kSlotPitch - kSlotHeight);
    }
    area.removeFromTop (7);

    // 2 × 2 grid of 60 × 24 buttons in a strip 124 wide.
    auto grid = area.removeFromLeft (124);
    const int gridTop = grid.getY();
    // Columns are 60 + 4 apart and rows 24 + 5. The intersection trims buttons in a column too
    // small for the grid, so that they do not spill over their neighbours.
    solo.setBounds (juce::Rectangle<int> (grid.getX(), gridTop, 60, 24).getIntersection (grid));
    mute.setBounds (juce::Rectangle<int> (grid.getX() + 64, gridTop, 60, 24).getIntersection (grid));
    bypass.setBounds (juce::Rectangle<int> (grid.getX(), gridTop + 29, 60, 24).getIntersection (grid));
    delta.setBounds (juce::Rectangle<int> (grid.getX() + 64, gridTop + 29, 60, 24).getIntersection (grid));

    // Knobs right of the grid: caption row, knob, value row at the bottom of the inner area.
    area.removeFromLeft (8);
    auto knobs = area;
    // The caption row has no rectangle of its own; drawKnob finds it again by going 14 up from the
    // knob's top, so the two figures must match.
    knobs.removeFromTop (14);
    const auto valueRow = knobs.removeFromBottom (16);
    const int side = juce::jmax (0, knobs.getHeight());

    auto halves = area;
    auto mixHalf = halves.removeFromLeft (halves.getWidth() / 2);
    // Takes the mix half's width and not whatever is left, so both halves are equal: a width of
    // 101 gives 50 and 50, with one pixel unused.
    auto levelHalf = halves.removeFromLeft (mixHalf.getWidth());

    const auto place = [&] (Knob& knob, juce::Rectangle<int> half, juce::Rectangle<int>& valueArea)
    {
        // The knob is a square as high as the free space. In a narrower half it overhangs equally
        // on both sides: a side of 50 in a half of 40 starts 5 to the left.
        knob.setBounds (half.getX() + (half.getWidth() - side) / 2, knobs.getY(), side, side);
        // Four pixels wider on each side than the half, to give the value text more room.
        valueArea = juce::Rectangle<int> (half.getX() - 4, valueRow.getY(), half.getWidth() + 8, valueRow.getHeight());
    };
    place (mixDial, mixHalf, mixValueBox);
    place (levelDial, levelHalf, levelValueBox);
}

//==============================================================================
void BandColumn::paint (juce::Graphics& g)
{
    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const int n = shownBands();
    // The role depends on the number of bands as well as the position, so a column can change
    // colour when the count changes.
    const auto colour = roleColour (bandRole (n, band));

    // Header: dot, role, range or warning.
    const auto header = headerBox.toFloat();
    // Normally 5 from the left edge; in a header narrower than 10 the dot is centred in what there
    // is.
    const float dotX = header.getX() + juce::jmin (header.getWidth(), 10.0f) / 2.0f;
    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ dotX, header.getCentreY() }));

    const auto textArea = headerBox.withTrimmedLeft (16);
    g.setColour (ui::text);
    g.setFont (ui::bold (12.0f));
    g.drawText (roleName (bandRole (n, band)), textArea, juce::Justification::centredLeft, true);

    if (warningText.isNotEmpty())
    {
        // Beside the band's name, never over it: a long warning (Spanish, narrow columns) wraps or shrinks.
        constexpr int kGap = 8;
        // Must be measured with the same font that drew the name above, or the warning would start
        // in the wrong place.
        const int nameWidth = ui::bold (12.0f).getStringWidth (roleName (bandRole (n, band)));
        g.setColour (ui::warn);
        g.setFont (ui::bold (11.0f));
        g.drawFittedText (warningText, textArea.withTrimmedLeft (nameWidth + kGap), juce::Justification::centredRight, 2, 0.7f);
    }
    else
    {
        g.setColour (ui::textDim);
        g.setFont (juce::Font (11.0f));
        // Shares textArea with the band's name, which is aligned left while the range is aligned
        // right.
        g.drawText (rangeText(), textArea, juce::Justification::centredRight, true);
    }

    const float mix = parameters.rawMix->load();
    const float level = parameters.rawLevel->load();
    drawKnob (g, mixDial, mixValueBox, *parameters.mix, tr ("MEZCLA", "MIX"), num (mix, 0) + " %", false, colour);
    // Only the level knob passes true for fromZero: its range runs through 0 dB, while the mix
    // starts at 0.
    drawKnob (g, levelDial, levelValueBox, *parameters.level, tr ("NIVEL", "LEVEL"), dbLabel (level), true, colour);
}

void BandColumn::drawKnob (juce::Graphics& g, const Knob& knob, juce::Rectangle<int> valueArea,
                           const juce::RangedAudioParameter& parameter, const juce::String& caption,
                           const juce::String& value, bool fromZero, juce::Colour colour) const
{
    paintKnob (g, knob, parameter, colour, fromZero);

    g.setColour (ui::textDim);
    g.setFont (ui::bold (10.0f));
    g.drawText (caption, juce::Rectangle<int> (valueArea.getX(), knob.getY() - 14, valueArea.getWidth(), 12),
                juce::Justification::centred, false);

    g.setColour (ui::text);
    g.setFont (juce::Font (12.0f));
    g.drawText (value, valueArea, juce::Justification::centred, false);
}

//==============================================================================
BandColumn::Slot::Slot (BandColumn& owner, int i) : column (owner), index (i)
{
    // paint picks its colours by isMouseOver, so the slot has to be redrawn when the mouse enters
    // or leaves.
    setRepaintsOnMouseActivity (true);
}

BandColumn::Slot::~Slot() = default;

// Finds the visible column under the mouse, or null. JUCE keeps sending drag events to the
// component that was pressed, so the source slot has to look for the target itself.
BandColumn* BandColumn::Slot::columnUnder (const juce::MouseEvent& e) const
{
    if (auto* body = column.getParentComponent())
    {
        // Bounds of sibling columns are in their parent's coordinates, so the position is
        // converted to those first.
        const auto at = e.getEventRelativeTo (body).getPosition();
        for (auto* child : body->getChildren())
            if (auto* other = dynamic_cast<BandColumn*> (child))
                if (other->isVisible() && other->getBounds().contains (at))
                    return other;
    }
    return nullptr;
}

void BandColumn::Slot::clearDropTarget()
{
    // Forgets the target and removes its mark in one step; does nothing when no column is
    // targeted.
    if (auto* target = std::exchange (column.dropColumn, nullptr))
        target->markDrop (-1);
}

void BandColumn::Slot::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button on its own starts a gesture; after any other press, mouseDrag and
    // mouseUp return at once.
    pressedWithLeft = e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown() && ! e.mods.isMiddleButtonDown();
    dragging = cancelled = false;
    column.dropAt = -1;
    column.dropColumn = nullptr;
}

void BandColumn::Slot::mouseDrag (const juce::MouseEvent& e)
{
    // Short movements stay a click. Once dragging has begun the distance no longer matters, so
    // coming back to the start does not turn it into a click again. Empty slots cannot be dragged.
    if (! pressedWithLeft || cancelled || column.slotInfo (index).isEmpty()
        || (! dragging && e.getDistanceFromDragStart() < kDragThreshold))
        return;
    dragging = true;

    if (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey))
    {
        // Cancels for the rest of the gesture, even if Escape is let go. dragging stays true, so
        // that the release is not taken for a click.
        cancelled = true;
        clearDropTarget();
        return;
    }

    auto* target = columnUnder (e);
    // Takes the mark off the column just left, so that no two columns show one at once.
    if (column.dropColumn != nullptr && column.dropColumn != target)
        clearDropTarget();
    if (target == nullptr)
        return;  // outside every column: nothing to drop onto
    column.dropColumn = target;

    bool full = true;
    for (int s = 0; s < kSlots; ++s)
        full = full && ! target->slotInfo (s).isEmpty();

    // Reordering within the band needs no free slot, so a full column turns away only drags from
    // elsewhere. It stays the target but without a mark, and mouseUp then finds -1 and copies
    // nothing.
    if (target != &column && full)
    {
        target->markDrop (-1);
    }
    else
    {
        // Counted from the top of the first slot, so one and a half pitches give slot 1. Positions
        // above the stack give 0 and those below it give the last slot.
        const int dy = e.getEventRelativeTo (target).getPosition().y - target->slots[0]->getY();
        target->markDrop (dy < -(kSlotPitch - 1) ? 0 : juce::jmin (dy / kSlotPitch, kSlots - 1));
    }
}

void BandColumn::Slot::mouseUp (const juce::MouseEvent& e)
{
    // Uses up the press, so a release with no left press before it does nothing.
    if (! std::exchange (pressedWithLeft, false))
        return;
    auto& host = column.binding->processor.host;

    if (dragging)
    {
        // Released outside every column, or with Escape: the drag changes nothing.
        auto* target = column.dropColumn;
        // Has to be read before clearDropTarget, which sets the target's dropAt back to -1.
        const int idx = target != nullptr ? target->dropAt : -1;
        // mouseDrag sees Escape only while the mouse moves, so the key is checked once more at the
        // release.
        const bool drop = target != nullptr && ! cancelled && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey);
        clearDropTarget();
        dragging = false;
        if (drop && target == &column)
        {
            if (idx >= 0 && idx != index)
                host.move (column.band, index, idx);
        }
        else if (drop && idx >= 0)
        {
            juce::String error;
            // A failed copy is reported in the header of the column that was to receive it, not in
            // the source.
            if (! host.copy (column.band, index, target->band, idx, error))
                target->avisar (error);
        }
        column.repaint();
        return;
    }

    const auto& info = column.slotInfo (index);
    // From here on it was a plain click, and its horizontal position decides what it does.
    const int x = e.getPosition().x;
    if (info.isEmpty())
    {
        if (column.onChoose)
            column.onChoose (index);
        return;
    }
    // Tested before the placeholder case, so that a plug-in that could not be loaded can still be
    // removed. Its other zones do nothing, as there is no plug-in to switch or open.
    if (x >= getWidth() - kMarkZone)
    {
        if (column.onRemove)
            column.onRemove (index);
    }
    else if (info.isPlaceholder())
    {
        return;
    }
    else if (x < kDotZone)
    {
        host.toggle (column.band, index);
    }
    else if (column.onOpen)
    {
        column.onOpen (index);
    }
    column.repaint();
}

// Built from the slot's present state each time it is asked for, so it follows the language and
// the slot without being updated.
juce::String BandColumn::Slot::getTooltip()
{
    const auto& info = column.slotInfo (index);
    if (info.isEmpty())
        return tr ("Hueco vacío: clic para elegir un plugin", "Empty slot: click to choose a plugin");
    if (info.isPlaceholder())
        return placeholderReason (info.unavailable)
               + tr ("; su ajuste se guarda tal cual con la sesión\n× = quitar",
                     "; its settings are kept as they were with the session\n× = remove");
    return tr ("Clic = abrir su ventana · punto = encender o apagar · × = quitar\n"
               "Arrastrar = cambiar de orden en la banda; a otra banda = copiar",
               "Click = open its window · dot = turn on or off · × = remove\n"
               "Drag = reorder within the band; to another band = copy");
}

juce::String BandColumn::Slot::shownText() const
{
    const auto& info = column.slotInfo (index);
    if (info.isPlaceholder())
        return tr ("FALTA: ", "MISSING: ") + info.description.name;
    return info.description.name;
}

void BandColumn::Slot::paint (juce::Graphics& g)
{
    const auto& info = column.slotInfo (index);
    const int w = getWidth(), h = getHeight();
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
    const bool over = isMouseOver();

    // The dot gets its width first, then the remove mark, then the window icon from what remains.
    // A slot narrower than kDotZone leaves the other two with zero width, never a negative one.
    // mouseUp tests clicks against the same constants, so drawing and clicking have to change
    // together.
    const int dotWidth = juce::jmin (kDotZone, w);
    const auto dotZone = juce::Rectangle<int> (0, 0, dotWidth, h);
    const auto markZone = juce::Rectangle<int> (juce::jmax (dotWidth, w - kMarkZone), 0,
                                                juce::jmin (kMarkZone, w - dotWidth), h);
    const auto iconZone = juce::Rectangle<int> (juce::jmax (dotWidth, markZone.getX() - kMarkZone), 0,
                                                juce::jmin (kMarkZone, markZone.getX() - dotWidth), h);

    // Shared by the two occupied states; an empty slot has nothing to remove.
    const auto drawMark = [&]
    {
        const auto c = markZone.toFloat().getCentre();
        g.setColour (ui::textDim);
        g.drawLine (c.x - 3.5f, c.y - 3.5f, c.x + 3.5f, c.y + 3.5f, 1.5f);
        g.drawLine (c.x - 3.5f, c.y + 3.5f, c.x + 3.5f, c.y - 3.5f, 1.5f);
    };

    if (info.isEmpty())
    {
        g.setColour (ui::panel2.withAlpha (over ? 0.7f : 0.4f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (ui::textDim.withAlpha (0.6f));
        g.setFont (juce::Font (10.0f));
        g.drawText (juce::String (index + 1), dotZone, juce::Justification::centred, false);
        g.setColour (over ? ui::accent : ui::textDim);
        g.setFont (ui::bold (15.0f));
        g.drawText ("+", getLocalBounds(), juce::Justification::centred, false);
    }
    else if (info.isPlaceholder())
    {
        g.setColour (ui::panel2.withAlpha (0.5f));
        g.fillRoundedRectangle (box, 4.0f);
        drawMark();
        g.setColour (ui::textDim);
        g.setFont (ui::bold (11.0f));
        // Without a window icon, the name may run up to 4 pixels before the remove mark.
        g.drawText (shownText(),
                    juce::Rectangle<int> (kDotZone, 0, markZone.getX() - 4 - kDotZone, h),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (over ? ui::panel2.brighter (0.1f) : ui::panel2);
        g.fillRoundedRectangle (box, 4.0f);

        g.setColour (info.on ? ui::accent : ui::panel2.brighter (0.35f));
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (dotZone.toFloat().getCentre()));

        drawMark();

        // A small window with a filled title bar. It has no click zone of its own: a click there
        // opens the plug-in, as one on the name does.
        const auto icon = juce::Rectangle<float> (11.0f, 9.0f).withCentre (iconZone.toFloat().getCentre());
        g.setColour (ui::textDim);
        g.drawRoundedRectangle (icon, 1.5f, 1.2f);
        g.fillRect (icon.withHeight (2.5f));

        g.setColour (info.on ? ui::text : ui::textDim);
        g.setFont (ui::bold (11.0f));
        g.drawText (shownText(), juce::Rectangle<int> (kDotZone, 0, iconZone.getX() - 4 - kDotZone, h),
                    juce::Justification::centredLeft, true);
    }

    // Drawn last so that the outline lies over all three kinds of slot, the one being dragged
    // included.
    if (column.dropAt == index)
    {
        g.setColour (ui::accent);
        g.drawRoundedRectangle (juce::Rectangle<float> (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f), 4.0f, 1.5f);
    }
}
} // namespace osv
