/*
 * Tests the parsing and text helpers behind the receiver diagnostics page.
 * ReadSyntheticPageParameters turns four edit texts and a pulse width into synthetic-pulsar
 * parameters. ReadFftValidationPageParameters does the same for the FFT validation run, returning
 * false with a message on bad input. ParseInt64Text and ParseInt32Text throw ConversionError for
 * anything that is not a whole number. The log-line and message builders are checked under a
 * German locale to confirm they use the regional decimal separator.
 */
#include "receiver/Diagnosticspage.h"

#include "app/Formatting.h"
#include "platform/RegionalSettings.h"

#include <QLocale>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// The page's numbers in a locale whose decimal separator is ','.
class GermanNumbers {
public:
    GermanNumbers() { platform::SetRegionalLocaleForTesting(QLocale(QStringLiteral("de_DE"))); }
    ~GermanNumbers() { platform::ResetRegionalLocaleForTesting(); }
};

} // namespace

TEST(DiagnosticsPage, SeedIsTheLow32BitsOfA64BitNumber) {
    struct Case {
        const char* text;
        std::uint32_t seed;
    };
    // Only the low 32 bits are kept. 4294967297 is 2^32 + 1, giving 1. -1 and the int64 maximum
    // have all low bits set, giving 4294967295. The int64 minimum has none set, giving 0.
    const Case cases[] = {{"123456789", 123456789u},
                          {"4294967297", 1u},
                          {"-1", 4294967295u},
                          {" 42 ", 42u},
                          {"+7", 7u},
                          {"0", 0u},
                          {"9223372036854775807", 4294967295u},
                          {"-9223372036854775808", 0u}};
    for (const Case& c : cases) {
        TSyntheticPageParameters parameters;
        std::string message;
        // The other three fields are held at valid values, so only the seed text decides the
        // outcome.
        ASSERT_TRUE(ReadSyntheticPageParameters("1.000", "10.0", "0.20", c.text, 0.02, parameters, message))
            << c.text << ": " << message;
        EXPECT_EQ(parameters.Seed, c.seed) << c.text;
    }
}

