#pragma once
// The camera plug-in families: for each, the type word of its plug-in files, the camera types that use it, the
// entries it needs beyond the binding ones, the lowest interface minor it accepts and what binding does last.
// The binder reads one row; the camera classes only name their family.

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

enum class VexaAcqFamily : int {
    Avaldata,
    Vimba,
    Pylon,
    Cubert,
    Ebus,
    FileReader,         // line scan
    FileReaderSnapshot, // the same plug-in files, snapshot projects
    Unispectral,
    Haip,
    Silios,
    Hyperspec,
    Imec,
    Snapscan,
    Photonfocus,
    Resonon,
    Specsensor,
    Ximea
};

struct VexaAcqPluginFamily {
    enum AfterBind { NoStep, ErrorRecheck, LoggerCommand };

    VexaAcqFamily id;
    const char *typeWord;
    QVector<int> typeIds;   // VexaAcquisitionTypeId values whose camera class binds this family
    uint64_t entryMask = 0; // bit i: table entry i is resolved after the version check (bits 5 to 41)
    int minimumMinor = 0;
    AfterBind afterBind = NoStep;

    bool needs(int entry) const { return entry >= 0 && entry < 64 && (entryMask >> entry) & 1u; }
    // Every export a plug-in of this family must offer: the binding entries and the mask, in table order.
    QStringList requiredExports() const;

    static const VexaAcqPluginFamily &get(VexaAcqFamily id);
    static const QVector<VexaAcqPluginFamily> &all();
};
