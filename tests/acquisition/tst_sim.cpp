// The simulated camera's scripted frames and answers, which the acquisition tests build on.

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcquisition.h"
#include "support/FamilyCamera.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// Binds the ebus simulation with script and brings it to streaming.
void start(FamilyCamera &camera, const QTemporaryDir &dir, const QByteArray &script)
{
    // The script must be in dir before loadPlugin hands that directory to the plug-in. Open,
    // initialize and start then follow in that order, and each must return 0.
    QVERIFY(writeSimScript(dir, script));
    QCOMPARE(camera.loadPlugin(pluginFile(QStringLiteral("vexaacq_ebus_sim")), dir.path()), 0);
    const VexaAcqPluginApi &api = *camera.pluginApi;
    QCOMPARE(api.OpenDeviceFn()(camera.pluginHandle, 0), 0);
    QCOMPARE(api.InitializeAcquisitionFn()(camera.pluginHandle), 0);
    QCOMPARE(api.StartAcquisitionFn()(camera.pluginHandle), 0);
}

} // namespace

// Each test scripts the simulation in JSON, brings it to streaming through start() and checks its
// answers by calling the plug-in API. Unless scripted otherwise, frames carry a ramp in which a
// sample is frame + 31 * band + 7 * line + pixel. The tests compare against that formula in
// packed, 16-bit and float form, so a change to the ramp touches several of them.
class TestSim : public QObject {
    Q_OBJECT
private slots:
    void packedFramesUnpackToTheRamp();
    void rampFramesWrapAtSixteenBits_data();
    void rampFramesWrapAtSixteenBits();
    void failuresAndTimeouts();
    void snapshotCubesAndResampling();
    void commandsAndFeatures();
};

void TestSim::packedFramesUnpackToTheRamp()
{
    QTemporaryDir dir;
    FamilyCamera camera;
    start(camera, dir, R"({"width": 6, "bands": 2, "pixelFormat": "Mono12Packed"})");
    const VexaAcqPluginApi &api = *camera.pluginApi;
    char format[1024] = {};
    int size = sizeof format;
    QCOMPARE(api.ExecuteCommandFn()(camera.pluginHandle, "eBUS:Get Camera.PixelFormat", format, &size, nullptr), 0);
    QCOMPARE(QByteArray(format), QByteArray("Mono12Packed"));
    // Two 12-bit pixels share three bytes, so 6 pixels are 3 pairs of 3 bytes, and two bands make
    // 18 bytes.
    QCOMPARE(api.GetFrameSizeFn()(camera.pluginHandle), 2 * 3 * 3);
    QByteArray frame(18, '\0');
    uint64_t index = 0;
    // The second frame overwrites the first, so the values checked below belong to frame 1. That
    // is where the leading 1 in the expected values comes from.
    for (int n = 0; n < 2; ++n)
        QCOMPARE(api.GetFrameFn()(camera.pluginHandle, frame.data(), &index, 10000), 0);
    // The lookup rule the line-scan cameras unpack with.
    const auto *b = reinterpret_cast<const uchar *>(frame.constData());
    for (int band = 0; band < 2; ++band)
        for (int pair = 0; pair < 3; ++pair) {
            // Bands follow one another, each with 3 pairs, so band 1 pair 2 starts at byte (3 + 2)
            // * 3 = 15.
            const uchar *p = b + (band * 3 + pair) * 3;
            const int i0 = p[0] + 256 * p[1], i1 = p[1] + 256 * p[2];
            // The first pixel has its high eight bits in byte 0 and its low four in the low half
            // of byte 1. The second has its low four in the high half of byte 1 and its high eight
            // in byte 2. The bytes 00 21 00 thus give 1 and 2, the first pair of frame 1.
            const int p0 = ((i0 << 4) & 0xFFF) | ((i0 >> 8) & 0xF);
            const int p1 = (i1 >> 4) & 0xFFF;
            QCOMPARE(p0, 1 + band * 31 + 2 * pair);
            QCOMPARE(p1, 1 + band * 31 + 2 * pair + 1);
        }
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestSim::rampFramesWrapAtSixteenBits_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("band after band, a width of no whole vector") << 2 << 21 << 1;
    QTest::newRow("pixel after pixel, several lines") << 1 << 3 << 2;
}

