#include "editor/BandColumn.h"

#include "appearance/KnobPainter.h"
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
const SlotInfo& slotOf (const BandColumn& column, int index)
{
    return column.processor.host.slots[column.band][index];
}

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
    return tr ("Este plugin no está en el equipo", "This plugin isn't on this computer");
}
} // namespace

//==============================================================================
BandColumn::BandColumn (OskaveraAudioProcessor& p, int b)
    : processor (p), band (juce::jlimit (0, Host::kMaxBands - 1, b))
{
    auto& tree = processor.parameters;
    rawBands = tree.getRawParameterValue ("bands");
    for (int i = 0; i < 4; ++i)
        rawCuts[i] = tree.getRawParameterValue ("cut" + juce::String (i + 1));
    rawMix = tree.getRawParameterValue ("mix" + juce::String (band));
    rawLevel = tree.getRawParameterValue ("level" + juce::String (band));

    for (auto* button : { &soloButton, &muteButton, &bypassButton, &deltaButton })
    {
        button->setClickingTogglesState (true);
        addAndMakeVisible (*button);
    }
    for (auto* knob : { &mixKnob, &levelKnob })
    {
        addAndMakeVisible (*knob);
        knob->onValueChange = [this] { repaint(); };
    }
    for (int s = 0; s < kSlots; ++s)
    {
        slots[(size_t) s] = std::make_unique<Slot> (*this, s);
        addAndMakeVisible (*slots[(size_t) s]);
    }

    soloLink = std::make_unique<ButtonLink> (parameter ("solo"), soloButton);
    muteLink = std::make_unique<ButtonLink> (parameter ("mute"), muteButton);
    bypassLink = std::make_unique<ButtonLink> (parameter ("bypass"), bypassButton);
    deltaLink = std::make_unique<ButtonLink> (parameter ("delta"), deltaButton);
    mixLink = std::make_unique<SliderLink> (parameter ("mix"), mixKnob);
    levelLink = std::make_unique<SliderLink> (parameter ("level"), levelKnob);

    mixKnob.setDoubleClickReturnValue (true, 100.0);
    levelKnob.setDoubleClickReturnValue (true, 0.0);
}

BandColumn::~BandColumn()
{
    // The attachments go first (they listen to the controls), then the slots.
    soloLink.reset();
    muteLink.reset();
    bypassLink.reset();
    deltaLink.reset();
    mixLink.reset();
    levelLink.reset();
}

juce::RangedAudioParameter& BandColumn::parameter (const char* prefix) const
{
    auto* p = processor.parameters.getParameter (juce::String (prefix) + juce::String (band));
    jassert (p != nullptr);
    return *p;
}

juce::uint64 BandColumn::shownStateSignature() const
{
    // FNV-1a over the bits of everything the column paints from outside itself.
    juce::uint64 h = 14695981039346656037ull;
    const auto mix = [&h] (juce::uint64 value) { h = (h ^ value) * 1099511628211ull; };
    const auto bits = [] (const std::atomic<float>* p)
    { const float v = p->load (std::memory_order_relaxed); juce::uint32 u; std::memcpy (&u, &v, sizeof u); return (juce::uint64) u; };
    mix (bits (rawBands));
    for (auto* cut : rawCuts)
        mix (bits (cut));
    mix (bits (rawMix));
    mix (bits (rawLevel));
    mix (prefs().langEn() ? 1u : 2u);
    mix ((juce::uint64) warning.hashCode64());
    for (const auto& slot : processor.host.slots[band])
    {
        mix ((juce::uint64) slot.description.name.hashCode64());
        mix ((juce::uint64) reinterpret_cast<juce::pointer_sized_uint> (slot.instance.get()));
        mix (slot.on ? 1u : 2u);
    }
    return h;
}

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
    const int count = (int) processor.parameters.getRawParameterValue ("bands")->load() + 2;
    return juce::jmin (Host::kMaxBands, juce::jmax (count, band + 1));
}

juce::String BandColumn::rangeText() const
{
    const auto cut = [this] (int i)
    { return hzLabel (processor.parameters.getRawParameterValue ("cut" + juce::String (i))->load()); };
    if (band == 0)
        return "< " + cut (1);
    if (band == shownBands() - 1)
        return "> " + cut (band);
    return cut (band) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")) + cut (band + 1);
}

void BandColumn::avisar (const juce::String& text)
{
    warning = text;
    repaint();
    juce::Timer::callAfterDelay (kWarningMs, [safe = juce::Component::SafePointer<BandColumn> (this), text]
    {
        if (safe != nullptr && safe->warning == text)
        {
            safe->warning.clear();
            safe->repaint();
        }
    });
}

