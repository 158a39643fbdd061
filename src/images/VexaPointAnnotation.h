#pragma once
// One named pixel of an image with a value slot per regression variable; regression training takes its
// targets from these points. Positions are in the unrotated image.

#include <QString>

#include <memory>

class VexaPointAnnotation {
public:
    // Every value starts as NaN (no value).
    VexaPointAnnotation(const QString &name, int x, int y, int valueCount);

    // The value, or 0 for an index outside 0 .. valueCount - 1.
    float value(int i) const;
    bool hasValue(int i) const;
    // Out-of-range indices change nothing.
    void setValue(int i, float value);
    void clearValue(int i);

    QString name;
    int x = 0;
    int y = 0;
    int valueCount = 0;
    std::unique_ptr<float[]> values;
};
