#pragma once
// The stored records of the project's settings objects: the segmenter (versions 1 and 2), the visualisation
// algorithms and the object-report items (versions 1 and 2), and the checked reading of the variant values that
// the items and the acquisition settings carry. A variant read from a file names its own type, so only the
// plain value types the program itself writes are accepted; anything else (pictures, user types) is refused.

#include <QMap>
#include <QString>
#include <QVariant>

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
    // 0, or -1 for a foreign tag, a missing version-1 tag or a value of a type the program does not write.
    static int loadObjRepItem(QDataStream &s, VexaObjRepItem &item);

    // One variant of an accepted type: invalid, bool, the integer types, float, double, text, text list, byte
    // array, and lists or text-keyed maps of these. False, with the stream failed, for any other type.
    static bool readVariant(QDataStream &s, QVariant &out);
    static bool readVariantMap(QDataStream &s, QMap<QString, QVariant> &out);
};
