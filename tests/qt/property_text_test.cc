/*
 * Checks the conversion between Qt values and their text, as textOf, valueOf and whyNoTextForm do
 * it. Parameterised suites feed tables of cases through one test body: a round trip expects an
 * exact text and the equal value back, while the garbage tables expect valueOf to return nothing.
 * Enumerations and flags go through a live object's QMetaProperty instead of a bare QMetaType,
 * because the property gives access to the identifiers. One fixture repeats some conversions under
 * a German locale, which is process-wide state and has to be put back afterwards. The last tests
 * cover types and dates that have no text form.
 */
#include <keepwise/qt/property_text.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QKeySequence>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>
#include <gtest/gtest.h>

#include "tests/support/test_folder.h"

// Values and texts in failure messages.
void PrintTo(const QVariant& value, std::ostream* out) {
  *out << value.metaType().name() << "(" << value.toString().toStdString() << ")";
}
// gtest finds PrintTo by argument-dependent lookup. QString is a global type, so an overload
// inside the unnamed namespace below would not be found for it.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using keepwise::qt::detail::textOf;
using keepwise::qt::detail::valueOf;
using keepwise::qt::detail::whyNoTextForm;

// A value, the text it is written as, and the value that text reads back as
// (the same value: every form is exact both ways).
struct TextCase {
  // Becomes the last part of the gtest test name, so it may hold only letters, digits and
  // underscores and must be unique within one instantiation.
  const char* name;
  // Its meta-type chooses the text form: 1.0f / 3 and 1.0 / 3 are written with different numbers
  // of digits.
  QVariant value;
  QString text;
};

// Without this overload gtest would describe a failing parameter by dumping the bytes of the
// struct.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class RoundTrip : public testing::TestWithParam<TextCase> {};

// Runs both directions from the same expected text, so a mistake in textOf cannot be hidden by a
// matching one in valueOf. An empty QString from whyNoTextForm means that the type has a text
// form.
TEST_P(RoundTrip, ValueIsWrittenAsItsTextAndReadBackEqual) {
  const TextCase& c = GetParam();
  const QMetaType type = c.value.metaType();
  EXPECT_EQ(whyNoTextForm(type), QString());
  EXPECT_EQ(textOf(type, c.value), c.text);
  const std::optional<QVariant> back = valueOf(type, c.text);
  // Stops the test here on an empty optional, because the checks below dereference it.
  ASSERT_TRUE(back.has_value());
  // QVariant's == can convert between numeric types, so an int 100 could pass for a double 100.
  // The type therefore needs its own check.
  EXPECT_EQ(back->metaType(), type);
  EXPECT_EQ(*back, c.value);
}

// T is deduced from the argument and stored unchanged, so numeric_limits<short>::min() stays a
// short and tests the form of short, not that of int.
template <class T>
TextCase Case(const char* name, T value, QString text) {
  return {name, QVariant::fromValue(value), std::move(text)};
}

