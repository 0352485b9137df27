/*
 * Keeps a parameter and its slider, button or combo box equal in both directions without one
 * answering the other forever. Each widget link owns a ParameterLink, which remembers the last
 * normalised value shown; sync compares it with the parameter and calls the display function when
 * they differ. User changes travel the other way through the gesture methods, in plain units.
 * While a display function is setting the widget, ignoreCallbacks is true and the widget's
 * listener method returns at once.
 */
#include "editor/ParameterLinks.h"

namespace osv
{
// Every link of the process (message thread), synced together by syncAll().
struct LinkPoller
{
    void add (ParameterLink& link) { links.add (&link); }
    void remove (ParameterLink& link) { links.removeFirstMatchingValue (&link); }

    void syncAll()
    {
        // Going backwards with a second test keeps the unchecked access in range: if the link at 4
        // removes three of five, indices 3 and 2 are skipped and the walk goes on at 1.
        for (int i = links.size(); --i >= 0;)  // a link's display may remove links
            if (i < links.size())
                links.getUnchecked (i)->sync();
    }

    juce::Array<ParameterLink*> links;
};

//==============================================================================
ParameterLink::ParameterLink (juce::RangedAudioParameter& p, std::function<void (float)> showValue)
    : parameter (p), show (std::move (showValue))
{
    parameter.addListener (this);
    poller->add (*this);
}

ParameterLink::~ParameterLink()
{
    poller->remove (*this);
    parameter.removeListener (this);
}

void ParameterLink::sendInitialUpdate()
{
    // Stored before the display function runs, so a sync that function might set off finds nothing
    // new and stops.
    shown = parameter.getValue();
    if (show)
        show (parameter.convertFrom0to1 (shown));
}

void ParameterLink::sync()
{
    if (parameter.getValue() != shown)
        sendInitialUpdate();
}

void ParameterLink::syncAll()
{
    // A temporary handle to the one poller that all links share; with no links alive there is
    // simply nothing to sync.
    juce::SharedResourcePointer<LinkPoller>()->syncAll();
}

void ParameterLink::parameterValueChanged (int, float)
{
    // JUCE's own message-thread test takes a mutex; the thread that made the link is compared instead.
    if (juce::Thread::getCurrentThreadId() == home)
        sync();
}

void ParameterLink::setValueAsCompleteGesture (float plainValue)
{
    const float value = parameter.convertTo0to1 (plainValue);
    // An unchanged value opens no gesture, so the host sees no empty edit.
    if (parameter.getValue() == value)
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

void ParameterLink::beginGesture() { parameter.beginChangeGesture(); }

void ParameterLink::setValueAsPartOfGesture (float plainValue)
{
    const float value = parameter.convertTo0to1 (plainValue);
    if (parameter.getValue() != value)
        parameter.setValueNotifyingHost (value);
}

void ParameterLink::endGesture() { parameter.endChangeGesture(); }

//==============================================================================
SliderLink::SliderLink (juce::RangedAudioParameter& parameter, juce::Slider& s)
    : slider (s),
      link (parameter, [this] (float value) {
          // Synchronous notification calls sliderValueChanged before setValue returns, so the flag
          // must already be set. The notification is still wanted for others, such as the editor's
          // onValueChange, which repaints the output knob.
          const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
          slider.setValue (value, juce::sendNotificationSync);
      })
{
    // The slider works in the parameter's own units and mapping.
    auto range = parameter.getNormalisableRange();
    // Each function keeps its own copy of the parameter's float range and is mutable because it
    // writes the limits it is given into that copy.
    juce::NormalisableRange<double> mapped {
        (double) range.start, (double) range.end,
        [range] (double start, double end, double normalised) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertFrom0to1 ((float) normalised);
        },
        [range] (double start, double end, double value) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.convertTo0to1 ((float) value);
        },
        [range] (double start, double end, double value) mutable {
            range.start = (float) start;
            range.end = (float) end;
            return (double) range.snapToLegalValue ((float) value);
        }
    };
    // A range built from functions leaves these three at their defaults, so they are copied over
    // separately.
    mapped.interval = range.interval;
    mapped.skew = range.skew;
    mapped.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (mapped);
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));
    slider.valueFromTextFunction = [&parameter] (const juce::String& text) {
        return (double) parameter.convertFrom0to1 (parameter.getValueForText (text));
    };
    slider.textFromValueFunction = [&parameter] (double value) {
        return parameter.getText (parameter.convertTo0to1 ((float) value), 0);
    };

    // Has to come after the range is set: a slider starts with 0 to 10 and would clip -6 dB to 0.
    // The listener is added last, so this first value is not reported back.
    link.sendInitialUpdate();
    slider.addListener (this);
}

SliderLink::~SliderLink() { slider.removeListener (this); }

void SliderLink::sliderValueChanged (juce::Slider*)
{
    if (ignoreCallbacks)
        return;
    // During a drag the gesture is already open from sliderDragStarted. A change without one, such
    // as the Knob's Alt-click, needs a complete gesture of its own.
    if (dragging)
        link.setValueAsPartOfGesture ((float) slider.getValue());
    else
        link.setValueAsCompleteGesture ((float) slider.getValue());
}

void SliderLink::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    link.beginGesture();
}

void SliderLink::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    link.endGesture();
}

//==============================================================================
ButtonLink::ButtonLink (juce::RangedAudioParameter& parameter, juce::Button& b)
    : button (b),
      link (parameter, [this] (float value) {
          const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
          button.setToggleState (link.parameter.convertTo0to1 (value) >= 0.5f, juce::sendNotificationSync);
      })
{
    link.sendInitialUpdate();
    button.addListener (this);
}

ButtonLink::~ButtonLink() { button.removeListener (this); }

void ButtonLink::buttonClicked (juce::Button*)
{
    if (! ignoreCallbacks)
        link.setValueAsCompleteGesture (link.parameter.convertFrom0to1 (button.getToggleState() ? 1.0f : 0.0f));
}

//==============================================================================
ComboLink::ComboLink (juce::RangedAudioParameter& parameter, juce::ComboBox& b)
    : box (b),
      link (parameter, [this] (float value) {
          const int items = box.getNumItems();
          // Items are spread evenly over 0 to 1: with four, 0.667 * 3 rounds to index 2, and
          // comboBoxChanged turns 2 back into 2 / 3. The list therefore needs one item per
          // parameter step, in the same order.
          const auto index = juce::roundToInt (link.parameter.convertTo0to1 (value) * (float) (items - 1));
          if (items == 0 || index == box.getSelectedItemIndex())
              return;
          const juce::ScopedValueSetter<bool> quiet (ignoreCallbacks, true);
          box.setSelectedItemIndex (index, juce::sendNotificationSync);
      })
{
    link.sendInitialUpdate();
    box.addListener (this);
}

ComboLink::~ComboLink() { box.removeListener (this); }

void ComboLink::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;
    const int items = box.getNumItems();
    // A single item would divide by zero, so it maps to 0.
    const float normalised = items > 1 ? (float) box.getSelectedItemIndex() / (float) (items - 1) : 0.0f;
    link.setValueAsCompleteGesture (link.parameter.convertFrom0to1 (normalised));
}
} // namespace osv
