#pragma once
// Theme files and the operations that put a theme into the palette. A theme is a named set of the
// eight themable colours, kept as a small XML file (".vctema") in Documents/Vallecorinto/Temas; the
// preferences key "temaPropio" remembers the chosen file by name. Stateless apart from the palette,
// the theme marker and the generation counter of Palette.h. Message thread only.

#include "prefs/Prefs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace fam::tema
{
static constexpr juce::int64 kMaxFileBytes = 65536;  // a theme is a few hundred bytes
static constexpr int kMaxNameLength = 60;
static constexpr const char* kExtension = ".vctema";

// What reading a theme file yields. An invalid value carries nothing usable.
struct Tema
{
    juce::String nombre;                    // at most kMaxNameLength characters
    std::array<juce::Colour, 8> colores {}; // role order, always opaque
    bool valido = false;
};

// The themes folder: the user's documents folder (JUCE resolves it from XDG_DOCUMENTS_DIR in
// ~/.config/user-dirs.dirs, else ~/Documents), then Vallecorinto/Temas. Not created here.
juce::File carpeta();

// Reads a theme file: at most kMaxFileBytes, root "VCTEMA" in any letter case, every role colour
// present as six hexadecimal digits (an optional leading '#', surrounding white space allowed).
Tema carga (const juce::File& file);

// The theme files directly inside the folder, ascending by file name in natural order, ignoring case.
juce::Array<juce::File> lista();

// A colour as a theme file writes it: '#' and six lower-case hexadecimal digits (red, green, blue).
juce::String hexColour (juce::Colour colour);

// The colour rule of theme files; false when the text is not exactly six hexadecimal digits after
// trimming and dropping one leading '#'.
bool leeColour (const juce::String& text, juce::Colour& colour);

// A theme name cleaned for use as a file name: trimmed, made legal (JUCE's createLegalFileName),
// trailing dots and spaces removed, cut to kMaxNameLength characters. May come back empty.
juce::String limpiaNombre (const juce::String& name);
} // namespace fam::tema

namespace ui::tema
{
// Menu item ids of the themes menu.
static constexpr int kItemDeSerie = 200;
static constexpr int kItemPrimerTema = 300;
static constexpr int kMaxTemasEnMenu = 100;
static constexpr int kItemNuevo = 400;
static constexpr int kItemCarpeta = 401;

// Applies a theme file and remembers it ("temaPropio", saved at once); the marker becomes its file
// name and the generation counter goes up. False, with nothing changed, when the file is no theme.
bool ponPropio (gratis::Prefs& prefs, const juce::File& file);

// Applies the remembered theme, or the built-in palette when the key is empty, is not a plain file
// name or names no valid theme (the key is left as it is). Always bumps the generation counter.
void cargaGuardado (gratis::Prefs& prefs);

// The built-in palette, chosen: empty marker, empty "temaPropio" (saved), kTurquesa, counter bumped.
void ponDeSerie (gratis::Prefs& prefs);

// Creates the themes folder with its parents and hands it to the desktop's opener (nothing is
// reported when that fails).
void abreCarpeta();

// The themes menu for these theme files (the first kMaxTemasEnMenu of them), ticked by the marker.
juce::PopupMenu construyeMenu (const juce::Array<juce::File>& files);

// Runs the action of the item `result` of a menu built from `files`; 0 (dismissed) does nothing.
void ejecutaMenu (int result, gratis::Prefs& prefs, const juce::Array<juce::File>& files,
                  const std::function<void()>& nuevoTema, const std::function<void()>& cambiado);

// Builds the themes menu from lista() and shows it asynchronously next to the anchor. `nuevoTema`
// opens the theme editor; `cambiado` tells the caller that the palette changed. The result is
// ignored when the anchor is gone by then.
void muestraMenu (gratis::Prefs& prefs, juce::Component& anchor, std::function<void()> nuevoTema,
                  std::function<void()> cambiado);
} // namespace ui::tema
