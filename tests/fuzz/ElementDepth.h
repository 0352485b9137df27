// How deep a parsed document nests its elements, for the fuzz targets' check of the XML guard.
#pragma once

#include <juce_core/juce_core.h>

namespace osvfuzz
{
// Levels of elements from `element` down: 1 for an element without child elements. Text and CDATA
// are children in JUCE's tree but open no level (the guard and the parser count elements only).
inline int elementDepth (const juce::XmlElement& element)
{
    int deepest = 0;
    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = juce::jmax (deepest, elementDepth (*child));
    return deepest + 1;
}
} // namespace osvfuzz
