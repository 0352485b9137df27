// JUCE's own X connection (juce::XWindowSystem) is declared only with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "vocabulary/KeyboardFocus.h"

#include <X11/Xlib.h>

#include <functional>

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

// The host's window that takes the keyboard: the outermost window around `own` that a window manager
// manages (it carries WM_STATE; the manager's frame around it does not take keyboard focus: openbox
// hands the focus to nobody when its frame gets it), else the top-level window `own` sits in (`own`
// itself when it is one).
::Window hostWindowOf (Display* display, ::Window own)
{
    const auto wmState = XInternAtom (display, "WM_STATE", True);
    ::Window current = own, managed = 0;
    for (int depth = 0; depth < kMaxWindowDepth; ++depth)
    {
        if (wmState != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, current, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                    &after, &data) == Success && type != None)
                managed = current;
            if (data != nullptr)
                XFree (data);
        }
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
    return managed != 0 ? managed : current;
}

// True when the X input focus is on one of this process's JUCE windows (or a window inside one), on
// `gone` (a window of ours that has just closed: its end may not have reached the server yet) or on
// no window at all (the root, where it falls when a focused menu window goes).
bool focusIsOursOrNowhere (Display* display, ::Window gone)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow (display) || focus == gone)
        return true;
    for (int depth = 0; depth < kMaxWindowDepth; ++depth)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if ((::Window) reinterpret_cast<juce::pointer_sized_uint> (juce::ComponentPeer::getPeer (i)->getNativeHandle()) == focus)
                return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, focus, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        if (parent == 0 || parent == root)
            return false;
        focus = parent;
    }
    return false;
}

// Our window's part of giving the keyboard back: no component of its peer keeps the focus.
void releaseComponentFocus (juce::Component& window)
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if (focused->getPeer() == window.getPeer())
            focused->giveAwayKeyboardFocus();
}

// Once the modal component on top (a list a click opened, a dialog) has gone, the keyboard goes back
// to the host, unless the user has moved it to another program's window meanwhile.
void returnKeyboardWhenModalCloses (juce::Component& window, std::function<void()> afterwards)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    auto* top = modal.getModalComponent (0);
    auto* topPeer = top != nullptr ? top->getPeer() : nullptr;
    const auto gone = topPeer != nullptr ? (::Window) reinterpret_cast<juce::pointer_sized_uint> (topPeer->getNativeHandle()) : (::Window) 0;
    modal.attachCallback (top, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<juce::Component> (&window), gone, afterwards] (int)
        {
            if (afterwards)
                afterwards();
            if (safe == nullptr || safe->getPeer() == nullptr)
                return;
            auto* display = XOpenDisplay (nullptr);
            if (display == nullptr)
                return;
            bool ours = false;
            {
                const ScopedErrorTrap trap (display);
                ours = focusIsOursOrNowhere (display, gone);
            }
            XCloseDisplay (display);
            if (ours)
                returnKeyboardToHost (*safe);
        }));
}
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
    releaseComponentFocus (window);
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;

    // The host's window is the top-level window our window sits in; a connection of our own is enough
    // to move the focus there (it is opened once per click, which costs far less than the click).
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto own = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    {
        const ScopedErrorTrap trap (display);
        if (const auto host = hostWindowOf (display, own); host != own)
            XSetInputFocus (display, host, RevertToParent, CurrentTime);
    }
    XCloseDisplay (display);
}

KeyboardReturner::KeyboardReturner (juce::Component& w) : watched (w)
{
    // Every click of the process, those a modal menu swallows included (a click beside an open menu
    // closes it and reaches nothing else); only those inside the watched component count.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardReturner::~KeyboardReturner()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void KeyboardReturner::globalFocusChanged (juce::Component*)
{
    updateKeyEvents();
}

void KeyboardReturner::updateKeyEvents()
{
    auto* peer = watched.getPeer();
    if (peer == nullptr)
        return;
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    const bool wanted = (focused != nullptr && focused->getPeer() == peer) || (modal != nullptr && modal->getPeer() == peer);
    if (window == keyEventsWindow && wanted == keyEventsTaken)
        return;

    // The event mask is each X client's own: this changes what JUCE's connection asks for, which is
    // what X delivers to JUCE, and JUCE never selects its events again after making the window.
    auto* juceDisplay = juce::XWindowSystem::getInstance()->getDisplay();
    if (juceDisplay == nullptr)
        return;
    constexpr long kKeyEvents = KeyPressMask | KeyReleaseMask;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        const ScopedErrorTrap trap (juceDisplay);
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (juceDisplay, window, &attributes) == 0)
            return;
        XSelectInput (juceDisplay, window, wanted ? (attributes.your_event_mask | kKeyEvents)
                                                  : (attributes.your_event_mask & ~kKeyEvents));
    }
    keyEventsWindow = window;
    keyEventsTaken = wanted;
}

void KeyboardReturner::check()
{
    updateKeyEvents();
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
    // A click that opened a list, a menu or a dialog leaves the keyboard with it until it closes: Escape
    // and the arrows work there, and a menu of JUCE's closes as soon as none of our windows has the
    // focus. Whatever the click opens is modal by the time this runs (a box posts its list at the press,
    // before this is posted).
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&watched),
                                      self = juce::WeakReference<KeyboardReturner> (this)]
    {
        if (safe == nullptr)
            return;
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            returnKeyboardWhenModalCloses (*safe, [self] {
                if (auto* returner = self.get())
                    returner->updateKeyEvents();
            });
        else
            returnKeyboardToHost (*safe);
        if (auto* returner = self.get())
            returner->updateKeyEvents();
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