// Enough bands that the ramp passes 65535 inside a run of samples, in both layouts the fast paths write.
void TestSim::rampFramesWrapAtSixteenBits()
{
    QFETCH(int, layout);
    QFETCH(int, width);
    QFETCH(int, height);
    // Band 2114 starts at 2114 * 31 = 65534 in frame 0, so its pixels run 65534, 65535, 0. With
    // pixel-after-pixel layout the wrap falls between neighbouring bands of one pixel.
    constexpr int bands = 2200;
    QTemporaryDir dir;
    FamilyCamera camera;
    start(camera, dir,
          QStringLiteral(R"({"width": %1, "height": %2, "bands": %3, "layout": %4})")
              .arg(width)
              .arg(height)
              .arg(bands)
              .arg(layout)
              .toUtf8());
    const VexaAcqPluginApi &api = *camera.pluginApi;
    std::vector<uint16_t> frame(size_t(width) * height * bands);
    QCOMPARE(api.GetFrameSizeFn()(camera.pluginHandle), int(frame.size() * 2));
    // The caller's setting is kept so that it can be put back. A null value means the variable was
    // not set at all, and it is then removed, not set to empty.
    const QByteArray forced = qgetenv("VEXA_SIMD");
    for (uint64_t n = 0; n < 4; ++n) {
        // Every other frame on the generic path.
        if (n % 2)
            qputenv("VEXA_SIMD", "generic");
        else if (forced.isNull())
            qunsetenv("VEXA_SIMD");
        else
            qputenv("VEXA_SIMD", forced);
        uint64_t index = 0;
        QCOMPARE(api.GetFrameFn()(camera.pluginHandle, frame.data(), &index, 10000), 0);
        // Mismatches are counted and compared once per frame, instead of running a QCOMPARE for
        // each of up to 46200 samples.
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int b = 0; b < bands; ++b)
                for (int x = 0; x < width; ++x) {
                    const size_t i =
                        layout == 1 ? (size_t(y) * width + x) * bands + b : (size_t(y) * bands + b) * width + x;
                    wrong += frame[i] != (n + uint64_t(b) * 31 + uint64_t(y) * 7 + uint64_t(x)) % 65536;
                }
        QCOMPARE(wrong, 0);
    }
    // The environment belongs to the whole process, so the setting is restored for the tests that
    // run after this one.
    if (forced.isNull())
        qunsetenv("VEXA_SIMD");
    else
        qputenv("VEXA_SIMD", forced);
    QCOMPARE(camera.releasePlugin(), 0);
}