// The ends of the ranges show that a type is read at its own width: unsigned char takes 255 here
// and refuses 256 among the garbage. The char types are written as numbers, not as characters.
INSTANTIATE_TEST_SUITE_P(BoolAndIntegers, RoundTrip, testing::Values(
    Case("true", true, "true"),
    Case("false", false, "false"),
    Case("zero", 0, "0"),
    Case("negative", -42, "-42"),
    Case("int_min", std::numeric_limits<int>::min(), "-2147483648"),
    Case("int_max", std::numeric_limits<int>::max(), "2147483647"),
    Case("uint_max", std::numeric_limits<unsigned>::max(), "4294967295"),
    Case("longlong_min", std::numeric_limits<qlonglong>::min(), "-9223372036854775808"),
    Case("ulonglong_max", std::numeric_limits<qulonglong>::max(), "18446744073709551615"),
    Case("short_min", std::numeric_limits<short>::min(), "-32768"),
    Case("ushort_max", std::numeric_limits<unsigned short>::max(), "65535"),
    Case("schar_min", std::numeric_limits<signed char>::min(), "-128"),
    Case("uchar_max", std::numeric_limits<unsigned char>::max(), "255")),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(FloatingPoint, RoundTrip, testing::Values(
    Case("tenth", 0.1, "0.1"),
    Case("third", 1.0 / 3, "0.3333333333333333"),
    Case("whole", 100.0, "100"),
    Case("negative_zero", -0.0, "-0"),
    Case("large", 1e300, "1e+300"),
    Case("largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"),
    Case("smallest_subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"),
    Case("infinity", std::numeric_limits<double>::infinity(), "inf"),
    Case("float_tenth", 0.1f, "0.1"),
    Case("float_third", 1.0f / 3, "0.33333334"),
    Case("float_largest", std::numeric_limits<float>::max(), "3.4028235e+38")),
    [](const auto& info) { return std::string(info.param.name); });

// In a list a comma separates items, and a backslash escapes a comma or a backslash inside one:
// "b,c" becomes b\,c. An empty list is the empty text, so a list of one empty item needs the mark
// \0, and an item that really reads \0 is written \\0. Bytes stay readable while they are
// printable; otherwise they become base64 behind a prefix. Bytes that begin with that prefix
// themselves are encoded too, or they would be decoded on reading. The explicit length 3 keeps the
// leading zero byte from ending the array.
INSTANTIATE_TEST_SUITE_P(Texts, RoundTrip, testing::Values(
    Case("empty_string", QString(), ""),
    Case("line_breaks", QString("line one\nline two\r\nthree"), "line one\nline two\r\nthree"),
    Case("any_characters", QString::fromUtf8("ü€😀\t \\,|\"="), QString::fromUtf8("ü€😀\t \\,|\"=")),
    Case("blanks_kept", QString("  spaced  "), "  spaced  "),
    Case("empty_list", QStringList(), ""),
    Case("one_empty_item", QStringList{""}, "\\0"),
    Case("one_item", QStringList{"alpha"}, "alpha"),
    Case("two_empty_items", QStringList{"", ""}, ","),
    Case("last_item_empty", QStringList{"x", ""}, "x,"),
    Case("separator_inside", QStringList{"a", "b,c", "d\\e"}, "a,b\\,c,d\\\\e"),
    Case("item_like_the_empty_mark", QStringList{"\\0"}, "\\\\0"),
    Case("item_with_line_break", QStringList{"two\nlines", "x"}, "two\nlines,x"),
    Case("empty_int_list", QList<int>(), ""),
    Case("one_int", QList<int>{5}, "5"),
    Case("ints", QList<int>{100, -200, 0}, "100,-200,0"),
    Case("empty_bytes", QByteArray(), ""),
    Case("printable_bytes", QByteArray("plain text, 100%"), "plain text, 100%"),
    Case("binary_bytes", QByteArray("\x00\x01\xff", 3), "base64:AAH/"),
    Case("control_bytes", QByteArray("tab\there"), "base64:dGFiCWhlcmU="),
    Case("bytes_like_the_prefix", QByteArray("base64:x"), "base64:YmFzZTY0Ong=")),
    [](const auto& info) { return std::string(info.param.name); });

// Sized in points, so the pixel size field of the text is -1. Bold shows as weight 700 and italic
// as the 1 after it.
QFont BoldItalicFont() {
  QFont font("DejaVu Sans", 11);
  font.setBold(true);
  font.setItalic(true);
  return font;
}

// Setting a pixel size turns the point size to -1, hence "-1,13" after the family. Absolute
// spacing shows as the pair "1,1.5", and the style name is an extra last field that
// BoldItalicFont's text lacks.
QFont SpacedPixelFont() {
  QFont font("Noto Sans");
  font.setPixelSize(13);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  font.setStyleName("Condensed");
  return font;
}

// Alpha is written only when the colour is not opaque, so three numbers mean alpha 255. An invalid
// colour is the empty text, while an invalid size keeps its numbers, -1,-1. Rectangles are x, y,
// width, height and are not normalised: a width of -1 survives.
INSTANTIATE_TEST_SUITE_P(ColoursFontsShapes, RoundTrip, testing::Values(
    Case("opaque_colour", QColor(255, 128, 0), "255,128,0"),
    Case("translucent_colour", QColor(1, 2, 3, 4), "1,2,3,4"),
    Case("invalid_colour", QColor(), ""),
    Case("font", BoldItalicFont(), "DejaVu Sans,11,-1,5,700,1,0,0,0,0,0,0,0,0,0,1"),
    Case("pixel_font", SpacedPixelFont(), "Noto Sans,-1,13,5,400,0,0,0,0,0,0,1,1.5,0,0,1,Condensed"),
    Case("rect", QRect(100, 80, 700, 500), "100,80,700,500"),
    Case("negative_rect", QRect(-5, -6, -1, 0), "-5,-6,-1,0"),
    Case("rectf", QRectF(0.5, 1.25, 700.125, -3), "0.5,1.25,700.125,-3"),
    Case("size", QSize(700, 500), "700,500"),
    Case("invalid_size", QSize(), "-1,-1"),
    Case("sizef", QSizeF(0.1, 2), "0.1,2"),
    Case("point", QPoint(-10, 20), "-10,20"),
    Case("pointf", QPointF(0.1, 1e-7), "0.1,1e-07")),
    [](const auto& info) { return std::string(info.param.name); });

// Starts from the moment, not the clock time, because a clock time that occurs twice cannot say
// which one is meant. 1729989000000 is 00:30 UTC, shown as 02:30 at +02:00; 3600000 ms later it is
// 01:30 UTC, again 02:30 but at +01:00.
QDateTime InZone(const char* zone, qint64 msecsSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, QTimeZone(zone));
}

