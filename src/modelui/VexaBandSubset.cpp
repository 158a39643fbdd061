/*
 * Turns typed band lists and wavelength ranges into one flag per band, and such flags into a
 * camera region message. The parser takes the starting selection and the value to write from an
 * optional leading sign, then tries the "every N" form, and otherwise walks the text token by
 * token, writing flags as it goes, so an error can come after some are written. Wavelengths become
 * bands through the caller's nearestBand, whose answer is range-checked before it indexes
 * anything.
 */
#include "modelui/VexaBandSubset.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

bool vexaParseBandSubset(const QString &text, bool wavelengthUnit, const QVector<bool> &current,
                         const QVector<double> &wavelengths, const std::function<int(double)> &nearestBand,
                         QVector<bool> *result, QString *error)
{
    const int n = current.size();
    double wMin = 0;
    double wMax = 0;
    if (wavelengthUnit) {
        // Without a wavelength per band no wavelength can name a band.
        if (wavelengths.size() < n || n < 1) {
            *error = QStringLiteral("Wrong band index format.");
            return false;
        }
        // Only the two ends are compared, so the limits come out right whether the wavelengths run
        // up or down.
        wMin = std::min(wavelengths.first(), wavelengths.at(n - 1));
        wMax = std::max(wavelengths.first(), wavelengths.at(n - 1));
    }

    static const QRegularExpression sign(QStringLiteral("^[ ]*([+\\-]{1})[ ]*"));
    bool value = true;
    // A sign edits the current selection: "+4" adds the fourth band and "- 4" clears it. Without a
    // sign the selection starts empty and the text names what is wanted.
    const QRegularExpressionMatch s = sign.match(text);
    if (s.hasMatch()) {
        *result = current;
        value = s.captured(1) == QLatin1String("+");
    } else {
        *result = QVector<bool>(n, false);
    }

    static const QRegularExpression every(QStringLiteral("^[ ]*[+\\-]*[ ]*(every|each)[ ]+([0-9.]+)"));
    const QRegularExpressionMatch e = every.match(text);
    if (e.hasMatch()) {
        bool ok = false;
        const int step = e.captured(2).toInt(&ok);
        // A step such as 2.5 is no int and falls through to the list below, where the word "every"
        // holds no digits and is refused.
        if (ok) {
            // A step of 0 would never end.
            if (step < 1) {
                *error = QStringLiteral("Wrong band index format.");
                return false;
            }
            if (!wavelengthUnit) {
                // "every 3" on 10 bands sets the band numbers 1, 4, 7 and 10.
                for (int i = 0; i < n; i += step)
                    (*result)[i] = value;
            } else {
                // The steps are whole multiples of step, with about one band spacing t of
                // tolerance at both ends. For 400..1000 in 100 bands t is 6, and "every 250" tries
                // 250, 500, 750 and 1000, of which 250 falls out.
                const double t = (wMax - wMin) / n;
                const double top = std::ceil(wMax / step) * step;
                for (double w = std::floor(wMin / step) * step; w <= top; w += step)
                    if (wMin - t <= w && w <= wMax + t) {
                        const int b = nearestBand(w);
                        if (b >= 0 && b < n)
                            (*result)[b] = value;
                    }
            }
            return true;
        }
    }

    static const QRegularExpression separators(QStringLiteral("[ ,;]"));
    static const QRegularExpression tokenPattern(QStringLiteral("[ ]*([0-9\\-:.]+)[ ]*"));
    static const QRegularExpression rangePattern(QStringLiteral("([0-9.]+)[\\-:]{1}([0-9.]+)"));
    // Blanks separate tokens too, so a range must be typed without them: "3 - 5" is read as 3, a
    // skipped "-" and 5.
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // The pattern is not anchored, so the plus of "+4" is passed over and 4 is read.
        const QRegularExpressionMatch t = tokenPattern.match(part);
        if (!t.hasMatch()) {
            *error = QStringLiteral("Wrong band index format.");
            return false;
        }
        const QString token = t.captured(1);
        if (!token.contains(QLatin1Char('-')) && !token.contains(QLatin1Char(':'))) {
            int index = 0;
            if (!wavelengthUnit) {
                bool ok = false;
                index = token.toInt(&ok) - 1;
                if (!ok) {
                    *error = QStringLiteral("Wrong band index (%1)").arg(index);
                    return false;
                }
            } else {
                const double w = token.toDouble();
                // The upper end is exclusive: a wavelength equal to wMax is refused, here and in
                // ranges.
                if (!(wMin <= w && w < wMax)) {
                    *error = QStringLiteral("Wrong wavelength (%1)").arg(twoDecimals(w));
                    return false;
                }
                index = nearestBand(w);
            }
            // Catches a typed band number 0, which has become -1, as well as a nearestBand answer
            // outside the bands.
            if (index < 0 || index >= n) {
                *error = QStringLiteral("Wrong band index (%1)").arg(index);
                return false;
            }
            (*result)[index] = value;
            continue;
        }
        const QRegularExpressionMatch r = rangePattern.match(token);
        // A token with a dash but no two numbers around it, such as the lone sign of "- 4", is
        // skipped without an error.
        if (!r.hasMatch())
            continue;
        int first = 0;
        int last = 0;
        if (!wavelengthUnit) {
            bool ok1 = false;
            bool ok2 = false;
            first = r.captured(1).toInt(&ok1) - 1;
            last = r.captured(2).toInt(&ok2) - 1;
            if (!ok1 || !ok2) {
                *error = QStringLiteral("Wrong band range %1").arg(part);
                return false;
            }
        } else {
            bool ok1 = false;
            bool ok2 = false;
            const double a = r.captured(1).toDouble(&ok1);
            const double b = r.captured(2).toDouble(&ok2);
            if (!ok1 || !ok2) {
                *error = QStringLiteral("Wrong wavelength range %1").arg(part);
                return false;
            }
            if (!(wMin <= a && wMin <= b && a < wMax && b < wMax && a < b)) {
                *error = QStringLiteral("Wrong wavelength range %1 (expected %2..%3)")
                             .arg(part, twoDecimals(wMin), twoDecimals(wMax));
                return false;
            }
            // The nearest band may lie just outside the range, so each end moves inwards. With
            // bands at 400.6, 403.9, 407.2 and 410.5, "402-410" first finds 400.6 and moves on to
            // 403.9, but keeps 410.5 because its whole part is 410.
            first = nearestBand(a);
            if (first >= 0 && first < n && std::trunc(wavelengths.at(first)) < a)
                ++first;
            last = nearestBand(b);
            if (last >= 0 && last < n && std::trunc(wavelengths.at(last)) > b)
                --last;
        }
        // A range must cover at least two bands after the adjustment, so "5-5" and "7-3" are
        // refused.
        if (first < 0 || first >= n || last < 0 || last >= n || first >= last) {
            *error = QStringLiteral("Wrong band range %1 (expected 1..%2)").arg(part).arg(n);
            return false;
        }
        for (int i = first; i <= last; ++i)
            (*result)[i] = value;
    }
    return true;
}

