// Declares JUCE's XWindowSystem, whose display is JUCE's own X connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/X11ErrorGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace osv
{
namespace
{
XErrorHandler previous = nullptr;  // the handler found on top when ours last went in
bool installed = false;

int handleError (Display* display, XErrorEvent* event)
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (display == windowSystem->getDisplay())
            return 0;
    return previous != nullptr ? previous (display, event) : 0;
}

// At module unload: the handler found comes back, unless someone has put another in since ours.
struct Removal
{
    ~Removal()
    {
        if (! installed)
            return;
        if (const auto current = XSetErrorHandler (previous); current != handleError)
            XSetErrorHandler (current);
    }
} removal;
} // namespace

void guardX11Errors()
{
    if (const auto current = XSetErrorHandler (handleError); current != handleError)
        previous = current;
    installed = true;
}

void* juceX11Display()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace osv
