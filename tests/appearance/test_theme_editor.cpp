// The theme editor in its window, opened beside a stand-in plug-in window and driven through the
// windows' peers with synthesised mouse events: swatch clicks open the colour picker, SAVE writes a
// theme file, CANCEL and the close button go back to the remembered theme. Theme files land in this
// test's own HOME.

#include "appearance/LookAndFeels.h"
#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "appearance/ThemeEditor.h"
#include "appearance/ThemeWindow.h"
#include "appearance/Themes.h"

#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using Palette = std::array<juce::Colour, 8>;


// Runs the message loop for a while. Timers, asynchronous broadcasts and X events are delivered
// here, so a check on their effects has to come after a pump.
void pump (int milliseconds)
{
    osvtest::pumpMessages (milliseconds);
}

// Press at `from`, move there with the button held to `to`, release.
void pressAndRelease (juce::Component& target, juce::Point<int> from, juce::Point<int> to)
{
    const juce::ModifierKeys none;
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // The real pointer goes there first, so that X events arriving later agree with the synthesised
    // ones. A press raises its window, and X reports the restacking a moment later; JUCE closes any
    // call-out box when a window with a title bar is reconfigured, which would close the colour
    // picker that the release opens. A person's click takes long enough for that report to arrive
    // in between; here the window is raised and the report taken before the press.
    juce::Desktop::setMousePosition (target.localPointToGlobal (from));
    target.getTopLevelComponent()->toFront (true);
    pump (40);
    // Both points are in target's coordinates and may lie outside it. The button state tells the
    // events apart: hover, press, move with the button held, release. Equal points make a click,
    // different ones a drag.
    osvtest::sendMouse (target, from, none);
    osvtest::sendMouse (target, from, left);
    osvtest::sendMouse (target, to, left);
    osvtest::sendMouse (target, to, none);  // may delete target (SAVE, CANCEL)
}

void click (juce::Component& target)
{
    const auto centre = target.getLocalBounds().getCentre();
    pressAndRelease (target, centre, centre);
}

// Looks at top-level components in desktop order and returns the first of type T, or nullptr;
// children inside a window are not searched.
template <typename T>
T* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = dynamic_cast<T*> (desktop.getComponent (i)))
            return found;
    return nullptr;
}

template <typename T>
int countOnDesktop()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        count += dynamic_cast<T*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
    return count;
}

Palette builtIn()
{
    Palette colours;
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = juce::Colour (ui::kTurquesa[i]);
    return colours;
}

// Eight different opaque colours: a mix-up between two roles shows in a comparison, and theme
// files hold six hex digits per colour, so an alpha below ff would not read back.
const Palette kVerde { juce::Colour (0xff001100), juce::Colour (0xff113311), juce::Colour (0xff225522), juce::Colour (0xff33ff33),
                       juce::Colour (0xff449944), juce::Colour (0xffeeffee), juce::Colour (0xff778877), juce::Colour (0xff667766) };

// Builds the XML by hand with one attribute per role and no nombre, so a theme written here takes
// its name from the file: Verde.vctema shows as Verde. EXPECT is used because ASSERT needs a
// function returning void.
juce::File writeTheme (const juce::String& fileName, const Palette& colours)
{
    juce::String text = "<VCTEMA version=\"1\"";
    for (size_t i = 0; i < colours.size(); ++i)
        text << ' ' << fam::tema::kRoleIds[i] << "=\"" << fam::tema::hexColour (colours[i]) << '"';
    auto file = fam::tema::carpeta().getChildFile (fileName);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text + "/>"));
    return file;
}