// In May Berlin is at +02:00 and New York at -04:00, which the expected offsets rely on.
const QDate kDay(2024, 5, 1);
// The 123 ms are there so that a form that drops milliseconds would fail.
const QTime kNoon(13, 45, 10, 123);

// The suffix tells the kinds apart: none for local time, Z for UTC, a signed offset, or an offset
// followed by the zone in brackets. Offset seconds appear only when there are some: 3600 + 75 s
// gives +01:01:15. Invalid values are the empty text.
INSTANTIATE_TEST_SUITE_P(DatesAndTimes, RoundTrip, testing::Values(
    Case("date", QDate(2024, 2, 29), "2024-02-29"),
    Case("invalid_date", QDate(), ""),
    Case("time", kNoon, "13:45:10.123"),
    Case("midnight", QTime(0, 0), "00:00:00.000"),
    Case("invalid_time", QTime(), ""),
    Case("local", QDateTime(kDay, kNoon, Qt::LocalTime), "2024-05-01T13:45:10.123"),
    Case("utc", QDateTime(kDay, kNoon, Qt::UTC), "2024-05-01T13:45:10.123Z"),
    Case("east", QDateTime(kDay, kNoon, Qt::OffsetFromUTC, 2 * 3600), "2024-05-01T13:45:10.123+02:00"),
    Case("west", QDateTime(kDay, kNoon, Qt::OffsetFromUTC, -(5 * 3600 + 30 * 60)), "2024-05-01T13:45:10.123-05:30"),
    Case("seconds_offset", QDateTime(kDay, kNoon, Qt::OffsetFromUTC, 3600 + 75), "2024-05-01T13:45:10.123+01:01:15"),
    Case("zone", QDateTime(kDay, kNoon, QTimeZone("Europe/Berlin")), "2024-05-01T13:45:10.123+02:00[Europe/Berlin]"),
    // 02:30 happens twice in Berlin on 2024-10-27; the offset says which.
    Case("zone_first_of_twice", InZone("Europe/Berlin", 1729989000000), "2024-10-27T02:30:00.000+02:00[Europe/Berlin]"),
    Case("zone_second_of_twice", InZone("Europe/Berlin", 1729992600000), "2024-10-27T02:30:00.000+01:00[Europe/Berlin]"),
    Case("invalid_date_time", QDateTime(), "")),
    [](const auto& info) { return std::string(info.param.name); });

