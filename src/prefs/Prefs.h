#pragma once
// Per-user preferences ("Oskavera.settings" in ~/Vallecorinto) and the bilingual text helper.
// One gratis::Prefs per process, shared by every plug-in instance the host loads; it needs no
// constructor code at load time. Call from the message thread (the processor may also ask for the
// language on whatever thread the host constructs it: the caches are atomics, so two concurrent
// first reads at worst read the file twice and store the same value).

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <memory>

namespace gratis
{
struct Prefs
{
    static constexpr size_t kMaxFileBytes = 1 << 20;  // a few keys; anything larger is not ours

    const char* applicationName;
    std::atomic<int> cachedLanguage;  // -1 not read yet, 0 Spanish, 1 English
    std::atomic<int> cachedTips;      // -1 not read yet, 0 off, 1 on

    // A fresh properties file with the options of the preferences store; the caller releases it.
    std::unique_ptr<juce::PropertiesFile> open() const;

    bool langEn();
    bool tipsOn();

    // The two switches of the editor's header; each writes the file at once.
    void toggleLanguage();
    bool toggleTips();  // returns the new state

    // Drops both caches so that the next query reads the file again (tests only).
    void forgetCachedValues() noexcept;

    // The language a machine without a "lang" key starts with: Spanish (0) for an "es" locale.
    static int defaultLanguageFor (const juce::String& userLanguage);

    // The language code of the user's messages locale ("es" of "es_ES.UTF-8"), from the variables
    // the C library reads for it, first that is set and not empty: LC_ALL, LC_MESSAGES, LANG. The
    // process locale is never set to find it out: a plug-in shares it with every thread of the host.
    static juce::String userLanguageCode (const char* lcAll, const char* lcMessages, const char* lang);
    static juce::String userLanguageCode();  // from this process's environment

private:
    // Sets the cache and writes the key to the file at once.
    void store (const char* key, std::atomic<int>& cache, int value);
};
} // namespace gratis

namespace osv
{
gratis::Prefs& prefs() noexcept;

// The text in the current interface language; both texts are UTF-8, a null pointer gives "".
juce::String tr (const char* es, const char* en);
} // namespace osv