//==============================================================================
void BandColumn::resized()
{
    auto area = getLocalBounds().reduced (10, 8);  // inner area: 10 at the sides, 8 top and bottom

    headerArea = area.removeFromTop (20);
    area.removeFromTop (6);
    for (auto& slot : slots)
    {
        slot->setBounds (area.removeFromTop (kSlotHeight));
        area.removeFromTop (kSlotPitch - kSlotHeight);
    }
    area.removeFromTop (7);

    // 2 × 2 grid of 60 × 24 buttons in a strip 124 wide.
    auto grid = area.removeFromLeft (124);
    const int gridTop = grid.getY();
    soloButton.setBounds (juce::Rectangle<int> (grid.getX(), gridTop, 60, 24).getIntersection (grid));
    muteButton.setBounds (juce::Rectangle<int> (grid.getX() + 64, gridTop, 60, 24).getIntersection (grid));
    bypassButton.setBounds (juce::Rectangle<int> (grid.getX(), gridTop + 29, 60, 24).getIntersection (grid));
    deltaButton.setBounds (juce::Rectangle<int> (grid.getX() + 64, gridTop + 29, 60, 24).getIntersection (grid));

    // Knobs right of the grid: caption row, knob, value row at the bottom of the inner area.
    area.removeFromLeft (8);
    auto knobs = area;
    knobs.removeFromTop (14);
    const auto valueRow = knobs.removeFromBottom (16);
    const int side = juce::jmax (0, knobs.getHeight());

    auto halves = area;
    auto mixHalf = halves.removeFromLeft (halves.getWidth() / 2);
    auto levelHalf = halves.removeFromLeft (mixHalf.getWidth());

    const auto place = [&] (Knob& knob, juce::Rectangle<int> half, juce::Rectangle<int>& valueArea)
    {
        knob.setBounds (half.getX() + (half.getWidth() - side) / 2, knobs.getY(), side, side);
        valueArea = juce::Rectangle<int> (half.getX() - 4, valueRow.getY(), half.getWidth() + 8, valueRow.getHeight());
    };
    place (mixKnob, mixHalf, mixValueArea);
    place (levelKnob, levelHalf, levelValueArea);
}

//==============================================================================
void BandColumn::paint (juce::Graphics& g)
{
    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const int n = shownBands();
    const auto colour = roleColour (bandRole (n, band));

    // Header: dot, role, range or warning.
    const auto header = headerArea.toFloat();
    const float dotX = header.getX() + juce::jmin (header.getWidth(), 10.0f) / 2.0f;
    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ dotX, header.getCentreY() }));

    const auto textArea = headerArea.withTrimmedLeft (16);
    g.setColour (ui::text);
    g.setFont (ui::bold (12.0f));
    g.drawText (roleName (bandRole (n, band)), textArea, juce::Justification::centredLeft, true);

    if (warning.isNotEmpty())
    {
        // Beside the band's name, never over it: a long warning (Spanish, narrow columns) wraps or shrinks.
        constexpr int kGap = 8;
        const int nameWidth = ui::bold (12.0f).getStringWidth (roleName (bandRole (n, band)));
        g.setColour (ui::warn);
        g.setFont (ui::bold (11.0f));
        g.drawFittedText (warning, textArea.withTrimmedLeft (nameWidth + kGap), juce::Justification::centredRight, 2, 0.7f);
    }
    else
    {
        g.setColour (ui::textDim);
        g.setFont (juce::Font (11.0f));
        g.drawText (rangeText(), textArea, juce::Justification::centredRight, true);
    }

    const float mix = processor.parameters.getRawParameterValue ("mix" + juce::String (band))->load();
    const float level = processor.parameters.getRawParameterValue ("level" + juce::String (band))->load();
    drawKnob (g, mixKnob, mixValueArea, "mix", tr ("MEZCLA", "MIX"), num (mix, 0) + " %", false, colour);
    drawKnob (g, levelKnob, levelValueArea, "level", tr ("NIVEL", "LEVEL"),
              (level > 0.04f ? "+" : "") + num (level, 1) + " dB", true, colour);
}

void BandColumn::drawKnob (juce::Graphics& g, const Knob& knob, juce::Rectangle<int> valueArea, const char* prefix,
                           const juce::String& caption, const juce::String& value, bool originMark,
                           juce::Colour colour) const
{
    auto& p = parameter (prefix);
    const auto bounds = knob.getBounds().toFloat();
    const float side = juce::jmax (0.0f, juce::jmin (bounds.getWidth(), bounds.getHeight()) - 4.0f);
    float origin = -1.0f;
    if (originMark)
    {
        const float zero = p.convertTo0to1 (0.0f);
        origin = zero > 0.0f ? zero : -1.0f;
    }
    fam::drawKnobIn (g, juce::Rectangle<float> (side, side).withCentre (bounds.getCentre()), p.getValue(), origin,
                     colour, { ui::panel2, ui::text, ui::textDim }, false, true);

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
    setRepaintsOnMouseActivity (true);
}

