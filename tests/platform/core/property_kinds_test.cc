/*
 * Checks how published properties turn into text and back. TAllKinds publishes properties of many
 * kinds, and tables of cases assign a field and read it with GetPropText, or feed a text to
 * SetPropText and look at what was stored. Failing conversions go through FailureOf, which checks
 * the exception class and hands back the message. The fixture fixes the decimal, thousands and
 * currency signs before a test and lifts them afterwards, so the expected texts don't depend on
 * the machine's locale.
 */
#include <keepwise/platform/core/property_kinds.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <keepwise/platform/core/colors.h>
#include <keepwise/platform/core/errors.h>
#include <keepwise/platform/core/locale_settings.h>
#include <keepwise/platform/core/published.h>
#include <keepwise/platform/core/strings.h>

namespace kinds_test {

enum class TFruit { frApple, frBanana, frCherry };
// The strings are matched to the values by position, so they must stand in the order of the
// enumeration: value 2 is written as "frCherry" because that name comes third.
KEEPWISE_PUBLISH_ENUM(TFruit, "frApple", "frBanana", "frCherry")

const keepwise::platform::TTypeInfo& PercentType() {
  // The bounds are narrower than the byte they are declared with, so "100" loads and "101" is a
  // range error. The static is built on the first call and keeps the returned reference valid
  // after it.
  static const keepwise::platform::TTypeInfo info = keepwise::platform::IntegerType("TPercent", keepwise::platform::TOrdType::otUByte, 0, 100);
  return info;
}
const keepwise::platform::TTypeInfo& NameType() {
  // The limit of 5 counts bytes of UTF-8, not characters: "ab" and a euro sign (2 + 3 bytes) fit,
  // while "abc" and a euro sign (6 bytes) load as "abc".
  static const keepwise::platform::TTypeInfo info = keepwise::platform::ShortStringType("TName5", 5);
  return info;
}
const keepwise::platform::TTypeInfo& NotifyEventType() {
  // Such a type has a name and a kind but no range or length. An event property is written as this
  // name, "TNotifyEvent", and refuses to load.
  static const keepwise::platform::TTypeInfo info = keepwise::platform::NamedType("TNotifyEvent", keepwise::platform::TTypeKind::tkMethod);
  return info;
}
const keepwise::platform::TTypeInfo& RectType() {
  // A record has no text form in either direction. The name given here is what the message
  // "Invalid property type: TRect" shows.
  static const keepwise::platform::TTypeInfo info = keepwise::platform::NamedType("TRect", keepwise::platform::TTypeKind::tkRecord);
  return info;
}

// One published property of every kind.
class TAllKinds : public keepwise::platform::TPersistent {
  // Works as a pair with KEEPWISE_PUBLISH_CLASS below: without this line the class does not
  // compile, and without the other it does not link.
  KEEPWISE_PUBLISHED_CLASS(TAllKinds)
 public:
  int32_t left = 0;
  uint32_t cardinal = 0;
  uint8_t byte = 0;
  int8_t shortInt = 0;
  uint16_t word = 0;
  // Stored in 32 bits, but limited to 0 to 100 by the type that PercentType supplies when the
  // property is published.
  int32_t percent = 0;
  int64_t big = 0;
  // Written and loaded as a code from 0 to 255, even where char is signed: '\xE9' gives "233". The
  // text "A" is refused.
  char ansiChar = 'x';
  char16_t wideChar = u'x';
  bool checked = false;
  TFruit fruit = TFruit::frApple;
  keepwise::platform::TSet<TFruit> basket;
  float single = 0;
  double number = 0;
  long double extended = 0;
  // Holds a whole number but is written in floating-point form with fifteen digits, so a long
  // value loses its tail in the text.
  keepwise::platform::TComp comp;
  // The scaled field counts ten-thousandths: 123456789 stands for 12345.6789.
  keepwise::platform::TCurrency money;
  keepwise::platform::TDateTime when;
  std::string caption;
  // The string itself has no limit; the cut to five bytes comes from NameType and happens when a
  // text is loaded.
  std::string name5;
  std::u16string wide;
  // The text form is the signed number, not the name: clRed is written as "255", and loading
  // "clRed" fails.
  keepwise::platform::TColor color = keepwise::platform::clBlack;
  // Loading stores the text as a string even when it looks like a number, so "12" comes back as
  // the string "12".
  keepwise::platform::TVariant variant;
  // Written as the address in decimal, "0" for null. No text can be loaded into it, not even that
  // "0".
  keepwise::platform::TStringList* lines = nullptr;

