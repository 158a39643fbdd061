#pragma once

// The main window's mode word: which of the two user interfaces is shown and what the central image view shows,
// with a sub-mode. Panels and the remote control read it; only the window's setMode changes it. Tests against
// the word ask whether all bits of a mask are set (vexaModeHas).
namespace VexaMode {
enum Bits : int {
    DeveloperView = 0x100,
    OperatorView = 0x200,
    ImagesMode = 0x010,
    CameraMode = 0x020,
    SubMode1 = 0x001,
    SubMode2 = 0x002,
};
enum Value : int {
    Labelling = DeveloperView | ImagesMode | SubMode1,         // 273, the initial value
    CompressionReview = DeveloperView | ImagesMode | SubMode2, // 274
    CameraRequest = DeveloperView | CameraMode,                // 288, never stored
    CameraLiveView = DeveloperView | CameraMode | SubMode1,    // 289
    CameraScanView = DeveloperView | CameraMode | SubMode2,    // 290
    Operator = OperatorView,                                   // 512
};
} // namespace VexaMode

inline bool vexaModeHas(int word, int mask)
{
    return (word & mask) == mask;
}
