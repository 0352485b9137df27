#include "prefs/Prefs.h"

#include "xml/GuardedXml.h"

#include <cstdlib>

namespace gratis
{
std::unique_ptr<juce::PropertiesFile> Prefs::open() const
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.folderName = "Vallecorinto";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;  // written only by an explicit save
    options.processLock = nullptr;

    // JUCE's reader trusts the file (a crafted one can make it loop or recurse without end), so a
    // file that is not plain, well-formed XML is moved aside and the defaults apply until the next save.
    const auto file = options.getDefaultFile();
    if (file.existsAsFile() && osv::readGuardedXmlFile (file, kMaxFileBytes) == nullptr)
        file.moveFileTo (file.getSiblingFile (file.getFileName() + ".damaged"));

    return std::make_unique<juce::PropertiesFile> (options);
}

int Prefs::defaultLanguageFor (const juce::String& userLanguage)
{
    return userLanguage.startsWithIgnoreCase ("es") ? 0 : 1;
}

juce::String Prefs::userLanguageCode (const char* lcAll, const char* lcMessages, const char* lang)
{
    for (const char* value : { lcAll, lcMessages, lang })
        if (value != nullptr && *value != 0)
            return juce::String::fromUTF8 (value).initialSectionNotContaining ("_.@");
    return {};
}

juce::String Prefs::userLanguageCode()
{
    return userLanguageCode (std::getenv ("LC_ALL"), std::getenv ("LC_MESSAGES"), std::getenv ("LANG"));
}

bool Prefs::langEn()
{
    const int cached = cachedLanguage.load();
    if (cached >= 0)
        return cached == 1;

    const int fallback = defaultLanguageFor (userLanguageCode());
    const int value = open()->getIntValue ("lang", fallback);
    // Any stored value other than 1 means Spanish.
    const int language = value == 1 ? 1 : 0;
    cachedLanguage.exchange (language);
    return language == 1;
}

bool Prefs::tipsOn()
{
    const int cached = cachedTips.load();
    if (cached >= 0)
        return cached == 1;

    const int tips = open()->getIntValue ("tips", 1) != 0 ? 1 : 0;
    cachedTips.exchange (tips);
    return tips == 1;
}

void Prefs::toggleLanguage()
{
    store ("lang", cachedLanguage, langEn() ? 0 : 1);
}

bool Prefs::toggleTips()
{
    const int next = tipsOn() ? 0 : 1;
    store ("tips", cachedTips, next);
    return next == 1;
}

void Prefs::store (const char* key, std::atomic<int>& cache, int value)
{
    cache.exchange (value);
    auto file = open();
    file->setValue (key, value);
    file->saveIfNeeded();
}

void Prefs::forgetCachedValues() noexcept
{
    cachedLanguage.store (-1);
    cachedTips.store (-1);
}
} // namespace gratis

namespace osv
{
gratis::Prefs& prefs() noexcept
{
    // Constant-initialised: no constructor code runs when the plug-in is loaded.
    static gratis::Prefs instance { "Oskavera", { -1 }, { -1 } };
    return instance;
}

juce::String tr (const char* es, const char* en)
{
    const char* text = prefs().langEn() ? en : es;
    return text == nullptr ? juce::String() : juce::String::fromUTF8 (text);
}
} // namespace osv
