#include "prefs/Prefs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

// Every call that would set the process locale is counted, then passed on to the C library.
namespace
{
std::atomic<int> localeChanges { 0 };
}

extern "C" char* setlocale (int category, const char* locale) noexcept
{
    using Real = char* (*) (int, const char*);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "setlocale"));
    if (locale != nullptr)
        ++localeChanges;
    return real (category, locale);
}

namespace
{
// Sets (or, for a null value, unsets) one environment variable for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable (const char* variable, const char* value) : name (variable)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        value != nullptr ? setenv (name, value, 1) : unsetenv (name);
    }
    ~ScopedVariable() { previous ? setenv (name, previous->c_str(), 1) : unsetenv (name); }

private:
    const char* name;
    std::optional<std::string> previous;
};

// Each test starts from a preferences file holding exactly `values` (none: no file at all).
void resetPreferences (std::initializer_list<std::pair<const char*, juce::var>> values, bool writeFile = true)
{
    auto file = osv::prefs().open();
    file->getFile().deleteFile();
    if (writeFile)
    {
        // Opened again after the deletion, so that values loaded by the first open() are not
        // written back.
        auto fresh = osv::prefs().open();
        for (const auto& [key, value] : values)
            fresh->setValue (key, value);
        fresh->saveIfNeeded();
    }
    osv::prefs().forgetCachedValues();
}

int storedInt (const char* key)
{
    // -99 marks a missing key; it differs from the 0 and 1 the tests expect, so an unsaved value
    // cannot pass.
    return osv::prefs().open()->getIntValue (key, -99);
}
} // namespace

TEST (Prefs, TheFileLivesInTheMakersFolderOfHome)
{
    const auto file = osv::prefs().open()->getFile();
    EXPECT_EQ (file.getFileName(), "Oskavera.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Vallecorinto");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

TEST (Prefs, FirstLanguageFollowsTheSystemLanguageCode)
{
    const std::pair<const char*, int> cases[] = { { "es", 0 }, { "ES", 0 }, { "Es", 0 }, { "es-MX", 0 },
                                                   { "en", 1 }, { "fr", 1 }, { "", 1 } };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ (gratis::Prefs::defaultLanguageFor (code), expected) << "'" << code << "'";
}

TEST (Prefs, TheUserLanguageIsTheMessagesLocaleOfTheEnvironment)
{
    struct Case
    {
        const char *lcAll, *lcMessages, *lang, *expected;
    };
    const Case cases[] = {
        { nullptr, nullptr, "es_ES.UTF-8", "es" },    { nullptr, nullptr, "es_MX", "es" },
        { nullptr, nullptr, "es@euro", "es" },        { nullptr, nullptr, "en_GB.UTF-8", "en" },
        { nullptr, "es_AR.UTF-8", "en_US", "es" },    { "fr_FR.UTF-8", "es_ES", "es_ES", "fr" },
        { "", "", "es_ES.UTF-8", "es" },              { nullptr, nullptr, "C", "C" },
        { nullptr, nullptr, nullptr, "" },            { "", "", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (gratis::Prefs::userLanguageCode (c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
}

TEST (Prefs, FirstLanguageComesFromTheEnvironmentWithoutSettingTheProcessLocale)
{
    // A DAW's other threads format and parse numbers in the process locale: a plug-in that sets it,
    // even for a moment, can make them write decimal commas.
    for (const auto& [lang, english] : { std::pair { "es_ES.UTF-8", false }, std::pair { "en_US.UTF-8", true } })
    {
        const ScopedVariable all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), language ("LANG", lang);
        resetPreferences ({}, false);
        localeChanges = 0;
        EXPECT_EQ (osv::prefs().langEn(), english) << lang;
        EXPECT_EQ (localeChanges.load(), 0) << lang;
    }
}

TEST (Prefs, AnyStoredLanguageOtherThanOneIsSpanishAndTheToggleWritesAtOnce)
{
    resetPreferences ({ { "lang", 2 } });
    EXPECT_FALSE (osv::prefs().langEn());
    EXPECT_EQ (osv::tr ("Hola", "Hello"), "Hola");

    // The stored 2 counts as Spanish, so the toggle goes to 1; the second one stores 0 and does
    // not bring back the 2.
    osv::prefs().toggleLanguage();
    EXPECT_TRUE (osv::prefs().langEn());
    EXPECT_EQ (storedInt ("lang"), 1);  // on disk without waiting for anything else
    EXPECT_EQ (osv::tr ("Hola", "Hello"), "Hello");

    osv::prefs().toggleLanguage();
    EXPECT_EQ (storedInt ("lang"), 0);
}

TEST (Prefs, StoredTipsCountAsOnWhenNonZero)
{
    resetPreferences ({ { "tips", 5 } });
    EXPECT_TRUE (osv::prefs().tipsOn());
    EXPECT_FALSE (osv::prefs().toggleTips());
    EXPECT_EQ (storedInt ("tips"), 0);

    resetPreferences ({}, false);
    EXPECT_TRUE (osv::prefs().tipsOn());  // default when absent
}

TEST (Prefs, DamagedFileGivesTheDefaults)
{
    // Besides plain garbage: JUCE's own binary form with a huge value count, and XML that JUCE's
    // parser would never finish (an '&' without ';' between attributes).
    const char binaryLoop[] = { 'P', 'R', 'O', 'P', 'z', 'z', 'z', 'z', 0 };
    for (const juce::String content : { juce::String(), juce::String ("garbage <<<"), juce::String ("<PROPERTIES><VALUE name=\"lang\""),
                                        juce::String (binaryLoop), juce::String ("<PROPERTIES><VALUE name=\"lang\" & val=\"1\"/></PROPERTIES>") })
    {
        auto file = osv::prefs().open()->getFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        osv::prefs().forgetCachedValues();
        EXPECT_TRUE (osv::prefs().tipsOn()) << content;
        // The damaged file is kept aside and the next save writes a good one.
        osv::prefs().toggleTips();
        EXPECT_EQ (osv::prefs().open()->getIntValue ("tips", -1), 0);
        EXPECT_EQ (osv::prefs().langEn(), gratis::Prefs::defaultLanguageFor (gratis::Prefs::userLanguageCode()) == 1);
    }
}

TEST (Tr, NullTextsGiveEmptyStringsInTheirOwnLanguage)
{
    resetPreferences ({ { "lang", 1 } });
    EXPECT_EQ (osv::tr ("Hola", nullptr), "");
    EXPECT_EQ (osv::tr ("España", "Spain"), "Spain");
    resetPreferences ({ { "lang", 0 } });
    EXPECT_EQ (osv::tr (nullptr, "Hello"), "");
    // juce::String takes a plain char literal as ASCII, so the accented text is built with
    // fromUTF8.
    EXPECT_EQ (osv::tr ("Está en España", "Spain"), juce::String::fromUTF8 ("Está en España"));
}