// The plug-in window as far as the theme editor sees it: a top-level window with the Turquesa
// look-and-feel, holding the two slots and re-applying the palette when asked.
class PluginWindow final : public juce::Component
{
public:
    // The bounds feed the placement check in the first theme editor test: right edge 700, bottom
    // edge 500. Changing them changes the expected position there.
    PluginWindow()
    {
        setLookAndFeel (&lookAndFeel);
        setOpaque (true);
        setBounds (100, 100, 600, 400);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    // The window shows the editor as its content without owning it, so it goes first, while the
    // editor still exists. The look-and-feel has to be detached before the member it points to is
    // destroyed.
    ~PluginWindow() override
    {
        window.reset();
        editor.reset();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (ui::bg); }

    // Hands over both slots by reference: the call fills them, and a successful SAVE, CANCEL or
    // the close button empties them again. The callback captures this, so it must not run after
    // this object is gone.
    void openThemeEditor()
    {
        fam::abreVentanaTema (osv::prefs(), *this, [this] { refresh(); }, editor, window);
    }

    // Updates the look-and-feel's colours before telling the components, which look them up again
    // when told. The count lets tests check how often the theme editor asked for this.
    void refresh()
    {
        ++refreshes;
        lookAndFeel.applyColours();
        sendLookAndFeelChange();
        repaint();
    }

    ui::TurquesaLookAndFeel lookAndFeel;
    std::unique_ptr<ui::tema::Editor> editor;
    std::unique_ptr<fam::VentanaTema> window;
    int refreshes = 0;
};

// Puts process-wide state back before a test: files, cached preferences, palette and applied theme
// name. The generation counter is not reset, so tests compare it with a value read earlier. Tests
// reach the plug-in window, the theme editor and its window through host.
class ThemeEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        osvtest::initialiseJuce();
        ASSERT_TRUE (osvtest::installXErrorHandler());
        fam::tema::carpeta().getParentDirectory().deleteRecursively();
        osv::prefs().open()->getFile().deleteFile();
        osv::prefs().forgetCachedValues();
        // Set after the cache is cleared, or it would be lost; 0 is Spanish, whatever the system
        // language is.
        osv::prefs().cachedLanguage.store (0);
        ui::setPalette (builtIn());
        ui::tema::puesto() = {};
        host = std::make_unique<PluginWindow>();
        pump (50);
    }

    // Runs after a failed ASSERT too, so a picker or alert may still be open. They are closed
    // before host goes, because a picker works on the editor that host owns; the last pump lets
    // pending deletions finish.
    void TearDown() override
    {
        if (auto* box = findOnDesktop<juce::CallOutBox>())
            box->dismiss();
        if (auto* alert = findOnDesktop<juce::AlertWindow>())
            alert->exitModalState (0);
        host.reset();
        pump (50);
    }

    // The returned reference lasts until the editor closes. After a successful SAVE, CANCEL, the
    // close button or another open(), go through host->editor again.
    ui::tema::Editor& open()
    {
        host->openThemeEditor();
        pump (50);
        if (host->window != nullptr)
            host->window->toFront (true);
        waitForFocus();
        EXPECT_NE (host->editor, nullptr);
        EXPECT_NE (host->window, nullptr);
        return *host->editor;
    }

    static void waitForFocus()
    {
        for (int i = 0; i < 100 && ! juce::Process::isForegroundProcess(); ++i)
            pump (10);
        EXPECT_TRUE (juce::Process::isForegroundProcess());
    }

    // Clicks the role's swatch, sets the picker that opens to `colour` as the user would (the
    // selector broadcasts asynchronously), and closes the picker.
    void pickByMouse (int role, juce::Colour colour)
    {
        auto& editor = *host->editor;
        click (editor.swatch (role));
        pump (30);
        // A SafePointer turns null when the box is deleted. That is how the checks below tell a
        // box that stayed open from one that has closed.
        juce::Component::SafePointer<juce::CallOutBox> box (findOnDesktop<juce::CallOutBox>());
        ASSERT_NE (box, nullptr) << "no colour picker for role " << role;
        // A call-out box closes itself when the process loses the focus; on a display without a
        // window manager the focus arrives a little later.
        waitForFocus();
        ui::tema::Editor::LivePicker* picker = nullptr;
        for (auto* child : box->getChildren())
            if (auto* p = dynamic_cast<ui::tema::Editor::LivePicker*> (child))
                picker = p;
        ASSERT_NE (picker, nullptr);
        EXPECT_EQ (picker->getCurrentColour(), editor.workingColours()[(size_t) role]);
        picker->setCurrentColour (colour);
        pump (30);
        ASSERT_NE (box, nullptr) << "the picker stays open while the colour changes";
        // dismiss() closes the box through a posted message, so the pointer is checked after a
        // pump.
        box->dismiss();
        pump (30);
        EXPECT_EQ (box, nullptr);
    }

    static juce::var storedTheme()
    {
        auto file = osv::prefs().open();
        return file->containsKey ("temaPropio") ? juce::var (file->getValue ("temaPropio")) : juce::var();
    }

    std::unique_ptr<PluginWindow> host;
};
} // namespace

