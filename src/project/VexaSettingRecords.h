#pragma once
// The stored records of the project's settings objects: the segmenter (versions 1 and 2), the visualisation
// algorithms and the object-report items (versions 1 and 2), and the variant values that the items and the
// acquisition settings carry. A variant read from a file names its own type, so reader and writer share one list
// of plain value types: the writer stores any other value as text where it has one (or not at all) and says so,
// and the reader refuses any other type instead of letting the file instantiate it.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QColor;
class QDataStream;
class VexaObjRepItem;
class VexaSegmenter;
class VexaVisAlg;

class VexaSettingRecords {
public:
    static void saveSegmenter(QDataStream &s, const VexaSegmenter &seg);
    static int loadSegmenter(QDataStream &s, VexaSegmenter &seg); // 0 or -1

    static void saveVisAlg(QDataStream &s, const VexaVisAlg &alg);
    static int loadVisAlg(QDataStream &s, VexaVisAlg &alg); // 0 or -1

    static void saveObjRepItem(QDataStream &s, const VexaObjRepItem &item);
    // The same, with notes on the values that are not stored as they are; where names the item (see
    // writeVariant).
    static void saveObjRepItemNoting(QDataStream &s, const VexaObjRepItem &item, const QString &where,
                                     QStringList *notes);
    // 0, or -1 for a foreign tag, a missing version-1 tag or a damaged count. A value that cannot be read (a type
    // outside the list, a short stream) empties the values and still gives 0, with the stream failed.
    static int loadObjRepItem(QDataStream &s, VexaObjRepItem &item);

    // The accepted types: invalid, bool, the integer types, float, double, text, text list, byte array, the
    // fixed-size values character, date, time, point, size, rectangle (integer and real forms) and colour, and
    // lists or text-keyed maps of these up to eight levels deep.
    //
    // Writes one variant. Other integer widths are widened; a hash becomes a map; any other value is written as
    // its text when it has one, else as an invalid variant, and each such change appends a line about where (a
    // name of the value for the user) to notes.
    static void writeVariant(QDataStream &s, const QVariant &value, const QString &where, QStringList *notes);
    static void writeVariantMap(QDataStream &s, const QMap<QString, QVariant> &map, const QString &where,
                                QStringList *notes);
    // One variant of an accepted type. False, with the stream failed, for any other type.
    static bool readVariant(QDataStream &s, QVariant &out);
    static bool readVariantMap(QDataStream &s, QMap<QString, QVariant> &out);

    // A stored colour (spec byte and five 16-bit values); false, with the stream failed, for a spec byte that
    // names no colour model or a short stream.
    static bool readColor(QDataStream &s, QColor &out);
};