TEST(DiagnosticsPage, Int64TextRefusesAnythingButAWholeNumber) {
    // The minimum is accepted even though its magnitude is one more than the maximum's.
    EXPECT_EQ(ParseInt64Text("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // Refused inputs include empty and blank text, a lone sign, decimals, trailing letters, hex
    // and values beyond either int64 limit.
    for (const char* bad : {"", " ", "-", "1.5", "12a", "0x10", "9223372036854775808", "-9223372036854775809",
                            "99999999999999999999"}) {
        try {
            ParseInt64Text(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const ConversionError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("'") + bad + "' is not a valid integer value");
        }
    }
    // Bin counts read from an edit stop at 32 bits with the same message.
    EXPECT_EQ(ParseInt32Text(" -2147483648 "), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ParseInt32Text("2147483647"), std::numeric_limits<std::int32_t>::max());
    for (const char* bad : {"2147483648", "-2147483649"})
        EXPECT_THROW(ParseInt32Text(bad), ConversionError) << bad;
}

TEST(DiagnosticsPage, SyntheticParametersAreCheckedInOrder) {
    struct Case {
        const char* period;
        const char* amplitude;
        const char* noise;
        const char* seed;
        double pulseWidthSec;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {"0,8", "10.0", "0.20", "1", 0.02, nullptr},
        {"0.8", "10,5", "-3", "1", 0.79, nullptr}, // any noise sigma goes
        {"0.8", "10", "0.2", "1", 0.8, "The period must be greater than the pulse width."},
        {"0", "10", "0.2", "1", 0.0, "The period must be greater than the pulse width."},
        {"-1", "0", "0.2", "1", 0.02, "The period must be greater than the pulse width."},
        {"1", "0", "0.2", "1", 0.02, "Pulse amplitude must be positive."},
        {"1", "-2", "0.2", "1", 0.02, "Pulse amplitude must be positive."},
        {"1 s", "10", "0.2", "1", 0.02,
         "Invalid synthetic parameter:\n'1 s' is not a valid floating point value"},
        {"1", "", "0.2", "1", 0.02, "Invalid synthetic parameter:\n'' is not a valid floating point value"},
        {"1", "10", "0.2x", "1", 0.02,
         "Invalid synthetic parameter:\n'0.2x' is not a valid floating point value"},
        {"1", "10", "0.2", "1e3", 0.02, "Invalid synthetic parameter:\n'1e3' is not a valid integer value"},
        // A conversion failure is reported before the range checks.
        {"0", "10", "0.2", "x", 0.02, "Invalid synthetic parameter:\n'x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        TSyntheticPageParameters parameters;
        std::string message;
        const bool accepted = ReadSyntheticPageParameters(c.period, c.amplitude, c.noise, c.seed,
                                                          c.pulseWidthSec, parameters, message);
        if (!c.message) {
            EXPECT_TRUE(accepted) << c.period << ": " << message;
        } else {
            EXPECT_FALSE(accepted) << c.period;
            EXPECT_EQ(message, c.message) << c.period;
        }
    }
    TSyntheticPageParameters parameters;
    std::string message;
    // Comma and dot separators are mixed within one call, and each field still parses to its
    // value.
    ASSERT_TRUE(ReadSyntheticPageParameters("0,8", "10,5", "0.25", "9", 0.02, parameters, message));
    EXPECT_DOUBLE_EQ(parameters.PeriodSec, 0.8);
    EXPECT_DOUBLE_EQ(parameters.Amplitude, 10.5);
    EXPECT_DOUBLE_EQ(parameters.NoiseSigma, 0.25);
    EXPECT_EQ(parameters.Seed, 9u);
}

TEST(DiagnosticsPage, SyntheticTextsUseTheRegionalSeparator) {
    GermanNumbers german;
    TSyntheticPulsarResult result;
    result.SpectraWritten = 300000;
    result.FileSizeBytes = 1228800330;
    EXPECT_EQ(SyntheticStartLogLine(0.8, 0.02),
              "SYNTHETIC TEST START: DM=0, period=0,800000 s, pulse width=20,000 ms");
    EXPECT_EQ(SyntheticCompleteLogLine(result),
              "SYNTHETIC TEST COMPLETE: 300000 spectra, " + FormatByteCountExact(1228800330));
    EXPECT_EQ(SyntheticSuccessMessage(result, 1.0, 0.0125, "/data/synthetic_pulsar_dm0.fil"),
              "Synthetic DM=0 pulsar created successfully.\n\nPeriod: 1,000000 s\nPulse width: 12,500 ms\n"
              "Spectra: 300000\nFile: /data/synthetic_pulsar_dm0.fil");
}

TEST(DiagnosticsPage, FftValidationParametersAndTexts) {
    TFftValidationPageParameters parameters;
    std::string message;
    ASSERT_TRUE(ReadFftValidationPageParameters("-100000", "0,50", "0.01", parameters, message)) << message;
    EXPECT_EQ(parameters.ToneOffsetHz, -100000.0);
    EXPECT_EQ(parameters.ToneAmplitude, 0.5);
    EXPECT_EQ(parameters.NoiseSigma, 0.01);
    // Each row breaks one field, and the message quotes that field's text. An empty noise text
    // gives a quoted empty string.
    for (const auto& [tone, amplitude, noise, bad] : {std::tuple{"1e5x", "0.5", "0.01", "1e5x"},
                                                      {"100000", "half", "0.01", "half"},
                                                      {"100000", "0.5", "", ""}}) {
        EXPECT_FALSE(ReadFftValidationPageParameters(tone, amplitude, noise, parameters, message));
        EXPECT_EQ(message, std::string("Invalid FFT validation parameter:\n'") + bad +
                               "' is not a valid floating point value");
    }

    GermanNumbers german;
    // The tone is given in hertz with three decimals and the regional separator.
    EXPECT_EQ(FftValidationStartLogLine(100000.0), "FFT VALIDATION START: tone=100000,000 Hz");
    TFFTValidationResult result;
    result.MeasuredChannel = 117;
    result.OffsetErrorHz = -1562.5;
    EXPECT_EQ(FftValidationCompleteLogLine(result),
              "FFT VALIDATION COMPLETE: output channel=117, error=-1562,500 Hz");
}
