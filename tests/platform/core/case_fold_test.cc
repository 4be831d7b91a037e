#include <keepwise/platform/core/case_fold.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using keepwise::platform::FoldCase;
using keepwise::platform::FoldedText;
using keepwise::platform::FoldedTextHash;
using keepwise::platform::SameTextAnyCase;

struct TMatchCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(CaseFold, NamesMatchInAnyLetterCaseOfTheBmp) {
  const TMatchCase cases[] = {
      {"Software", "SOFTWARE", true},
      {"Schl\u00fcssel-\u00e9", "SCHL\u00dcSSEL-\u00c9", true},
      {"\u041f\u0440\u0438\u0432\u0435\u0442", "\u041f\u0420\u0418\u0412\u0415\u0422", true},  // Cyrillic
      {"\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2", "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3", true},  // final sigma too
      {"\u0585", "\u0555", true},                  // Armenian
      {"\u10d0", "\u1c90", true},                  // Georgian Mtavruli
      {"\uab70", "\u13a0", true},                  // Cherokee folds to its capital
      {"\u1e9e", "\u00df", true},                  // capital sharp s
      {"\u212a", "k", true},                       // Kelvin sign
      {"\u00b5", "\u03bc", true},                  // micro sign
      {"\u017f", "S", true},                       // long s
      {"\u1f88", "\u1f80", true},                  // alpha with prosgegrammeni
      {"\uff21", "\uff41", true},                  // fullwidth A
      {"\u00df", "ss", false},                     // simple folding keeps one character
      {"\u0130", "i", false},                      // dotted capital I has no simple folding
      {"\u0131", "I", false},                      // nor dotless i
      {"\U00010400", "\U00010428", false},         // Deseret lies beyond the BMP
      {"a\xFF" "B", "A\xFF" "b", true},            // a byte that starts no character stays itself
      {"\xC3\x9C", "\xC3\xBC", true},
      {"\xC3", "\xC3", true},
      {"\xED\xA0\x80", "\xED\xA0\x80", true},      // an encoded surrogate is no character either
      {"Key", "Key ", false},
  };
  for (const TMatchCase& c : cases) {
    EXPECT_EQ(SameTextAnyCase(c.a, c.b), c.same) << "\"" << c.a << "\" and \"" << c.b << "\"";
    if (!c.same) continue;
    // Texts that match hash alike, wherever they stand among ASCII bytes
    // (the hash reads those eight at a time, and the two texts can differ
    // in length: the Kelvin sign is three bytes, its k one).
    for (size_t before = 0; before < 10; ++before) {
      const std::string pad(before, 'Q');
      const std::string a = pad + c.a + "zZ12345678";
      const std::string b = pad + c.b + "Zz12345678";
      EXPECT_EQ(FoldedTextHash(a), FoldedTextHash(b)) << "\"" << a << "\" and \"" << b << "\"";
    }
  }
}

TEST(CaseFold, FoldsToTheSmallLetterAndLeavesOthersAlone) {
  EXPECT_EQ(FoldCase(u'A'), u'a');
  EXPECT_EQ(FoldCase(u'a'), u'a');
  EXPECT_EQ(FoldCase(u'\u00c9'), u'\u00e9');
  EXPECT_EQ(FoldCase(u'\u03a3'), u'\u03c3');
  EXPECT_EQ(FoldCase(u'\u03c2'), u'\u03c3');
  EXPECT_EQ(FoldCase(u'\u0410'), u'\u0430');
  EXPECT_EQ(FoldCase(u'\u4e2d'), u'\u4e2d');
  EXPECT_EQ(FoldCase(u'1'), u'1');
  EXPECT_EQ(FoldCase(u'\uffff'), u'\uffff');
  EXPECT_EQ(FoldedText("Schl\u00dcSSEL-\u00c9 \U00010400"), "schl\u00fcssel-\u00e9 \U00010400");
  // Every character that folds at all folds to a character that stays.
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char16_t folded = FoldCase(static_cast<char16_t>(c));
    ASSERT_EQ(FoldCase(folded), folded) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
