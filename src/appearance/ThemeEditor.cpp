/*
 * Turns clicks on eight colour swatches into palette changes. pick() opens a selector whose
 * changes arrive in setWorkingColour(), which updates the working colours, the swatch and the
 * shared palette, then tells the opener through onChange. Until save() writes the working colours
 * to an XML file and applies it through ponPropio(), the picks live in memory; cancel() overwrites
 * them with the remembered theme. Both can end in runClose(), after which the editor may no longer
 * exist. Layout, painting and hit testing all start from cardBounds(), so a drag only changes the
 * offset and lays out again.
 */
#include "appearance/ThemeEditor.h"

#include "appearance/Palette.h"
#include "appearance/Themes.h"

namespace ui::tema
{
namespace
{
constexpr int kMargin = 20;        // card edge to its contents
constexpr int kCardInset = 10;     // default distance of the card's bottom-right corner from the editor's
constexpr int kEdgeGap = 4;        // colour picker's edge gap
constexpr int kPickerWidth = 260, kPickerHeight = 300;
} // namespace

//==============================================================================
Editor::Swatch::Swatch (int roleIndex, juce::Colour initial) : colour (initial), role (roleIndex)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Editor::Swatch::paint (juce::Graphics& g)
{
    // One pixel is left free on each side for the outline, so a 44 x 26 swatch fills 42 x 24. The
    // lower limit of 0 keeps the rectangle valid before the swatch has a size.
    const auto area = juce::Rectangle<float> (1.0f, 1.0f, juce::jmax (0.0f, (float) getWidth() - 2.0f),
                                              juce::jmax (0.0f, (float) getHeight() - 2.0f));
    g.setColour (colour);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (ui::text.withAlpha (isMouseOver() ? 0.9f : 0.35f));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
}

void Editor::Swatch::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, even when the pointer has left it;
    // this test lets the user drag off a swatch to give up the click.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick (role);
}

//==============================================================================
Editor::LivePicker::LivePicker()
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                            kEdgeGap)
{
    addChangeListener (this);
}

Editor::LivePicker::~LivePicker()
{
    // Deregistered while the LivePicker part still exists: the base classes are destroyed after
    // this body and must not call back into it.
    removeChangeListener (this);
}

void Editor::LivePicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onColour)
        onColour (getCurrentColour());
}

//==============================================================================
Editor::Editor (gratis::Prefs& p)
    : prefs (p),
      name (puesto().upToLastOccurrenceOf (".", false, false)),
      working (currentPalette())
{
    // A marker without a dot is a whole file name; upToLastOccurrenceOf gives it back unchanged.
    for (int i = 0; i < 8; ++i)
    {
        // The index is the role everywhere: in the working colours, the swatches, the role names
        // and the XML attribute ids, so the four must keep one order.
        swatches[(size_t) i] = std::make_unique<Swatch> (i, working[(size_t) i]);
        swatches[(size_t) i]->onClick = [this] (int role) { pick (role); };
        addAndMakeVisible (*swatches[(size_t) i]);
    }

    nameEditor.setFont (ui::bold (13.0f));
    nameEditor.setInputRestrictions (fam::tema::kMaxNameLength);
    nameEditor.setText (name.isNotEmpty() ? name : osv::tr ("Mi tema", "My theme"), false);
    addAndMakeVisible (nameEditor);

    saveBtn.setButtonText (osv::tr ("GUARDAR", "SAVE"));
    cancelBtn.setButtonText (osv::tr ("CANCELAR", "CANCEL"));
    folderBtn.setButtonText (osv::tr ("CARPETA", "FOLDER"));
    saveBtn.getProperties().set ("colour", working[3].toString());  // drawn in the accent colour
    saveBtn.onClick = [this] { save(); };
    cancelBtn.onClick = [this] { cancel(); };
    folderBtn.onClick = [] { abreCarpeta(); };
    addAndMakeVisible (folderBtn);
    addAndMakeVisible (cancelBtn);
    addAndMakeVisible (saveBtn);

    // Has to come after the swatches are made: setSize() calls resized(), which dereferences all
    // eight.
    setSize (kCardWidth, kCardHeight);
}

