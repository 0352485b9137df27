// osv::DropDown, the box whose list stays open however the keyboard focus moves, in a window on the
// virtual X display, driven through the window's peer as the X event loop drives it: synthesised
// presses and releases, and keys.

#include "vocabulary/DropDown.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr float kZoom = 1.5f;  // the window's content is scaled, as the editor's is at that zoom

struct DropDownTest : ::testing::Test
{
    DropDownTest()
    {
        osvtest::initialiseJuce();
        osvtest::installXErrorHandler();
        window.setBounds (40, 40, 400, 400);
        window.addAndMakeVisible (content);
        content.setBounds (0, 0, 200, 200);
        content.setTransform (juce::AffineTransform::scale (kZoom));
        box = std::make_unique<osv::DropDown>();
        for (int i = 2; i <= 5; ++i)
            box->addItem (juce::String (i), i);
        box->setSelectedId (3, juce::dontSendNotification);
        box->setBounds (20, 10, 60, 28);
        content.addAndMakeVisible (*box);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        osvtest::pumpMessages (100);
    }

    ~DropDownTest() override
    {
        box.reset();
        osvtest::pumpMessages (50);
    }

    // A press and a release at a point of `target`, with the pointer itself there as for a real click.
    // The X server answers the move with a motion event that holds no button, and JUCE takes any motion
    // while a synthesised press is down for its release: the move is handled first, and nothing is
    // dispatched between the press and the release.
    void click (juce::Component& target, juce::Point<int> at)
    {
        const auto screen = target.localPointToGlobal (at);
        juce::Desktop::setMousePosition (screen);
        const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
        for (int i = 0; i < 300 && mouse.getScreenPosition().roundToInt() != screen; ++i)
            osvtest::pumpMessages (10);
        osvtest::pumpMessages (30);
        osvtest::sendMouse (target, at, juce::ModifierKeys::leftButtonModifier);
        osvtest::sendMouse (target, at, {});
        osvtest::pumpMessages (60);
    }

    void key (int code)
    {
        window.getPeer()->handleKeyPress (juce::KeyPress (code));
        osvtest::pumpMessages (30);
    }

    juce::Component* list() const { return box->openList() != nullptr && box->openList()->isVisible() ? box->openList() : nullptr; }

    juce::Component window, content;
    std::unique_ptr<osv::DropDown> box;
};
} // namespace

TEST_F (DropDownTest, AClickOpensTheListUnderTheBoxAtTheBoxsScaleWithTheKeyboardAndModal)
{
    click (*box, { 30, 14 });
    auto* open = list();
    ASSERT_NE (open, nullptr);
    EXPECT_TRUE (open->isCurrentlyModal (false));
    EXPECT_TRUE (open->hasKeyboardFocus (true));
    const auto shown = window.getLocalArea (open, open->getLocalBounds());
    const auto under = window.getLocalArea (box.get(), box->getLocalBounds());
    EXPECT_EQ (shown.getTopLeft(), under.getBottomLeft());
    EXPECT_NEAR (shown.getHeight(), kZoom * (4 * 28 + 2 * open->getLookAndFeel().getPopupMenuBorderSize()), 1.0);
    EXPECT_GE (shown.getWidth(), under.getWidth());
}

TEST_F (DropDownTest, ArrowsAndEnterChooseEscapeAndClicksElsewhereLeaveTheChoiceAndNothingOpensTheListAgain)
{
    const juce::Point<int> onBox { 30, 14 }, beside { 150, 150 };
    struct Case
    {
        const char* what;
        std::vector<int> keys;
        juce::Point<int> clickInWindow;  // a click after the keys, if not at the origin
        bool onTheBox;                   // that click is on the box itself
        int selected;
    };
    const Case cases[] = {
        { "down, enter", { juce::KeyPress::downKey, juce::KeyPress::returnKey }, {}, false, 4 },
        { "up past the top, enter", { juce::KeyPress::upKey, juce::KeyPress::upKey, juce::KeyPress::returnKey }, {}, false, 5 },
        { "down, escape", { juce::KeyPress::downKey, juce::KeyPress::escapeKey }, {}, false, 3 },
        { "down, a click beside the list", { juce::KeyPress::downKey }, beside, false, 3 },
        { "down, a click on the box", { juce::KeyPress::downKey }, onBox, true, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        box->setSelectedId (3, juce::dontSendNotification);
        click (*box, onBox);
        ASSERT_NE (list(), nullptr);
        for (auto k : c.keys)
            key (k);
        if (c.clickInWindow != juce::Point<int>())
        {
            if (c.onTheBox)
                click (*box, c.clickInWindow);
            else
                click (window, c.clickInWindow);
        }
        osvtest::pumpMessages (60);
        EXPECT_EQ (list(), nullptr) << "the list has closed";
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ (box->getSelectedId(), c.selected);
    }
}

TEST_F (DropDownTest, AClickOnAnItemChoosesItAndTheBoxTellsItsListeners)
{
    int changes = 0;
    box->onChange = [&changes] { ++changes; };
    click (*box, { 30, 14 });
    auto* open = list();
    ASSERT_NE (open, nullptr);
    const int border = open->getLookAndFeel().getPopupMenuBorderSize();
    click (*open, { 20, border + 3 * 28 + 14 });  // the fourth row, "5"
    EXPECT_EQ (list(), nullptr);
    EXPECT_EQ (box->getSelectedId(), 5);
    EXPECT_EQ (changes, 1);
}

TEST_F (DropDownTest, ABoxDeletedWhileItsListIsOpenLeavesNoListAndNoModalStateBehind)
{
    click (*box, { 30, 14 });
    ASSERT_NE (list(), nullptr);
    const auto childrenWithList = window.getNumChildComponents();
    box.reset();
    osvtest::pumpMessages (60);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (window.getNumChildComponents(), childrenWithList - 1);
}
