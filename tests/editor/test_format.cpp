#include "appearance/Palette.h"
#include "prefs/Prefs.h"
#include "vocabulary/BandRoles.h"
#include "vocabulary/Format.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
void setLanguage (bool english)
{
    osvtest::initialiseJuce();
    auto file = osv::prefs().open();
    file->setValue ("lang", english ? 1 : 0);
    file->saveIfNeeded();
    osv::prefs().forgetCachedValues();
}

// "−" is U+2212; the tables write it as "~" to keep the expected texts readable.
juce::String withMinus (const char* text)
{
    return juce::String::fromUTF8 (text).replace ("~", juce::String::fromUTF8 ("\xe2\x88\x92"));
}

// One value and how it reads in each language.
struct LabelCase
{
    double value;
    const char* english;
    const char* spanish;
};

// Checks label (value) for every case in both languages.
template <typename Label, size_t n>
void expectLabels (Label label, const LabelCase (&cases)[n], const char* unit)
{
    for (bool english : { true, false })
    {
        setLanguage (english);
        for (const auto& c : cases)
            EXPECT_EQ (label (c.value), withMinus (english ? c.english : c.spanish))
                << c.value << " " << unit << ", " << (english ? "English" : "Spanish");
    }
}

// Restores the built-in palette and theme after a test that recolours them.
struct PaletteGuard
{
    ~PaletteGuard()
    {
        ui::setPalette (saved);
        ui::tema::puesto() = savedTheme;
    }
    std::array<juce::Colour, 8> saved = ui::currentPalette();
    juce::String savedTheme = ui::tema::puesto();
};
} // namespace

TEST (NumberTexts, SignDecimalsAndSeparatorFollowTheLanguage)
{
    struct Case
    {
        double value;
        int decimals;
        const char* english;
        const char* spanish;
    };
    const Case cases[] = {
        { -0.04, 1, "0.0", "0,0" },       // rounds to zero: no minus
        { -0.06, 1, "~0.1", "~0,1" },
        { -0.05, 1, "~0.1", "~0,1" },     // the first value that shows a digit shows its minus too
        { -0.4, 0, "0", "0" },
        { -0.5, 0, "~1", "~1" },          // halves round away from zero, never to "−0"
        { 2.5, 0, "3", "3" },
        { 12.5, 1, "12.5", "12,5" },
        { 2.0, 1, "2.0", "2,0" },         // one decimal is always written
        { 0.0, 1, "0.0", "0,0" },
        { -0.0, 0, "0", "0" },
        { -3.0, 0, "~3", "~3" },
        { 0.96, 1, "1.0", "1,0" },        // the carry reaches the whole part
        { 1234.56, 1, "1234.6", "1234,6" }, // no thousands grouping
        { 57.3, 0, "57", "57" },
        { 3.7, 2, "4", "4" },             // any other count of decimals means none
        { -0.4, 3, "0", "0" },            // ... and the zero rule of none
        { std::numeric_limits<double>::quiet_NaN(), 1, "0.0", "0,0" },
    };
    for (bool english : { true, false })
    {
        setLanguage (english);
        for (const auto& c : cases)
            EXPECT_EQ (osv::num (c.value, c.decimals), withMinus (english ? c.english : c.spanish))
                << c.value << " with " << c.decimals << " decimals, " << (english ? "English" : "Spanish");
    }
}

TEST (NumberTexts, TheMinusIsTheTypographicOne)
{
    setLanguage (true);
    const auto text = osv::num (-7.0, 0);
    ASSERT_EQ (text.length(), 2);
    EXPECT_EQ (text[0], (juce::juce_wchar) 0x2212);
    EXPECT_FALSE (text.containsChar ('-'));
}

TEST (FrequencyLabels, HertzBelowAKilohertzThenKilohertz)
{
    const LabelCase cases[] = {
        { 20.0, "20 Hz", "20 Hz" },
        { 80.0, "80 Hz", "80 Hz" },
        { 999.0, "999 Hz", "999 Hz" },
        { 999.49, "999 Hz", "999 Hz" },
        { 999.5, "1.0 kHz", "1,0 kHz" },  // would read "1000 Hz" as hertz
        { 2500.0, "2.5 kHz", "2,5 kHz" },
        { 9999.0, "10.0 kHz", "10,0 kHz" }, // still below 10 kHz: one decimal
        { 10000.0, "10 kHz", "10 kHz" },
        { 12000.0, "12 kHz", "12 kHz" },
        { 19999.0, "20 kHz", "20 kHz" },
        { 20000.0, "20 kHz", "20 kHz" },
    };
    expectLabels (osv::hzLabel, cases, "Hz");
}

