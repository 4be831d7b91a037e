#include <keepwise/platform/core/utf.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace keepwise::platform;

// The length the registry checks its name limits with must be the length of
// the converted text, also for bytes that convert to U+FFFD.
TEST(Utf, Utf16LengthIsTheLengthOfTheConvertedText) {
  for (std::string text : {std::string(""), std::string("plain"), std::string("Gr\xC3\xBC\xC3\x9F" "e"),
                           std::string("\xE2\x82\xAC"), std::string("\xF0\x9F\x98\x80"),
                           std::string("\x80\xC3"), std::string("\xE2\x82"), std::string("\xC0\xAF"),
                           std::string("\xED\xA0\x80"), std::string("a\xF4\x90\x80\x80z")}) {
    EXPECT_EQ(Utf16Length(text), AnsiToWide(text).size()) << text;
  }
  EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);  // a surrogate pair
}

TEST(Utf, CutLengthNeverSplitsACharacter) {
  const std::string euro = "a\xE2\x82\xAC";
  EXPECT_EQ(Utf8CutLength(euro, 10), 4u);
  EXPECT_EQ(Utf8CutLength(euro, 4), 4u);
  EXPECT_EQ(Utf8CutLength(euro, 3), 1u);
  EXPECT_EQ(Utf8CutLength(euro, 2), 1u);
  EXPECT_EQ(Utf8CutLength(euro, 1), 1u);
  EXPECT_EQ(Utf8CutLength("\x80\x80\x80\x80\x80", 3), 3u);  // no character to keep whole
}

TEST(Utf, Utf16LeBytesRoundTripAndDropAnOddByte) {
  std::u16string units = u"A\u20AC\U0001F600";
  std::string bytes = UnitsToUtf16Le(units);
  EXPECT_EQ(bytes, std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(Utf16LeToUnits(bytes), units);
  EXPECT_EQ(Utf16LeToUnits(bytes + 'x'), units);
}

// The one-step conversions between UTF-8 and UTF-16LE bytes must give what
// the two steps through a wide string give, also for bytes that start no
// character, surrogate pairs, lone surrogates and an odd last byte.
TEST(Utf, OneStepConversionsAgreeWithTheWideString) {
  for (std::string text : {std::string(""), std::string("plain"), std::string("Gr\xC3\xBC\xC3\x9F" "e"),
                           std::string("\xF0\x9F\x98\x80"), std::string("\x80\xC3"), std::string("\xE2\x82"),
                           std::string("\xED\xA0\x80"), std::string("a\0b", 3)}) {
    EXPECT_EQ(AnsiToUtf16Le(text), UnitsToUtf16Le(AnsiToWide(text))) << text;
  }
  for (std::string bytes : {std::string(""), std::string("A\0\xAC\x20", 4), std::string("\x3D\xD8\x00\xDE", 4),
                            std::string("\x3D\xD8" "A\0", 4), std::string("\x00\xDE", 2), std::string("A\0x", 3)}) {
    EXPECT_EQ(Utf16LeToAnsi(bytes), WideToAnsi(Utf16LeToUnits(bytes)));
  }
  EXPECT_EQ(Utf16LeToAnsi(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16LeToAnsi(std::string("\x00\xDE" "A\0", 4)), "?A");
}

}  // namespace