// URLs are written decoded where that loses nothing, so blanks and ü stay readable. %2F stays
// encoded, because a plain slash would split the path segment. Shortcuts of a chord are separated
// by a comma and a blank.
INSTANTIATE_TEST_SUITE_P(UrlsAndKeys, RoundTrip, testing::Values(
    Case("url", QUrl("https://example.org/a b/\u00fc?q=1&r=2#frag"), QString::fromUtf8("https://example.org/a b/ü?q=1&r=2#frag")),
    Case("file_url", QUrl::fromLocalFile("/home/u/My Documents/x.txt"), "file:///home/u/My Documents/x.txt"),
    Case("url_with_encoded_slash", QUrl("https://example.org/a%2Fb"), "https://example.org/a%2Fb"),
    Case("empty_url", QUrl(), ""),
    Case("keys", QKeySequence(Qt::CTRL | Qt::Key_S), "Ctrl+S"),
    Case("chord", QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::SHIFT | Qt::Key_C), "Ctrl+K, Ctrl+Shift+C"),
    Case("plus_key", QKeySequence(Qt::CTRL | Qt::Key_Plus), "Ctrl++"),
    Case("no_keys", QKeySequence(), "")),
    [](const auto& info) { return std::string(info.param.name); });

// A date-time comes back as it was meant, not only as the same moment.
TEST(DateTimeText, KeepsTheTimeSpecOffsetAndZone) {
  // The fixed offset of -4 hours and New York are the same moment here with the same offset, so
  // only the zone tells them apart.
  const QDateTime cases[] = {
      QDateTime(kDay, kNoon, Qt::LocalTime),
      QDateTime(kDay, kNoon, Qt::UTC),
      QDateTime(kDay, kNoon, Qt::OffsetFromUTC, -4 * 3600),
      QDateTime(kDay, kNoon, QTimeZone("America/New_York")),
      InZone("Europe/Berlin", 1729992600000),
  };
  const QMetaType type = QMetaType::fromType<QDateTime>();
  for (const QDateTime& moment : cases) {
    const QString text = *textOf(type, moment);
    SCOPED_TRACE(text.toStdString());
    const std::optional<QVariant> read = valueOf(type, text);
    ASSERT_TRUE(read.has_value());
    const QDateTime back = read->toDateTime();
    // QDateTime's == compares moments: 13:45 at +02:00 equals 11:45 UTC. The parts are therefore
    // compared one by one.
    EXPECT_EQ(back.timeSpec(), moment.timeSpec());
    EXPECT_EQ(back.offsetFromUtc(), moment.offsetFromUtc());
    EXPECT_EQ(back.timeZone(), moment.timeZone());
    EXPECT_EQ(back.date(), moment.date());
    EXPECT_EQ(back.time(), moment.time());
  }
}

// Texts that do not read as a value of the type: a person's typing mistake or
// a planted line. None of them becomes a value.
struct GarbageCase {
  // Given explicitly, since a text is garbage only for a type: a tab is refused for QByteArray but
  // kept in a QString.
  QMetaType type;
  QString text;
};

// These cases have no name, so the type and the quoted text identify them; the quotes make a
// trailing blank visible, as in "true ".
void PrintTo(const GarbageCase& c, std::ostream* out) {
  *out << c.type.name() << " from \"" << c.text.toStdString() << '"';
}

// The instantiations pass no name generator, so gtest numbers the cases by their position in the
// table.
class Garbage : public testing::TestWithParam<GarbageCase> {};

// Comparing with nullopt also catches a fallback to a default such as 0 or an empty list.
TEST_P(Garbage, IsRefused) {
  EXPECT_EQ(valueOf(GetParam().type, GetParam().text), std::nullopt);
}

// T appears in no argument, so the caller has to name it.
template <class T>
GarbageCase Bad(QString text) {
  return {QMetaType::fromType<T>(), std::move(text)};
}