Editor::~Editor() = default;

juce::Rectangle<int> Editor::cardBounds() const
{
    // By default the card's bottom-right corner sits kCardInset inside the editor's, moved by the drag
    // offset and kept inside the editor.
    const int w = getWidth(), h = getHeight();
    // In an editor 600 wide without a drag this is 580 - 430 = 150, so the card ends at 590, 10
    // short of the edge. A drag of +50 asks for 200 and is held at 600 - 440 = 160. At the default
    // width of 440 the upper limit is 0, so the card cannot move sideways.
    const int x = juce::jmax (0, juce::jmin (juce::jmax (w - kCardWidth, 0),
                                             dragOffset.x + juce::jmax (w - 2 * kCardInset, 0) - (kCardWidth - kCardInset)));
    const int y = juce::jmax (0, juce::jmin (juce::jmax (h - kCardHeight, 0),
                                             dragOffset.y + juce::jmax (h - 2 * kCardInset, 0) - (kCardHeight - kCardInset)));
    return { x, y, juce::jmin (w, kCardWidth), juce::jmin (h, kCardHeight) };
}

void Editor::resized()
{
    const auto card = cardBounds();
    const int cx = card.getX(), cy = card.getY();
    // Two columns of four, filled downwards: role 5 is column 1, row 1, so it lands at cx + 230,
    // cy + 86.
    for (int i = 0; i < 8; ++i)
        swatches[(size_t) i]->setBounds (cx + kMargin + (i / 4) * 210, cy + 50 + (i % 4) * 36, 44, 26);
    nameEditor.setBounds (cx + 100, cy + 206, 320, 24);
    // The buttons hang from the bottom-right corner, 90 apart and 84 wide, which leaves gaps of 6
    // and ends the last one kMargin from the card's edge.
    const int r = card.getRight(), b = card.getBottom();
    folderBtn.setBounds (r - 284, b - 44, 84, 26);
    cancelBtn.setBounds (r - 194, b - 44, 84, 26);
    saveBtn.setBounds (r - 104, b - 44, 84, 26);
}

void Editor::paint (juce::Graphics& g)
{
    const auto card = cardBounds();
    const int cx = card.getX(), cy = card.getY();

    g.setColour (ui::panel);
    g.fillRoundedRectangle (card.toFloat(), 6.0f);
    g.setColour (ui::panel2);
    // Pulled in by half a pixel so that the one-pixel line lies wholly inside the card.
    g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 6.0f, 1.0f);

    g.setColour (ui::text);
    g.setFont (ui::bold (15.0f));
    g.drawText (osv::tr ("TEMA PROPIO", "CUSTOM THEME"), cx + kMargin, cy + 14, 300, 20,
                juce::Justification::centredLeft, true);

    g.setColour (ui::textDim);
    g.setFont (ui::bold (11.0f));
    const bool english = prefs.langEn();
    for (int i = 0; i < 8; ++i)
    {
        // Labels follow the swatch bounds set in resized(). A label in the first column runs from
        // cx + 74 to cx + 214, short of the second column at cx + 230; a wider one would run under
        // it.
        const auto s = swatches[(size_t) i]->getBounds();
        g.drawText (juce::String::fromUTF8 (english ? fam::tema::kRoleEn[i] : fam::tema::kRoleEs[i]),
                    s.getRight() + 10, s.getY(), 140, s.getHeight(), juce::Justification::centredLeft, true);
    }
    g.drawText (osv::tr ("NOMBRE", "NAME"), cx + kMargin, cy + 206, 80, 24, juce::Justification::centredLeft, true);

    g.setFont (ui::bold (10.0f));
    g.drawText (osv::tr ("Se guarda en Documentos/Vallecorinto/Temas", "Saved in Documents/Vallecorinto/Temas"),
                cx + 100, cy + 232, 320, 16, juce::Justification::centredLeft, true);
}

bool Editor::hitTest (int x, int y)
{
    // Outside the card the editor does not count as hit, so the mouse reaches whatever lies behind
    // it and a drag can only start on the card.
    return cardBounds().contains (x, y);
}

