/*
 * Checks the conversions between numbers and text, mostly through tables of cases run in a loop.
 * FloatToStrGeneral writes a double, ReadNumber reads one, and ReadScaledNumber reads a decimal
 * into a scaled 64-bit integer. Most calls pass one of three fixed settings, so their results do
 * not depend on the machine's locale. The last tests leave the settings out, and there a
 * process-wide override or the locale variables of the environment decide; whatever they change
 * has to be undone for the tests that follow.
 */
#include <keepwise/platform/core/number_text.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <keepwise/platform/core/locale_settings.h>
#include "tests/support/test_folder.h"

namespace {

using keepwise::platform::FloatToStrGeneral;
using keepwise::platform::ReadNumber;
using keepwise::platform::TFormatSettings;

// The fields are the decimal separator, the thousands separator and the currency string. These
// settings have neither grouping nor a currency, so "1,000" and "$5" are refused under them.
const TFormatSettings kPlain{".", "", ""};
const TFormatSettings kDollar{".", ",", "$"};
// Comma and point trade places compared with kDollar, so the same text can give another number:
// "1.5" reads as 15 here.
const TFormatSettings kEuro{",", ".", "€"};

// ---------------------------------------------------------------------------
// General float format

struct TFormatCase {
  double value;
  const char* text;
};

TEST(NumberTextFormat, WritesFifteenDigitsInGeneralFormat) {
  // Rounding to fifteen digits comes first, then trailing zeros go: 0.1 + 0.2 is slightly above
  // 0.3 and is written "0.3". Plain notation holds up to fifteen digits before the point and down
  // to 0.0001; 1E15 and 0.00009999 lie just outside and take an exponent. Negative zero loses its
  // sign.
  const TFormatCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {1.23456789012345678, "1.23456789012346"},
      {0.1 + 0.2, "0.3"},
      {999999999999999.0, "999999999999999"},
      {1E15, "1E15"},
      {-1E15, "-1E15"},
      {1E20, "1E20"},
      {1.5E-7, "1.5E-7"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00009999, "9.999E-5"},
      {123456.789, "123456.789"},
      {1.7976931348623157E308, "1.79769313486232E308"},
      {-4.9406564584124654E-324, "-4.94065645841247E-324"},
      {DBL_MIN, "2.2250738585072E-308"},
  };
  for (const TFormatCase& c : cases) {
    EXPECT_EQ(FloatToStrGeneral(c.value, kPlain), c.text) << "value " << c.value;
  }
}

// Half up goes by magnitude, so -123456789012344.5 moves away from zero to -123456789012345. For
// 1000000000000025 the first fifteen digits end in 2 and the digit after them is 5, which gives 3
// where half to even would keep the 2.
TEST(NumberTextFormat, RoundsHalfUpAtTheFifteenthDigit) {
  // Each value is exact in binary, so its sixteenth significant digit is a
  // true tie; rounding half to even would go down for the even cases.
  const TFormatCase cases[] = {
      {1000000000000005.0, "1.00000000000001E15"},
      {1000000000000025.0, "1.00000000000003E15"},
      {1000000000000015.0, "1.00000000000002E15"},
      {123456789012344.5, "123456789012345"},
      {-123456789012344.5, "-123456789012345"},
      {1000000000000004.0, "1E15"},
      // Rounding up can carry into a new leading digit and change the notation.
      {999999999999999.5, "1E15"},
      {9.999999999999996E-5, "0.0001"},
  };
  for (const TFormatCase& c : cases) {
    EXPECT_EQ(FloatToStrGeneral(c.value, kPlain), c.text) << "value " << c.value;
  }
}

// These texts go one way only: ReadNumber refuses "INF", "-INF" and "NAN".
TEST(NumberTextFormat, WritesInfinitiesAndNotANumber) {
  EXPECT_EQ(FloatToStrGeneral(std::numeric_limits<double>::infinity(), kPlain), "INF");
  EXPECT_EQ(FloatToStrGeneral(-std::numeric_limits<double>::infinity(), kPlain), "-INF");
  EXPECT_EQ(FloatToStrGeneral(std::nan(""), kPlain), "NAN");
}

TEST(NumberTextFormat, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(FloatToStrGeneral(1.5, kEuro), "1,5");
  EXPECT_EQ(FloatToStrGeneral(-0.00025, kEuro), "-0,00025");
  // The separator applies to the mantissa in exponent notation too.
  EXPECT_EQ(FloatToStrGeneral(1.25E-7, kEuro), "1,25E-7");
  // Grouping is never written.
  EXPECT_EQ(FloatToStrGeneral(1234567.5, kDollar), "1234567.5");
}