INSTANTIATE_TEST_SUITE_P(Numbers, Garbage, testing::Values(
    Bad<bool>(""), Bad<bool>("yes"), Bad<bool>("1"), Bad<bool>("true "),
    Bad<int>(""), Bad<int>("12a"), Bad<int>(" 12"), Bad<int>("+1"), Bad<int>("1.0"), Bad<int>("0x10"),
    Bad<int>("2147483648"), Bad<int>("-2147483649"), Bad<int>("\u0661"),
    Bad<unsigned>("-1"), Bad<unsigned char>("256"), Bad<short>("32768"),
    Bad<qulonglong>("18446744073709551616"),
    Bad<double>(""), Bad<double>("1,5"), Bad<double>("1.5.2"), Bad<double>("0x10"), Bad<double>("1e999"),
    Bad<double>("one"), Bad<float>("1e39")));

// A backslash before any other character or at the end is an error, and the mark \0 must stand
// alone. "1," is refused for integers because the part after the comma is no number, though "x,"
// is a valid string list. Raw bytes that the writer would have encoded, such as a tab, are refused
// as well. "base64:Q" carries 6 bits, too few for a byte.
INSTANTIATE_TEST_SUITE_P(ListsAndBytes, Garbage, testing::Values(
    Bad<QStringList>("a\\b"), Bad<QStringList>("trailing\\"), Bad<QStringList>("\\0,x"),
    Bad<QList<int>>("1,,2"), Bad<QList<int>>("1;2"), Bad<QList<int>>("a"), Bad<QList<int>>("1,"),
    Bad<QByteArray>("base64:!!!"), Bad<QByteArray>("base64:Q"), Bad<QByteArray>(QString::fromUtf8("caf\u00e9")),
    Bad<QByteArray>("tab\there")));

// The number of fields must match exactly, and integer shapes take no fractions. The empty text is
// an invalid colour, yet it is refused for a font or a rectangle.
INSTANTIATE_TEST_SUITE_P(ColoursFontsShapes, Garbage, testing::Values(
    Bad<QColor>("256,0,0"), Bad<QColor>("-1,0,0"), Bad<QColor>("1,2"), Bad<QColor>("1,2,3,4,5"),
    Bad<QColor>("red"), Bad<QColor>("1.5,2,3"),
    Bad<QFont>(""), Bad<QFont>("a,b,c,d"),
    Bad<QRect>("1,2,3"), Bad<QRect>("1,2,3,4,5"), Bad<QRect>("1.5,2,3,4"), Bad<QRect>(""),
    Bad<QRectF>("1,2,3,x"), Bad<QSize>("7"), Bad<QSizeF>("1,2,3"), Bad<QPoint>("x,y"), Bad<QPointF>("1")));

// 2024-02-30 is refused, not moved into March. A date-time needs its time, and an offset needs
// two-digit hours and minutes within range. A bracketed zone must be known and must follow a
// numeric offset, not Z or a bare time.
INSTANTIATE_TEST_SUITE_P(DatesAndTimes, Garbage, testing::Values(
    Bad<QDate>("2024-13-01"), Bad<QDate>("01.05.2024"), Bad<QDate>("2024-02-30"), Bad<QDate>("yesterday"),
    Bad<QTime>("25:00"), Bad<QTime>("13:60:00"), Bad<QTime>("noon"),
    Bad<QDateTime>("2024-05-01"), Bad<QDateTime>("2024-05-01T"), Bad<QDateTime>("2024-05-01T13:45:10.123+2"),
    Bad<QDateTime>("2024-05-01T13:45:10.123+25:00"), Bad<QDateTime>("2024-05-01T13:45:10.123+02:60"),
    Bad<QDateTime>("2024-05-01T13:45:10.123+02:00[Nowhere/City]"),
    Bad<QDateTime>("2024-05-01T13:45:10.123Z[Europe/Berlin]"),
    Bad<QDateTime>("2024-05-01T13:45:10.123[Europe/Berlin]"),
    Bad<QDateTime>("2024-05-01T13:45:10.123+02:00Europe/Berlin]")));

