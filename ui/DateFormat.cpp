/*
 * Translates a date pattern from the platform format settings into a Qt date format string. The
 * pattern is scanned left to right: runs of d, m or y become Qt elements, and everything else
 * builds up as literal text. That literal text is flushed in quotes before each element and once
 * at the end. shortDateDisplayFormat only feeds the process-wide short date settings into this
 * translation.
 */
#include "ui/DateFormat.h"

#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace ui {

namespace {

// Qt reads letters as format elements; anything else stands for itself.
// Literal text is therefore always quoted, a quote doubled inside quotes.
QString quoted(const QString& text)
{
    // An empty literal gives nothing, so adjacent elements get no '' between them, which Qt would
    // read as a quote character.
    if (text.isEmpty())
        return {};
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

size_t runLength(const std::string& pattern, size_t from)
{
    // This counts how many times the character at from repeats from there, which is at least 1
    // while from is inside the pattern.
    size_t end = from;
    while (end < pattern.size() && pattern[end] == pattern[from])
        ++end;
    return end - from;
}

} // namespace

QString qtDateFormat(const std::string& pattern, char dateSeparator)
{
    QString out;
    QString literal;
    const auto flush = [&] {
        out += quoted(literal);
        literal.clear();
    };
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const char lower = platform::lowerCaseChar(c);
        if (c == '"' || c == '\'') {
            // Quoted text is copied without its quotes, and an unclosed quote runs to the end. For
            // example, 'de ' yields the literal "de ".
            const size_t close = pattern.find(c, i + 1);
            const size_t end = close == std::string::npos ? pattern.size() : close;
            literal += QString::fromLatin1(pattern.data() + i + 1, static_cast<qsizetype>(end - i - 1));
            i = close == std::string::npos ? end : end + 1;
            continue;
        }
        if (c == '/') {
            literal += QLatin1Char(dateSeparator);
            ++i;
            continue;
        }
        // Letters match in either case. For example, "dd/mm/yyyy" with '.' gives dd'.'MM'.'yyyy:
        // the separator gathers as literal text and is flushed quoted before the next element.
        if (lower == 'd' || lower == 'm' || lower == 'y') {
            size_t n = runLength(pattern, i);
            flush();
            // d dd ddd dddd (day, day name), m ... mmmm (month, month
            // name), yy yyyy.
            const size_t width = n > 4 ? 4 : n;
            if (lower == 'd')
                out += QString(static_cast<qsizetype>(width), QLatin1Char('d'));
            else if (lower == 'm')
                out += QString(static_cast<qsizetype>(width), QLatin1Char('M'));
            else
                out += n >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
            i += n;
            continue;
        }
        literal += QLatin1Char(c);
        ++i;
    }
    flush();
    return out;
}

QString shortDateDisplayFormat()
{
    const platform::FormatSettings& fs = platform::formatSettings();
    return qtDateFormat(fs.shortDateFormat, fs.dateSeparator);
}

} // namespace ui
