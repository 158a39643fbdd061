#pragma once
// Marks a white target in a recorded scan and, for a line-scan scan directory, writes the white reference the
// scan's reader looks for beside the scan: one line whose every pixel carries the mean spectrum of the marked
// rectangle. The marking is done in the white-reference dialog; the questions go through the prompt service.

#include <QByteArray>
#include <QVector>

class VexaWorkbench;

class VexaWhiteReference {
public:
    explicit VexaWhiteReference(VexaWorkbench &workbench) : m_workbench(workbench) {}

    // Shows the rectangle marked in a chosen scan; nothing is stored.
    void select();
    // Writes capture/WHITEREF_<scan>.hdr and .raw of a chosen scan directory.
    void create();

    // The reference header for samples x bands: the band numbers stand in the wavelength list.
    static QByteArray headerText(int samples, int bands);
    // One line, band-interleaved by line, little-endian 16 bits: each band's mean truncated toward zero (and held
    // to the 16-bit range) in every sample.
    static QByteArray lineData(const QVector<float> &meanSpectrum, int samples);

private:
    QString dataDirectory() const;

    VexaWorkbench &m_workbench;
};
