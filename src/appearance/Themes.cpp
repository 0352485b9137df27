/*
 * Reads, lists and names theme files, and puts a theme into the palette. ponPropio(),
 * cargaGuardado() and ponDeSerie() set the marker first and finish in ponColores(), whose counter
 * step makes each ThemeFollower refresh at its next poll. The menu functions share one file list,
 * so an item id can be turned back into a file by its position.
 */
#include "appearance/Themes.h"

#include "xml/GuardedXml.h"
#include "appearance/Palette.h"

namespace fam::tema
{
juce::File carpeta()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Vallecorinto")
        .getChildFile ("Temas");
}

bool leeColour (const juce::String& text, juce::Colour& colour)
{
    // " #1A2b3C " gives 0xff1a2b3c. On failure the colour passed in is left untouched.
    auto digits = text.trim();
    if (digits.startsWithChar ('#'))
        digits = digits.substring (1);
    if (digits.length() != 6 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return false;
    colour = juce::Colour (0xff000000u | (juce::uint32) digits.getHexValue32());
    return true;
}

juce::String hexColour (juce::Colour colour)
{
    // The mask drops alpha and the padding keeps leading zeros, so 0xff00a0b4 becomes "#00a0b4", a
    // form leeColour() accepts.
    return juce::String::formatted ("#%06x", (unsigned int) (colour.getARGB() & 0xffffffu));
}

Tema carga (const juce::File& file)
{
    Tema theme;
    const auto xml = osv::readGuardedXmlFile (file, (size_t) kMaxFileBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VCTEMA"))
        return theme;

    // A missing attribute reads as an empty string and fails the length test. The colours before
    // it are already filled in by then, so callers must check valido before using them.
    for (size_t i = 0; i < theme.colores.size(); ++i)
        if (! leeColour (xml->getStringAttribute (kRoleIds[i]), theme.colores[i]))
            return theme;

    theme.nombre = xml->getStringAttribute ("nombre", file.getFileNameWithoutExtension()).substring (0, kMaxNameLength);
    theme.valido = true;
    return theme;
}

juce::Array<juce::File> lista()
{
    auto files = carpeta().findChildFiles (juce::File::findFiles, false, juce::String ("*") + kExtension);
    // Natural order compares runs of digits as numbers, which puts "Mar 2" before "Mar 10".
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileName().compareNatural (b.getFileName(), false) < 0;
    });
    return files;
}

juce::String limpiaNombre (const juce::String& name)
{
    auto legal = juce::File::createLegalFileName (name.trim());
    // A loop, since dots and spaces can alternate: "Mar. ." needs three rounds to become "Mar".
    while (legal.endsWithChar ('.') || legal.endsWithChar (' '))
        legal = legal.dropLastCharacters (1);
    return legal.substring (0, kMaxNameLength);
}
} // namespace fam::tema

