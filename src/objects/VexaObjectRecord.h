#pragma once
// One finished object of a segmentation as the flat row of 30 int32 that the live loop, the views, the object
// reports and the region actions copy and index. Rows are session rows (a stream counts them across frames).

#include <cstdint>

struct VexaObjectRecord {
    enum Field : int {
        Id = 0,
        CentroidRow = 1,
        CentroidColumn = 2,
        Top = 3,
        Bottom = 4,
        Left = 5,
        Right = 6,
        Area = 7,
        Decision = 8,
        Counts = 9, // all-foreground variant: pixels of decision d at Counts + d, d = 0..20
    };
    static constexpr int fieldCount = 30;
    static constexpr int countSlots = 21;

    int32_t values[fieldCount];

    int32_t &operator[](int i) { return values[i]; }
    int32_t operator[](int i) const { return values[i]; }
};