// failAt and timeoutAt count calls from 0, so calls 1 and 2 fail. Neither uses up a scripted index
// or counts towards the limit of three frames. Once the two listed indices are used, numbering
// goes on from the last one: 5, 9, 10.
void TestSim::failuresAndTimeouts()
{
    QTemporaryDir dir;
    FamilyCamera camera;
    start(camera, dir, R"({"frames": {"failAt": [1], "timeoutAt": [2], "indices": [5, 9], "limit": 3}})");
    const VexaAcqPluginApi &api = *camera.pluginApi;
    void *h = camera.pluginHandle;
    QByteArray frame(api.GetFrameSizeFn()(h), '\0');
    QList<int> results;
    QList<quint64> indices;
    for (int n = 0; n < 6; ++n) {
        uint64_t index = 0;
        const int status = api.GetFrameFn()(h, frame.data(), &index, 10000);
        // A failing call is recorded by the code the plug-in keeps for it, asked for before the
        // next call.
        results << (status == 0 ? 0 : api.GetErrorCodeFn()(h));
        if (status == 0)
            indices << index;
    }
    // frame, failure, time-out, two frames, then the end of the script times out
    QCOMPARE(results, QList<int>({0, -7, -8, 0, 0, -8}));
    QCOMPARE(indices, QList<quint64>({5, 9, 10}));
    QCOMPARE(QString::fromLatin1(api.GetErrorMsgFn()(h)), QStringLiteral("Timeout waiting for a frame"));
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestSim::snapshotCubesAndResampling()
{
    QTemporaryDir dir;
    FamilyCamera camera;
    start(camera, dir,
          R"({"width": 3, "height": 2, "bands": 4, "dataType": 2, "layout": 1, "wavelengths": [500, 510, 520, 530]})");
    const VexaAcqPluginApi &api = *camera.pluginApi;
    void *h = camera.pluginHandle;
    QCOMPARE(api.GetFrameSizeFn()(h), 3 * 2 * 4 * 4);
    // 3 * 2 * 4 = 24 floats, which are the 96 bytes of the frame size.
    std::vector<float> cube(24);
    uint64_t index = 0;
    QCOMPARE(api.GetFrameFn()(h, cube.data(), &index, 10000), 0);
    // This is index 23, the last sample of the cube, with the value 93 + 7 + 2 = 102 in frame 0.
    QCOMPARE(cube[(1 * 3 + 2) * 4 + 3], float(3 * 31 + 7 + 2)); // line 1, pixel 2, band 3
    double nm = 0;
    QCOMPARE(api.GetFrameWavelengthFn()(h, 2, &nm), 0);
    QCOMPARE(nm, 520.0);
    // The count comes first because it bounds the indices that follow: with two wavelengths, index
    // 2 is refused with -13 at the end of the test.
    QCOMPARE(api.SetResamplingWavelengthCountFn()(h, 2), 0);
    QCOMPARE(api.SetResamplingWavelengthFn()(h, 0, 600), 0);
    QCOMPARE(api.SetResamplingWavelengthFn()(h, 1, 700), 0);
    // Once resampling is on, the band count and wavelengths describe the resampled cube, so the 4
    // scripted bands become 2 and band 1 reads 700.
    QCOMPARE(api.SetResamplingFn()(h, 1), 0);
    QCOMPARE(api.GetFrameBandsFn()(h), 2);
    QCOMPARE(api.GetFrameWavelengthFn()(h, 1, &nm), 0);
    QCOMPARE(nm, 700.0);
    QCOMPARE(api.SetResamplingWavelengthFn()(h, 2, 800), -13);
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestSim::commandsAndFeatures()
{
    QTemporaryDir dir;
    FamilyCamera camera;
    start(camera, dir,
          R"({"commands": {"eBUS:Set FlipFrame": 0, "eBUS:Set Camera.AnswerTimeout": {"code": -31, "message": "late"}},
              "features": {"DeviceSerialNumber": "SN-7", "AcquisitionFrameRateMax": 250.5}, "saturation": 1023})");
    const VexaAcqPluginApi &api = *camera.pluginApi;
    void *h = camera.pluginHandle;
    QCOMPARE(api.ExecuteCommandFn()(h, "eBUS:Set FlipFrame", nullptr, nullptr, nullptr), 0);
    // A scripted object sets both the return code and the text fetched afterwards, while a plain
    // number such as the 0 above sets only the result. A command like eBUS:Nonsense, which is not
    // scripted, gets -11.
    QCOMPARE(api.ExecuteCommandFn()(h, "eBUS:Set Camera.AnswerTimeout", nullptr, nullptr, nullptr), -31);
    QCOMPARE(QByteArray(api.GetErrorMsgFn()(h)), QByteArray("late"));
    QCOMPARE(api.ExecuteCommandFn()(h, "eBUS:Nonsense", nullptr, nullptr, nullptr), -11);
    int saturation = 0;
    QCOMPARE(api.ExecuteCommandFn()(h, "eBUS:Get Camera.Saturation", &saturation, nullptr, nullptr), 0);
    QCOMPARE(saturation, 1023);
    char serial[4] = {};
    QCOMPARE(api.GetFeatureStringFn()(h, "DeviceSerialNumber", serial, sizeof serial), 0);
    QCOMPARE(QByteArray(serial), QByteArray("SN-")); // cut to the buffer, NUL included
    double rate = 0;
    QCOMPARE(api.GetFeatureDoubleFn()(h, "AcquisitionFrameRateMax", &rate), 0);
    QCOMPARE(rate, 250.5);
    // A text feature is not converted: reading the serial number as a double fails with -9.
    QCOMPARE(api.GetFeatureDoubleFn()(h, "DeviceSerialNumber", &rate), -9);
    // This goes through the camera object, which must also keep the accepted value in its own
    // field.
    QCOMPARE(camera.setExposure(6.5), 0);
    QCOMPARE(camera.exposure, 6.5);
    QCOMPARE(camera.releasePlugin(), 0);
}

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