BandColumn::Slot::~Slot() = default;

BandColumn* BandColumn::Slot::columnUnder (const juce::MouseEvent& e) const
{
    if (auto* body = column.getParentComponent())
    {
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
    if (auto* target = std::exchange (column.dropTarget, nullptr))
    {
        target->dropIndex = -1;
        target->repaint();
    }
}

void BandColumn::Slot::mouseDown (const juce::MouseEvent& e)
{
    pressedWithLeft = e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown() && ! e.mods.isMiddleButtonDown();
    dragging = cancelled = false;
    column.dropIndex = -1;
    column.dropTarget = nullptr;
}

void BandColumn::Slot::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressedWithLeft || cancelled || slotOf (column, index).isEmpty()
        || (! dragging && e.getDistanceFromDragStart() < kDragThreshold))
        return;
    dragging = true;

    if (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey))
    {
        cancelled = true;
        clearDropTarget();
        return;
    }

    auto* target = columnUnder (e);
    if (column.dropTarget != nullptr && column.dropTarget != target)
        clearDropTarget();
    if (target == nullptr)
        return;  // outside every column: nothing to drop onto
    column.dropTarget = target;

    bool full = true;
    for (int s = 0; s < kSlots; ++s)
        full = full && ! slotOf (*target, s).isEmpty();

    if (target != &column && full)
    {
        target->dropIndex = -1;
    }
    else
    {
        const int dy = e.getEventRelativeTo (target).getPosition().y - target->slots[0]->getY();
        target->dropIndex = dy < -(kSlotPitch - 1) ? 0 : juce::jmin (dy / kSlotPitch, kSlots - 1);
    }
    target->repaint();
}

void BandColumn::Slot::mouseUp (const juce::MouseEvent& e)
{
    if (! std::exchange (pressedWithLeft, false))
        return;
    auto& host = column.processor.host;

    if (dragging)
    {
        // Released outside every column, or with Escape: the drag changes nothing.
        auto* target = column.dropTarget;
        const int idx = target != nullptr ? target->dropIndex : -1;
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
            if (! host.copy (column.band, index, target->band, idx, error))
                target->avisar (error);
        }
        column.repaint();
        return;
    }

    const auto& info = slotOf (column, index);
    const int x = e.getPosition().x;
    if (info.isEmpty())
    {
        if (column.onChoose)
            column.onChoose (index);
        return;
    }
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

juce::String BandColumn::Slot::getTooltip()
{
    const auto& info = slotOf (column, index);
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
    const auto& info = slotOf (column, index);
    if (info.isPlaceholder())
        return tr ("FALTA: ", "MISSING: ") + info.description.name;
    return info.description.name;
}

void BandColumn::Slot::paint (juce::Graphics& g)
{
    const auto& info = slotOf (column, index);
    const int w = getWidth(), h = getHeight();
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
    const bool over = isMouseOver();

    const int dotWidth = juce::jmin (kDotZone, w);
    const auto dotZone = juce::Rectangle<int> (0, 0, dotWidth, h);
    const auto markZone = juce::Rectangle<int> (juce::jmax (dotWidth, w - kMarkZone), 0,
                                                juce::jmin (kMarkZone, w - dotWidth), h);
    const auto iconZone = juce::Rectangle<int> (juce::jmax (dotWidth, markZone.getX() - kMarkZone), 0,
                                                juce::jmin (kMarkZone, markZone.getX() - dotWidth), h);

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

        const auto icon = juce::Rectangle<float> (11.0f, 9.0f).withCentre (iconZone.toFloat().getCentre());
        g.setColour (ui::textDim);
        g.drawRoundedRectangle (icon, 1.5f, 1.2f);
        g.fillRect (icon.withHeight (2.5f));

        g.setColour (info.on ? ui::text : ui::textDim);
        g.setFont (ui::bold (11.0f));
        g.drawText (shownText(), juce::Rectangle<int> (kDotZone, 0, iconZone.getX() - 4 - kDotZone, h),
                    juce::Justification::centredLeft, true);
    }

    if (column.dropIndex == index)
    {
        g.setColour (ui::accent);
        g.drawRoundedRectangle (juce::Rectangle<float> (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f), 4.0f, 1.5f);
    }
}
} // namespace osv
