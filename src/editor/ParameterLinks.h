#pragma once
// The links between the editor's controls and the processor's parameters: a slider, a toggle
// button or a combo box follows its parameter, and the user's changes reach the host as gestures.
//
// They stand in for JUCE's parameter attachments, which answer a change made on another thread by
// posting a message: JUCE's VST3 wrapper delivers host automation from inside process(), so that
// would allocate, lock and write to a pipe on the audio thread. A link's listener only acts when
// the change comes from the thread that made the link, the message thread of the moment (it shows
// the value at once); from any other thread it does nothing, and the editor's own 33 ms tick shows,
// through syncAll(), each parameter's value that differs from the one last shown: no timer of their
// own, so they add no wake-ups to the editor's.
//
// Ownership: the control's owner keeps the link beside the control and destroys the link first.
// Thread: message thread, except the listener, which may run on any thread and touches no memory
// but the parameter it reads.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace osv
{
struct LinkPoller;

class ParameterLink : private juce::AudioProcessorParameter::Listener
{
public:
    // `show` puts a plain (denormalised) value on the control without telling the host.
    ParameterLink (juce::RangedAudioParameter& parameter, std::function<void (float)> show);
    ~ParameterLink() override;

    // Shows the parameter's value now, whether or not it changed.
    void sendInitialUpdate();
    // Shows the parameter's value if it differs from the one last shown.
    void sync();
    // sync() on every link of the process (message thread; the editor's tick calls it).
    static void syncAll();

    // The user's changes, in plain units.
    void setValueAsCompleteGesture (float plainValue);
    void beginGesture();
    void setValueAsPartOfGesture (float plainValue);
    void endGesture();

    juce::RangedAudioParameter& parameter;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    std::function<void (float)> show;
    juce::SharedResourcePointer<LinkPoller> poller;  // every link of the process
    const juce::Thread::ThreadID home = juce::Thread::getCurrentThreadId();
    float shown = -1.0f;  // normalised value last shown; -1 before the first
};

// A slider over the parameter's range; dragging is one gesture, and a change made outside a drag
// (an Alt-click reset, typed text) is a gesture of its own.
class SliderLink : private juce::Slider::Listener
{
public:
    SliderLink (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~SliderLink() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
    ParameterLink link;
    bool ignoreCallbacks = false;
    bool dragging = false;  // inside the slider's drag (or double-click reset): changes join its gesture
};

// A toggle button: on above half the range.
class ButtonLink : private juce::Button::Listener
{
public:
    ButtonLink (juce::RangedAudioParameter& parameter, juce::Button& button);
    ~ButtonLink() override;

private:
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    ParameterLink link;
    bool ignoreCallbacks = false;
};

// A combo box whose item indices are the parameter's steps.
class ComboLink : private juce::ComboBox::Listener
{
public:
    ComboLink (juce::RangedAudioParameter& parameter, juce::ComboBox& box);
    ~ComboLink() override;

private:
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
    ParameterLink link;
    bool ignoreCallbacks = false;
};
} // namespace osv
