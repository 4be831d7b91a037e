#include <keepwise/qt/property_text.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMetaEnum>
#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>
#include <QtCore/QTime>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QKeySequence>

namespace keepwise::qt::detail {
namespace {

// Numbers are written and read by std::to_chars and std::from_chars, which
// never consult a locale: a German program writes "1.5" and reads it back.

std::optional<QByteArray> asciiOf(QStringView text) {
  for (QChar c : text) {
    if (c.unicode() > 0x7f) return std::nullopt;
  }
  return text.toLatin1();
}

template <class T>
QString numberText(T value) {
  // Room for the longest double in its shortest form and any 64-bit integer.
  std::array<char, 32> digits;
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return QString::fromLatin1(digits.data(), end - digits.data());
}

// The whole of `text` as a number of type T; nothing before or after it,
// no "+", no blanks.
template <class T>
std::optional<T> readNumber(QStringView text) {
  // A number's text is short: its ASCII copy fits in the string itself, so
  // that reading a thousand numbers asks for no memory.
  std::string ascii;
  for (QChar c : text) {
    if (c.unicode() > 0x7f) return std::nullopt;
    ascii.push_back(static_cast<char>(c.unicode()));
  }
  if (ascii.empty()) return std::nullopt;
  T value{};
  const char* last = ascii.data() + ascii.size();
  const auto [end, error] = std::from_chars(ascii.data(), last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Texts of several numbers are joined by "," (KConfig's way); a person may
// put blanks around each number.
template <class Numbers>
QString numbersText(const Numbers& values) {
  QString text;
  for (auto value : values) {
    if (!text.isEmpty()) text += u',';
    text += numberText(value);
  }
  return text;
}

template <class T>
std::optional<QList<T>> readNumberList(QStringView text) {
  QList<T> values;
  if (text.trimmed().isEmpty()) return values;
  for (QStringView part : text.split(u',')) {
    const std::optional<T> value = readNumber<T>(part.trimmed());
    if (!value) return std::nullopt;
    values.append(*value);
  }
  return values;
}

template <class T, qsizetype N>
std::optional<std::array<T, N>> readNumbers(QStringView text) {
  const std::optional<QList<T>> values = readNumberList<T>(text);
  if (!values || values->size() != N) return std::nullopt;
  std::array<T, N> result;
  std::copy(values->cbegin(), values->cend(), result.begin());
  return result;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

std::optional<bool> readBool(QStringView text) {
  if (text.compare(u"true", Qt::CaseInsensitive) == 0) return true;
  if (text.compare(u"false", Qt::CaseInsensitive) == 0) return false;
  return std::nullopt;
}

QString stringText(const QString& value) { return value; }
// The text itself, shared rather than copied: a load assigns many strings.
std::optional<QString> readString(const QString& text) { return text; }

// A list as KConfig writes one: items joined by ",", a "," or "\" inside an
// item written "\," or "\\". The empty text is the empty list, so a list of
// one empty item is written "\0".
QString stringListText(const QStringList& items) {
  if (items.size() == 1 && items.front().isEmpty()) return QStringLiteral("\\0");
  QString text;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i > 0) text += u',';
    for (QChar c : items[i]) {
      if (c == u'\\' || c == u',') text += u'\\';
      text += c;
    }
  }
  return text;
}

std::optional<QStringList> readStringList(QStringView text) {
  if (text.isEmpty()) return QStringList();
  if (text == u"\\0") return QStringList(QString());
  QStringList items(QString{});
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u',') {
      items.append(QString());
    } else if (c != u'\\') {
      items.back() += c;
    } else if (i + 1 < text.size() && (text[i + 1] == u'\\' || text[i + 1] == u',')) {
      items.back() += text[++i];
    } else {
      return std::nullopt;  // a "\" that escapes nothing: the text was not written by us
    }
  }
  return items;
}


// Bytes that are printable ASCII stand as they are; any others are written in
// base64 after "base64:", and so is a text that itself begins with it.
constexpr QLatin1StringView kBase64Prefix("base64:");

bool isPrintableAscii(const QByteArray& bytes) {
  return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

QString byteArrayText(const QByteArray& bytes) {
  if (isPrintableAscii(bytes) && !bytes.startsWith(kBase64Prefix.data())) return QString::fromLatin1(bytes);
  return kBase64Prefix + QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> readByteArray(QStringView text) {
  const std::optional<QByteArray> ascii = asciiOf(text);
  if (!ascii) return std::nullopt;
  if (!ascii->startsWith(kBase64Prefix.data())) {
    if (!isPrintableAscii(*ascii)) return std::nullopt;
    return *ascii;
  }
  // Only base64 as it is written is read: Qt's decoder passes over a stray
  // last character, which would make a damaged text read as other bytes.
  const QByteArray encoded = ascii->mid(kBase64Prefix.size());
  const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || (*decoded).toBase64() != encoded) return std::nullopt;
  return *decoded;
}

// A colour as its 8-bit components, red, green, blue, and alpha when it is
// not opaque; a colour given in another model is written as its RGB
// equivalent. The empty text is the invalid colour.
QString colorText(const QColor& color) {
  if (!color.isValid()) return QString();
  const QColor rgb = color.toRgb();
  if (rgb.alpha() == 255) return numbersText(std::array{rgb.red(), rgb.green(), rgb.blue()});
  return numbersText(std::array{rgb.red(), rgb.green(), rgb.blue(), rgb.alpha()});
}

std::optional<QColor> readColor(QStringView text) {
  const std::optional<QList<int>> parts = readNumberList<int>(text);
  if (!parts) return std::nullopt;
  if (parts->isEmpty()) return QColor();
  if (parts->size() != 3 && parts->size() != 4) return std::nullopt;
  if (std::any_of(parts->cbegin(), parts->cend(), [](int part) { return part < 0 || part > 255; })) {
    return std::nullopt;
  }
  return QColor((*parts)[0], (*parts)[1], (*parts)[2], parts->size() == 4 ? (*parts)[3] : 255);
}

QString fontText(const QFont& font) { return font.toString(); }

std::optional<QFont> readFont(QStringView text) {
  QFont font;
  if (text.trimmed().isEmpty() || !font.fromString(text.toString())) return std::nullopt;
  return font;
}

QString rectText(const QRect& r) { return numbersText(std::array{r.x(), r.y(), r.width(), r.height()}); }
QString rectFText(const QRectF& r) { return numbersText(std::array{r.x(), r.y(), r.width(), r.height()}); }
QString sizeText(const QSize& s) { return numbersText(std::array{s.width(), s.height()}); }
QString sizeFText(const QSizeF& s) { return numbersText(std::array{s.width(), s.height()}); }
QString pointText(const QPoint& p) { return numbersText(std::array{p.x(), p.y()}); }
QString pointFText(const QPointF& p) { return numbersText(std::array{p.x(), p.y()}); }

template <class Value, class Number, qsizetype N>
std::optional<Value> readShape(QStringView text) {
  const auto n = readNumbers<Number, N>(text);
  if (!n) return std::nullopt;
  if constexpr (N == 4) {
    return Value((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
  } else {
    return Value((*n)[0], (*n)[1]);
  }
}

// Dates and times in ISO 8601, to the millisecond. A date-time says how it is
// meant: no suffix for the local time, "Z" for UTC, "+hh:mm" for a fixed
// offset, and the offset followed by the zone's name in brackets for a time
// zone, as in "+02:00[Europe/Berlin]"; the offset then picks the right one of
// a time the zone has twice.
std::optional<QString> dateText(const QDate& date) {
  if (!date.isValid()) return QString();
  const QString text = date.toString(Qt::ISODate);
  if (text.isEmpty()) return std::nullopt;  // a year that ISO 8601's four digits cannot hold
  return text;
}

std::optional<QDate> readDate(QStringView text) {
  if (text.isEmpty()) return QDate();
  const QDate date = QDate::fromString(text.toString(), Qt::ISODate);
  if (!date.isValid()) return std::nullopt;
  return date;
}

QString timeText(const QTime& time) { return time.isValid() ? time.toString(Qt::ISODateWithMs) : QString(); }

std::optional<QTime> readTime(QStringView text) {
  if (text.isEmpty()) return QTime();
  const QTime time = QTime::fromString(text.toString(), Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time;
}

QString offsetText(int seconds) {
  const int magnitude = std::abs(seconds);
  QString text = QStringLiteral("%1%2:%3")
                     .arg(QChar(seconds < 0 ? u'-' : u'+'))
                     .arg(magnitude / 3600, 2, 10, QChar(u'0'))
                     .arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
  if (magnitude % 60 != 0) text += QStringLiteral(":%1").arg(magnitude % 60, 2, 10, QChar(u'0'));
  return text;
}

// "+hh:mm" or "+hh:mm:ss" (or "-..."), in seconds east of UTC.
std::optional<int> readOffset(QStringView text) {
  if (text.size() != 6 && text.size() != 9) return std::nullopt;
  if (text[0] != u'+' && text[0] != u'-') return std::nullopt;
  const QList<QStringView> parts = text.mid(1).split(u':');
  int seconds = 0;
  int scale = 3600;
  for (QStringView part : parts) {
    if (part.size() != 2 || !part[0].isDigit() || !part[1].isDigit()) return std::nullopt;
    const int value = part.toInt();
    if (scale < 3600 && value > 59) return std::nullopt;
    seconds += value * scale;
    scale /= 60;
  }
  if (seconds > 14 * 3600) return std::nullopt;  // beyond every offset in use
  return text[0] == u'-' ? -seconds : seconds;
}

std::optional<QString> dateTimeText(const QDateTime& moment) {
  if (!moment.isValid()) return QString();
  const std::optional<QString> date = dateText(moment.date());
  if (!date || date->isEmpty()) return std::nullopt;
  QString text = *date + u'T' + timeText(moment.time());
  switch (moment.timeSpec()) {
    case Qt::LocalTime: break;
    case Qt::UTC: text += u'Z'; break;
    case Qt::OffsetFromUTC: text += offsetText(moment.offsetFromUtc()); break;
    case Qt::TimeZone:
      text += offsetText(moment.offsetFromUtc()) + u'[' + QString::fromUtf8(moment.timeZone().id()) + u']';
      break;
  }
  return text;
}

std::optional<QDateTime> readDateTime(QStringView text) {
  if (text.isEmpty()) return QDateTime();
  const qsizetype t = text.indexOf(u'T');
  if (t < 0) return std::nullopt;
  const std::optional<QDate> date = readDate(text.first(t));
  if (!date || !date->isValid()) return std::nullopt;
  QStringView rest = text.mid(t + 1);
  QStringView zone;
  if (rest.endsWith(u']')) {
    const qsizetype open = rest.lastIndexOf(u'[');
    if (open < 0) return std::nullopt;
    zone = rest.sliced(open + 1, rest.size() - open - 2);
    rest = rest.first(open);
  }
  const qsizetype sign = std::max(rest.indexOf(u'+'), rest.indexOf(u'-'));
  const qsizetype suffix = rest.endsWith(u'Z') ? rest.size() - 1 : sign >= 0 ? sign : rest.size();
  const std::optional<QTime> time = readTime(rest.first(suffix));
  if (!time || !time->isValid()) return std::nullopt;
  const QStringView offset = rest.mid(suffix);
  if (offset.isEmpty()) {
    if (!zone.isEmpty()) return std::nullopt;
    return QDateTime(*date, *time, Qt::LocalTime);
  }
  if (offset == u"Z") {
    if (!zone.isEmpty()) return std::nullopt;
    return QDateTime(*date, *time, Qt::UTC);
  }
  const std::optional<int> seconds = readOffset(offset);
  if (!seconds) return std::nullopt;
  const QDateTime fixed(*date, *time, Qt::OffsetFromUTC, *seconds);
  if (zone.isEmpty()) return fixed;
  const QByteArray zoneId = zone.toUtf8();
  if (!QTimeZone::isTimeZoneIdAvailable(zoneId)) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(fixed.toMSecsSinceEpoch(), QTimeZone(zoneId));
}

// The readable form of a URL where it reads back as the same URL, its fully
// encoded form otherwise.
QString urlText(const QUrl& url) {
  const QString readable = url.toString();
  return QUrl(readable) == url ? readable : url.toString(QUrl::FullyEncoded);
}

std::optional<QUrl> readUrl(QStringView text) {
  if (text.isEmpty()) return QUrl();
  const QUrl url(text.toString());
  if (!url.isValid()) return std::nullopt;
  return url;
}

QString keySequenceText(const QKeySequence& keys) { return keys.toString(QKeySequence::PortableText); }

std::optional<QKeySequence> readKeySequence(QStringView text) {
  const QKeySequence keys = QKeySequence::fromString(text.toString(), QKeySequence::PortableText);
  for (int i = 0; i < keys.count(); ++i) {
    if (keys[i].key() == Qt::Key_unknown) return std::nullopt;  // a name Qt does not know
  }
  return keys;
}

// The conversions of one type, found by its meta-type.
struct TextForm {
  QMetaType type;
  std::optional<QString> (*text)(const QVariant&);
  std::optional<QVariant> (*value)(const QString&);
};

template <class T, auto Text, auto Read>
TextForm formOf() {
  return {QMetaType::fromType<T>(),
          [](const QVariant& value) -> std::optional<QString> { return Text(value.value<T>()); },
          [](const QString& text) -> std::optional<QVariant> {
            const auto value = Read(text);
            if (!value) return std::nullopt;
            return QVariant::fromValue<T>(*value);
          }};
}

template <class T>
TextForm numberForm() {
  return formOf<T, numberText<T>, readNumber<T>>();
}

const TextForm* formFor(QMetaType type) {
  static const std::array forms = {
      formOf<bool, boolText, readBool>(),
      numberForm<int>(), numberForm<unsigned>(), numberForm<qlonglong>(), numberForm<qulonglong>(),
      numberForm<short>(), numberForm<unsigned short>(), numberForm<long>(), numberForm<unsigned long>(),
      numberForm<char>(), numberForm<signed char>(), numberForm<unsigned char>(),
      numberForm<double>(), numberForm<float>(),
      formOf<QString, stringText, readString>(),
      formOf<QStringList, stringListText, readStringList>(),
      formOf<QList<int>, numbersText<QList<int>>, readNumberList<int>>(),
      formOf<QByteArray, byteArrayText, readByteArray>(),
      formOf<QColor, colorText, readColor>(),
      formOf<QFont, fontText, readFont>(),
      formOf<QRect, rectText, readShape<QRect, int, 4>>(),
      formOf<QRectF, rectFText, readShape<QRectF, double, 4>>(),
      formOf<QSize, sizeText, readShape<QSize, int, 2>>(),
      formOf<QSizeF, sizeFText, readShape<QSizeF, double, 2>>(),
      formOf<QPoint, pointText, readShape<QPoint, int, 2>>(),
      formOf<QPointF, pointFText, readShape<QPointF, double, 2>>(),
      formOf<QDate, dateText, readDate>(),
      formOf<QTime, timeText, readTime>(),
      formOf<QDateTime, dateTimeText, readDateTime>(),
      formOf<QUrl, urlText, readUrl>(),
      formOf<QKeySequence, keySequenceText, readKeySequence>(),
  };
  const auto form = std::find_if(forms.cbegin(), forms.cend(), [&](const TextForm& f) { return f.type == type; });
  return form == forms.cend() ? nullptr : &*form;
}

// Enumerations and flags by their identifiers. A value that no identifier
// names (or, for flags, the bits no identifier covers) is written as a
// decimal number, so that it too comes back as it was.
QString enumText(const QMetaEnum& meta, int value) {
  if (!meta.isFlag()) {
    const char* key = meta.valueToKey(value);
    return key ? QString::fromLatin1(key) : numberText(value);
  }
  const QByteArray keys = meta.valueToKeys(value);
  QString text = QString::fromLatin1(keys);
  const int named = keys.isEmpty() ? 0 : meta.keysToValue(keys.constData());
  if (const int unnamed = value & ~named; unnamed != 0) {
    if (!text.isEmpty()) text += u'|';
    text += numberText(unnamed);
  }
  return text;
}

std::optional<int> readEnumPart(const QMetaEnum& meta, QStringView part) {
  if (const std::optional<int> number = readNumber<int>(part)) return number;
  const std::optional<QByteArray> key = asciiOf(part);
  if (!key || key->isEmpty()) return std::nullopt;
  bool known = false;
  const int value = meta.keyToValue(key->constData(), &known);
  if (!known) return std::nullopt;
  return value;
}

std::optional<int> readEnum(const QMetaEnum& meta, QStringView text) {
  if (!meta.isFlag()) return readEnumPart(meta, text.trimmed());
  int value = 0;
  if (text.trimmed().isEmpty()) return value;
  for (QStringView part : text.split(u'|')) {
    const std::optional<int> bits = readEnumPart(meta, part.trimmed());
    if (!bits) return std::nullopt;
    value |= *bits;
  }
  return value;
}

// The QMetaEnum of an enumeration or flags type declared with Q_ENUM or
// Q_FLAG, found through the class or namespace that declares it.
QMetaEnum metaEnumOf(QMetaType type) {
  if (!(type.flags() & QMetaType::IsEnumeration) || !type.metaObject()) return {};
  QByteArrayView name(type.name());
  const bool isFlags = name.startsWith("QFlags<") && name.endsWith(">");
  if (isFlags) name = name.sliced(7, name.size() - 8);
  if (const qsizetype scope = QByteArray(name.data(), name.size()).lastIndexOf("::"); scope >= 0) {
    name = name.sliced(scope + 2);
  }
  const QMetaObject* owner = type.metaObject();
  for (int i = 0; i < owner->enumeratorCount(); ++i) {
    const QMetaEnum meta = owner->enumerator(i);
    if (QByteArrayView(isFlags ? meta.enumName() : meta.name()) == name && meta.isFlag() == isFlags) return meta;
  }
  return {};
}

QMetaEnum metaEnumOf(const QMetaProperty& property) {
  return property.isEnumType() ? property.enumerator() : metaEnumOf(property.metaType());
}

std::optional<QVariant> enumValue(QMetaType type, const QMetaEnum& meta, QStringView text) {
  const std::optional<int> number = readEnum(meta, text);
  if (!number) return std::nullopt;
  QVariant value(*number);
  if (type.isValid() && !value.convert(type)) return std::nullopt;
  return value;
}

// An enumeration declared without Q_ENUM or Q_FLAG has no identifiers to
// write: its value is written as its number.
bool isUnnamedEnum(QMetaType type, const QMetaEnum& meta) {
  return !meta.isValid() && (type.flags() & QMetaType::IsEnumeration);
}

std::optional<QString> textOf(QMetaType type, const QMetaEnum& meta, const QVariant& value) {
  if (meta.isValid()) return enumText(meta, value.toInt());
  if (isUnnamedEnum(type, meta)) return numberText(value.toLongLong());
  const TextForm* form = formFor(type);
  if (!form) return std::nullopt;
  return form->text(value);
}

std::optional<QVariant> valueOf(QMetaType type, const QMetaEnum& meta, const QString& text) {
  if (meta.isValid()) return enumValue(type, meta, text);
  if (isUnnamedEnum(type, meta)) {
    const std::optional<qlonglong> number = readNumber<qlonglong>(text);
    QVariant value = number ? QVariant(*number) : QVariant();
    if (!number || !value.convert(type)) return std::nullopt;
    return value;
  }
  const TextForm* form = formFor(type);
  if (!form) return std::nullopt;
  return form->value(text);
}

QString noTextForm(const char* typeName) {
  const QString name = QString::fromLatin1(typeName);
  const bool vowel = !name.isEmpty() && QStringLiteral("AEIOUaeiou").contains(name.front());
  return QStringLiteral("%1 %2 has no text form").arg(vowel ? u"an" : u"a", name);
}

QString whyNoTextForm(QMetaType type, const QMetaEnum& meta) {
  if (meta.isValid() || isUnnamedEnum(type, meta) || formFor(type)) return QString();
  if (!type.isValid()) return QStringLiteral("a value of a type unknown to Qt's meta-type system has no text form");
  return noTextForm(type.name());
}

}  // namespace

std::optional<QString> textOf(const QMetaProperty& property, const QVariant& value) {
  return textOf(property.metaType(), metaEnumOf(property), value);
}

std::optional<QVariant> valueOf(const QMetaProperty& property, const QString& text) {
  return valueOf(property.metaType(), metaEnumOf(property), text);
}

QString whyNoTextForm(const QMetaProperty& property) {
  return whyNoTextForm(property.metaType(), metaEnumOf(property));
}

std::optional<QString> textOf(QMetaType type, const QVariant& value) { return textOf(type, metaEnumOf(type), value); }

std::optional<QVariant> valueOf(QMetaType type, const QString& text) {
  return valueOf(type, metaEnumOf(type), text);
}

QString whyNoTextForm(QMetaType type) { return whyNoTextForm(type, metaEnumOf(type)); }

}  // namespace keepwise::qt::detail
