// The records of the project's settings objects: the segmenter, the visualisation algorithms, the object-report
// items and the variant maps of the acquisition settings, plus the one-line text of a colour map that the
// clipboard and the settings file carry. Each reader gets the whole input; what reads must read back after it
// is written.

#include "FuzzSupport.h"

#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaSettingRecords.h"
#include "views/VexaColorMap.h"
#include "views/VexaVisAlg.h"

#include <QDataStream>

#include <memory>

namespace {

const char kChanged[] = "a settings record read from the input does not read back after writing it";

template <typename T, typename Load, typename Save, typename After>
void record(const QByteArray &input, Load load, Save save, After after)
{
    QDataStream s(input);
    T object;
    if (load(s, object) != 0)
        return;
    after(object);
    fuzz::readsBack([&](QDataStream &out) { save(out, object); },
                    [&](QDataStream &in) {
                        T back;
                        return load(in, back) == 0;
                    },
                    kChanged);
}

void variants(const QByteArray &input)
{
    {
        QDataStream s(input);
        QMap<QString, QVariant> map;
        if (VexaSettingRecords::readVariantMap(s, map))
            fuzz::readsBack([&](QDataStream &out) { out << map; },
                            [&](QDataStream &in) {
                                QMap<QString, QVariant> back;
                                return VexaSettingRecords::readVariantMap(in, back) && back.keys() == map.keys();
                            },
                            kChanged);
    }
    {
        QDataStream s(input);
        QVariant value;
        if (VexaSettingRecords::readVariant(s, value))
            fuzz::readsBack([&](QDataStream &out) { out << value; },
                            [&](QDataStream &in) {
                                QVariant back;
                                return VexaSettingRecords::readVariant(in, back) && back.userType() == value.userType();
                            },
                            kChanged);
    }
}

void colorMap(const QByteArray &input)
{
    const QPair<QString, VexaColorMap *> parsed = VexaColorMap::fromString(QString::fromUtf8(input));
    std::unique_ptr<VexaColorMap> map(parsed.second);
    if (!map)
        return;
    // The tables the views take from a map.
    map->addRange(3, 254);
    map->addRange(1, 255);
    map->renderRange(-1, -1);
    QVector<QRgb> table;
    map->colorTable(table, 3, 254);
    map->rangeImage(1, 255);
    const QString text = VexaColorMap::toString(parsed.first, map.get());
    std::unique_ptr<VexaColorMap> back(VexaColorMap::fromString(text).second);
    if (!back || back->stopCount() != map->stopCount())
        fuzz::fail("the text of a colour map read from the input does not read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    // A segmentation compiles the stored decisions before it runs.
    record<VexaSegmenter>(input, VexaSettingRecords::loadSegmenter, VexaSettingRecords::saveSegmenter,
                          [](VexaSegmenter &seg) { seg.compileDecisions(); });
    record<VexaVisAlg>(input, VexaSettingRecords::loadVisAlg, VexaSettingRecords::saveVisAlg, [](VexaVisAlg &) {});
    record<VexaObjRepItem>(input, VexaSettingRecords::loadObjRepItem, VexaSettingRecords::saveObjRepItem,
                           [](VexaObjRepItem &) {});
    variants(input);
    colorMap(input);
    return 0;
}
