#include "vocabulary/KeyboardFocus.h"

#include <X11/Xlib.h>

namespace osv
{
namespace
{
constexpr int kMaxWindowDepth = 32;  // X window nesting far beyond any host's

// The host may destroy its windows, ours with them, before it lets the editor go, and an X error is
// handed to whatever handler the process has installed: a GTK host's ends the process. While one of
// these is alive, errors from our own requests are swallowed; they are all answered (XSync) before
// the previous handler comes back. Xlib's handler is global, but the host's GUI runs on this thread.
class ScopedErrorTrap
{
public:
    explicit ScopedErrorTrap (Display* d) : display (d), previous (XSetErrorHandler (ignore)) {}
    ~ScopedErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }

private:
    static int ignore (Display*, XErrorEvent*) { return 0; }
    Display* display;
    XErrorHandler previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedErrorTrap)
};
} // namespace

void leaveKeyboardToHost (juce::Component& root)
{
    if (dynamic_cast<juce::TextEditor*> (&root) != nullptr)
        return;
    root.setMouseClickGrabsKeyboardFocus (false);
    root.setWantsKeyboardFocus (false);
    for (auto* child : root.getChildren())
        leaveKeyboardToHost (*child);
}

void returnKeyboardToHost (juce::Component& window)
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if (focused->getPeer() == window.getPeer())
            focused->giveAwayKeyboardFocus();

    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;

    // The host's window is the top-level window our window sits in; a connection of our own is enough
    // to move the focus there (it is opened once per click, which costs far less than the click).
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto own = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    ::Window current = own;
    {
        const ScopedErrorTrap trap (display);
        for (int depth = 0; depth < kMaxWindowDepth; ++depth)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
                break;
            if (children != nullptr)
                XFree (children);
            if (parent == 0 || parent == root)
                break;
            current = parent;
        }
        if (current != own)
            XSetInputFocus (display, current, RevertToParent, CurrentTime);
    }
    XCloseDisplay (display);
}

KeyboardReturner::KeyboardReturner (juce::Component& w) : watched (w)
{
    // Every click of the process, those a modal menu swallows included (a click beside an open menu
    // closes it and reaches nothing else); only those inside the watched component count.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

KeyboardReturner::~KeyboardReturner()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void KeyboardReturner::check()
{
    auto* peer = watched.getPeer();
    if (peer == nullptr || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0
        || juce::Desktop::getInstance().getMainMouseSource().isDragging())
        return;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if (dynamic_cast<juce::TextEditor*> (focused) != nullptr && focused->getPeer() == peer)
            return;

    if (display == nullptr)
        display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (static_cast<Display*> (display), &focus, &revert);  // names no window: cannot fail
    if (focus == (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()))
        returnKeyboardToHost (watched);
}

void KeyboardReturner::mouseUp (const juce::MouseEvent& e)
{
    // JUCE's X11 window takes the X input focus on every button press, whatever was pressed. Handing it
    // back while the button is still down would cancel the click, so it goes back once the click is over
    // and everything it set off has run.
    if (e.eventComponent == nullptr || ! (e.eventComponent == &watched || watched.isParentOf (e.eventComponent)))
        return;
    for (auto* c = e.eventComponent; c != nullptr && c != &watched; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&watched)]
    {
        if (safe != nullptr)
            returnKeyboardToHost (*safe);
    });
}

void returnKeyboardOnEnterOrEscape (juce::TextEditor& field)
{
    for (auto* handler : { &field.onReturnKey, &field.onEscapeKey })
    {
        auto own = *handler;
        *handler = [&field, own]
        {
            if (own)
                own();
            returnKeyboardToHost (field);
        };
    }
}
} // namespace osv
