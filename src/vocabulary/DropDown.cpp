#include "vocabulary/DropDown.h"

#include <algorithm>
#include <vector>

namespace osv
{
namespace
{
constexpr int kWatchHz = 20;  // how often the list looks at the pointer's buttons, as JUCE's menus do
} // namespace

//==============================================================================
// The open list: one row per item of the box, in the box's row height, highlighted under the pointer.
class DropDown::List : public juce::Component, private juce::Timer
{
public:
    explicit List (DropDown& box) : owner (&box)
    {
        setLookAndFeel (&box.getLookAndFeel());  // JUCE keeps a weak reference
        setWantsKeyboardFocus (true);
        setAlwaysOnTop (true);
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            const auto id = box.getItemId (i);
            rows.push_back ({ id, box.getItemText (i), box.isItemEnabled (id) });
            if (id == box.getSelectedId())
                highlighted = i;
        }
    }

    // Puts the list in the box's top-level component, under the box (or above it), and makes it modal.
    void show()
    {
        auto& box = *owner;
        auto* top = box.getTopLevelComponent();
        auto& lf = getLookAndFeel();
        rowHeight = box.getHeight();
        border = lf.getPopupMenuBorderSize();
        int width = box.getWidth();
        for (const auto& row : rows)
        {
            int idealWidth = 0, idealHeight = 0;
            lf.getIdealPopupMenuItemSize (row.text, false, rowHeight, idealWidth, idealHeight);
            width = std::max (width, idealWidth);
        }
        const int height = (int) rows.size() * rowHeight + 2 * border;
        setSize (width, height);

        // In the top-level component's coordinates, through any zoom between it and the box.
        const auto boxArea = top->getLocalArea (&box, box.getLocalBounds().toFloat());
        const auto scale = boxArea.getHeight() / (float) std::max (1, box.getHeight());
        const bool roomBelow = boxArea.getBottom() + (float) height * scale <= (float) top->getHeight()
                            || boxArea.getY() < (float) height * scale;
        const auto y = roomBelow ? boxArea.getBottom() : boxArea.getY() - (float) height * scale;
        setTransform (juce::AffineTransform::scale (scale).translated (boxArea.getX(), y));

        top->addAndMakeVisible (this);
        toFront (false);
        enterModalState (true, nullptr, true);
        startTimerHz (kWatchHz);
    }

    // The row under a point on the screen, or -1.
    int rowAt (juce::Point<int> screen) const
    {
        const auto local = getLocalPoint (nullptr, screen);
        if (! getLocalBounds().contains (local) || local.y < border)
            return -1;
        const int row = (local.y - border) / rowHeight;
        return row < (int) rows.size() ? row : -1;
    }

    void highlight (int row)
    {
        if (row >= 0 && row != highlighted)
        {
            highlighted = row;
            repaint();
        }
    }

    // Sets the box to the row's item (if it can be chosen) and closes.
    void choose (int row)
    {
        if (! juce::isPositiveAndBelow (row, (int) rows.size()) || ! rows[(size_t) row].enabled)
            return;
        const auto id = rows[(size_t) row].id;
        const juce::Component::SafePointer<DropDown> box (owner);
        close();
        if (box != nullptr)
            box->setSelectedId (id);
    }

    // Leaves the modal state at once (JUCE's modal manager deletes the list afterwards).
    void close()
    {
        stopTimer();
        setVisible (false);
        if (isCurrentlyModal (false))
            exitModalState (0);
        if (owner != nullptr)
            owner->hidePopup();
    }

private:
    struct Row
    {
        int id;
        juce::String text;
        bool enabled;
    };

    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        const auto selected = owner != nullptr ? owner->getSelectedId() : 0;
        for (int i = 0; i < (int) rows.size(); ++i)
        {
            const auto& row = rows[(size_t) i];
            lf.drawPopupMenuItem (g, { 0, border + i * rowHeight, getWidth(), rowHeight }, false, row.enabled,
                                  i == highlighted && row.enabled, row.id == selected, false, row.text, {}, nullptr, nullptr);
        }
    }

    void mouseMove (const juce::MouseEvent& e) override { highlight (rowAt (e.getScreenPosition())); }
    void mouseDrag (const juce::MouseEvent& e) override { highlight (rowAt (e.getScreenPosition())); }
    void mouseUp (const juce::MouseEvent& e) override { choose (rowAt (e.getScreenPosition())); }

    bool keyPressed (const juce::KeyPress& key) override
    {
        const int count = (int) rows.size();
        if (key.isKeyCode (juce::KeyPress::escapeKey))
            close();
        else if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::spaceKey))
            choose (highlighted);
        else if (key.isKeyCode (juce::KeyPress::downKey) && count > 0)
            highlight ((highlighted + 1) % count);
        else if (key.isKeyCode (juce::KeyPress::upKey) && count > 0)
            highlight ((std::max (highlighted, 0) + count - 1) % count);
        else
            return false;
        return true;
    }

    // A press on something else of our window. On the box itself the list closes only after the
    // press has gone by, or the press would open it again.
    void inputAttemptWhenModal() override
    {
        if (owner != nullptr && owner->reallyContains (owner->getMouseXYRelative(), true))
        {
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<List> (this)]
            {
                if (safe != nullptr)
                    safe->close();
            });
            return;
        }
        close();
    }

    // The box hidden or gone, or a button pressed outside our window (in the DAW, on the desktop):
    // presses there reach no component of ours. A press of ours being dragged there does not count.
    void timerCallback() override
    {
        if (owner == nullptr || ! owner->isShowing())
        {
            close();
            return;
        }
        const bool buttonDown = juce::ComponentPeer::getCurrentModifiersRealtime().isAnyMouseButtonDown();
        const bool ours = juce::Desktop::getInstance().getMainMouseSource().isDragging();
        if (buttonDown && ! ours && ! getTopLevelComponent()->getScreenBounds().contains (juce::Desktop::getMousePosition()))
            close();
    }

    juce::Component::SafePointer<DropDown> owner;
    std::vector<Row> rows;
    int highlighted = -1, rowHeight = 1, border = 0;
};

//==============================================================================
DropDown::~DropDown()
{
    if (list != nullptr && list->isCurrentlyModal (false))
        delete list.getComponent();
}

juce::Component* DropDown::openList() const noexcept
{
    return list.getComponent();
}

void DropDown::showPopup()
{
    if (list != nullptr && list->isCurrentlyModal (false))
        return;
    // A box on its own has no window to put a list in: JUCE's menu, in a window of its own.
    if (getTopLevelComponent() == this)
    {
        juce::ComboBox::showPopup();
        return;
    }
    // A list that has closed is the modal manager's to delete.
    auto* opened = new List (*this);
    list = opened;
    opened->show();
}

void DropDown::mouseDrag (const juce::MouseEvent& e)
{
    juce::ComboBox::mouseDrag (e);
    if (list != nullptr && e.mouseWasDraggedSinceMouseDown())
        list->highlight (list->rowAt (e.getScreenPosition()));
}

void DropDown::mouseUp (const juce::MouseEvent& e)
{
    // A press on the box dragged down to an item chooses it on release, as with JUCE's menus.
    if (list != nullptr && e.mouseWasDraggedSinceMouseDown())
        list->choose (list->rowAt (e.getScreenPosition()));
    juce::ComboBox::mouseUp (e);
}
} // namespace osv
