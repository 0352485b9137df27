// Theme files, the themes folder and menu, and applying a theme. The themes folder is the one under
// this test's own HOME (CTest's environment, or the by-hand home of IsolatedHome.cpp).

#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "appearance/Themes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Palette = std::array<juce::Colour, 8>;

// The colours of the well-formed theme below, in role order, and the same as attribute text.
const Palette kRojo { juce::Colour (0xff101112), juce::Colour (0xff202122), juce::Colour (0xff303132), juce::Colour (0xffff0000),
                      juce::Colour (0xff505152), juce::Colour (0xff606162), juce::Colour (0xff707172), juce::Colour (0xff00000a) };

// Each pair starts with a space, so the text can follow the tag name or other attributes directly.
// ColourSpellings cuts one pair out of this text by its exact spelling, so a change to the
// spacing, the quotes or the case of the digits would leave that file complete and valid.
juce::String attributes (const Palette& colours)
{
    juce::String text;
    for (size_t i = 0; i < colours.size(); ++i)
        text << ' ' << fam::tema::kRoleIds[i] << "=\"" << fam::tema::hexColour (colours[i]) << '"';
    return text;
}

Palette builtIn()
{
    Palette colours;
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = juce::Colour (ui::kTurquesa[i]);
    return colours;
}

// Creates the parent folder first, because SetUp removes the themes folder and some names lead
// into a subfolder, such as sub/dentro.vctema. Newlines are written as CR LF; text without one
// keeps its length, which the size limit test needs. It uses EXPECT because gtest's ASSERT macros
// don't compile in a function that returns a value.
juce::File writeFile (const juce::String& fileName, const juce::String& content)
{
    auto file = fam::tema::carpeta().getChildFile (fileName);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (content, false, false, "\r\n"));
    return file;
}

// A theme file with the colours of `colours` and whatever else `extra` adds inside the root tag.
juce::File writeTheme (const juce::String& fileName, const Palette& colours = kRojo, const juce::String& extra = {},
                       const juce::String& tag = "VCTEMA")
{
    // The extra text goes straight after the version attribute, so it has to bring its own leading
    // space.
    return writeFile (fileName, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + tag + " version=\"1\"" + extra
                                    + attributes (colours) + "/>\r\n");
}

// Writes the key without going through ponPropio(), so a test can store values that are not plain
// theme names, such as sub/Rojo.vctema.
void setStoredTheme (const juce::String& value)
{
    auto file = osv::prefs().open();
    file->setValue ("temaPropio", value);
    file->saveIfNeeded();
}

// A missing key gives a void var and a present one a string, so tests can tell "never chosen" from
// the empty value that the built-in choice writes.
juce::var storedTheme()
{
    auto file = osv::prefs().open();
    return file->containsKey ("temaPropio") ? juce::var (file->getValue ("temaPropio")) : juce::var();
}

class Themes : public ::testing::Test
{
protected:
    // The palette, puesto(), the cached language and the cached prefs outlive a test, so they are
    // put back here. user-dirs.dirs has to go before carpeta() is called, because it decides which
    // folder that call returns and so which one is deleted.
    void SetUp() override
    {
        osvtest::initialiseJuce();
        juce::File ("~/.config/user-dirs.dirs").deleteFile();  // left by a failed run of the folder test
        fam::tema::carpeta().deleteRecursively();
        osv::prefs().open()->getFile().deleteFile();
        osv::prefs().forgetCachedValues();
        // Language 0 gives the Spanish menu texts, such as "Mis temas"; 1 gives the English ones.
        osv::prefs().cachedLanguage.store (0);
        ui::setPalette (builtIn());
        ui::tema::puesto() = {};
    }
};
} // namespace