// A blank is refused in the host, though the path may hold one. A chord with one unreadable
// shortcut is refused whole, so "Ctrl+S, Nonsense" does not become Ctrl+S.
INSTANTIATE_TEST_SUITE_P(UrlsAndKeys, Garbage, testing::Values(
    Bad<QUrl>("http://[::1"), Bad<QUrl>("http://exa mple.org/"),
    Bad<QKeySequence>("Ctrl+Foo"), Bad<QKeySequence>("garbage"), Bad<QKeySequence>("Ctrl+S, Nonsense")));

// Builds a German C library locale in the test's own folder and switches
// LC_NUMERIC to it, with Qt's default locale German as well.
class GermanLocale : public testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, but gtest still calls
  // TearDown.
  void SetUp() override {
    // A name with a slash makes localedef write the locale into that directory instead of the
    // system's archive. The quotes keep a path with blanks in one piece.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder_.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    // Has to come before setlocale, which looks for the locale under LOCPATH.
    setenv("LOCPATH", folder_.Path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    // Proves that the comma is really in force; without it the test could pass under a locale that
    // changes nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Qt keeps a default locale of its own, separate from the C library's, so both have to be
    // switched.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  // Both locales and the environment belong to the whole process, so later tests would otherwise
  // run in German. It must also work when SetUp stopped halfway.
  void TearDown() override {
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
  // As a member it outlives TearDown, so the locale is left before the folder object is destroyed.
  testing_support::TTestFolder folder_;
};

// A decimal comma would do more than look different: "0,5,-1,5" has four fields where a point has
// two, and a font size of "10,5" would shift the fields after it. Group separators would turn
// 1234567 into 1.234.567.
TEST_F(GermanLocale, TextsDoNotFollowTheLocale) {
  QFont font("DejaVu Sans");
  font.setPointSizeF(10.5);
  const TextCase cases[] = {
      Case("double", 1234.5, "1234.5"),
      Case("float", 2.25f, "2.25"),
      Case("pointf", QPointF(0.5, -1.5), "0.5,-1.5"),
      Case("rectf", QRectF(0.5, 1.5, 2.5, 3.5), "0.5,1.5,2.5,3.5"),
      Case("font", font, "DejaVu Sans,10.5,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"),
      Case("big_int", 1234567, "1234567"),
      Case("date", QDate(2024, 5, 1), "2024-05-01"),
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textOf(c.value.metaType(), c.value), c.text);
    EXPECT_EQ(valueOf(c.value.metaType(), c.text), c.value);
  }
  // German spellings are refused even while German is the locale, so a file reads the same
  // everywhere.
  EXPECT_EQ(valueOf(QMetaType::fromType<double>(), "1234,5"), std::nullopt);
  EXPECT_EQ(valueOf(QMetaType::fromType<int>(), "1.234.567"), std::nullopt);
}

// Enumerations and flags declared with Q_ENUM and Q_FLAG, as a program's own
// widget declares them.
class Gauge : public QObject {
  Q_OBJECT
 public:
  // Thin is 0, Thick 5 and Arrow 6, so for Thick and Arrow the position in the list differs from
  // the value, and mixing up the two would show.
  enum class Needle { Thin, Thick = 5, Arrow };
  // Puts the identifiers into the meta-object, where the text form can look them up.
  Q_ENUM(Needle)
  enum Mark { NoMarks = 0, Ticks = 1, Numbers = 2, Labels = 4, TicksAndNumbers = Ticks | Numbers };
  // TicksAndNumbers is 1 | 2 = 3, a second name for two bits that also have names of their own.
  Q_DECLARE_FLAGS(Marks, Mark)
  Q_FLAG(Marks)
  Q_PROPERTY(Needle needle MEMBER needle_)
  Q_PROPERTY(Marks marks READ marks WRITE setMarks)
  Marks marks() const { return marks_; }
  void setMarks(Marks marks) { marks_ = marks; }

 private:
  Needle needle_ = Needle::Thin;
  Marks marks_;
};

// Looks in the object's actual class, inherited properties included. An unknown name gives index
// -1 and so an invalid QMetaProperty, which callers can test with isValid().
QMetaProperty PropertyOf(const QObject& object, const char* name) {
  const QMetaObject* meta = object.metaObject();
  return meta->property(meta->indexOfProperty(name));
}

struct EnumCase {
  const char* name;
  // Not owned, and shared by the cases of the same object, so a test starts with whatever value
  // the one before left there.
  QObject* object;
  const char* property;
  QVariant value;
  QString text;
};

void PrintTo(const EnumCase& c, std::ostream* out) { *out << c.name; }

class EnumText : public testing::TestWithParam<EnumCase> {};

// The property is written, its value read again through the text, and the
// text read back into the property.
TEST_P(EnumText, IsTheIdentifiersAndReadsBack) {
  // Uses the overloads that take a QMetaProperty. The value is written first because the object is
  // shared, and the text is made from what the property then returns.
  const EnumCase& c = GetParam();
  const QMetaProperty property = PropertyOf(*c.object, c.property);
  ASSERT_TRUE(property.isValid());
  EXPECT_EQ(whyNoTextForm(property), QString());
  ASSERT_TRUE(property.write(c.object, c.value));
  EXPECT_EQ(textOf(property, property.read(c.object)), c.text);
  const std::optional<QVariant> back = valueOf(property, c.text);
  ASSERT_TRUE(back.has_value());
  ASSERT_TRUE(property.write(c.object, QVariant()));  // reset, so that the next write must change it
  ASSERT_TRUE(property.write(c.object, *back));
  EXPECT_EQ(property.read(c.object), c.value);
}

// Created on the first call and shared from then on, so that the cases in the table can hold its
// address.
Gauge* TheGauge() {
  static Gauge gauge;
  return &gauge;
}

// Created on first use, not at namespace scope, since a QWidget must not be constructed before the
// QApplication. It is never deleted, so its destructor does not run among the static ones at exit.
QLabel* TheLabel() {
  static QLabel* label = new QLabel;
  return label;
}

QTabBar* TheTabBar() {
  static QTabBar* bar = new QTabBar;
  return bar;
}

// Identifiers are joined with | in the order of declaration, and a combined name replaces the
// single ones: 7 is Labels (4) and TicksAndNumbers (3). What has no name is written as a number,
// be it a whole value (9) or the remaining bits (64).
INSTANTIATE_TEST_SUITE_P(Own, EnumText, testing::Values(
    EnumCase{"enum", TheGauge(), "needle", QVariant::fromValue(Gauge::Needle::Thick), "Thick"},
    EnumCase{"enum_without_name", TheGauge(), "needle", QVariant::fromValue(static_cast<Gauge::Needle>(9)), "9"},
    EnumCase{"one_flag", TheGauge(), "marks", QVariant::fromValue(Gauge::Marks(Gauge::Labels)), "Labels"},
    EnumCase{"flags", TheGauge(), "marks", QVariant::fromValue(Gauge::Marks(Gauge::Numbers | Gauge::Labels)),
             "Numbers|Labels"},
    EnumCase{"flags_by_combined_name", TheGauge(), "marks",
             QVariant::fromValue(Gauge::Marks(Gauge::Ticks | Gauge::Numbers | Gauge::Labels)),
             "Labels|TicksAndNumbers"},
    EnumCase{"no_flags", TheGauge(), "marks", QVariant::fromValue(Gauge::Marks()), "NoMarks"},
    EnumCase{"unnamed_bits", TheGauge(), "marks", QVariant::fromValue(Gauge::Marks(Gauge::Ticks | 64)), "Ticks|64"}),
    [](const auto& info) { return std::string(info.param.name); });

// AlignRight and AlignTrailing are the same bit, so the text may show the other name and still
// read back equal.
INSTANTIATE_TEST_SUITE_P(Widgets, EnumText, testing::Values(
    EnumCase{"focus_policy", TheLabel(), "focusPolicy", QVariant::fromValue(Qt::WheelFocus), "WheelFocus"},
    EnumCase{"alignment", TheLabel(), "alignment", QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignBottom)),
             "AlignTrailing|AlignBottom"},
    EnumCase{"text_format", TheLabel(), "textFormat", QVariant::fromValue(Qt::MarkdownText), "MarkdownText"},
    EnumCase{"selection_behavior", TheTabBar(), "selectionBehaviorOnRemove",
             QVariant::fromValue(QTabBar::SelectPreviousTab), "2"}),  // declared without Q_ENUM
    [](const auto& info) { return std::string(info.param.name); });

