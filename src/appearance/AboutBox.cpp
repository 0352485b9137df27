#include "appearance/AboutBox.h"

#include "appearance/Emblem.h"
#include "appearance/Themes.h"

namespace ui::tema
{
namespace
{
// Room for the emblem below the description.
constexpr int kEmblemHeight = 56;

// The emblem, drawn centred in its strip of the box.
class EmblemStrip final : public juce::Component
{
public:
    EmblemStrip() : emblem (emblema())
    {
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        drawEmblem (g, emblem.get(), getLocalBounds().toFloat());
    }

private:
    std::unique_ptr<juce::Drawable> emblem;
};

// JUCE's two-button message box (the same buttons and keys as the look-and-feel would give it) with
// the emblem added between the text and the buttons. Deletes itself when dismissed.
class AcercaDeVentana final : public juce::AlertWindow
{
public:
    // Centred over `over` (the window it was asked from), not in the middle of the screen.
    AcercaDeVentana (const juce::String& title, const juce::String& text, juce::Component* over)
        : juce::AlertWindow (title, text, juce::MessageBoxIconType::NoIcon, over)
    {
        const auto temas = osv::tr ("Temas", "Themes");
        const auto cerrar = osv::tr ("Cerrar", "Close");
        addButton (temas, kResultadoTemas, juce::KeyPress (juce::KeyPress::returnKey), shortcutFor (temas));
        addButton (cerrar, kResultadoCerrar, juce::KeyPress (juce::KeyPress::escapeKey),
                   shortcutFor (cerrar) == shortcutFor (temas) ? juce::KeyPress() : shortcutFor (cerrar));

        emblem.setSize (kEmblemHeight, kEmblemHeight);
        addCustomComponent (&emblem);
        // The alert window only places custom components by their left edge: widen the strip so
        // that the emblem sits in the middle of the box.
        emblem.setBounds (proportionOfWidth (0.1f), emblem.getY(), proportionOfWidth (0.8f), kEmblemHeight);
    }

    // The strip dies before the base class, which still lists it: take it out of the box first.
    ~AcercaDeVentana() override { removeCustomComponent (0); }

private:
    static juce::KeyPress shortcutFor (const juce::String& label)
    {
        return juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (label[0]), 0, 0);
    }

    EmblemStrip emblem;
};
} // namespace

juce::String acercaTexto()
{
    return osv::tr ("Contenedor multibanda de Vallecorinto. Gratis.\n\n"
                    "Parte la se\xc3\xb1" "al en 2 a 5 bandas y pasa cada una por su propia cadena de hasta 8 plugins, "
                    "con la latencia compensada entre bandas. Arrastra los cortes sobre el espectro.",
                    "Multiband container by Vallecorinto. Free.\n\n"
                    "Splits the signal into 2 to 5 bands and runs each one through its own chain of up to 8 plugins, "
                    "with latency compensated across bands. Drag the crossovers on the spectrum.");
}

void acercaDe (gratis::Prefs& prefs, const juce::String& title, const juce::String& text, juce::Component& anchor,
               std::function<void()> nuevoTema, std::function<void()> cambiado)
{
    auto* box = new AcercaDeVentana (title, text, anchor.getTopLevelComponent()); // deletes itself when dismissed

    juce::Component::SafePointer<juce::Component> weakAnchor (&anchor);
    auto* prefsPtr = &prefs;
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [prefsPtr, weakAnchor, nuevoTema = std::move (nuevoTema), cambiado = std::move (cambiado)] (int result)
                              {
                                  if (result != kResultadoTemas || weakAnchor == nullptr)
                                      return;
                                  muestraMenu (*prefsPtr, *weakAnchor, nuevoTema, cambiado);
                              }),
                          true);
}
} // namespace ui::tema