TEST_F (Themes, TheFolderIsUnderTheDocumentsFolderOfThisHome)
{
    // JUCE resolves the documents folder from ~/.config/user-dirs.dirs (it does not read the
    // XDG_DOCUMENTS_DIR variable itself), falling back to ~/Documents.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (fam::tema::carpeta(), home.getChildFile ("Documents/Vallecorinto/Temas"));

    const auto userDirs = home.getChildFile (".config/user-dirs.dirs");
    const auto elsewhere = home.getChildFile ("Documentos");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (userDirs.getParentDirectory().createDirectory());
    ASSERT_TRUE (userDirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"));
    EXPECT_EQ (fam::tema::carpeta(), elsewhere.getChildFile ("Vallecorinto/Temas"));
    userDirs.deleteFile();
    elsewhere.deleteRecursively();
}

TEST_F (Themes, AWellFormedFileReadsItsNameAndColours)
{
    const auto theme = fam::tema::carga (writeTheme ("Rojo.vctema", kRojo, " nombre=\"Rojo vivo\""));
    ASSERT_TRUE (theme.valido);
    EXPECT_EQ (theme.nombre, "Rojo vivo");
    EXPECT_EQ (theme.colores, kRojo);
}

TEST_F (Themes, RootTagIsMatchedIgnoringCase)
{
    EXPECT_TRUE (fam::tema::carga (writeTheme ("a.vctema", kRojo, {}, "vctema")).valido);
    EXPECT_TRUE (fam::tema::carga (writeTheme ("b.vctema", kRojo, {}, "VcTema")).valido);
    EXPECT_FALSE (fam::tema::carga (writeTheme ("c.vctema", kRojo, {}, "VCTEMAS")).valido);
    EXPECT_FALSE (fam::tema::carga (writeFile ("d.vctema", "not xml at all")).valido);
    EXPECT_FALSE (fam::tema::carga (fam::tema::carpeta().getChildFile ("missing.vctema")).valido);
    EXPECT_FALSE (fam::tema::carga (fam::tema::carpeta()).valido);  // a folder
}

// Puts each of the 16 spellings in each of the 8 roles, 128 loads in all, with good colours in the
// other seven. The accepted ones are six hex digits with at most one # directly before them and
// white space only at the ends. Eight digits are refused, so a role can't carry an alpha value.
TEST_F (Themes, ColourSpellings)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    // Every accepted spelling means 0x3cc8b4; one bad role spoils the whole file.
    const Case cases[] = {
        { "#3cc8b4", true },  { "#3CC8B4", true },   { "3cc8b4", true },    { "3Cc8B4", true },
        { "  #3cc8b4 ", true }, { "\t3CC8B4\n", true }, { "#3cc8b", false },   { "3cc8b", false },
        { "#ff3cc8b4", false }, { "ff3cc8b4", false }, { "##3cc8b4", false }, { "#3cc8bg", false },
        { "# 3cc8b4", false },  { "", false },         { "#3cc8b4a", false }, { "0x3cc8b4", false },
    };
    for (const auto& c : cases)
    {
        for (size_t role = 0; role < 8; ++role)
        {
            const auto& colours = kRojo;
            // Replace this role's attribute by the spelling under test.
            juce::String body;
            for (size_t i = 0; i < 8; ++i)
                body << ' ' << fam::tema::kRoleIds[i] << "=\"" << (i == role ? juce::String (c.text) : fam::tema::hexColour (colours[i])) << '"';
            // The spelling that ends in a newline reaches the file with CR LF, so both characters
            // have to be trimmed. t.vctema is overwritten each time, so every load must read the
            // file anew.
            const auto theme = fam::tema::carga (writeFile ("t.vctema", "<VCTEMA version=\"1\"" + body + "/>"));
            EXPECT_EQ (theme.valido, c.accepted) << "'" << c.text << "' as " << fam::tema::kRoleIds[role];
            if (c.accepted && theme.valido)
            {
                EXPECT_EQ (theme.colores[role], juce::Colour (0xff3cc8b4)) << c.text;
            }
        }
    }

    // A missing role makes the file invalid too.
    EXPECT_FALSE (fam::tema::carga (writeFile ("m.vctema", "<VCTEMA" + attributes (kRojo).replace (" secundario=\"#00000a\"", "") + "/>")).valido);
}