// Reading accepts more than writing produces: blanks around identifiers, a scope before them and,
// for flags, the empty text as 0. Case still matters, a plain enumeration takes exactly one
// identifier, and flags allow no empty part between or after the bars.
TEST(EnumText, ReadsIdentifiersAsAPersonWritesThem) {
  const QMetaProperty marks = PropertyOf(*TheGauge(), "marks");
  const QMetaProperty needle = PropertyOf(*TheGauge(), "needle");
  EXPECT_EQ(valueOf(marks, " Ticks | Labels ")->toInt(), Gauge::Ticks | Gauge::Labels);
  EXPECT_EQ(valueOf(marks, "")->toInt(), 0);
  EXPECT_EQ(valueOf(needle, "Gauge::Arrow")->toInt(), int(Gauge::Needle::Arrow));
  for (const char* bad : {"Fat", "thick", "", "Thick|Arrow"}) {
    EXPECT_EQ(valueOf(needle, bad), std::nullopt) << bad;
  }
  for (const char* bad : {"Ticks||Labels", "Ticks|", "Ticks,Labels", "Dots"}) {
    EXPECT_EQ(valueOf(marks, bad), std::nullopt) << bad;
  }
}

// The three functions have to agree: where whyNoTextForm gives a reason, textOf and valueOf return
// nothing. Even the empty text is refused, so it cannot put an empty icon or palette into the
// property.
TEST(NoTextForm, IsReportedInWordsAndNeverWritten) {
  QTextEdit edit;
  const struct {
    QMetaProperty property;
    QString why;
  } cases[] = {
      {PropertyOf(edit, "windowIcon"), "a QIcon has no text form"},
      {PropertyOf(edit, "palette"), "a QPalette has no text form"},
      {PropertyOf(edit, "document"), "a QTextDocument* has no text form"},
      {PropertyOf(edit, "sizePolicy"), "a QSizePolicy has no text form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.property.name());
    EXPECT_EQ(whyNoTextForm(c.property), c.why);
    EXPECT_EQ(textOf(c.property, c.property.read(&edit)), std::nullopt);
    EXPECT_EQ(valueOf(c.property, ""), std::nullopt);
  }
  EXPECT_EQ(whyNoTextForm(QMetaType::fromType<QVariantMap>()), "a QVariantMap has no text form");
  EXPECT_EQ(whyNoTextForm(QMetaType::fromType<QVariant>()), "a QVariant has no text form");
  // An invalid QMetaType has no name to put into the message, hence the general wording.
  EXPECT_EQ(whyNoTextForm(QMetaType()), "a value of a type unknown to Qt's meta-type system has no text form");
}

// The types have a text form but these values do not: the year is written with four digits, which
// fit neither 10000 nor -5. This differs from an invalid date, whose text is empty.
TEST(NoTextForm, DateOutsideFourDigitYearsHasNone) {
  EXPECT_EQ(textOf(QMetaType::fromType<QDate>(), QDate(10000, 1, 1)), std::nullopt);
  EXPECT_EQ(textOf(QMetaType::fromType<QDateTime>(), QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC)), std::nullopt);
}

}  // namespace

#include "property_text_test.moc"
