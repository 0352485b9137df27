#pragma once
// JUCE installs an X error handler of its own only in standalone programs. Inside a plug-in, JUCE's
// requests meet whatever handler the host installed, and a GTK host's handler ends the process on any
// error, one on JUCE's own connection included: a request about a window that the host has just
// destroyed (JUCE's focus checks walk up from the window that holds the X input focus) is enough.
//
// guardX11Errors() puts a handler on top that swallows the errors on JUCE's connection and hands every
// other error to the handler it found there, so that the host's own error traps still see theirs; an
// editor calls it as it opens, which puts the handler back on top should the host have installed
// another since. It stays until the module is unloaded, since an error arrives after the request that
// caused it, and it is taken away then only if it is still the one installed. Message thread.

namespace osv
{
void guardX11Errors();

// JUCE's own X connection (a Display*), null before JUCE has opened it (for tests).
void* juceX11Display();
} // namespace osv
