#pragma once
// The about box: product name and version, a short description, the emblem, and the way into the
// themes menu. It is an asynchronous JUCE message box drawn by JUCE's default look-and-feel; the
// call returns at once and the box deletes itself when a button is pressed. Message thread only.

#include "prefs/Prefs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ui::tema
{
// The about box's title: product name and version.
inline constexpr const char* kAcercaTitulo = "OSKAVERA 1.1.2";

// The about box's description in the current language.
juce::String acercaTexto();

// Button results of the about box.
static constexpr int kResultadoTemas = 1;
static constexpr int kResultadoCerrar = 0;

// Shows the about box with `title` and `text` and the buttons "Temas"/"Themes" and "Cerrar"/"Close".
// The box keeps a weak reference to `anchor` and copies of the two actions: "Themes" opens the themes
// menu next to the anchor (with `prefs` and the two actions) when the anchor still exists, and does
// nothing otherwise. `prefs` must outlive the box (it is the process-wide object in the editor).
void acercaDe (gratis::Prefs& prefs, const juce::String& title, const juce::String& text, juce::Component& anchor,
               std::function<void()> nuevoTema, std::function<void()> cambiado);
} // namespace ui::tema