TEST_F (Themes, SixtyFiveThousandFiveHundredThirtySixBytesIsTheLimit)
{
    // The head is plain ASCII, so its length in characters is its length in bytes, and the spaces
    // added after the root tag change only the size. Both files hold the same theme; the one of
    // 65536 bytes loads and the one of 65537 does not.
    const juce::String head = "<VCTEMA version=\"1\"" + attributes (kRojo) + "/> ";
    for (const int size : { 65536, 65537 })
    {
        const auto file = writeFile ("big.vctema", head + juce::String::repeatedString (" ", size - head.length()));
        ASSERT_EQ (file.getSize(), size);
        EXPECT_EQ (fam::tema::carga (file).valido, size == 65536) << size;
    }
}

TEST_F (Themes, NamesAreCutToSixtyCharactersAndDefaultToTheFileName)
{
    const juce::String sixty = juce::String::repeatedString ("abcdefghij", 6);
    const juce::String eighty = sixty + "KLMNOPQRSTUVWXYZ0123";
    EXPECT_EQ (fam::tema::carga (writeTheme ("a.vctema", kRojo, " nombre=\"" + eighty + "\"")).nombre, sixty);
    EXPECT_EQ (fam::tema::carga (writeTheme ("b.vctema", kRojo, " nombre=\"" + sixty + "\"")).nombre, sixty);
    EXPECT_EQ (fam::tema::carga (writeTheme ("Sin nombre.vctema")).nombre, "Sin nombre");
    // A name taken from the file name has the same limit: 80 characters before the extension give
    // 60.
    EXPECT_EQ (fam::tema::carga (writeTheme (eighty + ".vctema")).nombre, sixty);
    // Multi-byte characters count as characters, not bytes.
    const juce::String tildes = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xb1"), 70);
    // 70 letters of two bytes each are 140 bytes; a cut at 60 bytes would leave only 30 letters.
    EXPECT_EQ (fam::tema::carga (writeTheme ("c.vctema", kRojo, " nombre=\"" + tildes + "\"")).nombre.length(), 60);
}

TEST_F (Themes, ListingIsNaturalIgnoringCaseAndTheMenuShowsTheFirstHundred)
{
    // 150 themes written in scrambled order, mixed case; plus files that are not listed.
    juce::Random random (7);
    juce::Array<int> order;
    // Inserting each number at a random place from 0 to the current size mixes the order, and the
    // fixed seed repeats the same order in every run.
    for (int i = 1; i <= 150; ++i)
        order.insert (random.nextInt (order.size() + 1), i);
    for (const int i : order)
        writeTheme ((i % 2 == 0 ? "Tema " : "tema ") + juce::String (i) + ".vctema");
    writeFile ("notas.txt", "x");
    writeFile ("sin.vctema.bak", "x");
    writeTheme ("sub/dentro.vctema");

    const auto files = fam::tema::lista();
    ASSERT_EQ (files.size(), 150);
    // Plain text order would put 10 before 2, and case-sensitive order would put every "Tema"
    // before every "tema". Even numbers are capitalised and odd ones are not, so either order
    // would break the sequence from 1 to 150.
    for (int i = 0; i < 150; ++i)
        EXPECT_TRUE (files[i].getFileNameWithoutExtension().equalsIgnoreCase ("tema " + juce::String (i + 1))) << i;

    // puesto() holds the file name with its extension. Theme ids are 300 plus the position in the
    // list, so Tema 10, at position 9, has id 309.
    ui::tema::puesto() = "Tema 10.vctema";
    const auto menu = ui::tema::construyeMenu (files);
    juce::Array<int> ids;
    juce::StringArray texts;
    bool header = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        header = header || (item.isSectionHeader && item.text == "Mis temas");
        if (item.itemID != 0)
        {
            ids.add (item.itemID);
            texts.add (item.text);
            EXPECT_EQ (item.isTicked, item.itemID == 309) << item.itemID;  // "Tema 10" is the current one
        }
    }
    EXPECT_TRUE (header);
    ASSERT_EQ (ids.size(), 103);
    EXPECT_EQ (ids.getFirst(), ui::tema::kItemDeSerie);
    EXPECT_EQ (texts[0], "Turquesa (de serie)");
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (ids[1 + i], 300 + i);
        EXPECT_TRUE (texts[1 + i].equalsIgnoreCase ("tema " + juce::String (i + 1))) << texts[1 + i];
    }
    EXPECT_EQ (ids[101], ui::tema::kItemNuevo);
    EXPECT_EQ (ids[102], ui::tema::kItemCarpeta);
}