TEST(NumberTextFormat, IntToStrIsSignedDecimal) {
  EXPECT_EQ(keepwise::platform::IntToStr(0), "0");
  EXPECT_EQ(keepwise::platform::IntToStr(-16777211), "-16777211");
  // The lowest value has no positive counterpart in 64 bits, so code that negates first and then
  // writes digits would overflow here.
  EXPECT_EQ(keepwise::platform::IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(keepwise::platform::IntToStr(INT64_MAX), "9223372036854775807");
}

// ---------------------------------------------------------------------------
// Reading

struct TReadCase {
  const char* text;
  const TFormatSettings* settings;
  // Holds std::nullopt when the text must be refused as a whole.
  std::optional<double> number;
};

TEST(NumberTextRead, ReadsWhatTheLocaleAwareConversionAccepts) {
  // A sign may stand before or after the digits, and parentheses negate. Grouping marks need not
  // stand at every third digit: "1,0,0" is 100. The currency string may come on either side of the
  // number and on either side of the sign. A number too small for a double becomes 0, unlike one
  // too large, which is refused.
  const TReadCase cases[] = {
      {"5", &kPlain, 5},
      {" \t5\t ", &kPlain, 5},
      {"+5", &kPlain, 5},
      {"-5", &kPlain, -5},
      {"5-", &kPlain, -5},
      {"5+", &kPlain, 5},
      {"(5)", &kPlain, -5},
      {"( 5 )", &kPlain, -5},
      {".5", &kPlain, 0.5},
      {"5.", &kPlain, 5},
      {"-1.25e2", &kPlain, -125},
      {"1E-3", &kPlain, 0.001},
      {"1e+3", &kPlain, 1000},
      {"1,000", &kDollar, 1000},
      {"1,000,000.25", &kDollar, 1000000.25},
      {"1,0,0", &kDollar, 100},
      {"$5", &kDollar, 5},
      {"5$", &kDollar, 5},
      {"-$5", &kDollar, -5},
      {"$-5", &kDollar, -5},
      {"($1,000)", &kDollar, -1000},
      {"1,5", &kEuro, 1.5},
      {"1.000,5", &kEuro, 1000.5},
      {"1.5", &kEuro, 15},  // "." groups digits here
      {"5 €", &kEuro, 5},
      {"1e-400", &kPlain, 0},
  };
  for (const TReadCase& c : cases) {
    // Compares the optionals themselves, so a refused text shows up as a failure and no empty
    // optional is read. Exact equality is meant: the result must be the very double that the
    // compiler makes of the literal.
    EXPECT_EQ(ReadNumber(c.text, *c.settings), c.number) << "text \"" << c.text << "\"";
  }
}

TEST(NumberTextRead, RejectsWhatNeitherReaderAccepts) {
  // At most one sign is allowed, so "-5-" fails although "-5" and "5-" both read. Parentheses must
  // come in pairs, and an exponent needs at least one digit.
  const TReadCase cases[] = {
      {"", &kPlain, std::nullopt},
      {" \t ", &kPlain, std::nullopt},
      {"abc", &kPlain, std::nullopt},
      {"1.2.3", &kPlain, std::nullopt},
      {"5)", &kPlain, std::nullopt},
      {"(5", &kPlain, std::nullopt},
      {"-5-", &kPlain, std::nullopt},
      {"--5", &kPlain, std::nullopt},
      {"1e", &kPlain, std::nullopt},
      {"1e+", &kPlain, std::nullopt},
      {".", &kPlain, std::nullopt},
      {"0x10", &kPlain, std::nullopt},
      {"5 5", &kPlain, std::nullopt},
      {"1,000", &kPlain, std::nullopt},  // no grouping without a thousands separator
      {",100", &kDollar, std::nullopt},  // grouping before the first digit
      {"$5", &kPlain, std::nullopt},     // no currency symbol in these settings
      {"$$5", &kDollar, std::nullopt},
      {"Inf", &kPlain, std::nullopt},
      {"INF", &kPlain, std::nullopt},
      {"-INF", &kPlain, std::nullopt},
      {"NaN", &kPlain, std::nullopt},
      {"NAN", &kPlain, std::nullopt},
      {"1e400", &kPlain, std::nullopt},  // overflows to infinity
      {"-1e400", &kPlain, std::nullopt},
      {"1.79769313486232E308", &kPlain, std::nullopt},  // the largest double, as written, lies beyond it
  };
  for (const TReadCase& c : cases) {
    EXPECT_EQ(ReadNumber(c.text, *c.settings), c.number) << "text \"" << c.text << "\"";
  }
}

// "&H" and "&O" literals as Windows' number reader takes them: 32-bit
// values, where 80000000 is the lowest number and anything above it overflows,
// and a sign or parentheses are allowed but change nothing. Every case reads
// so through VarR8FromStr as Wine implements it.
TEST(NumberTextRead, ReadsHexAndOctalLiteralsAs32BitValues) {
  // The limit is on the value, not on the number of digits, so leading zeros are harmless. Octal
  // 20000000000 is 2 * 8^10 = 2^31, the same pattern as hex 80000000, and so gives the lowest
  // number as well. Values above that are refused, not wrapped: "&HFFFFFFFF" is not -1. Since a
  // sign changes nothing, "-&H80000000" stays negative and "-&H10" stays 16, but a second sign is
  // still an error.
  const TReadCase cases[] = {
      {"&H10", &kPlain, 16},
      {"&h10", &kPlain, 16},
      {"&Hff", &kPlain, 255},
      {"&HABCDEF", &kPlain, 11259375},
      {"&H10e1", &kPlain, 4321},  // "e" is a hex digit, not an exponent
      {"&H0", &kPlain, 0},
      {"&HFFFF", &kPlain, 65535},
      {"&H7FFFFFFF", &kPlain, 2147483647},
      {"&H80000000", &kPlain, -2147483648.0},
      {"&H80000001", &kPlain, std::nullopt},
      {"&HFFFFFFFE", &kPlain, std::nullopt},
      {"&HFFFFFFFF", &kPlain, std::nullopt},
      {"&H100000000", &kPlain, std::nullopt},
      {"&HFFFFFFFFFFFFFFFF", &kPlain, std::nullopt},
      {"&H0000000000000000000000000000000000000000000010", &kPlain, 16},
      {"&H000000080000000", &kPlain, -2147483648.0},
      {"&O17", &kPlain, 15},
      {"&o777", &kPlain, 511},
      {"&O17777777777", &kPlain, 2147483647},
      {"&O20000000000", &kPlain, -2147483648.0},
      {"&O20000000001", &kPlain, std::nullopt},
      {"&O37777777777", &kPlain, std::nullopt},
      {"&O1777777777777777777777", &kPlain, std::nullopt},
      {"&O0000000000000000000000000000000000000000000017", &kPlain, 15},
      // Signs, parentheses and blanks around the literal.
      {"-&H10", &kPlain, 16},
      {"+&H10", &kPlain, 16},
      {"&H10-", &kPlain, 16},
      {"-&O17", &kPlain, 15},
      {"(&H10)", &kPlain, 16},
      {"-(&H10)", &kPlain, 16},
      {"(&H10-)", &kPlain, 16},
      {"-&H80000000", &kPlain, -2147483648.0},
      {"-&H7FFFFFFF", &kPlain, 2147483647},
      {"-&HFFFFFFFF", &kPlain, std::nullopt},
      {" \t&H10\t ", &kPlain, 16},
      {" - &H10", &kPlain, 16},
      {"-&H10-", &kPlain, std::nullopt},
      {"--&H10", &kPlain, std::nullopt},
      {"(&H10", &kPlain, std::nullopt},
      {"&H10)", &kPlain, std::nullopt},
      // What is no literal.
      {"&H", &kPlain, std::nullopt},
      {"&O", &kPlain, std::nullopt},
      {"&", &kPlain, std::nullopt},
      {"&X10", &kPlain, std::nullopt},
      {"&H 10", &kPlain, std::nullopt},
      {"& H10", &kPlain, std::nullopt},
      {"&H1 0", &kPlain, std::nullopt},
      {"&H-10", &kPlain, std::nullopt},
      {"&HG", &kPlain, std::nullopt},
      {"&H1G", &kPlain, std::nullopt},
      {"&O8", &kPlain, std::nullopt},
      {"&O78", &kPlain, std::nullopt},
      {"&H10.5", &kPlain, std::nullopt},
      {"&H1.", &kPlain, std::nullopt},
      {"&H1e+1", &kPlain, std::nullopt},
      {"0&H1", &kPlain, std::nullopt},
      {"&H1&H1", &kPlain, std::nullopt},
      {"&H1,000", &kDollar, std::nullopt},
      {"&H10,", &kDollar, std::nullopt},
      {"$&H10", &kDollar, std::nullopt},  // no currency symbol with a literal
      {"&H10$", &kDollar, std::nullopt},
      {"-$&H10", &kDollar, std::nullopt},
  };
  for (const TReadCase& c : cases) {
    EXPECT_EQ(ReadNumber(c.text, *c.settings), c.number) << "text \"" << c.text << "\"";
  }
}

struct TScaledCase {
  const char* text;
  const TFormatSettings* settings;
  std::optional<int64_t> scaled;  // std::nullopt: outside the 64-bit range
};

// Scaled by 10^4 from the digits themselves: no double between text and
// value, so the whole 64-bit range keeps its last decimal.
TEST(NumberTextRead, ScalesTheTextsDigitsExactly) {
  // The text is multiplied by 10000 and rounded once: "-12.34567" gives -123456.7 and so -123457.
  // Ties go to even, unlike in FloatToStrGeneral: 0.00015 is 1.5 and gives 2, and 0.00025 is 2.5
  // and gives 2 as well. Any further digit breaks the tie, so 0.000050001 gives 1. The result for
  // 1000000000000.0001 lies above 2^53 and is odd, so no double could hold it. Exponents too long
  // for a 64-bit integer must work too.
  const TScaledCase cases[] = {
      {"922337203685477", &kPlain, 9223372036854770000},
      {"1000000000000.0001", &kPlain, 10000000000000001},
      {"922337203685477.5807", &kPlain, INT64_MAX},
      {"-922337203685477.5808", &kPlain, INT64_MIN},
      {"922337203685477.5808", &kPlain, std::nullopt},
      {"-922337203685477.5809", &kPlain, std::nullopt},
      {"922337203685477.58074", &kPlain, INT64_MAX},
      {"922337203685477.58075", &kPlain, std::nullopt},  // rounds up past the top
      {"1e15", &kPlain, std::nullopt},
      {"0", &kPlain, 0},
      {"-0", &kPlain, 0},
      {"0.0001", &kPlain, 1},
      {"0.00005", &kPlain, 0},  // ties go to the even neighbour
      {"0.00015", &kPlain, 2},
      {"0.00025", &kPlain, 2},
      {"0.000050001", &kPlain, 1},
      {"0.000049999999999999999999", &kPlain, 0},
      {"-12.34567", &kPlain, -123457},
      {"1.5E3", &kPlain, 15000000},
      {"1E-4", &kPlain, 1},
      {"1E-5", &kPlain, 0},
      {"12345E-8", &kPlain, 1},
      {"9223372036854775807e-4", &kPlain, INT64_MAX},
      {"0.00000000000000000000000000000000000001e38", &kPlain, 10000},
      {"00000000000000000000000000000123.45", &kPlain, 1234500},
      {"1e-99999999999999999999", &kPlain, 0},
      {"0e99999999999999999999", &kPlain, 0},
      {".5", &kPlain, 5000},
      {"5.", &kPlain, 50000},
      {"$1,000.25", &kDollar, 10002500},
      {"(5)", &kDollar, -50000},
      {"5-", &kPlain, -50000},
      {"1,5", &kEuro, 15000},
      {"1.000,0001 €", &kEuro, 10000001},
      {"&H80000000", &kPlain, -21474836480000},
      {"&H7FFFFFFF", &kPlain, 21474836470000},
  };
  for (const TScaledCase& c : cases) {
    // The 4 is the number of decimal places kept.
    std::optional<keepwise::platform::TScaledNumber> number = keepwise::platform::ReadScaledNumber(c.text, 4, *c.settings);
    // Two outcomes are kept apart: the optional tells whether the text is a number at all, and
    // fits tells whether its scaled value is within 64 bits. "1e15" is a number whose scaled
    // value, 10^19, does not fit.
    ASSERT_TRUE(number) << "text \"" << c.text << "\"";
    EXPECT_EQ(number->fits, c.scaled.has_value()) << "text \"" << c.text << "\"";
    // When the value does not fit, scaled must be 0 and not a wrapped or clamped number.
    EXPECT_EQ(number->scaled, c.scaled.value_or(0)) << "text \"" << c.text << "\"";
  }
  // What ReadNumber reads no number from is no scaled number either.
  for (const char* text : {"", "x", "1e400", "INF", "&HFFFFFFFF", "1.2.3"}) {
    // "1e400" belongs here and not among the values that do not fit, because it already overflows
    // a double.
    EXPECT_EQ(keepwise::platform::ReadScaledNumber(text, 4, kPlain), std::nullopt) << text;
  }
}

TEST(NumberTextRead, WrittenTextReadsBackToTheClosestDouble) {
  // The largest double is left out on purpose: its fifteen-digit text rounds to a number above it,
  // which ReadNumber refuses.
  const double values[] = {0.1, 0.3, 1.0 / 3.0, -2.5E-7, 123456789.123, 1E15, 6.02214076E23, 1E-300, 0.0001};
  const TFormatSettings* all[] = {&kPlain, &kDollar, &kEuro};
  for (const TFormatSettings* settings : all) {
    for (double value : values) {
      // Writing and reading must use the same settings, since a comma means something else in
      // each.
      std::string text = FloatToStrGeneral(value, *settings);
      std::optional<double> back = ReadNumber(text, *settings);
      ASSERT_TRUE(back) << text;
      // Fifteen digits are kept, so the value comes back within one part in 1E15.
      EXPECT_NEAR(*back, value, std::fabs(value) * 1E-15) << text;
      // Writing the value read gives the same text again, so repeated round trips do not drift.
      EXPECT_EQ(FloatToStrGeneral(*back, *settings), text);
    }
  }
  // Digit strings convert to the nearest double, not by repeated multiplication.
  EXPECT_EQ(ReadNumber("0.1", kPlain), 0.1);
  // Seventeen digits are enough to name the largest double exactly, where the fifteen of the
  // written form are not.
  EXPECT_EQ(ReadNumber("1.7976931348623157e308", kPlain), DBL_MAX);
  EXPECT_EQ(ReadNumber("2.2250738585072014E-308", kPlain), DBL_MIN);
  // This is 2^53 + 1, halfway between two doubles; the tie goes to the even one, 2^53.
  EXPECT_EQ(ReadNumber("9007199254740993", kPlain), 9007199254740992.0);
}

// ---------------------------------------------------------------------------
// The user's settings

class NumberTextLocale : public testing::Test {
 protected:
  // The override outlives the test that sets it, so it is taken back here even when a check has
  // failed; otherwise later conversions would ignore the locale.
  void TearDown() override { keepwise::platform::SetFormatSettingsOverride(std::nullopt); }
  testing_support::TTestFolder folder_;
};

// The conversions are called without settings here, so each has to look up the current ones.
// Replacing one override with another must take effect at the next call.
TEST_F(NumberTextLocale, OverrideDecidesTheConversionsWithoutSettings) {
  keepwise::platform::SetFormatSettingsOverride(kEuro);
  EXPECT_EQ(keepwise::platform::CurrentFormatSettings().decimalSeparator, ",");
  EXPECT_EQ(FloatToStrGeneral(2.75), "2,75");
  EXPECT_EQ(ReadNumber("1.000,5 €"), 1000.5);
  keepwise::platform::SetFormatSettingsOverride(kDollar);
  EXPECT_EQ(FloatToStrGeneral(2.75), "2.75");
  EXPECT_EQ(ReadNumber("$1,000.5"), 1000.5);
}

TEST_F(NumberTextLocale, FollowsTheUsersLocaleAtEachCall) {
  // Build a German locale inside the test's own folder; LOCPATH makes the C
  // library look there.
  std::string command = "localedef -i de_DE -f UTF-8 '" + folder_.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
  // The tool or its locale sources may be absent, which says nothing about the code under test.
  // The skip leaves the test before any variable has been changed.
  if (system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  setenv("LOCPATH", folder_.Path().c_str(), 1);
  // LC_ALL outranks both variables, but values inherited from the caller would count again once it
  // is unset further down.
  unsetenv("LC_NUMERIC");
  unsetenv("LC_MONETARY");
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // No override is set in this test, so the settings come from the environment. They must be
  // looked up afresh each time, because the same process changes its locale several times below.
  TFormatSettings german = keepwise::platform::CurrentFormatSettings();
  EXPECT_EQ(german.decimalSeparator, ",");
  EXPECT_EQ(german.thousandSeparator, ".");
  EXPECT_EQ(german.currencyString, "€");
  EXPECT_EQ(FloatToStrGeneral(1.5), "1,5");

  // A locale that is not installed gives the "C" settings.
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  TFormatSettings fallback = keepwise::platform::CurrentFormatSettings();
  EXPECT_EQ(fallback.decimalSeparator, ".");
  EXPECT_EQ(fallback.thousandSeparator, "");
  EXPECT_EQ(fallback.currencyString, "");

  // With LC_ALL gone, LC_NUMERIC alone has to decide the decimal separator.
  unsetenv("LC_ALL");
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  EXPECT_EQ(keepwise::platform::CurrentFormatSettings().decimalSeparator, ",");
  // LC_NUMERIC still names the German locale, so the point in "1.5" shows that LC_ALL wins over
  // it.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(FloatToStrGeneral(1.5), "1.5");
  // The environment belongs to the whole process, so the variables set here would otherwise reach
  // the tests that run after this one.
  unsetenv("LC_ALL");
  unsetenv("LC_NUMERIC");
  unsetenv("LOCPATH");
}

}  // namespace