void Editor::mouseDown (const juce::MouseEvent&)
{
    dragOffsetAtStart = dragOffset;
}

void Editor::mouseDrag (const juce::MouseEvent& e)
{
    // The event gives the whole distance since the press, not since the last event, so it is added
    // to the offset saved in mouseDown(); adding it to dragOffset would count it repeatedly.
    dragOffset = dragOffsetAtStart + e.getOffsetFromDragStart();
    // Called by hand because a drag changes no size, so JUCE would not lay out the children
    // itself.
    resized();
    repaint();
}

void Editor::lookAndFeelChanged()
{
    nameEditor.applyColourToAllText (nameEditor.findColour (juce::TextEditor::textColourId), false);
}

//==============================================================================
void Editor::setWorkingColour (int role, juce::Colour colour)
{
    working[(size_t) role] = colour;
    swatches[(size_t) role]->colour = colour;
    swatches[(size_t) role]->repaint();
    setPalette (working);  // live preview: the generation counter stays as it is
    saveBtn.getProperties().set ("colour", working[3].toString());
    // Comes after setPalette(), because the opener re-applies the palette from here. With the
    // counter unmoved, ThemeFollower::poll() would not notice the pick.
    if (onChange)
        onChange();
    sendLookAndFeelChange();
    repaint();
}

Editor::LivePicker* Editor::pick (int role)
{
    if (role < 0 || role > 7)
        return nullptr;

    auto picker = std::make_unique<LivePicker>();
    // Without a notification, so that opening the picker does not count as a pick.
    picker->setCurrentColour (working[(size_t) role], juce::dontSendNotification);
    picker->setSize (kPickerWidth, kPickerHeight);

    // The call-out box can outlive the editor; the safe pointer turns null then and late changes
    // are dropped.
    juce::Component::SafePointer<Editor> editor (this);
    picker->onColour = [editor, role] (juce::Colour colour) {
        if (editor == nullptr || role > 7)
            return;
        editor->setWorkingColour (role, colour.withAlpha (1.0f));  // the selector has no alpha channel
    };

    // Taken before the move, which hands the picker to the box; the returned pointer is good only
    // as long as the box keeps its content.
    auto* raw = picker.get();
    juce::CallOutBox::launchAsynchronously (std::move (picker), swatches[(size_t) role]->getScreenBounds(), nullptr);
    return raw;
}

bool Editor::save()
{
    // The cleaned text serves as both file name and "nombre": " Mar. " becomes "Mar" and is
    // written to Mar.vctema, replacing a file of that name.
    name = fam::tema::limpiaNombre (nameEditor.getText());
    if (name.isEmpty())
        name = osv::tr ("Mi tema", "My theme");

    const auto file = fam::tema::carpeta().getChildFile (name + fam::tema::kExtension);

    juce::XmlElement xml ("VCTEMA");
    xml.setAttribute ("version", 1);
    xml.setAttribute ("nombre", name);
    for (size_t i = 0; i < working.size(); ++i)
        xml.setAttribute (fam::tema::kRoleIds[i], fam::tema::hexColour (working[i]));

    // JUCE's default text format: XML declaration, CR LF, attributes wrapped at 60 columns.
    const bool written = file.getParentDirectory().createDirectory().wasOk() && xml.writeTo (file);
    // The file must be complete before ponPropio(), which reads it back and applies what it finds
    // there, so a saved theme passes the same checks as one picked from the menu.
    if (written && ponPropio (prefs, file))
    {
        runClose (onClose);
        return true;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, osv::tr ("Tema", "Theme"),
                                            osv::tr ("No se pudo guardar el tema.", "The theme could not be saved."),
                                            "OK");
    return false;
}

void Editor::cancel()
{
    // Reloading replaces the previewed colours and moves the generation counter; it must precede
    // the close action, whose refresh reads the palette.
    cargaGuardado (prefs);
    runClose (onClose);
}

void Editor::runClose (std::function<void()> close)
{
    if (close)
        close();
}
} // namespace ui::tema