TEST_F (Themes, WithoutThemeFilesTheMenuHasNoSectionAndTicksTheBuiltInTheme)
{
    osv::prefs().cachedLanguage.store (1);
    const auto menu = ui::tema::construyeMenu ({});
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_FALSE (item.isSectionHeader);
        if (item.itemID == ui::tema::kItemDeSerie)
        {
            EXPECT_TRUE (item.isTicked);
        }
        if (item.itemID != 0)
            texts.add (item.text);
    }
    EXPECT_EQ (texts, juce::StringArray ({ "Turquoise (default)", "New theme from these colours...", "Open the themes folder" }));
}

TEST_F (Themes, ChoosingAThemeAppliesAndRemembersItAndAnInvalidOneChangesNothing)
{
    const auto good = writeTheme ("Rojo.vctema");
    const auto bad = writeFile ("Roto.vctema", "<VCTEMA fondo=\"#12345\"/>");
    // The invalid file comes first, so id 300 picks it and 301 picks the good one.
    const juce::Array<juce::File> files { bad, good };
    int changed = 0;
    const int generation = ui::tema::generacion().load();

    ui::tema::ejecutaMenu (300, osv::prefs(), files, {}, [&] { ++changed; });
    // A refused file leaves the palette, the stored key and the generation as they were, and the
    // change callback is not called.
    EXPECT_EQ (changed, 0);
    EXPECT_EQ (ui::currentPalette(), builtIn());
    EXPECT_TRUE (storedTheme().isVoid());
    EXPECT_EQ (ui::tema::generacion().load(), generation);

    ui::tema::ejecutaMenu (301, osv::prefs(), files, {}, [&] { ++changed; });
    EXPECT_EQ (changed, 1);
    EXPECT_EQ (ui::currentPalette(), kRojo);
    // What is stored is the file name, not a path or the theme's own name, because cargaGuardado()
    // accepts only a plain file name at the next start.
    EXPECT_EQ (storedTheme(), juce::var ("Rojo.vctema"));
    EXPECT_EQ (ui::tema::puesto(), "Rojo.vctema");
    EXPECT_EQ (ui::tema::generacion().load(), generation + 1);

    // Ids beyond the listed files, and a dismissed menu, do nothing.
    ui::tema::ejecutaMenu (302, osv::prefs(), files, {}, [&] { ++changed; });
    ui::tema::ejecutaMenu (0, osv::prefs(), files, {}, [&] { ++changed; });
    EXPECT_EQ (changed, 1);

    int opened = 0;
    ui::tema::ejecutaMenu (ui::tema::kItemNuevo, osv::prefs(), files, [&] { ++opened; }, {});
    EXPECT_EQ (opened, 1);
}

