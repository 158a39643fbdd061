// The live road in the window, offscreen: lines of 640 x 224 uint16 with 5 classes played by the file-reader
// plug-in as fast as it can, corrected, classified and segmented by the window's own start, with and without the
// display, against the 1.49 ms line period of a 670 lines/s camera ("budget_pct"), beside the plug-in's pull
// alone; one display update of 1024 x 1000 live images in the objects view against a memcpy of the bytes it hands
// to the view ("vs_memcpy").
// Run by hand; OPENBLAS_NUM_THREADS=1 gives one core.

#include "BenchReferences.h"
#include "app/VexaWindow.h"
#include "live/VexaLiveActions.h"
#include "live/VexaLiveDisplay.h"
#include "vexa_paths.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"
#include "acquisition/VexaAcquisition.h"
#include "data/VexaDataSet.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "project/VexaProject.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"

#include "../tests/sessions/testkit/VexaTestMariaDb.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>

namespace {

// The handler connected in LiveWindow stops the camera at exactly kLinesPerRun frames, and
// linesRun and BM_SessionObjects compare frameCounter with the same constant to detect a loop that
// ended early.
constexpr int kBands = 224, kClasses = 5, kWidth = 640, kLinesPerRun = 400;
constexpr double kLinePeriodSeconds = 1.0 / 670.0;

// The window's first action asks for a new project; every dialog is accepted as it comes up.
class AcceptDialogs : public QObject {
protected:
    // Installed on the application in main, so it sees the events of every widget. The accept goes
    // through a zero timer because the dialog is still being shown here; by the time the timer
    // fires, a modal exec() is already waiting for the result. The dialog is the timer's context,
    // so nothing is called if it is destroyed first. Returning false lets the Show event go on to
    // the dialog.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(watched))
                QTimer::singleShot(0, dialog, &QDialog::accept);
        return false;
    }
};

// Answers the camera's questions without a user: the preselected item for a choice, and the preset
// files for a file dialog.
class FirstDevice : public VexaAcqPrompts {
public:
    QStringList files;
    QString getItem(const QString &, const QString &, const QStringList &items, int current, bool, bool *ok) override
    {
        *ok = !items.isEmpty();
        // An index outside the list gives an empty string while ok stays true; only an empty list
        // counts as cancelled.
        return items.value(current);
    }
    // An empty string when no files are set, which is also what a cancelled file dialog returns.
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return files.value(0); }
    QStringList getOpenFileNames(const QString &, const QString &, const QString &) override { return files; }
};

// Gaussian classes around random spectra of corrected values.
VexaClassifier *trainedClassifier(const QStringList &names)
{
    // The fixed seed gives the same centres and samples on every call, so all benchmarks run with
    // equally trained classifiers.
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 1.0f);
    const int samples = 10000;
    VexaDataSet set(true, samples, kBands, 0);
    // One spectrum per class, drawn around 0.5 with a deviation of 0.1. The samples add noise of
    // 0.05 per band, half that spread, so the classes differ clearly across 224 bands.
    std::vector<float> centres(size_t(kClasses) * kBands);
    for (float &v : centres)
        v = 0.5f + 0.1f * g(rng);
    // The parentheses zero the counts, which the loop below only increments.
    auto *counts = new int[kClasses]();
    for (int j = 0; j < samples; ++j) {
        // Classes take turns, so 10000 samples give each of the 5 classes exactly 2000.
        const int c = j % kClasses;
        set.labels[j] = uint8_t(c);
        ++counts[c];
        // Samples lie one after another with their bands together: band b of sample j is at j *
        // 224 + b.
        for (int b = 0; b < kBands; ++b)
            set.data[size_t(j) * kBands + b] = centres[size_t(c) * kBands + b] + 0.05f * g(rng);
    }
    set.classNames = names;
    // Class 0 is the background and the others are foreground, the same split LiveWindow gives the
    // project's classes.
    for (int c = 0; c < kClasses; ++c)
        set.classForeground << (c != 0);
    set.classes = kClasses;
    set.setSamplesPerClass(counts);
    auto *c = new VexaClassifier();
    c->inputBandCount = c->sourceBandCount = kBands;
    // The identity selection 0 to 223: every band is used, in its own order.
    std::vector<int32_t> bands(kBands);
    std::iota(bands.begin(), bands.end(), 0);
    c->setBandSelection(kBands, bands.data());
    c->randomSeed = 42;
    // qFatal ends the program, so callers can rely on getting a trained classifier and need no
    // null check.
    if (c->trainProjected(&set, 30, false) != 0)
        qFatal("training failed");
    c->classNames = set.classNames;
    // 256 entries, so every possible uint8 class code has a colour.
    c->decisionColors = QVector<QRgb>(256, qRgb(200, 50, 50));
    c->cloneToBackend();
    return c;
}

