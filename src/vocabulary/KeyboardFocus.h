#pragma once
// The DAW keeps its keyboard: clicks on OSKAVERA's buttons, knobs, boxes and slots never take it (space
// still starts the DAW's transport); only a text field being edited, or a list while it is open, takes
// it, and gives it back on Enter, Escape or a click anywhere else. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace osv
{
// Every component under `root` (itself included) except text fields: a click does not focus it and it
// does not ask for the keyboard. Call it once the tree is built.
void leaveKeyboardToHost (juce::Component& root);

// For a keyboard focus container: Tab still moves between fields, but there is no default component,
// so a click on something that takes no keyboard hands it to nobody (JUCE would otherwise pass it on
// to the first text field it finds).
class NoDefaultFocusTraverser : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
};

// Gives the keyboard back: no component of `window`'s peer keeps the focus, and the X input focus goes
// to the host's window that ours is embedded in: the one a window manager manages (not the manager's
// frame around it), else the top-level window (nothing when ours is a top-level window).
void returnKeyboardToHost (juce::Component& window);

// Watches every click in the component it is given (and its children): unless the click was on a text
// field, the keyboard goes back to the host once the click is over (JUCE's X11 window takes it on every
// button press, and a text field being edited gives it up), or, when the click opened a list, a menu or
// a dialog, once that closes (unless the user has put the keyboard in another program's window
// meanwhile). Owned by that component's owner.
//
// It also decides whether our window takes key events at all. X hands a key to the window under the
// pointer whenever that window is inside the focused one, so with the focus on the host's window and
// the pointer over our editor every key would still come to us. Our window takes key events only while
// one of its components has the keyboard (a text field being edited, an open list) or a menu of it is
// open; otherwise they go on to the host's window around it.
class KeyboardReturner : private juce::MouseListener, private juce::FocusChangeListener
{
public:
    explicit KeyboardReturner (juce::Component& watched);
    ~KeyboardReturner() override;

    // Called a few times a second: should the X input focus still (or again) be on our window with no
    // text field being edited, no button held and no menu open (a menu closing, a dialog going), it
    // goes back to the host. Also puts the key events right for a window the host has given us anew.
    void check();

private:
    void mouseUp (const juce::MouseEvent& e) override;
    void globalFocusChanged (juce::Component* focused) override;
    // Our window takes key events exactly while a component of it has the keyboard focus or a list or
    // menu of it is open (a menu of JUCE's takes no focus, but Escape and the arrows work in it).
    void updateKeyEvents();

    juce::Component& watched;
    void* display = nullptr;              // our own X connection for the check, opened with the first one
    unsigned long keyEventsWindow = 0;    // the window whose key events were last set, and how
    bool keyEventsTaken = true;           // JUCE's window takes them when it is made

    JUCE_DECLARE_WEAK_REFERENCEABLE (KeyboardReturner)
};

// Enter and Escape in the field give the keyboard back (after the field's own handling, if any).
void returnKeyboardOnEnterOrEscape (juce::TextEditor& field);
} // namespace osv