// Uses the same inward move as the parser but reports no error: ends outside the bands are
// clamped, and a range that shrinks to one band still selects it.
QVector<bool> vexaBandsInWavelengthRange(double start, double stop, const QVector<double> &wavelengths,
                                         const std::function<int(double)> &nearestBand)
{
    const int n = wavelengths.size();
    QVector<bool> selection(n, false);
    if (n < 1)
        return selection;
    int first = nearestBand(start);
    if (first >= 0 && first < n && start > std::trunc(wavelengths.at(first)))
        ++first;
    int last = nearestBand(stop);
    if (last >= 0 && last < n && std::trunc(wavelengths.at(last)) > stop)
        --last;
    for (int i = std::max(first, 0); i <= std::min(last, n - 1); ++i)
        selection[i] = true;
    return selection;
}

// Walks the flags run by run. The starts are counted from 0, so the flags 0 1 1 0 1 give "1 2; 4
// 1" with 3 features in 2 groups.
QString vexaMroiMessage(const QVector<bool> &selection)
{
    const int n = selection.size();
    const int selected = int(std::count(selection.begin(), selection.end(), true));
    if (selected == n)
        return QStringLiteral("MROI: All %1 bands used, no MROI needed.").arg(n);
    QString groups;
    int groupCount = 0;
    for (int i = 0; i < n;) {
        if (!selection.at(i)) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && selection.at(end))
            ++end;
        groups += QString(groupCount == 0 ? QStringLiteral("%1 %2") : QStringLiteral("; %1 %2")).arg(i).arg(end - i);
        ++groupCount;
        i = end;
    }
    if (groupCount == 0)
        return QStringLiteral("No MROI defined.");
    return QStringLiteral("MROI definition (%1 features in %2 groups): \"%3\"")
        .arg(selected)
        .arg(groupCount)
        .arg(groups);
}