VexaSpectralCube *lineReference(uint16_t value)
{
    return benchLineReference(kWidth, kBands, value);
}

// A recorded BIL scan for the file reader, in the simulated camera's ramp.
// Returns the header, which the file reader plays and the simulated camera takes its wavelengths from.
QString writeScan(const QString &dir, int lines)
{
    const QString data = dir + QStringLiteral("/scan.raw");
    QFile raw(data);
    raw.open(QIODevice::WriteOnly);
    std::vector<uint16_t> line(size_t(kWidth) * kBands);
    // One line is built and written at a time, so the buffer stays at 640 x 224 samples whatever
    // the length of the scan.
    for (int n = 0; n < lines; ++n) {
        for (int b = 0; b < kBands; ++b)
            for (int x = 0; x < kWidth; ++x)
                line[size_t(b) * kWidth + x] = uint16_t(100 + (n + 31 * b + x) % 3000);
        raw.write(reinterpret_cast<const char *>(line.data()), qint64(line.size() * sizeof(uint16_t)));
    }
    QFile header(dir + QStringLiteral("/scan.hdr"));
    header.open(QIODevice::WriteOnly);
    QString wl;
    // Wavelengths from 400 to 846 in steps of 2, one per band, separated by commas except before
    // the first.
    for (int b = 0; b < kBands; ++b)
        wl += QStringLiteral("%1%2").arg(b ? QStringLiteral(", ") : QString()).arg(400 + 2 * b);
    // In ENVI headers data type 12 is uint16 and byte order 0 is little-endian, which matches the
    // samples written straight from memory on a little-endian machine.
    header.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\ndata type = 12\n"
                                "interleave = bil\nbyte order = 0\nwavelength = {%4}\n")
                     .arg(kWidth)
                     .arg(lines)
                     .arg(kBands)
                     .arg(wl)
                     .toUtf8());
    // Both files are closed when their QFile objects go out of scope, so the scan is complete on
    // disk before the caller uses the returned path.
    return header.fileName();
}

// The window with a live project of camera type type and its one plug-in, initialised, models in place.
struct LiveWindow {
    // Declared first and therefore destroyed last: the window goes before the prompts its live
    // actions point to, and before the directory that holds its settings, plug-in and scan.
    QTemporaryDir dir;
    FirstDevice prompts;
    std::unique_ptr<VexaWindow> window;
    // Stays null when no source was found or initialisation failed. The constructor can't return
    // an error, so each benchmark must check this before using the window.
    VexaAcquisition *camera = nullptr;