  // Published without a setter, so it is written as "7" and loading any value must fail as a
  // property error.
  int Count() const { return 7; }
};

// The quoted names are the ones the tests look properties up by. Field with two arguments takes
// the kind from the member's C++ type; the form with a type in the middle overrides it, as Percent
// and Name5 need. Event and Opaque name no member, only a type.
KEEPWISE_PUBLISH_CLASS(TAllKinds, keepwise::platform::TPersistent,
              Field("Left", &TAllKinds::left),
              Field("Cardinal", &TAllKinds::cardinal),
              Field("Byte", &TAllKinds::byte),
              Field("ShortInt", &TAllKinds::shortInt),
              Field("Word", &TAllKinds::word),
              Field("Percent", PercentType(), &TAllKinds::percent),
              Field("Big", &TAllKinds::big),
              Field("AnsiChar", &TAllKinds::ansiChar),
              Field("WideChar", &TAllKinds::wideChar),
              Field("Checked", &TAllKinds::checked),
              Field("Fruit", &TAllKinds::fruit),
              Field("Basket", &TAllKinds::basket),
              Field("Single", &TAllKinds::single),
              Field("Number", &TAllKinds::number),
              Field("Extended", &TAllKinds::extended),
              Field("Comp", &TAllKinds::comp),
              Field("Money", &TAllKinds::money),
              Field("When", &TAllKinds::when),
              Field("Caption", &TAllKinds::caption),
              Field("Name5", NameType(), &TAllKinds::name5),
              Field("Wide", &TAllKinds::wide),
              Field("Color", &TAllKinds::color),
              Field("Variant", &TAllKinds::variant),
              Field("Lines", &TAllKinds::lines),
              ReadOnlyProp("Count", &TAllKinds::Count),
              Event("OnClick", NotifyEventType()),
              Opaque("Bounds", RectType()))

}  // namespace kinds_test

namespace {

using kinds_test::TAllKinds;
using kinds_test::TFruit;
using keepwise::platform::GetPropText;
using keepwise::platform::SetPropText;

class PropertyKinds : public testing::Test {
 protected:
  // The expected texts rely on these signs: "1,000.5" reads as 1000.5 and "$5" as 5 only with this
  // comma, point and currency sign.
  void SetUp() override { keepwise::platform::SetFormatSettingsOverride(keepwise::platform::TFormatSettings{".", ",", "$"}); }
  // GoogleTest calls this after a failed assertion too, so the override, including one set inside
  // a test, does not leak into the next test.
  void TearDown() override { keepwise::platform::SetFormatSettingsOverride(std::nullopt); }