TEST_F (ThemeEditor, OpensBesideThePluginWindowFromThePaletteInUse)
{
    ASSERT_TRUE (ui::tema::ponPropio (osv::prefs(), writeTheme ("Verde.vctema", kVerde)));
    auto& editor = open();

    EXPECT_EQ (editor.workingColours(), kVerde);
    EXPECT_EQ (editor.nameField().getText(), "Verde");
    EXPECT_EQ (host->window->getName(), "Vallecorinto");
    // Worked out from the plug-in window: x = right edge 700 + gap 8 = 708, y = bottom edge 500 -
    // height 300 = 200. The display must have room for it there.
    EXPECT_EQ (host->window->getBounds(), juce::Rectangle<int> (100 + 600 + 8, 100 + 400 - 300, 440, 300));
    EXPECT_TRUE (host->window->isAlwaysOnTop());
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 440, 300));
    EXPECT_EQ (editor.cardBounds(), editor.getLocalBounds());
    EXPECT_EQ (editor.saveButton().getProperties()["colour"].toString(), kVerde[3].toString());
    EXPECT_EQ (host->window->getBackgroundColour(), kVerde[1]) << "the window takes the card colour";
    // Role 5 lies one column (210) to the right of role 0 and one row (36) below it; role 0 has
    // its corner at 20, 50 in the card.
    EXPECT_EQ (editor.swatch (5).getBounds(), juce::Rectangle<int> (20 + 210, 50 + 36, 44, 26));

    // A grab for a person to look at, and two pixels: the card and a swatch.
    const auto grab = editor.createComponentSnapshot (editor.getLocalBounds());
    juce::FileOutputStream out (juce::File (OSV_GRAB_DIR).getChildFile ("theme_editor.png"));
    // FileOutputStream opens an existing file at its end. Going back to 0 and truncating there
    // replaces the old picture; truncate() cuts at the current position, so the order matters.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (grab, out);
    EXPECT_EQ (grab.getPixelAt (100, 280), kVerde[1]);
    EXPECT_EQ (grab.getPixelAt (20 + 210 + 22, 50 + 36 + 13), kVerde[5]);
    EXPECT_EQ (editor.saveButton().getBounds(), juce::Rectangle<int> (440 - 104, 300 - 44, 84, 26));
}

TEST_F (ThemeEditor, WithoutARememberedThemeTheNameFieldOffersMyTheme)
{
    osv::prefs().cachedLanguage.store (1);
    EXPECT_EQ (open().nameField().getText(), "My theme");
    EXPECT_EQ (host->editor->saveButton().getButtonText(), "SAVE");
}

TEST_F (ThemeEditor, PicksPreviewLiveAndSaveWritesTheExactColoursThatReadBack)
{
    auto& editor = open();
    // Both counts are taken after opening, so what opening itself causes is not counted.
    const int generation = ui::tema::generacion().load();
    const int refreshes = host->refreshes;

    pickByMouse (0, juce::Colour (0xffff0000));
    EXPECT_EQ (ui::bg, juce::Colour (0xffff0000)) << "live preview in the palette";
    EXPECT_EQ (host->refreshes, refreshes + 1) << "the opening editor is told";
    EXPECT_EQ (ui::tema::generacion().load(), generation) << "a preview does not bump the counter";

    // The low blue value checks that leading zeros survive in the file: it must be written as
    // #00000a.
    pickByMouse (7, juce::Colour (0xff00000a));
    pickByMouse (3, juce::Colour (0x80123456));  // no alpha channel in the picker: stored opaque
    EXPECT_EQ (editor.workingColours()[3], juce::Colour (0xff123456));
    EXPECT_EQ (editor.saveButton().getProperties()["colour"].toString(), "ff123456");

    pickByMouse (1, juce::Colour (0xff203040));
    pump (400);  // a tick of the window's timer
    EXPECT_EQ (host->window->getBackgroundColour(), juce::Colour (0xff203040)) << "the window follows the card";

    // Copied now, because a successful save deletes the editor; after the click the reference
    // above must not be used, and the checks go through host->editor.
    const auto expected = host->editor->workingColours();
    editor.nameField().setText ("Fuego");
    click (editor.saveButton());
    pump (30);

    EXPECT_EQ (host->editor, nullptr) << "a successful save closes the editor";
    EXPECT_EQ (host->window, nullptr);
    const auto file = fam::tema::carpeta().getChildFile ("Fuego.vctema");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("fondo=\"#ff0000\"")) << text;
    EXPECT_TRUE (text.contains ("secundario=\"#00000a\"")) << text;
    EXPECT_TRUE (text.contains ("acento=\"#123456\"")) << text;
    EXPECT_TRUE (text.contains ("version=\"1\"")) << text;
    EXPECT_TRUE (text.contains ("nombre=\"Fuego\"")) << text;

    const auto theme = fam::tema::carga (file);
    ASSERT_TRUE (theme.valido);
    EXPECT_EQ (theme.colores, expected);
    EXPECT_EQ (theme.nombre, "Fuego");
    EXPECT_EQ (ui::currentPalette(), expected);
    EXPECT_EQ (ui::tema::puesto(), "Fuego.vctema");
    EXPECT_EQ (storedTheme(), juce::var ("Fuego.vctema"));
    EXPECT_EQ (ui::tema::generacion().load(), generation + 1) << "saving applies the theme once";
}