    LiveWindow(int type, const char *plugin, const char *name, int liveLines)
    {
        // The environment, the ini path and the settings are all in place before the window is
        // built, so what it reads at start comes from the temporary directory and not from the
        // user's own setup.
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
        qputenv("VEXA_UPDATE_URL", "http://127.0.0.1:9");
        const QString settingsDir = dir.filePath(QStringLiteral("VantelorBV"));
        QDir().mkpath(settingsDir);
        QDir().mkpath(dir.filePath(QStringLiteral("plugins")));
        // The plug-in directory is new and receives this one file, so the search for sources can't
        // pick up another plug-in from it.
        QFile::copy(QStringLiteral(VEXAACQ_PLUGIN_DIR "/") + QLatin1String(plugin),
                    dir.filePath(QStringLiteral("plugins/")) + QLatin1String(name));
        QFile script(settingsDir + QStringLiteral("/vexaacq_sim.json"));
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral(R"({"width": %1, "bands": %2, "log": false})").arg(kWidth).arg(kBands).toUtf8());
        script.close();
        qApp->setProperty("iniPath", settingsDir + QStringLiteral("/vexa.ini"));
        {
            // The inner scope matters: the QSettings destructor writes the values to disk, so they
            // are in the file before the window is created.
            QSettings ini(settingsDir + QStringLiteral("/vexa.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("pluginPath"), dir.filePath(QStringLiteral("plugins")));
            ini.setValue(QStringLiteral("acqImageHeight"), liveLines);
            ini.setValue(QStringLiteral("acq_FileReader/timed"), false);
        }
        window = std::make_unique<VexaWindow>(QStringList{QStringLiteral("vexa")});
        window->show();
        // The project dialog is accepted by a timer, which fires only while events are processed.
        // The limit of 20 rounds keeps a window that never gets a project from hanging the
        // benchmark.
        for (int i = 0; i < 20 && !window->workbench()->project(); ++i)
            QApplication::processEvents();
        // Replaces the project made through the dialog with one whose camera type, classes and
        // models are known.
        auto *project = new VexaProject(19, window->workbench());
        project->acqType = type;
        project->dataDir = dir.path();
        window->workbench()->replaceProject(project);
        for (int c = 0; c < kClasses; ++c) {
            project->addClass(QStringLiteral("class %1").arg(c), QColor(40 * c, 200 - 30 * c, 90));
            project->setClassForeground(QStringLiteral("class %1").arg(c), c != 0);
        }
        // The same names in the same order as the project's classes above, so that a class code
        // means the same to the classifier and to the project.
        QStringList names;
        for (int c = 0; c < kClasses; ++c)
            names << QStringLiteral("class %1").arg(c);
        project->classifier = trainedClassifier(names);
        // The segmenter finds its background by name, so this must be the class marked as not
        // foreground, class 0.
        project->segmenter->backgroundDecName = names.first();
        // The scan has 1000 lines, more than the 400 of a run.
        prompts.files = QStringList{writeScan(dir.path(), 1000)};
        VexaLiveActions *live = window->liveActions();
        // The prompts have to be set before the search for sources, or its questions would go to
        // real dialogs.
        live->setCameraPrompts(&prompts);
        live->on_actionAcqFindSources_triggered();
        camera = live->currentAcquisition;
        if (!camera)
            return;
        live->on_actionAcqInitialize_triggered();
        // State 1 is the initialised camera, the same value the destructor tests before closing
        // the device. Resetting camera to null reports the failure to the benchmark.
        if (live->acquisitionState != 1) {
            camera = nullptr;
            return;
        }
        // The white and dark levels enclose the scan's values of 100 to 3099, so no sample lies
        // below the dark reference or above the white one.
        camera->correction->setWhiteReference(lineReference(8000));
        camera->correction->setDarkReference(lineReference(100));
        camera->correction->kind = VexaCorrectionLine;
        camera->maxRawDisplayValue = 4095.0f;
        camera->maxDisplayValue = 1.0f;
        // Objects view: correction, classifier and segmentation applied and shown.
        camera->applyCorrection = camera->applyClassifier = camera->objectSegmentationOn = true;
        // Ends a run from inside the loop, through the same stop action a user would trigger. The
        // camera is the context object, so the connection ends with it.
        QObject::connect(camera, &VexaAcquisition::frameProcessed, camera, [this] {
            if (camera->frameCounter == kLinesPerRun)
                window->liveActions()->on_actionAcqStop_triggered();
        });
    }
    // Closes the device while the window still exists, since the members are destroyed only after
    // this body. The modified flag is cleared last, so the window goes down with a project that
    // counts as unchanged.
    ~LiveWindow()
    {
        if (window && window->liveActions()->acquisitionState == 1)
            window->liveActions()->on_actionAcqCloseDevice_triggered();
        if (window)
            window->workbench()->project()->modified = false;
    }
};

// The start action returns only after the frame handler has stopped the loop, so one iteration is
// a whole run of 400 lines and frameCounter can be checked right after it.
void linesRun(LiveWindow &live, benchmark::State &state)
{
    VexaLiveActions *actions = live.window->liveActions();
    for (auto _ : state) {
        actions->on_actionAcqStart_triggered();
        if (live.camera->frameCounter != kLinesPerRun)
            state.SkipWithError("the loop ended early");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerRun);
    state.counters["lines_per_s"] =
        benchmark::Counter(double(state.iterations()) * kLinesPerRun, benchmark::Counter::kIsRate);
    // With kIsRate and kInvert the counter becomes time divided by this value, the share of the
    // allowed time in percent. 400 lines may take 400 / 670 = 0.597 s; a run of 0.3 s gives about
    // 50, and above 100 the loop can't keep up with the camera.
    state.counters["budget_pct"] =
        benchmark::Counter(double(state.iterations()) * kLinesPerRun * kLinePeriodSeconds / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One line through the window's loop, models on, the file reader playing as fast as it can; display 0: no
// display updates, 1: one every 10 lines (its lines_per_s is the highest sustained line rate in the window).
void BM_WindowLine(benchmark::State &state)
{
    LiveWindow live(14, "vexaacq_filereader_player.so", "vexaacq_filereader_bench.so", 500);
    if (!live.camera) {
        state.SkipWithError("simulated camera");
        return;
    }
    // Set after the setup and before the first run; everything else is equal in both rows, so
    // their difference is the cost of the display.
    live.camera->emitImageUpdates = state.range(0) != 0;
    linesRun(live, state);
    // Checked after the run: a loop that skipped correction, classification or segmentation would
    // otherwise report a line rate that is too good.
    if (!live.camera->classifierReady || !live.camera->objectSegmentationAvailable || !live.camera->correctionPrepared)
        state.SkipWithError("models not prepared");
}
BENCHMARK(BM_WindowLine)->Arg(0)->Arg(1)->ArgName("display")->Unit(benchmark::kMillisecond)->Iterations(10);

// Seconds per copy, left by BM_DisplayMemcpy for BM_DisplayUpdate. It works because benchmarks run
// in the order they are registered; if a filter leaves the copy out, it stays 0 and the ratio is
// not reported.
double g_memcpySeconds = 0;
// Left by BM_FileReaderPull for BM_SessionObjects in the same way, with 0 meaning not measured.
double g_pullLinesPerSecond = 0;

// The bytes one update hands to the view in the objects view: the raw and the objects image, 1024 x 1000 each.
void BM_DisplayMemcpy(benchmark::State &state)
{
    // 2 x 1024 x 1000 = 2,048,000 bytes, one byte per pixel of the two indexed images. Both
    // vectors are filled here, so the timed copies don't pay for the first touch of their memory.
    std::vector<uint8_t> from(size_t(2) * 1024 * 1000, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Timed a second time with its own clock, because the library's result is not available inside
    // the function. The mean of 200 copies goes to BM_DisplayUpdate.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    g_memcpySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 200;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(BM_DisplayMemcpy)->Unit(benchmark::kMicrosecond);

// acqUpdateImageWidget of 1024 x 1000 live images (a 1024 px camera, 500 live lines) in the objects view.
void BM_DisplayUpdate(benchmark::State &state)
{
    // This camera is initialised but never started; only the display update is run, on images
    // prepared here.
    LiveWindow live(8, "vexaacq_ebus_sim.so", "vexaacq_ebus_wide.so", 500);
    if (!live.camera) {
        state.SkipWithError("simulated camera");
        return;
    }
    VexaLiveActions *actions = live.window->liveActions();
    // Live images of the benchmark's geometry, drawn as the loop leaves them.
    for (auto *image : {actions->rawImage.get(), actions->objectsImage.get()})
        *image = QImage(1024, 1000, QImage::Format_Indexed8), image->fill(3);
    // The objects table has an alpha of 120, so the update has to deal with a translucent layer
    // over an opaque raw image.
    actions->rawImage->setColorTable(QVector<QRgb>(256, qRgb(90, 90, 90)));
    actions->objectsImage->setColorTable(QVector<QRgb>(256, qRgba(250, 20, 20, 120)));
    // The camera only borrows the images; the live actions keep owning them. Its width and live
    // lines must fit them: the images are 1000 rows high, twice the 500 live lines.
    live.camera->rawImage = actions->rawImage.get();
    live.camera->objectImage = actions->objectsImage.get();
    live.camera->width = 1024;
    live.camera->liveLines = 500;
    if (auto *view = live.window->findChild<VexaImageWidget *>(QStringLiteral("imageWidget")))
        view->viewSize = QSize(1024, 500);
    // One update before the timing, so that buffers created on first use are in the count taken
    // next and don't distort the measurement.
    actions->acqUpdateImageWidget();
    const int allocations = actions->display()->allocations();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        actions->acqUpdateImageWidget();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // An unchanged count shows that the updates reused their buffers; an allocation per update
    // would make the row fail.
    if (actions->display()->allocations() != allocations)
        state.SkipWithError("a display update allocated a new buffer");
    const double perUpdate = total / double(state.iterations());
    state.counters["ms"] = perUpdate * 1000.0;
    // Both times are for 2,048,000 bytes, so 1 means as fast as the plain copy; an update of 0.4
    // ms against a copy of 0.1 ms gives 4.
    if (g_memcpySeconds > 0)
        state.counters["vs_memcpy"] = perUpdate / g_memcpySeconds;
}
BENCHMARK(BM_DisplayUpdate)->Unit(benchmark::kMillisecond);

// Its pull alone: the plug-in reading one line after another, what the loop cannot go below.
void BM_FileReaderPull(benchmark::State &state)
{
    LiveWindow live(14, "vexaacq_filereader_player.so", "vexaacq_filereader_pull.so", 500);
    // Starts the plug-in directly instead of through the window's action, so no loop consumes the
    // lines that are pulled below.
    if (!live.camera || live.camera->pluginApi->StartAcquisitionFn()(live.camera->pluginHandle) != 0) {
        state.SkipWithError("file reader");
        return;
    }
    // Room for exactly one line: 640 x 224 samples of 2 bytes, 286,720 bytes.
    std::vector<unsigned char> buffer(size_t(kWidth) * kBands * 2);
    uint64_t index = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        live.camera->pluginApi->GetFrameFn()(live.camera->pluginHandle, buffer.data(), &index, 10000);
    // The lower bound on the elapsed time avoids a division by zero.
    g_pullLinesPerSecond = double(state.iterations()) / std::max(1e-9, double(clock.nsecsElapsed()) * 1e-9);
    // Undoes the direct start before the LiveWindow destructor closes the device.
    live.camera->pluginApi->StopAcquisitionFn()(live.camera->pluginHandle);
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FileReaderPull)->Unit(benchmark::kMicrosecond);

// A live session in the window on a signed-in database (0 SQLite files on disk, 1 a private MariaDB server on
// loopback): the session's own start runs 400 lines ("session_lines_per_s", with one transaction per object
// found), then objects reach the panel as the loop hands them over, each stored in a transaction of its own
// ("objects_per_s"), against the file reader's line rate ("vs_pull": objects stored per line the plug-in delivers).
void BM_SessionObjects(benchmark::State &state)
{
    // Static because the library may call this function several times while it looks for an
    // iteration count: the server is started once and reused, and a recorded error keeps later
    // calls from trying again.
    static std::unique_ptr<VexaTestMariaDb> server;
    static QString serverError;
    const bool mariadb = state.range(0) == 1;
    if (mariadb && !server && serverError.isEmpty()) {
        serverError = VexaTestMariaDb::missingPrograms();
        if (serverError.isEmpty()) {
            server = std::make_unique<VexaTestMariaDb>();
            if (!server->start(&serverError))
                server.reset();
        }
    }
    if (mariadb && !server) {
        state.SkipWithError(qPrintable(serverError));
        return;
    }
    LiveWindow live(14, "vexaacq_filereader_player.so", "vexaacq_filereader_session.so", 500);
    if (!live.camera) {
        state.SkipWithError("file reader");
        return;
    }
    // Declared before the database that holds a pointer to it, so it is destroyed after it.
    VexaPasswordCipher cipher(QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv"));
    std::unique_ptr<VexaDatabase> db;
    // Each call gets a new name (bench0, bench1 and so on), because the MariaDB server keeps the
    // tables and sessions of earlier calls.
    static int run = 0;
    const QString name = QStringLiteral("bench%1").arg(run++);
    if (mariadb) {
        auto *mysql = new VexaDatabaseMySQL(QStringLiteral("bench"), &cipher);
        mysql->setConnection(QStringLiteral("127.0.0.1"), server->port(), VexaTestMariaDb::user(),
                             cipher.encryptStringENC(VexaTestMariaDb::password()));
        db.reset(mysql);
    } else {
        auto *sqlite = new VexaDatabaseSQLite(QStringLiteral("bench"), &cipher);
        // The file lies in this window's temporary directory, so each call starts with an empty
        // database.
        sqlite->setDatabaseName(live.dir.filePath(QStringLiteral("vexa.db")), live.dir.path());
        db.reset(sqlite);
    }
    // The order matters: the tables must exist before the user can be added, and the user before
    // the sign-in. The chain stops at the first step that fails.
    if (db->open() != 0 || db->createTables(name) != 0 ||
        db->addUser(QStringLiteral("op"), QStringLiteral("pw"), QStringLiteral("Operator")) != 0 ||
        db->signIn(QStringLiteral("op"), QStringLiteral("pw")) != 0) {
        state.SkipWithError(qPrintable(db->errorMessage()));
        return;
    }
    VexaSessionWidget *panel = live.window->sessionWidget;
    panel->setDatabase(db.get());
    panel->setAcquisition(live.camera);
    panel->setProject(live.window->workbench()->project(), live.dir.filePath(QStringLiteral("bench.vexa")));
    panel->findChild<QLineEdit *>(QStringLiteral("sessionNameEdit"))->setText(name);
    QElapsedTimer clock;
    clock.start();
    // Returns after the frame handler has stopped the loop at 400 lines, so the clock covers the
    // start of the session as well as its lines.
    panel->startSession();
    const double sessionSeconds = double(clock.nsecsElapsed()) * 1e-9;
    if (!panel->isSessionStarted() || live.camera->frameCounter != kLinesPerRun) {
        state.SkipWithError("the session did not run");
        return;
    }
    // The session's own run may already have counted objects, so the check after the loop compares
    // against this number and not against 0.
    const int before = panel->objectsDetected();
    const QVector<float> none;
    int i = 0;
    for (auto _ : state) {
        // Each object gets its own number and position, moving along a line and then to the next:
        // i = 1300 gives x = 20 and y = 2.
        panel->objectFound(i, 1, 120, i % kWidth, i / kWidth, 12, 10, none);
        ++i;
    }
    // Every call must have counted exactly one object, or objects_per_s would include objects the
    // panel dropped.
    if (panel->objectsDetected() != before + i)
        state.SkipWithError("objects were not counted");
    state.counters["objects_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["session_lines_per_s"] = kLinesPerRun / sessionSeconds;
    // Objects per second divided by lines per second: 2,000 objects/s against 10,000 lines/s gives
    // 0.2, one stored object for every five lines.
    if (g_pullLinesPerSecond > 0)
        state.counters["vs_pull"] =
            benchmark::Counter(double(state.iterations()) / g_pullLinesPerSecond, benchmark::Counter::kIsRate);
    // The session is stopped while the database is still attached. It is then detached because db
    // is destroyed before the window, whose panel would otherwise keep a dangling pointer.
    panel->stopSession();
    panel->setDatabase(nullptr);
}
// Wall time is used because waiting for the disk or the server process doesn't show in this
// process's CPU time.
BENCHMARK(BM_SessionObjects)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("mariadb")
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform when the application object is created, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VantelorBV"));
    QCoreApplication::setApplicationName(QStringLiteral("Vexa"));
    // Must be in place before the first LiveWindow, whose project dialog would otherwise wait for
    // a user. The filter has no parent and lives until the program ends.
    app.installEventFilter(new AcceptDialogs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