  // GoogleTest builds a new fixture for each test, so this starts out with the default values of
  // TAllKinds.
  TAllKinds object_;
};

enum class TFailure { kConvert, kRange, kProperty, kVariant };

// Runs `action`, which must fail with an exception of class `failure`;
// returns its message.
std::string FailureOf(TFailure failure, const std::function<void()>& action) {
  // Only the platform's own exceptions are caught here; one of another type leaves the function
  // and fails the test through GoogleTest.
  try {
    action();
  } catch (const keepwise::platform::Exception& e) {
    // Stays false unless the cast below succeeds. dynamic_cast also accepts a class derived from
    // the expected one.
    bool right = false;
    switch (failure) {
      case TFailure::kConvert: right = dynamic_cast<const keepwise::platform::EConvertError*>(&e) != nullptr; break;
      case TFailure::kRange: right = dynamic_cast<const keepwise::platform::ERangeError*>(&e) != nullptr; break;
      case TFailure::kProperty: right = dynamic_cast<const keepwise::platform::EPropertyError*>(&e) != nullptr; break;
      case TFailure::kVariant: right = dynamic_cast<const keepwise::platform::EVariantError*>(&e) != nullptr; break;
    }
    // EXPECT rather than ASSERT, so the message is still returned and the caller can compare it
    // too.
    EXPECT_TRUE(right) << "wrong exception class, message: " << e.Message();
    return e.Message();
  }
  // An action that throws nothing is reported here, so callers that ignore the returned message
  // still check that the failure happened.
  ADD_FAILURE() << "no exception";
  return "";
}

// ---------------------------------------------------------------------------
// Writing

struct TWriteCase {
  const char* property;
  // Sets the field directly, so a fault in loading cannot hide or cause a failure in writing.
  std::function<void(TAllKinds&)> assign;
  const char* text;
};

TEST_F(PropertyKinds, WritesEachKindAsItsValueText) {
  // Floating-point kinds are written with fifteen significant digits: 0.1 + 0.2 gives "0.3", while
  // 0.1f, widened to double, shows its error as "0.100000001490116". A set lists its elements in
  // the order of the enumeration, not of inclusion. The lone surrogate 0xD800 is added as a
  // separate char16_t because a string literal cannot hold it; it comes out as "?".
  const TWriteCase cases[] = {
      {"Left", [](TAllKinds& o) { o.left = -120; }, "-120"},
      {"Left", [](TAllKinds& o) { o.left = INT32_MIN; }, "-2147483648"},
      {"Cardinal", [](TAllKinds& o) { o.cardinal = UINT32_MAX; }, "4294967295"},
      {"Byte", [](TAllKinds& o) { o.byte = 255; }, "255"},
      {"ShortInt", [](TAllKinds& o) { o.shortInt = -128; }, "-128"},
      {"Percent", [](TAllKinds& o) { o.percent = 42; }, "42"},
      {"Big", [](TAllKinds& o) { o.big = INT64_MIN; }, "-9223372036854775808"},
      {"AnsiChar", [](TAllKinds& o) { o.ansiChar = 'A'; }, "65"},
      {"AnsiChar", [](TAllKinds& o) { o.ansiChar = '\xE9'; }, "233"},
      {"WideChar", [](TAllKinds& o) { o.wideChar = u'\u20AC'; }, "8364"},
      {"Checked", [](TAllKinds& o) { o.checked = true; }, "True"},
      {"Checked", [](TAllKinds& o) { o.checked = false; }, "False"},
      {"Fruit", [](TAllKinds& o) { o.fruit = TFruit::frCherry; }, "frCherry"},
      {"Basket", [](TAllKinds& o) { o.basket = {}; }, ""},
      {"Basket", [](TAllKinds& o) { o.basket.Include(TFruit::frCherry).Include(TFruit::frApple); },
       "frApple,frCherry"},
      {"Single", [](TAllKinds& o) { o.single = 0.1f; }, "0.100000001490116"},
      {"Number", [](TAllKinds& o) { o.number = 0.1 + 0.2; }, "0.3"},
      {"Number", [](TAllKinds& o) { o.number = 1.5E-7; }, "1.5E-7"},
      {"Number", [](TAllKinds& o) { o.number = -std::numeric_limits<double>::infinity(); }, "-INF"},
      {"Extended", [](TAllKinds& o) { o.extended = 1E20L; }, "1E20"},
      {"Comp", [](TAllKinds& o) { o.comp.value = -9007199254740993; }, "-9.00719925474099E15"},
      {"Money", [](TAllKinds& o) { o.money.scaled = 123456789; }, "12345.6789"},
      {"When", [](TAllKinds& o) { o.when.days = 45000.75; }, "45000.75"},
      {"Caption", [](TAllKinds& o) { o.caption = " Grüße, \"Welt\" "; }, " Grüße, \"Welt\" "},
      {"Name5", [](TAllKinds& o) { o.name5 = "abc"; }, "abc"},
      {"Wide", [](TAllKinds& o) { o.wide = u"Grüße \U0001F600"; }, "Grüße \xF0\x9F\x98\x80"},
      {"Wide", [](TAllKinds& o) { o.wide = std::u16string(u"a") + char16_t(0xD800) + u"b"; }, "a?b"},
      {"Color", [](TAllKinds& o) { o.color = keepwise::platform::clWindow; }, "-16777211"},
      {"Color", [](TAllKinds& o) { o.color = keepwise::platform::clRed; }, "255"},
      {"Variant", [](TAllKinds& o) { o.variant = {}; }, ""},
      {"Variant", [](TAllKinds& o) { o.variant.value = true; }, "True"},
      {"Variant", [](TAllKinds& o) { o.variant.value = int64_t{-7}; }, "-7"},
      {"Variant", [](TAllKinds& o) { o.variant.value = 2.5E20; }, "2.5E20"},
      {"Variant", [](TAllKinds& o) { o.variant.value = std::string("text"); }, "text"},
      {"Lines", [](TAllKinds& o) { o.lines = nullptr; }, "0"},
      {"Count", [](TAllKinds&) {}, "7"},
      {"OnClick", [](TAllKinds&) {}, "TNotifyEvent"},
  };
  for (const TWriteCase& c : cases) {
    // A new object for each case keeps one case's value from being mistaken for the next one's.
    TAllKinds object;
    c.assign(object);
    EXPECT_EQ(GetPropText(object, c.property), c.text) << c.property;
  }
}

TEST_F(PropertyKinds, WritesAnObjectReferenceAsItsAddress) {
  keepwise::platform::TStringList target;
  object_.lines = &target;
  // The expected text is built through intptr_t because the address is written as a signed decimal
  // number.
  EXPECT_EQ(GetPropText(object_, "Lines"), std::to_string(reinterpret_cast<intptr_t>(&target)));
}

TEST_F(PropertyKinds, FloatsFollowTheCurrentDecimalSeparator) {
  object_.number = 1.5;
  object_.when.days = 2.25;
  object_.variant.value = -0.5;
  // The values were assigned under the fixture's settings; the texts below must follow the
  // settings in force at the moment of conversion.
  keepwise::platform::SetFormatSettingsOverride(keepwise::platform::TFormatSettings{",", ".", "€"});
  EXPECT_EQ(GetPropText(object_, "Number"), "1,5");
  EXPECT_EQ(GetPropText(object_, "When"), "2,25");
  EXPECT_EQ(GetPropText(object_, "Variant"), "-0,5");
  // The signs swap roles: the point now groups thousands and the comma starts the decimals.
  // 1000.125 has an exact binary form, so the comparison below can be exact.
  SetPropText(object_, "Number", "1.000,125");
  EXPECT_EQ(object_.number, 1000.125);
  // A change of the settings applies at the next conversion.
  keepwise::platform::SetFormatSettingsOverride(keepwise::platform::TFormatSettings{".", ",", "$"});
  EXPECT_EQ(GetPropText(object_, "Number"), "1000.125");
}

TEST_F(PropertyKinds, KindsWithoutTextFormFailToWrite) {
  // Null is not the same as an empty variant, which is written as an empty text without failing.
  object_.variant.value = keepwise::platform::TVariant::Null{};
  EXPECT_EQ(FailureOf(TFailure::kVariant, [&] { GetPropText(object_, "Variant"); }),
            "Could not convert variant of type (Null) into type (String)");
  EXPECT_EQ(FailureOf(TFailure::kProperty, [&] { GetPropText(object_, "Bounds"); }),
            "Invalid property type: TRect");
  // TAllKinds has no property of these kinds, so the conversion functions are called directly with
  // a type made for the purpose.
  const keepwise::platform::TTypeKind noText[] = {keepwise::platform::TTypeKind::tkArray, keepwise::platform::TTypeKind::tkInterface,
                                        keepwise::platform::TTypeKind::tkDynArray};
  for (keepwise::platform::TTypeKind kind : noText) {
    keepwise::platform::TTypeInfo type = keepwise::platform::NamedType("TThing", kind);
    // The value passed is empty; the type's kind is enough to make the conversion fail, and the
    // message gives the type's name.
    EXPECT_EQ(FailureOf(TFailure::kProperty, [&] { keepwise::platform::ValueToText(type, {}); }),
              "Invalid property type: TThing");
    EXPECT_EQ(FailureOf(TFailure::kProperty, [&] { keepwise::platform::TextToValue(type, "1"); }),
              "Invalid property type: TThing");
  }
}

// ---------------------------------------------------------------------------
// Loading

struct TLoadCase {
  const char* property;
  const char* text;
  const char* readBack;  // the value text after loading
};

TEST_F(PropertyKinds, LoadsEachKindFromText) {
  // Integers accept signs after the digits, parentheses for minus, thousands separators and &H for
  // hexadecimal. A fraction is cut before the range is checked, so "2147483647.9" still fits Left.
  // In a set, empty elements between commas are skipped, a closing bracket separates like a comma,
  // and names match in any letter case but are written back as declared.
  const TLoadCase cases[] = {
      {"Left", "-120", "-120"},
      {"Left", " 12.9 ", "12"},  // cut toward zero
      {"Left", "-12.9", "-12"},
      {"Left", "1e3", "1000"},
      {"Left", "1,000", "1000"},
      {"Left", "(5)", "-5"},
      {"Left", "5-", "-5"},
      {"Left", "&H10", "16"},
      {"Left", "$5", "5"},
      {"Left", "2147483647", "2147483647"},
      {"Left", "-2147483648", "-2147483648"},
      {"Left", "2147483647.9", "2147483647"},
      {"Cardinal", "4294967295", "4294967295"},
      {"Cardinal", "0", "0"},
      {"Byte", "255", "255"},
      {"Percent", "100", "100"},
      {"Big", "9007199254740993", "9007199254740993"},
      {"Big", "-9223372036854775808", "-9223372036854775808"},
      {"AnsiChar", "65", "65"},
      {"AnsiChar", "255", "255"},
      {"WideChar", "65535", "65535"},
      {"Checked", "True", "True"},
      {"Checked", "tRUE", "True"},
      {"Checked", "false", "False"},
      {"Fruit", "frBanana", "frBanana"},
      {"Fruit", "FRCHERRY", "frCherry"},
      {"Basket", "frCherry,frApple", "frApple,frCherry"},
      {"Basket", "[frApple, frBanana]", "frApple,frBanana"},
      {"Basket", "  [ frbanana ,, FRCHERRY ] ", "frBanana,frCherry"},
      {"Basket", "frApple]frBanana", "frApple,frBanana"},
      {"Basket", "", ""},
      {"Basket", "[]", ""},
      {"Number", "1.5E-7", "1.5E-7"},
      {"Number", " -2.5 ", "-2.5"},
      {"Number", "1,000.5", "1000.5"},
      {"Extended", "1E20", "1E20"},
      {"When", "45000.75", "45000.75"},
      {"Comp", "2.5", "2"},  // to the nearest integer, ties to even
      {"Comp", "3.5", "4"},
      {"Comp", "-7.6", "-8"},
      {"Money", "1.23456", "1.2346"},
      {"Money", "-922337203685477", "-922337203685477"},
      {"Caption", "  any text, kept as it is ", "  any text, kept as it is "},
      {"Name5", "abcdefgh", "abcde"},
      {"Name5", "abcd\xC3\xA9", "abcd"},         // é would be cut in half
      {"Name5", "ab\xE2\x82\xAC", "ab\xE2\x82\xAC"},  // € ends exactly at the limit
      {"Name5", "abc\xE2\x82\xAC", "abc"},
      {"Name5", "a\xF0\x9F\x98\x80xyz", "a\xF0\x9F\x98\x80"},
      {"Name5", "ab\xF0\x9F\x98\x80", "ab"},
      {"Wide", "Grüße \xF0\x9F\x98\x80", "Grüße \xF0\x9F\x98\x80"},
      {"Color", "-16777211", "-16777211"},
      {"Variant", "12", "12"},
      {"Variant", "", ""},
  };
  for (const TLoadCase& c : cases) {
    TAllKinds object;
    SetPropText(object, c.property, c.text);
    // Reading back goes through the writer, which can itself round; the next test therefore looks
    // at the stored fields.
    EXPECT_EQ(GetPropText(object, c.property), c.readBack) << c.property << " from \"" << c.text << "\"";
  }
}

TEST_F(PropertyKinds, LoadsValuesAtThePropertysOwnWidth) {
  SetPropText(object_, "Single", "0.1");
  EXPECT_EQ(object_.single, 0.1f);
  // These are all the digits of FLT_MAX as a double, so the value sits exactly on the limit and
  // must not count as out of range.
  SetPropText(object_, "Single", "3.4028234663852886e38");
  EXPECT_EQ(object_.single, FLT_MAX);
  // The largest single is written, at fifteen digits, as a number just above
  // it; that text still rounds to it and must load.
  object_.single = -FLT_MAX;
  // The text made here is "-3.40282346638529E38", slightly beyond the limit. Checking the range
  // before rounding to single would refuse a value that was just saved.
  SetPropText(object_, "Single", GetPropText(object_, "Single"));
  EXPECT_EQ(object_.single, -FLT_MAX);
  // Just below the halfway point to the next power of two, so it rounds down to FLT_MAX. The
  // halfway value itself is refused in RejectedTextLeavesTheValueUnchanged.
  SetPropText(object_, "Single", "3.40282356779733E38");
  EXPECT_EQ(object_.single, FLT_MAX);
  SetPropText(object_, "Money", "0.00005");
  EXPECT_EQ(object_.money.scaled, 0);  // half a ten-thousandth rounds to even
  // Scaled, this is -123456.7, which goes to the nearest whole number rather than being cut.
  SetPropText(object_, "Money", "-12.34567");
  EXPECT_EQ(object_.money.scaled, -123457);
  SetPropText(object_, "Comp", "-9007199254740992");
  EXPECT_EQ(object_.comp.value, -9007199254740992);
  SetPropText(object_, "Variant", "12");
  // Compares the stored variant, since a number 12 and a string "12" would give the same text.
  EXPECT_EQ(object_.variant, keepwise::platform::TVariant{std::string("12")});
  SetPropText(object_, "Wide", "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(object_.wide, u"\u20AC\U0001F600");
  // Bytes that start no UTF-8 character each become U+FFFD: a lone
  // continuation byte, a truncated sequence, an overlong form, a surrogate.
  SetPropText(object_, "Wide", "a\x80" "b\xE2\x82" "c\xC0\xAF" "d\xED\xA0\x80");
  // The 1, 2, 2 and 3 broken bytes give as many replacement characters, and the letters between
  // them survive: reading resumes at the byte right after a bad one.
  EXPECT_EQ(object_.wide, u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFD");
  SetPropText(object_, "Checked", "TRUE");
  EXPECT_TRUE(object_.checked);
  SetPropText(object_, "AnsiChar", "200");
  // 200 is 0xC8. Comparing with a char literal holds whether char is signed or not.
  EXPECT_EQ(object_.ansiChar, '\xC8');
}

struct TCurrencyCase {
  const char* text;
  int64_t scaled;
};

// Currency is exact to its last decimal over its whole range, also where a
// double holds no value that near; hex literals load as 32-bit values.
TEST_F(PropertyKinds, LoadsCurrencyExactlyOverItsWholeRange) {
  // Near 123456789012345 neighbouring doubles lie 1/64 apart, so ".6789" survives only if the
  // decimals are not taken through a double. "0.00015" is 1.5 ten-thousandths and rounds to the
  // even 2. "&H80000000" reads as -2147483648, then is scaled by 10000.
  const TCurrencyCase cases[] = {
      {"922337203685477", 9223372036854770000},
      {"1000000000000.0001", 10000000000000001},
      {"922337203685477.5807", INT64_MAX},
      {"-922337203685477.5808", INT64_MIN},
      {"123456789012345.6789", 1234567890123456789},
      {"-0.0001", -1},
      {"0.00015", 2},
      {"$1,000.25", 10002500},
      {"&H80000000", -21474836480000},
  };
  for (const TCurrencyCase& c : cases) {
    // No case expects 42, so a load that stores nothing shows up.
    object_.money.scaled = 42;
    SetPropText(object_, "Money", c.text);
    EXPECT_EQ(object_.money.scaled, c.scaled) << "text \"" << c.text << "\"";
  }
  // One ten-thousandth above the largest value. The same digits with a minus are the smallest
  // value and load in the table above.
  EXPECT_EQ(FailureOf(TFailure::kRange, [&] { SetPropText(object_, "Money", "922337203685477.5808"); }),
            "Value must be between -922337203685477.5808 and 922337203685477.5807");
  // Too large even for a double, so it counts as no number at all rather than as a number out of
  // range.
  EXPECT_EQ(FailureOf(TFailure::kConvert, [&] { SetPropText(object_, "Money", "1e400"); }),
            "'1e400' is not a valid floating point value");
  // Saving is unchanged: the value at double precision in general format.
  object_.money.scaled = 10000000000000001;
  // Thirteen digits before the point leave two of the fifteen for decimals, so the final 0.0001
  // does not reach the text.
  EXPECT_EQ(GetPropText(object_, "Money"), "1000000000000");
  object_.money.scaled = 123456789;
  EXPECT_EQ(GetPropText(object_, "Money"), "12345.6789");
}

TEST_F(PropertyKinds, LoadsHexLiteralsAs32BitValues) {
  // The top bit of the 32 is the sign, so this is the smallest integer, not 2147483648.
  SetPropText(object_, "Left", "&H80000000");
  EXPECT_EQ(object_.left, INT32_MIN);
  SetPropText(object_, "Big", "-&H10");
  EXPECT_EQ(object_.big, 16);
  // A value neither text could produce, so the check at the end shows that both refusals left the
  // field alone.
  object_.cardinal = 5;
  FailureOf(TFailure::kConvert, [&] { SetPropText(object_, "Cardinal", "&HFFFFFFFF"); });
  // Read as -2147483648, which lies below Cardinal's lower bound of 0; hence a range error here
  // and not a conversion error.
  FailureOf(TFailure::kRange, [&] { SetPropText(object_, "Cardinal", "&H80000000"); });
  EXPECT_EQ(object_.cardinal, 5u);
}

struct TIntegerCase {
  const char* property;
  const char* text;
  const char* loaded;  // the value text after loading; null: refused as out of range
};

// Digits come back exactly at every width, to the ends of the range and not
// one beyond; a text that is more than digits (a fraction, an exponent, the
// forms of the locale-aware reader) is still read as a double and cut toward
// zero, so that it reads as it always did.
TEST_F(PropertyKinds, LoadsIntegerDigitsExactlyOverTheWholeRange) {
  // Pairs show the two ways of reading. "9007199254740993" is exact, but with ".0" it passes
  // through a double, which cannot hold 2^53 + 1, and gives ...992. Likewise
  // "-9223372036854775809" is refused, while with ".0" it rounds to -2^63 and loads. Blanks, a
  // sign and leading zeros still count as plain digits. For Cardinal "-0.9" is cut to 0 before the
  // range is checked.
  const TIntegerCase cases[] = {
      {"Big", "9223372036854775807", "9223372036854775807"},
      {"Big", "-9223372036854775808", "-9223372036854775808"},
      {"Big", "9223372036854775806", "9223372036854775806"},
      {"Big", "-9223372036854775807", "-9223372036854775807"},
      {"Big", "9223372036854775808", nullptr},
      {"Big", "-9223372036854775809", nullptr},
      {"Big", "18446744073709551616", nullptr},
      {"Big", "-99999999999999999999999999", nullptr},
      {"Big", "1234567890123456789", "1234567890123456789"},
      {"Big", "9007199254740993", "9007199254740993"},
      {"Big", "-9007199254740993", "-9007199254740993"},
      {"Big", " +0009223372036854775807\t", "9223372036854775807"},
      {"Big", "-0", "0"},
      {"Big", "9007199254740993.0", "9007199254740992"},
      {"Big", "1234567890123456789e0", "1234567890123456768"},
      {"Big", "(9007199254740993)", "-9007199254740992"},
      {"Big", "9007199254740993-", "-9007199254740992"},
      {"Big", "9,007,199,254,740,993", "9007199254740992"},
      {"Big", "9.2e18", "9200000000000000000"},
      {"Big", "-1.9", "-1"},
      {"Big", "9223372036854775807.0", nullptr},  // 2^63 as a double
      {"Big", "-9223372036854775809.0", "-9223372036854775808"},  // -2^63 as a double
      {"Left", "2147483647", "2147483647"},
      {"Left", "-2147483648", "-2147483648"},
      {"Left", "2147483648", nullptr},
      {"Left", "-2147483649", nullptr},
      {"Left", "9223372036854775808", nullptr},
      {"Left", "-2147483648.9", "-2147483648"},
      {"Left", "21474836479e-1", "2147483647"},
      {"Left", "1e3", "1000"},
      {"Left", "1.9", "1"},
      {"Cardinal", "4294967295", "4294967295"},
      {"Cardinal", "0", "0"},
      {"Cardinal", "4294967296", nullptr},
      {"Cardinal", "-1", nullptr},
      {"Cardinal", "18446744073709551615", nullptr},
      {"Cardinal", "4294967295.9", "4294967295"},
      {"Cardinal", "-0.9", "0"},
  };
  for (const TIntegerCase& c : cases) {
    TAllKinds object;
    // None of the cases loads these values, so both a skipped store and an unwanted change can be
    // seen.
    object.big = 14;
    object.left = 11;
    object.cardinal = 12;
    TAllKinds before = object;
    if (c.loaded) {
      // Reports an unexpected exception as a failure of this case and lets the loop go on to the
      // rest.
      EXPECT_NO_THROW(SetPropText(object, c.property, c.text)) << c.property << " from \"" << c.text << "\"";
      EXPECT_EQ(GetPropText(object, c.property), c.loaded) << c.property << " from \"" << c.text << "\"";
    } else {
      FailureOf(TFailure::kRange, [&] { SetPropText(object, c.property, c.text); });
      EXPECT_EQ(GetPropText(object, c.property), GetPropText(before, c.property))
          << c.property << " changed by \"" << c.text << "\"";
    }
  }
  EXPECT_EQ(FailureOf(TFailure::kRange, [&] { SetPropText(object_, "Big", "9223372036854775808"); }),
            "Value must be between -9223372036854775808 and 9223372036854775807");
  // Digits beyond what even a double can hold stay no number at all.
  FailureOf(TFailure::kConvert, [&] { SetPropText(object_, "Big", std::string(400, '9')); });
}

struct TRejectCase {
  const char* property;
  const char* text;
  TFailure failure;
};

TEST_F(PropertyKinds, RejectedTextLeavesTheValueUnchanged) {
  // Some refusals mirror what the writer produces: "-INF" is written for a Number but does not
  // load. Blanks around a number are accepted, yet around True they are not. An enumeration takes
  // its names only, not the position "0". The kind of error matters too: "-1e39" is a number too
  // large for Single, a range error, while "1e400" overflows a double and is a conversion error.
  const TRejectCase cases[] = {
      {"Left", "abc", TFailure::kConvert},
      {"Left", "", TFailure::kConvert},
      {"Left", "1.2.3", TFailure::kConvert},
      {"Left", "0x10", TFailure::kConvert},
      {"Left", "clRed", TFailure::kConvert},
      {"Left", "INF", TFailure::kConvert},
      {"Left", "NAN", TFailure::kConvert},
      {"Left", "2147483648", TFailure::kRange},
      {"Left", "-2147483649", TFailure::kRange},
      {"Left", "1e300", TFailure::kRange},
      {"Cardinal", "4294967296", TFailure::kRange},
      {"Cardinal", "-1", TFailure::kRange},
      {"Byte", "256", TFailure::kRange},
      {"ShortInt", "-129", TFailure::kRange},
      {"Percent", "101", TFailure::kRange},
      {"Big", "9223372036854775808", TFailure::kRange},
      {"Big", "-9.3e18", TFailure::kRange},
      {"AnsiChar", "A", TFailure::kConvert},
      {"AnsiChar", "256", TFailure::kRange},
      {"WideChar", "65536", TFailure::kRange},
      {"Color", "clRed", TFailure::kConvert},
      {"Checked", "Yes", TFailure::kConvert},
      {"Checked", " True", TFailure::kConvert},
      {"Checked", "True ", TFailure::kConvert},
      {"Checked", "1", TFailure::kConvert},
      {"Checked", "", TFailure::kConvert},
      {"Fruit", "frKiwi", TFailure::kConvert},
      {"Fruit", "0", TFailure::kConvert},
      {"Fruit", "fr Apple", TFailure::kConvert},
      {"Basket", "frApple,frKiwi", TFailure::kConvert},
      {"Basket", "[[frApple]", TFailure::kConvert},
      {"Basket", "frApple;frBanana", TFailure::kConvert},
      {"Number", "x", TFailure::kConvert},
      {"Number", "INF", TFailure::kConvert},
      {"Number", "-INF", TFailure::kConvert},
      {"Number", "NAN", TFailure::kConvert},
      {"Number", "1e400", TFailure::kConvert},
      {"Single", "3.5e38", TFailure::kRange},
      {"Single", "3.4028235677973366e38", TFailure::kRange},  // halfway to the next power of two: infinity
      {"Single", "-1e39", TFailure::kRange},
      {"Comp", "9.3e18", TFailure::kRange},
      {"Money", "922337203685478", TFailure::kRange},
      {"Money", "-1e15", TFailure::kRange},
      {"Lines", "0", TFailure::kProperty},
      {"OnClick", "TNotifyEvent", TFailure::kProperty},
      {"Bounds", "0", TFailure::kProperty},
      {"Count", "3", TFailure::kProperty},  // read-only
      {"NoSuchProperty", "1", TFailure::kProperty},
  };
  for (const TRejectCase& c : cases) {
    TAllKinds object;
    // The values differ from each other and from the defaults, so a reset to zero or a write to
    // the wrong property would show.
    object.left = 11;
    object.cardinal = 12;
    object.byte = 13;
    object.big = 14;
    object.ansiChar = 'q';
    object.color = keepwise::platform::clGreen;
    object.checked = true;
    object.fruit = TFruit::frBanana;
    object.basket.Include(TFruit::frBanana);
    object.number = 15.5;
    object.single = 16.5f;
    object.comp.value = 17;
    object.money.scaled = 180000;
    TAllKinds before = object;
    FailureOf(c.failure, [&] { SetPropText(object, c.property, c.text); });
    // Compares the whole list and not just the property of the case, so a failed load that touches
    // a neighbour is caught as well. It also gives the cases for Lines, Count or an unknown name
    // something to check.
    for (const char* property : {"Left", "Cardinal", "Byte", "ShortInt", "Percent", "Big", "AnsiChar", "Color",
                                 "Checked", "Fruit", "Basket", "Number", "Single", "Comp", "Money"}) {
      EXPECT_EQ(GetPropText(object, property), GetPropText(before, property))
          << property << " changed by \"" << c.text << "\" for " << c.property;
    }
  }
}

TEST_F(PropertyKinds, FailuresCarryThePlatformsMessages) {
  EXPECT_EQ(FailureOf(TFailure::kConvert, [&] { SetPropText(object_, "Left", "abc"); }),
            "'abc' is not a valid integer value");
  EXPECT_EQ(FailureOf(TFailure::kConvert, [&] { SetPropText(object_, "Number", "x"); }),
            "'x' is not a valid floating point value");
  // The bounds in the message are those of the property's own type, so the same failure on
  // Cardinal below names 0 and 4294967295.
  EXPECT_EQ(FailureOf(TFailure::kRange, [&] { SetPropText(object_, "Left", "2147483648"); }),
            "Value must be between -2147483648 and 2147483647");
  EXPECT_EQ(FailureOf(TFailure::kRange, [&] { SetPropText(object_, "Cardinal", "-1"); }),
            "Value must be between 0 and 4294967295");
  // A kind that can be written but not loaded says "value" here; one without any text form, such
  // as Bounds when written, says "type" and adds the type's name.
  EXPECT_EQ(FailureOf(TFailure::kProperty, [&] { SetPropText(object_, "Lines", "0"); }), "Invalid property value");
  // Names the element that was not recognised.
  EXPECT_EQ(FailureOf(TFailure::kConvert, [&] { SetPropText(object_, "Basket", "frKiwi"); }),
            "Invalid property element: frKiwi");
}

}  // namespace