TEST_F (ThemeEditor, SaveCleansTheName)
{
    struct Case
    {
        const char* typed;
        int language;
        const char* saved;
    };
    // Spaces at both ends and dots at the end go, even when mixed as in " . . ". The nine
    // characters <>|?*"/\: are removed, not replaced, so a/b becomes ab. If nothing is left, the
    // language picks the name: Mi tema for 0, My theme for 1.
    const Case cases[] = {
        { "   Atardecer. ", 0, "Atardecer" },
        { "  Mar de noche . . ", 1, "Mar de noche" },
        { "<>|?*\"/\\:", 0, "Mi tema" },
        { "<>|?*\"/\\:", 1, "My theme" },
        { "   ", 0, "Mi tema" },
        { "...", 1, "My theme" },
        { "a/b", 0, "ab" },
    };
    for (const auto& c : cases)
    {
        osv::prefs().cachedLanguage.store (c.language);
        auto& editor = open();
        editor.nameField().setText (juce::String::fromUTF8 (c.typed));
        click (editor.saveButton());
        pump (30);

        const auto file = fam::tema::carpeta().getChildFile (juce::String (c.saved) + ".vctema");
        EXPECT_TRUE (file.existsAsFile()) << "'" << c.typed << "'";
        EXPECT_EQ (fam::tema::carga (file).nombre, c.saved) << "'" << c.typed << "'";
        EXPECT_EQ (storedTheme(), juce::var (file.getFileName()));
        EXPECT_EQ (host->editor, nullptr);
        // Two names occur twice in the table. Deleting the file keeps a later case from passing on
        // what an earlier one saved.
        file.deleteFile();
    }

    // The field takes at most 60 characters, and so does the name.
    auto& editor = open();
    editor.nameField().setText ("");
    // insertTextAtCaret goes through the field's length limit as typing does, while setText
    // bypasses it: 80 inserted, 60 kept.
    editor.nameField().insertTextAtCaret (juce::String::repeatedString ("x", 80));
    EXPECT_EQ (editor.nameField().getText().length(), 60);
}

TEST_F (ThemeEditor, CancelRestoresTheRememberedThemeOrTheBuiltInPalette)
{
    // The order matters: the second pass begins with the theme remembered from the first and shows
    // that ponDeSerie drops it although Verde.vctema is still on disk.
    for (const bool remembered : { true, false })
    {
        if (remembered)
            ASSERT_TRUE (ui::tema::ponPropio (osv::prefs(), writeTheme ("Verde.vctema", kVerde)));
        else
            ui::tema::ponDeSerie (osv::prefs());
        const auto before = ui::currentPalette();

        open();
        pickByMouse (2, juce::Colour (0xff0000ff));
        ASSERT_EQ (ui::panel2, juce::Colour (0xff0000ff));
        const int refreshes = host->refreshes;

        click (host->editor->cancelButton());
        pump (30);

        EXPECT_EQ (ui::currentPalette(), before) << (remembered ? "remembered theme" : "built-in");
        EXPECT_EQ (ui::currentPalette(), remembered ? kVerde : builtIn());
        EXPECT_EQ (host->editor, nullptr);
        EXPECT_EQ (host->window, nullptr);
        EXPECT_EQ (host->refreshes, refreshes + 1);
        // Mi tema is the name offered in the second pass, where no theme is remembered, so a save
        // there would have created this file.
        EXPECT_FALSE (fam::tema::carpeta().getChildFile ("Mi tema.vctema").exists()) << "cancel writes nothing";
    }
}