TEST_F (Themes, TheBuiltInChoiceWritesAnEmptyKeySoTheNextStartUsesItToo)
{
    ASSERT_TRUE (ui::tema::ponPropio (osv::prefs(), writeTheme ("Rojo.vctema")));
    int changed = 0;
    const int generation = ui::tema::generacion().load();
    ui::tema::ejecutaMenu (ui::tema::kItemDeSerie, osv::prefs(), {}, {}, [&] { ++changed; });

    EXPECT_EQ (changed, 1);
    EXPECT_EQ (storedTheme(), juce::var (juce::String()));  // present and empty
    EXPECT_TRUE (ui::tema::puesto().isEmpty());
    EXPECT_EQ (ui::currentPalette(), builtIn());
    EXPECT_EQ (ui::tema::generacion().load(), generation + 1);

    ui::setPalette (kRojo);  // as if another theme were in use when the next editor opens
    ui::tema::cargaGuardado (osv::prefs());
    EXPECT_EQ (ui::currentPalette(), builtIn());
}

// A theme whose name had 54 to 60 characters was saved and applied, then dropped at the next start: the
// 60-character limit was checked on the file name with its extension.
TEST_F (Themes, TheRememberedThemeIsAppliedOnlyWhenItIsAPlainFileName)
{
    const auto named = [] (int length) { return juce::String::repeatedString ("R", length) + ".vctema"; };
    // The extension adds 7 characters, so 54 gives a file name of 61 and 60 gives one of 67. Both
    // are accepted because only the part before the extension counts; 61 is the first length
    // refused.
    for (int length : { 54, 60, 61 })
        writeTheme (named (length));
    writeTheme ("Rojo.vctema");
    writeTheme ("sub/Rojo.vctema");
    // These files exist, so their names are refused for how they are spelled and not because there
    // is nothing to load.
    writeTheme ("Rojo.vctema.");
    writeTheme ("Rojo.vctema ");
    writeTheme ("#Rojo.vctema");

    struct Case
    {
        juce::String stored;
        bool applied;
    };
    const Case cases[] = {
        { "Rojo.vctema", true },   { "sub/Rojo.vctema", false }, { "Rojo.vctema.", false }, { "Rojo.vctema ", false },
        { " Rojo.vctema", false }, { "#Rojo.vctema", false },    { "../Temas/Rojo.vctema", false },
        { "Falta.vctema", false }, { "", false },
        { named (54), true }, { named (60), true }, { named (61), false },
    };
    for (const auto& c : cases)
    {
        setStoredTheme (c.stored);
        ui::setPalette (kRojo);
        // The palette and this name are not what a fallback should leave, so a load that gives up
        // without resetting them fails the test. Rows that apply a theme start with kRojo already
        // in use, and there puesto() shows that the name was taken.
        ui::tema::puesto() = "x";
        const int generation = ui::tema::generacion().load();

        ui::tema::cargaGuardado (osv::prefs());

        EXPECT_EQ (ui::currentPalette(), c.applied ? kRojo : builtIn()) << "'" << c.stored << "'";
        EXPECT_EQ (ui::tema::puesto(), c.applied ? juce::String (c.stored) : juce::String()) << c.stored;
        // Goes up by one in both cases, since falling back to the built-in palette also changes
        // the colours in use.
        EXPECT_EQ (ui::tema::generacion().load(), generation + 1);
        EXPECT_EQ (storedTheme(), juce::var (c.stored)) << "the key is never cleared";
    }
}

// Characters unfit for a file name are removed, not replaced, and trailing dots and spaces go in
// any mix, as in "Mar . . ". At the front only spaces go, so " . a" keeps its dot. The result can
// be empty, which callers have to expect.
TEST_F (Themes, NamesAreCleanedForFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "  Atardecer. ", "Atardecer" }, { "a/b", "ab" },  { "<>|?*\"", "" },     { "...", "" },
        { "Mar . . ", "Mar" },            { "x#y@z", "xyz" }, { " . a", ". a" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (fam::tema::limpiaNombre (in), out) << "'" << in << "'";
    EXPECT_EQ (fam::tema::limpiaNombre (juce::String::repeatedString ("n", 100)).length(), 60);
}