TEST (LevelLabels, OneDecimalAndAPlusOnlyWhereTheNumberShowsAboveZero)
{
    const LabelCase cases[] = {
        { 0.0, "0.0 dB", "0,0 dB" },
        { 1.5, "+1.5 dB", "+1,5 dB" },
        { 12.0, "+12.0 dB", "+12,0 dB" },
        { -24.0, "~24.0 dB", "~24,0 dB" },
        { 0.04, "0.0 dB", "0,0 dB" },          // no plus before a zero
        { (double) 0.04f, "0.0 dB", "0,0 dB" }, // a float parameter's value just below 0.04 alike
        { 0.06, "+0.1 dB", "+0,1 dB" },
        { -0.04, "0.0 dB", "0,0 dB" },         // nor a minus
    };
    expectLabels (osv::dbLabel, cases, "dB");
}

TEST (BandRoles, LowestBandIsLowsHighestIsHighsAndMiddlesRise)
{
    for (int count = 2; count <= 5; ++count)
    {
        EXPECT_EQ (osv::bandRole (count, 0), 0) << count << " bands";
        EXPECT_EQ (osv::bandRole (count, count - 1), 4) << count << " bands";
        for (int band = 1; band < count; ++band)
            EXPECT_LT (osv::bandRole (count, band - 1), osv::bandRole (count, band)) << count << " bands, band " << band;
    }
}

TEST (BandRoles, RolesByBandCountWithOutOfRangeCountsAndBandsClamped)
{
    struct Case
    {
        int bandCount, band, role;
    };
    const Case cases[] = {
        { 2, 1, 4 },
        { 3, 1, 2 },
        { 4, 1, 1 }, { 4, 2, 3 },
        { 5, 1, 1 }, { 5, 2, 2 }, { 5, 3, 3 },
        { 1, 1, 4 }, { 0, 0, 0 }, { -3, 1, 4 },   // fewer than two counts as two
        { 7, 4, 4 }, { 6, 2, 2 },                 // more than five counts as five
        { 5, 9, 4 }, { 3, -1, 0 },                // the band is clamped to 0 … 4
    };
    for (const auto& c : cases)
        EXPECT_EQ (osv::bandRole (c.bandCount, c.band), c.role) << c.bandCount << " bands, band " << c.band;
}

TEST (BandRoles, NamesFollowTheLanguage)
{
    const char* english[] = { "LOWS", "LOW MIDS", "MIDS", "HIGH MIDS", "HIGHS" };
    const char* spanish[] = { "BAJOS", "MEDIOS BAJOS", "MEDIOS", "MEDIOS ALTOS", "ALTOS" };

    for (bool inEnglish : { true, false })
    {
        setLanguage (inEnglish);
        const auto& names = inEnglish ? english : spanish;
        for (int role = 0; role < osv::kRoleCount; ++role)
            EXPECT_EQ (osv::roleName (role), juce::String (names[role])) << role;

        EXPECT_EQ (osv::roleName (osv::bandRole (3, 1)), juce::String (inEnglish ? "MIDS" : "MEDIOS"));
        EXPECT_EQ (osv::roleName (osv::bandRole (4, 2)), juce::String (inEnglish ? "HIGH MIDS" : "MEDIOS ALTOS"));
        EXPECT_EQ (osv::roleName (-1), juce::String (names[0]));
        EXPECT_EQ (osv::roleName (9), juce::String (names[4]));
    }
}

TEST (BandRoles, ColoursComeFromThePaletteOfTheMomentAndHighsFromACustomTheme)
{
    const PaletteGuard guard;
    ui::setPalette ({ juce::Colour (0xff000001), juce::Colour (0xff000002), juce::Colour (0xff000003),
                      juce::Colour (0xff000004), juce::Colour (0xff000005), juce::Colour (0xff000006),
                      juce::Colour (0xff000007), juce::Colour (0xff000008) });

    struct Case
    {
        int role;
        juce::uint32 builtIn, customTheme;
    };
    const Case cases[] = {
        { 0, 0xff000005, 0xff000005 },  // ui::sand
        { 1, 0xffd59a86, 0xffd59a86 },
        { 2, 0xff000004, 0xff000004 },  // ui::accent
        { 3, 0xffa99ad6, 0xffa99ad6 },
        { 4, 0xff8aa9c4, 0xff000008 },  // ui::second only while a custom theme is applied
    };
    for (bool custom : { false, true })
    {
        ui::tema::puesto() = custom ? "Noche.vctema" : "";
        for (const auto& c : cases)
            EXPECT_EQ (osv::roleColour (c.role).getARGB(), custom ? c.customTheme : c.builtIn)
                << "role " << c.role << (custom ? " with a custom theme" : " with the built-in palette");
    }

    // Asked again after the palette changes, the colour is the new one.
    ui::sand = juce::Colour (0xff123456);
    EXPECT_EQ (osv::roleColour (0).getARGB(), 0xff123456u);
}