TEST_F (ThemeEditor, TheWindowsCloseButtonAlsoDiscardsThePreview)
{
    ASSERT_TRUE (ui::tema::ponPropio (osv::prefs(), writeTheme ("Verde.vctema", kVerde)));
    open();
    pickByMouse (4, juce::Colour (0xff0000ff));
    ASSERT_NE (ui::currentPalette(), kVerde);

    host->window->closeButtonPressed();
    pump (30);
    EXPECT_EQ (ui::currentPalette(), kVerde);
    EXPECT_EQ (host->editor, nullptr);
    EXPECT_EQ (host->window, nullptr);
}

TEST_F (ThemeEditor, OpeningAgainReplacesTheWindow)
{
    open();
    // The second open() refills host's slots, so these pointers are kept to see that the first
    // window and editor were really deleted.
    juce::Component::SafePointer<juce::Component> firstWindow (host->window.get()), firstEditor (host->editor.get());
    open();
    EXPECT_EQ (firstWindow, nullptr);
    EXPECT_EQ (firstEditor, nullptr);
    EXPECT_EQ (countOnDesktop<fam::VentanaTema>(), 1);
    EXPECT_EQ (host->window->getContentComponent(), host->editor.get());
}

TEST_F (ThemeEditor, FolderCreatesTheThemesFolderAndTheEditorStaysOpen)
{
    // Guards the result below: had the folder been there already, the click would prove nothing.
    ASSERT_FALSE (fam::tema::carpeta().exists());
    auto& editor = open();
    click (editor.folderButton());
    pump (30);
    EXPECT_TRUE (fam::tema::carpeta().isDirectory());
    EXPECT_NE (host->editor, nullptr);
    EXPECT_NE (host->window, nullptr);
}

TEST_F (ThemeEditor, TheWindowIsNamedAfterTheProcessorWhoseEditorOpensIt)
{
    // getName() is what matters here; the rest fills in the methods AudioProcessor requires. The
    // processor is declared before its editor, which holds a reference to it, and so is destroyed
    // after it.
    struct Processor final : juce::AudioProcessor
    {
        const juce::String getName() const override { return "OSKAVERA"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    } processor;

    struct PluginEditor final : juce::AudioProcessorEditor
    {
        explicit PluginEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (300, 200); }
    } pluginEditor (processor);
    // The search for a title starts at a nested component and has to go up to the top-level
    // editor. host has no AudioProcessorEditor at its top, so it gets the fallback Vallecorinto.
    juce::Component inner;
    pluginEditor.addAndMakeVisible (inner);
    pluginEditor.addToDesktop (juce::ComponentPeer::windowIsTemporary);

    EXPECT_EQ (fam::tituloVentanaTema (inner), "OSKAVERA") << "the top-level editor's processor names it";
    EXPECT_EQ (fam::tituloVentanaTema (*host), "Vallecorinto");
    pluginEditor.removeFromDesktop();
}

TEST_F (ThemeEditor, AFailedSaveWarnsAndKeepsTheEditorOpen)
{
    // A plain file where the themes folder should be: nothing can be written into it.
    const auto folder = fam::tema::carpeta();
    // SetUp removed this parent, and the blocking file needs it.
    folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    auto& editor = open();
    pickByMouse (0, juce::Colour (0xff00ff00));
    click (editor.saveButton());
    pump (50);

    ASSERT_NE (host->editor, nullptr);
    EXPECT_NE (host->window, nullptr);
    EXPECT_EQ (ui::bg, juce::Colour (0xff00ff00)) << "the preview stays";
    auto* alert = findOnDesktop<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Tema");
    EXPECT_EQ (alert->getNumButtons(), 1);
    alert->exitModalState (0);
    pump (30);
    folder.deleteFile();
}

