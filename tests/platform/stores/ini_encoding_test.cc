/*
 * Converts between the bytes of an ini file and the UTF-8 text that is edited. Detect looks for
 * the UTF-16LE mark at the start of the file and returns an encoding that Decode and Encode then
 * follow; without the mark both pass bytes through unchanged. The encoding also carries an odd
 * last byte, which fits in no unit, so Encode must be called on the object detected from the same
 * file.
 */
#include <keepwise/platform/stores/ini_encoding.h>

#include <gtest/gtest.h>

#include <string>

namespace keepwise::platform {
namespace {

// UTF-16LE bytes of `units`, written out unit by unit.
std::string Le(std::u16string_view units) {
  std::string bytes;
  for (char16_t unit : units) {
    // The low byte comes first: U+20AC becomes AC 20.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

const std::string kMark = "\xFF\xFE";

struct TDecodeCase {
  const char* what;
  std::string file;
  std::string text;  // the document text it decodes to
};

// Every file decodes to UTF-8 (generalized for lone surrogates) and encodes
// back to exactly its own bytes.
TEST(IniEncoding, Utf16FilesDecodeToUtf8AndEncodeBackByteForByte) {
  // Lone surrogates have no valid UTF-8 form, so they get the three bytes their code would have,
  // D83D giving ED A0 BD. Replacing them with U+FFFD would make the way back impossible.
  const TDecodeCase cases[] = {
      {"mark only", kMark, ""},
      {"ASCII with CR LF", kMark + Le(u"[A]\r\nk=v\r\n"), "[A]\r\nk=v\r\n"},
      {"LF and CR line ends", kMark + Le(u"[A]\nk=v\rj=w"), "[A]\nk=v\rj=w"},
      {"Latin, Cyrillic, CJK", kMark + Le(u"[Ä]\r\nИмя=中文 Grüße"), "[\xC3\x84]\r\n\xD0\x98\xD0\xBC\xD1\x8F=\xE4\xB8\xAD\xE6\x96\x87 Gr\xC3\xBC\xC3\x9F" "e"},
      {"beyond the BMP", kMark + Le(u"k=\U0001F600"), "k=\xF0\x9F\x98\x80"},
      {"NUL", kMark + Le(std::u16string(u"k=a\0b", 5)), std::string("k=a\0b", 5)},
      {"lone high surrogate", kMark + Le(u"k=\xD83D" u"x"), "k=\xED\xA0\xBDx"},
      {"lone low surrogate", kMark + Le(u"k=\xDE00"), "k=\xED\xB8\x80"},
      {"pair in the wrong order", kMark + Le(u"\xDE00\xD83D"), "\xED\xB8\x80\xED\xA0\xBD"},
      {"high surrogate at the end", kMark + Le(u"k=\xD83D"), "k=\xED\xA0\xBD"},
      {"odd last byte", kMark + Le(u"k=v") + "\x41", "k=v"},
      {"odd last byte after a high surrogate", kMark + Le(u"\xD83D") + "\x3D", "\xED\xA0\xBD"},
      {"a second mark", kMark + Le(u"\xFEFF[A]"), "\xEF\xBB\xBF[A]"},
      {"U+FFFD and U+FFFF", kMark + Le(u"\xFFFD\xFFFF"), "\xEF\xBF\xBD\xEF\xBF\xBF"},
  };
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TIniEncoding encoding = TIniEncoding::Detect(c.file);
    EXPECT_TRUE(encoding.IsUtf16());
    std::string text = encoding.Decode(c.file);
    EXPECT_EQ(text, c.text);
    // An odd last byte is absent from the text, so it can only come from the encoding object.
    EXPECT_EQ(encoding.Encode(text), c.file);
  }
}

TEST(IniEncoding, AFileWithoutTheMarkIsUsedAsItIs) {
  // Half a mark and the mark in the other byte order, FE FF, do not count. Bytes that are not
  // valid UTF-8 must pass through as well.
  for (const std::string& file : {std::string(""), std::string("\xFF"), std::string("\xFE\xFF[A]"),
                                 std::string("\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n"), std::string("[A]\r\nk=\xFF\x80")}) {
    TIniEncoding encoding = TIniEncoding::Detect(file);
    EXPECT_FALSE(encoding.IsUtf16());
    EXPECT_EQ(encoding.Decode(file), file);
    EXPECT_EQ(encoding.Encode(file), file);
  }
  EXPECT_FALSE(TIniEncoding().IsUtf16());
}

TEST(IniEncoding, NewTextIsEncodedAsUtf16WithTheMarkAndTheOddByteLast) {
  // No Decode is called here: Detect alone has to remember the 07, which then goes behind whatever
  // text is encoded.
  TIniEncoding encoding = TIniEncoding::Detect(kMark + Le(u"[A]") + "\x07");
  EXPECT_EQ(encoding.Encode("[A]\r\n[B]\r\nk=\xE2\x82\xAC\xF0\x9F\x98\x80"),
            kMark + Le(u"[A]\r\n[B]\r\nk=€\U0001F600") + "\x07");
  // Bytes that start no character stand for U+FFFD each, as in every
  // conversion of this platform's ANSI text to UTF-16.
  EXPECT_EQ(encoding.Encode("a\x80" "b\xC3" "c\xF8"), kMark + Le(u"a\xFFFD" u"b\xFFFD" u"c\xFFFD") + "\x07");
}

}  // namespace
}  // namespace keepwise::platform