namespace ui::tema
{
namespace
{
void guardaClave (gratis::Prefs& prefs, const juce::String& fileName)
{
    auto file = prefs.open();
    file->setValue ("temaPropio", fileName);
    file->saveIfNeeded();
}

void ponColores (const std::array<juce::Colour, 8>& colours)
{
    // Palette first, counter second: whoever sees the new number must find the new colours.
    setPalette (colours);
    generacion().fetch_add (1);
}

std::array<juce::Colour, 8> deSerie()
{
    std::array<juce::Colour, 8> colours;
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = juce::Colour (kTurquesa[i]);
    return colours;
}
} // namespace

bool ponPropio (gratis::Prefs& prefs, const juce::File& file)
{
    // Checked before the marker, the key or the palette is touched, so a bad file leaves the
    // current theme in force.
    const auto theme = fam::tema::carga (file);
    if (! theme.valido)
        return false;
    puesto() = file.getFileName();
    guardaClave (prefs, file.getFileName());
    ponColores (theme.colores);
    return true;
}

void cargaGuardado (gratis::Prefs& prefs)
{
    const auto stored = prefs.open()->getValue ("temaPropio");

    fam::tema::Tema theme;
    // Only a file name a save could have written (a cleaned name and the extension) inside the themes
    // folder: nothing that climbs out of it. The length limit is the name's, not the file name's.
    const juce::String extension (fam::tema::kExtension);
    // "Mar.vctema" yields "Mar", which cleaning leaves alone, so it is loaded. "../Mar.vctema"
    // yields "../Mar", which loses its slash in cleaning, no longer matches and falls back to the
    // built-in palette. An empty key yields an empty name and ends the same way.
    const auto name = stored.dropLastCharacters (extension.length());
    if (stored.endsWith (extension) && name.isNotEmpty() && fam::tema::limpiaNombre (name) == name)
        theme = fam::tema::carga (fam::tema::carpeta().getChildFile (stored));

    puesto() = theme.valido ? stored : juce::String();
    ponColores (theme.valido ? theme.colores : deSerie());
}

void ponDeSerie (gratis::Prefs& prefs)
{
    puesto() = juce::String();
    guardaClave (prefs, {});
    ponColores (deSerie());
}

void abreCarpeta()
{
    const auto folder = fam::tema::carpeta();
    folder.createDirectory();
    // The folder itself is tested rather than the result of creating it, so it opens whenever it
    // is there.
    if (folder.isDirectory())
        folder.startAsProcess();
}

juce::PopupMenu construyeMenu (const juce::Array<juce::File>& files)
{
    juce::PopupMenu menu;
    const auto& marker = puesto();
    menu.addItem (kItemDeSerie, osv::tr ("Turquesa (de serie)", "Turquoise (default)"), true, marker.isEmpty());

    if (! files.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader (osv::tr ("Mis temas", "My themes"));
        // The cap keeps the ids within 300 to 399; one more file would collide with kItemNuevo at
        // 400.
        for (int i = 0; i < juce::jmin (files.size(), kMaxTemasEnMenu); ++i)
            menu.addItem (kItemPrimerTema + i, files[i].getFileNameWithoutExtension(), true,
                          files[i].getFileName() == marker);
    }

    menu.addSeparator();
    menu.addItem (kItemNuevo, osv::tr ("Crear tema con estos colores...", "New theme from these colours..."));
    menu.addItem (kItemCarpeta, osv::tr ("Abrir la carpeta de temas", "Open the themes folder"));
    return menu;
}

void ejecutaMenu (int result, gratis::Prefs& prefs, const juce::Array<juce::File>& files,
                  const std::function<void()>& nuevoTema, const std::function<void()>& cambiado)
{
    const auto changed = [&cambiado] {
        if (cambiado)
            cambiado();
    };

    if (result == kItemDeSerie)
    {
        ponDeSerie (prefs);
        changed();
    }
    else if (result >= kItemPrimerTema && result < kItemPrimerTema + kMaxTemasEnMenu)
    {
        // Id 305 is files[5]. The id range covers 100 entries whatever the list's length, hence
        // the size check, and a file that is no longer a valid theme reports no change.
        const int index = result - kItemPrimerTema;
        if (index < files.size() && ponPropio (prefs, files[index]))
            changed();
    }
    else if (result == kItemNuevo)
    {
        if (nuevoTema)
            nuevoTema();
    }
    else if (result == kItemCarpeta)
    {
        abreCarpeta();
    }
}

void muestraMenu (gratis::Prefs& prefs, juce::Component& anchor, std::function<void()> nuevoTema,
                  std::function<void()> cambiado)
{
    // Listed once and copied into the callback, so an id still means the file the user saw even if
    // the folder changes while the menu is open.
    const auto files = fam::tema::lista();
    juce::Component::SafePointer<juce::Component> watched (&anchor);
    construyeMenu (files).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&anchor),
        [&prefs, watched, files, nuevoTema = std::move (nuevoTema), cambiado = std::move (cambiado)] (int result) {
            // prefs is captured by reference and must therefore outlive the open menu; it is not
            // used once the anchor is gone.
            if (watched != nullptr)
                ejecutaMenu (result, prefs, files, nuevoTema, cambiado);
        });
}
} // namespace ui::tema