TEST_F (ThemeEditor, TheCardCanBeDraggedButStaysInsideAndOnlyItCatchesTheMouse)
{
    // A theme editor larger than its card, on the desktop by itself.
    ui::tema::Editor editor (osv::prefs());
    editor.setBounds (200, 100, 800, 600);
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);
    pump (50);

    // The card starts 10 in from the bottom right corner: 800 - 10 - 440 = 350 and 600 - 10 - 300
    // = 290. The points below are in the editor's coordinates, so 360, 300 is 10, 10 into the
    // card.
    EXPECT_EQ (editor.cardBounds(), juce::Rectangle<int> (800 - 10 - 440, 600 - 10 - 300, 440, 300));
    EXPECT_FALSE (editor.hitTest (5, 5));
    EXPECT_TRUE (editor.hitTest (360, 300));
    EXPECT_EQ (editor.swatch (0).getBounds(), juce::Rectangle<int> (350 + 20, 290 + 50, 44, 26));

    // Moved by -200, -100: the card goes from 350, 290 to 150, 190, and swatch 0 goes with it,
    // keeping its offset of 20, 50.
    pressAndRelease (editor, { 360, 300 }, { 160, 200 });
    EXPECT_EQ (editor.cardBounds().getPosition(), juce::Point<int> (150, 190));
    EXPECT_EQ (editor.swatch (0).getBounds().getPosition(), juce::Point<int> (170, 240));

    // Moved by -660, -700 the corner would land at -510, -510; both coordinates are held at 0.
    pressAndRelease (editor, { 160, 200 }, { -500, -500 });
    EXPECT_EQ (editor.cardBounds().getPosition(), juce::Point<int> (0, 0)) << "kept inside";

    // A drag that starts outside the card moves nothing.
    pressAndRelease (editor, { 700, 500 }, { 750, 550 });
    EXPECT_EQ (editor.cardBounds().getPosition(), juce::Point<int> (0, 0));

    // Smaller than the card: the card shrinks to the editor.
    editor.setSize (300, 200);
    EXPECT_EQ (editor.cardBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    editor.removeFromDesktop();
}

TEST_F (ThemeEditor, WindowPlacement)
{
    const juce::Rectangle<int> display (0, 0, 1600, 1000);
    const juce::Point<int> size (440, 300);
    struct Case
    {
        juce::Rectangle<int> plugin;
        juce::Rectangle<int> expected;
        const char* what;
    };
    // Right of the plug-in window comes first, then left, both 8 away with bottoms aligned; a side
    // counts only if the window also fits the display vertically. Otherwise it overlaps, 10 in
    // from the plug-in's right and bottom edges, and is then pushed inside the display. Second
    // case: 1500 + 8 + 440 passes 1600, so x = 1000 - 8 - 440 = 552. Last case: 1900 - 10 - 440 =
    // 1450, limited to 1600 - 440 = 1160.
    const Case cases[] = {
        { { 100, 100, 600, 400 }, { 708, 200, 440, 300 }, "right of it, bottom-aligned" },
        { { 1000, 100, 500, 400 }, { 552, 200, 440, 300 }, "no room on the right: left of it" },
        { { 300, 100, 1000, 500 }, { 850, 290, 440, 300 }, "no room either side: overlapping, raised 10" },
        { { 0, 0, 1600, 1000 }, { 1150, 690, 440, 300 }, "full screen: overlapping its right edge" },
        { { 100, -250, 600, 400 }, { 250, 0, 440, 300 }, "top above the display: overlap, then clamped" },
        { { 1152, 700, 440, 300 }, { 704, 700, 440, 300 }, "the right side would start at the display's edge: left" },
        { { 1100, 700, 500, 400 }, { 1150, 700, 440, 300 }, "bottom below the display: overlap, top clamped" },
        { { 0, 700, 300, 400 }, { 0, 700, 440, 300 }, "overlap would start left of the display: its left edge" },
        { { 1300, 700, 600, 400 }, { 1160, 700, 440, 300 }, "partly off the display: overlap, limited to end inside" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fam::VentanaTema::posicion (c.plugin, display, size), c.expected) << c.what;

    // A display smaller than the window limits the size.
    EXPECT_EQ (fam::VentanaTema::posicion ({ 0, 0, 200, 100 }, { 0, 0, 400, 250 }, size), juce::Rectangle<int> (0, 0, 400, 250));
}
