// The manager's list model: one row of the plug-in, folder or blacklist list, with the plug-in list's
// favourite star.
#include "manager/Manager.h"

#include "appearance/Palette.h"

#include <cmath>

namespace osv
{
namespace
{
// Feeds the manager's lists through optional callbacks, so one model serves lists with and without
// stars: an unset callback switches its feature off. Painting and clicks both receive the row
// index and pass it on to the callbacks. The star outline joins ten points 36 degrees apart that
// alternate between the outer and inner radius, starting with a tip at the top.
juce::Path star (float cx, float cy)
{
    constexpr float outer = 7.5f, inner = 3.4f;
    juce::Path path;
    for (int i = 0; i < 10; ++i)
    {
        // clockwise from straight up: x = sin, y = -cos
        const auto angle = juce::degreesToRadians (36.0f * (float) i);
        const auto radius = (i % 2 == 0) ? outer : inner;
        const juce::Point<float> p (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    path.closeSubPath();
    return path;
}
} // namespace

int Manager::Rows::getNumRows()
{
    // Without a count callback the list is empty.
    return count ? count() : 0;
}

void Manager::Rows::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // JUCE may ask for rows past the end to fill the blank space; the callbacks must not see such
    // an index.
    if (row < 0 || row >= getNumRows())
        return;
    if (selected)
    {
        g.setColour (ui::panel);
        g.fillRect (0, 0, width, height);
    }

    int textX = 8;
    if (starTest)
    {
        // The star stays within 7.5 px of x = 17, so it ends before the text at 30.
        const auto path = star (17.0f, (float) height / 2.0f);
        if (starTest (row))
        {
            g.setColour (ui::accent);
            g.fillPath (path);
        }
        else
        {
            g.setColour (ui::textDim);
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
        textX = 30;
    }

    const auto texts = rowText ? rowText (row) : std::pair<juce::String, juce::String>();
    // With a second text, a 500 px row splits at 300: the first text runs from 30 to 292 beside a
    // star, the second from 300 to 492. Without one, the first gets the whole width.
    const int share = texts.second.isEmpty() ? width : width * 3 / 5;
    g.setColour (selected ? ui::accent : ui::text);
    g.setFont (ui::bold (12.0f));
    g.drawText (texts.first, textX, 0, share - 8 - textX, height, juce::Justification::centredLeft, true);
    if (texts.second.isNotEmpty())
    {
        g.setColour (ui::textDim);
        g.setFont (juce::Font (12.0f));
        g.drawText (texts.second, share, 0, width - 8 - share, height, juce::Justification::centredRight, true);
    }
}

void Manager::Rows::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    // event.x is relative to the row, so the zone is a strip at its left edge.
    if (starClick && event.x < kStarZone)
        starClick (row);
}

void Manager::Rows::listBoxItemDoubleClicked (int row, const juce::MouseEvent& event)
{
    if (! doubleClick)
        return;
    if (starClick && event.x < kStarZone)
        return;  // the star area toggles on single clicks only
    doubleClick (row);
}

juce::String Manager::Rows::getTooltipForRow (int)
{
    return tooltip;
}
} // namespace osv
